// The stereo processor's value texts as hosts show them, and typed texts
// read back.
#include "plugins/stereo/params.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace orvane::stereo {
namespace {

TEST(StereoTexts, ShowAndReadBack) {
  const std::tuple<uint32_t, double, const char*> shown[] = {
      {kVolume, -3.0, "-3.0 dB"},  {kBoost, 1.0, "1.00x"},      {kLowGain, 50.0, "50 %"},
      {kSoloMid, 1.0, "On"},       {kX1, 400.0, "400 Hz"},      {kStrength, 10.0, "10.0"},
      {kMonitorMode, 1.0, "Mono"}, {kMonitorMode, 2.0, "Side"}, {kMonitorMode, 7.0, "Stereo"},
      {kAmount, 1.0, "1.00"},
  };
  for (const auto& [id, v, text] : shown) EXPECT_EQ(format_param_value(id, v), text) << id;
  const std::tuple<uint32_t, const char*, std::optional<double>> typed[] = {
      {kVolume, "-6 dB", -6.0}, {kX2, "5000Hz", 5000.0},    {kMonitorMode, "side", 2.0},
      {kSoloLow, "On", 1.0},    {kHighDelay, "75 %", 75.0}, {kBoost, "loud", std::nullopt},
  };
  for (const auto& [id, text, want] : typed) EXPECT_EQ(parse_param_text(id, text), want) << id << " " << text;
}

}  // namespace
}  // namespace orvane::stereo
