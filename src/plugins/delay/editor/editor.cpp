#include "plugins/delay/editor/editor.h"

#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "plugins/delay/params.h"
#include "widgets/selector.h"
#include "window/runtime/launch.h"

namespace orvane::delay {

namespace {

using Message = DelayEditor::Message;
using M = Message;

PresetOps preset_ops(const std::shared_ptr<DelayShared>& shared) {
  PresetOps ops;
  ops.save = [shared](const std::filesystem::path& path) { return delay_save_preset(*shared, path); };
  ops.load = [shared](const std::filesystem::path& path) { return delay_load_preset(*shared, path); };
  return ops;
}

bool note_mode(const ParamStore& store) { return store.get(kTimeMode) >= 0.5; }

}  // namespace

std::string delay_time_text(bool note, double v) {
  return format_param_value(note ? kTimeNote : kTimeMs, v);
}

DelayEditor::DelayEditor(std::shared_ptr<DelayShared> shared)
    : shared_(std::move(shared)), gestures_(shared_->params), presets_(editor::make_preset_panel("delay")) {}

ui::Task<Message> DelayEditor::update(Message m) {
  ParamStore& store = shared_->params;
  std::visit(
      [&](auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, editor::ParamChanged>) {
          gestures_.changed(store, msg.id, msg.value);
        } else if constexpr (std::is_same_v<T, editor::ParamReleased>) {
          gestures_.end(store, msg.id);
        } else if constexpr (std::is_same_v<T, editor::ToggleChanged>) {
          editor::toggle_changed(store, msg.id, msg.on);
        } else if constexpr (std::is_same_v<T, editor::ChannelModeToggled>) {
          editor::channel_mode_toggled(store, shared_->layout, msg.stereo);
        } else if constexpr (std::is_same_v<T, editor::Preset>) {
          handle_preset_action(presets_, msg.message, preset_ops(shared_));
        }
      },
      m);
  return ui::Task<Message>::none();
}

ui::Element<Message> DelayEditor::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> row;
  const bool stereo = channel_count_from_value(store.get(kChannels)) >= 2;
  row.push_back(ui::element(
      widgets::SegmentedSelector<M>({"Mono", "Stereo"}, stereo ? 1 : 0,
                                    [](size_t i) { return M{editor::ChannelModeToggled{i != 0}}; })
          .label_position(widgets::LabelPosition::Above)
          .metrics(12, 16, 8, 72)));

  const bool note = note_mode(store);
  std::vector<ui::Element<M>> mode;
  mode.push_back(ui::element(ui::Text<M>("Mode").size(14).line_height(1.3f)));
  mode.push_back(ui::element(ui::Text<M>("ms").size(13)));
  mode.push_back(ui::element(
      ui::toggler<M>("", note, [](bool b) { return M{editor::ToggleChanged{kTimeMode, b}}; }).size(16).spacing(8)));
  mode.push_back(ui::element(ui::Text<M>("Note").size(13)));
  row.push_back(ui::element(ui::Row<M>(std::move(mode)).spacing(6).align_items(ui::Alignment::Center)));

  const uint16_t time_id = note ? kTimeNote : kTimeMs;
  row.push_back(editor::param_knob<M>(store, time_id, note ? "Time (note)" : "Time (ms)",
                                      delay_time_text(note, store.get(time_id))));
  for (const auto& knob : {std::pair<uint16_t, const char*>{kFeedback, "Feedback"}, {kDryWet, "Dry/Wet"}}) {
    // Plain names, not a structured binding: the lambda below captures the id,
    // which clang before 16 refuses for a binding.
    const uint16_t id = knob.first;
    const char* label = knob.second;
    const ParamSpec* spec = store.find(id);
    editor::KnobRange range = spec ? editor::linear_knob_range(*spec) : editor::KnobRange{};
    range.step = 0.01f;
    const float v = static_cast<float>(store.get(id));
    row.push_back(editor::knob_cell<M>(label, format_param_value(id, store.get(id)), v, range,
                                       [id](float x) { return M{editor::ParamChanged{id, x}}; }, id));
  }

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(ui::Row<M>(std::move(row)).spacing(8).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(16)))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(24)));
}

void install_delay_editor() {
  window::set_window_launcher("delay", window::editor_launcher<DelayEditor>([](const EditorLaunch& launch) {
                                auto shared = std::static_pointer_cast<DelayShared>(launch.shared);
                                return std::pair{DelayEditor(std::move(shared)), ui::Task<Message>::none()};
                              }));
}

}  // namespace orvane::delay
