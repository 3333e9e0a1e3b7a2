// UTF-8 helpers for texts that cross the CLAP boundary.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Where the first malformed sequence of s starts and how long it is, as
// "invalid utf-8 sequence of N bytes from index I", or "incomplete utf-8 byte
// sequence from index I" when s ends inside it; none for well-formed text.
std::optional<std::string> describe_invalid_utf8(std::string_view s);

// One step of decoding UTF-8 from byte i of s (i < s.size()): the code point
// and its length, or, for a malformed sequence, valid false and the length of
// its maximal subpart (at least 1 byte: the bytes that could still begin a
// well-formed sequence), so that each malformed sequence counts once, as
// Unicode recommends for replacing it.
struct Utf8Step {
  char32_t code_point;
  size_t length;
  bool valid;
};
Utf8Step decode_utf8(std::string_view s, size_t i);

// The largest length <= max_bytes that does not split a multi-byte character of
// the (valid UTF-8) text s.
size_t utf8_floor(std::string_view s, size_t max_bytes);

}  // namespace orvane
