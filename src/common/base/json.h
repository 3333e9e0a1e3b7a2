// The one JSON reader and writer of Orvane. Every stored format (plug-in state,
// presets, kits, models) goes through it, because those formats fix the number
// text, the member order and the error messages exactly.
//
// Reader: parse() builds a small document tree whose values remember their line
// and column, so typed readers can report "… at line L column C". Objects keep
// their members in order of appearance, duplicates included: each reader decides
// whether a repeated name replaces the earlier value or fails the read.
//
// Writer: compact (no white space) or pretty (two-space indent, "key": value).
// Numbers are written in the shortest form that reads back as the same double:
// positional for decimal exponents -5..15 with whole numbers keeping one decimal
// zero (20.0, 0.00001), otherwise d.ddde±x (1e-6, 1.5e-7, 1e+16); -0.0 for
// negative zero; non-finite values as null.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"

namespace orvane::json {

struct Position {
  uint32_t line = 1;    // 1-based
  uint32_t column = 0;  // 1-based column of the value's first character
};

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

struct Value;
struct Member;

struct Value {
  Type type = Type::Null;
  Position pos;
  bool boolean = false;
  double number = 0.0;      // every number, also integers (as the nearest double)
  bool is_integer = false;  // the text had no fraction and no exponent
  bool is_negative = false;
  uint64_t integer_magnitude = 0;  // |value| of an integer text that fits in 64 bits
  bool integer_fits = false;       // integer_magnitude is exact
  std::string string;              // String: the decoded text (UTF-8)
  std::vector<Value> array;        // Array: elements in order
  std::vector<Member> object;      // Object: members in order of appearance
};

// One object member, named like a map entry. A struct rather than std::pair:
// std::pair<std::string, Value> inside Value itself does not compile with clang
// and libstdc++ (the pair is instantiated while Value is still incomplete).
struct Member {
  std::string first;  // the name
  Value second;
};

// Parses one JSON text. White space (space, tab, line feed, carriage return) may
// surround every token; only white space may follow the value. Nesting deeper
// than kMaxDepth fails instead of exhausting the stack.
inline constexpr int kMaxDepth = 128;
struct ParseOptions {
  // A lone low-surrogate escape \udc80..\udcff is the one byte 0x80..0xff
  // (escape_bytes wrote it for a name that is not UTF-8), so a string may
  // then hold bytes that are not UTF-8; without it such an escape is an
  // error, as the format has it.
  bool byte_escapes = false;
};
Result<Value> parse(std::string_view text, ParseOptions options = {});

// A JSON text with every byte that is not part of well-formed UTF-8 (they
// stand only inside strings: the writer copies string bytes as they are)
// written as the escape \udcXX of that byte, so the text is UTF-8 and a
// parse with `byte_escapes` gives back the very bytes.
std::string escape_bytes(std::string_view text);

// Describes a value for messages: `null`, `boolean `true``, `integer `3``,
// `floating point `2.5``, `string "abc"`, `sequence`, `map`.
std::string describe(const Value& v);

// "invalid type: <describe(v)>, expected <expected> at line L column C"
Error type_error(const Value& v, std::string_view expected);
// "duplicate field `<name>` at line L column C"
Error duplicate_field(std::string_view name, Position pos);
// "missing field `<name>`" (positioned at the object)
Error missing_field(std::string_view name, Position pos);
// "<message> at line L column C"
Error error_at(std::string_view message, Position pos);

// A record in either form the state and preset readers take: an object whose
// keys name the record's fields (other keys skipped, a repeated key an
// error), or an array holding the fields in order, from `min_elements` to all
// of them ("invalid length <n>, expected <expectation> with <fields>
// elements" otherwise); any other value is a type error. read(index, value)
// reads one field. Gives which fields were present; the caller names the
// missing ones it requires (an array's length already covers them).
Result<std::vector<bool>> read_record(const Value& v, std::span<const std::string_view> fields,
                                      std::size_t min_elements, std::string_view expectation,
                                      const std::function<Result<bool>(std::size_t, const Value&)>& read);

// Typed reads with the expectation named in the message on a mismatch.
Result<double> as_number(const Value& v, std::string_view expected);
Result<std::string> as_string(const Value& v, std::string_view expected);
Result<bool> as_bool(const Value& v, std::string_view expected);
Result<int64_t> as_i64(const Value& v, std::string_view expected);
Result<uint64_t> as_u64(const Value& v, std::string_view expected);

// Appends the number / string in the forms described above.
void write_number(std::string& out, double v);
// A 32-bit float: its own shortest digits, positional for decimal exponents
// -6..12 (0.000001, 1000000000000.0), otherwise d.ddde±x; null when not finite.
void write_number_f32(std::string& out, float v);
void write_string(std::string& out, std::string_view s);

class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Member name inside an object; the value call that follows completes it.
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void number(double v);     // null when not finite
  void number_f32(float v);  // null when not finite
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void string(std::string_view s);

  // True when the innermost open object or array has a member already.
  bool has_members() const { return !stack_.empty() && stack_.back().count > 0; }

 private:
  struct Frame {
    bool is_object;
    uint32_t count;
  };
  void before_value();
  void newline_indent(size_t depth);

  std::string& out_;
  Style style_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// One object member: the key, then the text as a JSON string, or null when
// it is absent.
void write_optional_string_entry(Writer& w, std::string_view key, const std::optional<std::string>& value);

// Writes a value tree back out: integer texts that fit in 64 bits as integers,
// every other number through Writer::number, members and elements in their
// stored order (duplicates included).
void write(Writer& w, const Value& v);

}  // namespace orvane::json
