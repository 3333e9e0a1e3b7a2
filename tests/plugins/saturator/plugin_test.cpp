// The saturator's value texts and preset files.
#include "plugins/saturator/plugin.h"

#include <gtest/gtest.h>

#include "tone_and_pitch/preset_cases.h"

namespace orvane::saturator {
namespace {

TEST(SaturatorTexts, TwoDecimalsOrPercentShownAndPlainNumbersRead) {
  EXPECT_EQ(format_param_value(kTriode, 0.5), "0.50");
  EXPECT_EQ(format_param_value(kDryWet, 1.0), "100%");
  EXPECT_EQ(parse_param_text(kClassB, "0.25"), 0.25);
  EXPECT_EQ(parse_param_text(kClassB, " 0.25"), std::nullopt);
  EXPECT_EQ(parse_param_text(kClassB, "abc"), std::nullopt);
}

TEST(SaturatorPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  SaturatorShared shared;
  set_param(shared.params, kTriode, 0.4, false);
  testing_presets::bad_presets_fail_and_change_nothing("saturator", shared, load_preset);
}

TEST(SaturatorPresets, ASavedPresetLoadsBackAndMissingRowsTakeTheirDefaults) {
  testing_presets::presets_round_trip<SaturatorShared>("saturator", save_preset, load_preset);
}

}  // namespace
}  // namespace orvane::saturator
