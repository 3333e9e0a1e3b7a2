// The kick synthesizer's modulated oscillator against a bare Oscillator
// rendered alongside (frequency, note, octave curve, modulation input,
// bypassed distortion, filter curve), and the curve evaluators and
// waveshaper it is built from, against hand-computed values.
#include "plugins/kick/dsp/osc_modulated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugins/kick/dsp/kick_shapes.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kN = 2000;

Envelope flat(float v) { return Envelope{{EnvPoint{0.0f, v, 0.33f, 0.0f}, EnvPoint{1.0f, v, 0.33f, 0.0f}}}; }

// A Classic saw restarted from phase 0, so two of them render alike.
Oscillator saw() {
  Oscillator osc = oscillator_new(OscillatorKind::Classic, kRate);
  oscillator_retrigger(osc);
  return osc;
}

ModulatedOscillator kick_osc(float base_hz) {
  ModulatedOscillator m = modulated_oscillator_new(saw());
  m.base_freq_hz = base_hz;
  m.amplitude = 0.5f;
  return m;
}

// What the record must match: the bare oscillator at `hz` times `gain`,
// modulated by `pm` where given.
std::vector<float> reference(float hz, float gain, const std::vector<float>& pm = {}) {
  Oscillator osc = saw();
  std::vector<float> out(kN);
  for (size_t i = 0; i < kN; ++i) {
    oscillator_set_frequency(osc, hz);
    out[i] = oscillator_process_mono(osc, i < pm.size() ? pm[i] : 0.0f, 0.0f, 0.0f) * gain;
  }
  return out;
}

std::vector<float> render(ModulatedOscillator& m, std::optional<std::span<const float>> mod = std::nullopt) {
  std::vector<float> out(kN, -7.0f);
  modulated_oscillator_process(m, out, kN, mod);
  return out;
}

TEST(ModulatedOscillator, FrequencySources) {
  struct Case {
    const char* name;
    void (*setup)(ModulatedOscillator&);
    float expected_hz;
  };
  const Case cases[] = {
      {"base frequency", [](ModulatedOscillator&) {}, 300.0f},
      {"note 69 wins over base",
       [](ModulatedOscillator& m) {
         m.use_note = 1;
         m.note = 69;
       },
       440.0f},
      {"note 81",
       [](ModulatedOscillator& m) {
         m.use_note = 1;
         m.note = 81;
       },
       880.0f},
      {"octave curve 1 doubles",
       [](ModulatedOscillator& m) {
         m.freq_env_mode = 1;
         m.freq_env = flat(1.0f);
       },
       600.0f},
      {"multiplier curve 1 keeps", [](ModulatedOscillator& m) { m.freq_env = flat(1.0f); }, 300.0f},
      {"pitch and shift multiply",
       [](ModulatedOscillator& m) {
         m.pitch_env = flat(2.0f);
         m.pitch_shift_env = flat(0.75f);
       },
       450.0f},
      {"octave mode without curve keeps", [](ModulatedOscillator& m) { m.freq_env_mode = 1; }, 300.0f},
  };
  for (const Case& c : cases) {
    ModulatedOscillator m = kick_osc(300.0f);
    c.setup(m);
    const auto out = render(m);
    const auto ref = reference(c.expected_hz, 0.5f);
    for (size_t i = 0; i < kN; ++i) ASSERT_FLOAT_EQ(out[i], ref[i]) << c.name << " at " << i;
  }
}

TEST(ModulatedOscillator, AmplitudeCurveIsLinear) {
  ModulatedOscillator m = kick_osc(300.0f);
  m.amp_env = Envelope{{EnvPoint{0.0f, 1.0f, 0.33f, 0.0f}, EnvPoint{1.0f, 0.0f, 0.33f, 0.0f}}};
  const auto out = render(m);
  const auto ref = reference(300.0f, 0.5f);
  for (size_t i = 0; i < kN; ++i) {
    const float t = static_cast<float>(i) * (1.0f / kN);
    ASSERT_NEAR(out[i], ref[i] * (1.0f - t), 1e-6f) << i;
  }
}

// A modulation input shorter than the render modulates only the samples it
// covers; the phase itself is not moved, so the rest equals the plain render.
TEST(ModulatedOscillator, ShortModulationInputCoversItsSamplesOnly) {
  std::vector<float> mod(500);
  for (size_t i = 0; i < mod.size(); ++i) mod[i] = std::sin(static_cast<float>(i) * 0.01f);
  ModulatedOscillator m = kick_osc(300.0f);
  m.fm_amount = 3.0f;
  const auto out = render(m, std::span<const float>(mod));
  std::vector<float> scaled(mod.size());
  for (size_t i = 0; i < mod.size(); ++i) scaled[i] = 3.0f * mod[i];
  const auto ref = reference(300.0f, 0.5f, scaled);
  const auto plain = reference(300.0f, 0.5f);
  size_t differing = 0;
  for (size_t i = 0; i < kN; ++i) {
    ASSERT_FLOAT_EQ(out[i], ref[i]) << i;
    if (i < mod.size() && out[i] != plain[i]) ++differing;
    if (i >= mod.size()) {
      ASSERT_EQ(out[i], plain[i]) << i;
    }
  }
  EXPECT_GT(differing, 400u);
}

TEST(ModulatedOscillator, DistortionBypassedAtZeroDriveAndShapesAbove) {
  ModulatedOscillator m = kick_osc(300.0f);
  m.amplitude = 3.0f;  // beyond the shaper's limits
  m.distortion = KickDistortion{};
  m.distortion->drive = 0.0f;
  const auto bypass = render(m);
  const auto ref = reference(300.0f, 3.0f);
  float peak = 0.0f;
  for (size_t i = 0; i < kN; ++i) {
    ASSERT_EQ(bypass[i], ref[i]) << i;
    peak = std::max(peak, std::fabs(bypass[i]));
  }
  EXPECT_GT(peak, 2.0f);

  m = kick_osc(300.0f);
  m.amplitude = 3.0f;
  m.distortion = KickDistortion{};
  m.distortion->drive = 0.5f;
  const auto shaped = render(m);
  for (size_t i = 0; i < kN; ++i) {
    ASSERT_FLOAT_EQ(shaped[i], kick_distortion_process(*m.distortion, ref[i], 0.5f)) << i;
  }
}

// The filter follows its cutoff curve: a low-pass closing from 20 kHz to
// 200 Hz leaves the start of a bright saw and dulls its end.
TEST(ModulatedOscillator, FilterFollowsCutoffCurve) {
  ModulatedOscillator m = kick_osc(2000.0f);
  m.filter = filter_new(FilterTypeCode{1}, kRate);
  m.cutoff_hz = 20000.0f;
  m.filter_cutoff_env = Envelope{{EnvPoint{0.0f, 1.0f, 0.33f, 0.0f}, EnvPoint{0.5f, 0.01f, 0.33f, 0.0f}}};
  const auto out = render(m);
  auto rms = [&](size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(out[i]) * out[i];
    return std::sqrt(e / static_cast<double>(to - from));
  };
  EXPECT_GT(rms(0, 200), 5.0 * rms(kN - 400, kN));
}

TEST(ModulatedOscillator, EdgeLengthsAndNoAllocationOncePrepared) {
  ModulatedOscillator m = kick_osc(300.0f);
  m.pitch_env = flat(1.0f);
  m.amp_env = flat(1.0f);
  std::vector<float> out(kN, 9.0f);
  modulated_oscillator_process(m, out, 0, std::nullopt);
  EXPECT_EQ(out[0], 9.0f);
  modulated_oscillator_prepare(m, kN);
  testhost::AllocWatch::begin_counting();
  modulated_oscillator_process(m, out, kN, std::nullopt);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
  EXPECT_DEATH(modulated_oscillator_process(m, out, kN + 1, std::nullopt), "");
}

TEST(KickEnvelopeFill, CubicAndLinearCases) {
  struct Case {
    const char* name;
    Envelope env;
    float t;
    float cubic, linear;
  };
  const EnvPoint a{0.0f, 0.0f, 0.33f, 0.0f};
  const EnvPoint b{1.0f, 1.0f, 0.33f, 0.0f};
  const Case cases[] = {
      {"empty", Envelope{}, 0.5f, 0.0f, 0.0f},
      {"one point", Envelope{{EnvPoint{0.3f, 0.7f, 0.33f, 0.0f}}}, 0.0f, 0.7f, 0.7f},
      {"flat within 1e-9", Envelope{{EnvPoint{0.0f, 0.25f}, EnvPoint{0.5f, 0.25f}, EnvPoint{1.0f, 0.25f}}}, 0.75f,
       0.25f, 0.25f},
      {"midpoint", Envelope{{a, b}}, 0.5f, 0.5f, 0.5f},
      {"control values bend the cubic only", Envelope{{EnvPoint{0.0f, 0.0f, 0.33f, 0.5f}, b}}, 0.5f, 0.6875f, 0.5f},
      {"end control value", Envelope{{a, EnvPoint{1.0f, 1.0f, 0.33f, 0.5f}}}, 0.5f, 0.3125f, 0.5f},
      {"before the first point", Envelope{{EnvPoint{0.5f, 2.0f}, EnvPoint{1.0f, 4.0f}}}, 0.25f, 2.0f, 2.0f},
      {"after the last point", Envelope{{EnvPoint{0.0f, 2.0f}, EnvPoint{0.5f, 4.0f}}}, 0.75f, 4.0f, 4.0f},
      {"quarter of a segment", Envelope{{a, EnvPoint{1.0f, 4.0f}}}, 0.25f, 4.0f * (0.140625f + 0.015625f), 1.0f},
      {"zero-length segment gives its start",
       Envelope{{EnvPoint{0.5f, 1.0f}, EnvPoint{0.5f, 3.0f}, EnvPoint{1.0f, 3.0f}}}, 0.5f, 1.0f, 1.0f},
      {"third segment", Envelope{{a, EnvPoint{0.25f, 1.0f}, EnvPoint{0.5f, 2.0f}, EnvPoint{1.0f, 3.0f}}}, 0.75f, 2.5f,
       2.5f},
  };
  for (const Case& c : cases) {
    // Step 0.25 over five samples: t = 0, 0.25, 0.5, 0.75, 1.
    float cubic[5], linear[5];
    fill_from_envelope(c.env, cubic, 5, 0.25f);
    fill_from_envelope_linear(c.env, linear, 5, 0.25f);
    const auto i = static_cast<size_t>(c.t * 4.0f);
    EXPECT_NEAR(cubic[i], c.cubic, 1e-6f) << c.name;
    EXPECT_NEAR(linear[i], c.linear, 1e-6f) << c.name;
  }
}

// The value at time t as a walk over the points from segment k on (k only
// moves forward), one sample at a time: what the fills give at every sample.
float walked_value(const Envelope& env, float t, size_t& k, bool cubic) {
  const auto& p = env.points;
  if (t < p.front().t) return p.front().v;
  if (t > p.back().t) return p.back().v;
  while (k + 2 < p.size() && t > p[k + 1].t) ++k;
  const EnvPoint& a = p[k];
  const EnvPoint& b = p[k + 1];
  const float len = b.t - a.t;
  if (len < 1e-9f) return a.v;
  const float u = std::clamp((t - a.t) / len, 0.0f, 1.0f);
  if (!cubic) return a.v + (b.v - a.v) * u;
  const float w = 1.0f - u;
  return w * w * w * a.v + 3.0f * w * w * u * (a.v + a.cp_v) + 3.0f * w * u * u * (b.v - b.cp_v) + u * u * u * b.v;
}

// Fills of awkward envelopes over random ranges (and across 2^24 samples,
// where a float no longer holds every position) against the walk.
TEST(KickEnvelopeFill, RangesEqualTheSampleBySampleWalk) {
  const Envelope envelopes[] = {
      Envelope{
          {EnvPoint{0.0f, 4.0f, 0.33f, -1.0f}, EnvPoint{0.2f, 1.0f, 0.33f, 0.0f}, EnvPoint{1.0f, 0.8f, 0.33f, 0.5f}}},
      Envelope{{EnvPoint{0.1f, 0.0f}, EnvPoint{0.4f, 1.0f}, EnvPoint{0.4f, 3.0f}, EnvPoint{0.7f, -2.0f}}},  // steps
      Envelope{{EnvPoint{0.5f, 1.0f}, EnvPoint{0.3f, 2.0f}, EnvPoint{0.9f, 0.0f}, EnvPoint{0.6f, 5.0f}}},   // unordered
      Envelope{{EnvPoint{-0.5f, 1.0f}, EnvPoint{1.5f, 0.0f}}},  // beyond the hit at both ends
      Envelope{{EnvPoint{0.0f, 0.0f}, EnvPoint{0.001f, 1.0f}, EnvPoint{0.002f, 0.0f}, EnvPoint{0.003f, 1.0f},
                EnvPoint{0.5f, 0.5f}, EnvPoint{0.5001f, 0.2f}, EnvPoint{1.0f, 0.0f}}},
  };
  struct Range {
    size_t total, first, n;
  };
  const size_t big = size_t{1} << 24;
  const Range ranges[] = {{5000, 0, 5000}, {777, 0, 777}, {big + 64, big - 100, 200}, {3 * big, 2 * big, 300}};
  uint32_t seed = 1;
  for (const Envelope& env : envelopes) {
    for (const Range& r : ranges) {
      for (const bool cubic : {true, false}) {
        const float step = 1.0f / static_cast<float>(r.total);
        std::vector<float> expected(r.n), got(r.n, -9.0f);
        size_t k = 0;
        for (size_t i = 0; i < r.n; ++i)
          expected[i] = walked_value(env, static_cast<float>(r.first + i) * step, k, cubic);
        std::mt19937 rng(seed++);
        std::uniform_int_distribution<size_t> len(1, 300);
        for (size_t done = 0; done < r.n;) {
          const size_t m = std::min(len(rng), r.n - done);
          if (cubic) {
            fill_from_envelope_at(env, got.data() + done, r.first + done, m, step);
          } else {
            fill_from_envelope_linear_at(env, got.data() + done, r.first + done, m, step);
          }
          done += m;
        }
        for (size_t i = 0; i < r.n; ++i)
          ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
              << "envelope " << (&env - envelopes) << (cubic ? " cubic" : " linear") << " total " << r.total
              << " sample " << r.first + i << ": " << got[i] << " vs " << expected[i];
      }
    }
  }
}

TEST(KickDistortion, ShapesLimitsAndBypass) {
  struct Case {
    uint8_t kind;
    float x, drive, expected;
  };
  const float y = 0.4f * 5.0f;  // x 0.4 at drive 0.5
  const Case cases[] = {
      {0, 0.4f, 0.5f, 1.0f / 5.0f},
      {1, 0.4f, 0.5f, std::tanh(y) / 5.0f},
      {2, -0.4f, 0.5f, -std::atan(y) * 0.63661975f / 5.0f},
      {3, 0.4f, 0.5f, (1.0f - std::exp(-y)) / 5.0f},
      {4, 0.1f, 0.05f, 0.1f * 0.5f - 0.05f * 0.05f * 0.05f / 3.0f},  // gain 0.5: not divided
      {5, -0.4f, 0.5f, -std::log(1.0f + y) / std::log(2.0f) / 5.0f},
      {6, 0.3f, 0.5f, 1.0f / 5.0f * 0.5f},  // y 1.5 folds to 0.5
      {6, 0.5f, 0.5f, 0.0f},                // y 2.5 folds to 0
      {7, -0.4f, 0.5f, 0.0f},
      {8, -0.4f, 0.5f, y / 5.0f},
      {1, 3.0f, 0.5f, std::tanh(5.0f) / 5.0f},  // input limit 1
      {1, 0.3f, 0.0f, 0.3f},                    // bypass
      {1, -2.0f, 1e-7f, -1.0f},                 // bypass still clamps to the output limit
  };
  for (const Case& c : cases) {
    KickDistortion d;
    d.kind = c.kind;
    EXPECT_NEAR(kick_distortion_process(d, c.x, c.drive), c.expected, 1e-6f)
        << "kind " << int(c.kind) << " x " << c.x << " drive " << c.drive;
  }
  KickDistortion d;
  d.kind = 8;
  d.output_limit = 0.1f;
  EXPECT_EQ(kick_distortion_process(d, 0.9f, 1.0f), 0.1f);
  EXPECT_EQ(kick_flat_gain_curve(), flat(1.0f));
}

// The block shaper gives the per-sample one's samples for every kind, with
// limits other than 1, and at and below the bypass drive.
TEST(KickDistortion, BlockEqualsPerSample) {
  std::vector<float> in;
  for (int i = -60; i <= 60; ++i) in.push_back(static_cast<float>(i) * 0.05f);
  const float specials[] = {
      0.0f, -0.0f, 1e-30f, 1e30f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  in.insert(in.end(), std::begin(specials), std::end(specials));
  for (int kind = 0; kind <= 10; ++kind) {
    for (const float drive : {0.0f, 1e-7f, 0.05f, 0.5f, 1.0f}) {
      KickDistortion d;
      d.kind = static_cast<uint8_t>(kind);
      d.input_limit = 0.8f;
      d.output_limit = 0.6f;
      std::vector<float> block = in;
      kick_distortion_process_block(d, block.data(), block.size(), drive);
      for (size_t i = 0; i < in.size(); ++i) {
        const float expected = kick_distortion_process(d, in[i], drive);
        ASSERT_EQ(std::memcmp(&block[i], &expected, sizeof(float)), 0)
            << "kind " << kind << " drive " << drive << " x " << in[i] << ": " << block[i] << " vs " << expected;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
