#include "plugins/limiter/editor/editor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "common/base/numeric.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "editor/watch_timer.h"
#include "plugins/limiter/params.h"
#include "ui/canvas.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/selector.h"

namespace orvane::limiter {

namespace {

using Message = LimiterEditor::Message;
using M = Message;

// A level the meters can show: one that is not a number reads as silence.
float meter_db(const std::atomic<float>& peak) { return limiter_level_db(peak.load(std::memory_order_relaxed)); }

// The next tick: after one interval while the display is still moving
// towards the engine's position, else once the engine has moved (or, with
// `watch_stall`, stopped sending blocks).
ui::Task<Message> next_tick(const std::shared_ptr<LimiterShared>& shared, std::optional<uint64_t> seen,
                            bool watch_stall = false) {
  editor::WatchPace pace;
  pace.interval = kTickInterval;
  std::shared_ptr<const LimiterShared> watched = shared;
  auto digest = editor::digest_with_stall([watched] { return limiter_display_digest(*watched); },
                                          [watched] { return watched->blocks.count(); }, watch_stall);
  return editor::watch_timer<M>(std::move(digest), seen, M{editor::Tick{}}, pace);
}

}  // namespace

uint64_t limiter_display_digest(const LimiterShared& shared) {
  editor::Digest d;
  d.mix(shared.history_write.load(std::memory_order_relaxed));
  d.mix(shared.history_position.load(std::memory_order_relaxed));
  d.mix(shared.input_peak_left.load(std::memory_order_relaxed));
  d.mix(shared.input_peak_right.load(std::memory_order_relaxed));
  d.mix(shared.output_peak_left.load(std::memory_order_relaxed));
  d.mix(shared.output_peak_right.load(std::memory_order_relaxed));
  return d.value();
}

uint64_t LimiterEditorMember::shown_digest() const {
  const ParamStore& store = shared_->params;
  editor::Digest d;
  for (uint32_t id = 0; id < store.id_limit(); ++id) d.mix(std::bit_cast<uint64_t>(store.get(id)));
  d.mix(std::bit_cast<uint64_t>(store.sample_rate.load(std::memory_order_relaxed)));
  d.mix(position_.position);
  d.mix(static_cast<uint64_t>(position_.valid));
  const uint64_t channels = channel_count_from_value(store.get(kChannels)) >= 2 ? 2 : 1;
  d.mix(widgets::channel_meter_key(channels, levels_[0], levels_[1]));
  d.mix(widgets::channel_meter_key(channels, levels_[2], levels_[3]));
  return d.value();
}

LimiterEditorMember::LimiterEditorMember(std::shared_ptr<LimiterShared> shared, std::string_view key)
    : EffectParts(std::move(shared), key),
      levels_{meter_db(shared_->input_peak_left), meter_db(shared_->input_peak_right),
              meter_db(shared_->output_peak_left), meter_db(shared_->output_peak_right)} {}

ui::Task<Message> LimiterEditorMember::first_task() const { return next_tick(shared_, std::nullopt); }

bool LimiterEditorMember::meters_at_rest() const {
  return std::all_of(levels_.begin(), levels_.end(), widgets::at_floor);
}

void LimiterEditorMember::tick_at(Clock::time_point now) {
  const double dt = std::chrono::duration<double>(now - last_tick_).count();
  last_tick_ = now;
  const double stale = rest_.observe(shared_->blocks.count(), now);
  levels_ = {widgets::rested_peak_db(meter_db(shared_->input_peak_left), stale),
             widgets::rested_peak_db(meter_db(shared_->input_peak_right), stale),
             widgets::rested_peak_db(meter_db(shared_->output_peak_left), stale),
             widgets::rested_peak_db(meter_db(shared_->output_peak_right), stale)};
  position_ = advance_display_position(position_, shared_->history_position.load(std::memory_order_relaxed),
                                       std::max(dt, 0.0), shared_->params.sample_rate.load(std::memory_order_relaxed));
}

bool LimiterEditorMember::at_rest() const {
  const DisplayPosition target =
      advance_display_position(position_, shared_->history_position.load(std::memory_order_relaxed), 1e9,
                               shared_->params.sample_rate.load(std::memory_order_relaxed));
  return position_.valid && target.position == position_.position;
}

void LimiterEditorMember::on(const editor::ParamChanged& m) {
  if (shared_->params.find(m.id) == nullptr) return;
  gestures_.begin(shared_->params, m.id);
  limiter_set_param_from_gui(*shared_, m.id, m.value);
}

void LimiterEditorMember::on(const editor::ChoiceSelected& m) {
  if (shared_->params.find(m.id) == nullptr) return;
  // One whole gesture, so a host recording automation takes the choice.
  limiter_set_param_from_gui(*shared_, m.id, static_cast<double>(m.index), true);
}

void LimiterEditorMember::on(const editor::ChannelModeToggled& m) {
  // The setter's follow-up asks the host for a port rescan only when the
  // channel count really changed.
  limiter_set_param_from_gui(*shared_, kChannels, m.stereo ? 2.0 : 1.0);
}

ui::Task<Message> LimiterEditorMember::on(const editor::Tick&) {
  // The digest before the reads: what moves meanwhile ticks again.
  const uint64_t seen = limiter_display_digest(*shared_);
  tick_at(Clock::now());
  const bool meters_up = !meters_at_rest();
  const bool moving = !at_rest() || (rest_.stale() && meters_up);
  return next_tick(shared_, moving ? std::nullopt : std::optional<uint64_t>(seen), meters_up);
}

ui::Element<Message> LimiterEditorMember::knob(uint32_t id, float step, float width) const {
  const ParamStore& store = shared_->params;
  const ParamSpec* spec = store.find(id);
  editor::KnobRange range = spec ? editor::linear_knob_range(*spec) : editor::KnobRange{};
  range.step = step;
  const float v = widgets::clamp_value(static_cast<float>(store.get(id)), range.min, range.max);
  const auto pid = static_cast<uint16_t>(id);
  const std::string label = spec ? std::string(spec->editor_label()) : std::string();
  const std::string value_text = spec ? param_display_text(*spec, store.get(id)) : std::string();
  if (width <= editor::kKnobCellWidth) {
    return editor::knob_cell<M>(
        label, value_text, v, range,
        [pid](float x) {
          return M{editor::ParamChanged{pid, x}};
        },
        pid);
  }
  // The linking knobs' labels need a wider cell than the shared one; the
  // same cell otherwise.
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(
      ui::Text<M>(label).size(11).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  col.push_back(ui::element(widgets::Knob<M>(v, range.min, range.max, range.default_value,
                                             [pid](float x) {
                                               return M{editor::ParamChanged{pid, x}};
                                             })
                                .step(range.step)
                                .on_release(M{editor::ParamReleased{pid}})
                                .look(editor::cell_knob_look())
                                .size(41, 41)));
  col.push_back(ui::element(
      ui::Text<M>(value_text).size(10).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(width))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(false)));
}

ui::Element<Message> LimiterEditorMember::view() const {
  const ParamStore& store = shared_->params;
  const bool stereo = channel_count_from_value(store.get(kChannels)) >= 2;
  const uint64_t channels = stereo ? 2 : 1;

  std::vector<ui::Element<M>> meters;
  meters.push_back(editor::param_fader<M>(store, kGain, static_cast<float>(store.get(kGain))));
  meters.push_back(ui::element(widgets::MeterScale<M>()));
  meters.push_back(widgets::channel_meter<M>(channels, levels_[0], levels_[1]));
  meters.push_back(ui::element(ui::Canvas<M, LimiterDisplayProgram<M>>(
      LimiterDisplayProgram<M>(shared_, position_.position, show_original_, show_processed_, stereo),
      ui::Length::fill(), ui::Length::fill())));
  meters.push_back(widgets::channel_meter<M>(channels, levels_[2], levels_[3]));
  meters.push_back(ui::element(widgets::MeterScale<M>()));
  meters.push_back(editor::param_fader<M>(store, kOutputVolume, static_cast<float>(store.get(kOutputVolume))));

  std::vector<ui::Element<M>> switches;
  switches.push_back(ui::element(
      ui::checkbox<M>("Original", show_original_, [](bool on) { return M{OriginalToggled{on}}; }).text_size(13)));
  switches.push_back(ui::element(
      ui::checkbox<M>("Processed", show_processed_, [](bool on) { return M{ProcessedToggled{on}}; }).text_size(13)));

  std::vector<ui::Element<M>> knobs;
  knobs.push_back(knob(kCeiling, 0.1f));
  knobs.push_back(knob(kAttack, 0.1f));
  knobs.push_back(knob(kRelease, 1.0f));
  knobs.push_back(knob(kLookahead, 0.1f, 72.0f));
  knobs.push_back(knob(kWindow, 1.0f));
  knobs.push_back(knob(kLinkTransients, 1.0f, 88.0f));
  knobs.push_back(knob(kLinkRelease, 1.0f, 88.0f));

  const size_t true_peak = std::min<size_t>(saturating_round<size_t>(std::max(store.get(kTruePeak), 0.0)), 3);
  std::vector<ui::Element<M>> controls;
  controls.push_back(
      ui::element(widgets::SegmentedSelector<M>({"Mono", "Stereo"}, stereo ? 1 : 0,
                                                [](size_t i) { return M{editor::ChannelModeToggled{i != 0}}; })
                      .label_position(widgets::LabelPosition::Above)
                      .metrics(12, 16, 8, 72)));
  controls.push_back(ui::element(ui::Column<M>(std::move(switches)).spacing(8)));
  controls.push_back(ui::element(ui::Row<M>(std::move(knobs)).spacing(8).align_items(ui::Alignment::Center)));
  controls.push_back(ui::element(widgets::SegmentedSelector<M>(param_option_labels(*store.find(kTruePeak)), true_peak,
                                                               [](size_t i) {
                                                                 return M{editor::ChoiceSelected{kTruePeak, i}};
                                                               })
                                     .label_position(widgets::LabelPosition::Above)
                                     .metrics(12, 16, 8, 72)));

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(ui::Row<M>(std::move(meters))
                                .spacing(8)
                                .align_items(ui::Alignment::Center)
                                .width(ui::Length::fill())
                                .height(ui::Length::fill())));
  col.push_back(ui::element(ui::Row<M>(std::move(controls)).spacing(16).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(14).height(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(16)));
}

void install_limiter_editor() { editor::install_effect_editor<LimiterEditorMember>(); }

}  // namespace orvane::limiter
