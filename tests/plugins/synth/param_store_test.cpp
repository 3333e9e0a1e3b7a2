#include "plugins/synth/param_store.h"

#include "common/framework/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/framework/params_ext.h"
#include "host/event_queues.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {
namespace {

using testhost::gesture_begin_event;
using testhost::gesture_end_event;
using testhost::InputQueue;
using testhost::OutputQueue;
using testhost::param_value_event;

constexpr uint16_t kOsc1Octave = 1;  // 0..6, step 1, default 3
constexpr uint16_t kF1Cutoff = 32;   // 20..20000, step 1
constexpr uint16_t kGlobalVolume = 77;

std::unique_ptr<SynthSharedState> make_state() { return std::make_unique<SynthSharedState>(); }

double value(const SynthSharedState& s, uint16_t id) { return s.params.get(id); }

// A clock the tests move by hand.
uint64_t g_now_ns = 1'000'000'000;
uint64_t test_clock() { return g_now_ns; }

bool apply(SynthSharedState& s, const InputQueue& q, SynthChangeList& list) {
  clear_change_list(list);
  return apply_synth_param_events(s, clap::InputEvents(q.clap()), list);
}

TEST(SynthParamEvents, SkipsWhatCannotBeApplied) {
  struct Case {
    const char* name;
    clap_event_param_value_t event;
  };
  auto other_space = param_value_event(kOsc1Octave, 5.0);
  other_space.header.space_id = 7;
  auto short_event = param_value_event(kOsc1Octave, 5.0);
  short_event.header.size = 48;
  const Case cases[] = {
      {"no value slot", param_value_event(56, 1.0)},
      {"reserved id without a row", param_value_event(134, 1.0)},
      {"id past the table", param_value_event(800, 1.0)},
      {"other event space", other_space},
      {"wrong size", short_event},
      {"not a number", param_value_event(kOsc1Octave, std::numeric_limits<double>::quiet_NaN())},
      {"infinite", param_value_event(kOsc1Octave, std::numeric_limits<double>::infinity())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make_state();
    InputQueue q;
    q.push(c.event);
    SynthChangeList list;
    EXPECT_FALSE(apply(*s, q, list));
    EXPECT_EQ(change_list_count(list), 0u);
    EXPECT_EQ(s->change_counter.load(), 1u);
    EXPECT_EQ(value(*s, kOsc1Octave), 3.0);
  }
}

TEST(SynthParamEvents, ClampsAndSnapsToTheStep) {
  const struct {
    double in;
    double stored;
  } cases[] = {{2.6, 3.0}, {2.5, 3.0}, {1.4, 1.0}, {-4.0, 0.0}, {9.0, 6.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto s = make_state();
    InputQueue q;
    q.push(param_value_event(kOsc1Octave, c.in));
    SynthChangeList list;
    apply(*s, q, list);
    EXPECT_EQ(value(*s, kOsc1Octave), c.stored);
    ASSERT_EQ(change_list_count(list), 1u);
    EXPECT_EQ(list[0].id, kOsc1Octave);
    EXPECT_EQ(list[0].value, c.stored);
  }
}

TEST(SynthParamEvents, UnchangedValueIsListedButDoesNotMoveTheCounter) {
  auto s = make_state();
  InputQueue q;
  q.push(param_value_event(kOsc1Octave, 3.0));  // the default
  SynthChangeList list;
  apply(*s, q, list);
  EXPECT_EQ(change_list_count(list), 1u);
  EXPECT_EQ(s->change_counter.load(), 1u);
}

TEST(SynthParamEvents, HostGestureDropsValuesUntilItsEnd) {
  auto s = make_state();
  InputQueue q;
  q.push(gesture_begin_event(kOsc1Octave));
  q.push(param_value_event(kOsc1Octave, 5.0));
  q.push(param_value_event(kGlobalVolume, 0.25));  // another id is not held
  SynthChangeList list;
  apply(*s, q, list);
  EXPECT_EQ(value(*s, kOsc1Octave), 3.0);
  EXPECT_TRUE(s->params.gesture_active().test(kOsc1Octave));
  ASSERT_EQ(change_list_count(list), 1u);
  EXPECT_EQ(list[0].id, kGlobalVolume);

  InputQueue end;
  end.push(gesture_end_event(kOsc1Octave));
  end.push(param_value_event(kOsc1Octave, 5.0));
  apply(*s, end, list);
  EXPECT_EQ(value(*s, kOsc1Octave), 5.0);
  EXPECT_FALSE(s->params.gesture_active().test(kOsc1Octave));
}

TEST(SynthParamEvents, OverflowStoresEveryValueAndListsThirtyTwo) {
  auto s = make_state();
  InputQueue q;
  std::vector<uint16_t> ids;
  for (uint16_t id = 328; ids.size() < 33; ++id) {  // MSEG nodes: continuous, one slot each
    if (synth_param_spec(id) == nullptr) continue;
    ids.push_back(id);
    q.push(param_value_event(id, 0.5));
  }
  SynthChangeList list;
  EXPECT_TRUE(apply(*s, q, list));
  EXPECT_EQ(change_list_count(list), 32u);
  for (uint16_t id : ids) EXPECT_EQ(value(*s, id), synth_clamp_quantize(id, 0.5)) << id;
}

TEST(SynthEditorEdits, RateLimitedNotificationAndGestureEndDelivers) {
  auto s = make_state();
  s->clock = test_clock;
  synth_begin_gesture(*s, kF1Cutoff);
  EXPECT_TRUE(s->params.gesture_active().test(kF1Cutoff));
  EXPECT_TRUE(s->params.gesture_begin().test(kF1Cutoff));

  synth_apply_param(*s, kF1Cutoff, true, 1000.0);
  EXPECT_TRUE(s->audio_dirty.take(kF1Cutoff));
  EXPECT_EQ(s->change_counter.load(), 2u);

  // 10 ms after the first: stored and sent to the host only.
  g_now_ns += 10'000'000;
  synth_apply_param(*s, kF1Cutoff, true, 1200.0);
  EXPECT_EQ(value(*s, kF1Cutoff), 1200.0);
  EXPECT_FALSE(s->audio_dirty.test(kF1Cutoff));
  EXPECT_TRUE(s->params.changed().test(kF1Cutoff));
  EXPECT_EQ(s->change_counter.load(), 2u);

  // 20 ms after the first: past 1/60 s, so the engine hears of it.
  g_now_ns += 10'000'000;
  synth_apply_param(*s, kF1Cutoff, true, 1300.0);
  EXPECT_TRUE(s->audio_dirty.take(kF1Cutoff));
  EXPECT_EQ(s->change_counter.load(), 3u);

  g_now_ns += 1'000'000;
  synth_apply_param(*s, kF1Cutoff, true, 1400.0);
  EXPECT_FALSE(s->audio_dirty.test(kF1Cutoff));
  synth_end_gesture(*s, kF1Cutoff);
  EXPECT_TRUE(s->audio_dirty.test(kF1Cutoff));
  EXPECT_EQ(s->change_counter.load(), 4u);
  EXPECT_TRUE(s->params.gesture_end().test(kF1Cutoff));
  EXPECT_FALSE(s->params.gesture_active().test(kF1Cutoff));
}

// A host that counts the calls an edit asks for.
struct CountingHost {
  static inline int flushes = 0;
  static inline int callbacks = 0;
  static inline int dirty = 0;
  static void request_flush(const clap_host_t*) { ++flushes; }
  static void request_callback(const clap_host_t*) { ++callbacks; }
  static void mark_dirty(const clap_host_t*) { ++dirty; }
  static const void* get_extension(const clap_host_t*, const char* id) {
    static const clap_host_params_t params{nullptr, nullptr, &request_flush};
    static const clap_host_state_t state{&mark_dirty};
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    return nullptr;
  }
};

TEST(SynthEditorEdits, GesturesAskForFlushAndMarkDirtyOnTheMainThread) {
  clap_host_t host{};
  host.clap_version = CLAP_VERSION;
  host.get_extension = &CountingHost::get_extension;
  host.request_callback = &CountingHost::request_callback;
  host.request_restart = [](const clap_host_t*) {};
  host.request_process = [](const clap_host_t*) {};
  auto s = make_state();
  s->params.notifier.attach(&host);
  CountingHost::flushes = CountingHost::callbacks = CountingHost::dirty = 0;

  synth_begin_gesture(*s, kF1Cutoff);
  EXPECT_EQ(CountingHost::flushes, 1);
  synth_apply_param(*s, kF1Cutoff, true, 900.0);
  EXPECT_EQ(CountingHost::flushes, 2);
  synth_end_gesture(*s, kF1Cutoff);
  EXPECT_EQ(CountingHost::flushes, 3);
  EXPECT_EQ(CountingHost::dirty, 0);  // not from the editor's thread
  EXPECT_GE(CountingHost::callbacks, 1);
  s->params.notifier.on_main_thread();
  EXPECT_EQ(CountingHost::dirty, 1);
  s->params.notifier.detach();
}

TEST(SynthOutputEvents, EditorEventsAddressTheParameterNotANote) {
  auto s = make_state();
  synth_begin_gesture(*s, kF1Cutoff);
  synth_apply_param(*s, kF1Cutoff, true, 1234.0);
  synth_end_gesture(*s, kF1Cutoff);
  OutputQueue out;
  push_pending_param_events(s->params, clap::OutputEvents(out.clap()));
  EXPECT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                CLAP_EVENT_PARAM_GESTURE_END}));
  const clap_event_param_value_t* v = out.param_value(1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->param_id, kF1Cutoff);
  EXPECT_EQ(v->value, 1234.0);
  EXPECT_EQ(v->note_id, -1);
  EXPECT_EQ(v->port_index, -1);
  EXPECT_EQ(v->channel, -1);
  EXPECT_EQ(v->key, -1);
}

TEST(SynthFlush, HostValuesOutsideABlockReachTheNextBlock) {
  auto s = make_state();
  InputQueue in;
  in.push(param_value_event(kF1Cutoff, 500.0));
  in.push(param_value_event(kOsc1Octave, 3.0));  // the value it has already
  apply_param_events(s->params, clap::InputEvents(in.clap()),
                     [&](uint32_t id, bool changed) { synth_after_host_value(*s, id, changed); });
  EXPECT_EQ(value(*s, kF1Cutoff), 500.0);
  EXPECT_EQ(s->change_counter.load(), 2u);  // one value moved
  EXPECT_TRUE(s->audio_dirty.test(kF1Cutoff));
  EXPECT_TRUE(s->audio_dirty.test(kOsc1Octave));
}

TEST(SynthModRoutes, ActiveRouteNeedsSourceTargetAndDepth) {
  std::vector<double> values(kSynthParamCount, 0.0);
  // Route 3 (ids 89, 90, 91): LFO 2 (source 6) to target 12.
  values[89] = 6.0;
  values[90] = 12.0;
  const struct {
    double depth;
    unsigned lfo;
    uint8_t target;
    bool active;
  } cases[] = {
      {0.5, 1, 12, true},    {-0.5, 1, 12, true}, {0.001, 1, 12, false},
      {0.0011, 1, 12, true}, {0.5, 2, 12, false}, {0.5, 1, 13, false},
  };
  for (const auto& c : cases) {
    values[91] = c.depth;
    EXPECT_EQ(mod_route_active(values, c.lfo, c.target), c.active) << c.depth << " " << c.lfo << " " << +c.target;
  }
  // Any index from 5 on stands for source code 10.
  values[89] = 10.0;
  values[91] = 0.5;
  EXPECT_TRUE(mod_route_active(values, 7, 12));
  EXPECT_TRUE(mod_route_active(values, 5, 12));
  EXPECT_FALSE(mod_route_active(values, 4, 12));
}

TEST(SynthWavetableSlots, StoresClearsAndIgnoresSlotsPastTheThird) {
  auto s = make_state();
  struct Table : dsp::WavetableSource {
    uint32_t frame_count() const override { return 1; }
    uint32_t frame_len() const override { return 1; }
    uint32_t level_count() const override { return 1; }
    float read(uint32_t, uint32_t, float) const override { return 0.0f; }
  };
  auto table = std::make_shared<const Table>();
  synth_lock_slot(*s, 1, table, std::string("/tmp/a.wav"));
  EXPECT_EQ(s->custom_wavetable(1), table);
  EXPECT_EQ(s->wavetable_paths[1].path, std::optional<std::string>("/tmp/a.wav"));

  // Slot 1 and the copy waiting for the audio side hold the table now.
  const long held = table.use_count();
  synth_lock_slot(*s, 3, table, std::string("/tmp/b.wav"));
  for (std::size_t i : {0, 2}) EXPECT_EQ(s->custom_wavetable(i), nullptr);
  EXPECT_EQ(table.use_count(), held);  // the discarded copy was dropped

  synth_lock_slot(*s, 1, nullptr, std::nullopt);
  EXPECT_EQ(s->custom_wavetable(1), nullptr);
  EXPECT_TRUE(s->has_pending_wavetable(1)) << "clearing reaches the engine too";
  EXPECT_FALSE(s->wavetable_paths[1].path.has_value());
}

TEST(SynthLog, CollectFailureReachesTheSubscriberOnly) {
  static std::vector<std::string> seen;
  seen.clear();
  log_collect_wavetable_failure("/x.wt", "bad");  // no subscriber: nothing happens
  set_log_subscriber([](const LogRecord& r) {
    seen.push_back(std::string(r.target) + "|" + std::string(r.message) + "|" + std::string(r.field("path")) + "|" +
                   std::string(r.field("error")));
  });
  log_collect_wavetable_failure("/x.wt", "bad");
  set_log_subscriber(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(
      seen[0],
      "orvane_plugins::synth::plugin|Synth resource_directory collect: failed to load copied wavetable|/x.wt|bad");
}

}  // namespace
}  // namespace orvane::synth
