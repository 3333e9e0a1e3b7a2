#include "window/runtime/editor_states.h"

#include <algorithm>
#include <string>

namespace orvane::window {

bool GestureFlags::any_open() const { return std::find(open_.begin(), open_.end(), true) != open_.end(); }

void GestureFlags::begin(ParamStore& store, uint32_t id) {
  // An id without a row opens no host gesture, so it holds no flag either.
  if (id >= open_.size() || open_[id] || store.find(id) == nullptr) return;
  open_[id] = true;
  param_gesture_begin(store, id);
}

void GestureFlags::end(ParamStore& store, uint32_t id) {
  if (id >= open_.size() || !open_[id]) return;
  open_[id] = false;
  param_gesture_end(store, id);
}

void GestureFlags::end_all(ParamStore& store) {
  for (uint32_t id = 0; id < open_.size(); ++id) end(store, id);
}

const InPlaceEditor* find_in_place_editor(std::string_view plugin_key) {
  for (const InPlaceEditor& e : kInPlaceEditors)
    if (e.plugin_key == plugin_key) return &e;
  return nullptr;
}

PresetPanel listed_preset_panel(std::string_view key) {
  PresetPanel panel;
  panel.key = std::string(key);
  refresh_preset_list(panel);
  return panel;
}

}  // namespace orvane::window
