#include "plugins/equalizer/gestures.h"

#include <mutex>

namespace orvane::equalizer {

void eq_gesture_begin(EqShared& shared, uint16_t id) {
  if (shared.params.find(id) == nullptr) return;
  std::lock_guard lock(shared.gesture_lock);
  param_gesture_begin(shared.params, id);
  ++shared.editor_gesture_depth;
  shared.gesture_depth.fetch_add(1, std::memory_order_acq_rel);
}

void eq_gesture_end(EqShared& shared, uint16_t id) {
  if (shared.params.find(id) == nullptr) return;
  std::lock_guard lock(shared.gesture_lock);
  param_gesture_end(shared.params, id);
  if (shared.editor_gesture_depth > 0) --shared.editor_gesture_depth;
  eq_lower_gesture_depth(shared, 1);
}

void eq_release_band_params(EqOpenGestures& open, EqShared& shared, uint32_t band) {
  if (band >= kEqBandCount) return;
  for (const uint16_t id :
       {pid::freq(band), pid::gain(band), pid::of(pid::kDynRange, band), pid::of(pid::kDynThreshold, band)}) {
    if (open.erase(id)) eq_gesture_end(shared, id);
  }
}

void eq_edit_param(EqShared& shared, uint16_t id, double value) {
  if (shared.params.find(id) == nullptr) return;
  set_param(shared.params, id, value, true);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
  eq_announce_changes(shared);
}

void eq_whole_gesture(EqShared& shared, uint16_t id, double value) {
  if (shared.params.find(id) == nullptr) return;
  param_whole_gesture(shared.params, id, value);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
  eq_announce_changes(shared);
}

void eq_end_editor_gestures(EqShared& shared) {
  std::lock_guard lock(shared.gesture_lock);
  end_editor_gestures(shared.params);
  eq_lower_gesture_depth(shared, shared.editor_gesture_depth);
  shared.editor_gesture_depth = 0;
}

void eq_rebuild_gesture_depth(EqShared& shared) {
  std::lock_guard lock(shared.gesture_lock);
  shared.gesture_depth.store(shared.editor_gesture_depth, std::memory_order_release);
}

}  // namespace orvane::equalizer
