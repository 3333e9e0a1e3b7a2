#include "plugins/compressor/editor/editor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "common/base/numeric.h"
#include "common/framework/billboard.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"
#include "editor/effect_skeleton.h"
#include "editor/watch_timer.h"
#include "plugins/compressor/params.h"
#include "ui/overloaded.h"
#include "ui/pick_list.h"
#include "widgets/knob.h"
#include "widgets/meters.h"
#include "widgets/selector.h"

namespace orvane::compressor {

namespace {

using Message = CompressorEditor::Message;
using M = Message;
using Curve = DisplayCurve<M>;

constexpr double kThresholdDefault = -3.0;
constexpr std::array<float, 4> kRangeOptions = {3.0f, 6.0f, 12.0f, 30.0f};

uint32_t band_id(size_t band, BandParam kind) {
  return kBandIds[std::min<size_t>(band, kBandCount - 1)][static_cast<size_t>(kind)];
}

PresetOps preset_ops(const std::shared_ptr<CompressorShared>& shared) {
  return editor::preset_ops_for<&compressor_save_preset, &compressor_load_preset>(shared);
}

// A choice's stored value as an index: rounded, held to 0..1024.
size_t choice_index(double v) { return saturating_round<size_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1024.0)); }

float meter_db(const std::atomic<float>& level) {
  const float v = level.load(std::memory_order_relaxed);
  return std::isfinite(v) ? v : kSilenceDb;
}

// The option names of a choice row as the editor's radio buttons show them.
std::vector<std::string> options_of(const ParamStore& store, uint32_t id) {
  const ParamSpec* spec = store.find(id);
  return spec ? param_option_labels(*spec) : std::vector<std::string>{};
}

}  // namespace

size_t band_count(const ParamStore& store) {
  const double v = store.get(kBandCountId);
  return std::clamp<size_t>(saturating_round<size_t>(std::isnan(v) ? 1.0 : std::max(v, 0.0)), 1, 6);
}

std::vector<float> active_splits(const ParamStore& store) {
  const size_t n = band_count(store);
  std::vector<float> s;
  for (size_t i = 0; i + 1 < n; ++i) s.push_back(static_cast<float>(store.get(kSplitIds[i])));
  std::sort(s.begin(), s.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  return s;
}

uint64_t compressor_display_digest(const CompressorShared& shared) {
  editor::Digest d;
  d.mix_all(shared.spectrum_left);
  d.mix_all(shared.spectrum_right);
  d.mix(shared.input_level_left.load(std::memory_order_relaxed));
  d.mix(shared.input_level_right.load(std::memory_order_relaxed));
  d.mix(shared.output_level_left.load(std::memory_order_relaxed));
  d.mix(shared.output_level_right.load(std::memory_order_relaxed));
  // The bands' gain reductions.
  d.mix(static_cast<uint64_t>(shared.band_reduction_count.load(std::memory_order_relaxed)));
  d.mix_all(shared.band_reductions);
  return d.value();
}

ui::Task<Message> compressor_tick_task(std::shared_ptr<const CompressorShared> shared, std::optional<uint64_t> seen,
                                       bool watch_stall) {
  editor::WatchPace pace;
  pace.interval = std::chrono::milliseconds(33);
  pace.yield_first = true;
  auto digest = editor::digest_with_stall([shared] { return compressor_display_digest(*shared); },
                                          [shared] { return shared->blocks.count(); }, watch_stall);
  return editor::watch_timer<M>(std::move(digest), seen, M{editor::Tick{}}, pace);
}

uint64_t CompressorEditor::shown_digest() const {
  const ParamStore& store = shared_->params;
  editor::Digest d;
  for (uint32_t id = 0; id < store.id_limit(); ++id) d.mix(std::bit_cast<uint64_t>(store.get(id)));
  d.mix(std::bit_cast<uint64_t>(store.sample_rate.load(std::memory_order_relaxed)));
  const uint64_t channels = std::max<uint32_t>(shared_->layout.channel_count.load(std::memory_order_relaxed), 1);
  d.mix(channels);
  // Steps finer than a device pixel of the tallest display: a spectrum spans
  // 60 dB, a reduction bar 24 dB.
  auto step = [&](float v, float per_unit) {
    d.mix(std::isfinite(v) ? static_cast<uint64_t>(std::llround(static_cast<double>(v) * per_unit)) : ~uint64_t{0});
  };
  for (float v : spectra_) step(std::clamp(v, -60.0f, 0.0f), 20.0f);
  d.mix(static_cast<uint64_t>(band_gain_db_.size()));
  for (float v : band_gain_db_) step(v, 50.0f);
  d.mix(widgets::channel_meter_key(channels, levels_[0], levels_[1]));
  d.mix(widgets::channel_meter_key(channels, levels_[2], levels_[3]));
  return d.value();
}

const ui::Id& CompressorEditor::display_id() {
  static const ui::Id id("compressor-display");
  return id;
}

CompressorEditor::CompressorEditor(std::shared_ptr<CompressorShared> shared)
    : shared_(std::move(shared)),
      gestures_(shared_->params),
      presets_(editor::make_preset_panel(std::string(kPluginKey))),
      band_gain_db_(band_count(shared_->params), 0.0f) {
  spectra_.fill(-90.0f);
  levels_ = {meter_db(shared_->input_level_left), meter_db(shared_->input_level_right),
             meter_db(shared_->output_level_left), meter_db(shared_->output_level_right)};
  // Asks every instance on the board to publish spectra, curves and band
  // values while a compressor window is open.
  if (const Billboard* board = billboard_attached())
    billboard_set_request_flags(board, kRequestSpectrum | kRequestCompressorEditor | kRequestBandValues);
}

ui::Task<Message> CompressorEditor::first_task() const { return compressor_tick_task(shared_); }

// The bands' reductions as the process body left them in the shared state
// (the billboard carries them only to other processes); none once blocks
// stopped coming. Nothing published yet (no block since activation): the
// bars stay as they are.
void CompressorEditor::read_band_gains(double stale_seconds) {
  const size_t n = std::min<size_t>(shared_->band_reduction_count.load(std::memory_order_relaxed), kReductionBands);
  if (n == 0) return;
  band_gain_db_.resize(n);
  for (size_t i = 0; i < n; ++i)
    band_gain_db_[i] =
        widgets::rested_gain_db(shared_->band_reductions[i].load(std::memory_order_relaxed), stale_seconds);
}

bool CompressorEditor::readings_at_rest() const {
  auto level_rests = [](float db) { return widgets::at_floor(db); };
  return std::all_of(levels_.begin(), levels_.end(), level_rests) &&
         std::all_of(spectra_.begin(), spectra_.end(), level_rests) &&
         std::all_of(band_gain_db_.begin(), band_gain_db_.end(), [](float g) { return !(std::abs(g) >= 0.01f); });
}

void CompressorEditor::select(size_t band) { selected_band_ = std::min(band, band_count(shared_->params) - 1); }

void CompressorEditor::whole_gesture(uint32_t id, double value) {
  compressor_set_param_from_gui(*shared_, id, value, true);
}

void CompressorEditor::split_added(float frequency) {
  ParamStore& store = shared_->params;
  const size_t n = band_count(store);
  if (n >= 6 || !std::isfinite(frequency)) return;
  std::vector<float> s = active_splits(store);
  const float f = std::clamp(frequency, 20.0f, 20000.0f);
  s.push_back(f);
  std::sort(s.begin(), s.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  for (size_t i = 0; i < s.size(); ++i) whole_gesture(kSplitIds[std::min<size_t>(i, 4)], s[i]);
  whole_gesture(kBandCountId, static_cast<double>(n + 1));
  // Five or six bands run on the modern topology.
  if (n >= 4) whole_gesture(kTopology, 1.0);
  size_t k = n;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i] - f) < 1.0f) {
      k = i + 1;
      break;
    }
  }
  selected_band_ = std::min<size_t>(k, 5);
}

ui::Task<Message> CompressorEditor::update(Message m) {
  ParamStore& store = shared_->params;
  auto task = ui::Task<Message>::none();
  auto open = [&](uint32_t id) { gestures_.begin(store, id); };
  auto close = [&](uint32_t id) { gestures_.end(store, id); };
  auto set = [&](uint32_t id, double v) { compressor_set_param_from_gui(*shared_, id, v); };
  // A drag step: the stored value plus the delta, held to [lo, hi].
  auto drag = [&](uint32_t id, float delta, double lo, double hi) {
    if (!std::isfinite(delta)) return;
    open(id);
    set(id, std::clamp(store.get(id) + static_cast<double>(delta), lo, hi));
  };
  auto limits = [&](uint32_t id) {
    const ParamSpec* spec = store.find(id);
    return spec ? std::pair{spec->min, spec->max} : std::pair{0.0, 0.0};
  };
  std::visit(ui::overloaded{
                 [&](editor::ParamChanged& msg) {
                   if (store.find(msg.id) == nullptr) return;
                   open(msg.id);
                   set(msg.id, msg.value);
                 },
                 [&](editor::ParamReleased& msg) { close(msg.id); },
                 [&](editor::ToggleChanged& msg) {
                   if (store.find(msg.id) != nullptr) whole_gesture(msg.id, msg.on ? 1.0 : 0.0);
                 },
                 [&](msg::SidechainToggled& msg) { whole_gesture(kSidechainMode, msg.on ? 1.0 : 0.0); },
                 [&](msg::ModeSelected& msg) { whole_gesture(kMode, msg.index); },
                 [&](msg::ScBoostSelected& msg) { whole_gesture(kScBoost, msg.index); },
                 [&](msg::TopologySelected& msg) { whole_gesture(kTopology, msg.index); },
                 [&](editor::ChannelModeToggled& msg) {
                   // The setter's follow-up asks for one port rescan, and only when
                   // the channel count really changed.
                   set(kChannels, msg.stereo ? 2.0 : 1.0);
                 },
                 [&](msg::DbRangeChanged& msg) { db_range_ = msg.value; },
                 [&](msg::BandSelected& msg) { select(msg.band); },
                 [&](msg::MakeupReset& msg) {
                   select(msg.band);
                   whole_gesture(band_id(selected_band_, BandParam::Makeup), 0.0);
                 },
                 [&](msg::ThresholdReset& msg) {
                   select(msg.band);
                   whole_gesture(band_id(selected_band_, BandParam::Threshold), kThresholdDefault);
                 },
                 [&](msg::ThresholdGrabbed& msg) {
                   select(msg.band);
                   open(band_id(msg.band, BandParam::Threshold));
                   set(band_id(msg.band, BandParam::Threshold), kThresholdDefault);
                 },
                 [&](msg::RangeGrabbed& msg) {
                   select(msg.band);
                   open(band_id(msg.band, BandParam::Range));
                   set(band_id(msg.band, BandParam::Range), 0.0);
                 },
                 [&](msg::MakeupGrabbed& msg) {
                   select(msg.band);
                   open(band_id(msg.band, BandParam::Makeup));
                   set(band_id(msg.band, BandParam::Makeup), 0.0);
                 },
                 [&](msg::ThresholdDragged& msg) {
                   const DbWindow w = threshold_limits(db_range_);
                   drag(band_id(msg.band, BandParam::Threshold), msg.delta, w.lo, w.hi);
                 },
                 [&](msg::RangeDragged& msg) {
                   const uint32_t id = band_id(msg.band, BandParam::Range);
                   drag(id, msg.delta, limits(id).first, limits(id).second);
                 },
                 [&](msg::MakeupDragged& msg) {
                   const uint32_t id = band_id(msg.band, BandParam::Makeup);
                   drag(id, msg.delta, limits(id).first, limits(id).second);
                 },
                 [&](msg::ThresholdReleased& msg) { close(band_id(msg.band, BandParam::Threshold)); },
                 [&](msg::RangeReleased& msg) { close(band_id(msg.band, BandParam::Range)); },
                 [&](msg::MakeupReleased& msg) { close(band_id(msg.band, BandParam::Makeup)); },
                 [&](msg::SplitAdded& msg) { split_added(msg.frequency); },
                 [&](editor::Preset& msg) { handle_preset_action(presets_, msg.message, preset_ops(shared_)); },
                 [&](const editor::Tick&) {
                   // The digest before the copy: what moves during it ticks again.
                   const uint64_t seen = compressor_display_digest(*shared_);
                   const double stale = rest_.observe(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
                   for (size_t i = 0; i < kSpectrumBins; ++i) {
                     spectra_[i] =
                         widgets::rested_spectrum_db(shared_->spectrum_left[i].load(std::memory_order_relaxed), stale);
                     spectra_[kSpectrumBins + i] =
                         widgets::rested_spectrum_db(shared_->spectrum_right[i].load(std::memory_order_relaxed), stale);
                   }
                   levels_ = {widgets::rested_peak_db(meter_db(shared_->input_level_left), stale),
                              widgets::rested_peak_db(meter_db(shared_->input_level_right), stale),
                              widgets::rested_peak_db(meter_db(shared_->output_level_left), stale),
                              widgets::rested_peak_db(meter_db(shared_->output_level_right), stale)};
                   read_band_gains(stale);
                   // Falling: every tick until at rest; else once the engine
                   // moves, or stops while the readings are up.
                   const bool at_rest = readings_at_rest();
                   task = stale && !at_rest ? compressor_tick_task(shared_)
                                            : compressor_tick_task(shared_, seen, !at_rest);
                 },
             },
             m);
  return task;
}

ui::Element<Message> CompressorEditor::knob(uint32_t id, std::optional<std::pair<float, float>> over,
                                            float step) const {
  const ParamStore& store = shared_->params;
  const ParamSpec* spec = store.find(id);
  const std::string label = spec ? std::string(spec->editor_label()) : std::string();
  const std::string value_text = spec ? param_display_text(*spec, store.get(id)) : std::string();
  editor::KnobRange range = spec ? editor::linear_knob_range(*spec) : editor::KnobRange{};
  if (over) {
    range.min = over->first;
    range.max = over->second;
    range.default_value = std::clamp(range.default_value, range.min, range.max);
  }
  range.step = step;
  const float v = static_cast<float>(store.get(id));
  const auto pid = static_cast<uint16_t>(id);
  const float lo = range.min, hi = range.max;
  auto on_change = [pid, lo, hi](float x) { return M{editor::ParamChanged{pid, std::clamp(x, lo, hi)}}; };
  if (label.size() <= 8) return editor::knob_cell<M>(label, value_text, v, range, on_change, pid);
  // "Lookahead" needs a wider cell than the shared one; the same cell otherwise.
  std::vector<ui::Element<M>> col;
  col.push_back(ui::element(
      ui::Text<M>(label).size(11).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  col.push_back(ui::element(widgets::Knob<M>(std::clamp(v, lo, hi), lo, hi, range.default_value, on_change)
                                .step(range.step)
                                .on_release(M{editor::ParamReleased{pid}})
                                .look(editor::cell_knob_look())
                                .size(41, 41)));
  col.push_back(ui::element(
      ui::Text<M>(value_text).size(10).line_height(1.3f).width(ui::Length::fill()).align_x(ui::TextAlign::Center)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(2).align_items(ui::Alignment::Center)))
          .width(ui::Length::fixed(72))
          .padding(ui::Padding::all(2))
          .style(widgets::knob_frame_style(false)));
}

ui::Element<Message> CompressorEditor::display() const {
  const ParamStore& store = shared_->params;
  const size_t n = band_count(store);
  const std::vector<float> splits = active_splits(store);
  const float fs = static_cast<float>(store.sample_rate.load(std::memory_order_relaxed));
  auto value = [&](size_t band, BandParam kind) { return static_cast<float>(store.get(band_id(band, kind))); };
  const size_t boost = choice_index(store.get(kScBoost));
  const float input_gain = static_cast<float>(store.get(kInputGain));

  std::array<float, 6> gain{}, range_curve{}, threshold{};
  for (size_t i = 0; i < 6; ++i) {
    const float makeup = value(i, BandParam::Makeup), range = value(i, BandParam::Range);
    const float g = i < band_gain_db_.size() ? band_gain_db_[i] : 0.0f;
    const float c = range > 0.0f ? std::clamp(-g, 0.0f, range) : range < 0.0f ? std::clamp(-g, range, 0.0f) : 0.0f;
    gain[i] = makeup + c;
    range_curve[i] = makeup + range;
    float s = 0.0f;
    if (i == 0) s = boost == 1 || boost == 2 ? 3.0f : boost >= 3 ? 6.0f : 0.0f;
    if (i == 1) s = boost == 2 ? 3.0f : boost == 4 ? 6.0f : 0.0f;
    threshold[i] = value(i, BandParam::Threshold) - input_gain - s;
  }

  CompressorDisplay<M> d;
  d.id = display_id();
  for (size_t i = 0; i < splits.size(); ++i) {
    const uint32_t id = kSplitIds[i];
    SplitMarker<M> marker;
    marker.frequency = static_cast<float>(store.get(id));
    marker.on_change = [id](float f) -> std::optional<M> {
      return M{editor::ParamChanged{static_cast<uint16_t>(id), f}};
    };
    marker.release_message = M{editor::ParamReleased{static_cast<uint16_t>(id)}};
    d.split_markers.push_back(std::move(marker));
  }
  // The markers in ascending order of frequency, as the splits are.
  std::stable_sort(d.split_markers.begin(), d.split_markers.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.frequency, b.frequency) < 0; });
  auto band_of = [splits, n](float f) { return band_at_freq(splits, n, f); };
  auto press = [band_of](auto make) {
    return [band_of, make](float f) -> std::optional<M> { return make(band_of(f)); };
  };
  auto dragger = [band_of](auto make) {
    return [band_of, make](float f, float delta) -> std::optional<M> { return make(band_of(f), delta); };
  };
  auto points = [&](size_t curve, const std::array<float, 6>& values) {
    widgets::KeyHash k;
    k.add(static_cast<uint64_t>(n)).add(fs);
    for (float v : values) k.add(v);
    for (float v : splits) k.add(v);
    SampledCurve& kept = sampled_[curve];
    if (kept.points.empty() || kept.key != k.value()) {
      const auto s = sample_curve(values, splits, n, fs);
      kept.points.assign(s.begin(), s.end());
      kept.key = k.value();
    }
    return kept.points;
  };
  Curve g;
  g.points = points(0, gain);
  g.on_press = press([](size_t b) { return M{msg::BandSelected{b}}; });
  g.on_drag = dragger([](size_t b, float dl) { return M{msg::MakeupDragged{b, dl}}; });
  g.on_double_click = press([](size_t b) { return M{msg::MakeupReset{b}}; });
  g.on_release = press([](size_t b) { return M{msg::MakeupReleased{b}}; });
  g.on_middle_press = press([](size_t b) { return M{msg::RangeGrabbed{b}}; });
  g.on_middle_drag = dragger([](size_t b, float dl) { return M{msg::RangeDragged{b, dl}}; });
  g.on_middle_release = press([](size_t b) { return M{msg::RangeReleased{b}}; });
  g.on_right_press = press([](size_t b) { return M{msg::ThresholdGrabbed{b}}; });
  g.on_right_drag = dragger([](size_t b, float dl) { return M{msg::ThresholdDragged{b, dl}}; });
  g.on_right_release = press([](size_t b) { return M{msg::ThresholdReleased{b}}; });
  g.color = ui::Color{0.9f, 0.93f, 0.96f, 0.9f};
  g.highlight_color = ui::Color{0.9f, 0.93f, 0.96f, 0.96f};
  g.stroke_width = g.highlight_width = 1.5f;
  g.highlighted = true;
  Curve r;
  r.points = points(1, range_curve);
  r.on_press = press([](size_t b) { return M{msg::BandSelected{b}}; });
  r.on_drag = dragger([](size_t b, float dl) { return M{msg::RangeDragged{b, dl}}; });
  r.on_release = press([](size_t b) { return M{msg::RangeReleased{b}}; });
  r.color = ui::Color{1.0f, 0.83f, 0.1f, 0.3f};
  r.highlight_color = ui::Color{1.0f, 0.83f, 0.1f, 0.44f};
  r.stroke_width = 1.0f;
  r.highlight_width = 1.5f;
  r.highlighted = true;
  Curve t;
  t.points = points(2, threshold);
  t.on_press = press([](size_t b) { return M{msg::BandSelected{b}}; });
  t.on_drag = dragger([](size_t b, float dl) { return M{msg::ThresholdDragged{b, dl}}; });
  t.on_release = press([](size_t b) { return M{msg::ThresholdReleased{b}}; });
  t.color = ui::Color{0.18f, 0.76f, 0.95f, 0.34f};
  t.highlight_color = ui::Color{0.18f, 0.76f, 0.95f, 0.52f};
  t.stroke_width = 1.0f;
  t.highlight_width = 1.5f;
  t.highlighted = true;
  d.curves.push_back(std::move(g));
  d.curves.push_back(std::move(r));
  d.curves.push_back(std::move(t));
  d.gain_reduction = band_gain_db_;
  d.spectra = spectra_;
  d.on_add_split = [](float f, float) -> std::optional<M> { return M{msg::SplitAdded{f}}; };
  d.range = std::isnan(db_range_) ? db_range_ : std::clamp(db_range_, 1.5f, 90.0f);
  d.show_second_spectrum = shared_->layout.channel_count.load(std::memory_order_relaxed) >= 2;
  return ui::element(std::move(d));
}

ui::Element<Message> CompressorEditor::view() const {
  const ParamStore& store = shared_->params;
  const uint64_t channels = std::max<uint32_t>(shared_->layout.channel_count.load(std::memory_order_relaxed), 1);
  const bool stereo = channel_count_from_value(store.get(kChannels)) >= 2;

  std::vector<ui::Element<M>> meters;
  meters.push_back(editor::param_fader<M>(store, kInputGain, static_cast<float>(store.get(kInputGain))));
  meters.push_back(ui::element(widgets::MeterScale<M>()));
  meters.push_back(widgets::channel_meter<M>(channels, levels_[0], levels_[1]));
  meters.push_back(display());
  meters.push_back(widgets::channel_meter<M>(channels, levels_[2], levels_[3]));
  meters.push_back(ui::element(widgets::MeterScale<M>()));
  meters.push_back(editor::param_fader<M>(store, kOutputGain, static_cast<float>(store.get(kOutputGain))));

  const size_t b = std::min(selected_band_, band_count(store) - 1);
  const float top = std::clamp(std::isnan(db_range_) ? 12.0f : db_range_, 1.5f, 30.0f);
  std::vector<ui::Element<M>> knobs;
  knobs.push_back(ui::element(ui::Text<M>("Band " + std::to_string(b + 1)).size(13).line_height(1.3f)));
  knobs.push_back(knob(band_id(b, BandParam::Threshold), std::pair{-1.75f * top, top}, 0.1f));
  for (BandParam kind :
       {BandParam::Range, BandParam::Ratio, BandParam::Knee, BandParam::Attack, BandParam::Release, BandParam::Makeup})
    knobs.push_back(knob(band_id(b, kind), std::nullopt, 0.1f));

  auto title = [&](uint32_t id) {
    const ParamSpec* spec = store.find(id);
    return ui::element(ui::Text<M>(spec ? std::string(spec->editor_label()) : std::string())
                           .size(14)
                           .line_height(1.3f)
                           .width(ui::Length::fixed(80)));
  };
  auto radios = [&](uint32_t id, size_t k, std::function<M(uint8_t)> on) {
    const std::vector<std::string> labels = options_of(store, id);
    std::vector<ui::Element<M>> row;
    row.push_back(title(id));
    for (size_t i = 0; i < labels.size(); ++i) {
      const bool last = i + 1 == labels.size();
      const bool selected = labels.size() == 2 ? (i == 0 ? k == 0 : k != 0) : (last ? k >= i : k == i);
      row.push_back(ui::element(ui::TwoState<M>(ui::TwoState<M>::Kind::Radio, labels[i], selected, [on, i](bool) {
                                  return on(static_cast<uint8_t>(i));
                                }).text_size(13)));
    }
    return ui::element(ui::Row<M>(std::move(row)).spacing(12).align_items(ui::Alignment::Center));
  };
  const size_t sidechain = choice_index(store.get(kSidechainMode));
  const std::vector<std::string> sidechains = options_of(store, kSidechainMode);
  std::vector<ui::Element<M>> sc;
  sc.push_back(title(kSidechainMode));
  sc.push_back(ui::element(ui::TwoState<M>(ui::TwoState<M>::Kind::Radio, sidechains.at(0), sidechain == 0, [](bool) {
                             return M{msg::SidechainToggled{false}};
                           }).text_size(13)));
  sc.push_back(ui::element(ui::TwoState<M>(ui::TwoState<M>::Kind::Radio, sidechains.at(1), sidechain != 0, [](bool) {
                             return M{msg::SidechainToggled{true}};
                           }).text_size(13)));
  const ParamSpec* bypass = store.find(kBypass);
  const std::string bypass_label = bypass ? std::string(bypass->editor_label()) : std::string();
  sc.push_back(ui::element(ui::checkbox<M>(bypass_label, store.get(kBypass) > 0.5, [](bool on) {
                             return M{editor::ToggleChanged{static_cast<uint16_t>(kBypass), on}};
                           }).text_size(13)));

  std::vector<ui::Element<M>> mix;
  mix.push_back(
      ui::element(widgets::SegmentedSelector<M>({"Mono", "Stereo"}, stereo ? 1 : 0,
                                                [](size_t i) { return M{editor::ChannelModeToggled{i != 0}}; })
                      .label_position(widgets::LabelPosition::Above)
                      .metrics(12, 16, 8, 72)));
  mix.push_back(ui::element(ui::Text<M>("Range").size(11).line_height(1.3f)));
  std::vector<std::string> options;
  std::optional<std::string> chosen;
  for (float o : kRangeOptions) {
    options.push_back(format_fixed(o, 0));
    if (o == db_range_) chosen = options.back();
  }
  mix.push_back(
      ui::element(ui::PickList<M, std::string>(
                      std::move(options), chosen, [](std::string s) { return M{msg::DbRangeChanged{std::stof(s)}}; },
                      [](const std::string& s) { return s; })
                      .width(ui::Length::fixed(70))
                      .line_height(1.3f)
                      .padding(ui::Padding{5, 10, 5, 10})));
  mix.push_back(knob(kDryGain, std::nullopt, 0.01f));
  mix.push_back(knob(kWetGain, std::nullopt, 0.01f));
  mix.push_back(knob(kLookahead, std::nullopt, 0.01f));

  std::vector<ui::Element<M>> choices;
  choices.push_back(ui::element(ui::Row<M>(std::move(sc)).spacing(12).align_items(ui::Alignment::Center)));
  choices.push_back(radios(kMode, choice_index(store.get(kMode)), [](uint8_t i) { return M{msg::ModeSelected{i}}; }));
  choices.push_back(
      radios(kScBoost, choice_index(store.get(kScBoost)), [](uint8_t i) { return M{msg::ScBoostSelected{i}}; }));
  choices.push_back(
      radios(kTopology, choice_index(store.get(kTopology)), [](uint8_t i) { return M{msg::TopologySelected{i}}; }));

  std::vector<ui::Element<M>> lower;
  lower.push_back(ui::element(ui::Column<M>(std::move(choices)).spacing(8)));
  lower.push_back(ui::element(ui::Row<M>(std::move(mix)).spacing(12).align_items(ui::Alignment::Center)));

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(ui::Row<M>(std::move(meters))
                                .spacing(8)
                                .align_items(ui::Alignment::Center)
                                .width(ui::Length::fill())
                                .height(ui::Length::fill())));
  col.push_back(ui::element(
      ui::Container<M>(ui::element(ui::Row<M>(std::move(knobs)).spacing(8).align_items(ui::Alignment::Center)))
          .padding(ui::Padding::all(4))));
  col.push_back(ui::element(ui::Row<M>(std::move(lower)).spacing(32).align_items(ui::Alignment::Center)));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(12).height(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(16)));
}

void install_compressor_editor() { editor::install_editor<CompressorEditor, CompressorShared>(kPluginKey); }

}  // namespace orvane::compressor
