#include "plugins/drums/params.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::drums {

namespace {

constexpr uint32_t A = CLAP_PARAM_IS_AUTOMATABLE;
constexpr uint32_t S = CLAP_PARAM_IS_STEPPED;
constexpr uint32_t H = CLAP_PARAM_IS_HIDDEN;
constexpr uint32_t B = CLAP_PARAM_IS_BYPASS;

using namespace value_format;

// The host reads every value as a bare number with two decimals (switches as
// On and Off); the editor's faders show theirs with units.
constexpr ValueFormat kNumber = fixed(2);
constexpr std::string_view kSwitchNames[] = {"Off", "On"};
constexpr ValueFormat kSwitch = choices(kSwitchNames);
constexpr ValueFormat kShownDb = fixed(1, " dB");
constexpr ValueFormat kShownPercent = fixed(0, " %");  // a 0..100 value, written as it is

// Stepped rows carry step 1, so the store's own rule (clamp, snap halves away
// from zero, clamp) is exactly clamp_drum_param.
constexpr std::array<ParamSpec, kParamCount> kParams = {{
    {"Master Gain", "Output", -60.0, 12.0, 0.0, 0.0, A, 0, kNumber, {}, {}, kShownDb},
    {"Enable Resampling", "Quality", 0.0, 1.0, 1.0, 1.0, A | S, 1, kSwitch},
    {"Min Velocity", "Input", 0.0, 127.0, 0.0, 0.0, A, 2, kNumber},
    {"Max Velocity", "Input", 0.0, 127.0, 127.0, 0.0, A, 3, kNumber},
    {"Resample Quality", "Quality", 0.0, 3.0, 1.0, 1.0, A | S, 4, kNumber},
    {"Humanize Amount", "Input", 0.0, 100.0, 8.0, 0.0, A, 5, kNumber, {}, "Humanize", kShownPercent},
    {"Round Robin Mix", "Input", 0.0, 1.0, 0.7, 0.0, A, 6, kNumber, {}, "Round Robin"},
    {"Bleed Amount", "Output", 0.0, 100.0, 100.0, 0.0, A, 7, kNumber, {}, "Bleed", kShownPercent},
    {"Limiter Threshold", "Output", -48.0, 0.0, -3.0, 0.0, A, 8, kNumber, {}, "Limiter Thr", kShownDb},
    {"Normalize Samples", "Quality", 0.0, 1.0, 1.0, 1.0, A | S, 9, kSwitch},
    {"Random Seed", "Input", 0.0, 1000.0, 0.0, 1.0, A | S, 10, kNumber},
    {"Voice Limit Max", "Voices", 1.0, 128.0, 128.0, 1.0, A | S, 11, kNumber, {}, "Voice Limit", fixed(0)},
    {"Voice Limit Rampdown", "Voices", 0.01, 2.0, 0.5, 0.0, A, 12, kNumber, {}, "Rampdown", fixed(2, " s")},
    {"Bypass", "", 0.0, 1.0, 0.0, 1.0, S | H | B, 13, kSwitch},
    // The balances are named in the editor by the output pair's instrument.
    {"Balance 1-2", "Balance", -1.0, 1.0, 0.0, 0.0, A, 14, kNumber, {}, "Kick"},
    {"Balance 3-4", "Balance", -1.0, 1.0, 0.0, 0.0, A, 15, kNumber, {}, "Snare"},
    {"Balance 5-6", "Balance", -1.0, 1.0, 0.0, 0.0, A, 16, kNumber, {}, "HiHat"},
    {"Balance 7-8", "Balance", -1.0, 1.0, 0.0, 0.0, A, 17, kNumber, {}, "Toms"},
    {"Balance 9-10", "Balance", -1.0, 1.0, 0.0, 0.0, A, 18, kNumber, {}, "Ride"},
    {"Balance 11-12", "Balance", -1.0, 1.0, 0.0, 0.0, A, 19, kNumber, {}, "Crash"},
    {"Balance 13-14", "Balance", -1.0, 1.0, 0.0, 0.0, A, 20, kNumber, {}, "China/Splash"},
    {"Balance 15-16", "Balance", -1.0, 1.0, 0.0, 0.0, A, 21, kNumber, {}, "Ambience"},
    {"Tom 1 Pan", "Toms", -1.0, 1.0, 0.0, 0.0, A, 22, kNumber, {}, "Tom 1"},
    {"Tom 2 Pan", "Toms", -1.0, 1.0, 0.0, 0.0, A, 23, kNumber, {}, "Tom 2"},
    {"Tom 3 Pan", "Toms", -1.0, 1.0, 0.0, 0.0, A, 24, kNumber, {}, "Tom 3"},
    {"Tom 4 Pan", "Toms", -1.0, 1.0, 0.0, 0.0, A, 25, kNumber, {}, "Tom 4"},
}};

bool is_switch(uint32_t id) { return id == kEnableResampling || id == kNormalizeSamples || id == kBypass; }

}  // namespace

ParamTable drums_param_table() { return kParams; }

double clamp_drum_param(uint32_t id, double value) {
  const ParamSpec& row = kParams[std::min<uint32_t>(id, kParamCount - 1)];
  double v = std::min(row.max, std::max(row.min, value));
  if ((row.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
  return v;
}

std::string format_drum_param(uint32_t id, double value) { return table_value_text(kParams, id, value); }

std::optional<double> parse_drum_param(uint32_t id, std::string_view text) {
  if (is_switch(id)) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "0" || lower == "off" || lower == "false") return 0.0;
    if (lower == "1" || lower == "on" || lower == "true") return 1.0;
    return std::nullopt;
  }
  return parse_decimal(text, false);
}

}  // namespace orvane::drums
