// Cost of the synthesizer's process body per block at 48 kHz, 512-frame
// blocks, as a fraction of real time, for two patches:
//   - the default patch (BM_SynthHeldNotes) with 8 and 32 held notes;
//   - the one-saw low-pass patch (BM_SynthLowPass): the default patch with
//     Filter1 Cutoff at 2 kHz, the patch the side-by-side comparison with
//     synthv1 plays (../shared/tools/synth-vs-peer/run), with 1, 8 and 32 held
//     notes and with none (the idle cost).
// The cases above 15 notes raise Global Polyphony so every note sounds instead
// of being stolen. The notes are struck before timing and held throughout, so
// the timed blocks carry no events: what is measured is the parameter check,
// the engine render of every sounding voice, the display copy and the output
// copy.
//
// Baseline (BM_SynthSilentBlock): the same body with no note held, i.e. the
// fixed cost of a block (refresh check, scene LFOs kept in time, copies).
//
// Activation: BM_SynthActivate repeats it in this process (the benchmark's
// Time column is wall time, its CPU column the thread's CPU time);
// BM_SynthFirstActivate and the first block of notes after it
// (BM_SynthFirstNoteBlock) run once per iteration in a fresh child process:
// the benchmark's time is the child's wall time of the call, cpu_ms the
// calling thread's CPU time of it in milliseconds (page faults included;
// work handed to other threads is not).
//
// Blocks are timed by block_measure.h on the benchmark's own thread, as
// fractions of real time (time per block over its duration; 1.0 is one core
// fully used): rt_fraction and worst_rt_fraction (the slowest block) by the
// wall clock, cpu_rt_fraction the mean by the thread's CPU time, the figure
// to compare on a shared machine. allocs: allocations on the measuring
// thread (must be 0).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "block_measure.h"
#include "event_list.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/processor.h"
#include "plugins/delay/processor.h"

namespace {

using namespace orvane::synth;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;
constexpr uint16_t kPolyphonyId = 80;
constexpr uint16_t kFilter1CutoffId = 32;
constexpr uint16_t kOsc1TypeId = 0;

using NoteList = orvane::bench::EventList<clap_event_note_t>;

clap_event_note_t note_on(int16_t key, uint32_t time) {
  clap_event_note_t ev{};
  ev.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  ev.note_id = -1;
  ev.key = key;
  ev.velocity = 0.8;
  return ev;
}

struct Rig {
  std::unique_ptr<SynthSharedState> shared = std::make_unique<SynthSharedState>();
  std::unique_ptr<SynthProcessor> proc;
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
  NoteList none;
  clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  // osc1_type < 0: the default patch's Osc1 Type.
  Rig(int held_notes, double filter1_cutoff, double osc1_type = -1.0) {
    if (held_notes > 15) shared->params.store_raw(kPolyphonyId, static_cast<double>(held_notes));
    if (filter1_cutoff > 0.0) shared->params.store_raw(kFilter1CutoffId, filter1_cutoff);
    if (osc1_type >= 0.0) shared->params.store_raw(kOsc1TypeId, osc1_type);
    proc = synth_new_processor(kRate, kFrames, std::nullopt);
    NoteList strike;
    for (int k = 0; k < held_notes; ++k) strike.events.push_back(note_on(static_cast<int16_t>(40 + k), 0));
    block(strike);
  }

  void block(const NoteList& events) {
    clap_process_t p{};
    p.frames_count = kFrames;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &out;
    process_block(*proc, *shared, orvane::clap::Process(&p));
  }
};

// filter1_cutoff 0: the default patch's cutoff.
void run(benchmark::State& state, int held_notes, double filter1_cutoff = 0.0) {
  Rig rig(held_notes, filter1_cutoff);
  orvane::bench::measure_blocks(state, kFrames, kRate, [&] {
    rig.block(rig.none);
    benchmark::DoNotOptimize(rig.left.data());
  });
  state.counters["notes"] = held_notes;
}

void BM_SynthHeldNotes(benchmark::State& state) { run(state, static_cast<int>(state.range(0))); }
void BM_SynthSilentBlock(benchmark::State& state) { run(state, 0); }
void BM_SynthLowPass(benchmark::State& state) { run(state, static_cast<int>(state.range(0)), 2000.0); }

// Activation: a processor built and dropped at 48 kHz. Target: within 50 ms.
void BM_SynthActivate(benchmark::State& state) {
  for (auto _ : state) {
    auto proc = synth_new_processor(kRate, kFrames, std::nullopt);
    benchmark::DoNotOptimize(proc.get());
  }
}

// What the first synthesizer of a session costs, each iteration in a freshly
// forked process (so the process-wide built-in wavetables are not yet built):
//   - BM_SynthFirstActivate: the instance's state made, then the processor
//     built at once (and dropped), as a host that activates straight after
//     creating does; one iteration per repetition, so the median and the
//     spread of the repetitions are reported;
//   - BM_DelayFirstActivate: the same for the delay, its lines at their
//     longest, the other plug-in whose activation was slow;
//   - BM_WavetableBankFirstBuild: the built-in tables alone.
// The baseline is BM_SynthActivate, a later activation in the same process.
// Target: the first activation within 50 ms. Registered first, so that no
// benchmark of this process has built the tables before the children fork.
// Wall time and the thread's CPU time (page faults included) of one stretch:
// on a loaded machine the wall time also holds the time spent waiting for a
// core, so both are reported.
struct Spent {
  double wall = -1.0;
  double cpu = -1.0;
};

class Stopwatch {
 public:
  Spent spent() const { return {clock_.wall(), clock_.cpu()}; }

 private:
  orvane::bench::Stopwatch clock_;
};

// body() in a freshly forked child: the time of the whole call when it
// returns nothing, or the Spent it measured itself.
template <typename Body>
Spent spent_in_fresh_process(Body& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    Spent spent;
    if constexpr (std::is_void_v<decltype(body())>) {
      const Stopwatch watch;
      body();
      spent = watch.spent();
    } else {
      spent = body();
    }
    (void)!write(fds[1], &spent, sizeof spent);
    _exit(0);
  }
  close(fds[1]);
  Spent spent;
  if (child < 0 || read(fds[0], &spent, sizeof spent) != static_cast<ssize_t>(sizeof spent)) spent = {};
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return spent;
}

// Manual time: the child's wall time; counter cpu_ms: its mean CPU time.
template <typename Body>
void run_fresh(benchmark::State& state, Body body) {
  if (orvane::dsp::wavetable_bank_ready()) {
    state.SkipWithError("the tables were built before the fork");
    return;
  }
  double cpu = 0.0;
  for (auto _ : state) {
    const Spent spent = spent_in_fresh_process(body);
    if (spent.wall < 0.0) {
      state.SkipWithError("the child did not report");
      return;
    }
    state.SetIterationTime(spent.wall);
    cpu += spent.cpu;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_SynthFirstActivate(benchmark::State& state) {
  run_fresh(state, [] {
    auto shared = synth_new_shared_state();
    auto proc = synth_new_processor(kRate, kFrames, std::nullopt);
    benchmark::DoNotOptimize(proc.get());
    benchmark::DoNotOptimize(shared.get());
  });
}

void BM_DelayFirstActivate(benchmark::State& state) {
  run_fresh(state, [] {
    orvane::delay::DelayShared shared;
    auto proc = orvane::delay::delay_new_processor(shared, kRate, kFrames);
    benchmark::DoNotOptimize(proc.get());
  });
}

void BM_WavetableBankFirstBuild(benchmark::State& state) {
  run_fresh(state, [] { orvane::dsp::wavetable_bank_prepare(); });
}

// The first block after activation, in a freshly forked process, striking
// eight notes: voices whose long lines were reserved but never written take
// them (and their first page faults) here. Arg: Osc1 Type (0 the default
// patch's Classic, 7 String, whose two string lines per voice are written at
// its first note). Compare with BM_SynthHeldNotes/8, a block of eight
// sounding voices once everything is warm.
void BM_SynthFirstNoteBlock(benchmark::State& state) {
  const double osc1_type = static_cast<double>(state.range(0));
  run_fresh(state, [osc1_type] {
    Rig rig(0, 0.0, osc1_type);
    NoteList strike;
    for (int k = 0; k < 8; ++k) strike.events.push_back(note_on(static_cast<int16_t>(48 + k), 0));
    const Stopwatch watch;
    rig.block(strike);
    const Spent spent = watch.spent();
    benchmark::DoNotOptimize(rig.left.data());
    return spent;
  });
}

BENCHMARK(BM_SynthFirstActivate)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayFirstActivate)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavetableBankFirstBuild)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthFirstNoteBlock)->Arg(0)->Arg(7)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthSilentBlock);
BENCHMARK(BM_SynthActivate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthHeldNotes)->Arg(8)->Arg(32);
BENCHMARK(BM_SynthLowPass)->Arg(0)->Arg(1)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
