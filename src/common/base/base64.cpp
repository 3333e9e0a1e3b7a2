#include "common/base/base64.h"

#include <array>

namespace orvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<uint8_t, 256> kTable = make_table();

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t w = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(w >> 18) & 63]);
    out.push_back(kAlphabet[(w >> 12) & 63]);
    out.push_back(kAlphabet[(w >> 6) & 63]);
    out.push_back(kAlphabet[w & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t w = uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(w >> 18) & 63]);
    out.push_back(kAlphabet[(w >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t w = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(w >> 18) & 63]);
    out.push_back(kAlphabet[(w >> 12) & 63]);
    out.push_back(kAlphabet[(w >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("invalid base64 length " + std::to_string(text.size()));
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    size_t pads = 0;
    if (last) {
      if (text[g + 3] == '=') ++pads;
      if (pads == 1 && text[g + 2] == '=') ++pads;
    }
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[g + k];
      uint8_t v = 0;
      if (k < 4 - pads) {
        v = kTable[static_cast<uint8_t>(c)];
        if (v == kInvalid) {
          return make_error("invalid base64 character at offset " + std::to_string(g + k));
        }
      }
      w = (w << 6) | v;
    }
    // A canonical text leaves the bits below the last whole byte at zero.
    if ((pads == 1 && (w & 0xFF) != 0) || (pads == 2 && (w & 0xFFFF) != 0)) {
      return make_error("non-canonical base64 padding bits at offset " + std::to_string(g));
    }
    out.push_back(static_cast<uint8_t>(w >> 16));
    if (pads < 2) out.push_back(static_cast<uint8_t>(w >> 8));
    if (pads < 1) out.push_back(static_cast<uint8_t>(w));
  }
  return out;
}

}  // namespace orvane
