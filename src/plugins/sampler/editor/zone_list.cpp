#include "plugins/sampler/editor/zone_list.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

#include "common/base/text.h"
#include "plugins/sampler/editor/kept.h"
#include "ui/interaction.h"
#include "ui/layout_widgets.h"
#include "ui/text_input.h"
#include "widgets/palette.h"

namespace orvane::sampler::editor {

namespace {

using M = Message;
using ui::Color;

constexpr Color kDetailText{0.48f, 0.50f, 0.58f, 1.0f};
constexpr Color kGroupTitle{0.90f, 0.91f, 0.94f, 1.0f};

ui::ContainerStyle group_section_style(bool drop_target, bool selected) {
  ui::ContainerStyle s;
  if (drop_target) s.background = Color{0.11f, 0.17f, 0.24f, 1.0f};
  const Color border = drop_target ? Color{0.70f, 0.82f, 1.0f, 1.0f}
                       : selected  ? Color{0.45f, 0.65f, 0.95f, 1.0f}
                                   : Color{0.22f, 0.26f, 0.34f, 1.0f};
  s.border = ui::Border{border, drop_target || selected ? 2.0f : 1.0f, ui::Radius::all(4.0f)};
  return s;
}

ui::ContainerStyle zone_row_style(bool dragged, bool selected) {
  ui::ContainerStyle s;
  if (dragged) s.background = Color{0.12f, 0.15f, 0.20f, 1.0f};
  s.border = ui::Border{selected ? Color{0.42f, 0.60f, 0.90f, 1.0f} : Color{0.18f, 0.18f, 0.22f, 1.0f},
                        selected ? 2.0f : 1.0f, ui::Radius::all(3.0f)};
  return s;
}

Element text(std::string s, float size) { return ui::element(ui::Text<M>(std::move(s)).size(size).line_height(1.3f)); }

Element text_button(std::string label, float size, ui::Padding padding, Message m) {
  return ui::element(ui::ButtonWidget<M>(text(std::move(label), size)).padding(padding).on_press(std::move(m)));
}

// Appends the code point `c` as UTF-8.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_selected(const State& s, uint64_t zone_id) {
  if (!s.page) return false;
  const auto* z = std::get_if<ZonePage>(&*s.page);
  return z != nullptr && z->zone_id == zone_id;
}

Element zone_row(const State& s, std::size_t index, const SamplerZone& z) {
  const bool renaming = s.zone_rename && s.zone_rename->zone_id == z.zone_id;
  std::vector<Element> labels;
  if (renaming) {
    labels.push_back(
        ui::element(ui::TextInput<M>("Zone name", s.zone_rename->text)
                        .id(ui::Id(kZoneRenameInputId))
                        .size(11)
                        .width(ui::Length::fill())
                        .on_input([](std::string t) { return Message{msg::ZoneRenameInput{std::move(t)}}; })
                        .on_submit(msg::ZoneRenameCommitted{})));
  } else {
    labels.push_back(
        ui::element(ui::Text<M>(display_text(z.name)).size(11).line_height(1.3f).width(ui::Length::fill())));
  }
  labels.push_back(ui::element(ui::Text<M>(zone_file_label(z)).size(9).line_height(1.3f).color(kDetailText)));
  labels.push_back(ui::element(ui::Text<M>(zone_range_label(z)).size(9).line_height(1.3f).color(kDetailText)));
  Element area =
      ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(labels)).spacing(1).width(ui::Length::fill())))
                      .width(ui::Length::fill()));
  if (!renaming) {
    if (s.open_zone) {
      area = ui::element(ui::MouseArea<M>(std::move(area)).on_press(msg::ZoneSelected{index}));
    } else {
      area = ui::element(ui::MouseArea<M>(std::move(area))
                             .on_press(msg::ZoneDragStarted{index})
                             .on_release(msg::ZoneDropped{})
                             .on_double_click(msg::ZoneSelected{index}));
    }
  }
  std::vector<Element> row;
  row.push_back(std::move(area));
  row.push_back(text_button("\u270E", 9, ui::Padding{2, 4, 2, 4}, msg::ZoneRenameStarted{index}));
  const bool dragged = s.dragging_zone == z.zone_id;
  return ui::element(
      ui::Container<M>(
          ui::element(
              ui::Row<M>(std::move(row)).spacing(4).width(ui::Length::fill()).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .padding(ui::Padding{4, 6, 4, 6})
          .style(zone_row_style(dragged, is_selected(s, z.zone_id))));
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }
uint64_t mix(uint64_t h, std::string_view bytes) {
  for (const unsigned char c : bytes) h = mix(h, c);
  return mix(h, bytes.size());
}

// Everything a zone's row shows and sends: its position, the record's name,
// files and ranges, and the editor's marks on it.
uint64_t zone_row_key(const State& s, std::size_t index, const SamplerZone& z) {
  uint64_t h = mix(14695981039346656037ull, index);
  h = mix(mix(h, z.zone_id), z.name);
  h = mix(h, z.files.size());
  if (!z.files.empty()) h = mix(h, z.files.front());
  h = mix(mix(mix(mix(h, z.start_note), z.end_note), z.vel_low), z.vel_high);
  const bool renaming = s.zone_rename && s.zone_rename->zone_id == z.zone_id;
  h = mix(h, renaming ? std::string_view(s.zone_rename->text) : std::string_view{});
  const uint64_t flags = (renaming ? 1u : 0u) | (s.open_zone ? 2u : 0u) | (s.dragging_zone == z.zone_id ? 4u : 0u) |
                         (is_selected(s, z.zone_id) ? 8u : 0u);
  return mix(h, flags);
}

// How the editor marks a group's section: 1 the dragged zone's drop target,
// 2 the group whose page is open.
uint8_t section_marks(const State& s, const std::string& title) {
  const bool drop_target = s.dragging_zone && s.drop_target_group == title;
  bool selected = false;
  if (s.page) {
    const auto* g = std::get_if<GroupPage>(&*s.page);
    selected = g != nullptr && g->name == title;
  }
  return static_cast<uint8_t>((drop_target ? 1 : 0) | (selected ? 2 : 0));
}

constexpr ui::LengthSize kRowSize{ui::Length::fill(), ui::Length::shrink()};

// `zones` is the snapshot the section's records belong to, `keys` the rows'
// keys in entry order: a row built later (while the tree is diffed) holds it.
Element group_section(const State& s, const std::shared_ptr<const ZoneList>& zones, const ZoneSection& section,
                      const std::vector<uint64_t>& keys) {
  std::vector<Element> rows;
  rows.reserve(section.entries.size());
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    // A row is built again only when what it shows changed: a frame that
    // publishes a new list with one zone changed lays out one row.
    const std::size_t index = section.entries[i].first;
    rows.push_back(
        std::make_unique<Kept>(keys[i], kRowSize, [&s, zones, index] { return zone_row(s, index, (*zones)[index]); }));
  }
  std::vector<Element> column;
  column.push_back(ui::element(ui::Text<M>(display_text(section.title)).size(10).line_height(1.3f).color(kGroupTitle)));
  column.push_back(ui::element(ui::Column<M>(std::move(rows)).spacing(3).width(ui::Length::fill())));
  const uint8_t marks = section_marks(s, section.title);
  Element framed =
      ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(column)).spacing(4).width(ui::Length::fill())))
                      .width(ui::Length::fill())
                      .padding(ui::Padding::all(6))
                      .style(group_section_style((marks & 1) != 0, (marks & 2) != 0)));
  return ui::element(ui::MouseArea<M>(std::move(framed))
                         .on_release(msg::ZoneDropped{})
                         .on_double_click(msg::GroupOpened{section.title})
                         .on_enter(msg::ZoneDragOverGroup{section.title})
                         .on_exit(msg::ZoneDragLeftGroup{section.title}));
}

// A group's section, kept whole while none of its rows and marks changed.
Element kept_group_section(const State& s, const std::shared_ptr<const ZoneList>& zones, ZoneSection section) {
  std::vector<uint64_t> keys;
  keys.reserve(section.entries.size());
  uint64_t key = mix(14695981039346656037ull, section.title);
  for (const auto& [index, zone] : section.entries) {
    keys.push_back(zone_row_key(s, index, *zone));
    key = mix(key, keys.back());
  }
  key = mix(key, section_marks(s, section.title));
  return std::make_unique<Kept>(key, kRowSize, [&s, zones, section = std::move(section), keys = std::move(keys)] {
    return group_section(s, zones, section, keys);
  });
}

}  // namespace

std::string display_text(std::string_view bytes) {
  const std::string valid = to_valid_utf8(bytes);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < valid.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
    if (control) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(valid, i, n);
    }
    i += n;
  }
  return out;
}

std::vector<ZoneSection> zone_sections(const ZoneList& zones, const GroupList& groups) {
  std::vector<ZoneSection> sections;
  sections.reserve(groups.size() + 1);
  for (const SamplerGroup& g : groups) sections.push_back(ZoneSection{g.name, {}});
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const SamplerZone& z = zones[i];
    auto it = std::find_if(sections.begin(), sections.end(), [&](const ZoneSection& s) { return s.title == z.group; });
    if (it == sections.end()) {
      sections.push_back(ZoneSection{z.group, {}});
      it = sections.end() - 1;
    }
    it->entries.emplace_back(i, &z);
  }
  for (ZoneSection& s : sections) {
    std::sort(s.entries.begin(), s.entries.end(), [](const auto& a, const auto& b) {
      const SamplerZone& x = *a.second;
      const SamplerZone& y = *b.second;
      return std::tie(x.start_note, x.end_note, x.vel_low, x.vel_high, a.first) <
             std::tie(y.start_note, y.end_note, y.vel_low, y.vel_high, b.first);
    });
  }
  return sections;
}

std::string zone_file_label(const SamplerZone& zone) {
  if (zone.files.empty()) return {};
  if (zone.files.size() > 1) return std::to_string(zone.files.size()) + " files";
  return display_text(std::filesystem::path(zone.files.front()).filename().string());
}

std::string zone_range_label(const SamplerZone& z) {
  return std::to_string(z.start_note) + "-" + std::to_string(z.end_note) + " | Vel " + std::to_string(z.vel_low) + "-" +
         std::to_string(z.vel_high);
}

Element zone_list_view(const State& state) {
  // One snapshot of each list for the whole build: the rows point into it.
  const std::shared_ptr<const ZoneList> zones = state.shared->zone_list();
  const std::shared_ptr<const GroupList> groups = state.shared->group_list();
  std::vector<Element> header;
  header.push_back(section_header("Zones"));
  header.push_back(text_button("+ Group", 10, ui::Padding{3, 8, 3, 8}, msg::AddPressed{false}));
  header.push_back(text_button("+ Zone", 10, ui::Padding{3, 8, 3, 8}, msg::AddPressed{true}));

  std::vector<Element> sections;
  for (ZoneSection& section : zone_sections(*zones, *groups))
    sections.push_back(kept_group_section(state, zones, std::move(section)));

  std::vector<Element> column;
  column.push_back(ui::element(ui::Row<M>(std::move(header)).spacing(6).align_items(ui::Alignment::Center)));
  column.push_back(ui::element(
      ui::Scrollable<M>(ui::element(ui::Column<M>(std::move(sections)).spacing(6).width(ui::Length::fill())))
          .height(ui::Length::fill())));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(column)).spacing(8).height(ui::Length::fill())))
          .width(ui::Length::fixed(state.zone_list_width))
          .height(ui::Length::fill())
          .padding(ui::Padding::all(8))
          .style(widgets::panel_style()));
}

}  // namespace orvane::sampler::editor
