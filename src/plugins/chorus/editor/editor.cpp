#include "plugins/chorus/editor/editor.h"

#include <utility>
#include <vector>

#include "common/framework/param_text.h"
#include "plugins/chorus/params.h"

namespace orvane::chorus {

namespace {

using Message = ChorusEditor::Message;
using M = Message;

}  // namespace

ui::Element<Message> ChorusEditorMember::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> knobs;
  for (uint16_t id : {kModDepth, kModRate, kDryWet, kVoices}) {
    const ParamSpec* spec = store.find(id);
    knobs.push_back(editor::param_knob<M>(store, id, spec ? std::string(spec->editor_label()) : std::string(),
                                          spec ? param_display_text(*spec, store.get(id)) : std::string(), true));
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
