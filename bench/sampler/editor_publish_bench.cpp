// What the sample player's editor costs the audio thread and its own window
// thread when it republishes a large zone list, as the key map does at every
// pointer move of a drag:
//   - BM_ZoneListRepublished/publishing:1: 32 held voices at 48 kHz, 512-frame
//     blocks, on an instrument of 300 zones; another thread, acting as the
//     editor's window and worker, publishes a changed copy of the 300-zone list
//     every 15 ms (one zone's range moves), the worker rebuilds and hands the
//     instrument over, and retired instruments are freed. /publishing:0 is the
//     same rig idle. Block times are CPU times (swap_measure.h). Targets:
//     rt_fraction within 1.1 times the idle run's; swap_worst_rt_fraction
//     under 2 times the idle run's rt_fraction (read beside its
//     p99_rt_fraction); allocs and frees 0.
//   - BM_ZonePageKnobMoves/moving:1: the same rig while the editor's own
//     update moves the Tune knob on the zone page of the held voices' zone
//     every 15 ms (each move changes that zone in a copy of the 300-zone list,
//     publishes it and asks the editor's worker to rebuild); /moving:0 is the
//     same rig idle. Target: rt_fraction (CPU per second of audio) within 1.1
//     times the idle run's.
//   - BM_OnePublish: the window thread's part of one such move (copy the
//     list, change one zone, exchange it in, notify), on the benchmark's own
//     thread, as frame_fraction: its wall time over a 15 ms frame (target at
//     most 0.1), and cpu_frame_fraction, the same by the thread's CPU time;
//     beside BM_CopyZoneList (the copy alone). The CPU figure leaves out
//     the rig's worker, which rebuilds on a thread of its own.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "block_measure.h"
#include "edit_while_playing.h"
#include "event_list.h"
#include "plugins/sampler/editor/editor.h"
#include "plugins/sampler/editor/zone_page.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/processor.h"
#include "swap_measure.h"

namespace {

using namespace orvane::sampler;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;
constexpr int kVoices = 32;
constexpr int kZones = 300;
constexpr double kFrameSeconds = 0.015;

SampleRef test_sample() {
  const uint64_t frames = 48000 * 10;
  std::vector<float> l(frames), r(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    l[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t);
    r[i] = l[i];
  }
  return make_sample(std::move(l), std::move(r), 48000.0f);
}

using NoteList = orvane::bench::EventList<clap_event_note_t>;

struct Rig {
  std::shared_ptr<SamplerSharedState> shared = std::make_shared<SamplerSharedState>();
  std::unique_ptr<SamplerProcessor> proc;
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  float* l_channel[1] = {left.data()};
  float* r_channel[1] = {right.data()};
  std::array<clap_audio_buffer_t, 2> outputs{clap_audio_buffer_t{l_channel, nullptr, 1, 0, 0},
                                             clap_audio_buffer_t{r_channel, nullptr, 1, 0, 0}};
  NoteList none;
  clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  Rig() {
    const SampleRef sample = test_sample();
    SamplerInstrument inst = default_instrument();
    InstrumentGroup g;
    g.name = "g";
    ZoneList zones;
    for (int z = 0; z < kZones; ++z) {
      // Zone 0 covers key 60 for the held voices; the others sit above it.
      const uint8_t key = z == 0 ? 60 : static_cast<uint8_t>(61 + z % 60);
      EngineZone ez = new_engine_zone("z" + std::to_string(z), sample, 60, key, key, 0, 127, {});
      SamplerZone record = new_zone("z" + std::to_string(z), {}, key, key, 0, 127, "g");
      if (z == 0) {
        // The held voices loop their 10 s sample: they sound through the
        // whole run, however long it is.
        for (ZoneSettings* settings : {static_cast<ZoneSettings*>(&ez), static_cast<ZoneSettings*>(&record)}) {
          settings->loop_mode = kLoopContinuous;
          settings->loop_start = 0;
          settings->loop_end = sample->frames;
        }
      }
      record.root_key = 60;
      record.zone_id = ez.zone_id;
      zones.push_back(std::move(record));
      g.zones.push_back(std::move(ez));
    }
    inst.layers.front().groups.push_back(std::move(g));
    SamplerGroup group;
    group.name = "g";
    sampler_install_instrument(*shared, std::move(inst), std::move(zones), {group});
    proc = sampler_new_processor(*shared, kRate, kFrames);
    NoteList strike;
    for (int k = 0; k < kVoices; ++k) {
      clap_event_note_t ev{};
      ev.header = {sizeof(clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
      ev.note_id = -1;
      ev.key = 60;
      ev.channel = 0;
      ev.velocity = 0.9;
      strike.events.push_back(ev);
    }
    block(strike);
  }

  void block(const NoteList& events) {
    clap_process_t p{};
    p.frames_count = kFrames;
    p.audio_outputs = outputs.data();
    p.audio_outputs_count = 2;
    p.in_events = &events.list;
    p.out_events = &out;
    sampler_process(*proc, *shared, orvane::clap::Process(&p));
  }
};

// One move of a key-map drag as the window thread makes it.
void publish_move(SamplerSharedState& shared, uint64_t n) {
  ZoneList zones = *shared.zone_list();
  SamplerZone& z = zones[1 + n % (kZones - 1)];
  z.end_note = z.start_note + n % 3;
  sampler_publish_lists(shared, std::make_shared<const ZoneList>(std::move(zones)), nullptr, true);
}

void BM_ZoneListRepublished(benchmark::State& state) {
  orvane::bench::pin_measuring_thread();
  Rig rig;
  std::function<void(const std::atomic<bool>&)> publish;
  if (state.range(0) != 0) {
    publish = [&](const std::atomic<bool>& stop) {
      for (uint64_t n = 0; !stop.load(); ++n) {
        publish_move(*rig.shared, n);
        sampler_rebuild(*rig.shared, false);
        collect_retired_instruments(*rig.shared);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
    };
  }
  orvane::bench::measure_sampler_while_editing(state, rig, kFrames, kRate, publish);
}
BENCHMARK(BM_ZoneListRepublished)->ArgName("publishing")->Arg(0)->Arg(1)->MinTime(3.0)->UseRealTime();

// The Tune knob of the zone page swept over its range, one step per move.
float tune_at(uint64_t n) { return static_cast<float>(n % 200) * 12.0f - 1200.0f; }

void BM_ZonePageKnobMoves(benchmark::State& state) {
  namespace ed = orvane::sampler::editor;
  orvane::bench::pin_measuring_thread();
  Rig rig;
  std::function<void(const std::atomic<bool>&)> move;
  if (state.range(0) != 0) {
    // The editor's worker starts on the moving thread's CPUs.
    move = [&](const std::atomic<bool>& stop) {
      ed::StateOptions options;
      options.browser_dir = "/nonexistent-sampler-bench";
      ed::State editor(rig.shared, options);
      (void)ed::sampler_update(editor, ed::Message{ed::msg::ZoneSelected{0}});
      for (uint64_t n = 0; !stop.load(); ++n) {
        (void)ed::sampler_update(editor, ed::Message{ed::msg::ZoneValueChanged{ed::kZoneTune, tune_at(n)}});
        collect_retired_instruments(*rig.shared);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
    };
  }
  orvane::bench::measure_sampler_while_editing(state, rig, kFrames, kRate, move);
  state.counters["tune"] = rig.shared->zone_list()->front().pitch_offset;
}
BENCHMARK(BM_ZonePageKnobMoves)->ArgName("moving")->Arg(0)->Arg(1)->MinTime(3.0)->UseRealTime();

// Wall and CPU seconds of the whole run as a frame's share, per iteration.
void frame_fraction(benchmark::State& state, const orvane::bench::Stopwatch& clock) {
  const double wall = clock.wall(), cpu = clock.cpu();
  state.counters["frame_fraction"] = benchmark::Counter(wall / kFrameSeconds, benchmark::Counter::kAvgIterations);
  state.counters["cpu_frame_fraction"] = benchmark::Counter(cpu / kFrameSeconds, benchmark::Counter::kAvgIterations);
}

void BM_OnePublish(benchmark::State& state) {
  Rig rig;
  uint64_t n = 0;
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) publish_move(*rig.shared, n++);
  frame_fraction(state, clock);
}
BENCHMARK(BM_OnePublish);

void BM_CopyZoneList(benchmark::State& state) {
  Rig rig;
  const orvane::bench::Stopwatch clock;
  for (auto _ : state) {
    ZoneList zones = *rig.shared->zone_list();
    benchmark::DoNotOptimize(zones.data());
  }
  frame_fraction(state, clock);
}
BENCHMARK(BM_CopyZoneList);

}  // namespace

BENCHMARK_MAIN();
