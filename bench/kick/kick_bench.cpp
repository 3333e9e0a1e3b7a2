// The kick engine at 48 kHz, 512-frame blocks: the cost per second of audio
// of the default and a heavy kit at one hit per beat (120 bpm), and the worst
// block, where 16 heavy instruments start at once, against the bare stages of
// one instrument run alone (the baseline: the same hit rendered outside the
// engine, without voices, kits or mixing).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine. allocs: allocations on that thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "block_measure.h"
#include "plugins/kick/dsp/engine.h"
#include "plugins/kick/heavy_kit.h"

namespace orvane::kick {
namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kFrames = 512;
constexpr size_t kBeat = 24000;  // 120 bpm

struct Rig {
  KickKitHandOver retire;
  std::unique_ptr<KickEngine> engine;
  std::vector<float> mix = std::vector<float>(kFrames);

  Rig(bool heavy, size_t instruments) {
    KickBank bank = kick_bank_new(0, kRate);
    for (size_t i = 0; i < instruments; ++i)
      bank.instruments.push_back(heavy ? heavy_instrument(kRate) : kick_instrument_new(kRate));
    engine = std::make_unique<KickEngine>(kick_kit_new(bank, kRate, 1), kRate, &retire);
  }
};

void BM_KitOneHitPerBeat(benchmark::State& state) {
  const bool heavy = state.range(0) != 0;
  Rig rig(heavy, 1);
  const bench::FlushDenormals denormals;
  size_t clock = 0;
  bench::measure_blocks(state, kFrames, kRate, [&] {
    if (clock % kBeat < kFrames) kick_engine_note(*rig.engine, 0, 36, 1.0f);
    kick_engine_render(*rig.engine, rig.mix.data(), kFrames);
    benchmark::DoNotOptimize(rig.mix.data());
    clock += kFrames;
  });
  state.SetLabel(heavy ? "heavy kit" : "default kit");
}
BENCHMARK(BM_KitOneHitPerBeat)->Arg(0)->Arg(1);

// The block in which 16 heavy instruments start: every iteration starts them
// all again, so every timed block is such a block.
void BM_SixteenHeavyStartInOneBlock(benchmark::State& state) {
  Rig rig(true, 16);
  const bench::FlushDenormals denormals;
  bench::measure_blocks(state, kFrames, kRate, [&] {
    kick_engine_note(*rig.engine, 0, 36, 1.0f);
    kick_engine_render(*rig.engine, rig.mix.data(), kFrames);
    benchmark::DoNotOptimize(rig.mix.data());
  });
  state.SetLabel("16 heavy hits starting; per instrument = rt_fraction / 16");
}
BENCHMARK(BM_SixteenHeavyStartInOneBlock);

// Baseline: the first block of one heavy hit through the stages alone.
void BM_HeavyStagesAlone(benchmark::State& state) {
  KickInstrument inst = heavy_instrument(kRate);
  KickScratch scratch(kFrames);
  std::vector<float> out(kFrames);
  const size_t total = kick_hit_samples(inst.length_ms, kRate);
  float limiter = 0.0f;
  const bench::FlushDenormals denormals;
  bench::measure_blocks(state, kFrames, kRate, [&] {
    kick_hit_start(inst, total);
    kick_hit_render(inst, out.data(), 0, kFrames, total, 36, limiter, scratch);
    benchmark::DoNotOptimize(out.data());
  });
  state.SetLabel("one heavy instrument, first block, stages only");
}
BENCHMARK(BM_HeavyStagesAlone);

}  // namespace
}  // namespace orvane::kick
BENCHMARK_MAIN();
