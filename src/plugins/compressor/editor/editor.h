// The multiband compressor's editor: the preset row; the input fader and
// meter, the display with its split markers and gain, range and threshold
// curves, the output meter and fader; the seven knobs of the selected band;
// the sidechain, mode, SC boost and topology choices; the channel selector,
// the display's range and the mix knobs. A 33 ms timer copies the spectra when they moved.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor/effect_editor.h"
#include "plugins/compressor/editor/install.h"
#include "plugins/compressor/editor/display.h"
#include "plugins/compressor/plugin.h"
#include "plugins/compressor/shared_state.h"
#include "editor/gestures.h"
#include "widgets/meters.h"

namespace orvane::compressor {

namespace msg {
struct SidechainToggled {
  bool on = false;
};
struct ModeSelected {
  uint8_t index = 0;
};
struct ScBoostSelected {
  uint8_t index = 0;
};
struct TopologySelected {
  uint8_t index = 0;
};
struct DbRangeChanged {
  float value = 12.0f;
};
struct BandSelected {
  size_t band = 0;
};
struct MakeupReset {
  size_t band = 0;
};
struct ThresholdGrabbed {
  size_t band = 0;
};
struct ThresholdReset {
  size_t band = 0;
};
struct ThresholdDragged {
  size_t band = 0;
  float delta = 0.0f;
};
struct ThresholdReleased {
  size_t band = 0;
};
struct RangeGrabbed {
  size_t band = 0;
};
struct RangeDragged {
  size_t band = 0;
  float delta = 0.0f;
};
struct RangeReleased {
  size_t band = 0;
};
struct MakeupGrabbed {
  size_t band = 0;
};
struct MakeupDragged {
  size_t band = 0;
  float delta = 0.0f;
};
struct MakeupReleased {
  size_t band = 0;
};
struct SplitAdded {
  float frequency = 0.0f;
};
}  // namespace msg

class CompressorEditor {
 public:
  using Message =
      std::variant<editor::ParamChanged, editor::ToggleChanged, msg::SidechainToggled, msg::ModeSelected,
                   msg::ScBoostSelected, msg::TopologySelected, editor::ChannelModeToggled, msg::DbRangeChanged,
                   msg::BandSelected, msg::MakeupReset, msg::ThresholdGrabbed, msg::ThresholdReset,
                   msg::ThresholdDragged, msg::ThresholdReleased, msg::RangeGrabbed, msg::RangeDragged,
                   msg::RangeReleased, msg::MakeupGrabbed, msg::MakeupDragged, msg::MakeupReleased, msg::SplitAdded,
                   editor::ParamReleased, editor::Tick, editor::Preset>;

  explicit CompressorEditor(std::shared_ptr<CompressorShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return kPluginTitle; }
  // The window's first task: the display's timer (compressor_tick_task).
  ui::Task<Message> first_task() const;
  // A Tick copies the engine's figures; what the view then shows of them, and
  // of everything else it reads beside the editor's own state, is in
  // shown_digest: the parameters, the channel counts, the spectra, reduction
  // bars and meters as finely as they can move a pixel. The window rebuilds
  // after a Tick only when that moved. Once blocks stop coming, the ticks
  // let the readings fall to rest as silence would.
  bool changes_view(const Message& m) const { return !std::holds_alternative<editor::Tick>(m); }
  uint64_t shown_digest() const;
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

  size_t selected_band() const { return selected_band_; }
  float db_range() const { return db_range_; }
  bool gesture_open(uint32_t id) const { return gestures_.is_open(id); }
  const PresetPanel& presets() const { return presets_; }

  // The display alone, as the view places it.
  ui::Element<Message> display() const;
  // The display's widget id (tests find its bounds by it).
  static const ui::Id& display_id();

 private:
  // The knob cell of a row: its editor label and text, the range `range`
  // when given, else the row's.
  ui::Element<Message> knob(uint32_t id, std::optional<std::pair<float, float>> range, float step) const;
  void select(size_t band);
  void whole_gesture(uint32_t id, double value);
  void split_added(float frequency);
  void read_band_gains(double stale_seconds);
  // Whether what the display and meters show of the audio is at rest (at
  // the floor, no reduction): nothing more can fall.
  bool readings_at_rest() const;

  std::shared_ptr<CompressorShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
  size_t selected_band_ = 0;
  std::vector<float> band_gain_db_;
  std::array<float, 2 * kSpectrumBins> spectra_;
  // Input left and right, output left and right, as the last tick read them.
  std::array<float, 4> levels_;
  widgets::ReadingsRest rest_;
  float db_range_ = 12.0f;
  // The display's three sampled curves (gain, range, threshold) as the last
  // view made them, and the key of their inputs: the view is rebuilt at the
  // meters' pace, the curves move far less often.
  struct SampledCurve {
    uint64_t key = 0;
    std::vector<CurvePoint> points;
  };
  mutable std::array<SampledCurve, 3> sampled_;
};

// The band count the store holds: "Band Count" rounded and held to 1..6.
size_t band_count(const ParamStore& store);
// The splits of the active bands, ascending.
std::vector<float> active_splits(const ParamStore& store);

// A digest of what the display shows from the engine: spectra and levels.
uint64_t compressor_display_digest(const CompressorShared& shared);

// The editor's timer: one yield, then a wait of 33 ms on the toolkit's timer
// queue, then one Tick once the display's digest differs from `seen` (at
// once when nothing was seen); unchanged looks repeat every 33 ms, every
// 100 ms after a while, so an idle window stays still.
// With `watch_stall`, the digest also moves once blocks stopped coming, so
// that readings not at rest fall.
ui::Task<CompressorEditor::Message> compressor_tick_task(std::shared_ptr<const CompressorShared> shared,
                                                         std::optional<uint64_t> seen = std::nullopt,
                                                         bool watch_stall = false);

}  // namespace orvane::compressor
