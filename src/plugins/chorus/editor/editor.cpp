#include "plugins/chorus/editor/editor.h"

#include <utility>
#include <vector>

#include "plugins/chorus/params.h"
#include "plugins/chorus/plugin.h"
#include "window/runtime/launch.h"

namespace orvane::chorus {

namespace {

using Message = ChorusEditor::Message;
using M = Message;

PresetOps preset_ops(const std::shared_ptr<ChorusShared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return Chorus::save_preset(shared->params, path); };
  ops.load = [shared](const std::filesystem::path& path) { return Chorus::load_preset(shared->params, path); };
  return ops;
}

}  // namespace

ChorusEditor::ChorusEditor(std::shared_ptr<ChorusShared> shared)
    : shared_(std::move(shared)), gestures_(shared_->params), presets_(editor::make_preset_panel("chorus")) {}

ui::Task<Message> ChorusEditor::update(Message m) {
  ParamStore& store = shared_->params;
  std::visit(
      [&](auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, editor::ParamChanged>) {
          gestures_.changed(store, msg.id, msg.value);
        } else if constexpr (std::is_same_v<T, editor::ParamReleased>) {
          gestures_.end(store, msg.id);
        } else if constexpr (std::is_same_v<T, editor::Preset>) {
          handle_preset_action(presets_, msg.message, preset_ops(shared_));
        }
        // Tick: nothing to apply; the rebuilt view reads the current values.
      },
      m);
  return ui::Task<Message>::none();
}

ui::Element<Message> ChorusEditor::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> knobs;
  for (auto [id, label] : {std::pair<uint16_t, const char*>{kModDepth, "Depth"},
                           {kModRate, "Rate"},
                           {kDryWet, "Dry/Wet"},
                           {kVoices, "Voices"}}) {
    knobs.push_back(editor::param_knob<M>(store, id, label, format_param_value(id, store.get(id)), true));
  }
  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_, true));
  col.push_back(ui::element(ui::Row<M>(std::move(knobs)).spacing(8).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(16).width(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(20))
                         .center());
}

void install_chorus_editor() {
  window::set_window_launcher("chorus", window::editor_launcher<ChorusEditor>([](const EditorLaunch& launch) {
                                auto shared = std::static_pointer_cast<ChorusShared>(launch.shared);
                                return std::pair{ChorusEditor(std::move(shared)), ui::Task<Message>::none()};
                              }));
}

}  // namespace orvane::chorus
