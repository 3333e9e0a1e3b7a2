#include "common/framework/param_store.h"

#include <algorithm>
#include <cmath>

#include "common/base/fatal.h"
#include "common/base/numeric.h"

namespace orvane {

namespace {

uint32_t id_limit_of(ParamTable table, uint32_t at_least) {
  uint32_t limit = at_least;
  for (const ParamSpec& spec : table) limit = std::max<uint32_t>(limit, uint32_t{spec.id} + 1);
  return limit;
}

}  // namespace

ParamStore::ParamStore(ParamTable table, ParamRule rule, uint32_t id_limit)
    : table_(table),
      rule_(rule),
      id_limit_(id_limit_of(table, id_limit)),
      row_of_id_(id_limit_, kNoRow),
      values_(std::make_unique<std::atomic<double>[]>(id_limit_)),
      changed_(id_limit_),
      gesture_begin_(id_limit_),
      gesture_end_(id_limit_),
      whole_gesture_(id_limit_),
      gesture_active_(id_limit_),
      editor_gestures_(id_limit_),
      host_told_begin_(id_limit_) {
  if (table.size() >= kNoRow) fatal("parameter table too long");
  for (uint32_t id = 0; id < id_limit_; ++id) values_[id].store(0.0, std::memory_order_relaxed);
  for (size_t row = 0; row < table.size(); ++row) {
    const ParamSpec& spec = table[row];
    if (spec.id == kNoRow) fatal("parameter id 0xFFFF is reserved");
    if (row_of_id_[spec.id] != kNoRow) fatal("parameter id used twice");
    if (spec.min > spec.max) fatal("parameter minimum above maximum");
    row_of_id_[spec.id] = static_cast<uint16_t>(row);
    values_[spec.id].store(spec.default_value, std::memory_order_relaxed);
  }
}

uint32_t ParamStore::checked(uint32_t id) const {
  if (id >= id_limit_) fatal("index out of bounds");
  return id;
}

double normalize_param(const ParamSpec& spec, double v, ParamRule rule) {
  if (rule == ParamRule::WholeNumbers) {
    if (!std::isfinite(v)) return spec.default_value;
    return std::clamp(std::round(v), spec.min, spec.max);
  }
  // NaN has no place in the range: the default stands in for it, so it never
  // reaches the engine or the host.
  if (std::isnan(v)) return spec.default_value;
  double c = std::clamp(v, spec.min, spec.max);
  if (spec.step > 0.0) {
    const double q = spec.min + spec.step * std::round((c - spec.min) / spec.step);
    c = std::clamp(q, spec.min, spec.max);
  }
  return c;
}

double load_param_value(const ParamSpec& spec, double v, ParamRule rule) {
  if (rule == ParamRule::WholeNumbers || (spec.flags & CLAP_PARAM_IS_STEPPED) != 0) {
    return normalize_param(spec, v, rule);
  }
  if (std::isnan(v)) return spec.default_value;
  return std::clamp(v, spec.min, spec.max);
}

double get_param(const ParamStore& store, uint32_t id) { return store.get(id); }

void set_param(ParamStore& store, uint32_t id, double v, bool notify) {
  const ParamSpec* spec = store.find(id);
  if (spec == nullptr) return;
  store.store_raw(id, normalize_param(*spec, v, store.rule()));
  if (notify) {
    store.changed_.set(id);
    store.notifier.request_flush();
    store.notifier.post(HostNotifier::kMarkDirty);
  }
}

void param_gesture_begin(ParamStore& store, uint32_t id) {
  if (store.find(id) == nullptr) return;
  // Open before the begin mark: a sender that sees the mark must also see
  // the gesture open, or it would close it again at once.
  store.gesture_active_.set(id);
  store.editor_gestures_.set(id);
  store.gesture_begin_.set(id);
  store.notifier.request_flush();
  store.notifier.post(HostNotifier::kMarkDirty);
}

void param_gesture_end(ParamStore& store, uint32_t id) {
  if (store.find(id) == nullptr) return;
  store.gesture_active_.clear(id);
  store.editor_gestures_.clear(id);
  store.gesture_end_.set(id);
  store.notifier.request_flush();
  store.notifier.post(HostNotifier::kMarkDirty);
}

void param_whole_gesture(ParamStore& store, uint32_t id, double v) {
  const ParamSpec* spec = store.find(id);
  if (spec == nullptr) return;
  // The value before its mark: a sender that takes the mark reads it.
  store.store_raw(id, normalize_param(*spec, v, store.rule()));
  store.whole_gesture_.set(id);
  store.notifier.request_flush();
  store.notifier.post(HostNotifier::kMarkDirty);
}

void end_editor_gestures(ParamStore& store) {
  bool any = false;
  for (size_t w = 0; w < store.editor_gestures_.words(); ++w) {
    const uint64_t open = store.editor_gestures_.take_word(w);
    if (open == 0) continue;
    any = true;
    for (size_t b = 0; b < 64; ++b)
      if ((open >> b) & 1u) store.gesture_active_.clear(w * 64 + b);
    store.gesture_end_.set_word_bits(w, open);
  }
  if (any) store.notifier.request_flush();
}

void echo_param_to_host(ParamStore& store, uint32_t id) {
  if (store.find(id) == nullptr) return;
  store.changed_.set(id);
}

bool set_param_from_host(ParamStore& store, uint32_t id, double v) {
  const ParamSpec* spec = store.find(id);
  if (spec == nullptr) return false;
  const double before = store.get(id);
  const double after = normalize_param(*spec, v, store.rule());
  store.store_raw(id, after);
  if (after == before) return false;
  store.editor_redraw.raise();
  return true;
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
  for (const ParamSpec& spec : store.table()) map.insert_or_assign(std::string(spec.key()), store.get(spec.id));
  return map;
}

void apply_param_name_map(const ParamMap& map, ParamStore& store) {
  for (const ParamSpec& spec : store.table()) {
    const auto it = map.find(spec.key());
    if (it != map.end()) {
      store.store_raw(spec.id, load_param_value(spec, it->second, store.rule()));
    } else {
      store.store_raw(spec.id, spec.default_value);
    }
  }
  store.editor_redraw.raise();
}

void notify_values_reloaded(ParamStore& store) {
  store.editor_redraw.raise();
  store.notifier.post_params_rescan(CLAP_PARAM_RESCAN_VALUES);
  store.notifier.post(HostNotifier::kMarkDirty);
}

uint32_t channel_count_from_value(double v) {
  const uint32_t n = saturating_round<uint32_t>(v);
  return n == 0 ? 1 : std::min<uint32_t>(n, 2);
}

}  // namespace orvane
