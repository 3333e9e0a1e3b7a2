// The sample player's 116 parameters (ids 0..115, one row each, id = row)
// and the readers that turn stored values into the engine's settings records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/framework/param_spec.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

inline constexpr std::size_t kSamplerParamCount = 116;

namespace param {
inline constexpr uint16_t kGain = 0;
inline constexpr uint16_t kPan = 1;
inline constexpr uint16_t kAmpAttack = 2;  // .. 5: attack, decay, sustain, release
inline constexpr uint16_t kBendUp = 6;
inline constexpr uint16_t kBendDown = 7;
inline constexpr uint16_t kFilter1 = 8;  // .. 15: type, subtype, cutoff, resonance, EG amount,
                                         //        key track, drive, enabled
inline constexpr uint16_t kFilter1Cutoff = 10;
inline constexpr uint16_t kFilter1EgAmount = 12;
inline constexpr uint16_t kFilterEgAttack = 16;  // .. 19
inline constexpr uint16_t kEg2Attack = 20;       // EG2..EG5: 20 + 4j .. 23 + 4j
inline constexpr uint16_t kLfo1Rate = 36;        // LFO k (0..5): 36 + 9k .. 44 + 9k
inline constexpr uint16_t kLfoStride = 9;
inline constexpr uint16_t kFilter2 = 90;  // .. 97, as filter 1
inline constexpr uint16_t kFilter2EgAmount = 94;
inline constexpr uint16_t kMod1Source = 98;  // Mod m (0..5): source 98 + 3m, target 99 + 3m, depth 100 + 3m
}  // namespace param

ParamTable sampler_param_table();

// Filter settings from the eight values Type, Subtype, Cutoff, Resonance,
// EG Amount, Key Track, Drive, Enabled starting at id `first` (8 or 90).
FilterParams read_filter_params(std::span<const double> values, uint16_t first);
// LFO k + 1 (k above 5 reads LFO 6).
LfoParams read_lfo_params(std::span<const double> values, std::size_t k);
// An envelope from the four values Attack, Decay, Sustain, Release at `first`.
AdsrParams read_adsr_params(std::span<const double> values, uint16_t first);
// The global route table of the six Mod slots.
ModRouteTable read_mod_route_params(std::span<const double> values);

}  // namespace orvane::sampler
