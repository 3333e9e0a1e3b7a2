// Readers of the sub-chunks of one RIFF LIST body, for sound-bank files whose
// reader has already cut the LIST body out of the file.
//
// A sub-chunk is a four-character code, a little-endian 32-bit data size and
// the data; the next one starts right after the data (no pad byte after an odd
// size, as sound-bank writers lay them out). A size that runs past the body
// fails with "Unexpected EOF"; fewer than 8 bytes after a sub-chunk end the
// walk without error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/base/result.h"

namespace orvane::dsp {

// The bank name from the "INAM" sub-chunks of an "INFO" list body: the last
// one wins; at most its first 256 bytes, cut at the first zero byte, invalid
// UTF-8 replaced by U+FFFD, white space trimmed. Empty when there is none.
Result<std::string> read_info_name(std::span<const std::uint8_t> body);

// The signed 16-bit little-endian samples of the first "smpl" sub-chunk of an
// "sdta" list body (an odd last byte is ignored). Empty when there is none.
Result<std::vector<std::int16_t>> read_smpl_samples(std::span<const std::uint8_t> body);

}  // namespace orvane::dsp
