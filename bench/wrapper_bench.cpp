// Cost of the generic wrapper around a process body: an empty block, and a
// block carrying 64 parameter value events, on the test plug-in (whose engine
// only passes audio through). The pass-through alone is the baseline.
//
// Timed on the benchmark's own thread, as fractions of real time (time per
// block over the block's duration at 48 kHz): rt_fraction by the wall clock,
// cpu_rt_fraction by the thread's CPU time (the figure to compare on a
// shared machine); allocs on that thread (must be 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "thread_clock.h"
#include "clap/clap.h"
#include "event_list.h"
#include "host/alloc_watch.h"
#include "support/test_plugin.h"

namespace {

using orvane::testhost::AllocWatch;

// A minimal host and a fixed event list, so the numbers contain nothing of a
// test host's bookkeeping.
const void* no_extension(const clap_host_t*, const char*) { return nullptr; }
void no_request(const clap_host_t*) {}
const clap_host_t kHost = {CLAP_VERSION, nullptr,      "bench",    "orvane",   "",
                           "0",          no_extension, no_request, no_request, no_request};

using Events = orvane::bench::EventList<clap_event_param_value_t>;

bool accept(const clap_output_events_t*, const clap_event_header_t*) { return true; }
const clap_output_events_t kOut = {nullptr, accept};

struct Rig {
  const clap_plugin_t* plugin = nullptr;
  std::vector<float> in_l, in_r, out_l, out_r;
  float* in_ptrs[1];
  float* in_ptrs_r[1];
  float* out_ptrs[1];
  float* out_ptrs_r[1];
  clap_audio_buffer_t inputs[2]{};
  clap_audio_buffer_t outputs[2]{};
  Events events;
  clap_process_t process{};

  explicit Rig(uint32_t frames, uint32_t param_events)
      : in_l(frames, 0.25f), in_r(frames, -0.25f), out_l(frames), out_r(frames) {
    const auto* entry = orvane::testing::test_plugin_entry();
    entry->init("");
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin = factory->create_plugin(factory, &kHost, "com.orvane.test");
    plugin->init(plugin);
    plugin->activate(plugin, 48000.0, 1, frames);
    plugin->start_processing(plugin);
    in_ptrs[0] = in_l.data();
    in_ptrs_r[0] = in_r.data();
    out_ptrs[0] = out_l.data();
    out_ptrs_r[0] = out_r.data();
    inputs[0] = {in_ptrs, nullptr, 1, 0, 0};
    inputs[1] = {in_ptrs_r, nullptr, 1, 0, 0};
    outputs[0] = {out_ptrs, nullptr, 1, 0, 0};
    outputs[1] = {out_ptrs_r, nullptr, 1, 0, 0};
    for (uint32_t i = 0; i < param_events; ++i) {
      clap_event_param_value_t ev{};
      ev.header = {sizeof ev, i % frames, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      ev.param_id = i % 7;
      ev.note_id = -1;
      ev.port_index = ev.channel = ev.key = -1;
      ev.value = 0.001 * i;
      events.events.push_back(ev);
    }
    process.frames_count = frames;
    process.audio_inputs = inputs;
    process.audio_outputs = outputs;
    process.audio_inputs_count = 2;
    process.audio_outputs_count = 2;
    process.in_events = &events.list;
    process.out_events = &kOut;
  }
  ~Rig() {
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
  }
};

void run(benchmark::State& state, uint32_t param_events) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig rig(frames, param_events);
  for (int i = 0; i < 8; ++i) rig.plugin->process(rig.plugin, &rig.process);  // warm-up
  AllocWatch::begin_counting();
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.plugin->process(rig.plugin, &rig.process));
    benchmark::ClobberMemory();
  }
  const double wall = clock.wall(), cpu = clock.cpu();
  const size_t allocations = AllocWatch::end_counting();
  state.counters["allocs"] = static_cast<double>(allocations);
  // Fraction of real time one block takes at 48 kHz.
  const double span = static_cast<double>(state.iterations()) * (static_cast<double>(frames) / 48000.0);
  state.counters["rt_fraction"] = wall / span;
  state.counters["cpu_rt_fraction"] = cpu / span;
}

void BM_EmptyBlock(benchmark::State& state) { run(state, 0); }
void BM_Block64ParamEvents(benchmark::State& state) { run(state, 64); }

// Baseline: the same copy of two channels without the wrapper.
void BM_BaselineCopy(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  std::vector<float> a(frames, 0.25f), b(frames);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), frames * sizeof(float));
    std::memcpy(b.data(), a.data(), frames * sizeof(float));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_BaselineCopy)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EmptyBlock)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_Block64ParamEvents)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
