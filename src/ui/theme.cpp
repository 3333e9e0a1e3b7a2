#include "ui/theme.h"

#include <cmath>

namespace orvane::ui {

namespace {

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminance(Color c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }

// Lighter on a dark theme, darker on a light one: the direction in which a
// shade stands out from the background.
Color deviate(Color c, float amount, bool dark_theme) {
  return dark_theme ? mix(c, Color{1, 1, 1, c.a}, amount) : mix(c, Color{0, 0, 0, c.a}, amount);
}

// Text colour for `background`: the palette's text when it reads (enough
// contrast), else black or white, whichever contrasts more.
Color readable(Color background, Color text) {
  const float lb = luminance(background);
  const float lt = luminance(text);
  const float contrast = (std::max(lb, lt) + 0.05f) / (std::min(lb, lt) + 0.05f);
  if (contrast >= 4.5f) return text;
  return lb > 0.179f ? Color{0, 0, 0, 1} : Color{1, 1, 1, 1};
}

Shades role(Color base, Color background, Color text, float weak, float strong) {
  const Color w = mix(base, background, weak);
  const Color s = deviate(base, strong, is_dark(background));
  return Shades{{w, readable(w, text)}, {base, readable(base, text)}, {s, readable(s, text)}};
}

}  // namespace

bool is_dark(Color c) { return luminance(c) < 0.5f; }

float contrast(Color a, Color b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color mix(Color a, Color b, float t) {
  return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a};
}

ExtendedPalette extend(const Palette& p) {
  ExtendedPalette e;
  e.is_dark = is_dark(p.background);
  const Color bg = p.background;
  e.background = Shades{{deviate(bg, 0.10f, e.is_dark), p.text}, {bg, p.text}, {deviate(bg, 0.20f, e.is_dark), p.text}};
  e.primary = role(p.primary, bg, p.text, 0.4f, 0.2f);
  e.secondary = role(mix(bg, p.text, 0.3f), bg, p.text, 0.4f, 0.2f);
  e.success = role(p.success, bg, p.text, 0.4f, 0.2f);
  e.warning = role(p.warning, bg, p.text, 0.4f, 0.2f);
  e.danger = role(p.danger, bg, p.text, 0.4f, 0.2f);
  // Halfway from the background to the text, moved toward the text until it
  // reads (4.5:1) on the lightest and darkest background shades.
  float t = 0.5f;
  e.placeholder = mix(bg, p.text, t);
  while (t < 1.0f &&
         (contrast(e.placeholder, e.background.weak.color) < 4.5f ||
          contrast(e.placeholder, e.background.strong.color) < 4.5f || contrast(e.placeholder, bg) < 4.5f)) {
    t += 0.05f;
    e.placeholder = mix(bg, p.text, std::min(t, 1.0f));
  }
  return e;
}

Palette editor_palette() {
  namespace c = editor_colors;
  return Palette{c::background, c::text, c::accent, c::success, c::warning, c::danger};
}

Palette light_palette() {
  return Palette{Color::rgb8(255, 255, 255), Color::rgb8(0, 0, 0),     Color::rgb8(94, 124, 226),
                 Color::rgb8(18, 102, 79),   Color::rgb8(177, 119, 0), Color::rgb8(195, 66, 63)};
}

ThemeMode mode_of(const Palette& p) { return is_dark(p.background) ? ThemeMode::Dark : ThemeMode::Light; }

BaseStyle base_style(const Palette& p) { return BaseStyle{p.background, p.text}; }

}  // namespace orvane::ui
