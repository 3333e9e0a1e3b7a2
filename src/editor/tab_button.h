// The look of a tab button (the synthesizer's source and LFO tabs, the kick's
// pages): the toolkit's primary button when selected, its secondary one
// otherwise, with rounded corners.
#pragma once

#include "ui/controls.h"

namespace orvane::editor {

inline ui::ButtonStyleFn tab_button_style(bool selected, float radius = 4.0f) {
  return [selected, radius](const ui::Theme& theme, ui::ControlStatus status) {
    ui::ButtonStyle s =
        selected ? ui::button_style::primary(theme, status) : ui::button_style::secondary(theme, status);
    s.border.radius = ui::Radius::all(radius);
    return s;
  };
}

}  // namespace orvane::editor
