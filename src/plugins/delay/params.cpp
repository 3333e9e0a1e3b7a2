#include "plugins/delay/params.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/framework/param_store.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::delay {

namespace {

using namespace value_format;

constexpr std::string_view kTimeModeNames[] = {"ms", "Note"};
constexpr std::string_view kChannelNames[] = {"Mono", "Stereo"};

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Time Mode", "Delay", 0, 1, 0, 1, kParamEnum, kTimeMode, choices(kTimeModeNames)},
    {"Time (ms)", "Delay", 1, 5000, 375, 1, kParamAutomatable, kTimeMs, shortest(" ms")},
    // Sixteen divisions on a 1/15 grid: not whole numbers, so not a CLAP
    // stepped parameter; the store snaps it. Its texts are the divisions'.
    {"Time (note)", "Delay", 0, 1, 0.75, 1.0 / 15.0, kParamAutomatable, kTimeNote},
    // Shown as fractions, typed as fractions or percentages.
    {"Feedback", "Delay", 0, 1, 0.3, 0.01, kParamAutomatable, kFeedback, fixed(2)},
    {"Dry/Wet", "Delay", 0, 1, 0.5, 0.01, kParamAutomatable, kDryWet, fixed(2)},
    // A count of channels, 1 or 2, named.
    {"Channels", "Global", 1, 2, 2, 1, kParamStepped, kChannels},
}};

}  // namespace

const std::array<NoteDivision, kNoteDivisionCount> kNoteDivisions = {{
    {"1/1", 4.0},
    {"1/2", 2.0},
    {"1/3", 4.0 / 3.0},
    {"1/4", 1.0},
    {"1/6", 2.0 / 3.0},
    {"1/8", 0.5},
    {"1/12", 1.0 / 3.0},
    {"1/16", 0.25},
    {"1/24", 1.0 / 6.0},
    {"1/32", 0.125},
    {"1/48", 1.0 / 12.0},
    {"1/64", 1.0 / 16.0},
    {"1/1d", 6.0},
    {"1/2d", 3.0},
    {"1/4d", 1.5},
    {"1/8d", 0.75},
}};

ParamTable delay_param_table() { return kTable; }

size_t note_division_index(double v) {
  const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  return std::min<size_t>(saturating_round<size_t>(c * 15.0), kNoteDivisionCount - 1);
}

std::string format_param_value(uint32_t id, double v) {
  switch (id) {
    case kTimeNote: return std::string(kNoteDivisions[note_division_index(v)].name);
    case kChannels: return std::string(kChannelNames[channel_count_from_value(v) >= 2 ? 1 : 0]);
    default: return table_value_text(kTable, id, v);
  }
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  switch (id) {
    case kTimeNote:
      for (size_t i = 0; i < kNoteDivisionCount; ++i) {
        const std::string_view name = kNoteDivisions[i].name;
        if (parse_choice_name(text, {&name, 1})) return static_cast<double>(i) / 15.0;
      }
      return parse_decimal(text, true);
    case kChannels:
      if (auto i = parse_choice_name(text, kChannelNames)) return static_cast<double>(*i + 1);
      return parse_decimal(text, true);
    case kFeedback:
    case kDryWet: return parse_fraction_or_percent(text);
    default: return table_text_value(kTable, id, text);
  }
}

}  // namespace orvane::delay
