// Cost of the formant filter per block at 48 kHz (one channel of noise): a
// held vowel, and a vowel swept every block (every band retuned).
//
// Baseline (BM_OneBandPass): a single band-pass of the shared library on the
// same samples; the filter runs five.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "block_measure.h"
#include "plugins/formant/dsp.h"

namespace {

using namespace orvane::formant;

constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n) {
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

void run(benchmark::State& state, bool sweep) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = noise(frames);
  std::vector<float> out(frames);
  FormantDsp dsp = formant_new(static_cast<float>(kRate));
  double vowel = 1.3;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    if (sweep) vowel = vowel >= 3.9 ? 0.0 : vowel + 0.1;
    formant_process(dsp, {vowel, 12.0, 0.0}, in.data(), out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_HeldVowel(benchmark::State& state) { run(state, false); }
void BM_SweptVowel(benchmark::State& state) { run(state, true); }

void BM_OneBandPass(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = noise(frames);
  std::vector<float> out(frames);
  auto f = orvane::dsp::biquad_new(orvane::dsp::FilterTypeCode::Bp12, static_cast<float>(kRate));
  orvane::dsp::biquad_set_params(f, 1, 700.0f, 12.0f);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (uint32_t i = 0; i < frames; ++i) out[i] = orvane::dsp::biquad_process(f, in[i]);
    benchmark::DoNotOptimize(out.data());
  });
}

BENCHMARK(BM_HeldVowel)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_SweptVowel)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_OneBandPass)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
