// The part of a window's state the runtime keeps in step with the editor: the
// editor's title (never shown: the X window keeps the title it was opened
// with), its scale factor, the theme with its base style and mode, and the
// system's light-or-dark preference with the toolkit theme that goes with it.
// Every editor answers the same: its title, scale 1.0 and the dark editor
// theme; the synchronisation after each batch of updates therefore mostly
// stores what is already there.
#pragma once

#include <cmath>
#include <string>

#include "ui/theme.h"
#include "ui/widget.h"

namespace orvane::window {

struct WindowSync {
  std::string title;
  float program_scale = 1.0f;
  ui::BaseStyle style = ui::Theme::editor().base_style();
  ui::ThemeMode theme_mode = ui::Theme::editor().mode();
  // The system's preference as last notified, and the toolkit's theme for it.
  ui::ThemeMode system_theme_mode = ui::ThemeMode::None;
  ui::Theme default_theme = ui::Theme::default_for(ui::ThemeMode::None);
};

// The scale factor every editor asks for.
inline constexpr float kEditorScaleFactor = 1.0f;

// Brings `sync` and `theme` in line with the editor. Returns whether the
// viewport must be made again from its physical size, which happens only
// when the stored program scale is not the editor's (or is NaN).
template <typename Program>
bool synchronize_window_state(const Program& program, WindowSync& sync, ui::Theme& theme) {
  std::string title = program.title();
  if (title != sync.title) sync.title = std::move(title);
  bool rescale = false;
  if (!(sync.program_scale == kEditorScaleFactor)) {
    sync.program_scale = kEditorScaleFactor;
    rescale = true;
  }
  theme = ui::Theme::editor();
  sync.style = theme.base_style();
  if (sync.theme_mode != theme.mode()) sync.theme_mode = theme.mode();
  return rescale;
}

// The system's preference changed (or was told again): the theme state is
// refreshed whether or not it differs. Returns whether it differed, in which
// case the caller tells the editor's subscriptions.
inline bool apply_system_theme_mode(WindowSync& sync, const ui::Theme& theme, ui::ThemeMode mode) {
  const bool changed = mode != sync.system_theme_mode;
  sync.system_theme_mode = mode;
  sync.theme_mode = theme.mode();
  sync.default_theme = ui::Theme::default_for(mode);
  sync.style = theme.base_style();
  return changed;
}

}  // namespace orvane::window
