// Cost of the diode ladder, vintage ladder, trapezoidal SVF, three-pole and
// notch 24 kinds of the shared Filter, one mono filter per sample at 48 kHz,
// per block of 64, 512 and 4096 frames, in four ways of driving them:
//   static      coefficients set once; the loop only processes;
//   retuned     the settings written and the coefficients asked for on every
//               sample with unchanged values (what a synth voice does between
//               modulation steps): the coefficient cache answers;
//   recomputed  the same, with the cache defeated, so every sample pays the
//               tan/exp/sin/cos it would pay without it;
//   modulated   the cutoff moves on every sample (an LFO at 3 Hz over
//               200 Hz..8 kHz), so every sample really recomputes.
// The baseline is a plain one-pole low-pass over the same blocks. A stereo
// voice stage (voice_filter_update, two filters retuned and run per frame)
// is measured per kind as well.
// Counters: rt_fraction (time of one block over its duration),
// worst_rt_fraction (the slowest block), ns_per_sample, allocs (on the
// measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_diode_ladder.h"
#include "common/dsp/filters/filter_notch24.h"
#include "common/dsp/filters/filter_pair.h"
#include "common/dsp/filters/filter_svf_family.h"
#include "common/dsp/filters/filter_three_pole.h"
#include "common/dsp/filters/filter_vintage_ladder.h"
#include "block_measure.h"

namespace {

using namespace orvane::dsp;

constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A saw with some noise, and a cutoff track (3 Hz LFO, 200 Hz..8 kHz), both
// longer than any block so successive blocks differ.
struct Material {
  std::vector<float> input, cutoff;
  Material() : input(1 << 16), cutoff(1 << 16) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    float phase = 0.0f;
    for (size_t i = 0; i < input.size(); ++i) {
      phase += 110.0f / kRate;
      if (phase >= 1.0f) phase -= 1.0f;
      input[i] = 0.6f * (2.0f * phase - 1.0f) + noise(rng);
      const double lfo = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * static_cast<double>(i) / kRate);
      cutoff[i] = static_cast<float>(200.0 * std::pow(40.0, lfo));
    }
  }
};

const Material& material() {
  static const Material m;
  return m;
}

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  const Material& m = material();
  const size_t blocks = m.input.size() / frames;
  size_t index = 0;
  float sink = 0.0f;
  for (int i = 0; i < 8; ++i) sink += block(m, 0, frames);  // warm-up
  orvane::bench::measure_blocks(
      state, static_cast<double>(frames), kRate,
      [&] {
        sink += block(m, (index % blocks) * frames, frames);
        ++index;
        benchmark::DoNotOptimize(sink);
      },
      0);
}

enum Mode : int64_t { kStatic = 0, kRetuned = 1, kRecomputed = 2, kModulated = 3 };

struct Diode {
  using F = DiodeLadderFilter;
  static F make() {
    F f = diode_ladder_new(kRate);
    f.resonance = 0.8f;
    return f;
  }
  static void set(F& f) { diode_ladder_set_params(f); }
  static float process(F& f, float x) { return diode_ladder_process(f, x); }
};
struct Vintage {
  using F = VintageLadderFilter;
  static F make() {
    F f = vintage_ladder_new(kRate);
    f.resonance = 0.6f;
    return f;
  }
  static void set(F& f) { vintage_ladder_set_params(f); }
  static float process(F& f, float x) { return vintage_ladder_process(f, x); }
};
template <FilterTypeCode Type>
struct Svf {
  using F = TrapezoidalSvfFilter;
  static F make() {
    F f = trapezoidal_svf_new(Type, kRate);
    f.resonance = 2.0f;
    f.gain_db = 6.0f;
    return f;
  }
  static void set(F& f) { trapezoidal_svf_set_params(f); }
  static float process(F& f, float x) { return svf_process(f, x); }
};
struct TriPole {
  using F = TriPoleFilter;
  static F make() {
    F f = tripole_new(kRate);
    f.resonance = 0.7f;
    return f;
  }
  static void set(F& f) { tripole_set_params(f); }
  static float process(F& f, float x) { return tripole_process(f, x); }
};
struct Notch {
  using F = Notch24Filter;
  static F make() {
    F f = notch24_new(kRate);
    f.resonance = 2.0f;
    return f;
  }
  static void set(F& f) { notch24_set_params(f); }
  static float process(F& f, float x) { return notch24_process(f, x); }
};

template <typename Kind>
void BM_Kind(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  const auto frames = static_cast<size_t>(state.range(1));
  typename Kind::F f = Kind::make();
  f.cutoff = 1500.0f;
  Kind::set(f);
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    float acc = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      switch (mode) {
        case kStatic: break;
        case kRetuned:
          f.cutoff = 1500.0f;
          Kind::set(f);
          break;
        case kRecomputed:
          f.cutoff = 1500.0f;
          if constexpr (requires { f.coef_key; }) f.coef_key.cutoff = kNaN;
          Kind::set(f);
          break;
        case kModulated:
          f.cutoff = m.cutoff[i];
          Kind::set(f);
          break;
      }
      acc += Kind::process(f, m.input[i]);
    }
    return acc;
  });
}

// Baseline: one one-pole low-pass, coefficient fixed.
void BM_OnePoleBaseline(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  float s = 0.0f;
  const float g = 0.18f;
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    float acc = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      s = s + g * (m.input[i] - s);
      acc += s;
    }
    return acc;
  });
}

// A synth voice's stereo filter stage: both filters retuned and run every
// frame through the Filter front end, the cutoff static or modulated.
void BM_VoiceStage(benchmark::State& state) {
  const auto type = static_cast<FilterTypeCode>(state.range(0));
  const bool modulated = state.range(1) != 0;
  const auto frames = static_cast<size_t>(state.range(2));
  StereoFilterStage stage;
  stage.left = filter_new(type, kRate);
  stage.right = filter_new(type, kRate);
  stage.cutoff = 1500.0f;
  stage.resonance = 0.7f;
  stage.mode = 1;
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    float acc = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      if (modulated) stage.cutoff = m.cutoff[i];
      const StereoSample out = voice_filter_update(stage, m.input[i], -m.input[i]);
      acc += out.left - out.right;
    }
    return acc;
  });
}

const std::vector<int64_t> kModes = {kStatic, kRetuned, kRecomputed, kModulated};
const std::vector<int64_t> kFrames = {64, 512, 4096};

BENCHMARK(BM_OnePoleBaseline)->ArgName("frames")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Kind<Diode>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_Kind<Vintage>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_Kind<Svf<FilterTypeCode::SvfLp>>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_Kind<Svf<FilterTypeCode::SvfBell>>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_Kind<TriPole>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_Kind<Notch>)->ArgNames({"mode", "frames"})->ArgsProduct({kModes, kFrames});
BENCHMARK(BM_VoiceStage)->ArgNames({"type", "modulated", "frames"})->ArgsProduct({{12, 22, 23, 32, 48}, {0, 1}, {512}});

}  // namespace

BENCHMARK_MAIN();
