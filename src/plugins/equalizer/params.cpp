#include "plugins/equalizer/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/base/numeric.h"

namespace orvane::equalizer {

namespace {

constexpr uint32_t kAutomatable = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS;  // 0x8020
constexpr uint32_t kStepped = kAutomatable | CLAP_PARAM_IS_STEPPED;                         // 0x8021
constexpr uint32_t kHidden = kAutomatable | CLAP_PARAM_IS_HIDDEN;                           // 0x8024
constexpr uint32_t kHiddenStepped = kHidden | CLAP_PARAM_IS_STEPPED;                        // 0x8025

struct Global {
  uint16_t id;
  const char* name;
  const char* module;
  double min, max, def, step;
  uint32_t flags;
};

constexpr Global kGlobals[] = {
    {pid::kInputGain, "Input Gain", "Global", -90, 20, 0, 0.1, kAutomatable},
    {pid::kOutputGain, "Output Gain", "Global", -90, 20, 0, 0.1, kAutomatable},
    {pid::kBypass, "Bypass", "Global", 0, 1, 0, 1, kStepped},
    {pid::kChannels, "Channels", "Global", 1, 2, 2, 1, kStepped},
    {196, "Sidechain Enable", "Sidechain", 0, 1, 0, 1, kHiddenStepped},
    {197, "Sidechain Threshold", "Sidechain", -60, 0, -30, 0.1, kHidden},
    {198, "Sidechain Ratio", "Sidechain", 1, 20, 4, 0.1, kHidden},
    {199, "Sidechain Attack", "Sidechain", 0.1, 100, 1, 0.1, kHidden},
    {200, "Sidechain Release", "Sidechain", 10, 1000, 100, 1, kHidden},
    {pid::kAutoGain, "Auto Gain", "Global", 0, 1, 0, 1, kStepped},
    {pid::kGainScale, "Gain Scale", "Global", 0, 2, 1, 0.01, kAutomatable},
    {pid::kPhaseInvert, "Phase Invert", "Global", 0, 1, 0, 1, kStepped},
    {pid::kProcessingMode, "Processing Mode", "Global", 0, 2, 0, 1, kStepped},
    {pid::kCharacter, "Character", "Global", 0, 2, 0, 1, kStepped},
};

// One band kind: its ids are first + 3b (Freq, Gain, Q) or first + b.
struct BandKind {
  const char* text;
  uint16_t first;
  uint16_t stride;
  const char* module;
  double min, max, def, step;
  uint32_t flags;
  // What the band strip's knob shows: its label and value text (the host
  // reads bare numbers). No label: the row has no knob.
  const char* knob_label = nullptr;
  ValueFormat knob_format = {};
};

constexpr ValueFormat knob_number(int decimals, std::string_view unit = {}) {
  return value_format::fixed(decimals, unit).in_single_precision();
}

constexpr BandKind kBandKinds[] = {
    {"Freq", 3, 3, "Parametric", 20, 20000, 1000, 1, kAutomatable, "Freq",
     value_format::hertz(2).in_single_precision()},
    {"Gain", 4, 3, "Parametric", -24, 24, 0, 0.1, kAutomatable, "Gain", knob_number(1, " dB")},
    {"Q", 5, 3, "Parametric", 0.1, 24, 1, 0.01, kAutomatable, "Q", knob_number(2)},
    {"On", pid::kOn, 1, "Parametric", 0, 1, 0, 1, kStepped},
    {"Type", pid::kType, 1, "Parametric", 0, 7, 1, 1, kStepped},
    {"Slope", pid::kSlope, 1, "Parametric", 0, 4, 0, 1, kStepped},
    {"Dyn", pid::kDyn, 1, "Dynamics", 0, 1, 0, 1, kStepped},
    {"Placement", pid::kPlacement, 1, "Parametric", 0, 4, 0, 1, kStepped},
    {"Dyn Threshold", pid::kDynThreshold, 1, "Dynamics", -24, 24, 0, 0.1, kAutomatable},
    {"Dyn Ratio", pid::kDynRatio, 1, "Dynamics", 1, 20, 2.5, 0.1, kAutomatable, "Ratio", knob_number(1, " :1")},
    {"Dyn Knee", pid::kDynKnee, 1, "Dynamics", 0, 12, 0, 0.1, kAutomatable, "Knee", knob_number(1, " dB")},
    {"Dyn Range", pid::kDynRange, 1, "Dynamics", -24, 24, 24, 0.1, kAutomatable, "Range", knob_number(1, " dB")},
    {"Dyn Attack", pid::kDynAttack, 1, "Dynamics", 0.1, 500, 10, 0.1, kAutomatable, "Attack", knob_number(1, " ms")},
    {"Dyn Release", pid::kDynRelease, 1, "Dynamics", 1, 2000, 200, 1, kAutomatable, "Release", knob_number(1, " ms")},
    {"Dyn Source", pid::kDynSource, 1, "Dynamics", 0, 1, 0, 1, kStepped},
    {"Dyn Mode", pid::kDynMode, 1, "Dynamics", 0, 1, 0, 1, kStepped},
};

// The runs of 32 ids, in id order; Freq, Gain and Q (3 to 98) come first.
constexpr uint16_t kBandRuns[] = {pid::kOn,           pid::kType,      pid::kSlope,   pid::kDyn,      pid::kPlacement,
                                  pid::kDynThreshold, pid::kDynRatio,  pid::kDynKnee, pid::kDynRange, pid::kDynAttack,
                                  pid::kDynRelease,   pid::kDynSource, pid::kDynMode};

struct Table {
  std::array<std::string, kEqParamCount> names;
  std::array<ParamSpec, kEqParamCount> rows{};

  Table() {
    for (const Global& g : kGlobals) {
      names[g.id] = g.name;
      rows[g.id] = ParamSpec{{}, g.module, g.min, g.max, g.def, g.step, g.flags, g.id};
    }
    // The host reads the gains as bare numbers; their faders show decibels.
    for (const uint16_t id : {pid::kInputGain, pid::kOutputGain})
      rows[id].editor_format = value_format::fixed(1, " dB").spelling_non_finite();
    rows[pid::kGainScale].short_label = "Scale";
    rows[pid::kGainScale].editor_format = knob_number(2);
    for (uint32_t b = 0; b < kEqBandCount; ++b) {
      for (const BandKind& k : kBandKinds) {
        const auto id = static_cast<uint16_t>(k.first + k.stride * b);
        names[id] = "P" + std::to_string(b + 1) + " " + k.text;
        rows[id] = ParamSpec{{}, k.module, k.min, k.max, k.def, k.step, k.flags, id};
        if (k.knob_label != nullptr) {
          rows[id].short_label = k.knob_label;
          rows[id].editor_format = k.knob_format;
        }
      }
    }
    // The names are in place and never move again: the rows point at them.
    // Hosts read every value as a bare number with two decimals.
    for (uint32_t id = 0; id < kEqParamCount; ++id) {
      rows[id].name = names[id];
      rows[id].format = value_format::fixed(2);
    }
  }
};

}  // namespace

ParamTable eq_param_table() {
  static const Table table;
  return table.rows;
}

std::optional<uint32_t> eq_band_of_param(uint32_t id) {
  if (id >= 3 && id <= 98) return (id - 3) / 3;
  for (const uint16_t first : kBandRuns) {
    if (id >= first && id < first + kEqBandCount) return id - first;
  }
  return std::nullopt;
}

uint8_t param_index_byte(double v) { return saturating_cast<uint8_t>(std::min(std::max(0.0, v), 255.0)); }

uint32_t param_mode_number(double v) { return saturating_round<uint32_t>(v); }

float param_linear_gain(double db) { return std::pow(10.0f, 0.05f * static_cast<float>(db)); }

ProcessingMode processing_mode(double v) {
  switch (param_mode_number(v)) {
    case 1: return ProcessingMode::NaturalPhase;
    case 2: return ProcessingMode::LinearPhase;
    default: return ProcessingMode::ZeroLatency;
  }
}

bool eq_band_spectral_active(const ParamStore& store, uint32_t band) {
  if (!param_flag(store.get(pid::of(pid::kOn, band))) || !param_flag(store.get(pid::of(pid::kDyn, band)))) {
    return false;
  }
  const uint8_t type = param_index_byte(store.get(pid::of(pid::kType, band)));
  if (type == 1) return true;
  return param_flag(store.get(pid::of(pid::kDynMode, band))) && (type == 3 || type == 4 || type == 7);
}

bool eq_any_spectral(const ParamStore& store) {
  for (uint32_t b = 0; b < kEqBandCount; ++b)
    if (eq_band_spectral_active(store, b)) return true;
  return false;
}

bool eq_sidechain_in_use(const ParamStore& store) {
  for (uint32_t b = 0; b < kEqBandCount; ++b) {
    if (param_flag(store.get(pid::of(pid::kOn, b))) && param_flag(store.get(pid::of(pid::kDyn, b))) &&
        param_flag(store.get(pid::of(pid::kDynSource, b)))) {
      return true;
    }
  }
  return false;
}

uint32_t eq_latency(const ParamStore& store) {
  uint32_t latency = 0;
  switch (processing_mode(store.get(pid::kProcessingMode))) {
    case ProcessingMode::NaturalPhase: latency = kNaturalPhaseLatency; break;
    case ProcessingMode::LinearPhase: latency = kLinearPhaseLatency; break;
    case ProcessingMode::ZeroLatency: break;
  }
  return latency + (eq_any_spectral(store) ? kSpectralLatency : 0);
}

EqPortLayout eq_port_layout(const ParamStore& store) {
  return EqPortLayout{channel_count_from_value(store.get(pid::kChannels)), eq_sidechain_in_use(store)};
}

}  // namespace orvane::equalizer
