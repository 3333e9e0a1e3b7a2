#include "plugins/sampler/editor/panels.h"

#include <utility>

#include "ui/layout_widgets.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor {

namespace {
using M = Message;

Element label_text(const std::string& s, float size) {
  return ui::element(
      ui::Text<M>(s).size(size).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center));
}
}  // namespace

Element panel_container(Element content) {
  const bool fill = content->size().width.is_fill();
  return ui::element(ui::Container<M>(std::move(content))
                         .padding(ui::Padding::all(8))
                         .width(fill ? ui::Length::fill() : ui::Length::shrink())
                         .style(widgets::panel_style()));
}

Element section_header(const std::string& title) {
  return ui::element(ui::Container<M>(ui::element(ui::Text<M>(title).size(13).line_height(1.3f)))
                         .padding(ui::Padding{3, 6, 3, 6})
                         .style(widgets::title_chip_style()));
}

Element knob_cell(const std::string& label, Element knob, const std::string& value_text) {
  std::vector<Element> col;
  col.push_back(label_text(label, 11));
  col.push_back(std::move(knob));
  col.push_back(label_text(value_text, 10));
  // The column takes the cell's whole inner width, so the knob sits in the
  // cell's middle whatever its label's width: knobs in a row keep one pitch.
  auto column = ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center).width(ui::Length::fill());
  const bool fill_height = column.size().height.is_fill();
  return ui::element(ui::Container<M>(ui::element(std::move(column)))
                         .width(ui::Length::fixed(50))
                         .height(fill_height ? ui::Length::fill() : ui::Length::shrink())
                         .padding(ui::Padding::all(2)));
}

Element knob_row(std::vector<Element> cells) {
  return ui::element(ui::Row<M>(std::move(cells)).spacing(6).align_items(ui::Alignment::Center));
}

}  // namespace orvane::sampler::editor
