// What the synthesizer editor's update (editor.cpp) and its view (view.cpp)
// both read: the ids they name, how a modulation slot's value reads as a
// code, and a copy of every value.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugins/synth/editor/editor.h"

namespace orvane::synth::editor_parts {

inline constexpr uint16_t kFilter1Type = 31, kFilter1Enabled = 37, kFilter2Type = 38, kFilter2Enabled = 44;
inline constexpr uint16_t kFmMode = 133, kRouting = 45, kPriority = 143, kOversampling = 715, kBalance = 140;
inline constexpr size_t kModSlots = 12;
inline constexpr uint16_t kFirstModSource = 83;

// A slot's source or target as the engine reads it.
inline uint8_t slot_code(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

inline std::array<double, kSynthParamCount> snapshot(const SynthSharedState& shared) {
  std::array<double, kSynthParamCount> v{};
  shared.load_values(v);
  return v;
}

}  // namespace orvane::synth::editor_parts
