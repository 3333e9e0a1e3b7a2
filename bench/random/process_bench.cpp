// Cost of the random-note generator per block at 48 kHz: 1/16 notes and
// pauses at 180 BPM (an event every 4000 samples), with the key draws and
// event hand-over included.
//
// Baseline (BM_CountOnly): a plain counter over the same samples that fires
// at the same period.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include "block_measure.h"
#include "plugins/random/generator.h"

namespace {

using namespace orvane::random;

constexpr double kRate = 48000.0;

void BM_Generator(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  RandomGenerator g(kRate, 99);
  const GeneratorSettings s{0, 0, 48, 72};
  const Timing t{180.0, 4, 4};
  uint64_t events = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    generator_process(g, s, t, frames, [&](const NoteEvent& e) { events += e.key; });
    benchmark::DoNotOptimize(events);
  });
}

void BM_CountOnly(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  uint64_t counter = 0, events = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    counter += frames;
    while (counter >= 4000) {
      counter -= 4000;
      ++events;
    }
    benchmark::DoNotOptimize(events);
  });
}

BENCHMARK(BM_Generator)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_CountOnly)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
