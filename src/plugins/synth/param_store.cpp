#include "plugins/synth/param_store.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/dsp/osc/wavetable.h"
#include "common/framework/log.h"
#include "common/framework/params_ext.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {

namespace {

// Editor changes reach the engine at most once per this many nanoseconds per
// parameter (60 per second); the gesture end always delivers the last one.
constexpr uint64_t kNotifyIntervalNs = 16'666'666;

// The modulation routes: route r (0..11) is Source 83 + 3r, Target 84 + 3r,
// Depth 85 + 3r.
constexpr std::size_t kFirstRouteId = 83;

}  // namespace

uint64_t synth_monotonic_ns() {
  // steady_clock counts from an epoch far in the past (boot), so the first
  // edit of a process is never mistaken for one made within the last 1/60 s
  // of a zero timestamp.
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

void clear_change_list(SynthChangeList& list) { list.fill(SynthParamChange{}); }

std::size_t change_list_count(const SynthChangeList& list) {
  std::size_t n = 0;
  while (n < list.size() && list[n].id != kSynthNoChange) ++n;
  return n;
}

bool apply_synth_param_events(SynthSharedState& shared, const clap::InputEvents& in, SynthChangeList& changes,
                              SynthSections* sections) {
  bool overflow = false;
  std::size_t n = change_list_count(changes);
  apply_param_events(shared.params, in, [&](uint32_t id, bool changed) {
    if (changed) shared.change_counter.fetch_add(1);
    if (sections != nullptr) *sections |= synth_section_bit(synth_param_group(id));
    if (n < kSynthChangeListSize) {
      changes[n].id = static_cast<uint16_t>(id);
      changes[n].value = shared.params.get(id);
      ++n;
    } else {
      overflow = true;
    }
  });
  return overflow;
}

void synth_after_host_value(SynthSharedState& shared, uint32_t id, bool changed) {
  // The counter alone would be lost when the next block lists changes of its
  // own and refreshes only their sections.
  shared.audio_dirty.set(id);
  if (changed) shared.change_counter.fetch_add(1);
}

void synth_apply_param(SynthSharedState& shared, uint16_t id, bool notify, double value) {
  const ParamSpec* spec = shared.params.find(id);
  if (spec == nullptr || !std::isfinite(value)) return;
  const double v = normalize_param(*spec, value, shared.params.rule());
  if (shared.params.get(id) == v) return;
  set_param(shared.params, id, v, notify);
  if (!notify) {
    shared.change_counter.fetch_add(1);
    return;
  }
  const uint64_t now = shared.clock();
  const uint64_t last = shared.last_notify_ns[id].load(std::memory_order_relaxed);
  const uint64_t since = now > last ? now - last : 0;
  if (since > kNotifyIntervalNs) {
    shared.audio_dirty.set(id);
    shared.last_notify_ns[id].store(now, std::memory_order_relaxed);
    shared.change_counter.fetch_add(1);
  }
}

void synth_begin_gesture(SynthSharedState& shared, uint16_t id) { param_gesture_begin(shared.params, id); }

void synth_end_gesture(SynthSharedState& shared, uint16_t id) {
  if (shared.params.find(id) == nullptr) return;
  shared.audio_dirty.set(id);
  shared.last_notify_ns[id].store(shared.clock(), std::memory_order_relaxed);
  shared.change_counter.fetch_add(1);
  param_gesture_end(shared.params, id);
}

void synth_lock_slot(SynthSharedState& shared, std::size_t slot, dsp::WavetableHandle table,
                     std::optional<std::string> path) {
  if (slot >= kSynthOscCount) return;
  dsp::WavetableHandle previous;
  {
    std::lock_guard<std::mutex> guard(shared.wavetable_slots[slot].lock);
    SynthWavetableSlot& s = shared.wavetable_slots[slot];
    previous = std::exchange(s.table, std::move(table));
    // The latest publication always holds the slot's table, so an unchanged
    // table (a load clearing an empty slot) has nothing to hand over.
    if (s.table != previous) s.hand_over.publish(std::make_unique<dsp::WavetableBox>(dsp::WavetableBox{s.table}));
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
    by_id[id] = shared.params.get(static_cast<uint32_t>(id));
  return mod_route_active(std::span<const double>(by_id), lfo, target);
}

void log_collect_wavetable_failure(std::string_view path, std::string_view error) {
  emit_log(kSynthLogTarget, LogLevel::Warn, kCollectWavetableFailure, {{"path", path}, {"error", error}});
}

}  // namespace orvane::synth
