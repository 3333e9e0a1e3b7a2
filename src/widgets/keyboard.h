// Stretches of a piano keyboard drawn on a canvas in four orientations, and
// the key and striking velocity under a pointer. Key 0 of a stretch is a C;
// black keys own the back half of their slot, white keys meet under the
// middle of each black key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ui/canvas.h"

namespace orvane::widgets {

enum class KeyboardOrientation : uint8_t { Up = 0, Right = 1, Down = 2, Left = 3 };

inline bool is_black_key(unsigned index) { return (0x54Au >> (index % 12)) & 1u; }
// The keys of an octave that MIDI notes 0 to 127 have: 12, 8 for octave 10,
// none above.
size_t octave_key_count(uint8_t octave);

// `active` holds key indices; `labels` maps note numbers (octave·12 + index)
// to texts written on white keys.
void draw_keyboard(ui::Frame& frame, const ui::Rectangle& bounds, std::span<const uint8_t> active, uint8_t octave,
                   const std::map<uint8_t, std::string>& labels, KeyboardOrientation orientation, uint8_t count);
void draw_keyboard_octave(ui::Frame& frame, const ui::Rectangle& bounds, std::span<const uint8_t> active,
                          uint8_t octave, const std::map<uint8_t, std::string>& labels,
                          KeyboardOrientation orientation);
void draw_midi_octave(ui::Frame& frame, const ui::Rectangle& bounds, std::span<const uint8_t> active, uint8_t octave,
                      const std::map<uint8_t, std::string>& labels, KeyboardOrientation orientation);

// The key (index) and velocity (1 at the back of a key, 127 at its front)
// under `position`, relative to the keyboard's top-left corner.
std::optional<std::pair<uint8_t, uint8_t>> keyboard_hit_test(const ui::Rectangle& bounds,
                                                             KeyboardOrientation orientation, uint8_t count,
                                                             ui::Point position);

}  // namespace orvane::widgets
