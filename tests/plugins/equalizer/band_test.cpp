// One band: its parameter record, glide, redesign thresholds, dynamics gain
// computer and detector routing, and how it filters one or two channels.
#include "plugins/equalizer/band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvane::equalizer {
namespace {

constexpr float kRate = 48000.0f;

EqBandContext context(float gain_scale = 1.0f) {
  return {kRate, std::exp(-1.0f / (0.010f * kRate / 32.0f)), std::exp(-1.0f / (0.005f * kRate / 32.0f)), gain_scale};
}

EqBandParams bell(float freq, float gain) {
  EqBandParams p;
  p.freq = freq;
  p.gain = gain;
  p.on = true;
  return p;
}

std::vector<float> sine(float freq, float amplitude, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(6.2831853f * freq * static_cast<float>(i) / kRate);
  return x;
}

TEST(EqBand, ANewBandDesignsAtItsFirstChunkAndSwitchingOnSnapsTheGlide) {
  EqBand band(kRate);
  EXPECT_EQ(band.sections_a.count, 0u);
  eq_band_set_params(band, bell(2000.0f, 6.0f));
  EXPECT_EQ(band.freq, 2000.0f) << "a band switched on glides from stale values";
  std::vector<float> x(32, 0.0f);
  eq_band_update_block(band, context(), x, x, {});
  EXPECT_EQ(band.sections_a.count, 1u);
  EXPECT_FALSE(band.dirty);
  EXPECT_EQ(band.designed_freq, 2000.0f);

  // Defaults alone still design (dirty starts true).
  EqBand fresh(kRate);
  eq_band_update_block(fresh, context(), x, x, {});
  EXPECT_EQ(fresh.sections_a.count, 1u);
}

TEST(EqBand, GlidesOneStepPerChunkEvenAShortOne) {
  EqBand band(kRate);
  eq_band_set_params(band, bell(1000.0f, 0.0f));
  EqBandParams p = bell(2000.0f, 0.0f);
  eq_band_set_params(band, p);  // already on: this one glides
  std::vector<float> x(40, 0.0f);
  const EqBandContext ctx = context();
  eq_band_process_mono(band, ctx, x, {});
  // Two chunks (32 + 8): two full steps.
  const float step = 1.0f - ctx.param_coef;
  float want = 1000.0f;
  for (int i = 0; i < 2; ++i) want += (2000.0f - want) * step;
  EXPECT_FLOAT_EQ(band.freq, want);
  std::vector<float> none;
  eq_band_process_mono(band, ctx, none, {});
  EXPECT_FLOAT_EQ(band.freq, want) << "an empty block updated the band";
}

TEST(EqBand, RedesignsOnlyWhenSomethingMovedFarEnough) {
  EqBand band(kRate);
  eq_band_set_params(band, bell(1000.0f, 3.0f));
  std::vector<float> x(32, 0.0f);
  eq_band_update_block(band, context(), x, x, {});
  const float designed = band.designed_gain;
  eq_band_set_params(band, bell(1000.0f, 3.0005f));
  band.gain = 3.0005f;
  eq_band_update_block(band, context(), x, x, {});
  EXPECT_EQ(band.designed_gain, designed) << "0.0005 dB redesigned";
  eq_band_set_params(band, bell(1000.0f, 3.1f));
  band.gain = 3.1f;
  eq_band_update_block(band, context(), x, x, {});
  EXPECT_FLOAT_EQ(band.designed_gain, 3.1f);
  // The total designed gain is scaled.
  eq_band_update_block(band, context(0.5f), x, x, {});
  EXPECT_FLOAT_EQ(band.designed_gain, 1.55f);
}

TEST(EqBand, GainComputerFollowsRatioKneeAndRange) {
  struct Case {
    float level_db, threshold, ratio, knee, range, want;
  };
  const Case cases[] = {
      {-14, -24, 2, 0, 24, -5},                    // 10 dB over at 2:1 cuts 5 dB
      {-14, -24, 2, 0, -24, 5},                    // a negative range raises
      {-14, -24, 2, 0, 0.005f, 0},                 // no range, no gain
      {-24, -24, 2, 6, 24, -0.5f * 9.0f / 12.0f},  // on the threshold inside the knee
      {-14, -24, 0.5f, 0, 24, 0},                  // a ratio below 1 does nothing
      {-4, -24, 10, 0, 6, -6},                     // held to the range
      {-40, -24, 4, 0, 24, 0},                     // below the threshold
  };
  for (const Case& c : cases) {
    EqBand band(kRate);
    band.envelope = std::pow(10.0f, c.level_db / 20.0f);
    band.threshold = c.threshold;
    band.ratio = c.ratio;
    band.knee = c.knee;
    band.range = c.range;
    EXPECT_NEAR(eq_band_dynamic_target(band), c.want, 1e-4) << c.level_db << " dB, ratio " << c.ratio;
  }
}

// A low shelf with band dynamics, cutting from a loud low tone: the gain
// falls towards the computer's target; types without band dynamics, spectral
// bands and off bands get none.
TEST(EqBand, BandDynamicsRunOnlyForShelvesAndTiltsOutsideTheSpectralStage) {
  struct Case {
    uint8_t type;
    bool spectral;
    bool expect_dynamics;
  };
  const Case cases[] = {{3, false, true}, {4, false, true},  {7, false, true}, {1, false, true},
                        {3, true, false}, {0, false, false}, {5, false, false}};
  const std::vector<float> loud = sine(100.0f, 0.9f, 9600);
  for (const Case& c : cases) {
    EqBand band(kRate);
    EqBandParams p = bell(200.0f, 0.0f);
    p.band_type = c.type;
    p.dyn = true;
    p.spectral = c.spectral;
    p.threshold = -30.0f;
    p.ratio = 4.0f;
    p.range = 12.0f;
    p.attack_ms = 1.0f;
    eq_band_set_params(band, p);
    std::vector<float> x = loud;
    eq_band_process_mono(band, context(), x, {});
    if (c.expect_dynamics) {
      EXPECT_LT(band.dyn_gain, -6.0f) << int(c.type);
    } else {
      EXPECT_EQ(band.dyn_gain, 0.0f) << int(c.type);
    }
  }
}

TEST(EqBand, TheDetectorListensToTheSidechainOnlyWhenAskedAndGiven) {
  const std::vector<float> quiet(4800, 0.0f);
  const std::vector<float> loud = sine(100.0f, 0.9f, 4800);
  struct Case {
    bool use_sidechain;
    bool give_sidechain;
    bool expect_cut;  // the loud signal is the sidechain; the band's own is silent
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    EqBand band(kRate);
    EqBandParams p = bell(200.0f, 0.0f);
    p.band_type = 3;
    p.dyn = true;
    p.use_sidechain = c.use_sidechain;
    p.threshold = -30.0f;
    p.ratio = 4.0f;
    p.attack_ms = 1.0f;
    eq_band_set_params(band, p);
    std::vector<float> x = quiet;
    eq_band_process_mono(band, context(), x,
                         c.give_sidechain ? std::span<const float>(loud) : std::span<const float>());
    EXPECT_EQ(band.dyn_gain < -3.0f, c.expect_cut) << c.use_sidechain << c.give_sidechain;
  }
}

TEST(EqBand, StereoFiltersTheChannelsOfItsPlacementAndMonoFiltersAll) {
  const std::vector<float> tone = sine(1000.0f, 0.5f, 256);
  for (uint8_t placement = 0; placement <= 4; ++placement) {
    EqBand band(kRate);
    EqBandParams p = bell(1000.0f, 12.0f);
    p.placement = placement;
    eq_band_set_params(band, p);
    std::vector<float> a = tone, b = tone;
    eq_band_process_stereo(band, context(), a, b, {});
    const bool filters_a = placement != 2 && placement != 4;
    const bool filters_b = placement != 1 && placement != 3;
    EXPECT_EQ(a != tone, filters_a) << int(placement);
    EXPECT_EQ(b != tone, filters_b) << int(placement);

    EqBand mono(kRate);
    eq_band_set_params(mono, p);
    std::vector<float> m = tone;
    eq_band_process_mono(mono, context(), m, {});
    EXPECT_NE(m, tone) << "a mono band placed " << int(placement) << " filtered nothing";
  }
}

TEST(EqBand, ANewPlacementClearsTheChainsAndANewTypeOwesADesign) {
  EqBand band(kRate);
  eq_band_set_params(band, bell(1000.0f, 6.0f));
  std::vector<float> x = sine(1000.0f, 0.5f, 64), y = x;
  eq_band_process_stereo(band, context(), x, y, {});
  EXPECT_NE(band.sections_a.sections[0].y1, 0.0f);
  EqBandParams p = bell(1000.0f, 6.0f);
  p.placement = 3;
  const EqBandChanges changes = eq_band_set_params(band, p);
  EXPECT_TRUE(changes.placement_changed);
  EXPECT_FALSE(changes.on_changed);
  EXPECT_EQ(band.sections_a.sections[0].y1, 0.0f);
  EXPECT_EQ(band.sections_b.sections[0].x1, 0.0f);
  EXPECT_FALSE(band.dirty);
  p.slope = 2;
  eq_band_set_params(band, p);
  EXPECT_TRUE(band.dirty);
}

// A type switched while broadband material plays: the new shape starts at
// the level it gives by itself (a band of that type that ran from the start),
// not with a burst from the old shape's history ringing through the new
// recursion (a bell at 30 Hz switched to a low-pass peaked at many times the
// input).
TEST(EqBand, ATypeSwitchedUnderSignalStaysWithinTheNewShapesLevel) {
  const struct { uint8_t from, to; } cases[] = {{1, 0}, {2, 0}, {1, 6}, {4, 3}, {5, 0}, {0, 1}, {3, 4}, {6, 2}};
  constexpr size_t kBefore = 24000, kAfter = 24000;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> input = sine(25.0f, 0.3f, kBefore + kAfter);
  for (float& v : input) v += noise(rng);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.from) << " to " << int(c.to));
    EqBandParams p = bell(30.0f, 3.0f);
    p.band_type = c.from;
    EqBand switched(kRate);
    eq_band_set_params(switched, p);
    std::vector<float> x = input;
    eq_band_process_mono(switched, context(), std::span<float>(x.data(), kBefore), {});
    p.band_type = c.to;
    eq_band_set_params(switched, p);
    eq_band_process_mono(switched, context(), std::span<float>(x.data() + kBefore, kAfter), {});

    EqBand steady(kRate);
    eq_band_set_params(steady, p);
    std::vector<float> y = input;
    eq_band_process_mono(steady, context(), y, {});

    float switched_peak = 0.0f, steady_peak = 0.0f;
    for (size_t i = kBefore; i < input.size(); ++i) {
      switched_peak = std::max(switched_peak, std::fabs(x[i]));
      steady_peak = std::max(steady_peak, std::fabs(y[i]));
    }
    EXPECT_LE(switched_peak, 1.5f * steady_peak + 0.1f);
  }
}

// A change of structure (type, slope, the band switched on) under signal:
// over 4 ms the old chains' output fades out while the new ones, from rest,
// hear the input fade in, so from then on the band plays exactly what a band
// set that way would on the input faded in at the change, and during the
// fade nothing louder than the two sides together. Switched off, the band is
// the dry signal at once. Carried into the new structure, the old
// states rang: a High Cut at 1 kHz, Q 2, its Slope alternating 3 and 4
// block by block, peaked at 12 where either slope held gives under 0.5.
TEST(EqBand, AStructureChangeCrossFadesIntoTheNewShapeStartedFromRest) {
  struct Change {
    uint8_t type_from, slope_from, type_to, slope_to;
    bool on_from, on_to;
  };
  const Change changes[] = {{0, 3, 0, 4, true, true},  {0, 4, 0, 3, true, true}, {1, 0, 0, 2, true, true},
                            {0, 2, 2, 2, true, true},  {3, 1, 7, 1, true, true}, {5, 0, 6, 3, true, true},
                            {0, 3, 0, 3, false, true}, {0, 3, 0, 3, true, false}};
  const uint32_t fade = eq_band_fade_length(kRate);
  EXPECT_EQ(fade, 192u);
  constexpr size_t kBefore = 4000, kAfter = 4000;
  std::vector<float> input = sine(220.0f, 0.3f, kBefore + kAfter);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (float& v : input) v += noise(rng);
  for (const Change& c : changes) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type_from) << " slope " << int(c.slope_from) << " on "
                                    << c.on_from << " to type " << int(c.type_to) << " slope " << int(c.slope_to)
                                    << " on " << c.on_to);
    EqBandParams from = bell(1000.0f, 6.0f), to = from;
    from.q = to.q = 2.0f;
    from.band_type = c.type_from;
    from.slope = c.slope_from;
    from.on = c.on_from;
    to.band_type = c.type_to;
    to.slope = c.slope_to;
    to.on = c.on_to;
    EqBand band(kRate);
    eq_band_set_params(band, from);
    std::vector<float> x = input, old_side = input;
    if (c.on_from) eq_band_process_mono(band, context(), std::span<float>(x.data(), kBefore), {});
    // An off band in a bank that plays is heard once switched on.
    band.heard = true;
    // What the old setting would have gone on to play.
    EqBand kept = band;
    if (c.on_from) eq_band_process_mono(kept, context(), std::span<float>(old_side.data() + kBefore, kAfter), {});
    eq_band_set_params(band, to);
    eq_band_process_mono(band, context(), std::span<float>(x.data() + kBefore, kAfter), {});

    std::vector<float> fresh(input.begin() + kBefore, input.end());
    if (c.on_to) {
      for (size_t i = 0; i < fade; ++i) {
        fresh[i] *= std::min(static_cast<float>(i + 1) / static_cast<float>(fade), 1.0f);
      }
      EqBand started(kRate);
      eq_band_set_params(started, to);
      eq_band_process_mono(started, context(), fresh, {});
    }
    for (size_t i = fade; i < kAfter; ++i) ASSERT_EQ(x[kBefore + i], fresh[i]) << "sample " << i << " after";
    for (size_t i = 0; i < fade; ++i) {
      const float bound = std::fabs(old_side[kBefore + i]) + std::fabs(fresh[i]);
      EXPECT_LE(std::fabs(x[kBefore + i]), bound + 1e-6f) << "sample " << i << " of the fade";
    }
  }
}

TEST(EqBand, AFrequencyChangeMadeWhileOnlyAnalysingIsDesignedByTheNextUpdate) {
  EqBand band(kRate);
  eq_band_set_params(band, bell(1000.0f, 6.0f));
  std::vector<float> x(32, 0.0f);
  eq_band_update_block(band, context(), x, x, {});
  eq_band_set_params(band, bell(3000.0f, 6.0f));
  band.freq = 3000.0f;
  eq_band_analyse_block(band, context(), x, x, {});
  EXPECT_EQ(band.designed_freq, 1000.0f) << "analysis designed the chains";
  eq_band_update_block(band, context(), x, x, {});
  EXPECT_EQ(band.designed_freq, 3000.0f);
}

TEST(EqBand, AttackAndReleaseOfZeroFollowTheLevelAtOnce) {
  EqBand band(kRate);
  EqBandParams p = bell(1000.0f, 0.0f);
  p.attack_ms = 0.0f;
  p.release_ms = -5.0f;
  eq_band_set_params(band, p);
  EXPECT_EQ(band.attack_coef, 0.0f);
  EXPECT_EQ(band.release_coef, 0.0f);
  p.attack_ms = 10.0f;
  eq_band_set_params(band, p);
  EXPECT_FLOAT_EQ(band.attack_coef, std::exp(-1.0f / (0.01f * kRate)));
}

}  // namespace
}  // namespace orvane::equalizer
