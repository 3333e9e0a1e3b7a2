#include "plugins/sampler/editor/key_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "common/base/numeric.h"
#include "ui/controls.h"
#include "widgets/keyboard.h"

namespace orvane::sampler::editor {

namespace {

using ui::Color;
using ui::Point;
namespace in = ui::input;

constexpr Color kBackground{0.075f, 0.078f, 0.095f, 1.0f};
constexpr Color kOctaveLine{0.18f, 0.18f, 0.22f, 1.0f};
constexpr Color kKeyLine{0.12f, 0.12f, 0.14f, 1.0f};
constexpr Color kVelocityLine{0.14f, 0.14f, 0.16f, 1.0f};
constexpr Color kZoneFill{0.16f, 0.23f, 0.34f, 1.0f};
constexpr Color kMarkedFill{0.24f, 0.34f, 0.50f, 1.0f};
constexpr Color kEdgeDragFill{0.20f, 0.28f, 0.40f, 1.0f};
constexpr Color kZoneOutline{0.22f, 0.48f, 0.95f, 1.0f};
constexpr Color kMarkedOutline{0.85f, 0.90f, 1.0f, 1.0f};
constexpr Color kHoveredEdge{0.78f, 0.88f, 1.0f, 1.0f};
constexpr Color kDropFill{0.22f, 0.34f, 0.48f, 0.6f};
constexpr Color kDropOutline{0.42f, 0.72f, 1.0f, 1.0f};
constexpr Color kStrip{0.045f, 0.047f, 0.058f, 1.0f};

constexpr auto kDoublePress = std::chrono::milliseconds(300);

// A floor of `v` within 0..127 (NaN gives 0).
uint32_t floor_127(float v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(saturating_cast<int64_t>(std::floor(v)), 0, 127));
}

float hypot_of(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

Message hovered(const KeyMapGeometry& g, Point p, float window_y) {
  return msg::CanvasHovered{keymap_key_at(g, p.x), keymap_velocity_at(g, p.y), window_y};
}

// The keys a drop at the hover would cover, as the update places it.
std::pair<uint64_t, uint64_t> drop_keys(uint32_t key, std::optional<float> hover_y) {
  const uint32_t w = drop_zone_width(hover_y);
  const uint64_t k = std::min<uint64_t>(key, 127);
  const uint64_t low0 = k >= w / 2 ? k - w / 2 : 0;
  const uint64_t high = std::min<uint64_t>(low0 + w - 1, 127);
  const uint64_t low = high >= w - 1 ? high - (w - 1) : 0;
  return {low, high};
}

void stroke_rect(ui::Frame& frame, const ZoneRect& r, Color color, float width) {
  frame.stroke(ui::Path::rectangle({r.left, r.top}, {r.right - r.left, r.bottom - r.top}), {color, width});
}

}  // namespace

// ---- geometry ---------------------------------------------------------------------------------

KeyMapGeometry keymap_geometry(float width, float height) {
  KeyMapGeometry g;
  if (!(std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f)) return g;
  g.width = width;
  g.height = height;
  g.area = height - kStripHeight;
  g.kw = width / 128.0f;
  g.vh = g.area > 0.0f ? g.area / 128.0f : 0.0f;
  return g;
}

ZoneRect zone_rect(const SamplerZone& z, const KeyMapGeometry& g) {
  // Ranges beyond the plane are drawn at its border, not a float overflow away.
  const float start = static_cast<float>(std::min<uint64_t>(z.start_note, 128));
  const float end = static_cast<float>(std::min<uint64_t>(z.end_note, 128));
  ZoneRect r;
  r.left = start * g.kw;
  r.right = r.left + (end - start + 1.0f) * g.kw;
  r.top = g.area - (static_cast<float>(z.vel_high) + 1.0f) * g.vh;
  r.bottom = g.area - static_cast<float>(z.vel_low) * g.vh;
  return r;
}

uint32_t keymap_key_at(const KeyMapGeometry& g, float x) {
  if (!g.has_keys()) return 0;
  return floor_127(x / g.kw);
}

uint8_t keymap_velocity_at(const KeyMapGeometry& g, float y) {
  if (!g.has_zone_area()) return 0;
  return static_cast<uint8_t>(floor_127((g.area - y) / g.vh));
}

std::optional<std::size_t> zone_at(const ZoneList& zones, const KeyMapGeometry& g, float x, float y) {
  if (!g.has_zone_area() || !(y >= 0.0f && y < g.area)) return std::nullopt;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const ZoneRect r = zone_rect(zones[i], g);
    if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return i;
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, uint8_t>> zone_edge_at(const ZoneList& zones, const KeyMapGeometry& g, float x,
                                                            float y) {
  if (!g.has_zone_area() || !(y >= 0.0f && y < g.area)) return std::nullopt;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const ZoneRect r = zone_rect(zones[i], g);
    const float dl = std::abs(x - r.left), dr = std::abs(x - r.right);
    const float dt = std::abs(y - r.top), db = std::abs(y - r.bottom);
    const bool span = r.top <= y && y <= r.bottom;
    const bool across = r.left <= x && x <= r.right;
    if (dl <= kEdgeTolerance && span) return std::pair{i, uint8_t{0}};
    if (dl > kEdgeTolerance && dr <= kEdgeTolerance && span) return std::pair{i, uint8_t{1}};
    if (dt <= kEdgeTolerance && across) return std::pair{i, uint8_t{2}};
    if (db <= kEdgeTolerance && across) return std::pair{i, uint8_t{3}};
  }
  return std::nullopt;
}

std::optional<std::pair<uint8_t, uint8_t>> key_strip_at(const KeyMapGeometry& g, float x, float y) {
  if (!g.has_keys() || !(y <= g.height && y >= g.area)) return std::nullopt;
  const float local_y = y - g.area;
  const float octave = 12.0f * g.kw;
  for (uint8_t o = 0; o <= 9; ++o) {
    const float left = static_cast<float>(o) * octave;
    if (!(left <= x && x <= left + octave)) continue;
    if (auto hit = widgets::keyboard_hit_test(ui::Rectangle{0, 0, octave, kStripHeight},
                                              widgets::KeyboardOrientation::Up, 12, Point{x - left, local_y}))
      return std::pair{static_cast<uint8_t>(12 * o + hit->first), hit->second};
  }
  const float left = 120.0f * g.kw;
  if (left <= x && x <= 128.0f * g.kw) {
    if (auto hit = widgets::keyboard_hit_test(ui::Rectangle{0, 0, 8.0f * g.kw, kStripHeight},
                                              widgets::KeyboardOrientation::Up, 8, Point{x - left, local_y}))
      return std::pair{static_cast<uint8_t>(120 + hit->first), hit->second};
  }
  return std::nullopt;
}

// ---- events ------------------------------------------------------------------------------------

std::optional<ui::CanvasAction<Message>> KeyMapCanvas::handle(State& st, const ui::Event& event, ui::Rectangle bounds,
                                                              ui::Cursor cursor, ui::Instant now) const {
  using Action = ui::CanvasAction<Message>;
  const KeyMapGeometry g = keymap_geometry(bounds.width, bounds.height);
  const ZoneList& list = *zones;

  if (const auto* k = std::get_if<in::KeyPressed>(&event)) {
    const auto* named = std::get_if<ui::NamedKey>(&k->key);
    if (named != nullptr && *named == ui::NamedKey::Delete && takes_delete)
      return Action::publish(msg::DeletePressed{}).and_capture();
    return std::nullopt;
  }
  // Focus or pointer grab lost: the press is over, and a held strip key ends.
  if (std::holds_alternative<ui::WindowUnfocused>(event)) {
    st.phase = 2;
    if (preview_note) return Action::publish(msg::PreviewNoteOff{*preview_note});
    return std::nullopt;
  }

  const std::optional<Point> at = g.has_keys() ? cursor.position_in(bounds) : std::nullopt;
  const bool moved = std::holds_alternative<in::CursorMoved>(event) || std::holds_alternative<in::CursorLeft>(event);
  if (moved && !at) {
    const bool left = std::exchange(st.pointer_inside, false);
    if (left && preview_note) return Action::publish(msg::PreviewNoteOff{*preview_note}).and_capture();
    return std::nullopt;
  }
  if (!at) return std::nullopt;
  const Point p = *at;

  if (moved) {
    st.pointer_inside = true;
    if (st.phase == 0 && hypot_of(p.x - st.press_x, p.y - st.press_y) >= kMoveThreshold) {
      st.phase = 1;
      return Action::publish(msg::ZoneBodyPressed{st.grab_key, st.grab_velocity, st.zone}).and_capture();
    }
    return Action::publish(hovered(g, p, p.y + bounds.y));
  }

  if (ui::is_left_press(event)) {
    const bool twice = st.last_press && now - *st.last_press <= kDoublePress;
    st.last_press = now;
    if (twice) {
      std::optional<std::size_t> zone;
      if (auto edge = zone_edge_at(list, g, p.x, p.y)) zone = edge->first;
      if (!zone) zone = zone_at(list, g, p.x, p.y);
      if (zone) {
        st.phase = 2;
        return Action::publish(msg::ZoneSelected{*zone}).and_capture();
      }
    }
    if (auto edge = zone_edge_at(list, g, p.x, p.y)) {
      st.phase = 2;
      return Action::publish(msg::ZoneEdgePressed{edge->first, edge->second}).and_capture();
    }
    if (auto zone = zone_at(list, g, p.x, p.y)) {
      const SamplerZone& z = list[*zone];
      st.zone = *zone;
      st.press_x = p.x;
      st.press_y = p.y;
      st.grab_key = (p.x - static_cast<float>(std::min<uint64_t>(z.start_note, 128)) * g.kw) / g.kw;
      st.grab_velocity = (g.area - p.y) / g.vh - static_cast<float>(z.vel_low);
      st.phase = 0;
      return Action::publish(msg::PageOpened{ZoneAt{*zone}}).and_capture();
    }
    st.phase = 2;
    if (auto key = key_strip_at(g, p.x, p.y))
      return Action::publish(msg::PreviewNoteOn{key->first, key->second}).and_capture();
    if (!file_pending) return Action::publish(msg::PageClosed{}).and_capture();
    return std::nullopt;
  }

  // The release's message is published without taking the release: the
  // frame around the key map hears it too and ends every other drag with
  // PointerReleased.
  if (ui::is_left_release(event)) {
    if (preview_note) return Action::publish(msg::PreviewNoteOff{*preview_note});
    const uint8_t before = std::exchange(st.phase, uint8_t{2});
    if (before == 1 || before == 2 || file_pending)
      return Action::publish(msg::CanvasDropped{keymap_key_at(g, p.x), keymap_velocity_at(g, p.y)});
    return std::nullopt;
  }
  return std::nullopt;
}

ui::MouseInteraction KeyMapCanvas::mouse_interaction(const State&, ui::Rectangle bounds, ui::Cursor cursor) const {
  const KeyMapGeometry g = keymap_geometry(bounds.width, bounds.height);
  const std::optional<Point> at = g.has_keys() ? cursor.position_in(bounds) : std::nullopt;
  if (!at) return ui::MouseInteraction::None;
  if (moving) return ui::MouseInteraction::Grabbing;
  if (auto edge = zone_edge_at(*zones, g, at->x, at->y))
    return edge->second < 2 ? ui::MouseInteraction::ResizingHorizontally : ui::MouseInteraction::ResizingVertically;
  if (zone_at(*zones, g, at->x, at->y)) return ui::MouseInteraction::Grab;
  if (key_strip_at(g, at->x, at->y)) return ui::MouseInteraction::Pointer;
  return ui::MouseInteraction::Idle;
}

// ---- drawing -----------------------------------------------------------------------------------

void KeyMapCanvas::draw(const State& st, ui::Renderer& renderer, const ui::Theme&, ui::Rectangle bounds,
                        ui::Cursor cursor, ui::CanvasOutput& out) const {
  if (!(bounds.width >= 1.0f && bounds.height >= 1.0f)) return;
  const ui::Size size{bounds.width, bounds.height};
  const KeyMapGeometry g = keymap_geometry(size.width, size.height);
  if (!g.has_keys()) return;
  out.draw(st.grid.draw(1, size, [&](ui::Frame& f) { draw_grid(f, g); }));
  if (g.has_zone_area()) {
    const ZoneList& list = *zones;
    const ui::Size area{g.width, g.area};
    std::size_t split = list.size();
    if (dragged_zone) {
      const auto it =
          std::find_if(list.begin(), list.end(), [&](const SamplerZone& z) { return z.zone_id == *dragged_zone; });
      split = static_cast<std::size_t>(it - list.begin());
    }
    if (split > 0)
      out.draw(st.zones_below.draw(zones_key(g, 0, split), area, [&](ui::Frame& f) { draw_zones(f, g, 0, split); }));
    if (split < list.size()) {
      ui::Frame dragged = out.frame(area);
      draw_zones(dragged, g, split, split + 1);
      out.draw(std::move(dragged).into_geometry());
      if (split + 1 < list.size())
        out.draw(st.zones_above.draw(zones_key(g, split + 1, list.size()), area,
                                     [&](ui::Frame& f) { draw_zones(f, g, split + 1, list.size()); }));
    }
    const std::optional<Point> pointer = cursor.position_in(bounds);
    if (pointer || (file_pending && hover_key)) {
      ui::Frame marks = out.frame(size);
      draw_pointer_marks(marks, g, pointer);
      out.draw(std::move(marks).into_geometry());
    }
  }
  const uint64_t held = preview_note ? uint64_t{*preview_note} + 1 : 0;
  renderer.draw_geometry(st.strip.draw(held, {g.width, kStripHeight}, [&](ui::Frame& f) { draw_strip(f, g, 0.0f); }),
                         {bounds.x, bounds.y + g.area});
}

void KeyMapCanvas::draw_into(ui::Frame& frame, std::optional<Point> pointer) const {
  const KeyMapGeometry g = keymap_geometry(frame.width(), frame.height());
  if (!g.has_keys()) return;
  draw_grid(frame, g);
  if (g.has_zone_area()) {
    draw_zones(frame, g, 0, zones->size());
    draw_pointer_marks(frame, g, pointer);
  }
  draw_strip(frame, g, g.area);
}

void KeyMapCanvas::draw_grid(ui::Frame& frame, const KeyMapGeometry& g) const {
  const float w = g.width, a = g.area;
  frame.fill_rectangle({0, 0}, {w, g.height}, kBackground);
  if (!g.has_zone_area()) return;
  for (int k = 0; k < 128; ++k) {
    const float x = static_cast<float>(k) * g.kw;
    frame.stroke(ui::Path::line({x, 0}, {x, a}), {k % 12 == 0 ? kOctaveLine : kKeyLine, 1.0f});
  }
  for (int v = 0; v <= 128; v += 16) {
    const float y = a - static_cast<float>(v) * g.vh;
    frame.stroke(ui::Path::line({0, y}, {w, y}), {kVelocityLine, 1.0f});
  }
}

void KeyMapCanvas::draw_zones(ui::Frame& frame, const KeyMapGeometry& g, std::size_t first, std::size_t end) const {
  const ZoneList& list = *zones;
  for (std::size_t i = first; i < end && i < list.size(); ++i) {
    const SamplerZone& z = list[i];
    const ZoneRect r = zone_rect(z, g);
    const bool marked = marked_zone == z.zone_id;
    const bool dragged = edge_drag && edge_drag->first == z.zone_id;
    frame.fill_rectangle({r.left, r.top}, {r.right - r.left, r.bottom - r.top},
                         dragged  ? kEdgeDragFill
                         : marked ? kMarkedFill
                                  : kZoneFill);
    stroke_rect(frame, r, marked ? kMarkedOutline : kZoneOutline, marked ? 2.0f : 1.0f);
  }
}

uint64_t KeyMapCanvas::zones_key(const KeyMapGeometry& g, std::size_t first, std::size_t end) const {
  const ZoneList& list = *zones;
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  const auto mix_float = [&mix](float f) { mix(std::bit_cast<uint32_t>(f)); };
  mix_float(g.width);
  mix_float(g.height);
  mix(first);
  mix(end);
  for (std::size_t i = first; i < end && i < list.size(); ++i) {
    const SamplerZone& z = list[i];
    const ZoneRect r = zone_rect(z, g);
    mix_float(r.left);
    mix_float(r.top);
    mix_float(r.right);
    mix_float(r.bottom);
    mix((marked_zone == z.zone_id ? 1u : 0u) | (edge_drag && edge_drag->first == z.zone_id ? 2u : 0u));
  }
  return h;
}

void KeyMapCanvas::draw_pointer_marks(ui::Frame& frame, const KeyMapGeometry& g, std::optional<Point> pointer) const {
  const ZoneList& list = *zones;
  if (pointer) {
    if (auto edge = zone_edge_at(list, g, pointer->x, pointer->y)) {
      const ZoneRect r = zone_rect(list[edge->first], g);
      Point from, to;
      switch (edge->second) {
        case 0: from = {r.left, r.top}, to = {r.left, r.bottom}; break;
        case 1: from = {r.right, r.top}, to = {r.right, r.bottom}; break;
        case 2: from = {r.left, r.top}, to = {r.right, r.top}; break;
        default: from = {r.left, r.bottom}, to = {r.right, r.bottom}; break;
      }
      frame.stroke(ui::Path::line(from, to), {kHoveredEdge, 2.0f});
    }
  }
  if (file_pending && hover_key) {
    const auto [low, high] = drop_keys(*hover_key, hover_y);
    const auto [vel_low, vel_high] = free_velocity_range(list, low, high, hover_velocity.value_or(0));
    SamplerZone preview;
    preview.start_note = low;
    preview.end_note = high;
    preview.vel_low = vel_low;
    preview.vel_high = vel_high;
    const ZoneRect r = zone_rect(preview, g);
    frame.fill_rectangle({r.left, r.top}, {r.right - r.left, r.bottom - r.top}, kDropFill);
    stroke_rect(frame, r, kDropOutline, 1.0f);
  }
}

void KeyMapCanvas::draw_strip(ui::Frame& frame, const KeyMapGeometry& g, float top) const {
  frame.fill_rectangle({0, top}, {g.width, kStripHeight}, kStrip);
  const std::map<uint8_t, std::string> no_labels;
  for (uint8_t o = 0; o <= 10; ++o) {
    std::array<uint8_t, 1> held{};
    std::span<const uint8_t> active;
    if (preview_note && *preview_note / 12 == o) {
      held[0] = static_cast<uint8_t>(*preview_note % 12);
      active = held;
    }
    const uint8_t keys = o < 10 ? 12 : 8;
    const ui::Rectangle r{12.0f * static_cast<float>(o) * g.kw, top, static_cast<float>(keys) * g.kw, kStripHeight};
    if (o < 10) {
      widgets::draw_keyboard_octave(frame, r, active, o, no_labels, widgets::KeyboardOrientation::Up);
    } else {
      widgets::draw_midi_octave(frame, r, active, o, no_labels, widgets::KeyboardOrientation::Up);
    }
  }
}

// ---- building ------------------------------------------------------------------------------------

KeyMapCanvas key_map_program(const State& state) {
  KeyMapCanvas c;
  c.zones = state.shared->zone_list();
  c.hover_key = state.hover_key;
  c.hover_velocity = state.hover_velocity;
  c.hover_y = state.hover_y;
  c.moving = state.move_drag.has_value();
  if (state.edge_drag) c.edge_drag = std::pair{state.edge_drag->zone_id, state.edge_drag->edge};
  if (state.edge_drag) c.dragged_zone = state.edge_drag->zone_id;
  if (state.move_drag) c.dragged_zone = state.move_drag->zone_id;
  c.file_pending = state.dragged_file.has_value();
  if (state.page) {
    if (const auto* z = std::get_if<ZonePage>(&*state.page)) c.marked_zone = z->zone_id;
  }
  c.preview_note = state.preview_held;
  c.takes_delete = !state.zone_rename && !state.group_rename;
  return c;
}

Element key_map_canvas(const State& state) {
  return ui::element(ui::Canvas<Message, KeyMapCanvas>(key_map_program(state), ui::Length::fill(), ui::Length::fill()));
}

}  // namespace orvane::sampler::editor
