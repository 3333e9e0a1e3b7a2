#include "plugins/kick/note_names.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/base/text.h"

namespace orvane::kick {

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims ASCII white space and the Unicode spaces UTF-8 spells with lead
// bytes 0xC2 (U+0085, U+00A0), 0xE1, 0xE2, 0xE3 (the U+1680, U+2000 block,
// U+3000 spaces).
std::string_view trim(std::string_view s) {
  const auto space_at_front = [](std::string_view t) -> size_t {
    if (t.empty()) return 0;
    if (is_space(static_cast<unsigned char>(t[0]))) return 1;
    if (t.size() >= 2 && t[0] == '\xC2' && (t[1] == '\x85' || t[1] == '\xA0')) return 2;
    if (t.size() >= 3) {
      const auto b0 = static_cast<unsigned char>(t[0]), b1 = static_cast<unsigned char>(t[1]),
                 b2 = static_cast<unsigned char>(t[2]);
      if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
      if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
      if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
      if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
  };
  const auto space_at_back = [&](std::string_view t) -> size_t {
    for (size_t len = 1; len <= 3 && len <= t.size(); ++len) {
      const std::string_view tail = t.substr(t.size() - len);
      if (space_at_front(tail) == len) return len;
    }
    return 0;
  };
  for (size_t n = space_at_front(s); n > 0; n = space_at_front(s)) s.remove_prefix(n);
  for (size_t n = space_at_back(s); n > 0; n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

int key_of(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), 0.0, 127.0));
}

}  // namespace

std::vector<KickNoteName> kick_note_names(KickSharedState& shared) {
  std::array<std::vector<std::string_view>, 128> per_key;
  std::vector<KickNoteName> out;
  std::lock_guard lock(shared.bank_lock);
  const auto& instruments = shared.bank.instruments;
  for (size_t i = 0; i < instruments.size() && i < kMaxInstruments; ++i) {
    const std::string_view name = trim(instruments[i].name);
    if (name.empty()) continue;
    const auto base = static_cast<uint32_t>(i * kRowsPerInstrument);
    const int a = key_of(shared.params.get(base + kRowKeyMin));
    const int b = key_of(shared.params.get(base + kRowKeyMax));
    for (int k = std::min(a, b); k <= std::max(a, b); ++k) per_key[k].push_back(name);
  }
  for (int k = 0; k < 128; ++k) {
    if (per_key[k].empty()) continue;
    std::string joined;
    for (size_t j = 0; j < per_key[k].size(); ++j) {
      if (j > 0) joined += " / ";
      joined += per_key[k][j];
    }
    out.push_back(KickNoteName{static_cast<int16_t>(k), std::move(joined)});
  }
  return out;
}

}  // namespace orvane::kick
