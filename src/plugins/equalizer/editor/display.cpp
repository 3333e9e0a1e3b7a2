#include "plugins/equalizer/editor/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "plugins/equalizer/editor/fitting.h"
#include "widgets/palette.h"

namespace orvane::equalizer {

namespace {

using ui::Color;
using ui::Point;

constexpr float kLn1000 = 6.9077554f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Products of linear gains are floored here before the logarithm.
constexpr float kFloorDb = -240.0f;

// Slots of the response cache: a band's own curve, its dynamic threshold
// curve, its gain-handle curve, then the peer's bands.
constexpr size_t kSlotThreshold = kEqBandCount;
constexpr size_t kSlotHandle = 2 * kEqBandCount;
constexpr size_t kSlotPeer = 3 * kEqBandCount;

const Color kGridLine{0.72f, 0.76f, 0.82f, 0.12f};
const Color kZeroLine{0.85f, 0.87f, 0.90f, 0.28f};
const Color kLabel{0.72f, 0.76f, 0.82f, 0.45f};
const Color kFreqLine{0.72f, 0.76f, 0.82f, 0.10f};
const Color kPianoTick{0.72f, 0.76f, 0.82f, 0.30f};
const Color kPianoLabel{0.72f, 0.76f, 0.82f, 0.40f};
const Color kNodeRim{0.95f, 0.95f, 0.98f, 0.85f};
const Color kWhite{0.95f, 0.95f, 0.98f, 1.0f};

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

ui::FrameText text_at(std::string s, Point at, float size, Color color) {
  ui::FrameText t;
  t.content = std::move(s);
  t.position = at;
  t.size = size;
  t.line_height = 1.2f;
  t.color = color;
  return t;
}

std::string format(const char* fmt, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Halves away from zero, as every displayed number rounds.
double round_half_away(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

std::string freq_text(float f) {
  if (f < 1000.0f) return format("%.0f", round_half_away(f, 0));
  return format("%.2fk", round_half_away(f / 1000.0, 2));
}

}  // namespace

std::string grid_freq_label(float f) {
  if (f < 1000.0f) return format("%.0f", round_half_away(f, 0));
  // Kilohertz with no trailing zeros: "1k", "1.5k", "20k".
  std::string k = format("%.2f", round_half_away(f / 1000.0, 2));
  while (k.back() == '0') k.pop_back();
  if (k.back() == '.') k.pop_back();
  return k + "k";
}

std::vector<float> gain_grid_levels(float range) {
  const DisplayAxes ax(1.0f, 1.0f, range);
  // The smallest round step that is at least half the range, so the scale
  // holds two levels above 0 at most and reads in steps a musician counts in.
  float step = 15.0f;
  for (float s : {1.0f, 2.0f, 3.0f, 5.0f, 6.0f, 10.0f, 12.0f, 15.0f})
    if (s >= 0.5f * ax.hi) {
      step = s;
      break;
    }
  std::vector<float> levels;
  for (int i = static_cast<int>(std::floor(ax.hi / step)); static_cast<float>(i) * step >= ax.lo; --i)
    levels.push_back(static_cast<float>(i) * step);
  return levels;
}

namespace {

std::string gain_label(float v) {
  if (v == 0.0f) return "0";
  if (std::fabs(v - std::trunc(v)) < 0.01f) return format("%+.0f", round_half_away(v, 0));
  return format("%+.1f", round_half_away(v, 1));
}

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The spectra as drawn: raised by the tilt around 1 kHz above -59 dB.
std::array<float, kDisplayPoints> tilted(const std::array<float, kDisplayPoints>& v, float tilt) {
  std::array<float, kDisplayPoints> out = v;
  if (tilt == 0.0f) return out;
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    if (!(out[i] > -59.0f)) continue;
    const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 191.0f);
    out[i] += tilt * std::log2(f / 1000.0f);
  }
  return out;
}

float column_freq(uint32_t i, float w) {
  return 20.0f * std::pow(1000.0f, clampf(static_cast<float>(i) / w, 0.0f, 1.0f));
}

ui::Path polyline(const std::vector<Point>& pts) {
  return ui::Path::build([&](ui::PathBuilder& b) {
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i == 0) {
        b.move_to(pts[i]);
      } else {
        b.line_to(pts[i]);
      }
    }
  });
}

ui::Path column_path(const DisplayAxes& ax, const std::vector<float>& db) {
  return ui::Path::build([&](ui::PathBuilder& b) {
    for (size_t i = 0; i < db.size(); ++i) {
      const Point p{static_cast<float>(i), ax.y_of_gain(std::max(db[i], kFloorDb))};
      if (i == 0) {
        b.move_to(p);
      } else {
        b.line_to(p);
      }
    }
  });
}

ColumnResponses::Key key_of(uint8_t type, uint8_t slope, float freq, float q, float gain, float rate, float w) {
  return {type, slope, freq, q, gain, rate, w};
}

bool same_spectrum(const SpectrumCurves& a, const SpectrumCurves& b) { return a.left == b.left && a.right == b.right; }

bool same_peer(const std::vector<CurveBand>& a, const std::vector<CurveBand>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const CurveBand &x = a[i], &y = b[i];
    if (x.freq != y.freq || x.gain != y.gain || x.q != y.q || x.enabled != y.enabled || x.type != y.type ||
        x.slope != y.slope)
      return false;
  }
  return true;
}

}  // namespace

// ---- axes ------------------------------------------------------------------------------

DisplayAxes::DisplayAxes(float width, float height, float range) : w(width), h(height) {
  const float r = std::min(30.0f, std::max(1.5f, std::isfinite(range) ? range : 12.0f));
  lo = -1.75f * r;
  hi = r;
}
float DisplayAxes::x_of_freq(float f) const { return std::log(clampf(f, 20.0f, 20000.0f) / 20.0f) / kLn1000 * w; }
float DisplayAxes::freq_of_x(float x) const { return 20.0f * std::pow(1000.0f, clampf(x / w, 0.0f, 1.0f)); }
float DisplayAxes::y_of_gain(float g) const { return (1.0f - (clampf(g, lo, hi) - lo) / (hi - lo)) * h; }
float DisplayAxes::gain_of_y(float y) const { return lo + clampf(1.0f - y / h, 0.0f, 1.0f) * (hi - lo); }
float DisplayAxes::y_of_level(float v) const { return (1.0f - (clampf(v, -60.0f, 0.0f) + 60.0f) / 60.0f) * h; }

ui::Color placement_color(uint8_t placement, float alpha) {
  switch (placement) {
    case 1: return {0.25f, 0.60f, 1.00f, alpha};
    case 2: return {1.00f, 0.30f, 0.55f, alpha};
    case 3: return {0.30f, 0.90f, 0.40f, alpha};
    case 4: return {0.55f, 0.45f, 1.00f, alpha};
    default: return {1.00f, 0.83f, 0.10f, alpha};
  }
}

std::string node_readout(float freq, float gain_db) {
  const std::string f = freq_text(freq);
  const std::string g = format("%+.1f", round_half_away(gain_db, 1));
  if (freq >= 8.0f) {
    const double m = std::round(12.0 * std::log2(freq / 440.0) + 69.0);
    if (m >= 0.0 && m <= 127.0) {
      const int n = static_cast<int>(m);
      return f + " (" + kNoteNames[n % 12] + std::to_string(n / 12 - 1) + ") " + g + " dB";
    }
  }
  return f + " " + g + " dB";
}

uint32_t display_columns(float w) {
  const float n = std::floor(std::max(w, 0.0f));
  return std::max<uint32_t>(2, n > 65536.0f ? 65536u : static_cast<uint32_t>(n));
}

const std::vector<float>& ColumnResponses::get(size_t slot, const Key& key) {
  if (slot >= entries_.size()) entries_.resize(slot + 1);
  Entry& e = entries_[slot];
  if (e.valid && e.key == key) return e.db;
  const uint32_t n = display_columns(key.width);
  const BiquadCascade c = eq_band_coefficients(key.type, key.slope, key.rate, key.freq, key.q, key.gain);
  e.db.resize(n);
  for (uint32_t i = 0; i < n; ++i) e.db[i] = cascade_response_db(c, column_freq(i, key.width), key.rate);
  e.key = key;
  e.valid = true;
  ++computed_;
  return e.db;
}

bool same_spectrum_data(const EqDisplayData& a, const EqDisplayData& b) {
  return same_spectrum(a.pre_spectrum, b.pre_spectrum) && same_spectrum(a.post_spectrum, b.post_spectrum) &&
         a.tilt == b.tilt && a.stereo == b.stereo && a.show_pre == b.show_pre && a.show_post == b.show_post;
}

bool same_band_data(const EqDisplayData& a, const EqDisplayData& b) {
  return a.focused_band == b.focused_band && a.nodes == b.nodes && a.sketch_stroke == b.sketch_stroke &&
         same_peer(a.peer_curve, b.peer_curve) && a.dyn_on == b.dyn_on && a.selected_bands == b.selected_bands &&
         a.dyn_threshold == b.dyn_threshold && a.band_conflict == b.band_conflict &&
         a.band_dynamic_gain == b.band_dynamic_gain && a.range == b.range && a.sample_rate == b.sample_rate &&
         a.sketch_mode == b.sketch_mode && a.listen_focused == b.listen_focused;
}

bool is_double_click(ui::Instant now, float x, float y,
                     const std::optional<std::tuple<ui::Instant, float, float>>& last) {
  if (!last) return false;
  const auto [t, lx, ly] = *last;
  if (now < t) return false;
  if (now - t >= std::chrono::milliseconds(400)) return false;
  return (x - lx) * (x - lx) + (y - ly) * (y - ly) < 64.0f;
}

// ---- EqDisplay ---------------------------------------------------------------------------

bool EqDisplay::is_dynamic_bell(size_t i) const { return nodes[i].on && nodes[i].type == kTypeBell && dyn_on.test(i); }

std::optional<std::pair<size_t, EqDisplay::Handle>> EqDisplay::hit_test(const DisplayAxes& ax, float x, float y) const {
  float best = 144.0f;
  std::optional<std::pair<size_t, Handle>> hit;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BandNode& n = nodes[i];
    if (!n.on) continue;
    const float nx = ax.x_of_freq(n.freq);
    const bool dynamic = is_dynamic_bell(i);
    const float main_y = ax.y_of_gain(dynamic ? dyn_threshold[i] : n.gain);
    float d = (x - nx) * (x - nx) + (y - main_y) * (y - main_y);
    if (d <= best) {
      best = d;
      hit = {i, Handle::Main};
    }
    if (dynamic) {
      const float gy = ax.y_of_gain(n.gain);
      d = (x - nx) * (x - nx) + (y - gy) * (y - gy);
      if (d <= best) {
        best = d;
        hit = {i, Handle::Gain};
      }
    }
  }
  return hit;
}

float EqDisplay::snap_to_spectrum_peak(float f) const {
  const float lo = 0.85f * f, hi = 1.18f * f;
  std::optional<uint32_t> best;
  float best_level = 0.0f;
  for (uint32_t i = 0; i < kDisplayPoints; ++i) {
    const float fi = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 191.0f);
    if (fi < lo || fi > hi) continue;
    const float level = std::max(post_spectrum.left[i], post_spectrum.right[i]);
    if (!best || level > best_level) {
      best = i;
      best_level = level;
    }
  }
  if (best && best_level > -50.0f) return 20.0f * std::pow(1000.0f, static_cast<float>(*best) / 191.0f);
  return f;
}

std::optional<ui::CanvasAction<EqMessage>> EqDisplay::update(State& st, const ui::Event& event, ui::Rectangle bounds,
                                                             ui::Cursor cursor) const {
  using Action = ui::CanvasAction<EqMessage>;
  auto publish = [](EqMessage m) { return std::optional<Action>(Action::publish(std::move(m)).and_capture()); };
  auto capture_only = [] {
    Action a;
    a.capture = true;
    return std::optional<Action>(std::move(a));
  };
  const DisplayAxes ax(bounds.width, bounds.height, range);
  const std::optional<Point> pos = cursor.position_in(bounds);

  if (const auto* key = std::get_if<ui::input::KeyPressed>(&event)) {
    const auto* named = std::get_if<ui::NamedKey>(&key->key);
    if (named && *named == ui::NamedKey::Delete) return publish(msg::DeleteSelectedBands{});
    return std::nullopt;
  }
  if (const auto* m = std::get_if<ui::input::ModifiersChanged>(&event)) {
    st.modifiers = m->modifiers;
    return std::nullopt;
  }

  // The end of a drag or a stroke: the button's release wherever the pointer
  // is, or the loss of focus or grab that stands for a release that will go
  // elsewhere.
  const auto* released = std::get_if<ui::input::ButtonReleased>(&event);
  const bool ends = (released != nullptr && (released->button.kind == ui::Button::Kind::Left ||
                                             released->button.kind == ui::Button::Kind::Middle)) ||
                    std::holds_alternative<ui::WindowUnfocused>(event);
  if (ends) {
    if (st.sketching) {
      st.sketching = false;
      std::vector<std::pair<float, float>> points = std::move(st.live_stroke);
      st.live_stroke.clear();
      ++st.pointer_version;
      if (points.size() > 3) return publish(msg::SketchFinished{std::move(points)});
      return capture_only();
    }
    if (st.drag != State::DragKind::None) {
      const uint32_t band = nodes[st.drag_node].band;
      st.drag = State::DragKind::None;
      st.drag_pos.reset();
      ++st.pointer_version;
      return Action::publish(msg::BandReleased{band});  // not captured
    }
    return std::nullopt;
  }

  if (std::holds_alternative<ui::input::CursorMoved>(event)) {
    if (!pos) {
      if (st.cursor) ++st.pointer_version;
      st.cursor.reset();
      return std::nullopt;
    }
    const float x = pos->x, y = pos->y;
    st.cursor = *pos;
    ++st.pointer_version;
    if (st.sketching) {
      st.live_stroke.emplace_back(ax.freq_of_x(x), ax.gain_of_y(y));
      return capture_only();
    }
    if (st.drag == State::DragKind::None) return std::nullopt;
    const BandNode& node = nodes[st.drag_node];
    if (st.drag == State::DragKind::Node) {
      if (st.modifiers & ui::mods::kShift) {
        const float k = st.drag_pos ? 1.0f - 0.02f * (y - st.drag_pos->y) : 1.0f;
        st.drag_pos = *pos;
        return publish(msg::ChoiceSelected{pid::q(node.band), clampf(node.q * k, 0.1f, 24.0f)});
      }
      st.drag_pos = *pos;
      return publish(msg::BandMoved{node.band, ax.freq_of_x(x), ax.gain_of_y(y)});
    }
    if (node.on && node.type == kTypeBell) {
      st.drag_pos = *pos;
      return publish(msg::BandDynamicGainDragged{node.band, ax.gain_of_y(y)});
    }
    return std::nullopt;
  }

  if (const auto* press = std::get_if<ui::input::ButtonPressed>(&event)) {
    if (!pos) return std::nullopt;
    const float x = pos->x, y = pos->y;
    const auto hit = hit_test(ax, x, y);
    switch (press->button.kind) {
      case ui::Button::Kind::Left: {
        if (sketch_mode) {
          st.sketching = true;
          st.live_stroke.assign(1, {ax.freq_of_x(x), ax.gain_of_y(y)});
          ++st.pointer_version;
          return publish(msg::ClearSketch{});
        }
        if (hit) {
          const uint32_t band = nodes[hit->first].band;
          if (st.modifiers & ui::mods::kAlt) return publish(msg::ListenToggled{band});
          if (st.modifiers & ui::mods::kShift) return publish(msg::ToggleBandSelection{band});
          st.drag = hit->second == Handle::Main ? State::DragKind::Node : State::DragKind::GainHandle;
          st.drag_node = hit->first;
          st.drag_pos = *pos;
          ++st.pointer_version;
          if (selected_bands.test(band)) return capture_only();
          return publish(msg::SelectBand{band});
        }
        const ui::Instant t = now();
        const bool double_click = is_double_click(t, x, y, st.last_click);
        st.last_click = std::tuple{t, x, y};
        if (double_click) {
          for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].on) continue;
            st.drag = State::DragKind::Node;
            st.drag_node = i;
            st.drag_pos = *pos;
            st.last_click.reset();
            ++st.pointer_version;
            return publish(msg::AddBand{snap_to_spectrum_peak(ax.freq_of_x(x)), ax.gain_of_y(y)});
          }
        }
        return publish(msg::ClearSelection{});
      }
      case ui::Button::Kind::Right:
        if (hit) return publish(msg::CycleBandType{nodes[hit->first].band});
        return std::nullopt;
      case ui::Button::Kind::Middle: {
        if (!hit) return std::nullopt;
        const BandNode& node = nodes[hit->first];
        if (!node.on || !focused_band || *focused_band != node.band || node.type != kTypeBell) return std::nullopt;
        st.drag = State::DragKind::GainHandle;
        st.drag_node = hit->first;
        st.drag_pos = *pos;
        ++st.pointer_version;
        return publish(msg::BandDynamicsDragged{node.band, clampf(node.gain, ax.lo, ax.hi), ax.gain_of_y(y)});
      }
      default: return std::nullopt;
    }
  }

  if (const auto wheel = ui::wheel_delta(event)) {
    if (!pos) return std::nullopt;
    std::optional<size_t> target;
    if (const auto hit = hit_test(ax, pos->x, pos->y)) {
      target = hit->first;
    } else if (focused_band && *focused_band < nodes.size() && nodes[*focused_band].on) {
      target = *focused_band;
    }
    if (!target) return std::nullopt;
    const float dy = wheel->in_pixels ? wheel->y / 50.0f : wheel->y;
    const BandNode& node = nodes[*target];
    return publish(msg::ChoiceSelected{pid::q(node.band), clampf(node.q * (1.0f + 0.15f * dy), 0.1f, 24.0f)});
  }
  return std::nullopt;
}

void EqDisplay::draw(const State& st, ui::Renderer&, const ui::Theme&, ui::Rectangle bounds, ui::Cursor,
                     ui::CanvasOutput& out) const {
  if (bounds.width < 1.0f || bounds.height < 1.0f) return;
  const ui::Size size{bounds.width, bounds.height};
  // Three layers, each drawn anew only when what it shows changed; a layer
  // kept from frame to frame is copied from its pixels.
  auto layer = [&](EqDisplayState::Layer& l, bool same, auto&& paint) {
    if (!l.geometry || !l.data || l.size != size || !same) {
      l.geometry.reset();  // its memory may go to the new frame
      ui::Frame frame = l.frames.frame(size);
      paint(frame);
      l.geometry = std::move(frame).into_geometry();
      l.data = static_cast<const EqDisplayData&>(*this);
      l.size = size;
      l.pointer = st.pointer_version;
    }
    out.draw(l.geometry);
  };
  const auto& g = st.grid_layer;
  layer(st.grid_layer, g.data && g.data->range == range, [&](ui::Frame& f) { draw_grid(f); });
  const auto& sp = st.spectrum_layer;
  layer(st.spectrum_layer, sp.data && same_spectrum_data(*sp.data, *this), [&](ui::Frame& f) { draw_spectra(f); });
  // The bands' layer follows the spectra only through dynamic bells.
  const auto& bl = st.band_layer;
  bool dynamic = false;
  for (size_t i = 0; i < nodes.size(); ++i) dynamic = dynamic || is_dynamic_bell(i);
  const bool same_bands = bl.data && bl.pointer == st.pointer_version && same_band_data(*bl.data, *this) &&
                          (!dynamic || same_spectrum_data(*bl.data, *this));
  layer(st.band_layer, same_bands, [&](ui::Frame& f) { draw_bands(st, f); });
}

void EqDisplay::draw_into(const State& st, ui::Frame& frame) const {
  draw_grid(frame);
  draw_spectra(frame);
  draw_bands(st, frame);
}

void EqDisplay::draw_grid(ui::Frame& frame) const {
  const float w = frame.width(), h = frame.height();
  if (w < 1.0f || h < 1.0f) return;
  const DisplayAxes ax(w, h, range);
  // 1. Background.
  frame.fill_rectangle({0, 0}, {w, h}, Color{0.098f, 0.098f, 0.106f, 1.0f});

  // 2. Gain grid: the curve's dB at round steps (the analyser under it has
  // no scale of its own).
  for (float v : gain_grid_levels(range)) {
    const float y = ax.y_of_gain(v);
    frame.stroke(ui::Path::line({0, y}, {w, y}), {v == 0.0f ? kZeroLine : kGridLine, 1.0f});
    // The lowest level sits on the bottom edge: its label stays inside,
    // above the frequency labels.
    frame.fill_text(text_at(gain_label(v), {4, std::min(y + 2, h - 26)}, 9, kLabel));
  }

  // 3. Frequency grid.
  const std::array<float, 10> freqs{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  frame.stroke(ui::Path::build([&](ui::PathBuilder& b) {
                 for (float f : freqs) {
                   const float x = ax.x_of_freq(f);
                   b.move_to({x, 0});
                   b.line_to({x, h});
                 }
               }),
               {kFreqLine, 1.0f});
  for (float f : freqs) frame.fill_text(text_at(grid_freq_label(f), {ax.x_of_freq(f) + 3, h - 14}, 9, kLabel));

  // 4. Piano-key ruler.
  frame.stroke(ui::Path::build([&](ui::PathBuilder& b) {
                 for (int k = 21; k <= 108; ++k) {
                   const float f = 440.0f * std::pow(2.0f, static_cast<float>(k - 69) / 12.0f);
                   if (f < 20.0f || f > 20000.0f) continue;
                   const float x = std::log(f / 20.0f) / kLn1000 * w;
                   b.move_to({x, 0});
                   b.line_to({x, k % 12 == 0 ? 8.0f : 5.0f});
                 }
               }),
               {kPianoTick, 1.0f});
  for (int k = 24; k <= 108; k += 12) {
    const float f = 440.0f * std::pow(2.0f, static_cast<float>(k - 69) / 12.0f);
    const float x = std::log(f / 20.0f) / kLn1000 * w;
    frame.fill_text(text_at("C" + std::to_string(k / 12 - 1), {x + 2, 9}, 8, kPianoLabel));
  }
}

void EqDisplay::draw_spectra(ui::Frame& frame) const {
  const float w = frame.width(), h = frame.height();
  if (w < 1.0f || h < 1.0f) return;
  const DisplayAxes ax(w, h, range);
  // 5. Analyser spectra: dense curves new at every frame, stroked with
  // coarse edges.
  const auto pre_l = tilted(pre_spectrum.left, tilt), pre_r = tilted(pre_spectrum.right, tilt);
  const auto post_l = tilted(post_spectrum.left, tilt), post_r = tilted(post_spectrum.right, tilt);
  auto spectrum_points = [&](const std::array<float, kDisplayPoints>& v) {
    std::vector<Point> pts(kDisplayPoints);
    for (uint32_t i = 0; i < kDisplayPoints; ++i) pts[i] = {static_cast<float>(i) / 191.0f * w, ax.y_of_level(v[i])};
    return pts;
  };
  if (show_pre) {
    for (const auto* curve : {&pre_l, stereo ? &pre_r : nullptr}) {
      if (curve == nullptr) continue;
      const auto pts = spectrum_points(*curve);
      frame.stroke(ui::Path::build([&](ui::PathBuilder& b) { widgets::append_smooth_curve(pts, b); }),
                   {Color{0.72f, 0.74f, 0.78f, 0.24f}, 1.0f, true});
    }
  }
  if (show_post) {
    for (const auto* curve : {&post_l, stereo ? &post_r : nullptr}) {
      if (curve == nullptr) continue;
      const auto pts = spectrum_points(*curve);
      frame.fill(ui::Path::build([&](ui::PathBuilder& b) {
                   widgets::append_smooth_curve(pts, b);
                   b.line_to({w, h});
                   b.line_to({0, h});
                   b.close();
                 }),
                 Color{0.72f, 0.74f, 0.78f, 0.06f});
      frame.stroke(ui::Path::build([&](ui::PathBuilder& b) { widgets::append_smooth_curve(pts, b); }),
                   {Color{0.72f, 0.74f, 0.78f, 0.32f}, 1.2f, true});
    }
  }
}

void EqDisplay::draw_bands(const State& st, ui::Frame& frame) const {
  const float w = frame.width(), h = frame.height();
  if (w < 1.0f || h < 1.0f) return;
  const DisplayAxes ax(w, h, range);
  const uint32_t n = display_columns(w);
  ColumnResponses& cache = st.responses;
  const auto pre_l = tilted(pre_spectrum.left, tilt), pre_r = tilted(pre_spectrum.right, tilt);
  const auto post_l = tilted(post_spectrum.left, tilt), post_r = tilted(post_spectrum.right, tilt);
  // 6. Band curves; the sum of the shown ones and of every visible one (the
  // preview's base) on the way.
  std::vector<float> shown_sum(n, 0.0f), visible_sum(n, 0.0f);
  bool any_off = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BandNode& node = nodes[i];
    if (!node.on) {
      any_off = true;
      continue;
    }
    const std::vector<float>& db =
        cache.get(i, key_of(node.type, node.slope, node.freq, node.q, node.gain, sample_rate, w));
    if (is_dynamic_bell(i)) continue;  // drawn through its node's layers only
    for (uint32_t c = 0; c < n; ++c) visible_sum[c] += db[c];
    const bool shown = !listen_focused || (focused_band && *focused_band == node.band);
    if (!shown) continue;
    for (uint32_t c = 0; c < n; ++c) shown_sum[c] += db[c];
    const bool selected = selected_bands.test(node.band);
    frame.stroke(column_path(ax, db),
                 {placement_color(node.placement, selected ? 0.85f : 0.35f), selected ? 1.5f : 1.0f});
  }

  // 7. The peer's bands.
  for (size_t k = 0; k < peer_curve.size(); ++k) {
    const CurveBand& p = peer_curve[k];
    if (p.enabled == 0) continue;
    const std::vector<float>& db =
        cache.get(kSlotPeer + k, key_of(p.type, p.slope, p.freq, p.q, p.gain, sample_rate, w));
    frame.stroke(column_path(ax, db), {Color{0.75f, 0.78f, 0.85f, 0.30f}, 1.0f});
  }

  // 8. Summed response.
  frame.stroke(column_path(ax, shown_sum), {Color{0.90f, 0.93f, 0.96f, 1.0f}, 2.0f});

  // 9, 10. Sketches.
  auto stroke_points = [&](const std::vector<std::pair<float, float>>& s) {
    std::vector<Point> pts;
    pts.reserve(s.size());
    for (const auto& [f, g] : s) pts.push_back({ax.x_of_freq(f), ax.y_of_gain(g)});
    return pts;
  };
  if (sketch_stroke.size() >= 2)
    frame.stroke(polyline(stroke_points(sketch_stroke)), {Color{1.0f, 0.85f, 0.30f, 0.35f}, 1.5f});
  if (st.sketching && st.live_stroke.size() >= 2)
    frame.stroke(polyline(stroke_points(st.live_stroke)), {Color{1.0f, 0.85f, 0.30f, 1.0f}, 2.0f});

  // 11. The band a double-click would add.
  if (st.drag == State::DragKind::None && st.cursor && any_off) {
    const float g = ax.gain_of_y(st.cursor->y);
    const float q = std::fabs(g) / 24.0f * (g < 0.0f ? 9.0f : 2.0f) + 1.0f;
    const float f0 = clampf(ax.freq_of_x(st.cursor->x), 20.0f, 0.45f * sample_rate);
    const float w0 = kTwoPi * f0 / sample_rate;
    const float a = std::pow(10.0f, g / 40.0f);
    const float alpha = std::sin(w0) / (2.0f * clampf(q, 0.1f, 24.0f));
    const float d = 1.0f + alpha / a;
    BiquadSection s;
    s.b0 = (1.0f + alpha * a) / d;
    s.b1 = s.a1 = -2.0f * std::cos(w0) / d;
    s.b2 = (1.0f - alpha * a) / d;
    s.a2 = (1.0f - alpha / a) / d;
    std::vector<float> db(n);
    for (uint32_t c = 0; c < n; ++c) db[c] = visible_sum[c] + section_magnitude_db(s, column_freq(c, w), sample_rate);
    frame.stroke(column_path(ax, db), {Color{0.95f, 0.95f, 0.98f, 0.55f}, 1.0f});
  }

  // 12. Nodes, every layer of one before the next.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const BandNode& node = nodes[i];
    if (!node.on) continue;
    const uint32_t band = node.band;
    const bool dynamic = is_dynamic_bell(i);
    const float x = ax.x_of_freq(node.freq);
    const float y_g = ax.y_of_gain(node.gain);
    const float y = dynamic ? ax.y_of_gain(dyn_threshold[i]) : y_g;
    const bool focused = focused_band && *focused_band == band;
    const bool selected = selected_bands.test(band);
    const bool hovered =
        st.cursor && (st.cursor->x - x) * (st.cursor->x - x) + (st.cursor->y - y) * (st.cursor->y - y) < 100.0f;
    const float r = focused ? 7.0f : selected ? 5.5f : 4.5f;

    // a) The dynamic curve: the threshold curve, lifted by the gain where the
    // spectrum reaches above it.
    if (dynamic) {
      const float t = clampf(ax.gain_of_y(y), -24.0f, 24.0f);
      const std::vector<float>& a =
          cache.get(kSlotThreshold + i, key_of(kTypeBell, node.slope, node.freq, node.q, t, sample_rate, w));
      const std::vector<float>& b =
          cache.get(i, key_of(node.type, node.slope, node.freq, node.q, node.gain, sample_rate, w));
      std::vector<float> db(n);
      for (uint32_t c = 0; c < n; ++c) {
        const float y_s = ax.y_of_gain(a[c]);
        const double idx = static_cast<double>(c) / std::max(static_cast<double>(w), 1.0) * 191.0;
        const uint32_t s = std::min<uint32_t>(191, static_cast<uint32_t>(std::round(idx)));
        std::optional<float> y_p;
        auto consider = [&](const std::array<float, kDisplayPoints>& v) {
          const float yy = ax.y_of_level(v[s]);
          if (!y_p || yy < *y_p) y_p = yy;
        };
        if (show_pre) {
          consider(pre_l);
          if (stereo) consider(pre_r);
        }
        if (show_post) {
          consider(post_l);
          if (stereo) consider(post_r);
        }
        db[c] = (y_p && *y_p < y_s) ? a[c] + b[c] : a[c];
      }
      frame.stroke(column_path(ax, db), {Color{0.90f, 0.93f, 0.96f, 0.90f}, 1.5f});
    }

    // b) The node.
    const ui::Path circle = ui::Path::circle({x, y}, r);
    frame.fill(circle, placement_color(node.placement));
    frame.stroke(circle, {kNodeRim, 1.5f});

    // c) The gain handle of a dynamic bell, or of the node being handle-dragged.
    const bool handle_drag = st.drag == State::DragKind::GainHandle && st.drag_node == i;
    if (dynamic || handle_drag) {
      const float y_h = handle_drag && st.drag_pos ? st.drag_pos->y : y_g;
      const float g = clampf(ax.gain_of_y(y_h), -24.0f, 24.0f);
      const std::vector<float>& db =
          cache.get(kSlotHandle + i, key_of(kTypeBell, node.slope, node.freq, node.q, g, sample_rate, w));
      frame.stroke(column_path(ax, db),
                   {placement_color(node.placement, selected ? 0.42f : 0.2f), selected ? 1.5f : 1.0f});
      const ui::Path handle = ui::Path::circle({x, y_h}, r);
      frame.fill(handle, placement_color(node.placement, 0.42f));
      frame.stroke(handle, {placement_color(node.placement, 0.18f), 1.0f});
    }

    // d) The dynamic gain ring, clockwise from the top.
    const float v = band_dynamic_gain[i];
    if (std::fabs(v) > 0.1f) {
      const float sweep = std::min(std::fabs(v) / 24.0f, 1.0f) * kTwoPi;
      std::vector<Point> ring(33);
      for (int k = 0; k <= 32; ++k) {
        const float ang = -std::numbers::pi_v<float> / 2.0f + static_cast<float>(k) * sweep / 32.0f;
        ring[k] = {x + 9.5f * std::cos(ang), y + 9.5f * std::sin(ang)};
      }
      frame.stroke(polyline(ring),
                   {v < 0.0f ? Color{1.0f, 0.35f, 0.30f, 1.0f} : Color{0.35f, 1.0f, 0.45f, 1.0f}, 2.0f});
    }

    // e) The outline: a conflict with another instrument first.
    const float c = band_conflict[i];
    if (c > 0.1f) {
      frame.stroke(circle, {Color{1.0f, 0.2f * (1.0f - c), 0.2f * (1.0f - c), 1.0f}, 1.0f + 2.0f * c});
    } else if (focused) {
      frame.stroke(circle, {kWhite, 1.5f});
    } else if (selected) {
      frame.stroke(circle, {Color{0.95f, 0.95f, 0.98f, 0.6f}, 1.0f});
    } else {
      frame.stroke(circle, {Color{0.16f, 0.16f, 0.18f, 1.0f}, 1.0f});
    }

    // f) Read-outs.
    if (focused || hovered) {
      const float max_x = std::max(w - 64.0f, 0.0f);
      frame.fill_text(text_at(node_readout(node.freq, node.gain),
                              {clampf(x - 22.0f, 0.0f, max_x), std::max(y_g - 14.0f, 10.0f)}, 10, kWhite));
      if (dynamic)
        frame.fill_text(text_at(node_readout(node.freq, dyn_threshold[i]),
                                {clampf(x + 10.0f, 0.0f, max_x), std::max(y - 14.0f, 10.0f)}, 10,
                                Color{0.95f, 0.95f, 0.98f, 0.78f}));
    }
  }
}

}  // namespace orvane::equalizer
