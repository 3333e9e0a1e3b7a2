#include "common/dsp/osc/osc_twist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kSecond = 48000;

struct Render {
  std::vector<float> left;
  std::vector<float> right;
};

// An oscillator as the synthesizer sets one up for a note: engine, 440 Hz,
// unison applied, controls, then a reset.
TwistOscillator make(TwistEngine engine, uint64_t voices = 1, float a = 0.5f, float b = 0.5f, float c = 0.5f,
                     float hz = 440.0f, float rate = kRate) {
  TwistOscillator osc = twist_oscillator_new(rate);
  twist_oscillator_set_engine(osc, engine);
  twist_oscillator_set_base_frequency(osc, hz);
  twist_oscillator_set_unison(osc, voices, 0.1f);
  twist_oscillator_set_controls(osc, a, b, c);
  twist_oscillator_reset(osc);
  return osc;
}

Render render(TwistOscillator& osc, uint32_t n, float pm = 0.0f) {
  Render r;
  r.left.resize(n);
  r.right.resize(n);
  for (uint32_t i = 0; i < n; ++i) std::tie(r.left[i], r.right[i]) = twist_oscillator_process(osc, pm);
  return r;
}

float peak(const std::vector<float>& x) {
  float m = 0.0f;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

bool all_finite(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Magnitude spectrum with 1 Hz bins (one second at 48 kHz).
std::vector<float> spectrum(const std::vector<float>& x) {
  FftProcessor fft = fft_new(static_cast<uint32_t>(x.size()));
  std::vector<float> mag(x.size() / 2);
  fft_forward(fft, x.data(), static_cast<uint32_t>(x.size()), mag.data(), static_cast<uint32_t>(mag.size()));
  return mag;
}

// The fundamental in Hz (1 Hz bins): the strongest bin within 20 Hz above
// the lowest bin (over 20 Hz) that reaches a tenth of the strongest one, so
// that a harmonic outweighing the fundamental, or sidebands of a periodic
// restart around it, do not mislead it.
float fundamental_hz(const std::vector<float>& x) {
  const std::vector<float> mag = spectrum(x);
  const float top = *std::max_element(mag.begin() + 20, mag.end());
  for (size_t k = 20; k < mag.size(); ++k) {
    if (mag[k] >= 0.1f * top) {
      const auto end = mag.begin() + static_cast<std::ptrdiff_t>(std::min(k + 21, mag.size()));
      return static_cast<float>(std::max_element(mag.begin() + static_cast<std::ptrdiff_t>(k), end) - mag.begin());
    }
  }
  return 0.0f;
}

// Every phase the record keeps, for the [0, 1) invariant.
std::vector<float> phases_of(const TwistOscillator& osc) {
  std::vector<float> p = {osc.main_phase, osc.mod_phase, osc.kick_phase, osc.snare_phase};
  p.insert(p.end(), osc.partial_phases.begin(), osc.partial_phases.end());
  p.insert(p.end(), osc.chord_phases.begin(), osc.chord_phases.end());
  p.insert(p.end(), osc.hat_phases.begin(), osc.hat_phases.end());
  for (const TwistVoice& v : osc.voice_list) p.push_back(v.phase);
  return p;
}

// ---------------------------------------------------------------------------
// Every engine: pitch, bounds, real time

struct EngineCase {
  TwistEngine engine;
  float pitch_hz;       // fundamental at 440 Hz and controls 0.5; 0: unpitched
  float bound;          // largest magnitude at controls 0.5
  float extreme_bound;  // largest magnitude at extreme controls and pitches
};

// Pitches at controls 0.5: Harmonic stretches even its first partial by 5 %,
// Chords detunes its root by −1.5 %, the string stretches its period by 5 %.
// Bounds: the saw stack sums at most 16 voices of 0.71 over 4; the folder is
// 2·sin; the partial sum is at most Σ sqrt(1/k)/4; chords 1.3; the "Noise"
// section is feed-forward with coefficients summing below 4; the modal
// resonators ring up to about 1/sin θ of their ping at low pitches; the rest
// are unity-gain filters, envelopes or clamped lines.
constexpr EngineCase kEngines[] = {
    {TwistEngine::VirtualAnalog, 440.0f, 2.9f, 4.0f}, {TwistEngine::Wavefolder, 440.0f, 2.0f, 2.0f},
    {TwistEngine::TwoOperatorFm, 440.0f, 1.0f, 1.0f}, {TwistEngine::Harmonic, 462.0f, 1.7f, 1.7f},
    {TwistEngine::Noise, 0.0f, 4.0f, 4.0f},           {TwistEngine::Chords, 433.4f, 1.3f, 1.3f},
    {TwistEngine::FilteredNoise, 0.0f, 2.0f, 2.0f},   {TwistEngine::AnalogKick, 0.0f, 1.0f, 1.0f},
    {TwistEngine::AnalogSnare, 0.0f, 1.0f, 1.0f},     {TwistEngine::Vowels, 0.0f, 2.0f, 4.0f},
    {TwistEngine::GranularCloud, 0.0f, 1.5f, 1.5f},   {TwistEngine::InharmonicString, 419.0f, 1.0f, 1.0f},
    {TwistEngine::ModalResonator, 0.0f, 3.0f, 12.0f}, {TwistEngine::ParticleNoise, 0.0f, 2.0f, 4.0f},
    {TwistEngine::AnalogHiHat, 0.0f, 2.0f, 2.0f},
};

TEST(TwistEngines, EveryEngineAt440HzPitchedBoundedAndAllocationFree) {
  for (const EngineCase& ec : kEngines) {
    for (uint64_t voices : {1u, 16u}) {
      SCOPED_TRACE(std::string(twist_engine_label(ec.engine)) + " voices " + std::to_string(voices));
      TwistOscillator osc = make(ec.engine, voices);
      Render r;
      r.left.resize(kSecond);
      r.right.resize(kSecond);
      testhost::AllocWatch::begin_counting();
      for (uint32_t i = 0; i < kSecond; ++i) std::tie(r.left[i], r.right[i]) = twist_oscillator_process(osc, 0.0f);
      EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
      ASSERT_TRUE(all_finite(r.left) && all_finite(r.right));
      EXPECT_LE(std::max(peak(r.left), peak(r.right)), ec.bound);
      EXPECT_GT(peak(r.left) + peak(r.right), 0.01f) << "silent";
      if (ec.pitch_hz > 0.0f) {
        std::vector<float> mono(kSecond);
        for (uint32_t i = 0; i < kSecond; ++i) mono[i] = r.left[i] + r.right[i];
        EXPECT_NEAR(fundamental_hz(mono), ec.pitch_hz, 2.0f);
      }
      for (float p : phases_of(osc)) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
      }
    }
  }
}

// Settings that drive each engine hardest (extreme controls, high and
// zero frequency, pm) stay finite and bounded.
TEST(TwistEngines, ExtremeSettingsStayFinite) {
  for (const EngineCase& ec : kEngines) {
    for (float ctl : {0.0f, 1.0f}) {
      for (float hz : {0.0f, 20.0f, 15000.0f}) {
        SCOPED_TRACE(std::string(twist_engine_label(ec.engine)) + " ctl " + std::to_string(ctl) + " hz " +
                     std::to_string(hz));
        TwistOscillator osc = make(ec.engine, 4, ctl, ctl, ctl, hz, 44100.0f);
        const Render r = render(osc, 8000, 0.7f);
        ASSERT_TRUE(all_finite(r.left) && all_finite(r.right));
        EXPECT_LE(std::max(peak(r.left), peak(r.right)), ec.extreme_bound);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Selection and controls

TEST(TwistSelection, ShapeBinsPickEngines) {
  struct Case {
    float x;
    TwistEngine expected;
  };
  const Case cases[] = {
      {0.0f, TwistEngine::VirtualAnalog},  {1.0f / 16, TwistEngine::Wavefolder},
      {0.25f, TwistEngine::VirtualAnalog}, {0.3f, TwistEngine::VirtualAnalog},
      {5.0f / 16, TwistEngine::Noise},     {15.0f / 16, TwistEngine::AnalogHiHat},
      {1.0f, TwistEngine::AnalogHiHat},    {2.0f, TwistEngine::AnalogHiHat},
      {-1.0f, TwistEngine::VirtualAnalog}, {std::nanf(""), TwistEngine::VirtualAnalog},
  };
  TwistOscillator osc = twist_oscillator_new(kRate);
  for (const Case& c : cases) {
    twist_oscillator_set_shape(osc, c.x);
    EXPECT_EQ(osc.engine, c.expected) << c.x;
  }
  // The editor writes engine e as e / 16, which lands in bin e.
  for (TwistEngine e : kTwistEngines) {
    twist_oscillator_set_shape(osc, static_cast<float>(e) / 16.0f);
    EXPECT_EQ(osc.engine, e) << twist_engine_label(e);
  }
}

TEST(TwistSelection, SkewSetsBothFirstControlsAndFormantTheThird) {
  TwistOscillator osc = twist_oscillator_new(kRate);
  twist_oscillator_set_skew(osc, 0.3f);
  twist_oscillator_set_formant(osc, 7.0f);
  EXPECT_EQ(osc.control_a, 0.3f);
  EXPECT_EQ(osc.control_b, 0.3f);
  EXPECT_EQ(osc.control_c, 1.0f);
  twist_oscillator_set_skew(osc, -2.0f);
  EXPECT_EQ(osc.control_a, 0.0f);
  EXPECT_EQ(osc.control_b, 0.0f);
  EXPECT_EQ(osc.control_c, 1.0f);
}

// Switching engines clears nothing: an engine switched away from and back
// resumes exactly where it stopped.
TEST(TwistSelection, SwitchingBackResumesTheEngine) {
  TwistOscillator a = make(TwistEngine::Harmonic, 1, 0.8f, 0.2f, 0.3f);
  TwistOscillator b = a;
  render(a, 100);
  twist_oscillator_set_engine(a, TwistEngine::Noise);
  render(a, 50);
  twist_oscillator_set_engine(a, TwistEngine::Harmonic);
  const Render ra = render(a, 50);
  const Render rb = render(b, 150);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ra.left[i], rb.left[100 + i]) << i;
}

// The coefficients cached by the setters match those of an oscillator set
// up fresh with the final settings, whatever the order of the setters (a
// pitch change refreshes only the pitch-dependent terms).
TEST(TwistSelection, CachedCoefficientsFollowEverySetter) {
  for (TwistEngine e : kTwistEngines) {
    SCOPED_TRACE(twist_engine_label(e));
    TwistOscillator moved = make(e, 3, 0.1f, 0.9f, 0.2f, 300.0f);
    twist_oscillator_set_base_frequency(moved, 150.0f);
    twist_oscillator_set_engine(moved, e == TwistEngine::Noise ? TwistEngine::Harmonic : TwistEngine::Noise);
    twist_oscillator_set_skew(moved, 0.7f);
    twist_oscillator_set_base_frequency(moved, 523.0f);
    twist_oscillator_set_engine(moved, e);
    twist_oscillator_set_formant(moved, 0.35f);
    twist_oscillator_set_base_frequency(moved, 610.0f);
    twist_oscillator_reset(moved);
    TwistOscillator fresh = make(e, 3, 0.7f, 0.7f, 0.35f, 610.0f);
    twist_noise_set_state(99);
    const Render a = render(moved, 3000, 0.3f);
    twist_noise_set_state(99);
    const Render b = render(fresh, 3000, 0.3f);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
  }
}

// ---------------------------------------------------------------------------
// Unison

TEST(TwistUnison, CountIsClampedToOneToSixteenWithoutAllocating) {
  TwistOscillator osc = twist_oscillator_new(kRate);
  EXPECT_TRUE(osc.voice_list.empty());
  struct Case {
    uint64_t count, voices;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{16, 16}, Case{17, 16}, Case{1000000, 16}}) {
    testhost::AllocWatch::begin_counting();
    twist_oscillator_set_unison(osc, c.count, 0.2f);
    EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u) << c.count;
    EXPECT_EQ(osc.voices, c.voices);
    EXPECT_EQ(osc.voice_list.size(), c.voices);
  }
  twist_oscillator_set_unison(osc, 0, 0.2f);
  EXPECT_EQ(osc.voice_list[0].gain_left, 0.5f);
  EXPECT_EQ(osc.voice_list[0].gain_right, 0.5f);
}

TEST(TwistUnison, LayoutGainsAndDetune) {
  TwistOscillator osc = twist_oscillator_new(kRate);
  twist_oscillator_set_unison(osc, 4, 1.0f);
  twist_oscillator_set_unison_spread(osc, 1.0f);
  EXPECT_NEAR(osc.voice_list[0].gain_left, 0.70710677f, 1e-6f);
  EXPECT_NEAR(osc.voice_list[0].gain_right, 0.0f, 1e-6f);
  EXPECT_NEAR(osc.voice_list[3].gain_left, 0.0f, 1e-6f);
  EXPECT_NEAR(osc.voice_list[3].gain_right, 0.70710677f, 1e-6f);
  // The outermost voices sit one semitone below and above the base.
  const float inc = 440.0f / kRate;
  EXPECT_NEAR(osc.voice_list[0].increment / inc, std::pow(2.0f, -1.0f / 12.0f), 1e-6f);
  EXPECT_NEAR(osc.voice_list[3].increment / inc, std::pow(2.0f, 1.0f / 12.0f), 1e-6f);

  // Detune 3 acts as 1; the stored value stays unclamped.
  TwistOscillator wide = twist_oscillator_new(kRate);
  twist_oscillator_set_unison(wide, 4, 3.0f);
  EXPECT_EQ(wide.unison_detune, 3.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wide.voice_list[i].increment, osc.voice_list[i].increment);

  // Spread 0 centres every voice.
  twist_oscillator_set_unison_spread(osc, 0.0f);
  for (const TwistVoice& v : osc.voice_list) {
    EXPECT_NEAR(v.gain_left, 0.5f, 1e-6f);
    EXPECT_NEAR(v.gain_right, 0.5f, 1e-6f);
  }

  // A frequency change retunes the voices but keeps phases and gains.
  render(osc, 10);
  const std::vector<TwistVoice> before = osc.voice_list;
  twist_oscillator_set_base_frequency(osc, 880.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(osc.voice_list[i].phase, before[i].phase);
    EXPECT_EQ(osc.voice_list[i].gain_left, before[i].gain_left);
    EXPECT_NEAR(osc.voice_list[i].increment, 2.0f * before[i].increment, 1e-7f);
  }
}

TEST(TwistUnison, VirtualAnalogFirstSamplesAndEmptyList) {
  TwistOscillator fresh = twist_oscillator_new(kRate);
  EXPECT_EQ(twist_oscillator_process(fresh, 0.0f), std::make_pair(0.0f, 0.0f));

  TwistOscillator osc = make(TwistEngine::VirtualAnalog, 1);
  const float inc = 440.0f / kRate;
  const auto [l, r] = twist_oscillator_process(osc, 0.0f);
  EXPECT_FLOAT_EQ(l, 0.5f * (2.0f * inc - 1.0f));
  EXPECT_EQ(l, r);
}

// ---------------------------------------------------------------------------
// Output stage

TEST(TwistOutputStage, GateBypassedPassesTheEngineUnchanged) {
  TwistOscillator gated = make(TwistEngine::Chords, 1, 0.2f, 0.5f, 1.0f);
  TwistOscillator plain = make(TwistEngine::Chords, 1, 0.2f, 0.5f, 1.0f);
  // Chords with control_c = 1: right is 1.3/0.7 times left.
  for (int i = 0; i < 200; ++i) {
    const auto [l, r] = twist_oscillator_process(plain, 0.0f);
    EXPECT_EQ(plain.lpg_level, 1.0f);
    if (std::fabs(l) > 1e-3f) {
      EXPECT_NEAR(r / l, 1.3f / 0.7f, 1e-4f);
    }
  }
  twist_oscillator_set_aux_mix(gated, 1.0f);
  for (int i = 0; i < 200; ++i) {
    const auto [l, r] = twist_oscillator_process(gated, 0.0f);
    EXPECT_EQ(l, r);
  }
}

TEST(TwistOutputStage, GateRisesFromSilenceThenDecaysOrHolds) {
  struct Case {
    float response, decay;
    bool holds;  // decay 0: stays open after the rise
  };
  for (Case c : {Case{0.5f, 0.0f, true}, Case{0.2f, 0.1f, false}, Case{0.0f, 0.02f, false}}) {
    SCOPED_TRACE(c.response);
    TwistOscillator osc = make(TwistEngine::TwoOperatorFm);
    twist_oscillator_set_lpg(osc, c.response, c.decay);
    twist_oscillator_reset(osc);
    twist_oscillator_process(osc, 0.0f);
    const float rise = kRate * (c.response * 0.1f + 0.001f);
    EXPECT_FLOAT_EQ(osc.lpg_level, 1.0f - std::exp(-1.0f / rise));
    float top = 0.0f;
    for (uint32_t i = 0; i < 3 * kSecond; ++i) {
      const auto [l, r] = twist_oscillator_process(osc, 0.0f);
      ASSERT_GE(osc.lpg_level, 0.0f);
      ASSERT_LE(osc.lpg_level, 1.0f);
      ASSERT_LE(std::fabs(l), 1.0f);
      top = std::max(top, osc.lpg_level);
    }
    EXPECT_GE(top, 0.999f);
    if (c.holds) {
      EXPECT_GE(osc.lpg_level, 0.999f);
    } else {
      EXPECT_LT(osc.lpg_level, 1e-3f);
    }
  }
}

// A closed gate darkens as well as quietens: at a low level its one-pole
// keeps far less of a high tone than of a low one.
TEST(TwistOutputStage, GateLowPassFollowsTheLevel) {
  auto rms_at = [](float hz) {
    TwistOscillator osc = make(TwistEngine::Harmonic, 1, 0.0f, 0.0f, 0.0f, hz);
    twist_oscillator_set_lpg(osc, 1.0f, 0.0f);
    twist_oscillator_reset(osc);
    const Render r = render(osc, 480);  // level still low: 10 ms into a 4.8 s rise
    double sum = 0.0;
    for (size_t i = 240; i < 480; ++i) sum += r.left[i] * r.left[i];
    return std::sqrt(sum / 240.0);
  };
  EXPECT_GT(rms_at(100.0f), 5.0 * rms_at(8000.0f));
}

// ---------------------------------------------------------------------------
// Pitched engines

TEST(TwistPitched, WavefolderShapesAndGuards) {
  // Drive 1, pure sine, no offset: 2·sin(0.5·sin(2π·fr)), peak 2·sin(0.5).
  TwistOscillator sine = make(TwistEngine::Wavefolder, 1, 0.0f, 0.0f, 0.5f);
  const Render rs = render(sine, 2000);
  EXPECT_NEAR(peak(rs.left), 2.0f * std::sin(0.5f), 1e-4f);

  // Triangle only: 2·sin(0.5·tri) with tri the band-limited triangle, which
  // at 100 Hz stays within a hair of the naive one a sample earlier (the
  // second difference is centred on the previous phase).
  TwistOscillator tri = make(TwistEngine::Wavefolder, 1, 0.0f, 1.0f, 0.5f, 100.0f);
  const double inc100 = 100.0 / 48000.0;
  for (int i = 0; i < 960; ++i) {
    const double x = std::fmod(static_cast<double>(tri.main_phase) - inc100 + 1.0, 1.0);
    const float expected = 2.0f * std::sin(0.5f * static_cast<float>(x <= 0.5 ? 4 * x - 1 : 3 - 4 * x));
    const float out = twist_oscillator_process(tri, 0.0f).first;
    if (std::fabs(x - 0.5) > 0.01 && x > 0.01 && x < 0.99) {
      ASSERT_NEAR(out, expected, 5e-4f) << i;
    }
  }

  // A frequency change mid-cycle puts no spike into the triangle.
  TwistOscillator jump = make(TwistEngine::Wavefolder, 1, 0.0f, 1.0f, 0.5f, 200.0f);
  render(jump, 37);
  twist_oscillator_set_base_frequency(jump, 300.0f);
  EXPECT_LE(peak(render(jump, 500).left), 2.0f * std::sin(0.5f) + 1e-3f);

  // Frequency 0 would divide 0 by 0: the output holds the triangle's value.
  TwistOscillator still = make(TwistEngine::Wavefolder, 1, 0.5f, 0.7f, 0.5f, 0.0f);
  const Render r0 = render(still, 100);
  EXPECT_TRUE(all_finite(r0.left));
}

TEST(TwistPitched, TwoOperatorFmIgnoresControls) {
  TwistOscillator a = make(TwistEngine::TwoOperatorFm, 1, 0.0f, 0.0f, 0.0f);
  TwistOscillator b = make(TwistEngine::TwoOperatorFm, 1, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(render(a, 1000).left, render(b, 1000).left);
}

TEST(TwistPitched, HarmonicPartialCountAndRollOff) {
  struct Case {
    float a, b;
  };
  // One partial (a = 0), or all rolled off but the fundamental (b = 1): a
  // unit sine either way.
  for (Case c : {Case{0.0f, 0.3f}, Case{1.0f, 1.0f}}) {
    TwistOscillator osc = make(TwistEngine::Harmonic, 1, c.a, c.b, 0.0f);
    const float norm = c.a == 0.0f ? 1.0f : 4.0f;  // sum / sqrt(N)
    const float inc = 440.0f / kRate;
    for (int i = 1; i <= 500; ++i) {
      const float out = twist_oscillator_process(osc, 0.0f).first;
      ASSERT_NEAR(out * norm, std::sin(6.2831855f * std::fmod(inc * i, 1.0f)), 2e-3f) << i;
    }
  }
  // All 16 partials sound with a = 1 and no roll-off: the 16th at 7040 Hz.
  TwistOscillator full = make(TwistEngine::Harmonic, 1, 1.0f, 0.0f, 0.0f);
  const std::vector<float> mag = spectrum(render(full, kSecond).left);
  EXPECT_GT(mag[7040], 0.1f * mag[440]);
  EXPECT_LT(mag[7480], 1e-3f * mag[440]);
}

TEST(TwistPitched, ChordRatios) {
  struct Case {
    float a;
    float third, fifth;
  };
  for (Case c :
       {Case{0.0f, 1.25f, 1.5f}, Case{0.5f, 1.2f, 1.5f}, Case{0.7f, 1.189f, 1.414f}, Case{1.0f, 1.25f, 1.6f}}) {
    TwistOscillator osc = make(TwistEngine::Chords, 1, c.a, 0.0f, 0.0f, 100.0f);
    twist_oscillator_process(osc, 0.0f);
    const float root = osc.chord_phases[0];
    EXPECT_NEAR(osc.chord_phases[1] / root, c.third, 1e-5f);
    EXPECT_NEAR(osc.chord_phases[2] / root, c.fifth, 1e-5f);
    EXPECT_NEAR(osc.chord_phases[3] / root, 2.0f, 1e-5f);
  }
}

// ---------------------------------------------------------------------------
// Noise and percussion engines

TEST(TwistNoise, GeneratorIsXorshift32) {
  twist_noise_set_state(1);
  EXPECT_EQ(twist_noise(), 270369.0f * 2.3283064e-10f * 2.0f - 1.0f);
  EXPECT_EQ(twist_noise_state(), 270369u);
  twist_noise_set_state(0x12345678u);
  for (int i = 0; i < 100000; ++i) {
    const float v = twist_noise();
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
  }
}

// Energy of a render in [lo, hi) Hz.
double band_energy(const std::vector<float>& mag, size_t lo, size_t hi) {
  double e = 0.0;
  for (size_t k = lo; k < hi; ++k) e += static_cast<double>(mag[k]) * mag[k];
  return e;
}

// "Noise" against a direct evaluation of its section: the low-pass,
// band-pass and high-pass numerators weighted by control_a, with every
// delayed term read from the two past noise inputs.
TEST(TwistNoise, NoiseSectionMatchesItsReference) {
  for (float a : {0.0f, 0.25f, 0.5f, 1.0f}) {
    for (float c : {0.0f, 0.1f, 0.5f}) {
      SCOPED_TRACE(std::to_string(a) + " " + std::to_string(c));
      const float b = 0.3f;
      TwistOscillator osc = make(TwistEngine::Noise, 1, a, b, c);
      const float f = std::clamp((b * b * 19980.0f + 20.0f) / kRate, 0.0001f, 0.45f);
      const float w = f * 6.2831855f;
      const float cw = std::cos(w);
      const float alpha = std::sin(w) * std::max(1.0f - 0.99f * (4.0f * c + 0.5f), 0.001f);
      const float wl = std::max(1 - 2 * a, 0.0f), wb = 1 - std::fabs(2 * a - 1), wh = std::max(2 * a - 1, 0.0f);
      const float b0 = wl * (1 - cw) / 2 + wb * alpha + wh * (1 + cw) / 2;
      const float b1 = wl * (1 - cw) - wh * (1 + cw);
      const float b2 = wl * (1 - cw) / 2 - wb * alpha + wh * (1 + cw) / 2;
      const float a0 = 1 + alpha;
      twist_noise_set_state(4242);
      const Render r = render(osc, 300);
      twist_noise_set_state(4242);
      float x1 = 0.0f, x2 = 0.0f;
      for (int i = 0; i < 300; ++i) {
        const float x = twist_noise();
        const float y = (b0 * x + b1 * x1 + b2 * x2) / a0 - ((1 - alpha) * x2 - 2 * cw * x1) / a0;
        x2 = x1;
        x1 = x;
        ASSERT_NEAR(r.left[i], y, 1e-5f) << i;
      }
    }
  }
}

// The band-pass recursion must stay bounded at every cutoff, including high
// ones (where a recursion on one stored value would run away), and centre
// its band on the cutoff.
TEST(TwistNoise, FilteredNoiseIsAStableBandPass) {
  for (float rate : {44100.0f, 48000.0f}) {
    for (float b : {0.0f, 0.4f, 0.8f, 1.0f}) {
      for (float c : {0.0f, 0.1f, 0.5f, 1.0f}) {
        TwistOscillator osc = make(TwistEngine::FilteredNoise, 1, 0.5f, b, c, 440.0f, rate);
        const Render r = render(osc, kSecond);
        ASSERT_TRUE(all_finite(r.left));
        EXPECT_LE(peak(r.left), 2.0f) << b << " " << c;
      }
    }
  }
  TwistOscillator osc = make(TwistEngine::FilteredNoise, 1, 0.5f, 0.5f, 0.0f);
  const float centre = 0.25f * 19980.0f + 20.0f;  // 5015 Hz
  const std::vector<float> mag = spectrum(render(osc, kSecond).left);
  const auto c = static_cast<size_t>(centre);
  EXPECT_GT(band_energy(mag, c - 500, c + 500), 4.0 * band_energy(mag, 100, 1100));
  EXPECT_GT(band_energy(mag, c - 500, c + 500), 4.0 * band_energy(mag, 15000, 16000));
}

TEST(TwistPercussion, KickDecaysOnceAndWaitsForReset) {
  TwistOscillator osc = make(TwistEngine::AnalogKick, 1, 0.5f, 0.0f, 0.5f);
  const float k = 0.995f;
  const float e = std::pow(k, 3.0f);
  const float first = twist_oscillator_process(osc, 0.0f).first;
  const float advance = (6.0f * 440.0f * e + 440.0f * (1.0f - e)) / kRate;
  EXPECT_FLOAT_EQ(first, k * std::sin(advance * 2.0f * 3.1415927f));
  uint32_t silent_from = 0;
  for (uint32_t i = 1; i < 3000; ++i) {
    twist_oscillator_process(osc, 0.0f);
    if (osc.kick_env == 0.0f && silent_from == 0) silent_from = i;
  }
  EXPECT_EQ(silent_from, 1378u);  // zero-based: sample 1379
  EXPECT_EQ(peak(render(osc, 1000).left), 0.0f);
  // The trigger is spent: a kick selected again stays silent until a reset.
  twist_oscillator_set_engine(osc, TwistEngine::Noise);
  render(osc, 10);
  twist_oscillator_set_engine(osc, TwistEngine::AnalogKick);
  EXPECT_EQ(peak(render(osc, 1000).left), 0.0f);
  twist_oscillator_reset(osc);
  EXPECT_GT(peak(render(osc, 1000).left), 0.5f);
}

// Self-restarting envelopes: sample indexes where the envelope is back at 1.
TEST(TwistPercussion, SnareAndHiHatRestartPeriods) {
  struct Case {
    TwistEngine engine;
    uint32_t period;
  };
  for (Case c : {Case{TwistEngine::AnalogSnare, 342}, Case{TwistEngine::AnalogHiHat, 66}}) {
    SCOPED_TRACE(twist_engine_label(c.engine));
    TwistOscillator osc = make(c.engine, 1, 0.5f, 0.0f, 0.0f);
    std::vector<uint32_t> restarts;
    for (uint32_t i = 0; i < 4 * c.period + 1; ++i) {
      twist_oscillator_process(osc, 0.0f);
      const float env = c.engine == TwistEngine::AnalogSnare ? osc.snare_tone_env : osc.hat_env;
      if (env == 1.0f) restarts.push_back(i);
    }
    EXPECT_EQ(restarts, (std::vector<uint32_t>{0, c.period, 2 * c.period, 3 * c.period, 4 * c.period}));
  }
}

TEST(TwistPercussion, HiHatIsHighPassedMetal) {
  TwistOscillator osc = make(TwistEngine::AnalogHiHat, 1, 0.5f, 1.0f, 0.5f);
  const std::vector<float> mag = spectrum(render(osc, kSecond).left);
  // High-pass at 10 kHz: little energy below 2 kHz compared with above 8 kHz.
  EXPECT_GT(band_energy(mag, 8000, 23000), 20.0 * band_energy(mag, 20, 2000));
}

TEST(TwistNoise, ParticleResonatorCount) {
  struct Case {
    float a;
    size_t active;
  };
  for (Case c : {Case{0.0f, 2u}, Case{0.5f, 5u}, Case{1.0f, 8u}}) {
    TwistOscillator osc = make(TwistEngine::ParticleNoise, 1, c.a, 0.3f, 0.5f);
    render(osc, 100);
    size_t active = 0;
    for (const Biquad2& s : osc.particle_states) active += (s.y1 != 0.0f || s.y2 != 0.0f) ? 1 : 0;
    EXPECT_EQ(active, c.active) << c.a;
  }
}

// ---------------------------------------------------------------------------
// Resonator and texture engines

// Vowels and Granular Cloud do not follow the pitch; the modal resonator's
// first and last ratio sets are the same.
TEST(TwistTexture, EnginesThatIgnoreASetting) {
  struct Case {
    TwistEngine engine;
    float a1, hz1, a2, hz2;
  };
  for (Case c : {Case{TwistEngine::Vowels, 0.3f, 110.0f, 0.3f, 1760.0f},
                 Case{TwistEngine::GranularCloud, 0.7f, 110.0f, 0.7f, 1760.0f},
                 Case{TwistEngine::ModalResonator, 0.0f, 440.0f, 1.0f, 440.0f}}) {
    SCOPED_TRACE(twist_engine_label(c.engine));
    TwistOscillator x = make(c.engine, 1, c.a1, 0.4f, 0.6f, c.hz1);
    TwistOscillator y = make(c.engine, 1, c.a2, 0.4f, 0.6f, c.hz2);
    x.control_b = y.control_b = 0.4f;
    twist_noise_set_state(777);
    const Render rx = render(x, 5000);
    twist_noise_set_state(777);
    const Render ry = render(y, 5000);
    EXPECT_EQ(rx.left, ry.left);
    EXPECT_GT(peak(rx.left), 0.0f);
  }
}

TEST(TwistTexture, VowelFormantsFollowTheTable) {
  struct Case {
    float a, b;
    float f1;  // strongest formant, F1 × shift
  };
  for (Case c : {Case{0.0f, 1.0f, 700.0f}, Case{0.0f, 0.0f, 350.0f}, Case{1.0f, 1.0f, 300.0f}}) {
    TwistOscillator osc = make(TwistEngine::Vowels, 1, c.a, c.b, 0.5f);
    const std::vector<float> mag = spectrum(render(osc, kSecond).left);
    const auto f = static_cast<size_t>(c.f1);
    // The first formant band holds more energy than an equal band between
    // the formants.
    EXPECT_GT(band_energy(mag, f - 50, f + 50), 3.0 * band_energy(mag, 4000, 4100)) << c.a << " " << c.b;
  }
}

// The cloud's output against a direct reading of its ring with the counter
// as a float, as long as a float counts exactly (below 2^24).
TEST(TwistTexture, GranularMatchesItsReferenceAndTapCount) {
  TwistOscillator zero = make(TwistEngine::GranularCloud, 1, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(peak(render(zero, 2000).left), 0.0f);  // one tap at offset 0, weight 0

  TwistOscillator osc = make(TwistEngine::GranularCloud, 1, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(osc.cache.grain_length, 480u);
  osc.grain_write_count = (1u << 24) - 3000;
  float fcount = static_cast<float>(osc.grain_write_count);
  for (int i = 0; i < 3000; ++i) {
    const float out = twist_oscillator_process(osc, 0.0f).first;
    fcount += 1.0f;
    const uint64_t g = 480;
    const auto n = static_cast<uint64_t>(fcount);
    const uint64_t base = (n > g ? n - g : 0) % 2048;
    float h = 0.0f;
    int count = 0;
    for (uint64_t j = 0; j <= 8; ++j) {
      const uint64_t e = (173 * j) % g;
      const float win = 1.0f - std::fabs(2.0f * static_cast<float>(e) / static_cast<float>(g) - 1.0f);
      if (win > 0.0f) {
        h += win * osc.grain_buffer[(base + e) % 2048];
        ++count;
      }
    }
    ASSERT_EQ(out, h / static_cast<float>(count)) << i;
  }
  EXPECT_EQ(osc.grain_write_count, 1u << 24);
}

TEST(TwistTexture, StringReplucksAndStaysClamped) {
  TwistOscillator osc = make(TwistEngine::InharmonicString, 1, 0.0f, 1.0f, 1.0f, 480.0f);
  std::vector<uint32_t> plucks;
  float top = 0.0f;
  for (uint32_t i = 0; i < 3 * 6905 + 1; ++i) {
    top = std::max(top, std::fabs(twist_oscillator_process(osc, 0.0f).first));
    if (osc.string_excite == 0.999f) plucks.push_back(i);
  }
  EXPECT_EQ(plucks, (std::vector<uint32_t>{0, 6905, 2 * 6905, 3 * 6905}));
  EXPECT_LE(top, 1.0f);  // loop gain 1.98: the clamp holds it
  // 480 Hz at 48 kHz: a 100-sample period.
  TwistOscillator tone = make(TwistEngine::InharmonicString, 1, 0.0f, 0.5f, 0.5f, 480.0f);
  EXPECT_NEAR(fundamental_hz(render(tone, kSecond).left), 480.0f, 2.0f);
}

// Every pluck is heard, whatever the write position: a burst placed outside
// the period between the read and the write point would be overwritten before
// the read point reached it, leaving the string silent after a reset.
TEST(TwistTexture, StringSoundsAfterEveryPluck) {
  for (float hz : {110.0f, 440.0f, 1000.0f}) {
    SCOPED_TRACE(hz);
    TwistOscillator osc = make(TwistEngine::InharmonicString, 1, 0.0f, 0.0f, 0.0f, hz);  // loop gain 0.9
    const Render r = render(osc, 3 * 6905);
    for (uint32_t pluck : {0u, 6905u, 2u * 6905u}) {
      const float p = peak(std::vector<float>(r.left.begin() + pluck, r.left.begin() + pluck + 1000));
      EXPECT_GT(p, 0.1f) << pluck;
    }
  }
}

TEST(TwistTexture, ModalPingsWhenSilent) {
  TwistOscillator osc = make(TwistEngine::ModalResonator, 1, 0.5f, 0.0f, 0.5f);
  const uint32_t before = twist_noise_state();
  twist_oscillator_process(osc, 0.0f);
  EXPECT_NE(twist_noise_state(), before);  // pinged on the first sample
  uint32_t pings = 0;
  for (int i = 0; i < 10000; ++i) {
    const uint32_t s = twist_noise_state();
    twist_oscillator_process(osc, 0.0f);
    pings += twist_noise_state() != s ? 1 : 0;
  }
  EXPECT_GT(pings, 3u);  // rings down and pings again while held
}

TEST(TwistReset, ClearsStringKeepsGrainsAndRestarts) {
  TwistOscillator osc = make(TwistEngine::GranularCloud, 4, 1.0f, 0.5f, 0.5f);
  render(osc, 3000);
  twist_oscillator_set_engine(osc, TwistEngine::InharmonicString);
  render(osc, 3000);
  const auto grains = osc.grain_buffer;
  twist_oscillator_reset(osc);
  EXPECT_EQ(osc.grain_buffer, grains);
  EXPECT_TRUE(std::all_of(osc.string_buffer.begin(), osc.string_buffer.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(osc.grain_write_count, 0u);
  EXPECT_TRUE(osc.trigger);
  for (const TwistVoice& v : osc.voice_list) EXPECT_EQ(v.phase, 0.0f);
}

// ---------------------------------------------------------------------------
// Long runs: every engine started from the state a ten-minute note reaches
// (the grain counter past 2^24, phases a hair below 1, the string at the end
// of its ring), then rendered on: finite, bounded, still moving, phases in
// [0, 1).

TEST(TwistLongRun, EveryEngineKeepsRunningFromLateState) {
  const float almost_one = std::nextafter(1.0f, 0.0f);
  for (const EngineCase& ec : kEngines) {
    SCOPED_TRACE(twist_engine_label(ec.engine));
    TwistOscillator osc = make(ec.engine, 16);
    osc.grain_write_count = 10ull * 60 * 48000 - 100;  // ten minutes, past 2^24
    osc.string_write_pos = 2047;
    osc.main_phase = osc.mod_phase = osc.snare_phase = almost_one;
    osc.partial_phases.fill(almost_one);
    osc.chord_phases.fill(almost_one);
    osc.hat_phases.fill(almost_one);
    for (TwistVoice& v : osc.voice_list) v.phase = almost_one;
    if (ec.engine == TwistEngine::AnalogKick) osc.kick_phase = almost_one;
    const uint64_t count0 = osc.grain_write_count;
    const Render r = render(osc, kSecond / 4);
    ASSERT_TRUE(all_finite(r.left) && all_finite(r.right));
    EXPECT_LE(peak(r.left), ec.bound);
    for (float p : phases_of(osc)) {
      EXPECT_GE(p, 0.0f);
      EXPECT_LT(p, 1.0f);
    }
    // Still moving over the last 100 ms (the kick has rung out by design).
    if (ec.engine != TwistEngine::AnalogKick) {
      const auto [lo, hi] = std::minmax_element(r.left.end() - 4800, r.left.end());
      EXPECT_GT(*hi - *lo, 1e-3f);
    }
    if (ec.engine == TwistEngine::GranularCloud) {
      EXPECT_EQ(osc.grain_write_count, count0 + kSecond / 4);
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
