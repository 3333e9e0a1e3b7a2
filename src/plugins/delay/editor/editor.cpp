#include "plugins/delay/editor/editor.h"

#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "plugins/delay/params.h"
#include "widgets/selector.h"

namespace orvane::delay {

namespace {

using Message = DelayEditor::Message;
using M = Message;

bool note_mode(const ParamStore& store) { return store.get(kTimeMode) >= 0.5; }

}  // namespace

std::string delay_time_text(bool note, double v) { return format_param_value(note ? kTimeNote : kTimeMs, v); }

ui::Element<Message> DelayEditorMember::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> row;
  const bool stereo = channel_count_from_value(store.get(kChannels)) >= 2;
  row.push_back(
      ui::element(widgets::SegmentedSelector<M>({"Mono", "Stereo"}, stereo ? 1 : 0,
                                                [](size_t i) { return M{editor::ChannelModeToggled{i != 0}}; })
                      .label_position(widgets::LabelPosition::Above)
                      .metrics(12, 16, 8, 72)));

  const bool note = note_mode(store);
  std::vector<ui::Element<M>> mode;
  mode.push_back(ui::element(ui::Text<M>("Mode").size(14).line_height(1.3f)));
  mode.push_back(ui::element(ui::Text<M>("ms").size(13)));
  mode.push_back(ui::element(ui::toggler<M>("", note,
                                            [](bool b) {
                                              return M{editor::ToggleChanged{kTimeMode, b}};
                                            })
                                 .size(16)
                                 .spacing(8)));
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
    row.push_back(editor::knob_cell<M>(
        label, format_param_value(id, store.get(id)), v, range,
        [id](float x) {
          return M{editor::ParamChanged{id, x}};
        },
        id));
  }

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(ui::Row<M>(std::move(row)).spacing(8).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(16)))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(24)));
}

void install_delay_editor() { editor::install_effect_editor<DelayEditorMember>(); }

}  // namespace orvane::delay
