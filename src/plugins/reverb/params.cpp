#include "plugins/reverb/params.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/param_store.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::reverb {

const std::array<std::string_view, kModeCount> kModeNames = {
    "Concert Hall", "Plate",         "Room",        "Chamber",         "Random Space", "Chorus Space",
    "Ambience",     "Bright Hall",   "Sanctuary",   "Dirty Hall",      "Dirty Plate",  "Smooth Plate",
    "Smooth Room",  "Smooth Random", "Nonlin",      "Chaotic Chamber", "Chaotic Hall", "Chaotic Neutral",
    "Cathedral",    "Palace",        "Chamber1979", "Hall1984",
};

namespace {

using namespace value_format;

constexpr std::string_view kChannelNames[] = {"Mono", "Stereo"};
constexpr std::string_view kLockNames[] = {"Unlocked", "Locked"};
constexpr std::string_view kColorNames[] = {"NOW"};

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Replace", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kReplace, fixed(2)},
    {"Brightness", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kBrightness, fixed(2)},
    {"Detune", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kDetune, fixed(2)},
    {"Bigness", "Reverb", 0, 1, 1.0, 0.01, kParamAutomatable, kBigness, fixed(2)},
    // Shown as a percentage; a number typed is one too ("30" is 0.3).
    {"Dry/Wet", "Reverb", 0, 1, 0.5, 0.01, kParamAutomatable, kDryWet, percent_typed(1, " %")},
    // A count of channels, 1 or 2, named.
    {"Channels", "Global", 1, 2, 2, 1, kParamStepped, kChannels},
    {"Predelay", "Reverb", 0, 500, 0, 0.01, kParamAutomatable, kPredelay, fixed(2, " ms")},
    {"Decay", "Reverb", 0.2, 70, 4.0, 0.01, kParamAutomatable, kDecay, fixed(2, " s")},
    {"Size", "Shape", 0, 100, 100, 0.1, kParamAutomatable, kSize, fixed(1, " %")},
    {"Attack", "Shape", 0, 100, 50, 0.1, kParamAutomatable, kAttack, fixed(1, " %")},
    {"BassMult", "Damping", 0.25, 4, 1.5, 0.01, kParamAutomatable, kBassMult, fixed(2, " x")},
    {"BassFreq", "Damping", 100, 10000, 700, 1, kParamAutomatable, kBassFreq, shortest(" Hz")},
    {"HighShelf", "Damping", -24, 0, -24, 0.1, kParamAutomatable, kHighShelf, fixed(1, " dB")},
    {"HighFreq", "Damping", 100, 20000, 6000, 1, kParamAutomatable, kHighFreq, shortest(" Hz")},
    {"Early", "Diffusion", 0, 100, 100, 0.1, kParamAutomatable, kEarly, fixed(1, " %")},
    {"Late", "Diffusion", 0, 100, 100, 0.1, kParamAutomatable, kLate, fixed(1, " %")},
    {"Rate", "Modulation", 0.1, 10, 2.53, 0.01, kParamAutomatable, kRate, fixed(2, " Hz")},
    {"Depth", "Modulation", 0, 100, 0, 0.1, kParamAutomatable, kDepth, fixed(1, " %")},
    {"HighCut", "EQ", 100, 20000, 20000, 1, kParamAutomatable, kHighCut, shortest(" Hz")},
    {"LowCut", "EQ", 10, 1500, 10, 1, kParamAutomatable, kLowCut, shortest(" Hz")},
    {"Mode", "Reverb", 0, 21, 0, 1, kParamEnum, kMode, choices(kModeNames)},
    {"Color", "Reverb", 0, 0, 0, 1, kParamSingleValue, kColor, choices(kColorNames)},
    {"Mix Lock", "Reverb", 0, 1, 0, 1, kParamStepped, kMixLock, choices(kLockNames)},
}};

}  // namespace

ParamTable reverb_param_table() { return kTable; }

size_t mode_index(double v) {
  if (!(v > 0.0)) return 0;
  return std::min<size_t>(saturating_round<size_t>(v), kModeCount - 1);
}

std::string format_param_value(uint32_t id, double v) {
  if (id == kChannels) return std::string(kChannelNames[v < 2.0 ? 0 : 1]);
  return table_value_text(kTable, id, v);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kChannels) {
    if (auto i = parse_choice_name(text, kChannelNames)) return 1.0 + static_cast<double>(*i);
    return parse_decimal(text, true);
  }
  return table_text_value(kTable, id, text);
}

}  // namespace orvane::reverb
