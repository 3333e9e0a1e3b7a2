#include "editor/gestures.h"

#include <algorithm>

namespace orvane::editor {

bool Gestures::any_open() const { return std::find(open_.begin(), open_.end(), true) != open_.end(); }

void Gestures::begin(ParamStore& store, uint32_t id) {
  // An id without a row opens no host gesture, so it holds no flag either.
  if (id >= open_.size() || open_[id] || store.find(id) == nullptr) return;
  open_[id] = true;
  param_gesture_begin(store, id);
}

void Gestures::changed(ParamStore& store, uint32_t id, double value) {
  begin(store, id);
  set_param(store, id, value, true);
}

void Gestures::end(ParamStore& store, uint32_t id) {
  if (id >= open_.size() || !open_[id]) return;
  open_[id] = false;
  param_gesture_end(store, id);
}

void Gestures::end_all(ParamStore& store) {
  for (uint32_t id = 0; id < open_.size(); ++id) end(store, id);
}

}  // namespace orvane::editor
