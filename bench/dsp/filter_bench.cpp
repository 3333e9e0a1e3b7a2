// Cost of the shared Filter per sample at 48 kHz, one type per processing
// kind, the way the synthesizer's voices drive it: before every sample the
// owner records cutoff and resonance and calls filter_set_params with a ramp
// of one sample. "static" keeps the cutoff still (the kinds reuse their
// cached targets: no tan, sin, cos, exp or pow per sample); "modulated" moves
// it on every sample (an LFO sweeping 200 Hz to 8 kHz), so every retarget
// recomputes. Blocks of 64, 512 and 4096 frames; the baseline is a plain
// one-pole low-pass over the same blocks. Counters: rt_fraction (time of one
// block over its duration), worst_rt_fraction (the slowest block), allocs
// (on the measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "block_measure.h"

namespace {

using orvane::dsp::Filter;
using orvane::dsp::FilterSubtype;
using orvane::dsp::FilterType;

constexpr float kRate = 48000.0f;

// One type per kind, in kind order.
constexpr FilterType kKindTypes[] = {
    FilterType::Lp24,        FilterType::CombPlus,      FilterType::Allpass, FilterType::Bell,
    FilterType::DiodeLadder, FilterType::VintageLadder, FilterType::SvfLp,   FilterType::TriPole,
    FilterType::SampleHold,  FilterType::Notch24,
};

// Programme-like input and a per-sample cutoff curve, longer than any block.
struct Material {
  std::vector<float> input;
  std::vector<float> cutoff;
  explicit Material(size_t frames) : input(frames), cutoff(frames) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      input[i] =
          static_cast<float>(0.4 * std::sin(2 * M_PI * 110.0 * t) + 0.3 * std::sin(2 * M_PI * 331.0 * t)) + noise(rng);
      cutoff[i] = static_cast<float>(200.0 * std::pow(40.0, 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t)));
    }
  }
};

template <typename Block>
void measure(benchmark::State& state, size_t frames, Block&& block) {
  const Material material(1 << 16);
  const size_t blocks = material.input.size() / frames;
  size_t index = 0;
  float sum = 0.0f;
  for (int i = 0; i < 8; ++i) sum += block(material, 0, frames);  // warm-up
  orvane::bench::measure_blocks(
      state, static_cast<double>(frames), kRate,
      [&] {
        sum += block(material, (index % blocks) * frames, frames);
        ++index;
        benchmark::DoNotOptimize(sum);
      },
      0);
}

// Args: kind (0..9), modulated (0/1), frames.
void BM_Filter(benchmark::State& state) {
  const FilterType type = kKindTypes[state.range(0)];
  const bool modulated = state.range(1) != 0;
  const auto frames = static_cast<size_t>(state.range(2));
  state.SetLabel(std::string(orvane::dsp::filter_type_label(type)) + (modulated ? " modulated" : " static"));
  Filter filter = orvane::dsp::filter_new(type, kRate);
  orvane::dsp::filter_set_subtype(filter, FilterSubtype::MildDrive);
  orvane::dsp::filter_set_drive(filter, 0.3f);
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    float acc = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      const float cutoff = modulated ? m.cutoff[i] : 1200.0f;
      orvane::dsp::filter_set_cutoff(filter, cutoff);
      orvane::dsp::filter_set_resonance(filter, 1.5f);
      orvane::dsp::filter_set_params(filter, 1, cutoff, 1.5f);
      acc += orvane::dsp::filter_process(filter, m.input[i]);
    }
    return acc;
  });
}

// Baseline: a one-pole low-pass with a fixed coefficient.
void BM_OnePoleBaseline(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  float z = 0.0f;
  measure(state, frames, [&](const Material& m, size_t from, size_t n) {
    float acc = 0.0f;
    for (size_t i = from; i < from + n; ++i) {
      z += 0.1f * (m.input[i] - z);
      acc += z;
    }
    return acc;
  });
}

BENCHMARK(BM_OnePoleBaseline)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Filter)
    ->ArgNames({"kind", "modulated", "frames"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}, {64, 512, 4096}});

}  // namespace

BENCHMARK_MAIN();
