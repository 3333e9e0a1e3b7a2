// The compressor's parameter table and its value texts, as hosts show and
// parse them.
#include "plugins/compressor/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "common/framework/param_store.h"

namespace orvane::compressor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CompressorParamTable, RowsAreTheFiftyNineParametersInIdOrder) {
  const ParamTable table = compressor_param_table();
  ASSERT_EQ(table.size(), 59u);
  std::set<std::string_view> names;
  for (uint32_t i = 0; i < table.size(); ++i) {
    const ParamSpec& row = table[i];
    EXPECT_EQ(row.id, i);
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_LE(row.min, row.default_value) << row.name;
    EXPECT_LE(row.default_value, row.max) << row.name;
    EXPECT_GT(row.step, 0.0) << row.name;
    EXPECT_EQ(row.flags & CLAP_PARAM_IS_AUTOMATABLE, uint32_t{CLAP_PARAM_IS_AUTOMATABLE});
    EXPECT_EQ(row.flags & CLAP_PARAM_IS_BYPASS, 0u) << row.name;
  }
  // Full wet by default, within the range.
  EXPECT_EQ(table[kWetGain].name, "Wet Gain");
  EXPECT_EQ(table[kWetGain].default_value, 1.0);
  // Band 2's ratio starts at 1:1, every other band's at 4:1.
  for (uint32_t b = 0; b < kBandCount; ++b) {
    const ParamSpec& ratio = table[kBandIds[b][static_cast<size_t>(BandParam::Ratio)]];
    EXPECT_EQ(ratio.name, "Band " + std::to_string(b + 1) + " Ratio");
    EXPECT_EQ(ratio.module, "Band " + std::to_string(b + 1));
    EXPECT_EQ(ratio.default_value, b == 1 ? 1.0 : 4.0);
  }
  EXPECT_EQ(table[kBandIds[5][static_cast<size_t>(BandParam::Range)]].name, "Band 6 Range");
  EXPECT_EQ(table[kScBoost].flags, uint32_t{kParamEnum});
  EXPECT_EQ(table[kChannels].flags, uint32_t{kParamStepped});
}

TEST(CompressorParamText, ValueToText) {
  struct Case {
    uint32_t id;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {kInputGain, 0.25, "0.2 dB"},       // ties to even on the exact binary value
      {kBandIds[0][5], -0.04, "0.0 dB"},  // no negative zero
      {kBandIds[2][1], 4, "4.0:1"},
      {kBandIds[0][2], 20, "20.0 ms"},
      {kBandIds[3][3], 5000, "5000.0 ms"},
      {kSplitIds[1], 1000, "1000 Hz"},
      {kSplitIds[4], 14000.4, "14000 Hz"},
      {kLookahead, 1.5, "1.50 ms"},
      {kWetGain, 4, "4.00"},
      {kDryGain, 0.125, "0.12"},
      {kBandCountId, 2.5, "2"},
      {kSidechainMode, 0.6, "RMS"},
      {kSidechainMode, 0.0, "Peak"},
      {kBypass, 0.49, "Off"},
      {kBypass, 0.5, "On"},
      {kBypass, kNaN, "Off"},
      {kMode, 0.5, "Expand"},
      {kMode, 0.0, "Compress"},
      {kTopology, 0.0, "Classic"},
      {kTopology, 1.0, "Modern"},
      {kScBoost, 0, "Off"},
      {kScBoost, 1, "BT +3dB"},
      {kScBoost, 2, "MT +3dB"},
      {kScBoost, 3, "BT +6dB"},
      {kScBoost, 4.4, "MT +6dB"},
      {kScBoost, 4.5, "4"},  // rounds to 5, which has no name: the value, no decimals
      {kScBoost, -0.6, "-1"},
      {kChannels, 1, "Mono"},
      {kChannels, 2, "Stereo"},
      {kChannels, 2.6, "3"},
      {kChannels, kNaN, "NaN"},
      {kSidechainMode, kNaN, "Peak"},  // NaN counts as 0
      {kOutputGain, kNaN, "NaN dB"},
      {kOutputGain, kInf, "inf dB"},
      {kSplitIds[0], -kInf, "-inf Hz"},
      {kLookahead, 1e20, "100000000000000000000.00 ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_param_value(c.id, c.value), c.text) << c.id << " = " << c.value;
}

TEST(CompressorParamText, TextToValue) {
  const uint32_t threshold2 = kBandIds[1][0];
  const uint32_t ratio4 = kBandIds[3][1];
  const uint32_t release4 = kBandIds[3][3];
  struct Case {
    uint32_t id;
    std::string text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {threshold2, "-12 dB", -12},
      {threshold2, "-12dB", -12},
      {threshold2, "-12 db", -12},
      {threshold2, "  -12.0 dB \t", -12},
      {threshold2, "\u00a0-12 dB\u3000", -12},  // Unicode white space
      {threshold2, "-12 DB", std::nullopt},
      {threshold2, "-12 dbdB", std::nullopt},  // "dB" comes off after "db", so "db" stays
      {threshold2, "-12 dBdB", -12},
      {threshold2, "", std::nullopt},
      {threshold2, "dB", std::nullopt},
      {kSplitIds[0], "120Hz", 120},
      {kSplitIds[0], "120 hz", 120},
      {kSplitIds[0], "1 kHz", std::nullopt},
      {ratio4, "4:1", 4},
      {ratio4, "4", 4},
      {release4, "100 ms", 100},
      {release4, "100 MS", std::nullopt},
      {kLookahead, "1e1", 10},
      {kLookahead, "25 ms", 25},  // neither clamped nor snapped here
      {kBypass, "ON", 1},
      {kBypass, "True", 1},
      {kBypass, "1", 1},
      {kBypass, "off", 0},
      {kBypass, "0.0", std::nullopt},
      {kMode, "Upward", 1},
      {kMode, "boosting", 1},
      {kMode, "downward", 0},
      {kMode, "0.7", 0.7},
      {kScBoost, "MT +6dB", 4},
      {kScBoost, "bt3", 1},
      {kScBoost, "bt+3db", std::nullopt},  // the name needs its space
      {kScBoost, "2", 2},
      {kTopology, "MODERN", 1},
      {kSidechainMode, "rms", 1},
      {kChannels, "Stereo", 2},
      {kChannels, "1.5", 1.5},
      {kDryGain, "0.5", 0.5},
      {kDryGain, "0.5 dB", std::nullopt},
      {kBandCountId, "x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_param_text(c.id, c.text), c.value) << c.id << " \"" << c.text << '"';
}

// Every value's text reads back to the value the store keeps for it.
TEST(CompressorParamText, TextsOfStoredValuesParseBack) {
  const ParamTable table = compressor_param_table();
  for (const ParamSpec& row : table) {
    for (const double v : {row.min, row.default_value, row.max, row.min + 0.37 * (row.max - row.min)}) {
      const double kept = normalize_param(row, v);
      const auto back = parse_param_text(row.id, format_param_value(row.id, kept));
      ASSERT_TRUE(back.has_value()) << row.name << " " << kept;
      EXPECT_EQ(normalize_param(row, *back), kept) << row.name << ": " << format_param_value(row.id, kept);
    }
  }
}

}  // namespace
}  // namespace orvane::compressor
