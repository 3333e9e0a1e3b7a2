// The equalizer's curve display: a canvas program that draws the grids, the
// analyser spectra, every band's response, a peer instance's ghost curve, the
// summed response, sketches, the new-band preview and the band nodes, and
// turns pointer and key events into editor messages.
//
// The view builds a new EqDisplay from the editor's state after every update;
// the canvas keeps one EqDisplayState between them. Drawing is cached twice:
// each band's response over the display's columns is kept by the band's
// settings, the sample rate and the width (a drag recomputes only the band
// that moves), and the picture is kept in three layers, grids, spectra and
// bands, each drawn anew only when what it shows changed (new spectra redraw
// the spectra alone; a tick with nothing new redraws nothing).
//
// Window thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/framework/billboard.h"
#include "plugins/equalizer/editor/messages.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"
#include "ui/canvas.h"

namespace orvane::equalizer {

struct BandNode {
  uint32_t band = 0;
  float freq = 1000.0f;
  float gain = 0.0f;
  float q = 1.0f;
  bool on = false;
  uint8_t type = 1;
  uint8_t slope = 0;
  uint8_t placement = 0;
  bool operator==(const BandNode&) const = default;
};

// The display's effective range and its axes, shared by drawing and hit tests.
struct DisplayAxes {
  float w = 1.0f, h = 1.0f;
  float lo = -21.0f, hi = 12.0f;
  DisplayAxes(float width, float height, float range);
  float x_of_freq(float f) const;
  float freq_of_x(float x) const;
  float y_of_gain(float g) const;
  float gain_of_y(float y) const;
  float y_of_level(float v) const;
};

// The colour of a band's placement (Stereo and unknown values amber).
ui::Color placement_color(uint8_t placement, float alpha = 1.0f);

// The frequency grid's labels in their shortest form: "100", "1k", "1.5k", "20k".
std::string grid_freq_label(float f);

// The gain grid's levels from the top: 0 and the multiples of a round step
// within the display's range (+12, +6, 0, -6, -12, -18 at range 12).
std::vector<float> gain_grid_levels(float range);

// Read-out texts of a node: "440 (A4) +3.0 dB", "20.00k +0.0 dB".
std::string node_readout(float freq, float gain_db);

// One band's response over the display's columns, kept while the band's
// settings, the rate and the width stay.
class ColumnResponses {
 public:
  struct Key {
    uint8_t type = 0, slope = 0;
    float freq = 0, q = 0, gain = 0, rate = 0, width = -1;
    bool operator==(const Key&) const = default;
  };
  // The columns of the curve with these settings in entry `slot`.
  const std::vector<float>& get(size_t slot, const Key& key);
  // How many curves were computed anew (for tests and benchmarks).
  uint64_t computed() const { return computed_; }

 private:
  struct Entry {
    Key key;
    bool valid = false;
    std::vector<float> db;
  };
  std::vector<Entry> entries_;
  uint64_t computed_ = 0;
};

// The number of columns a curve is drawn through at width w: max(2, floor(w)).
uint32_t display_columns(float w);

// What the display draws: copies of the editor's state and of the
// parameter values, made by the view.
struct EqDisplayData {
  using Clock = ui::Instant (*)();

  std::optional<uint32_t> focused_band;
  std::array<BandNode, kEqBandCount> nodes{};
  std::vector<std::pair<float, float>> sketch_stroke;
  std::vector<CurveBand> peer_curve;
  std::bitset<kEqBandCount> dyn_on;
  std::bitset<kEqBandCount> selected_bands;
  SpectrumCurves pre_spectrum;
  SpectrumCurves post_spectrum;
  std::array<float, kEqBandCount> dyn_threshold{};
  std::array<float, kEqBandCount> band_conflict{};
  std::array<float, kEqBandCount> band_dynamic_gain{};
  float tilt = 0.0f;
  float range = 12.0f;
  float sample_rate = 48000.0f;
  bool sketch_mode = false;
  bool stereo = false;
  bool show_pre = false;
  bool show_post = true;
  bool listen_focused = false;
  // The time of a press (tests replay presses at chosen instants).
  Clock now = &ui::event_time;
};

// Whether two displays draw the same spectra, and the same bands and nodes
// (spectra aside).
bool same_spectrum_data(const EqDisplayData& a, const EqDisplayData& b);
bool same_band_data(const EqDisplayData& a, const EqDisplayData& b);

struct EqDisplayState {
  enum class DragKind : uint8_t { None, Node, GainHandle };
  DragKind drag = DragKind::None;
  size_t drag_node = 0;
  std::vector<std::pair<float, float>> live_stroke;
  std::optional<std::tuple<ui::Instant, float, float>> last_click;
  std::optional<ui::Point> cursor;
  std::optional<ui::Point> drag_pos;
  ui::ModifierSet modifiers = 0;
  bool sketching = false;
  // Moves whenever one of the fields above that the picture shows changes.
  uint64_t pointer_version = 0;

  // What the draw keeps (drawing sees the state as const).
  mutable ColumnResponses responses;
  // The picture in three layers: the grids, the spectra, the bands and
  // nodes, each with what it shows (the data, the size, the pointer's part).
  struct Layer {
    ui::Geometry geometry;
    std::optional<EqDisplayData> data;
    ui::Size size;
    uint64_t pointer = 0;
    ui::FrameStore frames;
  };
  mutable Layer grid_layer, spectrum_layer, band_layer;
};

class EqDisplay : public EqDisplayData {
 public:
  using State = EqDisplayState;

  bool is_dynamic_bell(size_t i) const;

  // Canvas program.
  std::optional<ui::CanvasAction<EqMessage>> update(State& state, const ui::Event& event, ui::Rectangle bounds,
                                                    ui::Cursor cursor) const;
  void draw(const State& state, ui::Renderer& renderer, const ui::Theme& theme, ui::Rectangle bounds, ui::Cursor cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State&, ui::Rectangle, ui::Cursor) const {
    return ui::MouseInteraction::None;
  }

  // The whole picture into a frame of size (w, h): the three layers.
  void draw_into(const State& state, ui::Frame& frame) const;
  void draw_grid(ui::Frame& frame) const;
  void draw_spectra(ui::Frame& frame) const;
  void draw_bands(const State& state, ui::Frame& frame) const;

  enum class Handle : uint8_t { Main, Gain };
  // The node nearest (x, y) within 12 px, later candidates winning ties.
  std::optional<std::pair<size_t, Handle>> hit_test(const DisplayAxes& axes, float x, float y) const;
  // The loudest output bin within 0.85 f .. 1.18 f when above -50 dB, else f.
  float snap_to_spectrum_peak(float f) const;
};

// Two presses count as one double click under 400 ms and 8 px apart.
bool is_double_click(ui::Instant now, float x, float y,
                     const std::optional<std::tuple<ui::Instant, float, float>>& last);

}  // namespace orvane::equalizer
