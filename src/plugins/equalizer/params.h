// The equalizer's 526 parameters: their ids, the table hosts, states and
// presets see, and the readings the engine takes of their values.
//
// Ids are grouped by kind, not by band: frequency, gain and Q interleave per
// band (3 + 3b, 4 + 3b, 5 + 3b); every other band kind takes a run of 32 ids;
// the 14 global parameters sit between and after the runs. Band b (0 to 31)
// is shown as "P<b + 1> <kind>". Ids and names are stored in projects, so
// neither ever changes.
#pragma once

#include <cstdint>
#include <optional>

#include "common/framework/param_spec.h"
#include "common/framework/param_store.h"

namespace orvane::equalizer {

inline constexpr uint32_t kEqParamCount = 526;
inline constexpr uint32_t kEqBandCount = 32;
// A band index meaning "no band" (the solo and display selections).
inline constexpr uint32_t kNoBand = 32;

namespace pid {
inline constexpr uint16_t kInputGain = 0;
inline constexpr uint16_t kOutputGain = 1;
inline constexpr uint16_t kBypass = 2;
inline constexpr uint16_t kChannels = 131;
inline constexpr uint16_t kSidechainEnable = 196;
inline constexpr uint16_t kSidechainRelease = 200;
inline constexpr uint16_t kAutoGain = 521;
inline constexpr uint16_t kGainScale = 522;
inline constexpr uint16_t kPhaseInvert = 523;
inline constexpr uint16_t kProcessingMode = 524;
inline constexpr uint16_t kCharacter = 525;

// First ids of the per-band runs.
inline constexpr uint16_t kOn = 99;
inline constexpr uint16_t kType = 132;
inline constexpr uint16_t kSlope = 164;
inline constexpr uint16_t kDyn = 201;
inline constexpr uint16_t kPlacement = 233;
inline constexpr uint16_t kDynThreshold = 265;
inline constexpr uint16_t kDynRatio = 297;
inline constexpr uint16_t kDynKnee = 329;
inline constexpr uint16_t kDynRange = 361;
inline constexpr uint16_t kDynAttack = 393;
inline constexpr uint16_t kDynRelease = 425;
inline constexpr uint16_t kDynSource = 457;
inline constexpr uint16_t kDynMode = 489;

constexpr uint16_t freq(uint32_t band) { return static_cast<uint16_t>(3 + 3 * band); }
constexpr uint16_t gain(uint32_t band) { return static_cast<uint16_t>(4 + 3 * band); }
constexpr uint16_t q(uint32_t band) { return static_cast<uint16_t>(5 + 3 * band); }
constexpr uint16_t of(uint16_t run, uint32_t band) { return static_cast<uint16_t>(run + band); }
}  // namespace pid

// The 526 rows, row i carrying id i. Built once per process at its first
// call (any thread; concurrent first callers wait), then read-only.
ParamTable eq_param_table();

// The band a parameter belongs to; none for the global ids and ids past 525.
std::optional<uint32_t> eq_band_of_param(uint32_t id);

// ---- readings of stored values ----------------------------------------------

// On at 0.5 or more (NaN: off).
inline bool param_flag(double v) { return v >= 0.5; }
// Limited to [0, 255] and truncated (NaN: 0): types, slopes, placements.
uint8_t param_index_byte(double v);
// Rounded half away from zero and saturated (NaN: 0): modes, channel counts.
uint32_t param_mode_number(double v);
// 10^(0.05 dB) in 32-bit arithmetic.
float param_linear_gain(double db);

enum class ProcessingMode : uint8_t { ZeroLatency = 0, NaturalPhase = 1, LinearPhase = 2 };
// "Processing Mode": 0, 1, 2; any other number reads as Zero Latency.
ProcessingMode processing_mode(double v);

// ---- what the values make of the plug-in -----------------------------------

// Band b's dynamics run in the spectral stage: on, Dyn on, and a bell, or a
// shelf or tilt with "Dyn Mode" spectral.
bool eq_band_spectral_active(const ParamStore& store, uint32_t band);
// Some band runs spectral dynamics (2048 samples more latency).
bool eq_any_spectral(const ParamStore& store);
// Some band that is on detects its dynamics on the sidechain input.
bool eq_sidechain_in_use(const ParamStore& store);

// Latency in samples: 0, 31 or 3071 by processing mode, plus 2048 with
// spectral dynamics.
inline constexpr uint32_t kNaturalPhaseLatency = 31;
inline constexpr uint32_t kLinearPhaseLatency = 3071;
inline constexpr uint32_t kSpectralLatency = 2048;
uint32_t eq_latency(const ParamStore& store);

// The audio ports the values ask for: 1 or 2 mono main ports each way, and as
// many sidechain inputs after the main ones while a band listens to them.
struct EqPortLayout {
  uint32_t channels = 1;
  bool sidechain = false;
  bool operator==(const EqPortLayout&) const = default;
};
EqPortLayout eq_port_layout(const ParamStore& store);

}  // namespace orvane::equalizer
