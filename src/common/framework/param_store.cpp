#include "common/framework/param_store.h"

#include <algorithm>
#include <cmath>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane {

ParamStore::ParamStore(ParamTable table, ParamRule rule)
    : table_(table), rule_(rule), values_(std::make_unique<std::atomic<double>[]>(table.size())) {
  for (size_t i = 0; i < table.size(); ++i) {
    const ParamSpec& spec = table[i];
    if (spec.id != i) fatal("parameter table is not in id order");
    if (spec.min > spec.max) fatal("parameter minimum above maximum");
    values_[i].store(spec.default_value, std::memory_order_relaxed);
  }
}

uint32_t ParamStore::checked(uint32_t id) const {
  if (id >= table_.size()) fatal("index out of bounds");
  return id;
}

double normalize_param(const ParamSpec& spec, double v, ParamRule rule) {
  if (rule == ParamRule::WholeNumbers) {
    if (!std::isfinite(v)) return spec.default_value;
    return std::clamp(std::round(v), spec.min, spec.max);
  }
  if (std::isnan(v)) return v;
  double c = std::clamp(v, spec.min, spec.max);
  if (spec.step > 0.0) {
    const double q = spec.min + spec.step * std::round((c - spec.min) / spec.step);
    c = std::clamp(q, spec.min, spec.max);
  }
  return c;
}

double get_param(const ParamStore& store, uint32_t id) { return store.get(id); }

void set_param(ParamStore& store, uint32_t id, double v, bool notify) {
  if (id >= store.count()) fatal("index out of bounds");
  store.store_raw(id, normalize_param(store.table()[id], v, store.rule()));
  if (notify) {
    store.changed.fetch_or(param_bit(id));
    store.notifier.request_flush();
    store.notifier.post(HostNotifier::kMarkDirty);
  }
}

void param_gesture_begin(ParamStore& store, uint32_t id) {
  const uint64_t bit = param_bit(id);
  store.gesture_begin.fetch_or(bit);
  store.gesture_active.fetch_or(bit);
  store.editor_gestures.fetch_or(bit);
  store.notifier.post(HostNotifier::kMarkDirty);
}

void param_gesture_end(ParamStore& store, uint32_t id) {
  const uint64_t bit = param_bit(id);
  store.gesture_end.fetch_or(bit);
  store.gesture_active.fetch_and(~bit);
  store.editor_gestures.fetch_and(~bit);
  store.notifier.post(HostNotifier::kMarkDirty);
}

void end_editor_gestures(ParamStore& store) {
  const uint64_t open = store.editor_gestures.exchange(0);
  if (open == 0) return;
  store.gesture_end.fetch_or(open);
  store.gesture_active.fetch_and(~open);
  store.notifier.request_flush();
}

void set_param_from_host(ParamStore& store, uint32_t id, double v) {
  if (id >= store.count()) fatal("index out of bounds");
  store.store_raw(id, normalize_param(store.table()[id], v, store.rule()));
}

std::vector<double> default_param_values(ParamTable table, size_t n) {
  std::vector<double> values(n, 0.0);
  for (const ParamSpec& spec : table) {
    if (spec.id >= n) fatal("index out of bounds");
    values[spec.id] = spec.default_value;
  }
  return values;
}

ParamMap params_to_name_map(const ParamStore& store) {
  ParamMap map;
  for (const ParamSpec& spec : store.table()) map.insert_or_assign(std::string(spec.name), store.get(spec.id));
  return map;
}

void apply_param_name_map(const ParamMap& map, ParamStore& store) {
  for (const ParamSpec& spec : store.table()) {
    const auto it = map.find(spec.name);
    if (it != map.end()) {
      store.store_raw(spec.id, normalize_param(spec, it->second, store.rule()));
    } else {
      store.store_raw(spec.id, spec.default_value);
    }
  }
}

void notify_gui_closed(ParamStore& store) { store.notifier.post(HostNotifier::kGuiClosed); }

uint32_t channel_count_from_value(double v) {
  const uint32_t n = saturating_round<uint32_t>(v);
  return n == 0 ? 1 : std::min<uint32_t>(n, 2);
}

}  // namespace orvane
