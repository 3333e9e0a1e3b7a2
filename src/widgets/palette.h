// The one palette of the editors' controls and the shared appearance presets
// of their containers, and the smooth curve through a list of points that the
// curve displays stroke.
#pragma once

#include <span>

#include "ui/canvas.h"
#include "ui/layout_widgets.h"

namespace orvane::widgets::palette {

using ui::Color;

// The editor theme's colours (ui::editor_colors): the toolkit's controls and
// these draw with the same blue and the same body text.
inline constexpr Color background = ui::editor_colors::background;
inline constexpr Color surface = ui::editor_colors::surface;            // tracks, selector strip
inline constexpr Color surface_dark = ui::editor_colors::surface_dark;  // knob border ring, track borders
inline constexpr Color accent = ui::editor_colors::accent;              // value arcs, fills, selection dot
inline constexpr Color highlight = ui::editor_colors::highlight;        // handles
inline constexpr Color text = ui::editor_colors::text;                  // selector caption, body text
inline constexpr Color amber{1.0f, 0.83f, 0.1f, 1.0f};                  // modulation highlight
inline constexpr Color amber_dark{0.82f, 0.58f, 0.08f, 1.0f};           // arc of a highlighted knob
inline constexpr Color chip_fill{0.15f, 0.15f, 0.18f, 1.0f};
inline constexpr Color chip_border{0.28f, 0.28f, 0.32f, 1.0f};
inline constexpr Color panel_fill{0.08f, 0.08f, 0.10f, 1.0f};
inline constexpr Color panel_border{0.20f, 0.20f, 0.24f, 1.0f};

}  // namespace orvane::widgets::palette

namespace orvane::widgets {

using ui::Color;

// The frame around a parameter knob's column: invisible, or amber when the
// knob's parameter is modulated by the source the editor shows.
inline ui::ContainerStyle knob_frame_style(bool highlighted) {
  ui::ContainerStyle s;
  if (highlighted) {
    s.background = {palette::amber.r, palette::amber.g, palette::amber.b, 0.1f};
    s.border = {palette::amber, 1.0f, ui::Radius::all(3.0f)};
  } else {
    s.border = {Color::transparent(), 0.0f, ui::Radius::all(3.0f)};
  }
  return s;
}
inline ui::ContainerStyle title_chip_style() {
  return {palette::chip_fill, {palette::chip_border, 1.0f, ui::Radius::all(3.0f)}, std::nullopt};
}
inline ui::ContainerStyle panel_style() {
  return {palette::panel_fill, {palette::panel_border, 1.0f, ui::Radius::all(4.0f)}, std::nullopt};
}
// A text's appearance: its colour.
struct TextAppearance {
  std::optional<Color> color;
};
inline TextAppearance text_color_style(Color c) { return {c}; }

// Appends a smooth curve through every point (a uniform Catmull-Rom spline as
// cubic Béziers, the end points standing in for their missing neighbours) as
// a new sub-path; the caller strokes it. No points add nothing, one point only
// begins the sub-path, two give a straight line.
void append_smooth_curve(std::span<const ui::Point> points, ui::PathBuilder& builder);

}  // namespace orvane::widgets
