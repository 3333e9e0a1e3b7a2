// Cost of reading a large SFZ instrument written the way libraries are
// (tests/plugins/sampler/formats/library_sfz.h: regions cut from one long
// WAV, groups with their own envelopes, <global> and <master> above them),
// 10,000 and 100,000 regions, at a 48 kHz host rate.
//
// Timing: the calling thread's CPU time per read (manual time), which is the
// parse itself; the one WAV is decoded once per read and is a small part of
// it. Counter us_per_region divides that by the region count.
// BM_StopDuringLargeParse: the wall time a stop of the load worker takes
// (what destroy and a new request wait for) 50 and 400 ms into the load of
// 100,000 regions. Run pinned to one core: taskset -c N
// sampler_sfz_parse_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "../../tests/plugins/sampler/formats/library_sfz.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/shared_state.h"
#include "thread_clock.h"

namespace {

using namespace orvane::sampler;

void BM_ParseLibrarySfz(benchmark::State& state) {
  const auto regions = static_cast<uint64_t>(state.range(0));
  fixtures::TempDir dir;
  const fixtures::fs::path sfz = fixtures::write_library_sfz(dir.path, regions);
  double total = 0.0;
  for (auto _ : state) {
    const double start = orvane::bench::thread_cpu_seconds();
    auto parsed = formats::load_sfz_file(sfz, 48000.0f);
    const double seconds = orvane::bench::thread_cpu_seconds() - start;
    if (!parsed) {
      state.SkipWithError("the instrument did not load");
      return;
    }
    std::size_t zones = 0;
    for (const InstrumentLayer& layer : parsed->layers)
      for (const InstrumentGroup& g : layer.groups) zones += g.zones.size();
    if (zones != regions) {
      state.SkipWithError("a region was lost");
      return;
    }
    benchmark::DoNotOptimize(parsed);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["us_per_region"] =
      1e6 * total / static_cast<double>(state.iterations()) / static_cast<double>(regions);
}

BENCHMARK(BM_ParseLibrarySfz)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What the end of an instance (or a new request) waits for when it comes
// `range(0)` ms into the load of the 100,000-region instrument: the wall
// time of stopping the load worker, as the host's main thread sees it.
void BM_StopDuringLargeParse(benchmark::State& state) {
  static fixtures::TempDir dir;
  static const fixtures::fs::path sfz = fixtures::write_library_sfz(dir.path, 100000);
  double worst = 0.0;
  for (auto _ : state) {
    SamplerSharedState shared;
    start_load(shared, sfz.string(), std::nullopt, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const double start = orvane::bench::wall_seconds();
    stop_worker(shared);
    const double seconds = orvane::bench::wall_seconds() - start;
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
  }
  state.counters["worst_ms"] = 1e3 * worst;
}

BENCHMARK(BM_StopDuringLargeParse)->Arg(50)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
