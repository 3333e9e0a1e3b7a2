// What host parameter events cost the synthesizer, parameter by parameter.
//
// For every row of the parameter table, the default patch with 8 held notes
// renders 512-frame blocks at 48 kHz in four ways, interleaved so that each
// round of the four runs within the same few milliseconds of a loaded machine:
//   - held at value a, no events;
//   - held at value b, no events;
//   - one value event per block, alternating a and b block by block;
//   - 64 value events per block spread over the block, alternating a and b,
//     the last one giving the block's value (the same as the single event's).
// a is the row's default, b a neighbour: the next step of a stepped row, a
// tenth of the range away for a continuous one (a single-value row has a = b).
// The baseline of a row is the mean of its two held costs, so a value whose
// sound costs more than the default's (more unison voices, another kind of
// oscillator) does not count against its events.
//
// Cost is the thread's CPU time (CLOCK_THREAD_CPUTIME_ID) of a run of blocks,
// the median over the rounds. The program prints one line per row with both
// ratios, then the slowest row at each rate, and exits with 1 when some ratio
// exceeds the bound (1.5) or the audio thread allocated.
//
// Options: --rounds N (default 5), --blocks N per run (default 24),
// --filter TEXT (only rows whose name contains TEXT), --bound X, --far (b is
// the end of the range farther from the default, as a full-range automation
// lane would reach).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block_measure.h"
#include "event_list.h"
#include "host/alloc_watch.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/processor.h"

namespace {

using namespace orvane::synth;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 512;
constexpr int kHeldNotes = 8;
constexpr int kWarmupBlocks = 4;
constexpr std::size_t kManyEvents = 64;

double thread_seconds() { return orvane::bench::thread_cpu_seconds(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

clap_event_note_t note_on(int16_t key) {
  clap_event_note_t ev{};
  ev.header = {sizeof(clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  ev.note_id = -1;
  ev.key = key;
  ev.velocity = 0.8;
  return ev;
}

clap_event_param_value_t value_event(uint16_t id, double value, uint32_t time) {
  clap_event_param_value_t ev{};
  ev.header = {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = id;
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = -1;
  ev.value = value;
  return ev;
}

using NoteList = orvane::bench::EventList<clap_event_note_t>;
using ValueList = orvane::bench::EventList<clap_event_param_value_t>;

// One activated processor with the default patch and its notes held.
struct Rig {
  std::unique_ptr<SynthSharedState> shared = std::make_unique<SynthSharedState>();
  std::unique_ptr<SynthProcessor> proc = synth_new_processor(kRate, kFrames, std::nullopt);
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
  clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  ValueList none;
  ValueList set;  // one event, rewritten by hold()

  Rig() {
    set.events.push_back(value_event(0, 0.0, 0));
    NoteList strike;
    for (int k = 0; k < kHeldNotes; ++k) strike.events.push_back(note_on(static_cast<int16_t>(48 + 3 * k)));
    block(strike.list);
    for (int i = 0; i < kWarmupBlocks; ++i) block(none.list);
  }

  void block(const clap_input_events_t& events) {
    clap_process_t p{};
    p.frames_count = kFrames;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &events;
    p.out_events = &out;
    process_block(*proc, *shared, orvane::clap::Process(&p));
  }

  // The row held at `value`: set by one event outside the timing, then a few
  // blocks so that what the change starts (a kind switch) has settled.
  void hold(uint16_t id, double value) {
    set.events[0] = value_event(id, value, 0);
    block(set.list);
    for (int i = 0; i < kWarmupBlocks; ++i) block(none.list);
  }
};

// The value b of a row whose default is a: a neighbour, or with `far` the
// end of the range farther from a.
double neighbour(const orvane::ParamSpec& spec, bool far) {
  const double a = spec.default_value;
  if (far) return spec.max - a >= a - spec.min ? spec.max : spec.min;
  const double step = spec.step > 0.0 ? spec.step : 0.1 * (spec.max - spec.min);
  if (a + step <= spec.max) return a + step;
  if (a - step >= spec.min) return a - step;
  return a;
}

// The event lists of one run: per block, either one event or kManyEvents
// events alternating between the two values, ending on the block's value.
struct Storm {
  std::vector<std::unique_ptr<ValueList>> lists;  // one per block

  Storm(uint16_t id, double a, double b, int blocks, std::size_t per_block) {
    for (int k = 0; k < blocks; ++k) {
      auto list = std::make_unique<ValueList>();
      // Block k ends on b when k is even, on a when odd, so each block moves
      // the value.
      const bool ends_on_b = k % 2 == 0;
      for (std::size_t e = 0; e < per_block; ++e) {
        const bool is_b = ((per_block - 1 - e) % 2 == 0) == ends_on_b;
        const auto time = static_cast<uint32_t>(e * kFrames / per_block);
        list->events.push_back(value_event(id, is_b ? b : a, time));
      }
      lists.push_back(std::move(list));
    }
  }
};

struct RowResult {
  std::string name;
  uint16_t id = 0;
  double held_us = 0.0;  // per block, mean of the two held values
  double one_ratio = 0.0;
  double many_ratio = 0.0;
};

double time_held(Rig& rig, int blocks) {
  const double t0 = thread_seconds();
  for (int k = 0; k < blocks; ++k) rig.block(rig.none.list);
  return (thread_seconds() - t0) / blocks;
}

double time_storm(Rig& rig, const Storm& storm) {
  const double t0 = thread_seconds();
  for (const auto& list : storm.lists) rig.block(list->list);
  return (thread_seconds() - t0) / static_cast<double>(storm.lists.size());
}

RowResult measure_row(Rig& rig, const orvane::ParamSpec& spec, int rounds, int blocks, bool far) {
  const double a = spec.default_value;
  const double b = neighbour(spec, far);
  // The bench's own storage is made outside the allocation count, which
  // is meant for the process calls alone.
  std::optional<orvane::testhost::AllocWatch::Pause> pause(std::in_place);
  const Storm one(spec.id, a, b, blocks, 1);
  const Storm many(spec.id, a, b, blocks, kManyEvents);
  std::vector<double> held_a, held_b, one_t, many_t;
  for (auto* v : {&held_a, &held_b, &one_t, &many_t}) v->reserve(static_cast<std::size_t>(rounds));
  RowResult result;
  result.name = std::string(spec.name);
  pause.reset();
  for (int r = 0; r < rounds; ++r) {
    rig.hold(spec.id, a);
    held_a.push_back(time_held(rig, blocks));
    rig.hold(spec.id, b);
    held_b.push_back(time_held(rig, blocks));
    rig.hold(spec.id, a);
    one_t.push_back(time_storm(rig, one));
    rig.hold(spec.id, a);
    many_t.push_back(time_storm(rig, many));
  }
  rig.hold(spec.id, a);
  pause.emplace();  // the medians, storms and timings are made and freed uncounted
  result.id = spec.id;
  const double held = 0.5 * (median(held_a) + median(held_b));
  result.held_us = held * 1e6;
  result.one_ratio = median(one_t) / held;
  result.many_ratio = median(many_t) / held;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int blocks = 24;
  double bound = 1.5;
  std::string filter;
  bool far = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--far") far = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (opt == "--far") {
      --i;
      continue;
    }
    if (opt == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--blocks")
      blocks = std::max(2, std::atoi(argv[i + 1]));
    else if (opt == "--bound")
      bound = std::atof(argv[i + 1]);
    else if (opt == "--filter")
      filter = argv[i + 1];
  }

  const orvane::bench::FlushDenormals ftz;
  Rig rig;
  std::vector<RowResult> results;
  orvane::testhost::AllocWatch::begin_counting();
  for (const orvane::ParamSpec& spec : synth_param_table()) {
    if (!filter.empty() && spec.name.find(filter) == std::string_view::npos) continue;
    RowResult row = measure_row(rig, spec, rounds, blocks, far);
    const orvane::testhost::AllocWatch::Pause pause;
    results.push_back(std::move(row));
  }
  const std::size_t allocations = orvane::testhost::AllocWatch::end_counting();
  if (results.empty()) {
    std::printf("no row matches\n");
    return 1;
  }

  std::printf("%-28s %5s %10s %8s %8s\n", "parameter", "id", "held_us", "x1/blk", "x64/blk");
  for (const RowResult& r : results)
    std::printf("%-28s %5u %10.1f %8.3f %8.3f\n", r.name.c_str(), r.id, r.held_us, r.one_ratio, r.many_ratio);

  const auto worst_one = std::max_element(
      results.begin(), results.end(), [](const RowResult& x, const RowResult& y) { return x.one_ratio < y.one_ratio; });
  const auto worst_many = std::max_element(results.begin(), results.end(), [](const RowResult& x, const RowResult& y) {
    return x.many_ratio < y.many_ratio;
  });
  std::vector<double> ones, manys;
  for (const RowResult& r : results) {
    ones.push_back(r.one_ratio);
    manys.push_back(r.many_ratio);
  }
  std::printf("\n%zu rows, %d rounds of %d blocks of %u frames, %d notes held, b %s\n", results.size(), rounds, blocks,
              kFrames, kHeldNotes, far ? "the far end of the range" : "a neighbour of the default");
  std::printf("median ratio: %.3f at 1 event per block, %.3f at 64\n", median(ones), median(manys));
  std::printf("slowest at 1 event per block:   %s (id %u) %.3f\n", worst_one->name.c_str(), worst_one->id,
              worst_one->one_ratio);
  std::printf("slowest at 64 events per block: %s (id %u) %.3f\n", worst_many->name.c_str(), worst_many->id,
              worst_many->many_ratio);
  std::printf("allocations on the audio thread while measuring: %zu\n", allocations);
  const bool within = worst_one->one_ratio <= bound && worst_many->many_ratio <= bound && allocations == 0;
  std::printf("%s (bound %.2f)\n", within ? "every row within the bound" : "SOME ROW EXCEEDS THE BOUND", bound);
  return within ? 0 : 1;
}
