// The parameter table hosts and saved states see, the mapping from ids to
// bands, the readings of stored values, and the latency and ports the values
// ask for.
#include "plugins/equalizer/params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plugins/equalizer/processor.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {
namespace {

TEST(EqParams, TheTableHas526RowsEachAtItsIdWithDistinctNames) {
  const ParamTable table = eq_param_table();
  ASSERT_EQ(table.size(), kEqParamCount);
  EXPECT_EQ(eq_param_table().data(), table.data()) << "the table was built twice";
  std::set<std::string> names;
  for (uint32_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].id, i);
    EXPECT_GT(table[i].step, 0.0) << table[i].name;
    EXPECT_LE(table[i].min, table[i].default_value);
    EXPECT_LE(table[i].default_value, table[i].max);
    names.insert(std::string(table[i].name));
    const bool hidden = (table[i].flags & CLAP_PARAM_IS_HIDDEN) != 0;
    EXPECT_EQ(hidden, i >= 196 && i <= 200) << table[i].name;
    EXPECT_NE(table[i].flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    EXPECT_NE(table[i].flags & CLAP_PARAM_REQUIRES_PROCESS, 0u);
    EXPECT_EQ(table[i].flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_MODULATABLE), 0u);
  }
  EXPECT_EQ(names.size(), kEqParamCount);
}

struct RowCase {
  uint16_t id;
  const char* name;
  const char* module;
  double min, max, def, step;
  uint32_t flags;
};

TEST(EqParams, RowsCarryTheirNamesRangesAndFlags) {
  const RowCase rows[] = {
      {0, "Input Gain", "Global", -90, 20, 0, 0.1, 0x8020},
      {2, "Bypass", "Global", 0, 1, 0, 1, 0x8021},
      {3, "P1 Freq", "Parametric", 20, 20000, 1000, 1, 0x8020},
      {97, "P32 Gain", "Parametric", -24, 24, 0, 0.1, 0x8020},
      {98, "P32 Q", "Parametric", 0.1, 24, 1, 0.01, 0x8020},
      {99, "P1 On", "Parametric", 0, 1, 0, 1, 0x8021},
      {131, "Channels", "Global", 1, 2, 2, 1, 0x8021},
      {141, "P10 Type", "Parametric", 0, 7, 1, 1, 0x8021},
      {195, "P32 Slope", "Parametric", 0, 4, 0, 1, 0x8021},
      {196, "Sidechain Enable", "Sidechain", 0, 1, 0, 1, 0x8025},
      {200, "Sidechain Release", "Sidechain", 10, 1000, 100, 1, 0x8024},
      {232, "P32 Dyn", "Dynamics", 0, 1, 0, 1, 0x8021},
      {233, "P1 Placement", "Parametric", 0, 4, 0, 1, 0x8021},
      {296, "P32 Dyn Threshold", "Dynamics", -24, 24, 0, 0.1, 0x8020},
      {297, "P1 Dyn Ratio", "Dynamics", 1, 20, 2.5, 0.1, 0x8020},
      {340, "P12 Dyn Knee", "Dynamics", 0, 12, 0, 0.1, 0x8020},
      {361, "P1 Dyn Range", "Dynamics", -24, 24, 24, 0.1, 0x8020},
      {404, "P12 Dyn Attack", "Dynamics", 0.1, 500, 10, 0.1, 0x8020},
      {456, "P32 Dyn Release", "Dynamics", 1, 2000, 200, 1, 0x8020},
      {457, "P1 Dyn Source", "Dynamics", 0, 1, 0, 1, 0x8021},
      {520, "P32 Dyn Mode", "Dynamics", 0, 1, 0, 1, 0x8021},
      {522, "Gain Scale", "Global", 0, 2, 1, 0.01, 0x8020},
      {524, "Processing Mode", "Global", 0, 2, 0, 1, 0x8021},
      {525, "Character", "Global", 0, 2, 0, 1, 0x8021},
  };
  const ParamTable table = eq_param_table();
  for (const RowCase& r : rows) {
    const ParamSpec& row = table[r.id];
    EXPECT_EQ(row.name, r.name) << r.id;
    EXPECT_EQ(row.module, r.module) << r.id;
    EXPECT_EQ(row.min, r.min) << r.id;
    EXPECT_EQ(row.max, r.max) << r.id;
    EXPECT_EQ(row.default_value, r.def) << r.id;
    EXPECT_EQ(row.step, r.step) << r.id;
    EXPECT_EQ(row.flags, r.flags) << r.id;
  }
}

TEST(EqParams, IdsMapToTheirBands) {
  const std::pair<uint32_t, std::optional<uint32_t>> cases[] = {
      {0, std::nullopt},
      {2, std::nullopt},
      {3, 0},
      {4, 0},
      {5, 0},
      {96, 31},
      {98, 31},
      {99, 0},
      {130, 31},
      {131, std::nullopt},
      {132, 0},
      {164, 0},
      {195, 31},
      {196, std::nullopt},
      {200, std::nullopt},
      {201, 0},
      {489, 0},
      {520, 31},
      {521, std::nullopt},
      {525, std::nullopt},
      {526, std::nullopt},
      {65535, std::nullopt},
  };
  for (const auto& [id, band] : cases) EXPECT_EQ(eq_band_of_param(id), band) << id;
}

TEST(EqParams, ValuesReadAsFlagsIndexesAndModes) {
  EXPECT_TRUE(param_flag(0.5));
  EXPECT_FALSE(param_flag(0.49));
  EXPECT_FALSE(param_flag(std::nan("")));
  EXPECT_EQ(param_index_byte(1.7), 1);
  EXPECT_EQ(param_index_byte(-3.0), 0);
  EXPECT_EQ(param_index_byte(300.0), 255);
  EXPECT_EQ(param_index_byte(std::nan("")), 0);
  EXPECT_EQ(processing_mode(1.5), ProcessingMode::LinearPhase);
  EXPECT_EQ(processing_mode(0.6), ProcessingMode::NaturalPhase);
  EXPECT_EQ(processing_mode(7.0), ProcessingMode::ZeroLatency);
  EXPECT_FLOAT_EQ(param_linear_gain(-6.0), 0.5011872f);
}

struct LayoutCase {
  const char* what;
  std::vector<std::pair<uint16_t, double>> values;
  uint32_t latency;
  uint32_t channels;
  bool sidechain;
};

TEST(EqParams, LatencyAndPortsFollowTheValues) {
  const LayoutCase cases[] = {
      {"defaults", {}, 0, 2, false},
      {"natural phase", {{pid::kProcessingMode, 1}}, 31, 2, false},
      {"linear phase", {{pid::kProcessingMode, 2}}, 3071, 2, false},
      {"dynamic bell", {{pid::of(pid::kOn, 4), 1}, {pid::of(pid::kDyn, 4), 1}}, 2048, 2, false},
      {"dynamic bell, linear phase",
       {{pid::of(pid::kOn, 4), 1}, {pid::of(pid::kDyn, 4), 1}, {pid::kProcessingMode, 2}},
       5119,
       2,
       false},
      {"dynamic bell switched off", {{pid::of(pid::kDyn, 4), 1}}, 0, 2, false},
      {"low shelf, band dynamics",
       {{pid::of(pid::kOn, 0), 1}, {pid::of(pid::kDyn, 0), 1}, {pid::of(pid::kType, 0), 3}},
       0,
       2,
       false},
      {"low shelf, spectral dynamics",
       {{pid::of(pid::kOn, 0), 1},
        {pid::of(pid::kDyn, 0), 1},
        {pid::of(pid::kType, 0), 3},
        {pid::of(pid::kDynMode, 0), 1}},
       2048,
       2,
       false},
      {"low-pass never spectral",
       {{pid::of(pid::kOn, 0), 1},
        {pid::of(pid::kDyn, 0), 1},
        {pid::of(pid::kType, 0), 0},
        {pid::of(pid::kDynMode, 0), 1}},
       0,
       2,
       false},
      {"mono", {{pid::kChannels, 1}}, 0, 1, false},
      {"stereo with a sidechain band",
       {{pid::kChannels, 2}, {pid::of(pid::kOn, 5), 1}, {pid::of(pid::kDyn, 5), 1}, {pid::of(pid::kDynSource, 5), 1}},
       2048,
       2,
       true},
      {"sidechain source on an off band", {{pid::of(pid::kDyn, 5), 1}, {pid::of(pid::kDynSource, 5), 1}}, 0, 2, false},
  };
  for (const LayoutCase& c : cases) {
    EqShared shared;
    for (const auto& [id, v] : c.values) set_param_from_host(shared.params, id, v);
    EXPECT_EQ(eq_latency(shared.params), c.latency) << c.what;
    const EqPortLayout layout = eq_port_layout(shared.params);
    EXPECT_EQ(layout.channels, c.channels) << c.what;
    EXPECT_EQ(layout.sidechain, c.sidechain) << c.what;
  }
}

TEST(EqParams, ABellWithDynamicsIsAlwaysSpectralWithItsGainNegatedAsRange) {
  EqShared shared;
  ParamStore& v = shared.params;
  set_param_from_host(v, pid::of(pid::kOn, 2), 1);
  set_param_from_host(v, pid::of(pid::kDyn, 2), 1);
  set_param_from_host(v, pid::gain(2), 6);
  set_param_from_host(v, pid::of(pid::kDynRange, 2), -9);
  const EqBandParams p = eq_band_params(v, 2);
  EXPECT_TRUE(p.spectral);
  const SpectralBandSettings s = eq_spectral_settings(v, 2);
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.range, -6.0f);
  set_param_from_host(v, pid::of(pid::kType, 2), 3);
  EXPECT_EQ(eq_spectral_settings(v, 2).range, -9.0f);
  EXPECT_FALSE(eq_spectral_settings(v, 2).active);
  EXPECT_FALSE(eq_band_params(v, 2).spectral);
}

}  // namespace
}  // namespace orvane::equalizer
