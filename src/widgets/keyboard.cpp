#include "widgets/keyboard.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"

namespace orvane::widgets {

namespace {

const ui::Color kWhite{1, 1, 1, 1};
const ui::Color kWhiteActive{0.0f, 0.5f, 1.0f, 1.0f};
const ui::Color kBlack{0, 0, 0, 1};
const ui::Color kBlackActive{0.0f, 0.4f, 0.8f, 1.0f};

bool vertical(KeyboardOrientation o) { return o == KeyboardOrientation::Right || o == KeyboardOrientation::Left; }

// Where white key i ends along the keyboard.
float white_end(unsigned i, unsigned count, float k) {
  return (i + 1 < count && is_black_key(i + 1)) ? (static_cast<float>(i) + 1.5f) * k : static_cast<float>(i + 1) * k;
}

uint8_t velocity(float r) {
  return static_cast<uint8_t>(saturating_round<int>(std::clamp(r, 0.0f, 1.0f) * 126.0f) + 1);
}

}  // namespace

size_t octave_key_count(uint8_t octave) { return octave > 10 ? 0 : std::min<size_t>(12, 128 - 12 * size_t{octave}); }

void draw_keyboard(ui::Frame& frame, const ui::Rectangle& r, std::span<const uint8_t> active, uint8_t octave,
                   const std::map<uint8_t, std::string>& labels, KeyboardOrientation o, uint8_t count) {
  if (count == 0) return;
  const float length = vertical(o) ? r.height : r.width;
  const float k = length / static_cast<float>(count);
  const auto is_active = [&](unsigned i) { return std::find(active.begin(), active.end(), i) != active.end(); };
  float begin = 0.0f;
  for (unsigned i = 0; i < count; ++i) {
    if (is_black_key(i)) continue;
    const float end = white_end(i, count, k);
    ui::Point at;
    ui::Size size;
    switch (o) {
      case KeyboardOrientation::Up:
      case KeyboardOrientation::Down: at = {r.x + begin, r.y}, size = {end - begin, r.height}; break;
      case KeyboardOrientation::Right: at = {r.x, r.y + begin}, size = {r.width, end - begin}; break;
      case KeyboardOrientation::Left: at = {r.x, r.y + r.height - end}, size = {r.width, end - begin}; break;
    }
    const ui::Path key = ui::Path::rectangle(at, size);
    frame.fill(key, is_active(i) ? kWhiteActive : kWhite);
    frame.stroke(key, {kBlack, 1.0f});
    const uint8_t note = static_cast<uint8_t>(octave * 12 + i);
    if (auto it = labels.find(note); it != labels.end()) {
      const float c = (begin + end) / 2.0f;
      ui::FrameText t;
      t.content = it->second;
      t.size = 10.0f;
      t.line_height = 1.2f;
      t.color = kBlack;
      switch (o) {
        case KeyboardOrientation::Up:
          t.position = {r.x + c, r.y + r.height - 4.0f}, t.horizontal = ui::TextAlign::Center,
          t.vertical = ui::TextAlign::End;
          break;
        case KeyboardOrientation::Right:
          t.position = {r.x + 4.0f, r.y + c}, t.horizontal = ui::TextAlign::Start, t.vertical = ui::TextAlign::Center;
          break;
        case KeyboardOrientation::Down:
          t.position = {r.x + c, r.y + 4.0f}, t.horizontal = ui::TextAlign::Center, t.vertical = ui::TextAlign::Start;
          break;
        case KeyboardOrientation::Left:
          t.position = {r.x + r.width - 4.0f, r.y + r.height - c}, t.horizontal = ui::TextAlign::End,
          t.vertical = ui::TextAlign::Center;
          break;
      }
      frame.fill_text(std::move(t));
    }
    begin = end;
  }
  for (unsigned j = 0; j < count; ++j) {
    if (!is_black_key(j)) continue;
    const float a = static_cast<float>(j) * k;
    ui::Point at;
    ui::Size size;
    switch (o) {
      case KeyboardOrientation::Up: at = {r.x + a, r.y}, size = {k, r.height / 2.0f}; break;
      case KeyboardOrientation::Right: at = {r.x + r.width / 2.0f, r.y + a}, size = {r.width / 2.0f, k}; break;
      case KeyboardOrientation::Down: at = {r.x + a, r.y + r.height / 2.0f}, size = {k, r.height / 2.0f}; break;
      case KeyboardOrientation::Left: at = {r.x, r.y + r.height - (a + k)}, size = {r.width / 2.0f, k}; break;
    }
    frame.fill(ui::Path::rectangle(at, size), is_active(j) ? kBlackActive : kBlack);
  }
}

void draw_keyboard_octave(ui::Frame& frame, const ui::Rectangle& bounds, std::span<const uint8_t> active,
                          uint8_t octave, const std::map<uint8_t, std::string>& labels, KeyboardOrientation o) {
  draw_keyboard(frame, bounds, active, octave, labels, o, 12);
}

void draw_midi_octave(ui::Frame& frame, const ui::Rectangle& bounds, std::span<const uint8_t> active, uint8_t octave,
                      const std::map<uint8_t, std::string>& labels, KeyboardOrientation o) {
  draw_keyboard(frame, bounds, active, octave, labels, o, static_cast<uint8_t>(octave_key_count(octave)));
}

std::optional<std::pair<uint8_t, uint8_t>> keyboard_hit_test(const ui::Rectangle& bounds, KeyboardOrientation o,
                                                             uint8_t count, ui::Point p) {
  if (count == 0) return std::nullopt;
  const float w = bounds.width, h = bounds.height;
  float along = 0, across = 0, length = 0, depth = 0;
  switch (o) {
    case KeyboardOrientation::Up: along = p.x, across = p.y, length = w, depth = h; break;
    case KeyboardOrientation::Right: along = p.y, across = w - p.x, length = h, depth = w; break;
    case KeyboardOrientation::Down: along = p.x, across = h - p.y, length = w, depth = h; break;
    case KeyboardOrientation::Left: along = h - p.y, across = p.x, length = h, depth = w; break;
  }
  length = std::max(length, 0.0f);
  along = std::clamp(std::isnan(along) ? 0.0f : along, 0.0f, length);
  const float k = length / static_cast<float>(count);
  if (across <= depth / 2.0f) {
    const int64_t slot = std::clamp<int64_t>(saturating_cast<int64_t>(std::floor(along / k)), 0, count - 1);
    if (is_black_key(static_cast<unsigned>(slot)))
      return std::pair{static_cast<uint8_t>(slot), velocity(across / (depth / 2.0f))};
  }
  for (unsigned i = 0; i < count; ++i) {
    if (is_black_key(i)) continue;
    if (white_end(i, count, k) >= along) return std::pair{static_cast<uint8_t>(i), velocity(across / depth)};
  }
  return std::nullopt;
}

}  // namespace orvane::widgets
