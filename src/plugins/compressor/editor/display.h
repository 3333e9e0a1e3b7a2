// The compressor's display: a frequency-by-level plot with its grids, the
// crossover split markers, one or two output spectra, the band curves and a
// row of per-band gain-reduction bars. The user drags split markers sideways
// and curves up and down with the left, right or middle button; presses,
// double clicks and releases on a curve and a double click on empty space
// call the callbacks the editor gave. The widget knows nothing of bands or
// parameters; its drag state lives in the widget tree across rebuilds.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "plugins/compressor/editor/display_geometry.h"
#include "ui/canvas.h"
#include "widgets/common.h"
#include "widgets/leaf.h"

namespace orvane::compressor {

inline constexpr size_t kSpectrumBins = 192;

// What the drawing needs, without the callbacks.
struct DisplayPicture {
  struct Marker {
    float frequency = 0.0f;
    bool grabbable = false;
  };
  struct Curve {
    std::span<const CurvePoint> points;
    ui::Color color;
    float width = 1.0f;
  };
  std::span<const Marker> markers;
  std::optional<size_t> dragged_marker;
  std::span<const Curve> curves;
  std::span<const float> gain_reduction;
  std::span<const float> spectra;  // two of kSpectrumBins
  float range = 12.0f;
  bool show_second_spectrum = false;
};

// The plot into a frame of the widget's size. Spectrum bins and reductions
// that are not finite are left out.
void draw_compressor_display(ui::Frame& frame, const DisplayPicture& picture);
// The same in two layers: what changes only with the size, the range and the
// number of bars (backdrop, grid, labels, band numbers), and on it what
// moves with the audio and the parameters (markers, spectra, curves, bars).
void draw_compressor_backdrop(ui::Frame& frame, float range, size_t bars);
void draw_compressor_moving(ui::Frame& frame, const DisplayPicture& picture);
// The moving part's pieces, in its order: markers, spectra, the curves from
// `first` to before `end`, reduction bars. The widget keeps the markers with
// the backdrop and the curves together as pictures of their own, drawn anew
// only when they change.
void draw_compressor_markers(ui::Frame& frame, const DisplayPicture& picture);
void draw_compressor_spectra(ui::Frame& frame, const DisplayPicture& picture);
void draw_compressor_curves(ui::Frame& frame, const DisplayPicture& picture, size_t first, size_t end);
void draw_compressor_bars(ui::Frame& frame, const DisplayPicture& picture);

// The label of a level grid line: "+12", "-21", "-10.5", "0".
std::string level_label(float db);

template <typename M>
struct SplitMarker {
  std::optional<M> release_message;
  std::function<std::optional<M>(float)> on_change;
  float frequency = 0.0f;
};

template <typename M>
struct DisplayCurve {
  using Press = std::function<std::optional<M>(float)>;
  using Drag = std::function<std::optional<M>(float, float)>;
  std::optional<M> press_message;
  std::optional<M> release_message;
  std::vector<CurvePoint> points;
  Press on_press;
  std::function<std::optional<M>(float)> on_drag_delta;
  Drag on_drag;
  Press on_double_click;
  Press on_release;
  Press on_middle_press;
  Drag on_middle_drag;
  Press on_middle_release;
  Press on_right_press;
  Drag on_right_drag;
  Press on_right_release;
  std::optional<ui::Color> color;
  std::optional<ui::Color> highlight_color;
  float stroke_width = 1.0f;
  float highlight_width = 1.0f;
  bool highlighted = false;

  // Anything reacts to a press on it.
  bool interactive() const {
    return press_message || on_press || on_drag_delta || on_drag || on_double_click || on_middle_press ||
           on_middle_drag || on_right_press || on_right_drag;
  }
};

enum class DragButton : uint8_t { Left, Right, Middle };

template <typename M>
struct CompressorDisplayState {
  std::optional<size_t> dragging_split;
  // The dragged marker's release, kept from the grab: a marker the host
  // takes away mid-drag still ends its gesture.
  std::optional<M> split_release;
  struct Click {
    ui::Instant time;
    ui::Point at;
  };
  std::optional<Click> last_click;
  struct CurveDrag {
    size_t curve = 0;
    float anchor_y = 0.0f;
    float frequency = 0.0f;
    DragButton button = DragButton::Left;
  };
  std::optional<CurveDrag> drag;
  // The layers of the picture in the order they are drawn, each kept while
  // the key of what it shows stays the same (the same geometry from frame to
  // frame, whose pixels the compositor keeps and where it finds nothing to
  // repaint): the backdrop with the split markers, the spectra, the curves
  // and the reduction bars. The meters beside the display tick more often
  // than the engine renews its spectra; on such a tick nothing here is drawn
  // anew.
  widgets::KeyedGeometryCache backdrop, spectra, curves, bars;
};

template <typename M>
class CompressorDisplay : public widgets::LeafWidget<M> {
 public:
  using State = CompressorDisplayState<M>;

  CompressorDisplay() : widgets::LeafWidget<M>(ui::Length::fill(), ui::Length::fill()) {}

  std::vector<SplitMarker<M>> split_markers;
  std::vector<DisplayCurve<M>> curves;
  std::vector<float> gain_reduction;
  std::array<float, 2 * kSpectrumBins> spectra{};
  std::function<std::optional<M>(float, float)> on_add_split;
  float range = 12.0f;
  bool show_second_spectrum = false;
  // Names the widget to operations (tests find its bounds by it).
  std::optional<ui::Id> id;

  ui::Tag tag() const override { return ui::Tag::of<State>(); }
  std::any state() const override { return State{}; }

  void operate(ui::Tree&, ui::Layout layout, ui::Renderer&, ui::Operation& operation) override {
    if (id) operation.container(&*id, layout.bounds(), [](ui::Operation&) {});
  }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (!(b.width >= 1.0f && b.height >= 1.0f)) return;
    const State& s = tree.state_as<State>();
    std::vector<DisplayPicture::Marker> markers;
    markers.reserve(split_markers.size());
    for (const auto& m : split_markers) markers.push_back({m.frequency, static_cast<bool>(m.on_change)});
    std::vector<DisplayPicture::Curve> drawn;
    drawn.reserve(curves.size());
    for (const auto& c : curves) {
      if (c.highlighted) {
        drawn.push_back(
            {c.points, c.highlight_color.value_or(ui::Color{1.0f, 0.86f, 0.22f, 0.96f}), c.highlight_width});
      } else {
        drawn.push_back({c.points, c.color.value_or(ui::Color{1.0f, 0.48f, 0.25f, 0.72f}), c.stroke_width});
      }
    }
    DisplayPicture picture;
    picture.markers = markers;
    picture.dragged_marker = s.dragging_split;
    picture.curves = drawn;
    picture.gain_reduction = gain_reduction;
    picture.spectra = spectra;
    picture.range = range;
    picture.show_second_spectrum = show_second_spectrum;
    const ui::Size size = b.size();
    // The backdrop with the markers: they follow only the size, the range
    // and the parameters, and a backdrop that begins opaque is copied, not
    // blended.
    widgets::KeyHash back_key;
    back_key.add(range).add(static_cast<uint64_t>(gain_reduction.size()));
    back_key.add(static_cast<uint64_t>(s.dragging_split.value_or(SIZE_MAX)));
    for (const auto& m : markers) back_key.add(m.frequency).add(static_cast<uint64_t>(m.grabbable));
    const ui::Geometry back = s.backdrop.draw(back_key.value(), size, [&](ui::Frame& f) {
      draw_compressor_backdrop(f, range, gain_reduction.size());
      draw_compressor_markers(f, picture);
    });
    widgets::KeyHash sk;
    sk.add(static_cast<uint64_t>(show_second_spectrum));
    const size_t shown = std::min(spectra.size(), show_second_spectrum ? spectra.size() : kSpectrumBins);
    for (size_t i = 0; i < shown; ++i) sk.add(spectra[i]);
    const ui::Geometry spec =
        s.spectra.draw(sk.value(), size, [&](ui::Frame& f) { draw_compressor_spectra(f, picture); });
    // Every curve in one layer: blended over the spectra once, not once per
    // curve.
    widgets::KeyHash ck;
    ck.add(range);
    for (const DisplayPicture::Curve& c : drawn) {
      ck.add(c.color.r).add(c.color.g).add(c.color.b).add(c.color.a).add(c.width);
      ck.add(static_cast<uint64_t>(c.points.size()));
      for (const CurvePoint& q : c.points) ck.add(q.freq).add(q.db);
    }
    const ui::Geometry lines =
        s.curves.draw(ck.value(), size, [&](ui::Frame& f) { draw_compressor_curves(f, picture, 0, drawn.size()); });
    widgets::KeyHash bk;
    bk.add(static_cast<uint64_t>(gain_reduction.size()));
    for (float v : gain_reduction) bk.add(v);
    const ui::Geometry bar = s.bars.draw(bk.value(), size, [&](ui::Frame& f) { draw_compressor_bars(f, picture); });
    renderer.with_layer(b, [&] {
      // A layer with nothing in it (no reduction) costs no copy.
      for (const ui::Geometry* g : {&back, &spec, &lines, &bar})
        if (*g && !(*g)->items.empty()) renderer.draw_geometry(*g, b.position());
    });
  }

  void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
              ui::Clipboard&, ui::Shell<M>& shell, const ui::Rectangle&) override {
    State& s = tree.state_as<State>();
    const ui::Rectangle b = layout.bounds();
    const ui::Rectangle local{0, 0, b.width, b.height};
    auto publish = [&](std::optional<M> m) {
      if (m) shell.publish(std::move(*m));
      shell.capture_event();
    };
    const std::optional<ui::Point> at = cursor.position_in(b);
    if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
      if (!at) return;
      const float freq = x_to_freq(at->x, local);
      if (p->button.kind == ui::Button::Kind::Left) {
        const ui::Instant t = widgets::now();
        if (auto marker = nearest_marker(at->x, local)) {
          s.dragging_split = marker;
          s.split_release = split_markers[*marker].release_message;
          s.last_click.reset();
          shell.capture_event();
          return;
        }
        s.dragging_split.reset();
        const auto last = std::exchange(s.last_click, std::nullopt);
        const bool double_click = last && t >= last->time && t - last->time <= std::chrono::milliseconds(400) &&
                                  std::hypot(at->x - last->at.x, at->y - last->at.y) <= 6.0f;
        const std::optional<size_t> hit = hit_test(local, *at);
        if (!hit) {
          if (double_click && on_add_split) {
            publish(on_add_split(freq, display_value_at_y(at->y, local, range)));
            return;
          }
          s.last_click = {t, *at};
          return;
        }
        const DisplayCurve<M>& c = curves[*hit];
        if (double_click && c.on_double_click) {
          s.drag.reset();
          publish(c.on_double_click(freq));
          return;
        }
        s.last_click = {t, *at};
        s.drag = typename State::CurveDrag{*hit, at->y, freq, DragButton::Left};
        std::optional<M> m = c.on_press ? c.on_press(freq) : std::nullopt;
        publish(m ? std::move(m) : c.press_message);
        return;
      }
      if (p->button.kind != ui::Button::Kind::Right && p->button.kind != ui::Button::Kind::Middle) return;
      const std::optional<size_t> hit = hit_test(local, *at);
      if (!hit) return;
      const bool right = p->button.kind == ui::Button::Kind::Right;
      const DisplayCurve<M>& c = curves[*hit];
      s.last_click.reset();
      s.drag = typename State::CurveDrag{*hit, at->y, freq, right ? DragButton::Right : DragButton::Middle};
      std::optional<M> m;
      if (const auto& first = right ? c.on_right_press : c.on_middle_press) m = first(freq);
      if (!m && c.on_press) m = c.on_press(freq);
      publish(m ? std::move(m) : c.press_message);
      return;
    }
    if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      if (!at) return;  // a drag pauses while the cursor is outside
      if (s.dragging_split) {
        if (*s.dragging_split < split_markers.size() && split_markers[*s.dragging_split].on_change)
          publish(split_markers[*s.dragging_split].on_change(x_to_freq(at->x, local)));
        return;
      }
      if (!s.drag || s.drag->curve >= curves.size()) return;
      auto& d = *s.drag;
      const float delta = display_value_at_y(at->y, local, range) - display_value_at_y(d.anchor_y, local, range);
      s.last_click.reset();
      d.anchor_y = at->y;
      const DisplayCurve<M>& c = curves[d.curve];
      std::optional<M> m;
      if (d.button == DragButton::Left) {
        if (c.on_drag) m = c.on_drag(d.frequency, delta);
        if (!m && c.on_drag_delta) m = c.on_drag_delta(delta);
      } else {
        const auto& first = d.button == DragButton::Right ? c.on_right_drag : c.on_middle_drag;
        if (first) m = first(d.frequency, delta);
        if (!m && c.on_drag) m = c.on_drag(d.frequency, delta);
      }
      if (m) publish(std::move(m));
      return;
    }
    // A release of any of the three buttons ends whatever drag is under way;
    // so does a lost focus or pointer grab (the release goes elsewhere).
    const auto* r = std::get_if<ui::input::ButtonReleased>(&event);
    const bool ends = (r != nullptr && r->button.kind != ui::Button::Kind::Other) ||
                      std::holds_alternative<ui::WindowUnfocused>(event);
    if (!ends) return;
    if (s.dragging_split) {
      s.dragging_split.reset();
      publish(std::exchange(s.split_release, std::nullopt));
      return;
    }
    if (!s.drag) return;
    const auto d = *std::exchange(s.drag, std::nullopt);
    if (d.curve >= curves.size()) {
      shell.capture_event();
      return;
    }
    const DisplayCurve<M>& c = curves[d.curve];
    // The drag's own button chooses the chain, whichever button was let go.
    const DragButton button = d.button;
    std::optional<M> m;
    if (button != DragButton::Left) {
      const auto& first = button == DragButton::Right ? c.on_right_release : c.on_middle_release;
      if (first) m = first(d.frequency);
    }
    if (!m && c.on_release) m = c.on_release(d.frequency);
    publish(m ? std::move(m) : c.release_message);
  }

 private:
  std::optional<size_t> nearest_marker(float x, const ui::Rectangle& local) const {
    std::optional<size_t> best;
    float best_d = kHitDistance;
    for (size_t i = 0; i < split_markers.size(); ++i) {
      if (!split_markers[i].on_change) continue;
      const float d = std::abs(freq_to_x(split_markers[i].frequency, local) - x);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  }
  std::optional<size_t> hit_test(const ui::Rectangle& local, ui::Point p) const {
    std::vector<HitCurve> hits;
    hits.reserve(curves.size());
    for (const auto& c : curves) hits.push_back({c.points, c.interactive()});
    return curve_hit_test(hits, local, range, p);
  }
};

}  // namespace orvane::compressor
