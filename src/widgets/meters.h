// Level meters and their decibel ruler. A meter shows one thin bar per
// channel on a scale from -90 dB (silence) to +20 dB, coloured by level; its
// background is cached and only the bars are drawn anew, as quads, so a frame
// whose levels changed allocates nothing. The ruler is drawn once per size
// and then reused.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/layout_widgets.h"
#include "widgets/leaf.h"

namespace orvane::widgets {

inline constexpr float kMeterFloorDb = -90.0f;
inline constexpr float kMeterTopDb = 20.0f;

// The quantised levels of one meter: dB + 90 per channel, 0 to 110.
struct MeterLevels {
  std::array<uint8_t, 32> values{};
  uint64_t count = 1;
};

MeterLevels meter_levels(std::span<const float> levels_db, uint64_t channels);
float meter_width(uint64_t channels);
float meter_fraction(float db);
uint64_t meter_cache_key(uint64_t channels, float width, float height);
// A level readout: one decimal and " dB", or "-inf dB" at or below -90.
std::string meter_readout(float db);
// The level the readout of a left/right pair shows (the louder channel of two).
float meter_peak(uint64_t channels, float left, float right);
ui::Color meter_bar_color(float db);

struct LevelMeterState {
  KeyedGeometryCache background;
};

class LevelMeterWidget : public LeafBase {
 public:
  LevelMeterWidget(uint64_t channels, MeterLevels levels)
      : LeafBase(ui::Length::fixed(meter_width(channels)), ui::Length::fill()), channels_(channels), levels_(levels) {}
  LevelMeterWidget(LevelMeterWidget&&) = default;
  LevelMeterWidget& operator=(LevelMeterWidget&&) = default;
  ~LevelMeterWidget() override;
  LevelMeterWidget&& size(ui::Length w, ui::Length h) && {
    return this->width_ = w, this->height_ = h, std::move(*this);
  }
  ui::Tag tag() const override { return ui::Tag::of<LevelMeterState>(); }
  std::any state() const override { return LevelMeterState{}; }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (b.width < 1.0f || b.height < 1.0f) return;
    const auto& s = tree.state_as<LevelMeterState>();
    renderer.draw_geometry(s.background.draw(meter_cache_key(channels_, b.width, b.height), b.size(),
                                             [&](ui::Frame& f) {
                                               f.fill_rectangle({0, 0}, b.size(), {0.09f, 0.10f, 0.12f, 1.0f});
                                             }),
                           b.position());
    const float avail = std::max(b.height - 14.0f, 1.0f);
    const uint64_t bars = std::max<uint64_t>(channels_, 1);
    for (uint64_t i = 0; i < bars; ++i) {
      const float db =
          i < levels_.count && i < levels_.values.size() ? float(levels_.values[i]) - 90.0f : kMeterFloorDb;
      const float bar = std::max(meter_fraction(db) * avail, 1.0f);
      renderer.fill_quad(
          {{b.x + 5.0f * float(i) + 3.0f, b.y + std::max(avail - bar, 0.0f) + 3.0f, 3.0f, std::max(bar - 3.0f, 1.0f)},
           meter_bar_color(db),
           {}});
    }
  }

 private:
  uint64_t channels_;
  MeterLevels levels_;
};

// A key of what channel_meter shows for these levels: its quantised bars and
// its readout's text. Levels that give the same key draw the same pixels.
uint64_t channel_meter_key(uint64_t channels, float left, float right);
// The same of a bare LevelMeter's levels.
uint64_t meter_levels_key(const MeterLevels& levels);

// The labelled meter of an editor: the meter over the louder channel's
// readout, in a slot 75 wide.
template <typename Message>
using LevelMeter = LevelMeterWidget;
template <typename Message>
ui::Element<Message> channel_meter(uint64_t channels, float left, float right) {
  const float lr[2] = {left, right};
  const float w = meter_width(channels);
  std::vector<ui::Element<Message>> column;
  column.push_back(
      ui::element(ui::Container<Message>(ui::element(LevelMeter<Message>(channels, meter_levels(lr, channels))))
                      .width(ui::Length::fixed(w))
                      .height(ui::Length::fill())));
  column.push_back(
      ui::element(ui::Text<Message>(meter_readout(meter_peak(channels, left, right))).size(10.0f).line_height(1.3f)));
  return ui::element(ui::Container<Message>(ui::element(ui::Column<Message>(std::move(column))
                                                            .spacing(4)
                                                            .align_items(ui::Alignment::Center)
                                                            .height(ui::Length::fill())))
                         .width(ui::Length::fixed(75.0f))
                         .height(ui::Length::fill()));
}

struct ScaleTick {
  float mark_y = 0.0f;
  float label_y = 0.0f;
  std::string label;
};

// The ticks of a ruler from `min_db` (bottom) to `max_db` (top) over a height
// `h`, ascending. Bounds that are not finite give no ticks, and no more than
// kMaxScaleTicks are made (a step too small against the values to move them).
inline constexpr size_t kMaxScaleTicks = 1000;
std::vector<ScaleTick> meter_scale_ticks(float min_db, float max_db, float h);
uint64_t meter_scale_key(float width, float height, float min_db, float max_db);
// A tick's label: whole numbers without a decimal point, else one decimal;
// negative values with the minus sign U+2212 ("\u221210"), zero unsigned.
std::string scale_label(float v);

struct MeterScaleState {
  KeyedGeometryCache drawing;
};

class MeterScaleWidget : public LeafBase {
 public:
  MeterScaleWidget(float min_db = kMeterFloorDb, float max_db = kMeterTopDb)
      : LeafBase(ui::Length::fixed(25.0f), ui::Length::fill()), min_db_(min_db), max_db_(max_db) {}
  MeterScaleWidget(MeterScaleWidget&&) = default;
  MeterScaleWidget& operator=(MeterScaleWidget&&) = default;
  ~MeterScaleWidget() override;
  MeterScaleWidget&& size(ui::Length w, ui::Length h) && {
    return this->width_ = w, this->height_ = h, std::move(*this);
  }
  ui::Tag tag() const override { return ui::Tag::of<MeterScaleState>(); }
  std::any state() const override { return MeterScaleState{}; }

  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout,
            ui::Cursor, const ui::Rectangle&) const override {
    const ui::Rectangle b = layout.bounds();
    if (b.width < 1.0f || b.height < 1.0f) return;
    const auto& s = tree.state_as<MeterScaleState>();
    const uint64_t key = meter_scale_key(b.width, b.height, min_db_, max_db_);
    renderer.draw_geometry(
        s.drawing.draw(key, b.size(),
                       [&](ui::Frame& f) {
                         // Labels alone, centred on their levels: a tick mark before a label
                         // would read as a second minus sign.
                         for (const auto& t : meter_scale_ticks(min_db_, max_db_, std::max(b.height, 1.0f))) {
                           ui::FrameText text;
                           text.content = t.label;
                           text.position = {3, t.label_y};
                           text.size = 8.0f;
                           text.line_height = 1.2f;
                           text.color = {0.90f, 0.92f, 0.96f, 0.90f};
                           f.fill_text(std::move(text));
                         }
                       }),
        b.position());
  }

 private:
  float min_db_, max_db_;
};

// The ruler of an editor, with an empty line under it that takes the room a
// channel meter's readout takes, so ruler and meters line up.
template <typename Message>
using MeterScale = MeterScaleWidget;

template <typename Message>
ui::Element<Message> meter_scale() {
  std::vector<ui::Element<Message>> column;
  column.push_back(ui::element(MeterScale<Message>()));
  column.push_back(ui::element(ui::Text<Message>("").size(10.0f).line_height(1.3f)));
  return ui::element(ui::Column<Message>(std::move(column)).spacing(4).height(ui::Length::fill()));
}

// ---- readings at rest when the audio stops ----------------------------------------------------

// Tells an editor whether the blocks its readings come from still arrive:
// fed at each of its ticks with the engine's block count (a BlockBeat), it
// answers for how long the count has stood still past a grace longer than
// the longest block a host sends (0 while blocks come). Readings the audio
// thread left behind are then shown as the audio would show silence: peak
// meters at the floor at once, spectra falling at their analyser's pace.
class ReadingsRest {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGrace{250};

  // The seconds the readings have been stale at `now`.
  double observe(uint64_t blocks, Clock::time_point now);
  // The same without taking the count in: 0 when it moved since the last
  // observe (blocks came) or nothing was observed yet.
  double stale_at(uint64_t blocks, Clock::time_point now) const;
  double stale_seconds() const { return stale_; }
  bool stale() const { return stale_ > 0.0; }

 private:
  std::optional<uint64_t> blocks_;
  Clock::time_point since_{};
  double stale_ = 0.0;
};

// A peak meter's reading: the floor once blocks stopped, else `db`.
inline float rested_peak_db(float db, double stale_seconds) { return stale_seconds > 0.0 ? kMeterFloorDb : db; }
// A spectrum point: falling from `db` by 9 dB per tenth of a second once
// blocks stopped (the analyser's fall on silence), never below -90 dB.
float rested_spectrum_db(float db, double stale_seconds);
// A gain change (reduction or dynamic gain, dB): none once blocks stopped.
inline float rested_gain_db(float db, double stale_seconds) { return stale_seconds > 0.0 ? 0.0f : db; }
// Whether a reading shows rest: a meter or spectrum point at the floor.
inline bool at_floor(float db) { return !(db > kMeterFloorDb); }

}  // namespace orvane::widgets
