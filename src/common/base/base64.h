// Base64 of RFC 4648 (section 4): the standard alphabet with "+" and "/",
// "=" padding to a multiple of four characters, no line breaks.
//
// Decoding is strict, so that one byte string has exactly one accepted text:
// a length that is not a multiple of four, a character outside the alphabet
// (white space included), a pad anywhere but in the last one or two places,
// and pad bits that are not zero all fail. Stored formats (the kick's sample
// data) and service replies go through the same pair.
//
// Both allocate their result: not for the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane {

std::string base64_encode(std::span<const uint8_t> bytes);

// The bytes of a canonical Base64 text, or an error naming what is wrong.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace orvane
