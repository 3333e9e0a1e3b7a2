// The parameter rules (clamp, texts) and the output limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "plugins/drums/limiter.h"
#include "plugins/drums/params.h"

namespace orvane::drums {
namespace {

TEST(DrumParams, ClampHoldsRangesAndWholeNumbers) {
  struct Case {
    uint32_t id;
    double in, out;
  };
  const Case cases[] = {
      {kMinVelocity, 200.0, 127.0},  {kResampleQuality, 2.5, 3.0},
      {kResampleQuality, 1.5, 2.0},  {kResampleQuality, -0.5, 0.0},
      {kRandomSeed, 999.5, 1000.0},  {kVoiceLimitMax, 0.4, 1.0},
      {kEnableResampling, 0.4, 0.0}, {40, 3.0, 1.0},
      {kMasterGain, -3.25, -3.25},   {kVoiceLimitRampdown, 0.0, 0.01},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_drum_param(c.id, c.in), c.out) << c.id << " " << c.in;
  const ParamTable t = drums_param_table();
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(t[kBypass].flags, uint32_t{CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_BYPASS});
  EXPECT_EQ(t[kBypass].module, "");
  EXPECT_EQ(t[kLimiterThreshold].default_value, -3.0);
}

TEST(DrumParams, Texts) {
  EXPECT_EQ(format_drum_param(kBypass, 0.5), "On");
  EXPECT_EQ(format_drum_param(kBypass, 0.49), "Off");
  EXPECT_EQ(format_drum_param(kMasterGain, -3.456), "-3.46");
  EXPECT_EQ(format_drum_param(kMaxVelocity, 127.0), "127.00");
  EXPECT_EQ(parse_drum_param(kNormalizeSamples, "TRUE"), 1.0);
  EXPECT_EQ(parse_drum_param(kNormalizeSamples, "yes"), std::nullopt);
  EXPECT_EQ(parse_drum_param(kMasterGain, " 1"), std::nullopt);
  EXPECT_EQ(parse_drum_param(kMasterGain, "1e1"), 10.0) << "not clamped";
  // A non-finite value would make the saved state unreadable.
  for (const char* text : {"inf", "-inf", "nan", "1e999"})
    EXPECT_EQ(parse_drum_param(kMasterGain, text), std::nullopt) << text;
}

TEST(DrumLimiterTest, FollowsTheThresholdWithOneGainForAllChannels) {
  DrumLimiter l(48000.0f, 256);
  EXPECT_NEAR(l.attack, 0.0206, 1e-4);
  EXPECT_NEAR(l.release, 0.00208, 1e-5);
  l.threshold = std::pow(10.0f, -6.0f / 20.0f);
  std::vector<float> a(256, 1.0f), b(256, 0.1f);
  const std::span<float> chans[] = {a, b};
  limiter_process(l, chans, 256);
  EXPECT_NEAR(a[0], 1.0f - 0.0206f * (1.0f - 0.501f), 1e-3);
  EXPECT_LT(a[255], 0.51f);
  EXPECT_NEAR(b[255] / 0.1f, a[255], 1e-6) << "one gain for every channel";
  // The gain carries into the next block and recovers slowly in silence.
  const float held = l.gain;
  std::fill(a.begin(), a.end(), 0.0f);
  limiter_process(l, chans, 256);
  EXPECT_GT(l.gain, held);
  EXPECT_LT(l.gain, 1.0f);
  // Disabled: untouched, samples above 1 included.
  l.enabled = false;
  std::fill(a.begin(), a.end(), 2.0f);
  limiter_process(l, chans, 256);
  EXPECT_EQ(a[100], 2.0f);
}

}  // namespace
}  // namespace orvane::drums
