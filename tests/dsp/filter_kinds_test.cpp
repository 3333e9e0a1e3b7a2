// The four kinds of filter_svf_drive, filter_comb, filter_allpass and
// filter_biquad on their own records: the documented values and the guards
// against cutoffs the comb line cannot hold and targets that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/dsp/filters/filter_allpass.h"
#include "common/dsp/filters/filter_biquad.h"
#include "common/dsp/filters/filter_comb.h"
#include "common/dsp/filters/filter_svf_drive.h"

namespace orvane::dsp {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRates[] = {32000.0f, 44100.0f, 48000.0f, 96000.0f};

// ---------------------------------------------------------------- comb

// The impulse response of a comb retargeted before every sample.
std::vector<float> comb_impulse(FilterTypeCode type, float rate, float cutoff, float resonance, size_t length) {
  CombFilter f = comb_new(type, rate);
  std::vector<float> out(length);
  for (size_t i = 0; i < length; ++i) {
    comb_set_params(f, 1, cutoff, resonance);
    out[i] = comb_process(f, i == 0 ? 1.0f : 0.0f);
  }
  return out;
}

TEST(CombFilter, LineLength) {
  EXPECT_EQ(comb_line_length(48000.0f), 2401u);
  EXPECT_EQ(comb_line_length(44100.0f), 2206u);
  EXPECT_EQ(comb_line_length(22050.0f), 1103u);
  EXPECT_EQ(comb_line_length(-5.0f), 1u);
  EXPECT_EQ(comb_line_length(kNan), 1u);
}

// Echoes of a unit impulse arrive every fs/cutoff samples, each the previous
// times the feedback 0.95·resonance (negated for Comb-), and nothing between.
TEST(CombFilter, ImpulseEchoesEveryPeriodWithTheFeedbacksDecay) {
  for (float rate : kRates) {
    for (int period : {3, 48, 441, static_cast<int>(rate / 20.0f)}) {
      for (float resonance : {0.5f, 1.0f, 10.0f}) {
        const float fb = std::min(0.95f * resonance, 0.999f);
        for (FilterTypeCode type : {FilterTypeCode::CombPlus, FilterTypeCode::CombMinus}) {
          const float sign = type == FilterTypeCode::CombMinus ? -1.0f : 1.0f;
          const auto y = comb_impulse(type, rate, rate / static_cast<float>(period), resonance,
                                      4 * static_cast<size_t>(period) + 1);
          for (size_t i = 0; i < y.size(); ++i) {
            const size_t echo = i / period;
            const double expected = i % period == 0 ? std::pow(sign * fb, double(echo)) : 0.0;
            // fs/(fs/D) may miss D by an ulp, moving some 3e-5 of each pass
            // to a neighbouring sample.
            ASSERT_NEAR(y[i], expected, 1e-5 + 5e-5 * double(echo))
                << rate << " Hz, period " << period << ", resonance " << resonance << ", type " << int(type)
                << ", sample " << i;
          }
        }
      }
    }
  }
}

TEST(CombFilter, FractionalDelaysSplitTheEcho) {
  // 22050 / 20 = 1102.5: the line of 1103 holds it, its oldest slot included.
  auto y = comb_impulse(FilterTypeCode::CombPlus, 22050.0f, 20.0f, 1.0f, 1105);
  EXPECT_NEAR(y[1102], 0.475f, 1e-5f);
  EXPECT_NEAR(y[1103], 0.475f, 1e-5f);
  EXPECT_NEAR(y[1101], 0.0f, 1e-7f);
  // 48000 / 5000 = 9.6 samples.
  y = comb_impulse(FilterTypeCode::CombPlus, 48000.0f, 5000.0f, 1.0f, 12);
  EXPECT_NEAR(y[9], 0.38f, 1e-5f);
  EXPECT_NEAR(y[10], 0.57f, 1e-5f);
}

// A cutoff of 0, below 0 or not finite is the shortest delay (the cutoff held
// just below Nyquist, 1/0.4999 samples), as is any cutoff at or above it;
// nothing turns into NaN.
TEST(CombFilter, UnusableCutoffsGiveTheShortestDelay) {
  const auto reference = comb_impulse(FilterTypeCode::CombPlus, 48000.0f, 0.4999f * 48000.0f, 1.0f, 16);
  EXPECT_NEAR(reference[2], 0.95f * (1.0f - (1.0f / 0.4999f - 2.0f)), 1e-5f);
  for (float cutoff : {0.0f, -0.0f, -5.0f, kNan, kInf, -kInf, 24000.0f, 48000.0f, 1e30f}) {
    const auto y = comb_impulse(FilterTypeCode::CombPlus, 48000.0f, cutoff, 1.0f, 16);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], reference[i]) << cutoff << " at " << i;
  }
}

// A delay longer than the line (a cutoff below 20 Hz) becomes the longest the
// line holds, L samples; reads stay inside the line (AddressSanitizer) even
// when a ramp runs on far past its target.
TEST(CombFilter, DelaysBeyondTheLineAreHeldToIt) {
  for (float cutoff : {1.0f, 1e-20f, 19.0f}) {
    const auto y = comb_impulse(FilterTypeCode::CombPlus, 48000.0f, cutoff, 1.0f, 2 * 2401 + 1);
    EXPECT_NEAR(y[2401], 0.95f, 1e-6f) << cutoff;
    EXPECT_NEAR(y[2 * 2401], 0.95f * 0.95f, 1e-6f) << cutoff;
    EXPECT_EQ(y[2400], 0.0f) << cutoff;
  }
  CombFilter f = comb_new(FilterTypeCode::CombPlus, 48000.0f);
  comb_set_params(f, 1, 20.0f, 1.0f);  // steps of +2400 samples, never replaced
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(std::isfinite(comb_process(f, i % 7 == 0 ? 1.0f : 0.0f)));
  comb_set_params(f, 1, 20000.0f, 1.0f);  // and back down past 0
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(std::isfinite(comb_process(f, i % 7 == 0 ? 1.0f : 0.0f)));
}

TEST(CombFilter, FeedbackFollowsResonance) {
  CombFilter f = comb_new(FilterTypeCode::CombPlus, 48000.0f);
  const std::pair<float, float> cases[] = {
      {0.999f / 0.95f, 0.999f}, {5.0f, 0.999f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {0.5f, 0.475f}};
  for (auto [resonance, feedback] : cases) {
    comb_set_params(f, 1, 1000.0f, resonance);
    comb_process(f, 0.0f);
    EXPECT_FLOAT_EQ(f.feedback, feedback) << resonance;
  }
  comb_set_params(f, 1, 1000.0f, kNan);  // keeps the previous target
  comb_process(f, 0.0f);
  EXPECT_FLOAT_EQ(f.feedback, 0.475f);
}

TEST(CombFilter, RampEndsAtItsTarget) {
  CombFilter f = comb_new(FilterTypeCode::CombPlus, 48000.0f);
  comb_set_params(f, 4, 1000.0f, 1.0f);  // from 0 to delay 48, feedback 0.95
  for (int i = 0; i < 4; ++i) comb_process(f, 0.0f);
  EXPECT_NEAR(f.delay, 48.0f, 1e-4f);
  EXPECT_NEAR(f.feedback, 0.95f, 1e-6f);
  // Set once, then only processed: the delay (the comb's pitch) holds.
  for (int i = 0; i < 4000; ++i) comb_process(f, 0.0f);
  EXPECT_NEAR(f.delay, 48.0f, 1e-4f);
  EXPECT_NEAR(f.feedback, 0.95f, 1e-6f);
}

TEST(CombFilter, OutputGainAndDriveDivisor) {
  CombFilter plain = comb_new(FilterTypeCode::CombPlus, 48000.0f);
  CombFilter driven = plain;
  driven.drive = 1.0f;
  CombFilter loud = plain;
  loud.gain_db = 6.0f;
  for (int i = 0; i < 200; ++i) {
    const float x = std::sin(0.05f * static_cast<float>(i));
    for (CombFilter* f : {&plain, &driven, &loud}) comb_set_params(*f, 1, 1000.0f, 1.0f);
    const float y = comb_process(plain, x);
    ASSERT_EQ(comb_process(driven, x), y / 5.0f);
    ASSERT_EQ(comb_process(loud, x), std::pow(10.0f, 0.3f) * y);
  }
}

TEST(CombFilter, ResetSilencesTheLineAndKeepsTheRamps) {
  CombFilter f = comb_new(FilterTypeCode::CombPlus, 48000.0f);
  comb_set_params(f, 1, 1000.0f, 1.0f);
  comb_process(f, 1.0f);
  f.filter_type = FilterTypeCode::CombMinus;  // keeps the echoes already in the line
  float y = 0.0f;
  for (int i = 1; i <= 48; ++i) {
    comb_set_params(f, 1, 1000.0f, 1.0f);
    y = comb_process(f, 0.0f);
  }
  EXPECT_NEAR(y, -0.95f, 1e-6f);
  comb_reset(f);
  for (int i = 0; i < 200; ++i) {
    comb_set_params(f, 1, 1000.0f, 1.0f);
    ASSERT_EQ(comb_process(f, 0.0f), 0.0f);
  }
  EXPECT_NEAR(f.delay, 48.0f, 1e-3f);
}

// ---------------------------------------------------------------- state-variable filter with drive

// The steps of a new record bring it to its defaults on the first sample;
// after that the coefficients hold, however long the filter runs without a
// retarget.
TEST(SvfDriveFilter, NewRecordCarriesItsCoefficientsInTheSteps) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 20000.0f, FilterTypeCode::Lp24);
  const float g = std::tan(3.1415927f * (20000.0f / 48000.0f));
  EXPECT_EQ(f.g, 0.0f);
  EXPECT_EQ(f.g_step, g);
  EXPECT_EQ(f.k_step, 1.0f / 0.7f);
  for (FilterSubtype s : {FilterSubtype::Clean, FilterSubtype::Ojd, FilterSubtype::SoftClip}) {
    f.subtype = s;
    EXPECT_EQ(svf_drive_process(f, 0.0f), 0.0f);
  }
  EXPECT_EQ(f.g, g);
  EXPECT_EQ(f.k, 1.0f / 0.7f);
  for (int i = 0; i < 1000; ++i) svf_drive_process(f, 1.0f);
  EXPECT_EQ(f.g, g);
  EXPECT_EQ(f.k, 1.0f / 0.7f);
}

TEST(SvfDriveFilter, OffPassesEveryBitAndChangesNothing) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 1000.0f, FilterTypeCode::Off);
  f.drive = 1.0f;
  f.subtype = FilterSubtype::HeavyDrive;
  f.gain_db = 12.0f;
  for (float x : {0.3f, -7.0f, kNan, kInf, 1e-40f}) {
    const float y = svf_drive_process(f, x);
    EXPECT_TRUE(std::memcmp(&x, &y, sizeof x) == 0) << x;
  }
  EXPECT_EQ(f.g, 0.0f);
  EXPECT_EQ(f.band_state1, 0.0f);
}

TEST(SvfDriveFilter, RampOfSixtyFourSamples) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 20000.0f, FilterTypeCode::Lp24);
  svf_drive_process(f, 0.0f);
  svf_drive_set_params(f, 64, 1000.0f, 2.0f);
  const float g_target = std::tan(3.1415927f * (1000.0f / 48000.0f));
  for (int i = 0; i < 64; ++i) svf_drive_process(f, 0.0f);
  EXPECT_NEAR(f.g, g_target, 1e-5f);
  EXPECT_NEAR(f.k, 0.5f, 1e-5f);
  // The ramp is over: the coefficients stay where it ended.
  const float g_end = f.g;
  const float k_end = f.k;
  for (int i = 0; i < 64; ++i) svf_drive_process(f, 0.0f);
  EXPECT_EQ(f.g, g_end);
  EXPECT_EQ(f.k, k_end);
}

TEST(SvfDriveFilter, GainAndSettledConstantInput) {
  for (FilterTypeCode t : {FilterTypeCode::Lp24, FilterTypeCode::Bp24, FilterTypeCode::Hp24, FilterTypeCode::Notch,
                           FilterTypeCode::Peak, FilterTypeCode::Notch24}) {
    SvfDriveFilter f = svf_drive_new(48000.0f, 1000.0f, t);
    SvfDriveFilter loud = f;
    loud.gain_db = 6.0f;
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i) {
      svf_drive_set_params(f, 1, 1000.0f, 0.7f);
      svf_drive_set_params(loud, 1, 1000.0f, 0.7f);
      y = svf_drive_process(f, 1.0f);
      ASSERT_EQ(svf_drive_process(loud, 1.0f), y * std::pow(10.0f, 0.3f));
    }
    const float expected = t == FilterTypeCode::Lp24 || t == FilterTypeCode::Notch ? 1.0f
                           : t == FilterTypeCode::Peak                             ? -1.0f
                           : t == FilterTypeCode::Notch24                          ? 1.0f  // not a mode: u
                                                                                   : 0.0f;
    EXPECT_NEAR(y, expected, 1e-4f) << int(t);
  }
}

TEST(SvfDriveFilter, ResetPutsCoefficientsAtTheStoredTargets) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 20000.0f, FilterTypeCode::Lp24);
  svf_drive_set_params(f, 1, 500.0f, 1.0f);
  for (int i = 0; i < 10; ++i) svf_drive_process(f, 1.0f);
  f.cutoff = 2000.0f;
  f.resonance = 4.0f;
  svf_drive_reset(f);
  EXPECT_EQ(f.g, std::tan(3.1415927f * (2000.0f / 48000.0f)));
  EXPECT_EQ(f.k, 0.25f);
  EXPECT_EQ(f.g_step, 0.0f);
  EXPECT_EQ(f.low_state1, 0.0f);
  EXPECT_EQ(svf_drive_process(f, 0.0f), 0.0f);
}

TEST(SvfDriveFilter, NonFiniteTargetsAreSkipped) {
  SvfDriveFilter f = svf_drive_new(48000.0f, 20000.0f, FilterTypeCode::Lp24);
  svf_drive_set_params(f, 1, 1000.0f, 0.7f);
  svf_drive_process(f, 0.0f);
  const float g = f.g;
  svf_drive_set_params(f, 1, kNan, kNan);  // a NaN Q counts as 0.1
  svf_drive_process(f, 0.0f);
  EXPECT_EQ(f.g, g);
  EXPECT_EQ(f.k, 10.0f);
  for (float c : {kInf, -kInf, 0.0f, -3.0f}) {
    svf_drive_set_params(f, 1, c, 0.7f);
    ASSERT_TRUE(std::isfinite(svf_drive_process(f, 0.5f))) << c;
  }
}

// ---------------------------------------------------------------- all-pass

TEST(AllpassFilter, NewRecordIsATwoSampleDelay) {
  for (float rate : kRates) {
    AllpassFilter f = allpass_new(rate);
    const float in[] = {1, 0, 0, 0};
    const float out[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(allpass_process(f, in[i]), out[i]);
  }
}

TEST(AllpassFilter, ImpulseResponseHasUnitEnergy) {
  AllpassFilter f = allpass_new(48000.0f);
  double energy = 0.0;
  for (int i = 0; i < 48000; ++i) {
    allpass_set_params(f, 1, 1000.0f, 0.7f);
    const float y = allpass_process(f, i == 0 ? 1.0f : 0.0f);
    if (i == 0) {
      EXPECT_NEAR(y, 0.829f, 1e-3f);
    } else if (i == 1) {
      EXPECT_NEAR(y, -0.309f, 1e-3f);
    }
    energy += double(y) * y;
  }
  EXPECT_NEAR(energy, 1.0, 1e-4);
  EXPECT_NEAR(f.a1, -1.814f, 1e-3f);
}

TEST(AllpassFilter, ClampsAndSkippedTargets) {
  auto targets = [](float cutoff, float q) {
    AllpassFilter f = allpass_new(48000.0f);
    allpass_set_params(f, 0, cutoff, q);  // 0 counts as 1
    allpass_process(f, 0.0f);
    return std::pair{f.a1, f.a2};
  };
  EXPECT_EQ(targets(0.0f, 0.7f), targets(4.8f, 0.7f));
  EXPECT_EQ(targets(-100.0f, 0.7f), targets(4.8f, 0.7f));
  EXPECT_NEAR(targets(0.0f, 0.7f).first, -1.999f, 1e-3f);
  EXPECT_EQ(targets(24000.0f, 0.7f), targets(0.4999f * 48000.0f, 0.7f));
  EXPECT_EQ(targets(kInf, 0.7f), targets(24000.0f, 0.7f));
  EXPECT_EQ(targets(12000.0f, -1.0f), targets(12000.0f, 0.1f));
  EXPECT_NEAR(targets(12000.0f, 0.0f).first, 0.0f, 1e-6f);
  EXPECT_NEAR(targets(12000.0f, kNan).second, -2.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(targets(1000.0f, 100.0f).second, 0.999f, 1e-3f);
  // A NaN cutoff leaves the previous targets (a NaN coefficient would outlive
  // every reset).
  AllpassFilter f = allpass_new(48000.0f);
  allpass_set_params(f, 1, 1000.0f, 0.7f);
  allpass_process(f, 0.0f);
  const auto before = std::pair{f.a1, f.a2};
  allpass_set_params(f, 1, kNan, 0.7f);
  allpass_process(f, 1.0f);
  EXPECT_EQ(std::pair(f.a1, f.a2), before);
}

TEST(AllpassFilter, DriveDividesTheOutput) {
  AllpassFilter plain = allpass_new(48000.0f);
  AllpassFilter driven = plain;
  driven.drive = 0.5f;
  for (int i = 0; i < 100; ++i) {
    allpass_set_params(plain, 1, 1000.0f, 0.7f);
    allpass_set_params(driven, 1, 1000.0f, 0.7f);
    const float x = std::sin(0.1f * static_cast<float>(i));
    ASSERT_EQ(allpass_process(driven, x), allpass_process(plain, x) / 3.0f);
  }
}

// ---------------------------------------------------------------- biquad

BiquadFilter biquad_at_targets(FilterTypeCode type, float cutoff, float q, float gain_db = 0.0f) {
  BiquadFilter f = biquad_new(type, 48000.0f);
  f.gain_db = gain_db;
  biquad_set_params(f, 1, cutoff, q);
  biquad_process(f, 0.0f);
  return f;
}

bool same_coefficients(const BiquadFilter& a, const BiquadFilter& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(BiquadFilter, NewRecordIsTheIdentity) {
  BiquadFilter f = biquad_new(FilterTypeCode::Bell, 44100.0f);
  for (float x : {0.25f, -3.0f, 1e20f, 7.0f}) EXPECT_EQ(biquad_process(f, x), x);
}

TEST(BiquadFilter, CookbookTargets) {
  const BiquadFilter f = biquad_at_targets(FilterTypeCode::Lp12, 12000.0f, 0.5f);
  EXPECT_FLOAT_EQ(f.b0, 0.25f);
  EXPECT_FLOAT_EQ(f.b1, 0.5f);
  EXPECT_FLOAT_EQ(f.b2, 0.25f);
  EXPECT_NEAR(f.a1, 4.371139e-8f, 1e-12f);
  EXPECT_EQ(f.a2, 0.0f);
  EXPECT_EQ(f.cutoff, 12000.0f);
  EXPECT_EQ(f.resonance, 0.5f);
  // Clamps: the ratio to [0.0001, 0.4999], Q to at least 0.1.
  EXPECT_TRUE(same_coefficients(biquad_at_targets(FilterTypeCode::Lp12, 30000.0f, 0.7f),
                                biquad_at_targets(FilterTypeCode::Lp12, 24000.0f, 0.7f)));
  EXPECT_TRUE(same_coefficients(biquad_at_targets(FilterTypeCode::Hp12, 0.0f, 0.7f),
                                biquad_at_targets(FilterTypeCode::Hp12, -5.0f, 0.7f)));
  EXPECT_TRUE(same_coefficients(biquad_at_targets(FilterTypeCode::Bp12, 500.0f, 0.0f),
                                biquad_at_targets(FilterTypeCode::Bp12, 500.0f, -1.0f)));
  EXPECT_TRUE(same_coefficients(biquad_at_targets(FilterTypeCode::Bp12, 500.0f, 0.1f),
                                biquad_at_targets(FilterTypeCode::Bp12, 500.0f, kNan)));
  // At 0 dB the shelves and the bell are flat, exactly.
  for (FilterTypeCode t : {FilterTypeCode::LowShelf, FilterTypeCode::HighShelf, FilterTypeCode::Bell}) {
    const BiquadFilter g = biquad_at_targets(t, 3000.0f, 2.0f);
    EXPECT_EQ(g.b0, 1.0f) << int(t);
    EXPECT_EQ(g.b1, g.a1) << int(t);
    EXPECT_EQ(g.b2, g.a2) << int(t);
  }
}

// A target that is not finite is skipped as a whole: the coefficients stay
// finite, and a reset brings back a working filter (reset keeps
// coefficients, so a NaN in them would have stayed for good).
TEST(BiquadFilter, NonFiniteTargetsAreSkipped) {
  for (float bad : {kNan, kInf}) {
    BiquadFilter f = biquad_at_targets(FilterTypeCode::Bell, 1000.0f, 1.0f, 6.0f);
    const BiquadFilter before = f;
    f.gain_db = bad;  // A = NaN or inf
    biquad_set_params(f, 1, 1000.0f, 1.0f);
    biquad_process(f, 0.0f);
    EXPECT_TRUE(same_coefficients(f, before)) << bad;
    f.gain_db = 6.0f;
    biquad_set_params(f, 1, bad, 1.0f);  // +inf clamps to 0.4999 and is fine
    biquad_process(f, 0.0f);
    EXPECT_TRUE(std::isfinite(f.b0) && std::isfinite(f.a1) && std::isfinite(f.a2));
    biquad_set_params(f, 1, 1000.0f, 1.0f);
    biquad_reset(f);
    biquad_process(f, 0.0f);
    EXPECT_TRUE(same_coefficients(f, before)) << bad;
  }
}

TEST(BiquadFilter, RampAndDriveDivisor) {
  BiquadFilter f = biquad_new(FilterTypeCode::Lp12, 48000.0f);
  biquad_set_params(f, 64, 1000.0f, 0.7f);
  for (int i = 0; i < 64; ++i) biquad_process(f, 0.0f);
  const BiquadFilter target = biquad_at_targets(FilterTypeCode::Lp12, 1000.0f, 0.7f);
  EXPECT_NEAR(f.b0, target.b0, 1e-6f);
  EXPECT_NEAR(f.a1, target.a1, 1e-5f);
  BiquadFilter plain = target;
  BiquadFilter driven = target;
  driven.drive = 0.5f;
  for (int i = 0; i < 100; ++i) {
    biquad_set_params(plain, 1, 1000.0f, 0.7f);
    biquad_set_params(driven, 1, 1000.0f, 0.7f);
    const float x = std::sin(0.1f * static_cast<float>(i));
    ASSERT_EQ(biquad_process(driven, x), biquad_process(plain, x) / 3.0f);
  }
}

}  // namespace
}  // namespace orvane::dsp
