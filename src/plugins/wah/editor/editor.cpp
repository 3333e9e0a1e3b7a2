#include "plugins/wah/editor/editor.h"

#include <utility>
#include <vector>

#include "plugins/wah/params.h"

namespace orvane::wah {

namespace {

using Message = WahEditor::Message;
using M = Message;

// The knobs that click through named steps: every change of theirs is a
// whole gesture, so the host never holds one open across the steps.
bool is_stepped(uint16_t id) { return id == kMode || id == kLfoShape; }

// Wide enough for the longest name ("Env Release") on one line.
constexpr float kCellWidth = 76.0f;

}  // namespace

void WahEditorMember::on(const editor::ParamChanged& m) {
  ParamStore& store = shared_->params;
  if (!is_stepped(m.id)) {
    on_common(m);
    return;
  }
  // The knob reports every pixel of its travel; only a move onto another
  // step is a change the host hears.
  const ParamSpec* spec = store.find(m.id);
  if (spec != nullptr && normalize_param(*spec, m.value, store.rule()) == store.get(m.id)) return;
  editor::choice_selected(store, m.id, m.value);
}

ui::Element<Message> WahEditorMember::view() const {
  const ParamStore& store = shared_->params;
  auto knob_row = [&](std::initializer_list<uint16_t> ids) {
    std::vector<ui::Element<M>> knobs;
    for (uint16_t id : ids) {
      const ParamSpec* spec = store.find(id);
      const float v = static_cast<float>(store.get(id));
      knobs.push_back(editor::knob_cell<M>(
          spec ? std::string(spec->display_name()) : std::string(), format_param_value(id, store.get(id)), v,
          spec ? editor::linear_knob_range(*spec) : editor::KnobRange{},
          [id](float x) {
            return M{editor::ParamChanged{id, x}};
          },
          id, false, kCellWidth, true));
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
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(16).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16))
          .center());
}

void install_wah_editor() { editor::install_effect_editor<WahEditorMember>(); }

}  // namespace orvane::wah
