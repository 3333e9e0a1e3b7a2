#include "common/formats/envelope_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace orvane::dsp {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

// {"amp_env": <env>} in the given style.
std::string document(const Envelope& env, json::Writer::Style style = json::Writer::Style::Compact) {
  std::string out;
  json::Writer w(out, style);
  w.begin_object();
  write_envelope_points(w, "amp_env", env);
  w.end_object();
  return out;
}

// The envelope of {"amp_env": ...}.
Result<Envelope> read_document(const std::string& text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return Error{doc.error()};
  for (const json::Member& m : doc->object) {
    if (m.first == "amp_env") return read_envelope(m.second);
  }
  return make_error("no amp_env");
}

bool same_bits(const Envelope& a, const Envelope& b) {
  if (a.points.size() != b.points.size()) return false;
  return a.points.empty() || std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(EnvPoint)) == 0;
}

TEST(EnvelopeJson, CompactForm) {
  const float below_033 = std::nextafter(0.33f, 0.0f);
  const struct {
    const char* name;
    Envelope env;
    const char* text;
  } cases[] = {
      {"no points", {}, R"({"amp_env":{}})"},
      {"point and default point", {{{0.5f, 1.0f}, {}}}, R"({"amp_env":{"points":[{"t":0.5,"v":1.0},{}]}})"},
      {"every field",
       {{{1.0f, -2.0f, 0.5f, 3.0f}}},
       R"({"amp_env":{"points":[{"t":1.0,"v":-2.0,"cp_t":0.5,"cp_v":3.0}]}})"},
      {"negative zero is the default", {{{-0.0f, -0.0f, 0.33f, -0.0f}}}, R"({"amp_env":{"points":[{}]}})"},
      {"nan and infinities as null",
       {{{kInf, kNan, -kInf, 0.0f}}},
       R"({"amp_env":{"points":[{"t":null,"v":null,"cp_t":null}]}})"},
      // Shortest texts of the f32, not of its double value.
      {"f32 digits",
       {{{0.1f, 1e-7f, below_033, 3e38f}}},
       R"({"amp_env":{"points":[{"t":0.1,"v":1e-7,"cp_t":0.32999998,"cp_v":3e+38}]}})"},
      // The shortest f32 text 7.038531e-26 becomes a double exactly halfway
      // between two floats and would narrow to the other one.
      {"halfway through double",
       {{{0x1.5c87fap-84f, -0x1.5c87fap-84f}}},
       R"({"amp_env":{"points":[{"t":7.0385307e-26,"v":-7.0385307e-26}]}})"},
      {"integral and tiny",
       {{{16777216.0f, std::numeric_limits<float>::denorm_min(), 0.33f, 0.00001f}}},
       R"({"amp_env":{"points":[{"t":16777216.0,"v":1e-45,"cp_v":0.00001}]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(document(c.env), c.text) << c.name;
  std::string bare;
  json::Writer w(bare);
  w.begin_object();
  w.key("a");
  w.integer(1);
  serialize_envelope_points(w, "e", Envelope{{{0.25f}}});
  w.end_object();
  EXPECT_EQ(bare, R"({"a":1,"e":{"points":[{"t":0.25}]}})");
}

TEST(EnvelopeJson, PrettyForm) {
  EXPECT_EQ(document(Envelope{{{0.5f, 1.0f}, {}}}, json::Writer::Style::Pretty),
            "{\n"
            "  \"amp_env\": {\n"
            "    \"points\": [\n"
            "      {\n"
            "        \"t\": 0.5,\n"
            "        \"v\": 1.0\n"
            "      },\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(document(Envelope{}, json::Writer::Style::Pretty), "{\n  \"amp_env\": {}\n}");
}

// Any finite envelope comes back bit for bit, except that −0.0 (written as
// absent) comes back as 0.0; both styles read the same.
TEST(EnvelopeJson, FiniteEnvelopesRoundTrip) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    Envelope env;
    const int n = static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) {
      EnvPoint p;
      float* fields[] = {&p.t, &p.v, &p.cp_t, &p.cp_v};
      for (float* f : fields) {
        switch (rng() % 4) {
          case 0: break;  // keep the default
          case 1: *f = static_cast<float>(rng() % 2001) / 1000.0f; break;
          default: {
            // Any finite bit pattern: every exponent, subnormals included.
            float x;
            do x = std::bit_cast<float>(static_cast<uint32_t>(rng()));
            while (!std::isfinite(x) || x == 0.0f);
            *f = x;
          }
        }
      }
      env.points.push_back(p);
    }
    for (auto style : {json::Writer::Style::Compact, json::Writer::Style::Pretty}) {
      const std::string text = document(env, style);
      Result<Envelope> back = read_document(text);
      ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
      ASSERT_TRUE(same_bits(*back, env)) << text;
    }
  }
  // Defaults and negative zeros.
  const Envelope zeros{{{}, {-0.0f, 0.0f, 0.33f, -0.0f}}};
  Result<Envelope> back = read_document(document(zeros));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(same_bits(*back, Envelope{{{}, {}}}));
}

TEST(EnvelopeJson, AcceptedForms) {
  const EnvPoint d{};
  const struct {
    const char* text;
    Envelope env;
  } cases[] = {
      {R"({})", {}},
      {R"({"points":[]})", {}},
      {R"({"points":[], "extra": 5})", {}},
      {R"({"other":{"points":1},"points":[{}]})", {{d}}},
      {R"([])", {}},
      {R"([[]])", {}},
      {R"([[[0.25, 1]]])", {{{0.25f, 1.0f}}}},
      {R"({"points":[[0.25, 1]]})", {{{0.25f, 1.0f, 0.33f, 0.0f}}}},
      {R"({"points":[[1, 2, 3, 4], []]})", {{{1.0f, 2.0f, 3.0f, 4.0f}, d}}},
      {R"({"points":[{"cp_v":2,"skip":[null,{}],"t":-1e0,"cp_t":0}]})", {{{-1.0f, 0.0f, 0.0f, 2.0f}}}},
      {" {\n\"points\" : [ {\"v\" : 0.1} ]\n} ", {{{0.0f, 0.1f}}}},
      // Beyond the f32 range: the largest finite f32 of the sign.
      {R"({"points":[[1e39, -1e300, 3.4028235e38]]})", {{{kMax, -kMax, kMax}}}},
      {R"({"points":[[18446744073709551616, -9223372036854775808]]})", {{{1.8446744e19f, -9.223372e18f}}}},
  };
  for (const auto& c : cases) {
    Result<Envelope> env = parse_envelope(c.text);
    ASSERT_TRUE(env.ok()) << c.text << ": " << env.error();
    EXPECT_TRUE(same_bits(*env, c.env)) << c.text;
  }
}

// Every failure is the JSON reader's message with the line and column of the
// offending value; nothing partly read comes back.
TEST(EnvelopeJson, RejectedFormsNameTheFaultAndItsPosition) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      // What the writer makes of a NaN does not read back: null is no number.
      {R"({"points":[{"v":null}]})", "invalid type: null, expected f32 at line 1 column 17"},
      {R"({"points":[{"t":1,"t":2}]})", "duplicate field `t` at line 1 column 23"},
      {R"({"points":[],"points":[]})", "duplicate field `points` at line 1 column 23"},
      {R"({"points":[[1,2,3,4,5]]})", "trailing characters at line 1 column 21"},
      {R"([[],[]])", "trailing characters at line 1 column 5"},
      {R"([[], 7])", "trailing characters at line 1 column 6"},
      {R"({"points":5})", "invalid type: integer `5`, expected a sequence at line 1 column 11"},
      {R"({"points":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"("points")", "invalid type: string \"points\", expected struct SerdeEnvelope at line 1 column 1"},
      {R"(null)", "invalid type: null, expected struct SerdeEnvelope at line 1 column 1"},
      {R"({"points":[true]})", "invalid type: boolean `true`, expected struct SerdeEnvPoint at line 1 column 12"},
      {R"({"points":[{"t":"1"}]})", "invalid type: string \"1\", expected f32 at line 1 column 17"},
      {R"({"points":[[0.5, [1]]]})", "invalid type: sequence, expected f32 at line 1 column 18"},
      {"{\"points\": [\n  {\"t\": 1},\n  {\"cp_t\": false}\n]}",
       "invalid type: boolean `false`, expected f32 at line 3 column 12"},
      // The first fault in reading order wins.
      {R"({"points":[{"t":null,"t":2}]})", "invalid type: null, expected f32 at line 1 column 17"},
      {R"({"points":[[null,1,2,3,4]]})", "invalid type: null, expected f32 at line 1 column 13"},
      // Syntax errors come from the parser.
      {R"({"points":[{"t":1}])", "EOF while parsing an object at line 1 column 19"},
  };
  for (const auto& c : cases) {
    Result<Envelope> env = parse_envelope(c.text);
    ASSERT_FALSE(env.ok()) << c.text;
    EXPECT_EQ(env.error(), c.error) << c.text;
  }
}

// Every f32 is written as its own shortest text (the decimal of
// std::to_chars for float, not the longer one of its double value), which
// reads back as the same f32 through the double the JSON reader makes of it.
// (Over all 2^32 bit patterns, only ±0x1.5c87fap-84 need a longer text; see
// CompactForm.)
TEST(EnvelopeJson, NumbersAreTheShortestTextOfTheF32) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200000; ++i) {
    const float x = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (!std::isfinite(x) || x == 0.0f) continue;
    const std::string text = document(Envelope{{{x}}});
    Result<Envelope> back = read_document(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(back->points[0].t), std::bit_cast<uint32_t>(x)) << text;

    char shortest[32];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, x);
    const size_t from = text.find("\"t\":") + 4;
    const std::string written = text.substr(from, text.find('}', from) - from);
    // Same decimal number: two decimals of at most 9 digits never share a double.
    if (std::fabs(x) == 0x1.5c87fap-84f) continue;
    ASSERT_EQ(std::strtod(written.c_str(), nullptr), std::strtod(std::string(shortest, end.ptr).c_str(), nullptr))
        << written << " vs " << std::string(shortest, end.ptr);
  }
}

}  // namespace
}  // namespace orvane::dsp
