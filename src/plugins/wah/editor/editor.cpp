#include "plugins/wah/editor/editor.h"

#include <utility>
#include <vector>

#include "plugins/wah/params.h"
#include "plugins/wah/plugin.h"
#include "window/runtime/launch.h"

namespace orvane::wah {

namespace {

using Message = WahEditor::Message;
using M = Message;

// The knobs that click through named steps: every change of theirs is a
// whole gesture, so the host never holds one open across the steps.
bool is_stepped(uint16_t id) { return id == kMode || id == kLfoShape; }

// Wide enough for the longest name ("Env Release") on one line.
constexpr float kCellWidth = 76.0f;

PresetOps preset_ops(const std::shared_ptr<WahShared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return Wah::save_preset(shared->params, path); };
  ops.load = [shared](const std::filesystem::path& path) { return Wah::load_preset(shared->params, path); };
  return ops;
}

}  // namespace

WahEditor::WahEditor(std::shared_ptr<WahShared> shared)
    : shared_(std::move(shared)), gestures_(shared_->params), presets_(editor::make_preset_panel("wah")) {}

ui::Task<Message> WahEditor::update(Message m) {
  ParamStore& store = shared_->params;
  std::visit(
      [&](auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, editor::ParamChanged>) {
          if (is_stepped(msg.id)) {
            // The knob reports every pixel of its travel; only a move onto
            // another step is a change the host hears.
            const ParamSpec* spec = store.find(msg.id);
            if (spec != nullptr && normalize_param(*spec, msg.value, store.rule()) == store.get(msg.id)) return;
            editor::choice_selected(store, msg.id, msg.value);
          } else {
            gestures_.changed(store, msg.id, msg.value);
          }
        } else if constexpr (std::is_same_v<T, editor::ParamReleased>) {
          gestures_.end(store, msg.id);
        } else if constexpr (std::is_same_v<T, editor::Preset>) {
          handle_preset_action(presets_, msg.message, preset_ops(shared_));
        }
      },
      m);
  return ui::Task<Message>::none();
}

ui::Element<Message> WahEditor::view() const {
  const ParamStore& store = shared_->params;
  auto knob_row = [&](std::initializer_list<uint16_t> ids) {
    std::vector<ui::Element<M>> knobs;
    for (uint16_t id : ids) {
      const ParamSpec* spec = store.find(id);
      const float v = static_cast<float>(store.get(id));
      knobs.push_back(editor::knob_cell<M>(
          spec ? std::string(spec->display_name()) : std::string(), format_param_value(id, store.get(id)), v,
          spec ? editor::linear_knob_range(*spec) : editor::KnobRange{},
          [id](float x) { return M{editor::ParamChanged{id, x}}; }, id, false, kCellWidth, true));
    }
    return ui::element(ui::Row<M>(std::move(knobs)).spacing(12).align_items(ui::Alignment::Center));
  };
  // Four rows of knobs fill the window's height: they sit closer to one
  // another than to the preset row.
  std::vector<ui::Element<M>> rows;
  rows.push_back(knob_row({kMode, kPosition, kDryWet}));
  rows.push_back(knob_row({kMinCutoff, kMaxCutoff, kResonance}));
  rows.push_back(knob_row({kLfoRate, kLfoDepth, kLfoShape}));
  rows.push_back(knob_row({kEnvAttack, kEnvRelease, kEnvDepth}));
  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_, true));
  col.push_back(ui::element(ui::Column<M>(std::move(rows)).spacing(6).align_items(ui::Alignment::Center)));
  return ui::element(
      ui::Container<M>(ui::element(
          ui::Column<M>(std::move(col)).spacing(16).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16))
          .center());
}

void install_wah_editor() {
  window::set_window_launcher("wah", window::editor_launcher<WahEditor>([](const EditorLaunch& launch) {
                                auto shared = std::static_pointer_cast<WahShared>(launch.shared);
                                return std::pair{WahEditor(std::move(shared)), ui::Task<Message>::none()};
                              }));
}

}  // namespace orvane::wah
