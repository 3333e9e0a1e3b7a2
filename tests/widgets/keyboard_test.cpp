// The piano keyboard strip: the hit test's keys and velocities in every
// orientation, and the keys as drawn in the four orientations.
#include <gtest/gtest.h>

#include "widgets/keyboard.h"

namespace orvane::widgets {
namespace {

using Hit = std::optional<std::pair<uint8_t, uint8_t>>;
Hit key(uint8_t k, uint8_t v) { return std::pair{k, v}; }

// A point given as (along, across) on a keyboard `length` long and `depth`
// deep, in the keyboard's own coordinates for each orientation, with its
// bounds.
std::pair<ui::Rectangle, ui::Point> placed(KeyboardOrientation o, float length, float depth, float along,
                                           float across) {
  switch (o) {
    case KeyboardOrientation::Up: return {{0, 0, length, depth}, {along, across}};
    case KeyboardOrientation::Right: return {{0, 0, depth, length}, {depth - across, along}};
    case KeyboardOrientation::Down: return {{0, 0, length, depth}, {along, depth - across}};
    case KeyboardOrientation::Left: return {{0, 0, depth, length}, {across, length - along}};
  }
  return {};
}

TEST(KeyboardHitTest, KeysAndVelocitiesInEveryOrientation) {
  struct Case {
    uint8_t count;
    float along, across;
    Hit expected;
  };
  // 120 long and 48 deep: 10 per key slot.
  const std::vector<Case> cases = {
      {12, 15, 12, key(1, 64)},                                // back half over C sharp
      {12, 5, 12, key(0, 33)},                                 // back half over C, a white key
      {12, 15, 36, key(0, 96)},                                // C ends under the middle of C sharp
      {12, 16, 36, key(2, 96)},                                // D
      {12, 47, 30, key(4, 80)},                                // E ends at 50: F is white
      {12, 15, 24, key(1, 127)},                               // exactly half deep is the back half
      {12, 15, -5, key(1, 1)},                                 // above the keyboard
      {12, 500, 40, key(11, 106)},                             // beyond the end: the last key
      {12, -3, 40, key(0, 106)},   {12, 20, 12, key(2, 33)},   // the end of a black slot belongs to the next
      {2, 16, 36, std::nullopt},                               // C and C sharp: past the middle of C sharp no key
      {2, 5, 36, key(0, 96)},      {8, 119, 40, key(7, 106)},  // octave 10 ends on a white G
      {0, 10, 10, std::nullopt},
  };
  for (auto o :
       {KeyboardOrientation::Up, KeyboardOrientation::Right, KeyboardOrientation::Down, KeyboardOrientation::Left}) {
    for (const auto& c : cases) {
      const float length = c.count == 2 ? 20 : c.count == 8 ? 120 : 120;
      const auto [bounds, p] = placed(o, length, 48, c.along, c.across);
      EXPECT_EQ(keyboard_hit_test(bounds, o, c.count, p), c.expected)
          << "orientation " << int(o) << ", count " << int(c.count) << " at " << c.along << ", " << c.across;
    }
  }
}

TEST(KeyboardHitTest, KeysOfAnOctave) {
  EXPECT_EQ(octave_key_count(0), 12u);
  EXPECT_EQ(octave_key_count(9), 12u);
  EXPECT_EQ(octave_key_count(10), 8u);
  EXPECT_EQ(octave_key_count(11), 0u);
  EXPECT_EQ(octave_key_count(255), 0u);
  ui::Frame f({120, 48});
  draw_midi_octave(f, {0, 0, 120, 48}, {}, 11, {}, KeyboardOrientation::Up);
  EXPECT_TRUE(std::move(f).into_geometry()->items.empty());
}

struct DrawnKey {
  ui::Color color;
  std::array<float, 4> rect;
};

std::vector<DrawnKey> fills(const ui::GeometryData& g) {
  std::vector<DrawnKey> out;
  for (const auto& item : g.items) {
    if (item.kind != ui::CanvasItem::Kind::Fill) continue;
    const auto& c = g.commands[item.path.first];
    out.push_back({item.color, {c.v[0], c.v[1], c.v[2], c.v[3]}});
  }
  return out;
}

TEST(Keyboard, DrawsInFourOrientationsWithActiveKeysByIndexAndLabelsByNote) {
  struct Case {
    KeyboardOrientation o;
    ui::Rectangle bounds;
    std::array<float, 4> c, c_sharp, b;  // white C, black C sharp, white B
    ui::Point label;
    ui::TextAlign h, v;
  };
  const std::vector<Case> cases = {
      {KeyboardOrientation::Up,
       {10, 20, 120, 48},
       {10, 20, 15, 48},
       {20, 20, 10, 24},
       {115, 20, 15, 48},
       {17.5f, 64},
       ui::TextAlign::Center,
       ui::TextAlign::End},
      {KeyboardOrientation::Down,
       {10, 20, 120, 48},
       {10, 20, 15, 48},
       {20, 44, 10, 24},
       {115, 20, 15, 48},
       {17.5f, 24},
       ui::TextAlign::Center,
       ui::TextAlign::Start},
      {KeyboardOrientation::Right,
       {10, 20, 48, 120},
       {10, 20, 48, 15},
       {34, 30, 24, 10},
       {10, 125, 48, 15},
       {14, 27.5f},
       ui::TextAlign::Start,
       ui::TextAlign::Center},
      {KeyboardOrientation::Left,
       {10, 20, 48, 120},
       {10, 125, 48, 15},
       {10, 120, 24, 10},
       {10, 20, 48, 15},
       {54, 132.5f},
       ui::TextAlign::End,
       ui::TextAlign::Center},
  };
  const uint8_t active[] = {0, 1};
  const std::map<uint8_t, std::string> labels = {{48, "C4"}, {0, "C0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.o));
    ui::Frame f({200, 200});
    draw_keyboard_octave(f, c.bounds, active, 4, labels, c.o);
    const auto g = std::move(f).into_geometry();
    const auto keys = fills(*g);
    ASSERT_EQ(keys.size(), 12u);  // seven white, then five black
    EXPECT_EQ(keys[0].rect, c.c);
    EXPECT_EQ(keys[0].color, (ui::Color{0.0f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(keys[1].color, (ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(keys[6].rect, c.b);
    EXPECT_EQ(keys[7].rect, c.c_sharp);
    EXPECT_EQ(keys[7].color, (ui::Color{0.0f, 0.4f, 0.8f, 1.0f}));
    EXPECT_EQ(keys[8].color, (ui::Color{0, 0, 0, 1}));
    ASSERT_EQ(g->texts.size(), 1u);
    EXPECT_EQ(g->texts[0].content, "C4");
    EXPECT_EQ(g->texts[0].position, c.label);
    EXPECT_EQ(g->texts[0].horizontal, c.h);
    EXPECT_EQ(g->texts[0].vertical, c.v);
  }
}

}  // namespace
}  // namespace orvane::widgets
