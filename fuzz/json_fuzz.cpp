// Fuzzes the JSON reader and writer. Any input: parse must return a value or an
// error ending in a position inside the text. A value must survive writing
// (compact and pretty) and reading back unchanged: same shape, same member
// order, same strings, bit-identical numbers, integers still integers; and the
// text written from the re-read tree must equal the first text.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/base/json.h"

namespace json = orvane::json;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "json_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool written_as_integer(const json::Value& v) {
  // The forms json::write puts out as integers.
  if (!v.is_integer || !v.integer_fits) return false;
  if (!v.is_negative) return true;
  return v.integer_magnitude != 0 && v.integer_magnitude <= (uint64_t{1} << 63);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const json::Value& a, const json::Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case json::Type::Null: return true;
    case json::Type::Bool: return a.boolean == b.boolean;
    case json::Type::Number:
      if (!same_bits(a.number, b.number)) return false;
      if (written_as_integer(a)) {
        return b.is_integer && b.integer_fits && a.is_negative == b.is_negative &&
               a.integer_magnitude == b.integer_magnitude;
      }
      return true;
    case json::Type::String: return a.string == b.string;
    case json::Type::Array:
      if (a.array.size() != b.array.size()) return false;
      for (size_t i = 0; i < a.array.size(); ++i) {
        if (!same(a.array[i], b.array[i])) return false;
      }
      return true;
    case json::Type::Object:
      if (a.object.size() != b.object.size()) return false;
      for (size_t i = 0; i < a.object.size(); ++i) {
        if (a.object[i].first != b.object[i].first || !same(a.object[i].second, b.object[i].second)) return false;
      }
      return true;
  }
  return false;
}

// Byte offsets where each line starts (line 1 at offset 0).
std::vector<size_t> line_starts(std::string_view text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The number read must be the double strtod gives for the same text (glibc's
// strtod rounds correctly, so it serves as an independent reference).
void check_number(const json::Value& v, std::string_view from) {
  size_t len = 0;
  while (len < from.size() && std::strchr("0123456789+-.eE", from[len]) != nullptr) ++len;
  const std::string number(from.substr(0, len));
  const double expected = std::strtod(number.c_str(), nullptr);
  if (!same_bits(v.number, expected)) fail("number differs from strtod", number);
  if (v.is_integer != (number.find_first_of(".eE") == std::string::npos)) fail("wrong is_integer", number);
  if (v.is_negative != (number[0] == '-')) fail("wrong is_negative", number);
  if (v.is_integer) {
    const size_t digits = v.is_negative ? 1 : 0;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(number.data() + digits, number.data() + number.size(), magnitude);
    if (ec == std::errc() && (!v.integer_fits || v.integer_magnitude != magnitude)) fail("wrong magnitude", number);
    if (ec == std::errc::result_out_of_range && v.integer_fits) fail("overflowing integer marked as fitting", number);
  }
}

// Each value's recorded position must point at its first character.
void check_positions(const json::Value& v, std::string_view text, const std::vector<size_t>& starts) {
  if (v.pos.line < 1 || v.pos.line > starts.size() || v.pos.column < 1) fail("value position outside the text");
  const size_t at = starts[v.pos.line - 1] + v.pos.column - 1;
  if (at >= text.size()) fail("value position past the end");
  const char c = text[at];
  bool ok = false;
  switch (v.type) {
    case json::Type::Null: ok = c == 'n'; break;
    case json::Type::Bool: ok = c == (v.boolean ? 't' : 'f'); break;
    case json::Type::Number: ok = c == '-' || (c >= '0' && c <= '9'); break;
    case json::Type::String: ok = c == '"'; break;
    case json::Type::Array: ok = c == '['; break;
    case json::Type::Object: ok = c == '{'; break;
  }
  if (!ok) fail("value position does not point at the value", text);
  if (v.type == json::Type::Number) check_number(v, text.substr(at));
  for (const json::Value& e : v.array) check_positions(e, text, starts);
  for (const json::Member& m : v.object) check_positions(m.second, text, starts);
}

// Errors end with " at line L column C", L and C inside the text (column 0
// only at the end of input on an empty line).
void check_error(const std::string& message, std::string_view text) {
  const size_t at = message.rfind(" at line ");
  if (at == std::string::npos || at == 0) fail("error without a position", message);
  unsigned long line = 0, column = 0;
  char tail = 0;
  if (std::sscanf(message.c_str() + at, " at line %lu column %lu%c", &line, &column, &tail) != 2) {
    fail("malformed error position", message);
  }
  const auto starts = line_starts(text);
  if (line < 1 || line > starts.size()) fail("error line outside the text", message);
  const size_t line_end = line < starts.size() ? starts[line] : text.size();
  if (starts[line - 1] + column > line_end) fail("error column past the end of its line", message);
}

std::string write(const json::Value& v, json::Writer::Style style) {
  std::string out;
  json::Writer w(out, style);
  json::write(w, v);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  auto parsed = json::parse(text);
  if (!parsed.ok()) {
    check_error(parsed.error(), text);
    return 0;
  }
  check_positions(*parsed, text, line_starts(text));

  for (auto style : {json::Writer::Style::Compact, json::Writer::Style::Pretty}) {
    const std::string out = write(*parsed, style);
    auto again = json::parse(out);
    if (!again.ok()) fail("written text does not parse", again.error() + "\n" + out);
    if (!same(*parsed, *again)) fail("round trip changed the value", out);
    if (write(*again, style) != out) fail("writing the re-read value gives another text", out);
    if (style == json::Writer::Style::Compact) {
      for (char c : out) {
        // Raw white space can only be inside strings, where the writer escapes
        // everything but the space itself.
        if (c == '\n' || c == '\t' || c == '\r') fail("white space in compact output", out);
      }
    }
  }
  return 0;
}
