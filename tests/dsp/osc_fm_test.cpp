#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/osc/osc_fm2.h"
#include "common/dsp/osc/osc_fm3.h"
#include "common/dsp/random.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kSecond = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// Magnitudes of a one-second block, scaled so that a sine of amplitude a
// reads a at its 1 Hz bin.
std::vector<float> amplitude_spectrum(const std::vector<float>& signal) {
  FftProcessor fft = fft_new(static_cast<uint32_t>(signal.size()));
  std::vector<float> mag(signal.size() / 2);
  fft_forward(fft, signal.data(), static_cast<uint32_t>(signal.size()), mag.data(), static_cast<uint32_t>(mag.size()));
  for (float& m : mag) m *= 2.0f / static_cast<float>(signal.size());
  return mag;
}

// The lowest spectral peak above 20 Hz with at least a tenth of the largest
// magnitude, in Hz.
int fundamental_hz(const std::vector<float>& mag) {
  const float top = *std::max_element(mag.begin() + 20, mag.end());
  for (size_t k = 21; k + 1 < mag.size(); ++k) {
    if (mag[k] >= 0.1f * top && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) return int(k);
  }
  return -1;
}

// The cyclic phase change from a to b, in (-0.5, 0.5].
double cyclic_step(float a, float b) {
  double d = double(b) - double(a);
  if (d > 0.5) d -= 1.0;
  if (d <= -0.5) d += 1.0;
  return d;
}

template <typename Osc, typename Process>
std::vector<float> render_left(Osc& osc, Process process, int samples) {
  std::vector<float> out(samples);
  for (int i = 0; i < samples; ++i) out[i] = process(osc).first;
  return out;
}

// ================================================================ FM2

TEST(Fm2OscillatorSetup, NewOscillatorStartsSilentAtPhaseZero) {
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  ASSERT_EQ(osc.voices.size(), 1u);
  EXPECT_EQ(osc.feedback_memory.size(), 1u);
  EXPECT_EQ(osc.feedback_memory_prev.size(), 1u);
  EXPECT_EQ(osc.voices[0].carrier_phase, 0.0f);
  EXPECT_EQ(osc.voices[0].modulator_phase, 0.0f);
  const auto [l, r] = fm2_oscillator_process(osc);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
  EXPECT_GT(osc.voices[0].carrier_phase, 0.0f);
}

TEST(Fm2OscillatorSetup, UnisonClampsAndResizesEveryVoiceList) {
  struct Case {
    uint64_t count;
    float detune;
    uint64_t voices;
    float stored_detune;
  };
  const Case cases[] = {{0, 2.0f, 1, 1.0f}, {20, -1.0f, 16, 0.0f}, {5, 0.3f, 5, 0.3f}, {3, kNaN, 3, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Fm2Oscillator osc = fm2_oscillator_new(kRate);
    fm2_oscillator_set_unison(osc, c.count, c.detune);
    EXPECT_EQ(osc.unison_voices, c.voices);
    EXPECT_EQ(osc.voices.size(), c.voices);
    EXPECT_EQ(osc.feedback_memory.size(), c.voices);
    EXPECT_EQ(osc.feedback_memory_prev.size(), c.voices);
    EXPECT_EQ(osc.unison_detune, c.stored_detune);
  }
}

TEST(Fm2OscillatorSetup, ShrinkThenGrowKeepsSurvivorsAndSeedsNewcomers) {
  seed_thread_random(21);
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  fm2_oscillator_set_unison(osc, 4, 0.5f);
  for (int i = 0; i < 10; ++i) fm2_oscillator_process(osc);
  const Fm2Oscillator before = osc;
  fm2_oscillator_set_unison(osc, 2, 0.5f);
  fm2_oscillator_set_unison(osc, 4, 0.5f);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(osc.voices[i].carrier_phase, before.voices[i].carrier_phase);
    EXPECT_EQ(osc.voices[i].modulator_phase, before.voices[i].modulator_phase);
    EXPECT_EQ(osc.feedback_memory[i], before.feedback_memory[i]);
    EXPECT_EQ(osc.feedback_memory_prev[i], before.feedback_memory_prev[i]);
  }
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_NE(osc.voices[i].carrier_phase, before.voices[i].carrier_phase);
    EXPECT_NE(osc.voices[i].carrier_phase, osc.voices[i].modulator_phase);
    EXPECT_EQ(osc.feedback_memory[i], 0.0f);
    EXPECT_EQ(osc.feedback_memory_prev[i], 0.0f);
  }

  fm2_oscillator_reset(osc);
  EXPECT_NE(osc.voices[0].carrier_phase, before.voices[0].carrier_phase);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(osc.feedback_memory[i], 0.0f);
    EXPECT_EQ(osc.feedback_memory_prev[i], 0.0f);
  }
  fm2_oscillator_restart_phase(osc);
  for (const Fm2Voice& v : osc.voices) {
    EXPECT_EQ(v.carrier_phase, 0.0f);
    EXPECT_EQ(v.modulator_phase, 0.0f);
  }
}

// With depth 0 the modulator has no say: a plain sine at the frequency,
// whatever ratio, offset, phase offset and feedback hold.
TEST(Fm2OscillatorRender, DepthZeroIsAPlainSine) {
  struct Case {
    float ratio, offset, phase_offset, feedback;
    bool average;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.0f, 0.0f, false},
      {3.7f, -800.0f, 0.3f, 1.0f, false},
      {0.01f, 500.0f, 1.0f, 0.6f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    Fm2Oscillator osc = fm2_oscillator_new(kRate);
    osc.frequency = 1000.0f;
    osc.fm_depth = 0.0f;
    osc.ratio = c.ratio;
    osc.modulator_offset = c.offset;
    osc.modulator_phase_offset = c.phase_offset;
    osc.feedback = c.feedback;
    osc.feedback_average = c.average;
    for (int i = 0; i < 500; ++i) {
      const auto [l, r] = fm2_oscillator_process(osc);
      EXPECT_NEAR(l, std::sin(kTwoPi * 1000.0 * i / kRate), 1e-4) << i;
      EXPECT_EQ(l, r);
    }
  }
}

TEST(Fm2OscillatorRender, DetunedVoicesRunASemitoneApart) {
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  fm2_oscillator_set_unison(osc, 2, 1.0f);
  fm2_oscillator_restart_phase(osc);
  osc.fm_depth = 0.0f;
  fm2_oscillator_process(osc);
  const float inc = 440.0f / kRate;
  EXPECT_EQ(osc.voices[0].carrier_phase, inc * std::exp2(-1.0f / 12.0f));
  EXPECT_EQ(osc.voices[1].carrier_phase, inc * std::exp2(1.0f / 12.0f));
  EXPECT_FLOAT_EQ(osc.voices[1].modulator_phase, inc * std::exp2(1.0f / 12.0f));
}

// Voice 0 at +1 and voice 1 at -1: with full spread they land in opposite
// channels, with none they cancel. The spread is written directly between
// renders, as the front end does, and must take effect at once.
TEST(Fm2OscillatorRender, SpreadPlacesVoicesAndFollowsDirectWrites) {
  struct Step {
    float spread;
    float left, right;
  };
  const Step steps[] = {{1.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, -1.0f}};
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  fm2_oscillator_set_unison(osc, 2, 0.0f);
  osc.fm_depth = 0.0f;
  osc.frequency = 0.1f;  // the phases barely move between steps
  for (const Step& s : steps) {
    SCOPED_TRACE(s.spread);
    osc.voices[0].carrier_phase = 0.25f;
    osc.voices[1].carrier_phase = 0.75f;
    osc.unison_spread = s.spread;
    const auto [l, r] = fm2_oscillator_process(osc);
    EXPECT_NEAR(l, s.left, 1e-6f);
    EXPECT_NEAR(r, s.right, 1e-6f);
  }
  // One voice: both channels equal and detune and spread change nothing.
  Fm2Oscillator one = fm2_oscillator_new(kRate);
  fm2_oscillator_set_unison(one, 1, 1.0f);
  one.unison_spread = 0.3f;
  for (int i = 0; i < 200; ++i) {
    const auto [l, r] = fm2_oscillator_process(one);
    EXPECT_EQ(l, r);
    EXPECT_EQ(l, one.feedback_memory[0]);
  }
}

TEST(Fm2OscillatorRender, PhasesWrapIntoUnitRangeFromEitherSide) {
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  osc.frequency = 24000.0f;  // half a cycle per sample
  osc.fm_depth = 0.0f;
  osc.voices[0].carrier_phase = 0.5f;
  // A modulator 1000 Hz below zero runs backwards through 0.
  osc.ratio = 0.01f;
  osc.modulator_offset = -1000.0f;
  osc.voices[0].modulator_phase = 0.01f;
  fm2_oscillator_process(osc);
  EXPECT_EQ(osc.voices[0].carrier_phase, 0.0f);  // exactly 1.0 is stored as 0
  const float mod_inc = 0.01f * 0.5f + -1000.0f / kRate;
  EXPECT_NEAR(osc.voices[0].modulator_phase, 1.0f + (0.01f + mod_inc), 1e-6f);
}

// The feedback value of the second sample is the first output, or half of it
// when averaging with the (cleared) sample before. The modulator is held
// still at phase 0 so the feedback alone sets m, and the carrier's second
// advance reads m back: (m + 1) · inc.
TEST(Fm2OscillatorRender, FeedbackUsesLastOrMeanOfLastTwoOutputs) {
  struct Case {
    bool average;
    float fed_back;  // of the first output, 1
  };
  for (const Case c : {Case{false, 1.0f}, Case{true, 0.5f}}) {
    SCOPED_TRACE(c.average);
    Fm2Oscillator osc = fm2_oscillator_new(kRate);
    osc.frequency = 480.0f;          // inc 0.01
    osc.modulator_offset = -480.0f;  // modulator increment exactly 0
    osc.feedback = 0.125f;
    osc.feedback_average = c.average;
    fm2_oscillator_reset(osc);
    osc.voices[0] = Fm2Voice{0.25f, 0.0f};
    EXPECT_EQ(fm2_oscillator_process(osc).first, 1.0f);
    EXPECT_EQ(osc.voices[0].modulator_phase, 0.0f);
    EXPECT_FLOAT_EQ(osc.voices[0].carrier_phase, 0.26f);  // fed back 0: m = 0
    fm2_oscillator_process(osc);
    const double m = std::sin(kTwoPi * 0.125 * c.fed_back);
    EXPECT_NEAR(osc.voices[0].carrier_phase, 0.26 + (m + 1.0) * 0.01, 1e-6);
  }
}

// Frequency modulation with peak deviation depth·f at modulator frequency
// ratio·f has index β = depth / ratio; its spectrum has lines at f ± k·fm
// with amplitudes |J_k(β)|.
TEST(Fm2OscillatorSpectrum, SidebandsFollowBesselAmplitudes) {
  struct Case {
    float frequency, ratio, depth;
  };
  for (const Case c : {Case{4000.0f, 0.125f, 0.25f}, Case{6000.0f, 0.125f, 0.125f}}) {
    const double beta = c.depth / c.ratio;
    SCOPED_TRACE(beta);
    Fm2Oscillator osc = fm2_oscillator_new(kRate);
    osc.frequency = c.frequency;
    osc.ratio = c.ratio;
    osc.fm_depth = c.depth;
    const std::vector<float> mag = amplitude_spectrum(render_left(osc, fm2_oscillator_process, kSecond));
    const int fm = static_cast<int>(c.frequency * c.ratio);
    for (int k = -4; k <= 4; ++k) {
      const int bin = static_cast<int>(c.frequency) + k * fm;
      EXPECT_NEAR(mag[bin], std::fabs(std::cyl_bessel_j(std::abs(k), beta)), 0.01) << "k=" << k;
    }
    // Nothing between the lines.
    EXPECT_LT(mag[static_cast<int>(c.frequency) + fm / 2], 0.01f);
  }
}

// Ten minutes with the modulator 1000 Hz below zero (440·1 − 1000 = −560 Hz):
// phases stay in [0, 1), the modulator keeps its rate to the end, and the
// output keeps moving.
TEST(Fm2OscillatorRun, TenMinutesWithNegativeModulatorOffset) {
  Fm2Oscillator osc = fm2_oscillator_new(kRate);
  osc.modulator_offset = -1000.0f;
  osc.feedback = 0.5f;
  osc.feedback_average = true;
  const int64_t total = int64_t(600) * kSecond;
  const int64_t last_second = total - kSecond;
  double cycles = 0.0;
  float lo = 0.0f, hi = 0.0f;
  bool in_range = true, finite = true;
  for (int64_t i = 0; i < total; ++i) {
    const float before = osc.voices[0].modulator_phase;
    const auto [l, r] = fm2_oscillator_process(osc);
    const Fm2Voice& v = osc.voices[0];
    in_range = in_range && v.carrier_phase >= 0.0f && v.carrier_phase < 1.0f && v.modulator_phase >= 0.0f &&
               v.modulator_phase < 1.0f;
    finite = finite && std::isfinite(l) && std::isfinite(r);
    if (i >= last_second) {
      cycles += cyclic_step(before, v.modulator_phase);
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  }
  EXPECT_TRUE(in_range);
  EXPECT_TRUE(finite);
  EXPECT_NEAR(cycles, -560.0, 0.05);
  EXPECT_GT(hi - lo, 1.5f);
}

// ================================================================ FM3

TEST(Fm3OscillatorSetup, SettersMapControlsToRoutingAndRatios) {
  struct ShapeCase {
    float x;
    uint8_t algorithm;
  };
  for (const ShapeCase c : {ShapeCase{0.0f, 0}, ShapeCase{0.33f, 0}, ShapeCase{0.5f, 1}, ShapeCase{0.999f, 2},
                            ShapeCase{1.0f, 3}, ShapeCase{1e9f, 3}, ShapeCase{-2.0f, 0}, ShapeCase{kNaN, 0}}) {
    Fm3Oscillator osc = fm3_oscillator_new(kRate);
    fm3_oscillator_set_shape(osc, c.x);
    EXPECT_EQ(osc.algorithm, c.algorithm) << c.x;
  }
  struct RatioCase {
    float x, m2, m3;
  };
  for (const RatioCase c :
       {RatioCase{-1.0f, 0.25f, 0.01f}, RatioCase{1.0f, 4.25f, 4.25f}, RatioCase{0.0f, 2.25f, 0.25f},
        RatioCase{-5.0f, 0.01f, 0.01f}, RatioCase{kNaN, 0.01f, 0.01f}}) {
    Fm3Oscillator osc = fm3_oscillator_new(kRate);
    fm3_oscillator_set_skew(osc, c.x);
    fm3_oscillator_set_formant(osc, c.x);
    EXPECT_EQ(osc.m2_ratio, c.m2) << c.x;
    EXPECT_EQ(osc.m3_ratio, c.m3) << c.x;
  }
}

TEST(Fm3OscillatorSetup, UnisonClampsAndKeepsSurvivingVoices) {
  seed_thread_random(9);
  Fm3Oscillator osc = fm3_oscillator_new(kRate);
  fm3_oscillator_set_unison(osc, 0, 2.0f);
  EXPECT_EQ(osc.voices, 1u);
  EXPECT_EQ(osc.unison_detune, 1.0f);
  fm3_oscillator_set_unison(osc, 40, -1.0f);
  EXPECT_EQ(osc.voices, 16u);
  EXPECT_EQ(osc.op_phases.size(), 16u);
  EXPECT_EQ(osc.last_out.size(), 16u);
  EXPECT_EQ(osc.prev_out.size(), 16u);
  EXPECT_EQ(osc.unison_detune, 0.0f);

  Fm3Oscillator grow = fm3_oscillator_new(kRate);
  for (int i = 0; i < 7; ++i) fm3_oscillator_process(grow);
  const Fm3Oscillator before = grow;
  fm3_oscillator_set_unison(grow, 4, 0.0f);
  EXPECT_EQ(grow.op_phases[0], before.op_phases[0]);
  EXPECT_EQ(grow.last_out[0], before.last_out[0]);
  EXPECT_EQ(grow.prev_out[0], before.prev_out[0]);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NE(grow.op_phases[i][0], grow.op_phases[i][1]);
    EXPECT_EQ(grow.last_out[i], 0.0f);
  }
  fm3_oscillator_reset(grow);
  EXPECT_NE(grow.op_phases[0], before.op_phases[0]);
  EXPECT_EQ(grow.last_out[0], 0.0f);
  fm3_oscillator_restart_phase(grow);
  const auto first = fm3_oscillator_process(grow);
  EXPECT_EQ(first.first, 0.0f);
  EXPECT_EQ(first.second, 0.0f);
}

// Fresh, with equal ratios: the three phases stay equal and the output is
// sin(2πp + 2π(sin 2πp + sin 2πp)) in both channels.
TEST(Fm3OscillatorRender, FreshParallelRoutingMatchesClosedForm) {
  Fm3Oscillator osc = fm3_oscillator_new(kRate);
  for (int i = 0; i < 400; ++i) {
    const double p = 440.0 * i / kRate;
    const double expected = std::sin(kTwoPi * p + kTwoPi * 2.0 * std::sin(kTwoPi * p));
    const auto [l, r] = fm3_oscillator_process(osc);
    EXPECT_NEAR(l, expected, 1e-3) << i;
    EXPECT_EQ(l, r);
  }
}

TEST(Fm3OscillatorRender, RoutingAndFeedbackByAlgorithm) {
  const auto run = [](float shape, float feedback) {
    Fm3Oscillator osc = fm3_oscillator_new(kRate);
    osc.m2_ratio = 1.5f;
    osc.m3_ratio = 2.5f;
    fm3_oscillator_set_shape(osc, shape);
    osc.feedback = feedback;
    std::vector<float> out = render_left(osc, fm3_oscillator_process, 256);
    out.push_back(osc.last_out[0]);  // the history is kept in every routing
    return out;
  };
  EXPECT_EQ(run(0.0f, 0.0f), run(0.5f, 0.0f));  // 0 and 1 are the same routing
  EXPECT_NE(run(0.0f, 0.0f), run(0.999f, 0.0f));
  EXPECT_NE(run(0.999f, 0.0f), run(1.0f, 0.0f));
  struct Case {
    float shape;
    bool feedback_matters;
  };
  for (const Case c : {Case{0.0f, true}, Case{0.5f, true}, Case{0.9f, true}, Case{1.0f, false}}) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(run(c.shape, 0.0f) != run(c.shape, 0.8f), c.feedback_matters);
    EXPECT_NE(run(c.shape, 0.8f).back(), 0.0f);
  }
}

TEST(Fm3OscillatorRender, AbsoluteM3AboveThresholdIgnoresDetune) {
  struct Case {
    float abs_freq;
    bool absolute;
  };
  for (const Case c : {Case{0.1f, false}, Case{0.11f, true}, Case{3000.0f, true}}) {
    SCOPED_TRACE(c.abs_freq);
    Fm3Oscillator osc = fm3_oscillator_new(kRate);
    fm3_oscillator_set_unison(osc, 3, 1.0f);
    fm3_oscillator_restart_phase(osc);
    osc.m3_ratio = 2.0f;
    osc.m3_abs_freq = c.abs_freq;
    fm3_oscillator_process(osc);
    for (size_t i = 0; i < 3; ++i) {
      const float carrier = osc.op_phases[i][0];
      const float expected = c.absolute ? c.abs_freq / kRate : carrier * 2.0f;
      EXPECT_FLOAT_EQ(osc.op_phases[i][2], expected) << i;
    }
    EXPECT_LT(osc.op_phases[0][0], osc.op_phases[2][0]);  // the carriers are detuned
  }
}

// Additive routing with every phase at a quarter (three quarter) cycle gives
// y = 3 (-3). Written directly, the spread must act at the next sample.
TEST(Fm3OscillatorRender, SpreadPlacesVoicesAndFollowsDirectWrites) {
  struct Step {
    float spread;
    float left, right;
  };
  // Voice 0 gives +3, voice 1 gives -3. Full spread: each alone in its
  // channel, 2·√½·3 / √2 = 3; no spread: both centred, they cancel.
  const Step steps[] = {{1.0f, 3.0f, -3.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 3.0f, -3.0f}};
  Fm3Oscillator osc = fm3_oscillator_new(kRate);
  fm3_oscillator_set_unison(osc, 2, 1.0f);
  osc.algorithm = 3;
  osc.frequency = 0.1f;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.spread);
    osc.op_phases[0] = {0.25f, 0.25f, 0.25f};
    osc.op_phases[1] = {0.75f, 0.75f, 0.75f};
    osc.unison_spread = s.spread;
    const auto [l, r] = fm3_oscillator_process(osc);
    EXPECT_NEAR(l, s.left, 1e-5f);
    EXPECT_NEAR(r, s.right, 1e-5f);
  }
}

// Equal ratios and phases make the parallel routing a phase modulation by
// 2·sin at index 2π each: β = 4π, lines at f ± k·fm with |J_k(4π)|.
TEST(Fm3OscillatorSpectrum, ParallelRoutingSidebandsFollowBessel) {
  Fm3Oscillator osc = fm3_oscillator_new(kRate);
  osc.frequency = 5000.0f;
  osc.m2_ratio = 0.05f;
  osc.m3_ratio = 0.05f;
  const std::vector<float> mag = amplitude_spectrum(render_left(osc, fm3_oscillator_process, kSecond));
  const double beta = 4.0 * 3.14159265358979;
  for (int k = -8; k <= 8; ++k) {
    EXPECT_NEAR(mag[5000 + k * 250], std::fabs(std::cyl_bessel_j(std::abs(k), beta)), 0.01) << "k=" << k;
  }
  EXPECT_LT(mag[5125], 0.01f);
}

// Additive routing: three lines of amplitude 1. Under detune the carriers
// move a semitone while an absolute M3 stays put.
TEST(Fm3OscillatorSpectrum, AdditiveRoutingMixesThreeSines) {
  struct Case {
    uint64_t voices;
    int carrier_bin, m2_bin;
    float carrier_amp, m3_amp;
  };
  const float half_root2 = std::sqrt(0.5f);
  for (const Case c : {Case{1, 1000, 1500, 1.0f, 1.0f}, Case{2, 944, 1416, half_root2, 2.0f * half_root2}}) {
    SCOPED_TRACE(c.voices);
    Fm3Oscillator osc = fm3_oscillator_new(kRate);
    fm3_oscillator_set_unison(osc, c.voices, 1.0f);
    fm3_oscillator_restart_phase(osc);
    osc.unison_spread = 0.0f;
    osc.algorithm = 3;
    osc.frequency = 1000.0f;
    osc.m2_ratio = 1.5f;
    osc.m3_abs_freq = 3000.0f;
    const std::vector<float> mag = amplitude_spectrum(render_left(osc, fm3_oscillator_process, kSecond));
    EXPECT_NEAR(mag[3000], c.m3_amp, 0.01f);
    if (c.voices == 1) {
      EXPECT_NEAR(mag[c.carrier_bin], c.carrier_amp, 0.01f);
      EXPECT_NEAR(mag[c.m2_bin], c.carrier_amp, 0.01f);
    } else {
      EXPECT_LT(mag[1000], 0.05f);  // no carrier left at the undetuned pitch
      // 1000·2^(−1/12) = 943.9 Hz falls between bins: most of its line is
      // in the two nearest.
      EXPECT_GT(mag[c.carrier_bin] + mag[c.carrier_bin - 1], 0.8f * c.carrier_amp);
    }
  }
}

// ================================================================ both kinds

template <typename Osc, typename Process, typename Regrow>
void check_one_second(Osc& osc, Process process, Regrow regrow, uint64_t voices, float bound) {
  std::vector<float> left(kSecond);
  float peak = 0.0f;
  testhost::AllocWatch::begin_counting();
  regrow(osc);  // voices dropped and regrown after set-up reuse the storage
  for (int i = 0; i < kSecond; ++i) {
    const auto [l, r] = process(osc);
    left[i] = l;
    peak = std::max({peak, std::fabs(l), std::fabs(r)});
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_LE(peak, bound);
  const std::vector<float> mag = amplitude_spectrum(left);
  EXPECT_NEAR(fundamental_hz(mag), 440, voices == 1 ? 0 : 2);
}

TEST(FmOscillatorRun, OneSecondAt440HzIsBoundedAndAllocationFree) {
  for (const uint64_t voices : {uint64_t{1}, uint64_t{16}}) {
    SCOPED_TRACE(voices);
    seed_thread_random(17);
    // Every voice's sample is within ±1 (±3 additive); a voice's gain is at
    // most 2·√½, and the sum is scaled by 1/√n.
    const float gain_sum = voices == 1 ? 1.0f : std::sqrt(static_cast<float>(voices)) * 2.0f * 0.70710677f;
    {
      SCOPED_TRACE("FM2");
      Fm2Oscillator osc = fm2_oscillator_new(kRate);
      fm2_oscillator_set_unison(osc, voices, 0.05f);
      osc.feedback = 0.3f;
      osc.unison_spread = 0.7f;
      fm2_oscillator_reset(osc);
      const auto regrow = [voices](Fm2Oscillator& o) {
        fm2_oscillator_set_unison(o, 1, 0.05f);
        fm2_oscillator_set_unison(o, voices, 0.05f);
      };
      check_one_second(osc, fm2_oscillator_process, regrow, voices, gain_sum + 1e-5f);
    }
    {
      SCOPED_TRACE("FM3");
      Fm3Oscillator osc = fm3_oscillator_new(kRate);
      fm3_oscillator_set_unison(osc, voices, 0.05f);
      osc.algorithm = 3;
      osc.m2_ratio = 2.0f;
      osc.m3_ratio = 3.0f;
      osc.unison_spread = 0.7f;
      fm3_oscillator_reset(osc);
      const auto regrow = [voices](Fm3Oscillator& o) {
        fm3_oscillator_set_unison(o, 1, 0.05f);
        fm3_oscillator_set_unison(o, voices, 0.05f);
      };
      check_one_second(osc, fm3_oscillator_process, regrow, voices, 3.0f * gain_sum + 1e-5f);
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
