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
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <optional>
#include <stdexcept>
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

// The elements of an array or the members of an object: a fixed list made
// once by the reader, one pointer wide (an empty list allocates nothing), so
// a value that holds neither pays 8 bytes for each instead of a vector's 24.
// Read like a vector: size, indexing, iteration (also in reverse).
template <typename T>
class List {
 public:
  List() = default;
  // Takes the elements of `items`, which is left empty.
  explicit List(std::vector<T>&& items) {
    if (items.empty()) return;
    allocate(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) new (data() + i) T(std::move(items[i]));
    std::vector<T>().swap(items);
  }
  List(const List& other) {
    if (other.empty()) return;
    allocate(other.size());
    std::size_t i = 0;
    try {
      for (; i < other.size(); ++i) new (data() + i) T(other[i]);
    } catch (...) {
      destroy(i);
      throw;
    }
  }
  List(List&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  List& operator=(const List& other) {
    if (this != &other) *this = List(other);
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      destroy(size());
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~List() { destroy(size()); }

  std::size_t size() const { return block_ != nullptr ? block_->size : 0; }
  bool empty() const { return block_ == nullptr; }
  const T* data() const { return block_ != nullptr ? reinterpret_cast<const T*>(block_ + 1) : nullptr; }
  T* data() { return block_ != nullptr ? reinterpret_cast<T*>(block_ + 1) : nullptr; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("json::List::at");
    return data()[i];
  }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

  // The bytes a list of n elements takes.
  static constexpr std::size_t bytes_for(std::size_t n) { return n == 0 ? 0 : sizeof(Header) + n * sizeof(T); }

 private:
  struct alignas(alignof(T) > alignof(std::size_t) ? alignof(T) : alignof(std::size_t)) Header {
    std::size_t size;
  };
  void allocate(std::size_t n) {
    block_ = static_cast<Header*>(::operator new (bytes_for(n), std::align_val_t{alignof(Header)}));
    block_->size = n;
  }
  void destroy(std::size_t constructed) {
    if (block_ == nullptr) return;
    for (std::size_t i = 0; i < constructed; ++i) data()[i].~T();
    ::operator delete (block_, std::align_val_t{alignof(Header)});
    block_ = nullptr;
  }

  Header* block_ = nullptr;
};

// The fields are ordered so the small ones share one word: a document of
// many small values (an array of numbers) is mostly Values.
struct Value {
  Position pos;
  Type type = Type::Null;
  bool boolean = false;
  bool is_integer = false;  // the text had no fraction and no exponent
  bool is_negative = false;
  bool integer_fits = false;       // integer_magnitude is exact
  double number = 0.0;             // every number, also integers (as the nearest double)
  uint64_t integer_magnitude = 0;  // |value| of an integer text that fits in 64 bits
  std::string string;              // String: the decoded text (UTF-8)
  List<Value> array;               // Array: elements in order
  List<Member> object;             // Object: members in order of appearance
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
//
// The tree may take at most kMemoryPerByte bytes for each byte of the text
// (plus kMemoryFloor): its values, members, the strings' and lists' storage.
// A text that would take more fails at the value that crosses the budget, so
// a hostile text costs at most that multiple of its size, not the hundred
// bytes and more a Value takes for every two bytes of "[0,0,0,...]". Real
// documents stay well inside it: a parameter map takes about 4 bytes a byte,
// a model's weights (about 20 characters a number) about 4 (10 while their
// array is read), a sampler's zone records about 7.
inline constexpr int kMaxDepth = 128;
inline constexpr std::size_t kMemoryPerByte = 16;
// Whatever its shape, a document of up to some tens of kilobytes parses: a
// state's list of hundreds of numbers, a list of thousands of short names.
inline constexpr std::size_t kMemoryFloor = std::size_t{1} << 20;
// The budget of a text of `size` bytes.
constexpr std::size_t memory_budget(std::size_t size) { return kMemoryFloor + kMemoryPerByte * size; }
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
