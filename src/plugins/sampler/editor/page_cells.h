// The cells the zone and group pages are built of: knobs and range knobs in
// labelled 50-wide cells, choice cells over a choice table, output pick
// lists, titled panels and small captions.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/sampler/editor/panels.h"
#include "plugins/sampler/editor/zone_page.h"
#include "ui/controls.h"
#include "ui/layout_widgets.h"
#include "ui/pick_list.h"
#include "ui/text_input.h"
#include "widgets/knob.h"
#include "widgets/selector.h"

namespace orvane::sampler::editor::cells {

using M = Message;

// A value as `format` writes it, except that a value that rounds to zero
// never shows a minus sign ("-0.0 dB" reads as a fault).
inline std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  if (buf[0] == '-') {
    bool zero = true;
    for (const char* c = buf + 1; *c != '\0' && zero; ++c) zero = !(*c >= '1' && *c <= '9');
    if (zero) return buf + 1;
  }
  return buf;
}
inline std::string whole(double v) { return fmt("%.0f", v); }

inline Element text(const std::string& s, float size, std::optional<ui::Color> color = std::nullopt) {
  auto t = ui::Text<M>(s).size(size).line_height(1.3f);
  if (color) return ui::element(std::move(t).color(*color));
  return ui::element(std::move(t));
}
inline constexpr ui::Color kTitleColor{0.68f, 0.70f, 0.76f, 1.0f};
inline constexpr ui::Color kEmptyColor{0.58f, 0.60f, 0.66f, 1.0f};

// A knob cell: the knob's double click sends 0 limited to the range.
// GCC, under the sanitizers' instrumentation, takes the empty release message
// moved with the knob for a message whose index may be uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline Element knob(const std::string& label, float value, float min, float max, float step, std::string value_text,
                    std::function<M(float)> on_change) {
  const float reset = std::clamp(0.0f, min, max);
  auto k = widgets::Knob<M>(std::clamp(value, min, max), min, max, reset, std::move(on_change)).step(step);
  return knob_cell(label, ui::element(std::move(k)), value_text);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A two-value knob in a knob cell; it sends (low, high) at every change.
inline Element range_cell(const std::string& label, float min, float max, float step, float low, float high,
                          std::string value_text, std::function<M(float, float)> on_change) {
  const float a = std::clamp(low, min, max), b = std::clamp(high, min, max);
  auto k = widgets::RangeKnob<M>(std::min(a, b), std::max(a, b), min, max, std::move(on_change))
               .step(step)
               .on_release(M{msg::Noop{}});
  return knob_cell(label, ui::element(std::move(k)), value_text);
}

// A labelled selector; choosing option i sends `on_select(i)`.
inline Element choice_cell(const std::string& label, std::vector<std::string> options, std::size_t selected,
                           std::function<M(std::size_t)> on_select) {
  std::vector<Element> col;
  col.push_back(text(label, 11));
  col.push_back(ui::element(widgets::SegmentedSelector<M>(std::move(options), selected, std::move(on_select))
                                .label_position(widgets::LabelPosition::Below)
                                .metrics(12, 16, 8, 72)));
  return ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center));
}

// "Output" over a pick list of the buses, 120 wide.
inline Element output_cell(const BusNames& names, uint64_t output, std::function<M(uint64_t)> on_select) {
  std::vector<OutputChoice> options = output_bus_choices(names, output);
  std::optional<OutputChoice> selected;
  for (const OutputChoice& c : options)
    if (c.index == output) {
      selected = c;
      break;
    }
  std::vector<Element> col;
  col.push_back(text("Output", 11));
  col.push_back(ui::element(ui::PickList<M, OutputChoice>(
                                std::move(options), std::move(selected),
                                [on_select](OutputChoice c) { return on_select(c.index); },
                                [](const OutputChoice& c) { return c.label; })
                                .width(ui::Length::fixed(120))
                                .padding(ui::Padding{5, 10, 5, 10})));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .padding(ui::Padding::all(2)));
}

// A pick list over fixed labels.
inline Element label_pick(std::vector<std::string> options, std::string selected, float width,
                          std::function<M(std::string)> on_select) {
  auto pick = ui::PickList<M, std::string>(std::move(options), std::optional<std::string>(std::move(selected)),
                                           std::move(on_select), [](const std::string& s) { return s; })
                  .padding(ui::Padding{5, 10, 5, 10});
  if (width > 0.0f) return ui::element(std::move(pick).width(ui::Length::fixed(width)));
  return ui::element(std::move(pick));
}

inline Element row(std::vector<Element> children, float spacing = 8) {
  return ui::element(ui::Row<M>(std::move(children)).spacing(spacing).align_items(ui::Alignment::Center));
}
inline Element column(std::vector<Element> children, float spacing) {
  return ui::element(ui::Column<M>(std::move(children)).spacing(spacing));
}

// The section header over the content, in a padded panel.
inline Element titled_panel(const std::string& title, Element content) {
  std::vector<Element> col;
  col.push_back(section_header(title));
  col.push_back(std::move(content));
  return panel_container(ui::element(ui::Column<M>(std::move(col)).spacing(6)));
}

inline Element small_button(const std::string& label, M on_press, float h_padding) {
  return ui::element(ui::ButtonWidget<M>(text(label, 10))
                         .on_press(std::move(on_press))
                         .padding(ui::Padding{3, h_padding, 3, h_padding}));
}

}  // namespace orvane::sampler::editor::cells
