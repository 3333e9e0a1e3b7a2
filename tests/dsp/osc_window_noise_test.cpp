// The window and sample-and-hold noise oscillator kinds: pitch and bounds
// over one second with 1 and 16 voices, no allocation while rendering, the
// documented behaviours of each setting, and a ten-minute free run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/filters/filter.h"
#include "common/dsp/osc/osc_sh_noise.h"
#include "common/dsp/osc/osc_window.h"
#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

using testhost::AllocWatch;

constexpr float kRate = 48000.0f;
constexpr uint32_t kSecond = 48000;
constexpr double kTau = 6.283185307179586;

// The strongest bin of a one-second block (1 Hz per bin), from 20 Hz up.
uint32_t peak_hz(const std::vector<float>& x) {
  static FftProcessor fft(kSecond);  // planned once per test program
  std::vector<float> mag(kSecond / 2);
  fft_forward(fft, x.data(), kSecond, mag.data(), static_cast<uint32_t>(mag.size()));
  return static_cast<uint32_t>(std::max_element(mag.begin() + 20, mag.end()) - mag.begin());
}

// A one-frame, 2048-sample sine table built by the wavetable module.
WavetableHandle sine_table() {
  auto t = std::make_unique<Wavetable>();
  t->set_dimensions(2048, 1);
  t->frames.assign(1, std::vector<float>(2048));
  for (int i = 0; i < 2048; ++i) t->frames[0][i] = static_cast<float>(std::sin(kTau * i / 2048.0));
  wavetable_build_levels(*t);
  return wavetable_share(std::move(t));
}

// A table whose frame f reads the constant `values[f]` and which records the
// frames and level of the last two reads (one voice reads frame_a, then
// frame_b).
class SpyTable final : public WavetableSource {
 public:
  SpyTable(std::vector<float> values, uint32_t frame_len, uint32_t levels)
      : values_(std::move(values)), frame_len_(frame_len), levels_(levels) {}
  uint32_t frame_count() const override { return static_cast<uint32_t>(values_.size()); }
  uint32_t frame_len() const override { return frame_len_; }
  uint32_t level_count() const override { return levels_; }
  float read(uint32_t frame, uint32_t level, float) const override {
    frames[reads % 2] = frame;
    last_level = level;
    ++reads;
    return values_[std::min<size_t>(frame, values_.size() - 1)];
  }
  mutable uint32_t frames[2] = {99, 99};
  mutable uint32_t last_level = 99;
  mutable uint64_t reads = 0;

 private:
  std::vector<float> values_;
  uint32_t frame_len_;
  uint32_t levels_;
};

WindowOscillator window_with(WavetableHandle table, uint64_t voices, float detune) {
  WindowOscillator osc = window_osc_new(kRate);
  window_osc_set_table(osc, std::move(table));
  window_osc_set_unison(osc, voices, detune);
  window_osc_set_base_frequency(osc, 440.0f);
  return osc;
}

// ---------------------------------------------------------------------------
// Window oscillator

struct PitchCase {
  uint64_t voices;
  float detune;
  uint32_t tolerance_hz;  // detuned voices spread the peak over a few bins
};

TEST(OscWindow, OneSecondAt440HzIsBoundedAndAllocationFree) {
  const PitchCase cases[] = {PitchCase{1, 0.0f, 0}, PitchCase{16, 0.0f, 0}, PitchCase{16, 0.1f, 3}};
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    seed_thread_random(7);
    WindowOscillator osc = window_with(sine_table(), c.voices, c.detune);
    osc.window_shape = static_cast<uint8_t>(WindowShape::Hann);
    window_osc_reset(osc);
    std::vector<float> left(kSecond), right(kSecond), mono(kSecond);
    AllocWatch::begin_counting();
    for (uint32_t i = 0; i < kSecond; ++i) {
      const StereoSample s = window_osc_process(osc, 0.0f);
      left[i] = s.left;
      right[i] = s.right;
    }
    EXPECT_EQ(AllocWatch::end_counting(), 0u);
    float peak = 0.0f;
    for (uint32_t i = 0; i < kSecond; ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
      mono[i] = left[i] + right[i];
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 2.0f);
    EXPECT_NEAR(static_cast<double>(peak_hz(mono)), 440.0, c.tolerance_hz);
  }
}

// The frame mix, detune, pan and 1/sqrt(n) scale against a double-precision
// model of the same frame fed through filters built the same way.
struct MixCase {
  uint64_t voices;
  float detune;
  float spread;
  float position;
  float formant;
  uint8_t shape;
  float phase_mod;
};

TEST(OscWindow, MatchesAReferenceModel) {
  const MixCase cases[] = {
      MixCase{1, 1.0f, 1.0f, 0.0f, 1.0f, 0, 0.0f},    // one voice: 0.5 both sides, no detune
      MixCase{2, 0.0f, 1.0f, 0.0f, 1.0f, 1, 0.0f},    // hard left / hard right, 1/sqrt(2)
      MixCase{2, 0.0f, 0.0f, 0.5f, 1.0f, 2, 0.0f},    // spread 0: 0.5 both sides
      MixCase{4, 1.0f, 0.7f, 1.0f, 2.0f, 3, 0.0f},    // scale 0.5; position 1 on 4 frames
      MixCase{16, 0.5f, 1.0f, 0.4f, 0.5f, 8, 0.3f},   // phase mod shifts the read
      MixCase{3, 0.2f, 0.5f, 0.66f, 4.0f, 6, -2.0f},  // negative mod wraps upward
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    // Frames with different constants: the crossfade weight shows directly.
    auto spy = std::make_shared<SpyTable>(std::vector<float>{0.1f, -0.4f, 0.9f, 0.3f}, 2048, 1);
    WindowOscillator osc = window_with(spy, c.voices, c.detune);
    window_osc_set_unison_spread(osc, c.spread);
    window_osc_set_shape(osc, c.position);
    window_osc_set_formant(osc, c.formant);
    osc.window_shape = c.shape;
    window_osc_reset_phase(osc);

    Filter hp = filter_new(FilterType::Hp12, kRate), lp = filter_new(FilterType::Lp12, kRate);
    filter_set_params(hp, 1, 20.0f, 0.7f);
    filter_set_params(lp, 1, 20000.0f, 0.7f);
    Filter hp_r = hp, lp_r = lp;
    const double n = static_cast<double>(c.voices);
    const double pos = 3.0 * 0.99999 * c.position;
    const int fa = static_cast<int>(pos);
    const double t = pos - fa;
    const float values[4] = {0.1f, -0.4f, 0.9f, 0.3f};
    const double mixed = values[fa] * (1.0 - t) + values[std::min(fa + 1, 3)] * t;
    // Phases follow the oscillator's single-precision accumulation, so the
    // model and the oscillator meet a window's steps on the same frame.
    std::vector<float> phase(c.voices, 0.0f);
    for (int frame = 0; frame < 600; ++frame) {
      double l = 0.0, r = 0.0;
      for (uint64_t i = 0; i < c.voices; ++i) {
        const double s = c.voices == 1 ? 0.0 : static_cast<double>(i) / (n - 1.0) - 0.5;
        const float ratio = std::pow(2.0f, c.detune * (2.0f * static_cast<float>(s)) / 12.0f);
        float ph = phase[i] + c.phase_mod * 0.05f;
        ph -= std::floor(ph);
        const double v = window_shape_value(c.shape, static_cast<float>(ph)) * mixed;
        const double angle = c.spread * s * kTau / 4.0 + kTau / 8.0;
        const double gl = c.voices == 1 ? 0.5 : std::cos(angle) / std::sqrt(2.0);
        const double gr = c.voices == 1 ? 0.5 : std::sin(angle) / std::sqrt(2.0);
        l += gl * v;
        r += gr * v;
        phase[i] += c.voices == 1 ? 440.0f / 48000.0f : 440.0f / 48000.0f * ratio;
        if (phase[i] >= 1.0f) phase[i] -= 1.0f;
      }
      // Biquad steps run on until the next retarget, so retarget every frame.
      for (Filter* f : {&hp, &hp_r}) filter_set_params(*f, 1, 20.0f, 0.7f);
      for (Filter* f : {&lp, &lp_r}) filter_set_params(*f, 1, 20000.0f, 0.7f);
      const float want_l = filter_process(lp, filter_process(hp, static_cast<float>(l / std::sqrt(n))));
      const float want_r = filter_process(lp_r, filter_process(hp_r, static_cast<float>(r / std::sqrt(n))));
      const StereoSample got = window_osc_process(osc, c.phase_mod);
      ASSERT_NEAR(got.left, want_l, 2e-4) << "frame " << frame;
      ASSERT_NEAR(got.right, want_r, 2e-4) << "frame " << frame;
    }
  }
}

TEST(OscWindow, WindowCurvesAtKnownPoints) {
  struct Point {
    WindowShape shape;
    float u;
    float want;
  };
  const Point points[] = {
      {WindowShape::Hann, 0.0f, 0.0f},       {WindowShape::Hann, 0.5f, 1.0f},
      {WindowShape::Rectangle, 0.1f, 1.0f},  {WindowShape::Rectangle, 0.3f, -1.0f},
      {WindowShape::Rectangle, 0.6f, -1.0f}, {WindowShape::Rectangle, 0.9f, 1.0f},
      {WindowShape::Sine, 0.5f, 1.0f},       {WindowShape::Cosine, 0.25f, std::sin(3.1415927f * 0.25f)},
      {WindowShape::Hamming, 0.0f, 0.08f},   {WindowShape::Blackman, 0.5f, 1.0f},
      {WindowShape::Triangle, 0.25f, 0.5f},  {WindowShape::Saw, 1.0f, -1.0f},
      {WindowShape::Square, 0.49f, 1.0f},    {WindowShape::Square, 0.5f, -1.0f},
      {WindowShape::Saw, 2.0f, -1.0f},  // u is clamped to [0, 1]
  };
  for (const Point& p : points) {
    EXPECT_NEAR(window_shape_value(static_cast<uint8_t>(p.shape), p.u), p.want, 1e-6)
        << window_shape_label(static_cast<uint8_t>(p.shape)) << " at " << p.u;
  }
  EXPECT_EQ(window_shape_label(8), "Rectangle Window");
}

TEST(OscWindow, LevelAndFramesChosenAsDocumented) {
  struct Case {
    size_t frames;
    uint32_t levels;
    float formant;
    float position;
    uint32_t want_level;
    uint32_t want_frame_a;
    uint32_t want_frame_b;
  };
  const Case cases[] = {
      {4, 8, 1.0f, 1.0f, 4, 2, 3},  // floor(log2(2048 * 440 / 48000)) = 4; frames last-1 and last
      {4, 8, 0.5f, 0.0f, 4, 0, 1},  // formant below 1 picks the level of formant 1
      {4, 8, 4.0f, 0.5f, 6, 1, 2},  // formant 4: two levels up
      {4, 3, 4.0f, 0.5f, 2, 1, 2},  // limited to the last level
      {1, 8, 1.0f, 1.0f, 4, 0, 0},  // one frame always reads frame 0
      {4, 1, 1.0f, 0.0f, 0, 0, 1},  // a single level: level 0
  };
  for (const Case& c : cases) {
    auto spy = std::make_shared<SpyTable>(std::vector<float>(c.frames, 0.5f), 2048, c.levels);
    WindowOscillator osc = window_with(spy, 1, 0.0f);
    window_osc_set_formant(osc, c.formant);
    window_osc_set_shape(osc, c.position);
    window_osc_process(osc, 0.0f);
    ASSERT_EQ(spy->reads, 2u);
    EXPECT_EQ(spy->last_level, c.want_level) << "formant " << c.formant << " levels " << c.levels;
    EXPECT_EQ(spy->frames[0], c.want_frame_a) << "position " << c.position;
    EXPECT_EQ(spy->frames[1], c.want_frame_b) << "position " << c.position;
  }
}

TEST(OscWindow, TableAbsentThenAssigned) {
  WindowOscillator osc = window_osc_new(kRate);
  window_osc_set_unison(osc, 3, 0.5f);
  const std::vector<float> phases = osc.phases;
  for (int i = 0; i < 100; ++i) {
    const StereoSample s = window_osc_process(osc, 0.0f);
    ASSERT_EQ(s.left, 0.0f);
    ASSERT_EQ(s.right, 0.0f);
  }
  EXPECT_EQ(osc.phases, phases);  // nothing advanced
  window_osc_set_table(osc, sine_table());
  window_osc_process(osc, 0.0f);
  for (size_t i = 0; i < phases.size(); ++i) EXPECT_NE(osc.phases[i], phases[i]);
  window_osc_set_table(osc, nullptr);
  EXPECT_EQ(window_osc_process(osc, 0.0f).left, 0.0f);
}

TEST(OscWindow, PhaseModulationDoesNotAccumulate) {
  WindowOscillator a = window_with(sine_table(), 4, 0.3f);
  window_osc_reset_phase(a);
  WindowOscillator b = a;
  window_osc_process(a, 10.0f);
  window_osc_process(a, 0.0f);
  window_osc_process(b, 0.0f);
  window_osc_process(b, 0.0f);
  EXPECT_EQ(a.phases, b.phases);
}

TEST(OscWindow, SettersClampAndUnisonKeepsPhases) {
  WindowOscillator osc = window_osc_new(kRate);
  window_osc_set_base_frequency(osc, 0.0f);
  EXPECT_EQ(osc.frequency, 0.1f);
  window_osc_set_formant(osc, 9.0f);
  EXPECT_EQ(osc.formant, 4.0f);
  window_osc_set_formant(osc, 0.0f);
  EXPECT_EQ(osc.formant, 0.25f);
  window_osc_set_shape(osc, -1.0f);
  EXPECT_EQ(osc.position, 0.0f);
  window_osc_set_unison_spread(osc, 3.0f);
  EXPECT_EQ(osc.unison_spread, 1.0f);

  window_osc_set_unison(osc, 0, 5.0f);
  EXPECT_EQ(osc.voices, 1u);
  EXPECT_EQ(osc.unison_detune, 1.0f);
  window_osc_set_unison(osc, 40, -1.0f);
  EXPECT_EQ(osc.voices, 16u);
  EXPECT_EQ(osc.phases.size(), 16u);
  EXPECT_EQ(osc.unison_detune, 0.0f);
  for (float p : osc.phases) EXPECT_TRUE(p >= 0.0f && p < 1.0f);
  const std::vector<float> before = osc.phases;
  AllocWatch::begin_counting();
  window_osc_set_unison(osc, 2, 0.0f);
  window_osc_set_unison(osc, 16, 0.0f);  // growing back within the reserved room
  EXPECT_EQ(AllocWatch::end_counting(), 0u);
  EXPECT_EQ(osc.phases[0], before[0]);
  EXPECT_EQ(osc.phases[1], before[1]);
  window_osc_reset_phase(osc);
  for (float p : osc.phases) EXPECT_EQ(p, 0.0f);
  window_osc_reset(osc);
  for (float p : osc.phases) EXPECT_TRUE(p >= 0.0f && p < 1.0f);
  EXPECT_NE(osc.phases[0], osc.phases[1]);
}

TEST(OscWindow, LowcutAboveHighcutLeavesNothing) {
  WindowOscillator osc = window_with(sine_table(), 1, 0.0f);
  osc.window_shape = static_cast<uint8_t>(WindowShape::Hann);
  window_osc_set_lowcut(osc, 15000.0f);
  window_osc_set_highcut(osc, 100.0f);
  float tail = 0.0f;
  for (uint32_t i = 0; i < kSecond / 4; ++i) {
    const StereoSample s = window_osc_process(osc, 0.0f);
    if (i > kSecond / 8) tail = std::max(tail, std::fabs(s.left));
  }
  EXPECT_LT(tail, 0.01f);
}

// ---------------------------------------------------------------------------
// Sample-and-hold noise oscillator

// Renders n frames and returns the left channel.
std::vector<float> render_left(ShNoiseOscillator& osc, size_t n) {
  std::vector<float> out(n);
  for (float& v : out) v = sh_noise_process(osc).left;
  return out;
}

size_t first_nonzero(const std::vector<float>& x) {
  return static_cast<size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

// Counts the frames in which voice 0 draws a new level.
size_t level_changes(ShNoiseOscillator& osc, size_t frames) {
  size_t changes = 0;
  for (size_t i = 0; i < frames; ++i) {
    const float before = osc.held[0];
    sh_noise_process(osc);
    changes += osc.held[0] != before ? 1 : 0;
  }
  return changes;
}

TEST(OscShNoise, OneSecondIsBoundedAndAllocationFree) {
  const uint64_t cases[] = {1u, 16u};
  for (const uint64_t& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    seed_thread_random(11);
    ShNoiseOscillator osc = sh_noise_new(kRate);
    sh_noise_set_unison(osc, c, 0.3f);
    sh_noise_reset(osc);
    AllocWatch::begin_counting();
    float peak = 0.0f;
    double energy = 0.0;
    for (uint32_t i = 0; i < kSecond; ++i) {
      const StereoSample s = sh_noise_process(osc);
      ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right));
      peak = std::max({peak, std::fabs(s.left), std::fabs(s.right)});
      energy += static_cast<double>(s.left) * s.left;
    }
    EXPECT_EQ(AllocWatch::end_counting(), 0u);
    EXPECT_LT(peak, 2.0f);
    EXPECT_GT(energy / kSecond, 1e-3);
    // One level per 0.75 cycle of 440 Hz.
    sh_noise_set_unison(osc, 1, 0.0f);
    EXPECT_NEAR(static_cast<double>(level_changes(osc, kSecond)), 440.0 / 0.75, 2.0);
  }
}

TEST(OscShNoise, SilentUntilTheFirstCrossing) {
  // A fresh oscillator outputs exactly 0 until its first crossing: at 440 Hz
  // and width 0.5 that is frame 82 (0.75 / (440 / 48000) = 81.8).
  ShNoiseOscillator fresh = sh_noise_new(kRate);
  EXPECT_EQ(first_nonzero(render_left(fresh, 200)), 81u);

  // After a zero restart the first level comes after thr / inc frames.
  struct Case {
    float frequency;
    float width;
  };
  const Case cases[] = {{440.0f, 0.5f}, {440.0f, 0.0f}, {1000.0f, 0.9f}, {130.0f, 0.35f}};
  for (const Case& c : cases) {
    ShNoiseOscillator osc = sh_noise_new(kRate);
    sh_noise_set_base_frequency(osc, c.frequency);
    osc.width = c.width;
    sh_noise_reset(osc);
    render_left(osc, 1000);
    sh_noise_reset_phase(osc);
    const float thr = 0.5f * c.width + 0.5f;
    const auto frames = static_cast<size_t>(std::ceil(thr / (c.frequency / kRate)));
    size_t k = 0;
    while (osc.held[0] == 0.0f && k < 100000) sh_noise_process(osc), ++k;
    EXPECT_EQ(k, frames) << c.frequency << " Hz, width " << c.width;
  }
}

TEST(OscShNoise, UnisonLayout) {
  // Two voices, detune 1: voice 1 (right) runs 2^(1/12) faster than the note
  // and crosses first; with spread 1 the left channel carries only voice 0.
  ShNoiseOscillator osc = sh_noise_new(kRate);
  sh_noise_set_unison(osc, 2, 1.0f);
  sh_noise_reset_phase(osc);
  const float thr = 0.75f;
  const size_t fast = static_cast<size_t>(std::ceil(thr / (440.0 / 48000.0 * std::pow(2.0, 1.0 / 12.0))));
  const size_t slow = static_cast<size_t>(std::ceil(thr / (440.0 / 48000.0 * std::pow(2.0, -1.0 / 12.0))));
  ASSERT_LT(fast + 2, slow);
  for (size_t i = 1; i <= slow; ++i) {
    const StereoSample s = sh_noise_process(osc);
    if (i < fast) {
      ASSERT_EQ(s.right, 0.0f) << i;
    }
    if (i >= fast && i < slow) {
      ASSERT_LT(std::fabs(s.left), 1e-6f * std::fabs(s.right) + 1e-12f) << i;
      ASSERT_NE(s.right, 0.0f);
    }
  }
  // Spread 0: both channels carry the same mix (a fresh oscillator: the
  // filters above remember different histories).
  ShNoiseOscillator centred = sh_noise_new(kRate);
  sh_noise_set_unison(centred, 2, 1.0f);
  sh_noise_set_unison_spread(centred, 0.0f);
  sh_noise_reset(centred);
  for (int i = 0; i < 2000; ++i) {
    const StereoSample s = sh_noise_process(centred);
    ASSERT_NEAR(s.left, s.right, 1e-6f);
  }
  // One voice: identical channels and no detune whatever the field holds.
  ShNoiseOscillator one = sh_noise_new(kRate);
  one.unison_detune = 1.0f;
  ShNoiseOscillator ref = sh_noise_new(kRate);
  size_t a = 0, b = 0;
  while (one.held[0] == 0.0f && a < 100000) sh_noise_process(one), ++a;
  while (ref.held[0] == 0.0f && b < 100000) sh_noise_process(ref), ++b;
  ASSERT_NE(one.held[0], 0.0f) << "never sampled";
  EXPECT_EQ(a, b);
  const StereoSample s = sh_noise_process(one);
  EXPECT_EQ(s.left, s.right);
}

TEST(OscShNoise, UnisonResizeAndClamps) {
  ShNoiseOscillator osc = sh_noise_new(kRate);
  sh_noise_set_unison(osc, 0, 3.0f);
  EXPECT_EQ(osc.unison_voices, 1u);
  EXPECT_EQ(osc.unison_detune, 1.0f);
  sh_noise_set_unison(osc, 40, -1.0f);
  EXPECT_EQ(osc.unison_voices, 16u);
  EXPECT_EQ(osc.unison_detune, 0.0f);
  EXPECT_EQ(osc.held.size(), 16u);
  EXPECT_EQ(osc.reset_phases.size(), 16u);

  sh_noise_set_unison(osc, 4, 0.0f);
  for (int i = 0; i < 500; ++i) sh_noise_process(osc);
  osc.sync = 5.0f;
  for (int i = 0; i < 500; ++i) sh_noise_process(osc);
  const float p0 = osc.phases[0], p1 = osc.phases[1], h0 = osc.held[0], h1 = osc.held[1];
  const float dropped = osc.phases[3];
  AllocWatch::begin_counting();
  sh_noise_set_unison(osc, 2, 0.0f);
  EXPECT_EQ(osc.phases[0], p0);
  EXPECT_EQ(osc.phases[1], p1);
  EXPECT_EQ(osc.held[0], h0);
  EXPECT_EQ(osc.held[1], h1);
  sh_noise_set_unison(osc, 4, 0.0f);
  EXPECT_EQ(AllocWatch::end_counting(), 0u);
  EXPECT_NE(osc.phases[3], dropped);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_TRUE(osc.phases[i] >= 0.0f && osc.phases[i] < 1.0f);
    EXPECT_TRUE(osc.held[i] >= -1.0f && osc.held[i] < 1.0f);
    EXPECT_EQ(osc.reset_phases[i], 0.0f);
  }

  struct Freq {
    float in, want;
  };
  for (const Freq f : {Freq{0.0f, 0.1f}, Freq{-5.0f, 0.1f}, Freq{0.05f, 0.1f}, Freq{440.0f, 440.0f}}) {
    sh_noise_set_base_frequency(osc, f.in);
    EXPECT_EQ(osc.frequency, f.want);
  }
  sh_noise_set_lowcut(osc, 5.0f);
  EXPECT_EQ(osc.lowcut, 20.0f);
  sh_noise_set_highcut(osc, 30000.0f);
  EXPECT_EQ(osc.highcut, 20000.0f);
}

TEST(OscShNoise, CorrelationShapesTheLevels) {
  seed_thread_random(3);
  // Correlation 1 freezes the levels; the high-pass takes the output to 0.
  ShNoiseOscillator frozen = sh_noise_new(kRate);
  sh_noise_reset(frozen);
  frozen.correlation = 1.0f;
  const float level = frozen.held[0];
  ASSERT_NE(level, 0.0f);
  float tail = 0.0f;
  for (uint32_t i = 0; i < kSecond; ++i) {
    const float v = sh_noise_process(frozen).left;
    if (i > kSecond - 1000) tail = std::max(tail, std::fabs(v));
  }
  EXPECT_EQ(frozen.held[0], level);
  EXPECT_LT(tail, 1e-3f * std::fabs(level));

  // Correlation -1 negates the level at each crossing.
  ShNoiseOscillator flip = sh_noise_new(kRate);
  sh_noise_reset(flip);
  flip.correlation = -1.0f;
  float expect = flip.held[0];
  int crossings = 0;
  for (int i = 0; i < 2000; ++i) {
    const float before = flip.held[0];
    sh_noise_process(flip);
    if (flip.held[0] != before) {
      expect = -expect;
      ++crossings;
      ASSERT_EQ(flip.held[0], expect);
    }
  }
  EXPECT_GT(crossings, 10);

  // Correlation 0.9 smooths: successive levels are close.
  ShNoiseOscillator smooth = sh_noise_new(kRate);
  smooth.correlation = 0.9f;
  sh_noise_reset(smooth);
  for (int i = 0; i < 5000; ++i) {
    const float before = smooth.held[0];
    sh_noise_process(smooth);
    ASSERT_LE(std::fabs(smooth.held[0] - before), 0.1f * std::fabs(before) + 0.1f + 1e-6f);
  }
}

TEST(OscShNoise, SyncClockSetsTheLevelRate) {
  struct Case {
    float width;
    float sync;
    double per_second;  // new levels of voice 0 in one second at 440 Hz
  };
  const Case cases[] = {
      {0.5f, 0.0f, 440.0 / 0.75},                       // no reset clock
      {0.0f, 0.0f, 880.0},                              // two levels per cycle
      {0.0f, 7.0f, 440.0 * std::pow(2.0, 7.0 / 12.0)},  // one level per reset period
      {1.0f, 12.0f, 0.0},                               // the reset always comes first
      {0.0f, 24.0f, 0.0},
  };
  for (const Case& c : cases) {
    ShNoiseOscillator osc = sh_noise_new(kRate);
    osc.width = c.width;
    osc.sync = c.sync;
    level_changes(osc, 200);  // past the first reset-clock wrap
    EXPECT_NEAR(static_cast<double>(level_changes(osc, kSecond)), c.per_second, 0.01 * c.per_second + 3.0)
        << "width " << c.width << " sync " << c.sync;
  }
}

TEST(OscShNoise, IncrementAboveTheThresholdDrawsEveryFrame) {
  ShNoiseOscillator osc = sh_noise_new(kRate);
  sh_noise_set_base_frequency(osc, 40000.0f);  // inc 0.83 > thr 0.75
  for (int i = 0; i < 1000; ++i) {
    const float before = osc.held[0];
    sh_noise_process(osc);
    ASSERT_NE(osc.held[0], before) << i;
    ASSERT_LT(osc.phases[0], 0.75f);
    ASSERT_GE(osc.phases[0], 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Ten minutes of free running. To fit the test budget the run keeps the
// per-frame increment of 440 Hz at 48 kHz but at a twentieth of the frame
// rate (22 Hz at 2.4 kHz): the phases see the same motion per frame, over
// ten minutes of frames, so a phase that grows, freezes or stops wrapping,
// or state that turns non-finite, shows within the run.

constexpr float kFreeRate = 2400.0f;
constexpr uint64_t kTenMinutes = 10ull * 60ull * 2400ull;

TEST(OscWindowFreeRun, TenMinutesStayFiniteAndMoving) {
  WindowOscillator osc = window_osc_new(kFreeRate);
  window_osc_set_table(osc, sine_table());
  window_osc_set_base_frequency(osc, 22.0f);
  window_osc_set_unison(osc, 4, 0.2f);
  osc.window_shape = static_cast<uint8_t>(WindowShape::Hann);
  double energy = 0.0;
  for (uint64_t i = 0; i < kTenMinutes; ++i) {
    const StereoSample s = window_osc_process(osc, std::sin(static_cast<float>(i) * 0.001f));
    if ((i & 1023) == 0) {
      ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right)) << i;
      for (float p : osc.phases) ASSERT_TRUE(p >= 0.0f && p < 1.0f) << i;
    }
    if (i + 2400 >= kTenMinutes) energy += static_cast<double>(s.left) * s.left;
  }
  EXPECT_GT(energy / 2400.0, 1e-3);
}

TEST(OscShNoiseFreeRun, TenMinutesStayFiniteAndMoving) {
  ShNoiseOscillator osc = sh_noise_new(kFreeRate);
  sh_noise_set_base_frequency(osc, 22.0f);
  sh_noise_set_unison(osc, 4, 0.2f);
  osc.sync = 3.0f;
  size_t late_changes = 0;
  for (uint64_t i = 0; i < kTenMinutes; ++i) {
    const float before = osc.held[0];
    const StereoSample s = sh_noise_process(osc);
    if ((i & 1023) == 0) {
      ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right)) << i;
      for (uint64_t v = 0; v < osc.unison_voices; ++v) {
        ASSERT_TRUE(osc.phases[v] >= 0.0f && osc.phases[v] < 1.0f) << i;
        ASSERT_TRUE(osc.reset_phases[v] >= 0.0f && osc.reset_phases[v] < 1.0f) << i;
      }
    }
    if (i + 2400 >= kTenMinutes && osc.held[0] != before) ++late_changes;
  }
  EXPECT_GT(late_changes, 20u);  // one per reset period: 22 Hz * 2^(3/12) = 26 a second
}

}  // namespace
}  // namespace orvane::dsp
