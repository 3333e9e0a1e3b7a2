#include "editor/compact_editor.h"

#include "widgets/knob.h"
#include "widgets/palette.h"

namespace orvane::editor {

namespace {

// The view is written with the typed builders over erased messages.
using M = ui::AnyMessage;

// One knob cell: the label, the knob and the value text, centred in a column
// kCompactCellWidth wide, so that knobs of a row stand at an even pitch
// whatever their labels' widths.
ui::AnyElement compact_cell(std::string label, std::string value_text, float value, const KnobRange& range, uint16_t id,
                            ui::AnyMessage (*changed)(ParamChanged), ui::AnyMessage (*released)(ParamReleased)) {
  auto text = [](std::string t, float size) {
    return ui::element(ui::Text<M>(std::move(t))
                           .size(size)
                           .line_height(1.3f)
                           .width(ui::Length::fill())
                           .align_x(ui::TextAlign::Center));
  };
  std::vector<ui::Element<M>> col;
  col.push_back(text(std::move(label), 11));
  col.push_back(ui::element(widgets::Knob<M>(widgets::clamp_value(value, range.min, range.max), range.min, range.max,
                                             range.default_value,
                                             [id, changed](float v) {
                                               return changed({id, v});
                                             })
                                .step(range.step)
                                .on_release(released({id}))
                                .look(cell_knob_look())
                                .size(41, 41)));
  col.push_back(text(std::move(value_text), 10));
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(col)).spacing(2).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(kCompactCellWidth))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(false)));
}

}  // namespace

ui::AnyElement compact_view(const ParamStore& store, std::span<const CompactKnob> knobs, const CompactLayout& layout,
                            const PresetPanel& presets, ui::AnyMessage (*changed)(ParamChanged),
                            ui::AnyMessage (*released)(ParamReleased), ui::AnyMessage (*preset)(Preset)) {
  std::vector<ui::Element<M>> rows;
  std::vector<ui::Element<M>> cells;
  auto close_row = [&] {
    if (cells.empty()) return;
    rows.push_back(
        ui::element(ui::Row<M>(std::move(cells)).spacing(layout.knob_spacing).align_items(ui::Alignment::Center)));
    cells.clear();
  };
  for (const CompactKnob& k : knobs) {
    if (cells.size() == layout.per_row) close_row();
    const ParamSpec* spec = store.find(k.id);
    if (spec == nullptr) fatal("compact editor: a cell names no parameter");
    const double stored = store.get(k.id);
    cells.push_back(compact_cell(k.label, param_value_text(*spec, stored), static_cast<float>(stored),
                                 compact_knob_range(k, *spec), k.id, changed, released));
  }
  close_row();

  const ui::Alignment align = layout.centred ? ui::Alignment::Center : ui::Alignment::Start;
  std::vector<ui::Element<M>> col;
  col.push_back(erased_preset_row(presets, layout.compact_presets, preset));
  for (auto& r : rows) col.push_back(std::move(r));
  // A compact preset row needs its column to fill the window's width.
  const ui::Length column_width = layout.compact_presets ? ui::Length::fill() : ui::Length::shrink();
  auto root =
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(16).width(column_width).align_items(align)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(layout.padding))
          .align_x(align)
          .align_y(align);
  return ui::element(std::move(root));
}

}  // namespace orvane::editor
