// Cost of one Oscillator through the front end, per sample, at 48 kHz: every
// kind with 1, 8 and 16 unison voices (detune 0.3, full spread, 440 Hz, shape
// 0.4, skew 0.3 except Classic's morph 0, formant 0.5, the table kinds on a
// built-in table), rendered in blocks of 512 frames with
// oscillator_process once per sample as a synthesizer voice does. Extra rows:
// the Classic kind with hard sync (7 semitones) and morph 0.5, and its mono
// path as the kick's modulated oscillator uses it, with the frequency set
// every sample. The baseline is a bare float phase accumulator through sinf.
// Counters: ns_per_sample, rt_fraction (time of a block over its duration),
// worst_rt_fraction (slowest block), allocs (on the measuring thread, must
// be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/dsp/osc/oscillator.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "block_measure.h"

namespace {

using orvane::dsp::Oscillator;
using orvane::dsp::OscillatorKind;

constexpr double kRate = 48000.0;
constexpr size_t kFrames = 512;

template <typename Block>
void measure(benchmark::State& state, Block&& block) {
  std::vector<float> left(kFrames), right(kFrames);
  orvane::bench::measure_blocks(state, static_cast<double>(kFrames), kRate, [&] {
    block(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  });
}

Oscillator patch(OscillatorKind kind, uint64_t voices) {
  orvane::dsp::wavetable_bank_prepare();
  Oscillator osc = orvane::dsp::oscillator_new(kind, static_cast<float>(kRate));
  if (kind == OscillatorKind::Wavetable || kind == OscillatorKind::Window) {
    orvane::dsp::oscillator_set_shared_data(osc, orvane::dsp::builtin_wavetable(2));
  }
  if (kind == OscillatorKind::Sample) {
    std::vector<float> rec(48000);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = std::sin(static_cast<float>(i) * 0.0576f);
    orvane::dsp::oscillator_set_samples(osc, std::move(rec));
  }
  orvane::dsp::oscillator_set_unison(osc, voices, 0.3f);
  orvane::dsp::oscillator_set_spread(osc, 1.0f);
  orvane::dsp::oscillator_set_frequency(osc, 440.0f);
  orvane::dsp::oscillator_set_shape(osc, 0.4f);
  // Skew is the Classic kind's morph: off in its plain rows.
  orvane::dsp::oscillator_set_skew(osc, kind == OscillatorKind::Classic ? 0.0f : 0.3f);
  orvane::dsp::oscillator_set_formant(osc, 0.5f);
  orvane::dsp::oscillator_reset(osc);
  return osc;
}

void render_stereo(Oscillator& osc, std::vector<float>& left, std::vector<float>& right) {
  for (size_t i = 0; i < kFrames; ++i) {
    // The sample kind loops so it never falls silent during the run.
    const float in = static_cast<float>(i & 63) * (1.0f / 64.0f);
    const auto [l, r] = orvane::dsp::oscillator_process(osc, 0.0f, in, -in);
    left[i] = l;
    right[i] = r;
  }
  if (osc.kind == OscillatorKind::Sample) orvane::dsp::oscillator_retrigger(osc);
}

void BM_OscillatorKind(benchmark::State& state) {
  const auto kind = static_cast<OscillatorKind>(state.range(0));
  Oscillator osc = patch(kind, static_cast<uint64_t>(state.range(1)));
  state.SetLabel(std::string(orvane::dsp::oscillator_kind_label(kind)));
  measure(state, [&](std::vector<float>& l, std::vector<float>& r) { render_stereo(osc, l, r); });
}

void kinds(benchmark::internal::Benchmark* b) {
  for (OscillatorKind kind : orvane::dsp::kOscillatorKinds) {
    for (int voices : {1, 8, 16}) b->Args({static_cast<int>(kind), voices});
  }
}
BENCHMARK(BM_OscillatorKind)->Apply(kinds);

// Classic with its heavier features: hard sync on every voice and a morph
// that renders two shapes per voice.
void BM_ClassicSyncMorph(benchmark::State& state) {
  Oscillator osc = patch(OscillatorKind::Classic, static_cast<uint64_t>(state.range(0)));
  orvane::dsp::oscillator_set_sync_semitones(osc, 7.0f);
  orvane::dsp::oscillator_set_skew(osc, 0.5f);
  orvane::dsp::oscillator_set_sub_level(osc, 0.3f);
  measure(state, [&](std::vector<float>& l, std::vector<float>& r) { render_stereo(osc, l, r); });
}
BENCHMARK(BM_ClassicSyncMorph)->Arg(1)->Arg(8)->Arg(16);

// The kick's use: mono, with a new frequency (a falling pitch) every sample.
void BM_ClassicMonoSweep(benchmark::State& state) {
  Oscillator osc = patch(OscillatorKind::Classic, static_cast<uint64_t>(state.range(0)));
  float hz = 400.0f;
  measure(state, [&](std::vector<float>& l, std::vector<float>&) {
    for (size_t i = 0; i < kFrames; ++i) {
      hz = hz > 40.0f ? hz * 0.9999f : 400.0f;
      orvane::dsp::oscillator_set_frequency(osc, hz);
      l[i] = orvane::dsp::oscillator_process_mono(osc, 0.0f, 0.0f, 0.0f);
    }
  });
}
BENCHMARK(BM_ClassicMonoSweep)->Arg(1)->Arg(8)->Arg(16);

void BM_BaselineSine(benchmark::State& state) {
  float phase = 0.0f;
  const float inc = static_cast<float>(440.0 / kRate);
  measure(state, [&](std::vector<float>& l, std::vector<float>& r) {
    for (size_t i = 0; i < kFrames; ++i) {
      phase += inc;
      if (phase >= 1.0f) phase -= 1.0f;
      l[i] = r[i] = std::sin(6.2831855f * phase);
    }
  });
}
BENCHMARK(BM_BaselineSine);

}  // namespace

BENCHMARK_MAIN();
