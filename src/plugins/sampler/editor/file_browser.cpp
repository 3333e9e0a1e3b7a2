#include "plugins/sampler/editor/file_browser.h"

#include <utility>
#include <vector>

#include "plugins/sampler/editor/zone_list.h"
#include "ui/interaction.h"
#include "ui/layout_widgets.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor {

namespace {

using M = Message;
using ui::Color;

ui::ContainerStyle browser_entry_style(BrowserEntryKind kind) {
  ui::ContainerStyle s;
  switch (kind) {
    case BrowserEntryKind::Directory:
      s.text_color = Color{0.82f, 0.84f, 0.92f, 1.0f};
      s.background = Color{0.105f, 0.108f, 0.128f, 1.0f};
      s.border = ui::Border{Color{0.22f, 0.48f, 0.95f, 1.0f}, 1.0f, ui::Radius::all(3.0f)};
      break;
    case BrowserEntryKind::Instrument:
      s.text_color = Color{0.72f, 0.86f, 0.78f, 1.0f};
      s.background = Color{0.105f, 0.108f, 0.128f, 1.0f};
      s.border = ui::Border{Color{0.24f, 0.62f, 0.46f, 1.0f}, 1.0f, ui::Radius::all(3.0f)};
      break;
    case BrowserEntryKind::Audio:
      s.text_color = Color{0.62f, 0.64f, 0.70f, 1.0f};
      s.border = ui::Border{Color{0.18f, 0.18f, 0.22f, 1.0f}, 1.0f, ui::Radius::all(3.0f)};
      break;
  }
  return s;
}

Element entry_row(const BrowserEntry& entry) {
  // The row spans the panel, so every entry's frame lines up with the others.
  Element label =
      ui::element(ui::Container<M>(ui::element(ui::Text<M>(browser_entry_label(entry)).size(11).line_height(1.3f)))
                      .padding(ui::Padding{3, 6, 3, 6})
                      .width(ui::Length::fill())
                      .style(browser_entry_style(entry.kind)));
  switch (entry.kind) {
    case BrowserEntryKind::Directory:
      return ui::element(ui::ButtonWidget<M>(std::move(label))
                             .padding(ui::Padding::all(1))
                             .width(ui::Length::fill())
                             .on_press(msg::BrowserNavigate{entry.path}));
    case BrowserEntryKind::Instrument:
      return ui::element(ui::ButtonWidget<M>(std::move(label))
                             .padding(ui::Padding::all(1))
                             .width(ui::Length::fill())
                             .on_press(msg::LoadPath{entry.path}));
    case BrowserEntryKind::Audio: break;
  }
  // Picked up on the press; the key map takes it where the button comes up.
  return ui::element(ui::MouseArea<M>(std::move(label)).on_press(msg::FileDragHovered{entry.path}));
}

}  // namespace

std::string browser_dir_label(const std::filesystem::path& dir) {
  std::filesystem::path p = dir;
  // "/a/b/" names b, as "/a/b" does.
  while (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "..") return display_text(dir.string());
  return display_text(name.string());
}

std::string browser_entry_label(const BrowserEntry& entry) {
  const std::string name = display_text(entry.name);
  switch (entry.kind) {
    case BrowserEntryKind::Directory: return name + "/";
    case BrowserEntryKind::Instrument: return name + " *";
    case BrowserEntryKind::Audio: break;
  }
  return name;
}

Element file_browser_view(const State& state) {
  std::vector<Element> rows;
  rows.reserve(state.browser_entries.size());
  for (const BrowserEntry& entry : state.browser_entries) rows.push_back(entry_row(entry));

  std::vector<Element> column;
  column.push_back(section_header("Browser"));
  column.push_back(ui::element(
      ui::Container<M>(ui::element(ui::Text<M>(browser_dir_label(state.browser_dir)).size(10).line_height(1.3f)))
          .padding(ui::Padding{3, 6, 3, 6})));
  column.push_back(
      ui::element(ui::Scrollable<M>(ui::element(ui::Column<M>(std::move(rows)).spacing(3).width(ui::Length::fill())))
                      .height(ui::Length::fill())));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(column)).spacing(8).height(ui::Length::fill())))
          .width(ui::Length::fixed(state.browser_width))
          .height(ui::Length::fill())
          .padding(ui::Padding::all(8))
          .style(widgets::panel_style()));
}

}  // namespace orvane::sampler::editor
