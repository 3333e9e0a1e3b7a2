#include "plugins/reverb/params.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/param_store.h"
#include "common/framework/value_text.h"

namespace orvane::reverb {

namespace {

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Replace", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kReplace},
    {"Brightness", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kBrightness},
    {"Detune", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kDetune},
    {"Bigness", "Reverb", 0, 1, 1.0, 0.01, kParamAutomatable, kBigness},
    {"Dry/Wet", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kDryWet},
    {"Channels", "Global", 1, 2, 2, 1, kParamStepped, kChannels},
    {"Predelay", "Reverb", 0, 500, 0, 0.01, kParamAutomatable, kPredelay},
    {"Decay", "Reverb", 0.2, 70, 4.0, 0.01, kParamAutomatable, kDecay},
    {"Size", "Shape", 0, 100, 100, 0.1, kParamAutomatable, kSize},
    {"Attack", "Shape", 0, 100, 50, 0.1, kParamAutomatable, kAttack},
    {"BassMult", "Damping", 0.25, 4, 1.5, 0.01, kParamAutomatable, kBassMult},
    {"BassFreq", "Damping", 100, 10000, 700, 1, kParamAutomatable, kBassFreq},
    {"HighShelf", "Damping", -24, 0, -24, 0.1, kParamAutomatable, kHighShelf},
    {"HighFreq", "Damping", 100, 20000, 6000, 1, kParamAutomatable, kHighFreq},
    {"Early", "Diffusion", 0, 100, 100, 0.1, kParamAutomatable, kEarly},
    {"Late", "Diffusion", 0, 100, 100, 0.1, kParamAutomatable, kLate},
    {"Rate", "Modulation", 0.1, 10, 2.53, 0.01, kParamAutomatable, kRate},
    {"Depth", "Modulation", 0, 100, 0, 0.1, kParamAutomatable, kDepth},
    {"HighCut", "EQ", 100, 20000, 20000, 1, kParamAutomatable, kHighCut},
    {"LowCut", "EQ", 10, 1500, 10, 1, kParamAutomatable, kLowCut},
    {"Mode", "Reverb", 0, 21, 0, 1, kParamEnum, kMode},
    {"Color", "Reverb", 0, 0, 0, 1, kParamSingleValue, kColor},
    {"Mix Lock", "Reverb", 0, 1, 0, 1, kParamStepped, kMixLock},
}};

constexpr std::string_view kChannelNames[] = {"Mono", "Stereo"};
constexpr std::string_view kLockNames[] = {"Unlocked", "Locked"};
constexpr std::string_view kColorNames[] = {"NOW"};

}  // namespace

const std::array<std::string_view, kModeCount> kModeNames = {
    "Concert Hall",  "Plate",       "Room",          "Chamber",         "Random Space", "Chorus Space",
    "Ambience",      "Bright Hall", "Sanctuary",     "Dirty Hall",      "Dirty Plate",  "Smooth Plate",
    "Smooth Room",   "Smooth Random", "Nonlin",      "Chaotic Chamber", "Chaotic Hall", "Chaotic Neutral",
    "Cathedral",     "Palace",      "Chamber1979",   "Hall1984",
};

ParamTable reverb_param_table() { return kTable; }

size_t mode_index(double v) {
  if (!(v > 0.0)) return 0;
  return std::min<size_t>(saturating_round<size_t>(v), kModeCount - 1);
}

std::string format_param_value(uint32_t id, double v) {
  switch (id) {
    case kDryWet:
      return format_fixed(v * 100.0, 1) + " %";
    case kChannels:
      return std::string(kChannelNames[v < 2.0 ? 0 : 1]);
    case kPredelay:
      return format_fixed(v, 2) + " ms";
    case kDecay:
      return format_fixed(v, 2) + " s";
    case kSize:
    case kAttack:
    case kEarly:
    case kLate:
    case kDepth:
      return format_fixed(v, 1) + " %";
    case kBassMult:
      return format_fixed(v, 2) + " x";
    case kBassFreq:
    case kHighFreq:
    case kHighCut:
    case kLowCut:
      return format_shortest(v) + " Hz";
    case kHighShelf:
      return format_fixed(v, 1) + " dB";
    case kRate:
      return format_fixed(v, 2) + " Hz";
    case kMode:
      return std::string(kModeNames[mode_index(v)]);
    case kColor:
      return std::string(kColorNames[0]);
    case kMixLock:
      return std::string(kLockNames[v < 0.5 ? 0 : 1]);
    default:
      return format_fixed(v, 2);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  const auto choice = [&](std::span<const std::string_view> names, double first) -> std::optional<double> {
    if (auto i = parse_choice_name(text, names)) return first + static_cast<double>(*i);
    return parse_decimal(text, true);
  };
  switch (id) {
    case kDryWet:
      if (auto v = parse_decimal_with_unit(text, "%")) return *v / 100.0;
      return std::nullopt;
    case kChannels:
      return choice(kChannelNames, 1.0);
    case kPredelay:
      return parse_decimal_with_unit(text, "ms");
    case kDecay:
      return parse_decimal_with_unit(text, "s");
    case kSize:
    case kAttack:
    case kEarly:
    case kLate:
    case kDepth:
      return parse_decimal_with_unit(text, "%");
    case kBassMult:
      return parse_decimal_with_unit(text, "x");
    case kBassFreq:
    case kHighFreq:
    case kHighCut:
    case kLowCut:
    case kRate:
      return parse_decimal_with_unit(text, "Hz");
    case kHighShelf:
      return parse_decimal_with_unit(text, "dB");
    case kMode:
      return choice(kModeNames, 0.0);
    case kColor:
      return choice(kColorNames, 0.0);
    case kMixLock:
      return choice(kLockNames, 0.0);
    default:
      return parse_decimal(text, true);
  }
}

}  // namespace orvane::reverb
