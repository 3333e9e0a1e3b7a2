// The theme: a palette of six colours, the extended palette derived from it
// (a weak, base and strong shade of each role, each with a readable text
// colour on it), the base style a window is cleared and written with, and
// the default look of the built-in widgets.
#pragma once

#include <cstdint>

#include "ui/geometry.h"

namespace orvane::ui {

enum class ThemeMode : uint8_t { None = 0, Light = 1, Dark = 2 };

// The editors' colours: one set for the toolkit's editor theme and for the
// editors' own controls (which name them through widgets::palette), so that
// a button, a knob and a fader in one editor share their blue and their text.
namespace editor_colors {
inline constexpr Color background = Color::rgb8(28, 30, 36);
inline constexpr Color surface = Color::rgb8(66, 70, 77);       // tracks, selector strip
inline constexpr Color surface_dark = Color::rgb8(48, 51, 60);  // knob border ring, track borders
inline constexpr Color accent = Color::rgb8(41, 102, 163);      // value arcs, fills, primary controls
inline constexpr Color highlight = Color::rgb8(117, 194, 255);  // handles
inline constexpr Color text = Color::rgb8(215, 218, 224);       // body text, captions
inline constexpr Color success = Color::rgb8(158, 206, 106);
inline constexpr Color warning = Color::rgb8(224, 175, 104);
inline constexpr Color danger = Color::rgb8(247, 118, 142);
}  // namespace editor_colors

struct Palette {
  Color background;
  Color text;
  Color primary;
  Color success;
  Color warning;
  Color danger;
  bool operator==(const Palette&) const = default;
};

// One shade of a role and the text colour that reads on it.
struct Pair {
  Color color;
  Color text;
  bool operator==(const Pair&) const = default;
};

// The weak (quiet: a hovered row, a track), base and strong (emphasised: a
// pressed button, a focused border) shades of a role.
struct Shades {
  Pair weak;
  Pair base;
  Pair strong;
  bool operator==(const Shades&) const = default;
};

struct ExtendedPalette {
  Shades background;
  Shades primary;
  Shades secondary;  // a grey between background and text, for quiet controls
  Shades success;
  Shades warning;
  Shades danger;
  // Quiet text (a placeholder) that still reads on every background shade.
  Color placeholder;
  bool is_dark = false;
  bool operator==(const ExtendedPalette&) const = default;
};

// The WCAG contrast ratio of two opaque colours, 1 to 21.
float contrast(Color a, Color b);

// Whether a colour is dark (its relative luminance below one half).
bool is_dark(Color c);
// `a` moved toward `b` by `t` (0: a, 1: b), per channel; alpha from `a`.
Color mix(Color a, Color b, float t);
// The shades of every role of `palette`.
ExtendedPalette extend(const Palette& palette);

// The colours the window is cleared with and texts are drawn in where no
// widget chooses its own.
struct BaseStyle {
  Color background;
  Color text_color;
  bool operator==(const BaseStyle&) const = default;
};

// The editor theme (dark), the light theme the toolkit falls back on when
// the system prefers light or says nothing, and the default for a mode.
Palette editor_palette();
Palette light_palette();
ThemeMode mode_of(const Palette& palette);
BaseStyle base_style(const Palette& palette);

}  // namespace orvane::ui
