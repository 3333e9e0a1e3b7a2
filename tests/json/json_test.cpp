#include "common/base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace orvane::json {
namespace {

std::string number_text(double v) {
  std::string s;
  write_number(s, v);
  return s;
}

// The error message of parse(text), or "ok".
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r.ok() ? std::string("ok") : r.error();
}

Value parse_ok(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : Value{};
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// ---------------------------------------------------------------------------
// Number text

TEST(JsonNumberText, FixedForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {20.0, "20.0"},
      {-3.5, "-3.5"},
      {250.0, "250.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {0.00001234, "0.00001234"},
      {-1e-5, "-0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {-2.5e20, "-2.5e+20"},
      {1e100, "1e+100"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

TEST(JsonNumberText, IntegersAndNonFiniteInWriter) {
  std::string out;
  Writer w(out);
  w.begin_array();
  w.integer(1);
  w.integer(-3);
  w.integer(std::numeric_limits<int64_t>::min());
  w.unsigned_integer(std::numeric_limits<uint64_t>::max());
  w.number(std::nan(""));
  w.number(std::numeric_limits<double>::infinity());
  w.number(-std::numeric_limits<double>::infinity());
  w.number(2.0);
  w.end_array();
  EXPECT_EQ(out, "[1,-3,-9223372036854775808,18446744073709551615,null,null,null,2.0]");
}

// Significant digits of a number text (leading zeros and the exponent excluded).
int significant_digits(const std::string& text) {
  int n = 0;
  bool started = false;
  size_t end = text.find('e');
  if (end == std::string::npos) end = text.size();
  std::string digits;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    if (text[i] != '0') started = true;
    if (started) digits += text[i];
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  n = static_cast<int>(digits.size());
  return n;
}

// Against printf: the fewest digits that round-trip, and the scientific
// exponent that decides the layout.
TEST(JsonNumberText, ShortestRoundTripOverRandomDoubles) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> exp10(-9, 19);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  for (int i = 0; i < 200000; ++i) {
    double v;
    switch (i % 3) {
      case 0:
        v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue;
        break;
      case 1: v = mant(rng) * std::pow(10.0, exp10(rng)); break;
      default:
        // Short decimals, the common case in stored states.
        v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0;
        break;
    }
    if (v == 0.0) continue;
    const std::string text = number_text(v);

    // Reads back bit-identical, both through strtod and our own reader.
    EXPECT_EQ(bits(std::strtod(text.c_str(), nullptr)), bits(v)) << text;
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(bits(parsed->number), bits(v)) << text;

    // No more digits than needed.
    int precision = 1;
    char buf[64];
    for (; precision <= 17; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
      if (std::strtod(buf, nullptr) == v) break;
    }
    EXPECT_EQ(significant_digits(text), precision) << text << " vs " << buf;

    // Positional exactly for decimal exponents -5..15.
    const int e = std::atoi(std::strchr(buf, 'e') + 1);
    const bool positional = e >= -5 && e <= 15;
    EXPECT_EQ(text.find('e') == std::string::npos, positional) << text;
    if (positional) {
      EXPECT_NE(text.find('.'), std::string::npos) << text;
      EXPECT_NE(text.back(), '.') << text;
    } else {
      const size_t epos = text.find('e');
      EXPECT_TRUE(text[epos + 1] == '+' || text[epos + 1] == '-') << text;
      EXPECT_NE(text[epos + 2], '0') << text;
    }
  }
}

// ---------------------------------------------------------------------------
// Number reading

TEST(JsonNumberRead, ValuesAndIntegerFacts) {
  struct Case {
    const char* text;
    double value;
    bool is_integer;
    bool is_negative;
    bool fits;
    uint64_t magnitude;
  };
  const Case cases[] = {
      {"0", 0.0, true, false, true, 0},
      {"-0", -0.0, true, true, true, 0},
      {"-0.0", -0.0, false, true, false, 0},
      {"7", 7.0, true, false, true, 7},
      {"-12", -12.0, true, true, true, 12},
      {"2.5", 2.5, false, false, false, 0},
      {"1E2", 100.0, false, false, false, 0},
      {"1e+2", 100.0, false, false, false, 0},
      {"25e-1", 2.5, false, false, false, 0},
      {"0.1", 0.1, false, false, false, 0},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1, false, false, false, 0},
      {"9007199254740993", 9007199254740992.0, true, false, true, 9007199254740993u},
      {"18446744073709551615", 18446744073709551615.0, true, false, true, 18446744073709551615u},
      {"18446744073709551616", 18446744073709551616.0, true, false, false, 0},
      {"-9223372036854775808", -9223372036854775808.0, true, true, true, 9223372036854775808u},
      {"4.9406564584124654e-324", 5e-324, false, false, false, 0},
      {"2.4703282292062328e-324", 5e-324, false, false, false, 0},  // just above half: rounds up
      {"2.4703282292062327e-324", 0.0, false, false, false, 0},     // just below half: rounds to 0
      {"1e-400", 0.0, false, false, false, 0},
      {"-1e-400", -0.0, false, true, false, 0},
      {"1.7976931348623158e308", DBL_MAX, false, false, false, 0},
      {"0e99999999999999999999", 0.0, false, false, false, 0},
  };
  for (const Case& c : cases) {
    Value v = parse_ok(c.text);
    EXPECT_EQ(v.type, Type::Number) << c.text;
    EXPECT_EQ(bits(v.number), bits(c.value)) << c.text << " read as " << v.number;
    EXPECT_EQ(v.is_integer, c.is_integer) << c.text;
    EXPECT_EQ(v.is_negative, c.is_negative) << c.text;
    EXPECT_EQ(v.integer_fits, c.fits) << c.text;
    if (c.fits) {
      EXPECT_EQ(v.integer_magnitude, c.magnitude) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------
// Strings

TEST(JsonString, WriterEscapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a/b", R"("a/b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonString, ReaderDecodesEscapes) {
  struct Case {
    const char* text;
    std::string decoded;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"\xc3\xa9 \xf0\x9f\x98\x80\"", "\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    Value v = parse_ok(c.text);
    EXPECT_EQ(v.type, Type::String) << c.text;
    EXPECT_EQ(v.string, c.decoded) << c.text;
  }
}

TEST(JsonString, EveryAsciiByteAndSomeUnicodeRoundTrip) {
  std::string s;
  for (int c = 0; c < 0x80; ++c) s += static_cast<char>(c);
  s += "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
  std::string text;
  write_string(text, s);
  Value v = parse_ok(text);
  EXPECT_EQ(v.string, s);
}

// ---------------------------------------------------------------------------
// Errors: message and position of the offending byte

TEST(JsonErrors, MessagesAndPositions) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      // End of input.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      // Structure.
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"nulx", "expected ident at line 1 column 4"},
      {"{\"a\":[1,{\"b\":tru}]}", "expected ident at line 1 column 17"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"[1]\n// note", "trailing characters at line 2 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\": 1,\n  \"b\": 2,\n}", "trailing comma at line 3 column 1"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\r\n1,\r\n x]", "expected value at line 3 column 2"},
      // Not JSON: comments, words, byte order mark, form feed, single quotes.
      {"/*c*/1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      // Strings.
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xe2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"[\"\xc3\xa9\", \"\xe9\"]", "invalid unicode code point at line 1 column 9"},
      // Numbers.
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[0, -1.5e400]", "number out of range at line 1 column 12"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << "input: " << c.text;
  }
}

TEST(JsonErrors, DepthLimit) {
  const auto nested = [](int depth, char open, char close, std::string_view inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) {
      s += open;
      if (open == '{') s += "\"k\":";
    }
    s += inner;
    s.append(static_cast<size_t>(depth), close);
    return s;
  };
  EXPECT_EQ(parse_error(nested(kMaxDepth, '[', ']', "1")), "ok");
  EXPECT_EQ(parse_error(nested(kMaxDepth, '{', '}', "1")), "ok");
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1, '[', ']', "1")), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1, '{', '}', "1")),
            "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth * 5 + 1));
  // Far deeper than any stack would take, unterminated.
  EXPECT_EQ(parse_error(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 129");
}

// ---------------------------------------------------------------------------
// Document tree

TEST(JsonTree, PositionsOrderAndDuplicateMembers) {
  const std::string text =
      "{\n"
      "  \"version\": 1,\n"
      "\t\"gain\": [0.5, -2],\r\n"
      "  \"version\": \"two\",\n"
      "  \"x\": {\"y\": null, \"b\": true}\n"
      "}";
  Value root = parse_ok(text);
  ASSERT_EQ(root.type, Type::Object);
  EXPECT_EQ(root.pos.line, 1u);
  EXPECT_EQ(root.pos.column, 1u);
  ASSERT_EQ(root.object.size(), 4u);

  EXPECT_EQ(root.object[0].first, "version");
  EXPECT_EQ(root.object[0].second.number, 1.0);
  EXPECT_EQ(root.object[0].second.pos.line, 2u);
  EXPECT_EQ(root.object[0].second.pos.column, 14u);

  const Value& gain = root.object[1].second;
  ASSERT_EQ(gain.array.size(), 2u);
  EXPECT_EQ(gain.pos.line, 3u);
  EXPECT_EQ(gain.pos.column, 10u);  // the tab counts as one byte
  EXPECT_EQ(gain.array[1].pos.column, 16u);
  EXPECT_EQ(gain.array[1].number, -2.0);

  // The repeated name is kept, in order, for the reader to judge.
  EXPECT_EQ(root.object[2].first, "version");
  EXPECT_EQ(root.object[2].second.string, "two");
  EXPECT_EQ(root.object[2].second.pos.line, 4u);  // CR before LF stays on line 3

  const Value& x = root.object[3].second;
  ASSERT_EQ(x.object.size(), 2u);
  EXPECT_EQ(x.object[0].first, "y");
  EXPECT_EQ(x.object[0].second.type, Type::Null);
  EXPECT_EQ(x.object[1].first, "b");
  EXPECT_EQ(x.object[1].second.pos.line, 5u);
  EXPECT_EQ(x.object[1].second.pos.column, 25u);

  EXPECT_EQ(duplicate_field("version", root.object[2].second.pos).message,
            "duplicate field `version` at line 4 column 14");
  EXPECT_EQ(missing_field("name", root.pos).message, "missing field `name` at line 1 column 1");
  EXPECT_EQ(error_at("unknown variant `x`", x.pos).message, "unknown variant `x` at line 5 column 8");
}

// ---------------------------------------------------------------------------
// Typed reads and their messages

TEST(JsonTyped, DescribeValues) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"3", "integer `3`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"-0", "floating point `-0.0`"},
      {"2.5", "floating point `2.5`"},
      {"20.0", "floating point `20.0`"},
      {"1e2", "floating point `100.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {R"("abc")", R"(string "abc")"},
      {R"("a\"b\\c\n\t\u0001\u007f")", R"(string "a\"b\\c\n\t\u{1}\u{7f}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_ok(c.text)), c.description) << c.text;
  }
}

TEST(JsonTyped, ReadsAndMismatchMessages) {
  // Every value sits at column 8 of `{"v":  <value>}`.
  const auto at = [](const char* value) {
    Value root = parse_ok(std::string("{\"v\":  ") + value + "}");
    return root.object.at(0).second;
  };
  const auto msg = [](const auto& r) { return r.ok() ? std::string("ok") : r.error(); };

  EXPECT_EQ(*as_number(at("3"), "f64"), 3.0);
  EXPECT_EQ(*as_number(at("-2.5e-3"), "f64"), -2.5e-3);
  EXPECT_EQ(msg(as_number(at("null"), "f64")), "invalid type: null, expected f64 at line 1 column 8");
  EXPECT_EQ(msg(as_number(at("\"1\""), "f64")), "invalid type: string \"1\", expected f64 at line 1 column 8");

  EXPECT_EQ(*as_string(at("\"\\u00e9\""), "a string"), "\xc3\xa9");
  EXPECT_EQ(msg(as_string(at("5"), "a string")), "invalid type: integer `5`, expected a string at line 1 column 8");

  EXPECT_EQ(*as_bool(at("false"), "a boolean"), false);
  EXPECT_EQ(msg(as_bool(at("[]"), "a boolean")), "invalid type: sequence, expected a boolean at line 1 column 8");

  EXPECT_EQ(*as_i64(at("-9223372036854775808"), "i64"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(*as_i64(at("9223372036854775807"), "i64"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(msg(as_i64(at("9223372036854775808"), "i64")),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 8");
  EXPECT_EQ(msg(as_i64(at("2.5"), "i64")), "invalid type: floating point `2.5`, expected i64 at line 1 column 8");
  EXPECT_EQ(msg(as_i64(at("3.0"), "i64")), "invalid type: floating point `3.0`, expected i64 at line 1 column 8");
  EXPECT_EQ(msg(as_i64(at("{}"), "i64")), "invalid type: map, expected i64 at line 1 column 8");

  EXPECT_EQ(*as_u64(at("18446744073709551615"), "u64"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*as_u64(at("0"), "u64"), 0u);
  EXPECT_EQ(msg(as_u64(at("-1"), "u64")), "invalid value: integer `-1`, expected u64 at line 1 column 8");
  EXPECT_EQ(msg(as_u64(at("18446744073709551616"), "u64")),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 8");
  EXPECT_EQ(msg(as_u64(at("true"), "u64")), "invalid type: boolean `true`, expected u64 at line 1 column 8");

  // Positions as a state reader reports them.
  Value doc = parse_ok(R"({"plugin": "abc"})");
  EXPECT_EQ(type_error(doc.object[0].second, "a map").message,
            "invalid type: string \"abc\", expected a map at line 1 column 12");
  doc = parse_ok(R"({"version": 1, "name": "x", "version": 2})");
  EXPECT_EQ(duplicate_field("version", doc.object[2].second.pos).message,
            "duplicate field `version` at line 1 column 40");
}

// ---------------------------------------------------------------------------
// Writer layout

void write_sample(Writer& w) {
  w.begin_object();
  w.key("name");
  w.string("Warm \"pad\"");
  w.key("list");
  w.begin_array();
  w.integer(1);
  w.number(2.5);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.number(1e-6);
  w.end_array();
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("nested");
  w.begin_object();
  w.key("a");
  w.null();
  w.key("b");
  EXPECT_TRUE(w.has_members());
  w.boolean(true);
  w.end_object();
  w.end_object();
}

TEST(JsonWriter, CompactAndPrettyLayout) {
  std::string compact;
  Writer c(compact);
  write_sample(c);
  EXPECT_EQ(compact, R"({"name":"Warm \"pad\"","list":[1,2.5,{},[1e-6]],"empty":[],"nested":{"a":null,"b":true}})");

  std::string pretty;
  Writer p(pretty, Writer::Style::Pretty);
  write_sample(p);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"name\": \"Warm \\\"pad\\\"\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {},\n"
            "    [\n"
            "      1e-6\n"
            "    ]\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": {\n"
            "    \"a\": null,\n"
            "    \"b\": true\n"
            "  }\n"
            "}");

  std::string scalar;
  Writer s(scalar, Writer::Style::Pretty);
  s.number(20.0);
  EXPECT_EQ(scalar, "20.0");
}

// A stored state in canonical pretty form reads and writes back byte for byte.
TEST(JsonWriter, ParsedDocumentWritesBackIdentically) {
  const std::string text =
      "{\n"
      "  \"bands\": [\n"
      "    {\n"
      "      \"freq\": 250.0,\n"
      "      \"gain\": -3.5,\n"
      "      \"q\": 0.7071067811865476\n"
      "    },\n"
      "    {\n"
      "      \"freq\": 12000.0,\n"
      "      \"gain\": 1e-6,\n"
      "      \"q\": 1e+16\n"
      "    }\n"
      "  ],\n"
      "  \"id\": 18446744073709551615,\n"
      "  \"name\": \"caf\xc3\xa9 \\\"A\\\"\\n\\u001f/\",\n"
      "  \"offset\": -42,\n"
      "  \"tags\": [],\n"
      "  \"version\": 2,\n"
      "  \"version\": null,\n"
      "  \"zero\": -0.0\n"
      "}";
  Value v = parse_ok(text);
  std::string pretty;
  Writer p(pretty, Writer::Style::Pretty);
  write(p, v);
  EXPECT_EQ(pretty, text);

  std::string compact;
  Writer c(compact);
  write(c, v);
  std::string again;
  Writer c2(again);
  write(c2, parse_ok(compact));
  EXPECT_EQ(again, compact);
}

// Big inputs stay linear: a quadratic step would run into the test timeout here.
TEST(JsonReader, LargeDocuments) {
  std::string text = "{\"samples\":[";
  for (int i = 0; i < 200000; ++i) {
    if (i) text += ',';
    write_number(text, i * 0.001 - 37.5);
  }
  text += "],\"blob\":";
  std::string blob;
  for (int i = 0; i < 500000; ++i) blob += "ab\"\\\n\xc3\xa9";
  write_string(text, blob);
  text += ",\"map\":{";
  for (int i = 0; i < 50000; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":[{}]";
  }
  text += "}}";

  Value v = parse_ok(text);
  ASSERT_EQ(v.object.size(), 3u);
  EXPECT_EQ(v.object[0].second.array.size(), 200000u);
  EXPECT_EQ(v.object[0].second.array[199999].number, 199999 * 0.001 - 37.5);
  EXPECT_EQ(v.object[1].second.string, blob);
  EXPECT_EQ(v.object[2].second.object.size(), 50000u);

  // An error at the very end of a large text.
  text.back() = ',';
  EXPECT_EQ(parse_error(text), "EOF while parsing a value at line 1 column " + std::to_string(text.size()));
}

// The tree's memory is bounded by a multiple of the text: documents of tiny
// values fail at the value that crosses the budget (positioned there), while
// every kind of real document, far denser in memory than text, stays inside.
TEST(JsonReader, MemoryBudget) {
  // n copies of `item`, comma-separated, inside `open` and `close`.
  auto repeated = [](std::string_view open, std::string_view item, std::string_view close, size_t n) {
    std::string text(open);
    for (size_t i = 0; i < n; ++i) {
      if (i) text += ',';
      text += item;
    }
    text += close;
    return text;
  };
  // Numbers as a model file has them: full double digits of float weights.
  auto weights = [](size_t n) {
    std::string text = "{\"version\":\"0.5.4\",\"weights\":[";
    std::mt19937 rng(7);
    std::normal_distribution<float> w(0.0f, 0.05f);
    for (size_t i = 0; i < n; ++i) {
      if (i) text += ", ";
      write_number(text, static_cast<double>(w(rng)));
    }
    return text + "]}";
  };
  // A state's parameter map: 2000 names as the kick synthesizer has them.
  auto param_map = [] {
    std::string text = "{\"version\":\"0.1.0\",\"params\":{";
    for (int i = 0; i < 2000; ++i) {
      if (i) text += ',';
      text += "\"Inst " + std::to_string(i / 124) + " Humanizer Velocity " + std::to_string(i) + "\":";
      write_number(text, i * 0.37);
    }
    return text + "}}";
  };
  // Zone records of a sampler state: objects of short members.
  auto zones = [&](size_t n) {
    return repeated("{\"sampler_zones\":[",
                    R"({"name":"Piano C4 mf 2","files":["/samples/piano/C4_mf_rr2.flac"],"start_note":60,)"
                    R"("end_note":60,"vel_low":64,"vel_high":95,"group":"mf","gain_db":-1.5,"pan":0.0})",
                    "]}", n);
  };
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"a million zeros", repeated("[", "0", "]", 1'000'000), false},
      {"a million nulls in an object", repeated("{\"a\":[", "null", "]}", 1'000'000), false},
      {"nested empty lists", repeated("[", "[]", "]", 500'000), false},
      {"empty objects under short keys", repeated("{\"m\":[", "{\"k\":{}}", "]}", 500'000), false},
      {"a small document, whatever its shape", repeated("[", "0", "]", 200), true},
      {"a model's weights", weights(300'000), true},
      {"a parameter map", param_map(), true},
      {"sampler zones", zones(20'000), true},
      {"long strings", repeated("[", "\"" + std::string(1000, 'x') + "\"", "]", 2'000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse(c.text);
    EXPECT_EQ(r.ok(), c.fits) << (r.ok() ? "parsed" : r.error());
    if (!c.fits && !r.ok()) {
      EXPECT_EQ(r.error().rfind("document too large: its values would take more than 16 bytes of memory for each "
                                "byte of its text at line 1 column ",
                                0),
                0u)
          << r.error();
    }
  }
}

}  // namespace
}  // namespace orvane::json
