#include "plugins/compressor/params.h"

#include <cmath>
#include <initializer_list>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::compressor {

namespace {

using namespace value_format;

// The texts keep the host's spelling of NaN and the infinities ("NaN dB").
constexpr ValueFormat kDecibels = fixed(1, " dB").spelling_non_finite();
constexpr ValueFormat kMilliseconds = fixed(1, " ms").spelling_non_finite();
constexpr ValueFormat kRatio = fixed(1, ":1").spelling_non_finite();
constexpr ValueFormat kHertz = fixed(0, " Hz").spelling_non_finite();
constexpr ValueFormat kLookaheadMs = fixed(2, " ms").spelling_non_finite();
constexpr ValueFormat kMix = fixed(2).spelling_non_finite();
constexpr ValueFormat kCount = fixed(0).spelling_non_finite();

// An option list whose unnamed values show themselves ("SC Boost" 4.5 reads
// "4"); "Channels" names its values from 1.
constexpr ValueFormat named(std::span<const std::string_view> names) {
  return choices(names).showing_unnamed(Unnamed::AsNumber);
}
constexpr std::string_view kSidechainNames[] = {"Peak", "RMS"};
constexpr std::string_view kBypassNames[] = {"Off", "On"};
constexpr std::string_view kModeNames[] = {"Compress", "Expand"};
constexpr std::string_view kScBoostNames[] = {"Off", "BT +3dB", "MT +3dB", "BT +6dB", "MT +6dB"};
// The editor's radio buttons are narrower than the host's names.
constexpr std::string_view kScBoostShortNames[] = {"Off", "BT+3", "MT+3", "BT+6", "MT+6"};
constexpr ValueFormat kScBoostShown = choices(kScBoostShortNames);
constexpr std::string_view kTopologyNames[] = {"Classic", "Modern"};
constexpr std::string_view kChannelNames[] = {"", "Mono", "Stereo"};

// "Wet Gain" defaults to full wet, 1.0: the old default of 4.0 lay outside the
// range and stood for the same sound.
constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Input Gain", "Gain", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, 0, kDecibels},
    {"Output Gain", "Gain", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, 1, kDecibels},
    {"Dry Gain", "Mix", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, 2, kMix, {}, "Dry"},
    {"Wet Gain", "Mix", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, 3, kMix, {}, "Wet"},
    {"Sidechain Mode", "Sidechain", 0.0, 1.0, 1.0, 1.0, kParamEnum, 4, named(kSidechainNames), {}, "Sidechain"},
    {"Bypass", "Global", 0.0, 1.0, 0.0, 1.0, kParamStepped, 5, choices(kBypassNames)},
    {"Split 1", "Crossover", 20.0, 500.0, 120.0, 1.0, kParamAutomatable, 6, kHertz},
    {"Split 2", "Crossover", 200.0, 4000.0, 1000.0, 1.0, kParamAutomatable, 7, kHertz},
    {"Split 3", "Crossover", 1500.0, 18000.0, 6000.0, 1.0, kParamAutomatable, 8, kHertz},
    {"Band 1 Threshold", "Band 1", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 9, kDecibels, {}, "Th"},
    {"Band 1 Ratio", "Band 1", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 10, kRatio, {}, "Ratio"},
    {"Band 1 Attack", "Band 1", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 11, kMilliseconds, {}, "Atk"},
    {"Band 1 Release", "Band 1", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 12, kMilliseconds, {}, "Rel"},
    {"Band 1 Knee", "Band 1", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 13, kDecibels, {}, "Knee"},
    {"Band 1 Makeup", "Band 1", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 14, kDecibels, {}, "Makeup"},
    {"Band 2 Threshold", "Band 2", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 15, kDecibels, {}, "Th"},
    {"Band 2 Ratio", "Band 2", 1.0, 100.0, 1.0, 0.1, kParamAutomatable, 16, kRatio, {}, "Ratio"},
    {"Band 2 Attack", "Band 2", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 17, kMilliseconds, {}, "Atk"},
    {"Band 2 Release", "Band 2", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 18, kMilliseconds, {}, "Rel"},
    {"Band 2 Knee", "Band 2", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 19, kDecibels, {}, "Knee"},
    {"Band 2 Makeup", "Band 2", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 20, kDecibels, {}, "Makeup"},
    {"Band 3 Threshold", "Band 3", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 21, kDecibels, {}, "Th"},
    {"Band 3 Ratio", "Band 3", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 22, kRatio, {}, "Ratio"},
    {"Band 3 Attack", "Band 3", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 23, kMilliseconds, {}, "Atk"},
    {"Band 3 Release", "Band 3", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 24, kMilliseconds, {}, "Rel"},
    {"Band 3 Knee", "Band 3", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 25, kDecibels, {}, "Knee"},
    {"Band 3 Makeup", "Band 3", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 26, kDecibels, {}, "Makeup"},
    {"Band 4 Threshold", "Band 4", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 27, kDecibels, {}, "Th"},
    {"Band 4 Ratio", "Band 4", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 28, kRatio, {}, "Ratio"},
    {"Band 4 Attack", "Band 4", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 29, kMilliseconds, {}, "Atk"},
    {"Band 4 Release", "Band 4", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 30, kMilliseconds, {}, "Rel"},
    {"Band 4 Knee", "Band 4", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 31, kDecibels, {}, "Knee"},
    {"Band 4 Makeup", "Band 4", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 32, kDecibels, {}, "Makeup"},
    {"Mode", "Compressor", 0.0, 1.0, 0.0, 1.0, kParamEnum, 33, named(kModeNames)},
    {"Lookahead", "Compressor", 0.0, 20.0, 0.0, 0.01, kParamAutomatable, 34, kLookaheadMs},
    {"SC Boost", "Sidechain", 0.0, 4.0, 0.0, 1.0, kParamEnum, 35, named(kScBoostNames), {}, {}, kScBoostShown},
    {"Topology", "Compressor", 0.0, 1.0, 1.0, 1.0, kParamEnum, 36, named(kTopologyNames)},
    {"Channels", "Global", 1.0, 2.0, 2.0, 1.0, kParamStepped, 37, named(kChannelNames)},
    {"Band 1 Range", "Band 1", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 38, kDecibels, {}, "Range"},
    {"Band 2 Range", "Band 2", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 39, kDecibels, {}, "Range"},
    {"Band 3 Range", "Band 3", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 40, kDecibels, {}, "Range"},
    {"Band 4 Range", "Band 4", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 41, kDecibels, {}, "Range"},
    {"Split 4", "Crossover", 20.0, 20000.0, 10000.0, 1.0, kParamAutomatable, 42, kHertz},
    {"Split 5", "Crossover", 20.0, 20000.0, 14000.0, 1.0, kParamAutomatable, 43, kHertz},
    {"Band Count", "Crossover", 1.0, 6.0, 1.0, 1.0, kParamStepped, 44, kCount},
    {"Band 5 Threshold", "Band 5", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 45, kDecibels, {}, "Th"},
    {"Band 5 Ratio", "Band 5", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 46, kRatio, {}, "Ratio"},
    {"Band 5 Attack", "Band 5", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 47, kMilliseconds, {}, "Atk"},
    {"Band 5 Release", "Band 5", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 48, kMilliseconds, {}, "Rel"},
    {"Band 5 Knee", "Band 5", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 49, kDecibels, {}, "Knee"},
    {"Band 5 Makeup", "Band 5", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 50, kDecibels, {}, "Makeup"},
    {"Band 5 Range", "Band 5", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 51, kDecibels, {}, "Range"},
    {"Band 6 Threshold", "Band 6", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 52, kDecibels, {}, "Th"},
    {"Band 6 Ratio", "Band 6", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 53, kRatio, {}, "Ratio"},
    {"Band 6 Attack", "Band 6", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 54, kMilliseconds, {}, "Atk"},
    {"Band 6 Release", "Band 6", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 55, kMilliseconds, {}, "Rel"},
    {"Band 6 Knee", "Band 6", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 56, kDecibels, {}, "Knee"},
    {"Band 6 Makeup", "Band 6", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 57, kDecibels, {}, "Makeup"},
    {"Band 6 Range", "Band 6", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 58, kDecibels, {}, "Range"},
}};

constexpr bool rows_in_id_order() {
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (kTable[i].id != i) return false;
  return true;
}
static_assert(rows_in_id_order());

std::optional<double> read_number(std::string_view text) { return parse_decimal(text, false); }

// Names first, then a number.
std::optional<double> parse_choice(uint32_t id, std::string_view text) {
  const std::string s = ascii_lower(text);
  struct Name {
    std::string_view text;
    double value;
  };
  auto lookup = [&](std::initializer_list<Name> names) -> std::optional<double> {
    for (const Name& n : names)
      if (s == n.text) return n.value;
    return read_number(text);
  };
  switch (id) {
    case kSidechainMode: return lookup({{"peak", 0}, {"rms", 1}});
    case kMode: return lookup({{"compress", 0}, {"downward", 0}, {"expand", 1}, {"upward", 1}, {"boosting", 1}});
    case kScBoost:
      return lookup({{"off", 0},
                     {"bt3", 1},
                     {"bt +3db", 1},
                     {"mt3", 2},
                     {"mt +3db", 2},
                     {"bt6", 3},
                     {"bt +6db", 3},
                     {"mt6", 4},
                     {"mt +6db", 4}});
    case kTopology: return lookup({{"classic", 0}, {"modern", 1}});
    case kChannels: return lookup({{"1", 1}, {"mono", 1}, {"2", 2}, {"stereo", 2}});
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<BandParamRef> band_param_of(uint32_t id) {
  for (uint32_t b = 0; b < kBandCount; ++b)
    for (uint32_t k = 0; k < kBandParamKinds; ++k)
      if (kBandIds[b][k] == id) return BandParamRef{b, static_cast<BandParam>(k)};
  return std::nullopt;
}

ParamTable compressor_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double v) { return table_value_text(kTable, id, v); }

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id >= kParamCount) return std::nullopt;
  text = trim_unicode_white_space(text);
  if (id == kBypass) {
    const std::string s = ascii_lower(text);
    if (s == "0" || s == "off" || s == "false") return 0.0;
    if (s == "1" || s == "on" || s == "true") return 1.0;
    return std::nullopt;
  }
  if (kTable[id].format.kind == ValueKind::Choice) return parse_choice(id, text);
  return param_text_value_exact(kTable[id], text);
}

}  // namespace orvane::compressor
