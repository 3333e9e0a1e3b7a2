#include "common/formats/riff.h"

#include <algorithm>
#include <string_view>

#include "common/base/text.h"
#include "common/formats/byte_reader.h"

namespace orvane::dsp {

namespace {

constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24);
}

constexpr std::size_t kSubChunkHeader = 8;
constexpr std::size_t kMaxNameBytes = 256;

struct SubChunk {
  std::uint32_t code;
  std::span<const std::uint8_t> data;
};

// Walks the sub-chunks of a LIST body, calling visit(sub_chunk) for each until
// it returns false. Returns the walk's error, if any.
template <typename Visit>
Result<void> walk_sub_chunks(std::span<const std::uint8_t> body, Visit&& visit) {
  ByteReader reader(body);
  while (reader.remaining() >= kSubChunkHeader) {
    auto code = reader.read_u32_le();
    if (!code) return make_error(std::string(kUnexpectedEof) + " reading fourcc");
    auto size = reader.read_u32_le();
    if (!size) return Error{size.error()};
    auto data = reader.read_bytes(*size);
    if (!data) return Error{data.error()};
    if (!visit(SubChunk{*code, *data})) break;
  }
  return {};
}

}  // namespace

Result<std::string> read_info_name(std::span<const std::uint8_t> body) {
  std::string name;
  auto walked = walk_sub_chunks(body, [&](const SubChunk& chunk) {
    if (chunk.code == fourcc("INAM")) {
      auto bytes = chunk.data.first(std::min(chunk.data.size(), kMaxNameBytes));
      const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
      bytes = bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
      const std::string text =
          to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      name = std::string(trim_unicode_white_space(text));
    }
    return true;
  });
  if (!walked) return Error{walked.error()};
  return name;
}

Result<std::vector<std::int16_t>> read_smpl_samples(std::span<const std::uint8_t> body) {
  std::vector<std::int16_t> samples;
  auto walked = walk_sub_chunks(body, [&](const SubChunk& chunk) {
    if (chunk.code != fourcc("smpl")) return true;
    samples.resize(chunk.data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto bits = static_cast<std::uint16_t>(chunk.data[2 * i] | (chunk.data[2 * i + 1] << 8));
      samples[i] = static_cast<std::int16_t>(bits);  // two's complement, defined since C++20
    }
    return false;
  });
  if (!walked) return Error{walked.error()};
  return samples;
}

}  // namespace orvane::dsp
