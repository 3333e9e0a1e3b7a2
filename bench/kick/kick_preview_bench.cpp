// The kick editor's waveform preview of a heavy 4 s instrument at 48 kHz
// (192,000 samples per source): the render of all nine sources, which runs as
// a job off the window thread, against the render of one oscillator (the
// baseline: one source through the same path), on the benchmark's own
// thread. The counter "frames" is the render's wall time in 15 ms editor
// frames, "cpu_frames" the same by the thread's CPU time (the figure to
// compare on a shared machine).
#include <benchmark/benchmark.h>

#include <memory>

#include "thread_clock.h"
#include "plugins/kick/editor/preview.h"
#include "plugins/kick/heavy_kit.h"
#include "plugins/kick/params.h"
#include "plugins/kick/shared_state.h"

namespace orvane::kick {
namespace {

struct Rig {
  std::shared_ptr<KickSharedState> shared = kick_new_shared_state();
  KickInstrument inst = heavy_instrument(48000.0f);
  PreviewSources sources{};

  explicit Rig(bool all) {
    kick_set_param(*shared, kRowLength, false, 4000);
    for (uint32_t l = 0; l < 3; ++l) {
      const LayerRows rows = kick_layer_rows(l);
      kick_set_param(*shared, rows.enabled, false, 1);
      kick_set_param(*shared, rows.amp, false, 0.8);
      for (uint32_t base : {rows.osc0, rows.osc1}) {
        kick_set_param(*shared, base + 1, false, 1000 + 500 * l);
        kick_set_param(*shared, base + 2, false, 0.7);
      }
      kick_set_param(*shared, rows.noise + 1, false, 0.5);
      kick_set_param(*shared, rows.noise + 2, false, 0.6);
      for (size_t s = 0; s < 3; ++s) sources[l][s] = all || (l == 0 && s == 0);
    }
  }
};

void run(benchmark::State& state, bool all) {
  Rig rig(all);
  const PreviewKey key = kick_preview_key(0, 0, rig.shared->params, rig.sources);
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    auto preview = kick_preview_render(rig.inst, key.params, key.sources);
    benchmark::DoNotOptimize(preview);
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["frames"] = wall / static_cast<double>(state.iterations()) / 0.015;
  state.counters["cpu_frames"] = cpu / static_cast<double>(state.iterations()) / 0.015;
}

void BM_PreviewOneOscillator4s(benchmark::State& state) { run(state, false); }
void BM_PreviewNineSources4s(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PreviewOneOscillator4s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewNineSources4s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::kick

BENCHMARK_MAIN();
