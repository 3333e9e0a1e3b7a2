// JSON reader and writer. The reader is a recursive-descent parser over the
// whole text, bounded in depth so hostile input cannot exhaust the stack. Error
// messages use serde_json's wording and its line/column convention (the column
// of the offending byte; at the end of input, that of the last byte), so they
// read the same as the messages of the typed readers built on this module.
#include "common/base/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "common/base/fatal.h"
#include "common/base/utf8.h"

namespace orvane::json {

// Growing arrays of values relocate them; a throwing move would turn that into
// copies of whole subtrees.
static_assert(std::is_nothrow_move_constructible_v<Value>);
// The reordered fields leave no padding between the small ones.
static_assert(sizeof(Value) <= 80);

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string at_suffix(Position pos) {
  std::string s = " at line ";
  s += std::to_string(pos.line);
  s += " column ";
  s += std::to_string(pos.column);
  return s;
}

// ---------------------------------------------------------------------------
// Numbers out

// The shortest decimal digits that read back as the same double, with the
// decimal exponent of the first digit: value = d1.d2d3… × 10^exponent.
struct Decimal {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

// v must be finite and non-zero. A float gives the shortest digits that read
// back as the same float, which are fewer than its double's.
template <typename F>
Decimal shortest_decimal(F v) {
  // Scientific form without a precision is the shortest round-trip form:
  // "[-]d[.ddd]e±xx".
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) fatal("json: to_chars failed for a number");
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  if (p == end) fatal("json: to_chars gave no exponent");
  ++p;  // 'e'
  bool exp_negative = *p == '-';
  ++p;  // sign, always written by to_chars
  int e = 0;
  for (; p < end; ++p) e = e * 10 + (*p - '0');
  d.exponent = exp_negative ? -e : e;
  return d;
}

// 250.0, 0.25, 0.00001, 1000000000000000.0: digits placed around the full
// stop, with one decimal zero for whole numbers.
void append_positional(std::string& out, const Decimal& d) {
  if (d.negative) out += '-';
  if (d.exponent >= 0) {
    const int int_len = d.exponent + 1;
    if (d.count >= int_len) {
      out.append(d.digits, static_cast<size_t>(int_len));
    } else {
      out.append(d.digits, static_cast<size_t>(d.count));
      out.append(static_cast<size_t>(int_len - d.count), '0');
    }
    out += '.';
    if (d.count > int_len) {
      out.append(d.digits + int_len, static_cast<size_t>(d.count - int_len));
    } else {
      out += '0';
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out.append(d.digits, static_cast<size_t>(d.count));
  }
}

// 1e-6, 1.5e-7, 1e+16, 2.5e+20.
void append_scientific(std::string& out, const Decimal& d) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  out += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
}

// The text messages use for a float: always positional with at least one
// decimal (serde's "floating point `20.0`").
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (v == 0.0) {
    out = std::signbit(v) ? "-0.0" : "0.0";
  } else {
    append_positional(out, shortest_decimal(v));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Integer views of a number value, classified the way serde_json hands numbers
// to a reader: a non-negative integer text that fits is an unsigned integer, a
// negative one that fits in i64 is a signed integer, everything else
// (fractions, exponents, overflow, "-0") is a float.
enum class NumberKind { Unsigned, Signed, Float };

constexpr uint64_t kI64MinMagnitude = uint64_t{1} << 63;

NumberKind number_kind(const Value& v) {
  if (!v.is_integer || !v.integer_fits) return NumberKind::Float;
  if (!v.is_negative) return NumberKind::Unsigned;
  if (v.integer_magnitude == 0 || v.integer_magnitude > kI64MinMagnitude) return NumberKind::Float;
  return NumberKind::Signed;
}

int64_t negated(uint64_t magnitude) {
  // magnitude is in 1..2^63; 2^63 maps to INT64_MIN without signed overflow.
  return static_cast<int64_t>(~magnitude + 1);
}

std::string integer_text(const Value& v) {
  std::string s;
  if (v.is_negative) s += '-';
  s += std::to_string(v.integer_magnitude);
  return s;
}

// serde's `Debug` rendering of a string inside messages: quoted, with quotes,
// backslashes and control characters escaped.
void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    unsigned code = 0;
    bool escape = false;
    if (c < 0x20 || c == 0x7f) {
      code = c;
      escape = true;
    } else if (c == 0xc2 && i + 1 < s.size()) {
      // U+0080..U+009F, the C1 controls, arrive as C2 80..C2 9F.
      const auto c2 = static_cast<unsigned char>(s[i + 1]);
      if (c2 >= 0x80 && c2 <= 0x9f) {
        code = c2;
        escape = true;
        ++i;
      }
    }
    if (escape) {
      out += "\\u{";
      if (code >= 0x10) out += kHex[code >> 4];
      out += kHex[code & 0xf];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// ---------------------------------------------------------------------------
// Reader

// Bytes that a string may contain as they are: printable ASCII other than the
// quote and the backslash. Everything else takes the slow path (escapes,
// control characters, UTF-8 sequences, the end of the string).
constexpr std::array<bool, 256> make_plain_table() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = true;
  t['"'] = false;
  t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

class Parser {
 public:
  Parser(std::string_view text, ParseOptions options)
      : s_(text.data()), n_(text.size()), options_(options), budget_(memory_budget(text.size())) {}

  Result<Value> parse_document() {
    Value v;
    if (!parse_value(v, 0)) return make_error(std::move(error_));
    skip_whitespace();
    if (i_ != n_) {
      fail("trailing characters", i_);
      return make_error(std::move(error_));
    }
    return v;
  }

 private:
  // Records an error about the byte at index `at` (n_ for the end of input).
  // The position follows serde_json: the line and column of the byte just
  // before index at + 1, so the offending byte itself, and at the end of input
  // the last byte of the text (column 0 on an empty line).
  bool fail(std::string_view message, size_t at) {
    const size_t k = at < n_ ? at + 1 : n_;
    Position pos;
    size_t line_start = 0;
    for (size_t j = 0; j < k; ++j) {
      if (s_[j] == '\n') {
        ++pos.line;
        line_start = j + 1;
      }
    }
    pos.column = static_cast<uint32_t>(k - line_start);
    error_.assign(message);
    error_ += at_suffix(pos);
    return false;
  }

  bool eof_value() { return fail("EOF while parsing a value", n_); }

  // Counts `bytes` more of the tree's storage against the budget; false (the
  // parse fails at `at`) once the tree would take more.
  bool take(size_t bytes, size_t at) {
    used_ += bytes;
    if (used_ <= budget_) return true;
    return fail("document too large: its values would take more than " + std::to_string(kMemoryPerByte) +
                    " bytes of memory for each byte of its text",
                at);
  }

  // Room for one more element of a growing list, counted before it is
  // taken: while the elements move to a larger buffer both buffers are live,
  // so the larger one is counted in full first and the smaller given back
  // after. The budget thus bounds the reader's peak, not only its tree.
  template <typename T>
  bool make_room(std::vector<T>& items, size_t at) {
    if (items.size() < items.capacity()) return true;
    const size_t before = items.capacity();
    const size_t next = before < 4 ? 4 : before * 2;
    if (!take(next * sizeof(T), at)) return false;
    items.reserve(next);
    used_ = used_ - before * sizeof(T) - next * sizeof(T) + items.capacity() * sizeof(T);
    return true;
  }

  // A finished list moves from its growing vector into its fixed List: the
  // tree keeps only what it holds.
  template <typename T>
  bool settle(List<T>& list, std::vector<T>& items, size_t at) {
    if (!take(List<T>::bytes_for(items.size()), at)) return false;
    const size_t capacity = items.capacity();
    list = List<T>(std::move(items));
    used_ -= capacity * sizeof(T);
    return true;
  }

  void skip_whitespace() {
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }

  Position here() const { return Position{line_, static_cast<uint32_t>(i_ - line_start_ + 1)}; }

  bool parse_value(Value& v, int depth) {
    skip_whitespace();
    if (i_ == n_) return eof_value();
    v.pos = here();
    switch (s_[i_]) {
      case 'n': v.type = Type::Null; return parse_literal("null");
      case 't':
        v.type = Type::Bool;
        v.boolean = true;
        return parse_literal("true");
      case 'f':
        v.type = Type::Bool;
        v.boolean = false;
        return parse_literal("false");
      case '"':
        v.type = Type::String;
        ++i_;
        return parse_string(v.string);
      case '[':
        if (depth >= kMaxDepth) return fail("recursion limit exceeded", i_);
        ++i_;
        return parse_array(v, depth + 1);
      case '{':
        if (depth >= kMaxDepth) return fail("recursion limit exceeded", i_);
        ++i_;
        return parse_object(v, depth + 1);
      default:
        if (s_[i_] == '-' || is_digit(s_[i_])) return parse_number(v);
        return fail("expected value", i_);
    }
  }

  bool parse_literal(std::string_view word) {
    ++i_;  // the first letter chose the literal
    for (size_t k = 1; k < word.size(); ++k, ++i_) {
      if (i_ == n_) return eof_value();
      if (s_[i_] != word[k]) return fail("expected ident", i_);
    }
    return true;
  }

  bool parse_array(Value& v, int depth) {
    v.type = Type::Array;
    bool first = true;
    std::vector<Value> items;
    for (;;) {
      skip_whitespace();
      if (i_ == n_) return fail("EOF while parsing a list", n_);
      if (s_[i_] == ']') {
        ++i_;
        return settle(v.array, items, i_ - 1);
      }
      if (!first) {
        if (s_[i_] != ',') return fail("expected `,` or `]`", i_);
        ++i_;
        skip_whitespace();
        if (i_ == n_) return eof_value();
        if (s_[i_] == ']') return fail("trailing comma", i_);
      }
      first = false;
      if (!make_room(items, i_)) return false;
      if (!parse_value(items.emplace_back(), depth)) return false;
    }
  }

  bool parse_object(Value& v, int depth) {
    v.type = Type::Object;
    bool first = true;
    std::vector<Member> members;
    for (;;) {
      skip_whitespace();
      if (i_ == n_) return fail("EOF while parsing an object", n_);
      if (s_[i_] == '}') {
        ++i_;
        return settle(v.object, members, i_ - 1);
      }
      if (!first) {
        if (s_[i_] != ',') return fail("expected `,` or `}`", i_);
        ++i_;
        skip_whitespace();
        if (i_ == n_) return eof_value();
        if (s_[i_] == '}') return fail("trailing comma", i_);
      }
      first = false;
      if (s_[i_] != '"') return fail("key must be a string", i_);
      ++i_;
      const size_t key_at = i_ - 1;
      if (!make_room(members, key_at)) return false;
      Member& m = members.emplace_back();
      if (!parse_string(m.first)) return false;
      skip_whitespace();
      if (i_ == n_) return fail("EOF while parsing an object", n_);
      if (s_[i_] != ':') return fail("expected `:`", i_);
      ++i_;
      if (!parse_value(m.second, depth)) return false;
    }
  }

  // i_ is just past the opening quote.
  bool parse_string(std::string& out) {
    size_t start = i_;
    for (;;) {
      while (i_ < n_ && kPlain[static_cast<unsigned char>(s_[i_])]) ++i_;
      if (i_ == n_) return fail("EOF while parsing a string", n_);
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_ + start, i_ - start);
        ++i_;
        // Only a text longer than the string's own inline room takes storage.
        if (out.capacity() > kInlineString) return take(out.capacity() + 1, i_ - 1);
        return true;
      }
      if (c == '\\') {
        out.append(s_ + start, i_ - start);
        ++i_;
        if (!parse_escape(out)) return false;
        start = i_;
      } else if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", i_);
      } else if (!skip_utf8_sequence()) {
        return false;
      }
    }
  }

  // Steps over one well-formed multi-byte UTF-8 sequence at i_ (shortest
  // form, no surrogates, at most U+10FFFF); an error names its first byte.
  bool skip_utf8_sequence() {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    size_t len;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf) {
      len = 2;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
      len = 3;
      if (b0 == 0xe0) lo = 0xa0;  // overlong
      if (b0 == 0xed) hi = 0x9f;  // surrogates
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
      len = 4;
      if (b0 == 0xf0) lo = 0x90;  // overlong
      if (b0 == 0xf4) hi = 0x8f;  // beyond U+10FFFF
    } else {
      return fail("invalid unicode code point", i_);
    }
    for (size_t k = 1; k < len; ++k) {
      if (i_ + k == n_) return fail("EOF while parsing a string", n_);
      const auto b = static_cast<unsigned char>(s_[i_ + k]);
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xbf;
      if (b < min || b > max) return fail("invalid unicode code point", i_);
    }
    i_ += len;
    return true;
  }

  // i_ is just past the backslash.
  bool parse_escape(std::string& out) {
    if (i_ == n_) return fail("EOF while parsing a string", n_);
    const char c = s_[i_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape", i_ - 1);
    }
    uint32_t cp = 0;
    if (!parse_hex4(cp)) return false;
    if (options_.byte_escapes && cp >= 0xdc80 && cp <= 0xdcff) {
      // A byte of a name that is not UTF-8, as written by escape_bytes.
      out += static_cast<char>(cp - 0xdc00);
      return true;
    }
    if (cp >= 0xdc00 && cp <= 0xdfff) return fail("lone leading surrogate in hex escape", i_ - 1);
    if (cp >= 0xd800 && cp <= 0xdbff) {
      // A high surrogate must be followed by an escaped low surrogate.
      if (i_ == n_) return fail("EOF while parsing a string", n_);
      if (s_[i_] != '\\') return fail("unexpected end of hex escape", i_);
      ++i_;
      if (i_ == n_) return fail("EOF while parsing a string", n_);
      if (s_[i_] != 'u') return fail("unexpected end of hex escape", i_);
      ++i_;
      uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xdc00 || low > 0xdfff) return fail("lone leading surrogate in hex escape", i_ - 1);
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    append_utf8(out, cp);
    return true;
  }

  bool parse_hex4(uint32_t& cp) {
    if (n_ - i_ < 4) return fail("EOF while parsing a string", n_);
    cp = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      const int h = hex_value(s_[i_]);
      if (h < 0) return fail("invalid escape", i_);
      cp = cp << 4 | static_cast<uint32_t>(h);
    }
    return true;
  }

  // RFC 8259 number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool parse_number(Value& v) {
    v.type = Type::Number;
    const size_t start = i_;
    const bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (i_ == n_) return eof_value();

    // For telling overflow from underflow when the conversion fails: the
    // decimal exponent of the first significant digit, counted from the digits
    // (saturating; only its sign matters).
    int64_t sig_exponent = 0;
    bool seen_nonzero = false;

    uint64_t magnitude = 0;
    bool fits = true;
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < n_ && is_digit(s_[i_])) return fail("invalid number", i_);
    } else if (is_digit(s_[i_])) {
      for (; i_ < n_ && is_digit(s_[i_]); ++i_) {
        const auto d = static_cast<uint64_t>(s_[i_] - '0');
        if (fits && magnitude <= (std::numeric_limits<uint64_t>::max() - d) / 10) {
          magnitude = magnitude * 10 + d;
        } else {
          fits = false;
        }
        if (seen_nonzero) {
          if (sig_exponent < (int64_t{1} << 40)) ++sig_exponent;
        }
        seen_nonzero = true;  // the first integer digit is 1..9 here
      }
    } else {
      return fail("invalid number", i_);
    }

    bool integer = true;
    if (i_ < n_ && s_[i_] == '.') {
      integer = false;
      ++i_;
      if (i_ == n_) return eof_value();
      if (!is_digit(s_[i_])) return fail("invalid number", i_);
      for (; i_ < n_ && is_digit(s_[i_]); ++i_) {
        if (!seen_nonzero) {
          if (sig_exponent > -(int64_t{1} << 40)) --sig_exponent;
          if (s_[i_] != '0') seen_nonzero = true;
        }
      }
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      bool exp_negative = false;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) {
        exp_negative = s_[i_] == '-';
        ++i_;
      }
      if (i_ == n_) return eof_value();
      if (!is_digit(s_[i_])) return fail("invalid number", i_);
      int64_t e = 0;
      for (; i_ < n_ && is_digit(s_[i_]); ++i_) {
        if (e < (int64_t{1} << 40)) e = e * 10 + (s_[i_] - '0');
      }
      sig_exponent += exp_negative ? -e : e;
    }

    v.is_integer = integer;
    v.is_negative = negative;
    if (integer && fits) {
      v.integer_fits = true;
      v.integer_magnitude = magnitude;
      // Integer-to-double conversion rounds to nearest, like reading the text.
      const double d = static_cast<double>(magnitude);
      v.number = negative ? -d : d;
      return true;
    }

    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(s_ + start, s_ + i_, d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      // Too large for a double is an error; too small rounds to zero.
      if (seen_nonzero && sig_exponent > 0) return fail("number out of range", i_ - 1);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != s_ + i_) {
      fatal("json: from_chars rejected a checked number");
    }
    v.number = d;
    return true;
  }

  // A string's room before it takes storage of its own.
  static inline const size_t kInlineString = std::string().capacity();

  const char* s_;
  size_t n_;
  ParseOptions options_;
  // The tree's storage counted so far, and the most it may take.
  size_t budget_;
  size_t used_ = 0;
  size_t i_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  std::string error_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Reader API

Result<Value> parse(std::string_view text, ParseOptions options) { return Parser(text, options).parse_document(); }

std::string escape_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8(text, i);
    if (step.valid) {
      out.append(text.data() + i, step.length);
      i += step.length;
      continue;
    }
    for (std::size_t end = i + step.length; i < end; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\udc";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::Null: return "null";
    case Type::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Type::Number:
      if (number_kind(v) == NumberKind::Float) return "floating point `" + float_text(v.number) + "`";
      return "integer `" + integer_text(v) + "`";
    case Type::String: {
      std::string s = "string ";
      append_debug_string(s, v.string);
      return s;
    }
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "null";
}

Error type_error(const Value& v, std::string_view expected) {
  std::string m = "invalid type: ";
  m += describe(v);
  m += ", expected ";
  m += expected;
  m += at_suffix(v.pos);
  return make_error(std::move(m));
}

Error duplicate_field(std::string_view name, Position pos) {
  std::string m = "duplicate field `";
  m += name;
  m += '`';
  m += at_suffix(pos);
  return make_error(std::move(m));
}

Error missing_field(std::string_view name, Position pos) {
  std::string m = "missing field `";
  m += name;
  m += '`';
  m += at_suffix(pos);
  return make_error(std::move(m));
}

Error error_at(std::string_view message, Position pos) {
  std::string m(message);
  m += at_suffix(pos);
  return make_error(std::move(m));
}

namespace {

Error invalid_integer_value(const Value& v, std::string_view expected) {
  std::string m = "invalid value: integer `" + integer_text(v) + "`, expected ";
  m += expected;
  m += at_suffix(v.pos);
  return make_error(std::move(m));
}

}  // namespace

Result<double> as_number(const Value& v, std::string_view expected) {
  if (v.type != Type::Number) return type_error(v, expected);
  return v.number;
}

Result<std::string> as_string(const Value& v, std::string_view expected) {
  if (v.type != Type::String) return type_error(v, expected);
  return v.string;
}

Result<bool> as_bool(const Value& v, std::string_view expected) {
  if (v.type != Type::Bool) return type_error(v, expected);
  return v.boolean;
}

Result<int64_t> as_i64(const Value& v, std::string_view expected) {
  if (v.type != Type::Number) return type_error(v, expected);
  switch (number_kind(v)) {
    case NumberKind::Signed: return negated(v.integer_magnitude);
    case NumberKind::Unsigned:
      if (v.integer_magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return invalid_integer_value(v, expected);
      }
      return static_cast<int64_t>(v.integer_magnitude);
    case NumberKind::Float: break;
  }
  return type_error(v, expected);
}

Result<uint64_t> as_u64(const Value& v, std::string_view expected) {
  if (v.type != Type::Number) return type_error(v, expected);
  switch (number_kind(v)) {
    case NumberKind::Unsigned: return v.integer_magnitude;
    case NumberKind::Signed: return invalid_integer_value(v, expected);
    case NumberKind::Float: break;
  }
  return type_error(v, expected);
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Positional for decimal exponents lowest..highest, scientific otherwise.
template <typename F>
void write_shortest(std::string& out, F v, int lowest, int highest) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == F{0}) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const Decimal d = shortest_decimal(v);
  if (d.exponent >= lowest && d.exponent <= highest) {
    append_positional(out, d);
  } else {
    append_scientific(out, d);
  }
}

}  // namespace

void write_number(std::string& out, double v) { write_shortest(out, v, -5, 15); }

void write_number_f32(std::string& out, float v) { write_shortest(out, v, -6, 12); }

void write_string(std::string& out, std::string_view s) {
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
        break;
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::newline_indent(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// Separator and indentation before an array element; an object member's value
// only completes the key written before it.
void Writer::before_value() {
  if (stack_.empty()) return;
  Frame& top = stack_.back();
  if (top.is_object) {
    if (!after_key_) fatal("json::Writer: value inside an object without a key");
    after_key_ = false;
    return;
  }
  if (top.count > 0) out_ += ',';
  if (style_ == Style::Pretty) newline_indent(stack_.size());
  ++top.count;
}

void Writer::key(std::string_view name) {
  if (stack_.empty() || !stack_.back().is_object || after_key_) {
    fatal("json::Writer: key outside an object or after another key");
  }
  Frame& top = stack_.back();
  if (top.count > 0) out_ += ',';
  if (style_ == Style::Pretty) newline_indent(stack_.size());
  ++top.count;
  write_string(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back(Frame{true, 0});
}

void Writer::end_object() {
  if (stack_.empty() || !stack_.back().is_object || after_key_) {
    fatal("json::Writer: end_object without a matching begin_object or after a key");
  }
  const bool had_members = stack_.back().count > 0;
  stack_.pop_back();
  if (style_ == Style::Pretty && had_members) newline_indent(stack_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back(Frame{false, 0});
}

void Writer::end_array() {
  if (stack_.empty() || stack_.back().is_object) {
    fatal("json::Writer: end_array without a matching begin_array");
  }
  const bool had_members = stack_.back().count > 0;
  stack_.pop_back();
  if (style_ == Style::Pretty && had_members) newline_indent(stack_.size());
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::number(double v) {
  before_value();
  write_number(out_, v);
}

void Writer::number_f32(float v) {
  before_value();
  write_number_f32(out_, v);
}

void Writer::integer(int64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(uint64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

void write(Writer& w, const Value& v) {
  switch (v.type) {
    case Type::Null: w.null(); return;
    case Type::Bool: w.boolean(v.boolean); return;
    case Type::Number:
      switch (number_kind(v)) {
        case NumberKind::Unsigned: w.unsigned_integer(v.integer_magnitude); return;
        case NumberKind::Signed: w.integer(negated(v.integer_magnitude)); return;
        case NumberKind::Float: w.number(v.number); return;
      }
      return;
    case Type::String: w.string(v.string); return;
    case Type::Array:
      w.begin_array();
      for (const Value& e : v.array) write(w, e);
      w.end_array();
      return;
    case Type::Object:
      w.begin_object();
      for (const Member& m : v.object) {
        w.key(m.first);
        write(w, m.second);
      }
      w.end_object();
      return;
  }
}

Result<std::vector<bool>> read_record(const Value& v, std::span<const std::string_view> fields,
                                      std::size_t min_elements, std::string_view expectation,
                                      const std::function<Result<bool>(std::size_t, const Value&)>& read) {
  std::vector<bool> seen(fields.size(), false);
  if (v.type == Type::Object) {
    for (const Member& m : v.object) {
      const auto it = std::find(fields.begin(), fields.end(), m.first);
      if (it == fields.end()) continue;
      const auto index = static_cast<std::size_t>(it - fields.begin());
      if (seen[index]) return duplicate_field(m.first, m.second.pos);
      seen[index] = true;
      Result<bool> r = read(index, m.second);
      if (!r) return Error{r.error()};
    }
    return seen;
  }
  if (v.type == Type::Array) {
    const std::size_t n = v.array.size();
    if (n < min_elements || n > fields.size()) {
      return error_at("invalid length " + std::to_string(n) + ", expected " + std::string(expectation) + " with " +
                          std::to_string(fields.size()) + " elements",
                      v.pos);
    }
    for (std::size_t k = 0; k < n; ++k) {
      Result<bool> r = read(k, v.array[k]);
      if (!r) return Error{r.error()};
      seen[k] = true;
    }
    return seen;
  }
  return type_error(v, expectation);
}

void write_optional_string_entry(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

}  // namespace orvane::json
