#include "plugins/reverb/editor/editor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/framework/preset_files.h"
#include "plugins/reverb/params.h"
#include "plugins/reverb/state.h"
#include "ui/pick_list.h"
#include "widgets/selector.h"

namespace orvane::reverb {

namespace {

using Message = ReverbEditor::Message;
using M = Message;

// Parameters whose knobs travel logarithmically (times and frequencies).
bool is_logarithmic(uint16_t id) {
  return id == kDecay || id == kBassMult || id == kBassFreq || id == kHighFreq || id == kHighCut;
}

}  // namespace

size_t reverb_type_index(std::string_view name) {
  const auto it = std::find(kModeNames.begin(), kModeNames.end(), name);
  return it == kModeNames.end() ? 0 : static_cast<size_t>(it - kModeNames.begin());
}

Result<void> ReverbEditorMember::save_preset(const ReverbShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, preset_format_tag(kPluginKey), path);
}

Result<void> ReverbEditorMember::load_preset(ReverbShared& shared, const std::filesystem::path& path) {
  return load_reverb_preset(shared.params, shared.layout, path);
}

void ReverbEditorMember::on(const editor::ParamChanged& m) {
  on_common(m);
  shared_->layout.change_counter.fetch_add(1);
}

void ReverbEditorMember::on(const editor::ChannelModeToggled& m) {
  editor::channel_mode_toggled(shared_->params, shared_->layout, m.stereo);
  shared_->layout.change_counter.fetch_add(1);
}

void ReverbEditorMember::on(const editor::ChoiceSelected& m) {
  editor::choice_selected(shared_->params, m.id, static_cast<double>(m.index));
  shared_->layout.change_counter.fetch_add(1);
}

ui::Element<Message> ReverbEditorMember::knob(uint16_t id, std::string label) const {
  const ParamStore& store = shared_->params;
  const ParamSpec* spec = store.find(id);
  const float v = static_cast<float>(store.get(id));
  std::string text = format_param_value(id, store.get(id));
  if (spec == nullptr || !is_logarithmic(id))
    return editor::param_knob<M>(store, id, std::move(label), std::move(text));
  const double min = spec->min, max = spec->max;
  return editor::knob_cell<M>(
      std::move(label), std::move(text), editor::log_knob_position(v, min, max), editor::log_knob_range(*spec),
      [id, min, max](float p) {
        return M{editor::ParamChanged{id, editor::log_knob_value(p, min, max)}};
      },
      id);
}

ui::Element<Message> ReverbEditorMember::section_panel(const char* title, std::initializer_list<uint16_t> ids) const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> knobs;
  for (uint16_t id : ids) {
    const ParamSpec* spec = store.find(id);
    knobs.push_back(knob(id, spec ? std::string(spec->display_name()) : std::string()));
  }
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(ui::Container<M>(ui::element(ui::Text<M>(title).size(13).line_height(1.3f)))
                                .padding(ui::Padding{3, 6, 3, 6})
                                .style(widgets::title_chip_style())));
  col.push_back(ui::element(ui::Row<M>(std::move(knobs)).spacing(10).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(6)))
                         .padding(ui::Padding::all(8))
                         .style(widgets::panel_style()));
}

ui::Element<Message> ReverbEditorMember::view() const {
  const ParamStore& store = shared_->params;
  std::vector<ui::Element<M>> header;
  std::vector<std::string> names(kModeNames.begin(), kModeNames.end());
  std::string current(kModeNames[mode_index(store.get(kMode))]);
  header.push_back(ui::element(ui::PickList<M, std::string>(
                                   std::move(names), std::move(current),
                                   [](std::string n) {
                                     return M{editor::ChoiceSelected{kMode, reverb_type_index(n)}};
                                   },
                                   [](const std::string& s) { return s; })
                                   .line_height(1.3f)
                                   .padding(ui::Padding{5, 10, 5, 10})));
  header.push_back(knob(kDryWet, "Mix"));
  const bool stereo = channel_count_from_value(store.get(kChannels)) >= 2;
  header.push_back(
      ui::element(widgets::SegmentedSelector<M>({"Mono", "Stereo"}, stereo ? 1 : 0,
                                                [](size_t i) { return M{editor::ChannelModeToggled{i != 0}}; })
                      .label_position(widgets::LabelPosition::Below)
                      .metrics(12, 16, 8, 72)));

  auto panel_row = [&](std::vector<ui::Element<M>> panels) {
    return ui::element(ui::Row<M>(std::move(panels)).spacing(12).align_items(ui::Alignment::Start));
  };
  std::vector<ui::Element<M>> row1, row2;
  row1.push_back(section_panel("Reverb", {kPredelay, kDecay}));
  row1.push_back(section_panel("Shape", {kSize, kAttack}));
  row1.push_back(section_panel("Diffusion", {kEarly, kLate}));
  row2.push_back(section_panel("Damping", {kBassMult, kBassFreq, kHighShelf, kHighFreq}));
  row2.push_back(section_panel("Modulation", {kRate, kDepth}));
  row2.push_back(section_panel("EQ", {kLowCut, kHighCut}));
  std::vector<ui::Element<M>> panels;
  panels.push_back(panel_row(std::move(row1)));
  panels.push_back(panel_row(std::move(row2)));

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(ui::Row<M>(std::move(header)).spacing(12).align_items(ui::Alignment::Center)));
  col.push_back(ui::element(ui::Column<M>(std::move(panels)).spacing(14)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(14)))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(24)));
}

void install_reverb_editor() { editor::install_effect_editor<ReverbEditorMember>(); }

}  // namespace orvane::reverb
