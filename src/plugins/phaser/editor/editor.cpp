#include "plugins/phaser/editor/editor.h"

#include <utility>
#include <vector>

#include "plugins/phaser/params.h"

namespace orvane::phaser {

namespace {

using Message = PhaserEditor::Message;
using M = Message;

}  // namespace

ui::Element<Message> PhaserEditorMember::delay_cell() const {
  const bool on = shared_->params.get(kFeedbackDelayOn) >= 0.5;
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Text<M>("Delay").size(11).line_height(1.3f)));
  col.push_back(ui::element(ui::toggler<M>("", on,
                                           [](bool b) {
                                             return M{ParamToggled{kFeedbackDelayOn, b}};
                                           })
                                .size(16)
                                .spacing(0)));
  col.push_back(ui::element(ui::Text<M>(on ? "On" : "Off").size(10).line_height(1.3f)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(7).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(70))
          .align_x(ui::Alignment::Center));
}

ui::Element<Message> PhaserEditorMember::view() const {
  const ParamStore& store = shared_->params;
  auto knob = [&](uint16_t id, const char* label) {
    return editor::param_knob<M>(store, id, label, format_param_value(id, store.get(id)), true);
  };
  std::vector<ui::Element<M>> row1, row2;
  row1.push_back(knob(kLfoRate, "Rate"));
  row1.push_back(knob(kLfoDepth, "Depth"));
  row1.push_back(knob(kManual, "Manual"));
  row1.push_back(knob(kFeedback, "Feedback"));
  row2.push_back(delay_cell());
  row2.push_back(knob(kDelayTime, "Time"));
  row2.push_back(knob(kStages, "Stages"));
  std::vector<ui::Element<M>> controls;
  controls.push_back(ui::element(ui::Row<M>(std::move(row1)).spacing(8).align_items(ui::Alignment::Center)));
  controls.push_back(ui::element(ui::Row<M>(std::move(row2)).spacing(8).align_items(ui::Alignment::Center)));
  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_, true));
  col.push_back(ui::element(ui::Column<M>(std::move(controls)).spacing(16).align_items(ui::Alignment::Center)));
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(16).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(20))
          .center());
}

void install_phaser_editor() { editor::install_effect_editor<PhaserEditorMember>(); }

}  // namespace orvane::phaser
