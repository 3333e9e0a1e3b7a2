// The sample player's key map: its geometry, what a point hits, the messages
// pointer and key events make, its picture, and its gestures through the
// editor's update and the real instance.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "sampler_keymap_fixture.h"

namespace orvane::sampler::editor::testing {
namespace {

using namespace std::chrono_literals;

// The Delete key as the window reports it: no text.
ui::input::KeyPressed delete_key() { return {.key = ui::NamedKey::Delete, .modified_key = {}, .text = {}}; }

SamplerZone zone(uint64_t lo, uint64_t hi, uint8_t vlo, uint8_t vhi, uint64_t id = 0) {
  SamplerZone z;
  z.start_note = lo;
  z.end_note = hi;
  z.vel_low = vlo;
  z.vel_high = vhi;
  z.zone_id = id;
  return z;
}

TEST(SamplerKeymapGeometry, ZoneRectanglesFollowKeyWidthAndVelocityStep) {
  struct Case {
    float w, h;
    SamplerZone z;
    ZoneRect want;
  };
  const std::vector<Case> cases = {
      // kw 8, A 512, vh 4.
      {1024, 560, zone(60, 71, 0, 127), {480, 0, 576, 512}},
      {1024, 560, zone(0, 0, 64, 64), {0, 252, 8, 256}},
      {1024, 560, zone(127, 127, 127, 127), {1016, 0, 1024, 4}},
      // kw 5.3, A 700, vh 5.46875: the window's own proportions.
      {678.4f, 748, zone(40, 50, 32, 95), {212, 700 - 96 * 5.46875f, 270.3f, 700 - 32 * 5.46875f}},
  };
  for (const Case& c : cases) {
    const KeyMapGeometry g = keymap_geometry(c.w, c.h);
    const ZoneRect r = zone_rect(c.z, g);
    EXPECT_NEAR(r.left, c.want.left, 1e-3) << c.w;
    EXPECT_NEAR(r.top, c.want.top, 1e-3) << c.w;
    EXPECT_NEAR(r.right, c.want.right, 1e-3) << c.w;
    EXPECT_NEAR(r.bottom, c.want.bottom, 1e-3) << c.w;
  }
}

TEST(SamplerKeymapGeometry, PointsConvertToKeysAndVelocitiesAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float w, h, x, y;
    uint32_t key;
    uint8_t velocity;
  };
  const std::vector<Case> cases = {
      {1024, 560, 0, 511.9f, 0, 0},
      {1024, 560, 7.99f, 508, 0, 1},
      {1024, 560, 8, 507.9f, 1, 1},
      {1024, 560, 1023.9f, 0, 127, 127},
      {1024, 560, 5000, -300, 127, 127},
      {1024, 560, -50, 900, 0, 0},
      {1024, 560, nan, nan, 0, 0},
      {1024, 560, inf, -inf, 127, 127},
      // No width, no height, no zone area: every conversion reads 0.
      {0, 560, 100, 100, 0, 0},
      {-5, 560, 100, 100, 0, 0},
      {nan, 560, 100, 100, 0, 0},
      {1024, 0, 100, 0, 0, 0},
      {1024, 48, 100, 10, 12, 0},
      {1024, 30, 100, -5, 12, 0},
      {1e-30f, 560, 1, 100, 127, 103},
  };
  for (const Case& c : cases) {
    const KeyMapGeometry g = keymap_geometry(c.w, c.h);
    EXPECT_EQ(keymap_key_at(g, c.x), c.key) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    EXPECT_EQ(keymap_velocity_at(g, c.y), c.velocity) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(SamplerKeymapGeometry, EdgesBodiesAndStripKeysAreHitWhereTheyAreDrawn) {
  // Zone 0 on keys 60..71 over every velocity; zone 1 overlaps it on 64..80,
  // velocities 32..95: the earlier zone takes the press.
  const ZoneList zones = {zone(60, 71, 0, 127), zone(64, 80, 32, 95)};
  const KeyMapGeometry g = keymap_geometry(1024, 560);
  using Edge = std::optional<std::pair<std::size_t, uint8_t>>;
  using Key = std::optional<std::pair<uint8_t, uint8_t>>;
  struct Case {
    const char* what;
    float x, y;
    Edge edge;
    std::optional<std::size_t> body;
    Key strip;
  };
  const std::vector<Case> cases = {
      {"3 px inside the left edge", 483, 256, Edge{{0, 0}}, 0, {}},
      {"4 px outside the left edge", 476, 256, Edge{{0, 0}}, {}, {}},
      {"5 px outside the left edge", 475, 256, {}, {}, {}},
      {"inside zone 0", 500, 256, {}, 0, {}},
      {"right edge above zone 1", 578, 20, Edge{{0, 1}}, {}, {}},
      {"the overlap", 540, 300, {}, 0, {}},
      {"top edge of zone 1", 600, 130, Edge{{1, 2}}, 1, {}},
      {"bottom edge of zone 1", 600, 382, Edge{{1, 3}}, 1, {}},
      {"right edge of zone 1", 647, 300, Edge{{1, 1}}, 1, {}},
      {"empty plane", 100, 100, {}, {}, {}},
      {"the strip's top is not the plane", 500, 512, {}, {}, Key{{62, 1}}},
      {"middle C near its front", 484, 555, {}, {}, Key{{60, 114}}},
      {"C sharp at the back", 492, 520, {}, {}, Key{{61, 43}}},
      {"the lowest key", 1, 559, {}, {}, Key{{0, 124}}},
      {"the highest key", 1020, 536, {}, {}, Key{{127, 64}}},
      {"below the canvas", 484, 561, {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_edge_at(zones, g, c.x, c.y), c.edge) << c.what;
    EXPECT_EQ(zone_at(zones, g, c.x, c.y), c.body) << c.what;
    EXPECT_EQ(key_strip_at(g, c.x, c.y), c.strip) << c.what;
  }
}

TEST(SamplerKeymapGeometry, ACanvasWithoutWidthOrZoneAreaDrawsAndHitsNothingThere) {
  const ZoneList zones = {zone(0, 127, 0, 127)};
  for (const auto& [w, h] : {std::pair{0.0f, 560.0f}, std::pair{1024.0f, 0.0f}, std::pair{-3.0f, -3.0f},
                             std::pair{std::numeric_limits<float>::quiet_NaN(), 560.0f}}) {
    const KeyMapGeometry g = keymap_geometry(w, h);
    EXPECT_FALSE(zone_at(zones, g, 0, 0)) << w << "x" << h;
    EXPECT_FALSE(zone_edge_at(zones, g, 0, 0)) << w << "x" << h;
    EXPECT_FALSE(key_strip_at(g, 0, 0)) << w << "x" << h;
    KeyMapCanvas program;
    program.zones = std::make_shared<const ZoneList>(zones);
    ui::Frame frame({std::isfinite(w) ? std::max(w, 0.0f) : 0.0f, std::max(h, 0.0f)});
    program.draw_into(frame, ui::Point{0, 0});
    const ui::Geometry drawn = std::move(frame).into_geometry();
    EXPECT_TRUE(drawn->items.empty()) << w << "x" << h;
    KeyMapCanvasState st;
    const ui::Rectangle bounds{10, 10, w, h};
    for (const ui::Event& e :
         {ui::Event{in::CursorMoved{10, 10}}, ui::Event{in::ButtonPressed{}}, ui::Event{in::ButtonReleased{}}})
      EXPECT_FALSE(program.handle(st, e, bounds, ui::Cursor::available({10, 10}), ui::Instant{}));
  }
  // No higher than the strip: no zone is hit and every velocity reads 0,
  // while the strip still plays.
  const KeyMapGeometry low = keymap_geometry(1024, 48);
  EXPECT_FALSE(zone_at(zones, low, 500, 0));
  EXPECT_EQ(keymap_velocity_at(low, 0), 0);
  EXPECT_EQ(key_strip_at(low, 484, 40), (std::pair<uint8_t, uint8_t>{60, 106}));
}

// ---- events ---------------------------------------------------------------------------------------

struct Step {
  ui::Event event;
  float x, y;                    // relative to the canvas
  std::chrono::milliseconds at;  // since the first step
  std::vector<std::string> want;
  bool captured;
};

void run_steps(const KeyMapCanvas& program, const std::vector<Step>& steps, const char* what) {
  const ui::Rectangle bounds{100, 50, 1024, 560};
  KeyMapCanvasState st;
  const ui::Instant t0{};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const auto action =
        program.handle(st, s.event, bounds, ui::Cursor::available({bounds.x + s.x, bounds.y + s.y}), t0 + s.at);
    std::vector<std::string> got;
    if (action && action->message) got.push_back(describe(*action->message));
    EXPECT_EQ(got, s.want) << what << ", step " << i;
    EXPECT_EQ(action && action->capture, s.captured) << what << ", step " << i;
  }
}

TEST(SamplerKeymapEvents, PointerSequencesMakeTheKeyMapMessages) {
  KeyMapCanvas program;
  program.zones = std::make_shared<const ZoneList>(ZoneList{zone(60, 71, 0, 127), zone(64, 80, 32, 95)});
  const ui::Event press = in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}};
  const ui::Event release = in::ButtonReleased{{ui::Button::Kind::Left, 0}};
  const auto moved = [](float x, float y) { return ui::Event{in::CursorMoved{x, y}}; };

  run_steps(program,
            {{press, 500, 256, 0ms, {"page 0"}, true},
             {moved(502, 257), 502, 257, 10ms, {"hovered 62 63 307"}, false},
             {release, 502, 257, 20ms, {}, false}},
            "a press on a zone and a release without moving");
  run_steps(program,
            {{press, 500, 256, 0ms, {"page 0"}, true},
             {moved(504, 256), 504, 256, 10ms, {"body 0 2.5 64"}, true},
             {moved(600, 256), 600, 256, 20ms, {"hovered 75 64 306"}, false},
             {release, 600, 256, 30ms, {"dropped 75 64"}, false}},
            "a zone moved");
  run_steps(program, {{press, 483, 256, 0ms, {"edge 0 0"}, true}, {release, 483, 256, 400ms, {"dropped 60 64"}, false}},
            "an edge pressed");
  run_steps(program,
            {{press, 500, 256, 0ms, {"page 0"}, true},
             {release, 500, 256, 50ms, {}, false},
             {press, 500, 256, 300ms, {"select 0"}, true}},
            "two presses 300 ms apart");
  run_steps(program,
            {{press, 500, 256, 0ms, {"page 0"}, true},
             {release, 500, 256, 50ms, {}, false},
             {press, 500, 256, 301ms, {"page 0"}, true}},
            "two presses 301 ms apart");
  run_steps(program, {{press, 100, 100, 0ms, {"close"}, true}, {release, 100, 100, 10ms, {"dropped 12 103"}, false}},
            "a press on the empty plane");
  run_steps(program, {{press, 492, 520, 0ms, {"note on 61 43"}, true}}, "a strip key");
  run_steps(program, {{delete_key(), 0, 0, 0ms, {"delete"}, true}}, "Delete");

  KeyMapCanvas dragging = program;
  dragging.file_pending = true;
  run_steps(dragging, {{press, 100, 100, 0ms, {}, false}, {release, 100, 100, 10ms, {"dropped 12 103"}, false}},
            "a press on the empty plane while a file is dragged in");

  KeyMapCanvas holding = program;
  holding.preview_note = 61;
  run_steps(holding,
            {{moved(492, 520), 492, 520, 0ms, {"hovered 61 0 570"}, false},
             {release, 492, 520, 10ms, {"note off 61"}, false}},
            "a strip key released");
  run_steps(holding,
            {{moved(492, 520), 492, 520, 0ms, {"hovered 61 0 570"}, false},
             {moved(-20, 520), -20, 520, 10ms, {"note off 61"}, true},
             {moved(-30, 520), -30, 520, 20ms, {}, false}},
            "a strip key left");
  run_steps(holding, {{ui::WindowUnfocused{}, 0, 0, 0ms, {"note off 61"}, false}}, "the focus lost");

  KeyMapCanvas renaming = program;
  renaming.takes_delete = false;
  run_steps(renaming, {{delete_key(), 0, 0, 0ms, {}, false}}, "Delete while renaming");
}

// ---- picture --------------------------------------------------------------------------------------

TEST(SamplerKeymapPicture, TwoGroupsFiveZonesOneMarkedAndAFileHovering) {
  ZoneList zones = {zone(36, 47, 0, 127, 1), zone(48, 59, 0, 63, 2), zone(48, 59, 64, 127, 3), zone(60, 72, 20, 110, 4),
                    zone(84, 96, 0, 127, 5)};
  zones[0].group = zones[1].group = zones[2].group = "Drums";
  zones[3].group = zones[4].group = "Keys";
  KeyMapCanvas program;
  program.zones = std::make_shared<const ZoneList>(zones);
  program.marked_zone = 4;
  program.file_pending = true;
  program.hover_key = 112;
  program.hover_velocity = 90;
  program.hover_y = 640.0f;  // a drop 25 keys wide, 100..124
  program.preview_note = 61;
  for (const float scale : {1.0f, 2.0f}) {
    testsupport::Headless<Message> h({700, 420});
    h.build(ui::element(ui::Canvas<Message, KeyMapCanvas>(program, ui::Length::fill(), ui::Length::fill())));
    testsupport::expect_picture(h.draw(scale), scale == 1.0f ? "sampler_keymap_x1" : "sampler_keymap_x2");
  }
}

// ---- gestures through the instance ------------------------------------------------------------------

TEST_F(SamplerPanels, ARightEdgeDraggedToKey60MakesKey58Sound) {
  install_zones({{40, 50, 0, 127}});
  take_instrument();
  EXPECT_LT(rms(play(58, 2)), 1e-4f);
  open();
  const ui::Rectangle c = canvas_bounds(size_);
  const KeyMapGeometry g = keymap_geometry(c.width, c.height);
  const float y = c.y + g.area / 2;
  // Where the frame lays the canvas out: key 0 at its left, velocity 127 at
  // its top.
  EXPECT_EQ(describe(move(c.x + 1, c.y + 1)),
            std::vector<std::string>{"hovered 0 127 " + std::to_string(int(c.y + 1))});
  // The pointer comes to the right edge, presses it and moves to key 60.
  move(c.x + 51 * g.kw + 1, y);
  EXPECT_EQ(describe(press(c.x + 51 * g.kw + 1, y)), std::vector<std::string>{"edge 0 1"});
  for (float key = 52.5f; key <= 60.5f; key += 2.0f) move(c.x + key * g.kw, y);
  EXPECT_EQ(shared().zone_list()->front().end_note, 60u);
  // The release ends the drag, on the key map and in the frame around it.
  EXPECT_EQ(describe(release(c.x + 60.5f * g.kw, y)), (std::vector<std::string>{"dropped 60 64", "released"}));
  EXPECT_FALSE(state().edge_drag);
  move(c.x + 70.5f * g.kw, y);
  const SamplerZone z = shared().zone_list()->front();
  EXPECT_EQ(z.start_note, 40u);
  EXPECT_EQ(z.end_note, 60u);
  take_instrument();
  EXPECT_GT(rms(play(58, 2)), 0.01f);
  EXPECT_LT(rms(play(61, 2)), 1e-4f);
  EXPECT_EQ(allocations_, 0u);
}

TEST_F(SamplerPanels, AStripKeyAuditionsUntilItsRelease) {
  install_zones({{0, 127, 0, 127}});
  take_instrument();
  open();
  const ui::Rectangle c = canvas_bounds(size_);
  const KeyMapGeometry g = keymap_geometry(c.width, c.height);
  const float x = c.x + 48.5f * g.kw, y = c.y + c.height - 4;  // the front of C3, a white key
  move(x, y);
  EXPECT_EQ(describe(press(x, y)), std::vector<std::string>{"note on 48 117"});
  EXPECT_EQ(state().preview_held, 48);
  testhost::InputQueue none;
  std::vector<float> held;
  for (int b = 0; b < 8; ++b) {
    const std::vector<float> block = process(none);
    if (b >= 2) held.insert(held.end(), block.begin(), block.end());
  }
  EXPECT_GT(rms(held), 0.05f) << "the key sounds while held";
  EXPECT_EQ(describe(release(x, y)), (std::vector<std::string>{"note off 48", "released"}));
  EXPECT_FALSE(state().preview_held);
  std::vector<float> after;
  for (int b = 0; b < 60; ++b) after = process(none);
  EXPECT_LT(rms(after), 0.01f * rms(held)) << "and stops after its release";
  EXPECT_EQ(allocations_, 0u);
}

}  // namespace
}  // namespace orvane::sampler::editor::testing
