// The key map: the instrument's zones drawn over a piano strip, where they are
// selected, moved, resized, dropped from the browser and auditioned.
//
// The plane runs over MIDI keys left to right (0 to 127) and velocities
// bottom to top (0 to 127), above a 128-key strip 48 pixels high. With the
// canvas W × H, the zone area is A = H − 48 high, a key kw = W / 128 wide and
// a velocity step vh = A / 128 high. A canvas without width or zone area (a
// window narrower than its side panels) draws nothing there and hits nothing;
// every conversion of a point saturates instead of dividing by zero.
//
// The canvas only draws and turns pointer input into editor messages; the
// update applies them. Its program is built on every rebuild from the editor
// state and holds the published zone list by reference (a snapshot), never a
// copy of it.
//
// On screen the picture is drawn in layers, bottom to top: the grid, the
// zones before the one being dragged, the dragged zone, the zones after it,
// the hovered edge and drop preview, the key strip. The grid, the two runs of
// zones and the strip are kept in the canvas's state (their pixels too) and
// drawn again only when what they show changed: a drag frame redraws one zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "plugins/sampler/editor/panels.h"
#include "ui/canvas.h"
#include "widgets/leaf.h"

namespace orvane::sampler::editor {

// The key-map canvas, Fill in both directions.
Element key_map_canvas(const State& state);

// ---- geometry ---------------------------------------------------------------------------------

inline constexpr float kStripHeight = 48.0f;
inline constexpr float kEdgeTolerance = 4.0f;
inline constexpr float kMoveThreshold = 4.0f;

struct KeyMapGeometry {
  float width = 0.0f;
  float height = 0.0f;
  float area = 0.0f;  // height of the zone area (H − 48; may be ≤ 0)
  float kw = 0.0f;    // key width
  float vh = 0.0f;    // velocity step height

  // Whether keys have a width at all (W > 0 and finite).
  bool has_keys() const { return kw > 0.0f; }
  // Whether zones can be drawn and hit: keys and a zone area.
  bool has_zone_area() const { return has_keys() && vh > 0.0f; }
};

KeyMapGeometry keymap_geometry(float width, float height);

struct ZoneRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  bool operator==(const ZoneRect&) const = default;
};
ZoneRect zone_rect(const SamplerZone& zone, const KeyMapGeometry& g);

// floor(x / kw) within 0..127; 0 on a canvas without keys.
uint32_t keymap_key_at(const KeyMapGeometry& g, float x);
// floor((A − y) / vh) within 0..127; 0 without a zone area.
uint8_t keymap_velocity_at(const KeyMapGeometry& g, float y);

// The first zone in list order whose rectangle holds the point (bounds
// inclusive); none outside the zone area.
std::optional<std::size_t> zone_at(const ZoneList& zones, const KeyMapGeometry& g, float x, float y);
// The first zone with an edge within 4 px of the point, and that edge (0 left,
// 1 right, 2 top, 3 bottom); none outside the zone area.
std::optional<std::pair<std::size_t, uint8_t>> zone_edge_at(const ZoneList& zones, const KeyMapGeometry& g, float x,
                                                            float y);
// The strip key under the point and the velocity the press strikes it with.
std::optional<std::pair<uint8_t, uint8_t>> key_strip_at(const KeyMapGeometry& g, float x, float y);

// ---- the canvas program -----------------------------------------------------------------------

// Kept by the toolkit between events, while the canvas keeps its place.
struct KeyMapCanvasState {
  std::size_t zone = 0;  // the zone pressed last
  float press_x = 0.0f;
  float press_y = 0.0f;
  float grab_key = 0.0f;
  float grab_velocity = 0.0f;
  uint8_t phase = 2;  // 0 pressed on a zone body, 1 moving it, 2 idle
  std::optional<ui::Instant> last_press;
  bool pointer_inside = false;
  // The layers kept between frames, each under a key of what it shows.
  widgets::KeyedGeometryCache grid;
  widgets::KeyedGeometryCache zones_below;  // the zones before the dragged one (all without a drag)
  widgets::KeyedGeometryCache zones_above;  // the zones after it
  widgets::KeyedGeometryCache strip;
};

struct KeyMapCanvas {
  using State = KeyMapCanvasState;

  std::shared_ptr<const ZoneList> zones = std::make_shared<const ZoneList>();
  std::optional<uint32_t> hover_key;
  std::optional<uint8_t> hover_velocity;
  std::optional<float> hover_y;  // window coordinates
  bool moving = false;
  std::optional<std::pair<uint64_t, uint8_t>> edge_drag;  // zone identity, edge
  std::optional<uint64_t> dragged_zone;                   // the zone an edge or body drag changes
  bool file_pending = false;
  std::optional<uint64_t> marked_zone;  // the zone whose page is open
  std::optional<uint8_t> preview_note;
  // Delete is the key map's only while no text input may hold the keyboard:
  // a zone's rename input sits behind the key map in event order, so the key
  // map would otherwise see Delete first.
  bool takes_delete = true;

  std::optional<ui::CanvasAction<Message>> update(State& state, const ui::Event& event, ui::Rectangle bounds,
                                                  ui::Cursor cursor) const {
    return handle(state, event, bounds, cursor, ui::event_time());
  }
  // `update` at a given time (double presses are 300 ms apart at most).
  std::optional<ui::CanvasAction<Message>> handle(State& state, const ui::Event& event, ui::Rectangle bounds,
                                                  ui::Cursor cursor, ui::Instant now) const;
  void draw(const State& state, ui::Renderer& renderer, const ui::Theme& theme, ui::Rectangle bounds, ui::Cursor cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State& state, ui::Rectangle bounds, ui::Cursor cursor) const;

  // The whole picture on a frame of the canvas's size; `pointer` relative to
  // the canvas. `draw` shows the same picture in kept layers.
  void draw_into(ui::Frame& frame, std::optional<ui::Point> pointer) const;

 private:
  void draw_grid(ui::Frame& frame, const KeyMapGeometry& g) const;
  void draw_zones(ui::Frame& frame, const KeyMapGeometry& g, std::size_t first, std::size_t end) const;
  void draw_pointer_marks(ui::Frame& frame, const KeyMapGeometry& g, std::optional<ui::Point> pointer) const;
  void draw_strip(ui::Frame& frame, const KeyMapGeometry& g, float top) const;
  // The key of the picture of zones [first, end): their rectangles and looks.
  uint64_t zones_key(const KeyMapGeometry& g, std::size_t first, std::size_t end) const;
};

// The program for the current state and zone list.
KeyMapCanvas key_map_program(const State& state);

}  // namespace orvane::sampler::editor
