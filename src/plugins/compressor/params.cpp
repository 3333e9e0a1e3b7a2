#include "plugins/compressor/params.h"

#include <cmath>
#include <initializer_list>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/value_text.h"

namespace orvane::compressor {

namespace {

// "Wet Gain" defaults to full wet, 1.0: the old default of 4.0 lay outside the
// range and stood for the same sound.
constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Input Gain", "Gain", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, 0},
    {"Output Gain", "Gain", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, 1},
    {"Dry Gain", "Mix", 0.0, 1.0, 0.0, 0.01, kParamAutomatable, 2},
    {"Wet Gain", "Mix", 0.0, 1.0, 1.0, 0.01, kParamAutomatable, 3},
    {"Sidechain Mode", "Sidechain", 0.0, 1.0, 1.0, 1.0, kParamEnum, 4},
    {"Bypass", "Global", 0.0, 1.0, 0.0, 1.0, kParamStepped, 5},
    {"Split 1", "Crossover", 20.0, 500.0, 120.0, 1.0, kParamAutomatable, 6},
    {"Split 2", "Crossover", 200.0, 4000.0, 1000.0, 1.0, kParamAutomatable, 7},
    {"Split 3", "Crossover", 1500.0, 18000.0, 6000.0, 1.0, kParamAutomatable, 8},
    {"Band 1 Threshold", "Band 1", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 9},
    {"Band 1 Ratio", "Band 1", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 10},
    {"Band 1 Attack", "Band 1", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 11},
    {"Band 1 Release", "Band 1", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 12},
    {"Band 1 Knee", "Band 1", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 13},
    {"Band 1 Makeup", "Band 1", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 14},
    {"Band 2 Threshold", "Band 2", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 15},
    {"Band 2 Ratio", "Band 2", 1.0, 100.0, 1.0, 0.1, kParamAutomatable, 16},
    {"Band 2 Attack", "Band 2", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 17},
    {"Band 2 Release", "Band 2", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 18},
    {"Band 2 Knee", "Band 2", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 19},
    {"Band 2 Makeup", "Band 2", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 20},
    {"Band 3 Threshold", "Band 3", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 21},
    {"Band 3 Ratio", "Band 3", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 22},
    {"Band 3 Attack", "Band 3", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 23},
    {"Band 3 Release", "Band 3", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 24},
    {"Band 3 Knee", "Band 3", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 25},
    {"Band 3 Makeup", "Band 3", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 26},
    {"Band 4 Threshold", "Band 4", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 27},
    {"Band 4 Ratio", "Band 4", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 28},
    {"Band 4 Attack", "Band 4", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 29},
    {"Band 4 Release", "Band 4", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 30},
    {"Band 4 Knee", "Band 4", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 31},
    {"Band 4 Makeup", "Band 4", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 32},
    {"Mode", "Compressor", 0.0, 1.0, 0.0, 1.0, kParamEnum, 33},
    {"Lookahead", "Compressor", 0.0, 20.0, 0.0, 0.01, kParamAutomatable, 34},
    {"SC Boost", "Sidechain", 0.0, 4.0, 0.0, 1.0, kParamEnum, 35},
    {"Topology", "Compressor", 0.0, 1.0, 1.0, 1.0, kParamEnum, 36},
    {"Channels", "Global", 1.0, 2.0, 2.0, 1.0, kParamStepped, 37},
    {"Band 1 Range", "Band 1", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 38},
    {"Band 2 Range", "Band 2", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 39},
    {"Band 3 Range", "Band 3", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 40},
    {"Band 4 Range", "Band 4", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 41},
    {"Split 4", "Crossover", 20.0, 20000.0, 10000.0, 1.0, kParamAutomatable, 42},
    {"Split 5", "Crossover", 20.0, 20000.0, 14000.0, 1.0, kParamAutomatable, 43},
    {"Band Count", "Crossover", 1.0, 6.0, 1.0, 1.0, kParamStepped, 44},
    {"Band 5 Threshold", "Band 5", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 45},
    {"Band 5 Ratio", "Band 5", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 46},
    {"Band 5 Attack", "Band 5", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 47},
    {"Band 5 Release", "Band 5", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 48},
    {"Band 5 Knee", "Band 5", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 49},
    {"Band 5 Makeup", "Band 5", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 50},
    {"Band 5 Range", "Band 5", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 51},
    {"Band 6 Threshold", "Band 6", -52.5, 30.0, -3.0, 0.1, kParamAutomatable, 52},
    {"Band 6 Ratio", "Band 6", 1.0, 100.0, 4.0, 0.1, kParamAutomatable, 53},
    {"Band 6 Attack", "Band 6", 0.0, 2000.0, 20.0, 0.1, kParamAutomatable, 54},
    {"Band 6 Release", "Band 6", 0.0, 5000.0, 100.0, 0.1, kParamAutomatable, 55},
    {"Band 6 Knee", "Band 6", 0.0, 24.0, 6.0, 0.1, kParamAutomatable, 56},
    {"Band 6 Makeup", "Band 6", -24.0, 24.0, 0.0, 0.1, kParamAutomatable, 57},
    {"Band 6 Range", "Band 6", -30.0, 30.0, -12.0, 0.1, kParamAutomatable, 58},
}};

constexpr bool rows_in_id_order() {
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (kTable[i].id != i) return false;
  return true;
}
static_assert(rows_in_id_order());

enum class Unit : uint8_t { Decibel, Millisecond, Ratio, Hertz, Lookahead, Mix, Count, Choice, Bypass };

Unit unit_of(uint32_t id) {
  if (const auto band = band_param_of(id)) {
    switch (band->kind) {
      case BandParam::Attack:
      case BandParam::Release: return Unit::Millisecond;
      case BandParam::Ratio: return Unit::Ratio;
      default: return Unit::Decibel;
    }
  }
  switch (id) {
    case kInputGain:
    case kOutputGain: return Unit::Decibel;
    case kDryGain:
    case kWetGain: return Unit::Mix;
    case kLookahead: return Unit::Lookahead;
    case kBandCountId: return Unit::Count;
    case kBypass: return Unit::Bypass;
    case kSidechainMode:
    case kMode:
    case kScBoost:
    case kTopology:
    case kChannels: return Unit::Choice;
    default: return Unit::Hertz;  // the five splits
  }
}

// The names of the enumerated rows, by rounded value; empty where a value has none.
std::string_view choice_name(uint32_t id, int32_t n) {
  switch (id) {
    case kSidechainMode: return n == 0 ? "Peak" : n == 1 ? "RMS" : "";
    case kMode: return n == 0 ? "Compress" : n == 1 ? "Expand" : "";
    case kTopology: return n == 0 ? "Classic" : n == 1 ? "Modern" : "";
    case kChannels: return n == 1 ? "Mono" : n == 2 ? "Stereo" : "";
    case kScBoost: {
      constexpr std::string_view names[] = {"Off", "BT +3dB", "MT +3dB", "BT +6dB", "MT +6dB"};
      return n >= 0 && n <= 4 ? names[n] : "";
    }
    default: return "";
  }
}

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

std::string format_param_value(uint32_t id, double v) {
  switch (unit_of(id)) {
    case Unit::Decibel: return format_number(v, 1) + " dB";
    case Unit::Millisecond: return format_number(v, 1) + " ms";
    case Unit::Ratio: return format_number(v, 1) + ":1";
    case Unit::Hertz: return format_number(v, 0) + " Hz";
    case Unit::Lookahead: return format_number(v, 2) + " ms";
    case Unit::Mix: return format_number(v, 2);
    case Unit::Count: return format_number(v, 0);
    case Unit::Bypass: return v >= 0.5 ? "On" : "Off";
    case Unit::Choice: {
      // Rounded halves away from zero; NaN counts as 0. A value whose integer
      // has no name shows itself without decimals.
      const std::string_view name = choice_name(id, saturating_round<int32_t>(v));
      return name.empty() ? format_number(v, 0) : std::string(name);
    }
  }
  return format_number(v, 2);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  text = trim_unicode_white_space(text);
  switch (unit_of(id)) {
    case Unit::Decibel: return read_number(trim_unicode_white_space(strip_suffixes(strip_suffixes(text, "db"), "dB")));
    case Unit::Millisecond:
    case Unit::Lookahead: return read_number(trim_unicode_white_space(strip_suffixes(text, "ms")));
    case Unit::Ratio: return read_number(trim_unicode_white_space(strip_suffixes(text, ":1")));
    case Unit::Hertz: return read_number(trim_unicode_white_space(strip_suffixes(strip_suffixes(text, "hz"), "Hz")));
    case Unit::Mix:
    case Unit::Count: return read_number(text);
    case Unit::Bypass: {
      const std::string s = ascii_lower(text);
      if (s == "0" || s == "off" || s == "false") return 0.0;
      if (s == "1" || s == "on" || s == "true") return 1.0;
      return std::nullopt;
    }
    case Unit::Choice: return parse_choice(id, text);
  }
  return std::nullopt;
}

}  // namespace orvane::compressor
