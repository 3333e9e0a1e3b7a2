#include "common/framework/param_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_plugin.h"

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NormalizeCase {
  double min, max, step, in, want;
};

TEST(NormalizeParam, ClampsSnapsWithHalvesUpAndClampsAgain) {
  const NormalizeCase cases[] = {
      {0, 1, 0.01, 0.123, 0.12}, {0, 1, 0.01, 0.125, 0.13}, {0, 1, 0.01, 0.005, 0.01},
      {0, 1, 1, 0.5, 1.0},       {1, 2, 1, 1.5, 2.0},       {1, 2, 1, 7.0, 2.0},
      {1, 2, 1, -3.0, 1.0},      {0, 1, 0, 0.3337, 0.3337}, {-24, 24, 0, kInf, 24.0},
      {-24, 24, 0, -kInf, -24.0}, {0, 1, 1.0 / 15.0, 0.75, 11.0 / 15.0},
      // A step that does not divide the range: the nearest grid point lies
      // above max and is clamped back.
      {0, 1, 0.4, 1.0, 1.0},
  };
  for (const NormalizeCase& c : cases) {
    const ParamSpec spec{"p", "", c.min, c.max, c.min, c.step, 0, 0};
    EXPECT_NEAR(normalize_param(spec, c.in), c.want, 1e-12) << c.in << " in [" << c.min << ", " << c.max << "]";
  }
}

TEST(NormalizeParam, WholeNumberRuleTakesDefaultForNonFinite) {
  const ParamSpec spec{"Note", "", 0, 127, 60, 0, 0, 0};
  EXPECT_EQ(normalize_param(spec, kNaN, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, kInf, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, -kInf, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, 5.5, ParamRule::WholeNumbers), 6.0);
  EXPECT_EQ(normalize_param(spec, 200.0, ParamRule::WholeNumbers), 127.0);
}

TEST(ParamStore, StartsAtTableDefaultsUnnormalised) {
  ParamStore store(testing::test_param_table());
  EXPECT_EQ(store.get(4), 4.0);   // default outside the range stays as given
  EXPECT_EQ(store.get(6), 0.75);  // default off the step grid stays as given
  EXPECT_EQ(store.sample_rate.load(), 48000.0);
  set_param(store, 6, 0.75, false);
  EXPECT_DOUBLE_EQ(store.get(6), 11.0 / 15.0);
}

TEST(ParamStore, GestureEndWithoutBeginOnlySetsEndBit) {
  ParamStore store(testing::test_param_table());
  param_gesture_end(store, 3);
  EXPECT_EQ(store.gesture_end.load(), param_bit(3));
  EXPECT_EQ(store.gesture_active.load(), 0u);
  EXPECT_EQ(store.gesture_begin.load(), 0u);
}

TEST(ParamStore, EditorGesturesLeftOpenAreEndedOnce) {
  ParamStore store(testing::test_param_table());
  param_gesture_begin(store, 1);
  param_gesture_begin(store, 2);
  param_gesture_end(store, 2);
  store.gesture_end.store(0);
  end_editor_gestures(store);
  EXPECT_EQ(store.gesture_end.load(), param_bit(1));
  EXPECT_EQ(store.gesture_active.load(), 0u);
  store.gesture_end.store(0);
  end_editor_gestures(store);
  EXPECT_EQ(store.gesture_end.load(), 0u);
}

TEST(ParamStore, HostValuesMarkNothing) {
  ParamStore store(testing::test_param_table());
  set_param_from_host(store, 0, 0.333);
  EXPECT_DOUBLE_EQ(store.get(0), 0.33);
  EXPECT_EQ(store.changed.load(), 0u);
  set_param(store, 0, 0.7, true);
  EXPECT_EQ(store.changed.load(), param_bit(0));
}

TEST(ParamNameMap, RoundTripsAndResetsMissingNamesToDefaults) {
  ParamStore store(testing::test_param_table());
  set_param(store, 0, 0.9, false);
  set_param(store, 1, 2, false);
  const ParamMap map = params_to_name_map(store);
  ASSERT_EQ(map.size(), 7u);
  EXPECT_EQ(map.begin()->first, "Dry/Wet");  // byte order: upper case first
  EXPECT_EQ(map.rbegin()->first, "Wet Gain");

  ParamStore other(testing::test_param_table());
  apply_param_name_map(map, other);
  for (uint32_t id = 0; id < store.count(); ++id) {
    if (id == 4 || id == 6) continue;
    EXPECT_EQ(other.get(id), store.get(id)) << id;
  }
  // Defaults off the range or the grid come back normalised.
  EXPECT_EQ(other.get(4), 1.0);
  EXPECT_DOUBLE_EQ(other.get(6), 11.0 / 15.0);

  // Empty and foreign maps reset every parameter to its unnormalised default.
  for (const ParamMap& m : {ParamMap{}, ParamMap{{"Nope", 1.0}}}) {
    apply_param_name_map(m, other);
    EXPECT_EQ(other.get(0), 0.5);
    EXPECT_EQ(other.get(4), 4.0);
    EXPECT_EQ(other.get(6), 0.75);
  }
}

TEST(DefaultParamValues, FillsRowsByIdAndZerosTheRest) {
  const std::vector<double> v = default_param_values(testing::test_param_table(), 10);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[3], 20.0);
  EXPECT_EQ(v[4], 4.0);
  EXPECT_EQ(v[9], 0.0);
}

TEST(ChannelCount, RoundsAndClampsToOneOrTwo) {
  const std::pair<double, uint32_t> cases[] = {{0.0, 1}, {0.4, 1}, {1.0, 1}, {1.5, 2}, {2.0, 2},
                                               {7.0, 2}, {-3.0, 1}, {kNaN, 1}, {kInf, 2}};
  for (auto [in, want] : cases) EXPECT_EQ(channel_count_from_value(in), want) << in;
}

}  // namespace
}  // namespace orvane
