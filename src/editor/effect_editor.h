// What every effect editor shares: its parameter messages and their update
// arms, the preset row, and the labelled knob and fader cells bound to one
// parameter.
//
// How an editor is put together: a member record on the skeleton
// EffectEditor<Member> (editor/effect_skeleton.h; the chorus's editor is the
// smallest model), or CompactEditor<Member> (editor/compact_editor.h) for a
// preset row over rows of knob cells. An editor of its own shape uses the
// parts below and the skeleton's launcher.
//
// Arms (window thread; none calls the host: every notification goes through
// the store's notifier, which makes the host calls on the main thread):
//   gestures.changed(store, id, v)     ParamChanged: begins the gesture on the first change, sets v
//   gestures.end(store, id)       ParamReleased: ends an open gesture, else nothing
//   choice_selected(store, id, v)      ChoiceSelected: begin, set, end in one update
//   toggle_changed(store, id, on)      ToggleChanged: begin, set 1 or 0, end, mark dirty
//   value_set(store, id, v)            ValueSet: set, mark dirty, no gesture
//   channel_mode_toggled(store, layout, stereo)
//                                      ChannelModeToggled: "Channels" to 2 or 1; a port
//                                      rescan only when the channel count changed
//   handle_preset_action(panel, m, ops) Preset (common/framework/preset_actions.h)
//   preset_ops_for<P>(shared)          the ops of that arm from P::save_preset and
//                                      P::load_preset (the plug-in's own two functions);
//                                      preset_ops_for<Save, Load>(shared) names them
//   begin_preset_load / finish_preset_load
//                                      the Load arm of a row whose load runs on a worker
//
// Builders (templates on the editor's Message, which must hold the message
// structs they send):
//   param_knob<M>(store, id, label, value_text)        linear knob cell, ParamChanged(id, v)
//   knob_cell<M>(label, value_text, value, range, on_change, id)
//                                                      the same cell with any range and constructor
//   log_knob_range / log_knob_position / log_knob_value  logarithmic knob travel
//   param_fader<M>(store, id, value)                   vertical dB fader cell
//   preset_row<M>(panel)                               name, Save, list, Load, Delete, status
//   tick_subscription<M>()                             Tick at every frame the plug-in asked for
//   SkeletonSubscription<M, ticks>                     the skeletons' subscription(), as a base
//
// Host values, state and preset loads redraw every open editor by its next
// frame on their own: the store raises the window's refresh flag
// (ParamStore::editor_redraw), and the runtime rebuilds the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "editor/gestures.h"
#include "common/framework/preset_actions.h"
#include "ui/controls.h"
#include "ui/layout_widgets.h"
#include "widgets/palette.h"
#include "window/runtime/editor_program.h"

namespace orvane::widgets {
struct KnobLook;
}  // namespace orvane::widgets

namespace orvane::editor {

// A knob or fader moved to a plain parameter value (drag or double-click reset).
struct ParamChanged {
  uint16_t id = 0;
  float value = 0.0f;
};
// The knob or fader of id was let go.
struct ParamReleased {
  uint16_t id = 0;
};
// A list or selector chose the index of an enumerated parameter.
struct ChoiceSelected {
  uint16_t id = 0;
  size_t index = 0;
};
// A two-state switch: 1.0 on, 0.0 off.
struct ToggleChanged {
  uint16_t id = 0;
  bool on = false;
};
// A list choice that sets a value without a gesture.
struct ValueSet {
  uint16_t id = 0;
  double value = 0.0;
};
// The Mono/Stereo selector.
struct ChannelModeToggled {
  bool stereo = false;
};
// The preset row.
struct Preset {
  PresetMessage message;
};
// The plug-in published something new.
struct Tick {};

// One whole gesture around setting id to value.
void choice_selected(ParamStore& store, uint16_t id, double value);
// One whole gesture setting id to 1.0 or 0.0, then the state is marked dirty.
void toggle_changed(ParamStore& store, uint16_t id, bool on);
// Sets id without a gesture and marks the state dirty.
void value_set(ParamStore& store, uint16_t id, double value);
// "Channels" to 2.0 (stereo) or 1.0 without a gesture; the layout takes the
// new channel count, and only a changed count asks the host for a port
// rescan (a restart while active). Marks the state dirty. True when the
// count changed.
bool channel_mode_toggled(ParamStore& store, ChannelLayout& layout, bool stereo);

// A preset row's state with the first listing of the plug-in's presets.
PresetPanel make_preset_panel(std::string key);

// A plug-in's preset function over its record, erased: the record is the
// shared one the ops hold.
using ErasedPresetCall = Result<void> (*)(void* record, const std::filesystem::path& path);
// The ops of the two calls on `record` (built once, effect_editor.cpp).
PresetOps erased_preset_ops(std::shared_ptr<void> record, ErasedPresetCall save, ErasedPresetCall load);

namespace detail {
// What a plug-in's preset function answers, as the row's outcome: a Result
// (a loaded preset's name or other value is not shown), or an error text
// that is none on success.
inline Result<void> preset_outcome(Result<void> r) { return r; }
template <typename T>
Result<void> preset_outcome(const Result<T>& r) {
  if (r) return {};
  return make_error(r.error());
}
inline Result<void> preset_outcome(const std::optional<std::string>& error) {
  if (error) return make_error(*error);
  return {};
}
// Fn on the record, or on its parameter store when it takes that.
template <auto Fn, typename Shared>
Result<void> call_preset(void* record, const std::filesystem::path& path) {
  auto& r = *static_cast<Shared*>(record);
  if constexpr (std::is_invocable_v<decltype(Fn), Shared&, const std::filesystem::path&>) {
    return preset_outcome(Fn(r, path));
  } else {
    return preset_outcome(Fn(r.params, path));
  }
}
}  // namespace detail

// The preset row's save and load for a plug-in whose functions are Save and
// Load: each takes the plug-in's shared record, or its parameter store, and a
// path, and answers a Result or an error text (none on success). The ops hold
// the record, so they outlive nothing they use; a row whose load runs on a
// worker hands ops.load to its job (begin_preset_load).
template <auto Save, auto Load, typename Shared>
PresetOps preset_ops_for(const std::shared_ptr<Shared>& shared) {
  return erased_preset_ops(shared, &detail::call_preset<Save, Shared>, &detail::call_preset<Load, Shared>);
}
// The same for a plug-in type (or an editor's record) that names its two
// functions as P::save_preset and P::load_preset.
template <typename P, typename Shared>
PresetOps preset_ops_for(const std::shared_ptr<Shared>& shared) {
  return preset_ops_for<P::save_preset, P::load_preset>(shared);
}

// Knob travel: range, double-click default and step.
struct KnobRange {
  float min = 0.0f;
  float max = 1.0f;
  float default_value = 0.0f;
  std::optional<float> step;
};

// The row's own range, default and step (none for a step of 0).
KnobRange linear_knob_range(const ParamSpec& spec);
// Travel 0..1 over a logarithmic parameter, in steps of 0.001.
KnobRange log_knob_range(const ParamSpec& spec);
// The travel position of v: ln(v / min) / ln(max / min).
float log_knob_position(double v, double min, double max);
// The value at travel position p: min * (max / min)^p.
float log_knob_value(float p, double min, double max);

// The knob colours of every parameter cell.
widgets::KnobLook cell_knob_look();

// The width of a knob cell: wide enough for an eight-letter label ("HighShelf")
// and a five-digit value ("20000 Hz") on one line each at scale 1.
inline constexpr float kKnobCellWidth = 60.0f;

// One labelled knob cell: the label, the knob and the value text in a column
// kKnobCellWidth wide (or `width`, for labels longer than eight letters),
// centred on the cell's axis so that the knobs of cells with short and long
// labels line up (or, not `centred`, at its left edge); the knob sends
// on_change while dragged and ParamReleased(id) on release.
// The cells below are built once for every editor (effect_editor.cpp) and
// send erased messages; the typed functions over them give each its
// messages in the editor's own type.
ui::AnyElement erased_knob_cell(std::string label, std::string value_text, float value, const KnobRange& range,
                                std::function<ui::AnyMessage(float)> on_change, ui::AnyMessage on_release,
                                bool highlighted, float width, bool centred);
ui::AnyElement erased_param_knob(const ParamStore& store, uint16_t id, std::string label, std::string value_text,
                                 bool centred, ui::AnyMessage (*changed)(ParamChanged),
                                 ui::AnyMessage (*released)(ParamReleased));
ui::AnyElement erased_param_fader(const ParamStore& store, uint16_t id, float value,
                                  ui::AnyMessage (*changed)(ParamChanged), ui::AnyMessage (*released)(ParamReleased));
ui::AnyElement erased_preset_row(const PresetPanel& panel, bool compact, ui::AnyMessage (*preset)(Preset));

// The editor's message M holding `part`, erased.
template <typename M, typename T>
ui::AnyMessage message_of(T part) {
  return ui::AnyMessage::of<M>(M{std::move(part)});
}

template <typename M>
ui::Element<M> knob_cell(std::string label, std::string value_text, float value, const KnobRange& range,
                         std::function<M(float)> on_change, uint16_t id, bool highlighted = false,
                         float width = kKnobCellWidth, bool centred = true) {
  return erased_knob_cell(std::move(label), std::move(value_text), value, range,
                          ui::erase_message(std::move(on_change)), message_of<M>(ParamReleased{id}), highlighted, width,
                          centred);
}

// The linear knob cell of a parameter: the row's range, default and step;
// sends ParamChanged(id, v).
template <typename M>
ui::Element<M> param_knob(const ParamStore& store, uint16_t id, std::string label, std::string value_text,
                          bool centred = true) {
  return erased_param_knob(store, id, std::move(label), std::move(value_text), centred, &message_of<M, ParamChanged>,
                           &message_of<M, ParamReleased>);
}

// The vertical gain fader cell of a dB parameter: fader over the value text
// ("-6.0 dB").
std::string fader_value_text(float value);
// The text under a parameter's fader: the row's editor text of the stored
// value (fader_value_text without a row).
std::string fader_value_text(const ParamSpec* spec, double stored);

template <typename M>
ui::Element<M> param_fader(const ParamStore& store, uint16_t id, float value) {
  return erased_param_fader(store, id, value, &message_of<M, ParamChanged>, &message_of<M, ParamReleased>);
}

// The preset row: name input (Enter saves), Save, preset list, Load, Delete,
// and the status line under them. A compact row (windows narrower than the full row's 480 px;
// its column must fill the window's width) gives the name input and the list
// equal shares of the room the buttons leave, at text size 13, so that every
// button stays on one line.
template <typename M>
ui::Element<M> preset_row(const PresetPanel& panel, bool compact = false) {
  return erased_preset_row(panel, compact, &message_of<M, Preset>);
}

// Tick for every frame at which the plug-in raised the window's refresh flag.
template <typename M>
ui::Subscription<M> tick_subscription() {
  return window::shell_event_subscription<M>(+[](const ui::RuntimeEvent& e) -> std::optional<M> {
    if (window::is_refresh_marker(e)) return M{Tick{}};
    return std::nullopt;
  });
}

// The subscription of both editor skeletons (CompactEditor, EffectEditor),
// given to them as a base: a Tick at every frame the plug-in asked for when
// the editor ticks, nothing otherwise. The runtime takes the erased form,
// which needs no recipe of the editor's own message type.
template <typename M, bool Ticks>
struct SkeletonSubscription {
  ui::Subscription<M> subscription() const {
    if constexpr (Ticks) {
      return tick_subscription<M>();
    } else {
      return ui::Subscription<M>::none();
    }
  }
  ui::Subscription<ui::AnyMessage> erased_subscription() const {
    if constexpr (Ticks) {
      return window::refresh_ticks(message_of<M>(Tick{}));
    } else {
      return ui::Subscription<ui::AnyMessage>::none();
    }
  }
};

}  // namespace orvane::editor
