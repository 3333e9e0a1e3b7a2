#include "plugins/synth/param_store.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/dsp/wavetable.h"
#include "common/framework/host_notifier.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {

namespace {

// Editor changes reach the engine at most once per this many nanoseconds per
// parameter (60 per second); the gesture end always delivers the last one.
constexpr uint64_t kNotifyIntervalNs = 16'666'666;

// The modulation routes: route r (0..11) is Source 83 + 3r, Target 84 + 3r,
// Depth 85 + 3r.
constexpr std::size_t kFirstRouteId = 83;

uint64_t monotonic_ns() {
  // steady_clock counts from an epoch far in the past (boot), so the first
  // edit of a process is never mistaken for one made within the last 1/60 s
  // of a zero timestamp.
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

bool has_slot(uint32_t id) { return synth_param_slot(id) != kSynthNoChange; }

// `mark_audio`: also mark every applied id for the audio side (the flush, whose
// changes no block has listed).
bool apply_events(SynthSharedState& shared, const clap::InputEvents& in, SynthChangeList& changes, bool mark_audio) {
  bool overflow = false;
  std::size_t n = change_list_count(changes);
  const uint32_t count = in.len();
  for (uint32_t i = 0; i < count; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    switch (ev.header->type) {
      case CLAP_EVENT_PARAM_GESTURE_BEGIN:
      case CLAP_EVENT_PARAM_GESTURE_END: {
        if (ev.size < sizeof(clap_event_param_gesture_t)) break;
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(ev.header);
        const uint16_t slot = synth_param_slot(g->param_id);
        if (slot == kSynthNoChange) break;
        shared.gesture_active[slot].store(ev.header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0);
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        if (ev.size != sizeof(clap_event_param_value_t)) break;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(ev.header);
        const uint16_t slot = synth_param_slot(v->param_id);
        if (slot == kSynthNoChange) break;
        if (shared.gesture_active[slot].load() != 0) break;
        // A host value that is not a number never reaches the engine.
        if (!std::isfinite(v->value)) break;
        const double value = synth_clamp_quantize(slot, v->value);
        synth_apply_param(shared, slot, false, value);
        if (mark_audio) shared.audio_dirty[slot].store(1);
        if (n < kSynthChangeListSize) {
          changes[n].id = slot;
          changes[n].value = value;
          ++n;
        } else {
          overflow = true;
        }
        break;
      }
      default:
        break;
    }
  }
  return overflow;
}

template <typename Event>
void push_pending(std::atomic<uint8_t>& mark, const clap::OutputEvents& out, const Event& event) {
  if (mark.exchange(0) == 0) return;
  if (!out.try_push(&event.header)) mark.store(1);
}

std::atomic<SynthLogSubscriber> g_log_subscriber{nullptr};

}  // namespace

void clear_change_list(SynthChangeList& list) { list.fill(SynthParamChange{}); }

std::size_t change_list_count(const SynthChangeList& list) {
  std::size_t n = 0;
  while (n < list.size() && list[n].id != kSynthNoChange) ++n;
  return n;
}

bool apply_synth_param_events(SynthSharedState& shared, const clap::InputEvents& in, SynthChangeList& changes) {
  return apply_events(shared, in, changes, false);
}

void synth_apply_param(SynthSharedState& shared, uint16_t id, bool notify, double value) {
  if (id >= kSynthParamCount || !std::isfinite(value)) return;
  const double v = synth_clamp_quantize(id, value);
  if (shared.values[id].load(std::memory_order_relaxed) == v) return;
  shared.values[id].store(v, std::memory_order_relaxed);
  if (!notify) {
    shared.change_counter.fetch_add(1);
    return;
  }
  const uint64_t now = monotonic_ns();
  const uint64_t last = shared.last_notify_ns[id].load(std::memory_order_relaxed);
  const uint64_t since = now > last ? now - last : 0;
  if (since > kNotifyIntervalNs) {
    shared.audio_dirty[id].store(1);
    shared.last_notify_ns[id].store(now, std::memory_order_relaxed);
    shared.change_counter.fetch_add(1);
  }
  shared.value_out[id].store(1);
}

void synth_begin_gesture(SynthSharedState& shared, uint16_t id) {
  if (!has_slot(id)) return;
  shared.gesture_begin_out[id].store(1);
  shared.gesture_active[id].store(1);
  shared.notifier.request_flush();
}

void synth_end_gesture(SynthSharedState& shared, uint16_t id) {
  if (!has_slot(id)) return;
  shared.audio_dirty[id].store(1);
  shared.last_notify_ns[id].store(monotonic_ns(), std::memory_order_relaxed);
  shared.change_counter.fetch_add(1);
  shared.gesture_end_out[id].store(1);
  shared.gesture_active[id].store(0);
  shared.notifier.request_flush();
  // CLAP takes mark_dirty only on the main thread: the notifier makes the call there.
  shared.notifier.post(HostNotifier::kMarkDirty);
}

void synth_lock_slot(SynthSharedState& shared, std::size_t slot, dsp::WavetableHandle table,
                     std::optional<std::string> path) {
  if (slot >= kSynthOscCount) return;
  dsp::WavetableHandle previous;
  {
    std::lock_guard<std::mutex> guard(shared.wavetable_slots[slot].lock);
    previous = std::exchange(shared.wavetable_slots[slot].table, std::move(table));
  }
  std::optional<std::string> old_path;
  {
    std::lock_guard<std::mutex> guard(shared.wavetable_paths[slot].lock);
    old_path = std::exchange(shared.wavetable_paths[slot].path, std::move(path));
  }
  // The replaced table and text are freed here, outside both locks (this
  // runs on the editor's or the host's main thread).
  previous.reset();
}

bool mod_route_active(std::span<const double> values, unsigned lfo, uint8_t target) {
  const uint8_t source = lfo < 5 ? static_cast<uint8_t>(lfo + 5) : uint8_t{10};
  for (std::size_t r = 0; r < kSynthModRouteCount; ++r) {
    const std::size_t base = kFirstRouteId + 3 * r;
    if (base + 2 >= values.size()) break;
    if (synth_value_byte(values[base]) != source) continue;
    if (synth_value_byte(values[base + 1]) != target) continue;
    if (std::fabs(values[base + 2]) > 0.001) return true;
  }
  return false;
}

bool mod_route_active(const SynthSharedState& shared, unsigned lfo, uint8_t target) {
  // Only the route triples are read; the window is indexed by id.
  std::array<double, kFirstRouteId + kSynthModRouteCount * 3> by_id{};
  for (std::size_t id = kFirstRouteId; id < by_id.size(); ++id)
    by_id[id] = shared.values[id].load(std::memory_order_relaxed);
  return mod_route_active(std::span<const double>(by_id), lfo, target);
}

void synth_push_param_events(SynthSharedState& shared, const clap::OutputEvents& out) {
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    if (!has_slot(id)) continue;
    if (shared.gesture_begin_out[id].load(std::memory_order_relaxed) != 0) {
      clap_event_param_gesture_t ev{};
      ev.header = {sizeof(clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
      ev.param_id = id;
      push_pending(shared.gesture_begin_out[id], out, ev);
    }
    if (shared.value_out[id].load(std::memory_order_relaxed) != 0) {
      clap_event_param_value_t ev{};
      ev.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      ev.param_id = id;
      ev.cookie = nullptr;
      ev.note_id = 0;
      ev.port_index = 0;
      ev.channel = 0;
      ev.key = 0;
      ev.value = shared.values[id].load(std::memory_order_relaxed);
      push_pending(shared.value_out[id], out, ev);
    }
    if (shared.gesture_end_out[id].load(std::memory_order_relaxed) != 0) {
      clap_event_param_gesture_t ev{};
      ev.header = {sizeof(clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0};
      ev.param_id = id;
      push_pending(shared.gesture_end_out[id], out, ev);
    }
  }
}

void synth_params_flush(SynthSharedState& shared, const clap_input_events_t* in, const clap_output_events_t* out) {
  if (in != nullptr) {
    SynthChangeList discarded;
    clear_change_list(discarded);
    // The applied values are marked for the audio side: the counter alone would
    // be lost when the next block lists changes of its own and refreshes only
    // their sections.
    apply_events(shared, clap::InputEvents(in), discarded, true);
  }
  if (out != nullptr) synth_push_param_events(shared, clap::OutputEvents(out));
}

void set_synth_log_subscriber(SynthLogSubscriber subscriber) { g_log_subscriber.store(subscriber); }

void log_collect_wavetable_failure(std::string_view path, std::string_view error) {
  const SynthLogSubscriber subscriber = g_log_subscriber.load();
  if (subscriber == nullptr) return;
  subscriber(SynthLogRecord{kSynthLogTarget, kCollectWavetableFailure, path, error});
}

}  // namespace orvane::synth
