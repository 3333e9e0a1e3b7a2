// The unison layout shared by the oscillator kinds whose voices pan with gains
// cos(a)·√½ and sin(a)·√½: per voice the detune ratio 2^(d·2t/12) with t from
// −0.5 to 0.5, the pan angle spread·t·π/2 + π/4, and 1/√n for the sum. A
// single voice sits in the middle with 0.5 on both sides. Kept per
// (voices, detune, spread) so the render recomputes it only when those change.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orvane::dsp {

inline constexpr uint64_t kOscMaxUnison = 16;

struct UnisonLayout {
  uint64_t voices = 0;  // 0: not built yet
  float detune = 0.0f;
  float spread = 0.0f;
  float scale = 1.0f;  // 1 / sqrt(voices)
  std::array<float, kOscMaxUnison> ratio{};
  std::array<float, kOscMaxUnison> gain_left{};
  std::array<float, kOscMaxUnison> gain_right{};

  // Rebuilds when the settings differ from those it was built for (a NaN
  // setting always does; detune and spread are clamped to [0, 1]).
  void update(uint64_t n, float unison_detune, float unison_spread) {
    if (voices == n && detune == unison_detune && spread == unison_spread) return;
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kQuarterPi = 0.7853982f;
    constexpr float kRootHalf = 0.70710677f;
    voices = n;
    detune = unison_detune;
    spread = unison_spread;
    scale = 1.0f / std::sqrt(static_cast<float>(n));
    if (n == 1) {
      ratio[0] = 1.0f;
      gain_left[0] = 0.5f;
      gain_right[0] = 0.5f;
      return;
    }
    const float d = std::clamp(unison_detune, 0.0f, 1.0f);
    const float sp = std::clamp(unison_spread, 0.0f, 1.0f);
    for (uint64_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f;
      ratio[i] = std::exp2(d * (2.0f * t) / 12.0f);
      const float angle = sp * t * kHalfPi + kQuarterPi;
      gain_left[i] = std::cos(angle) * kRootHalf;
      gain_right[i] = std::sin(angle) * kRootHalf;
    }
  }
};

}  // namespace orvane::dsp
