#include "plugins/chorus/editor/editor.h"

#include <cmath>
#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "plugins/chorus/params.h"

namespace orvane::chorus {

namespace {

using Message = ChorusEditor::Message;
using M = Message;

}  // namespace

std::string chorus_knob_text(uint16_t id, double v) {
  switch (id) {
    case kModDepth:
      return format_number(v, 1) + " ms";
    case kModRate:
      return format_number(v, 2) + " Hz";
    case kDryWet: {
      // The percentage in double precision, to two decimals: a value that
      // went through single precision (0.3f) still reads "30%".
      double p = std::round(v * 100.0 * 100.0) / 100.0;
      if (!std::isfinite(p)) return format_number(v * 100.0, 0) + "%";
      if (p == 0.0) p = 0.0;  // no "-0%"
      return format_shortest(p) + "%";
    }
    default:
      return std::isfinite(v) ? format_shortest(v) : format_number(v, 0);
  }
}

ui::Element<Message> ChorusEditorMember::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> knobs;
  for (auto [id, label] : {std::pair<uint16_t, const char*>{kModDepth, "Depth"},
                           {kModRate, "Rate"},
                           {kDryWet, "Dry/Wet"},
                           {kVoices, "Voices"}}) {
    knobs.push_back(editor::param_knob<M>(store, id, label, chorus_knob_text(id, store.get(id)), true));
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

void install_chorus_editor() { editor::install_effect_editor<ChorusEditorMember>(); }

}  // namespace orvane::chorus
