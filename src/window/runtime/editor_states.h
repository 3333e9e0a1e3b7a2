// The state fifteen editors share in kind, built by the runtime rather than by
// an editor constructor of their own: the plug-in's shared record, a flag per
// parameter id telling whether the editor holds a host gesture open on it,
// the preset row (listed from the key's preset directory while the state is
// built) and, for the synthesizer, the widget id of its envelope graph.
//
// The gesture flags exist so that an editor can end what it opened: a drag
// begins a gesture at its first move and ends it at the release, and a window
// closed in between never sees the release, so the editor ends every open
// gesture before it goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/framework/param_store.h"
#include "common/framework/preset_actions.h"
#include "ui/widget.h"

namespace orvane::window {

// Which parameters have a host gesture this editor opened, by parameter id.
class GestureFlags {
 public:
  // Keeps no flags: every id is out of range.
  GestureFlags() = default;
  explicit GestureFlags(size_t count) : open_(count, false) {}
  // One flag per id the store holds a value for.
  explicit GestureFlags(const ParamStore& store) : open_(store.id_limit(), false) {}

  size_t size() const { return open_.size(); }
  bool is_open(uint32_t id) const { return id < open_.size() && open_[id]; }
  bool any_open() const;

  // Opens the host gesture of `id` unless this editor holds it open already
  // (a drag calls this at every move). Ids without a flag are ignored.
  void begin(ParamStore& store, uint32_t id);
  // Ends the gesture of `id` if this editor holds it open.
  void end(ParamStore& store, uint32_t id);
  // Ends every gesture this editor holds open.
  void end_all(ParamStore& store);

 private:
  std::vector<bool> open_;
};

// How the runtime builds one editor's state in place.
struct InPlaceEditor {
  std::string_view plugin_key;
  std::string_view preset_key;  // empty: the editor has no preset row
  bool gesture_flags = false;   // one flag per parameter id
  bool fresh_widget_id = false; // the synthesizer's envelope graph
};

inline constexpr std::array<InPlaceEditor, 16> kInPlaceEditors{{
    {"saturator", "saturator", true, false},
    {"reverb", "reverb", true, false},
    {"delay", "delay", true, false},
    {"deesser", "deesser", true, false},
    {"stereo", "stereo", true, false},
    {"vumeter", "", false, false},
    {"synth", "synth", true, true},
    {"tuner", "tuner", false, false},
    {"wah", "wah", true, false},
    {"chorus", "chorus", true, false},
    {"phaser", "phaser", true, false},
    {"formant", "formant", true, false},
    {"flanger", "flanger", true, false},
    {"vocoder", "vocoder", true, false},
    {"random", "random", false, false},
    {"drums", "drums", true, false},
}};

// The row of a plug-in key, or null for an editor with a constructor of its own.
const InPlaceEditor* find_in_place_editor(std::string_view plugin_key);

// A preset row for `key`, listed from its directory (made when missing).
PresetPanel listed_preset_panel(std::string_view key);

template <typename Shared>
concept HasParamStore = requires(Shared& s) {
  { s.params } -> std::convertible_to<ParamStore&>;
};

template <typename Shared>
struct InPlaceState {
  std::shared_ptr<Shared> shared;
  GestureFlags gestures;
  std::optional<PresetPanel> presets;
  std::optional<ui::Id> widget_id;

  // Ends every gesture the editor left open: those it holds flags for, then
  // any the store still counts as the editor's.
  void end_gestures() {
    if constexpr (HasParamStore<Shared>) {
      if (!shared) return;
      gestures.end_all(shared->params);
      end_editor_gestures(shared->params);
    }
  }
};

// Builds an editor's state from its row: all gestures closed, the preset row
// listed now (so it runs on the window thread at boot, never in a view).
template <typename Shared>
InPlaceState<Shared> build_in_place_state(const InPlaceEditor& editor, std::shared_ptr<Shared> shared) {
  InPlaceState<Shared> state;
  if constexpr (HasParamStore<Shared>) {
    if (editor.gesture_flags && shared) state.gestures = GestureFlags(shared->params);
  }
  if (!editor.preset_key.empty()) state.presets = listed_preset_panel(editor.preset_key);
  if (editor.fresh_widget_id) state.widget_id = ui::Id::unique();
  state.shared = std::move(shared);
  return state;
}

}  // namespace orvane::window
