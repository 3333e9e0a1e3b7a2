#include "plugins/flanger/editor/editor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "editor/watch_timer.h"
#include "plugins/flanger/params.h"
#include "ui/controls.h"
#include "ui/pick_list.h"
#include "widgets/fader.h"
#include "widgets/meters.h"
#include "widgets/selector.h"

namespace orvane::flanger {

namespace {

using Message = FlangerEditorMember::Message;
using M = Message;

constexpr std::string_view kPeriods[] = {"Full", "First", "Last"};
// Wide enough for "Min Depth" and "Init Phase" on one line.
constexpr float kKnobWidth = 64.0f;

ui::Element<M> label(const char* text, float size) {
  return ui::element(ui::Text<M>(text).size(size).line_height(1.3f));
}

}  // namespace

double flanger_choice_value(uint32_t id, size_t index) {
  const ParamSpec& spec = param_table()[id];
  return std::clamp(spec.min + static_cast<double>(index), spec.min, spec.max);
}

std::string flanger_knob_text(uint32_t id, double value) { return format_param_value(id, value); }

ui::Element<Message> FlangerEditorMember::knob(uint32_t id, const char* text) const {
  const ParamStore& store = shared_->params;
  const ParamSpec& spec = param_table()[id];
  editor::KnobRange range = editor::linear_knob_range(spec);
  // Rate is continuous for the host; the knob moves it in hundredths of a Hz.
  if (id == kRate) range.step = 0.01f;
  const auto v = static_cast<float>(store.get(id));
  const auto pid = static_cast<uint16_t>(id);
  return editor::knob_cell<M>(
      text, flanger_knob_text(id, v), v, range,
      [pid](float x) {
        return M{editor::ParamChanged{pid, x}};
      },
      pid, false, kKnobWidth);
}

ui::Element<Message> FlangerEditorMember::fader(uint32_t id, const char* text) const {
  const ParamSpec& spec = param_table()[id];
  const auto v = static_cast<float>(shared_->params.get(id));
  const auto min = static_cast<float>(spec.min), max = static_cast<float>(spec.max);
  const auto pid = static_cast<uint16_t>(id);
  std::optional<float> step;
  if (spec.step != 0.0) step = std::fabs(static_cast<float>(spec.step));
  // The track takes the height the label and the value text leave.
  std::vector<ui::Element<M>> track;
  track.push_back(
      ui::element(widgets::Fader<M>(widgets::clamp_value(v, min, max), min, max, static_cast<float>(spec.default_value),
                                    [pid](float x) {
                                      return M{editor::ParamChanged{pid, x}};
                                    })
                      .step(step)
                      .on_release(M{editor::ParamReleased{pid}})
                      .handle_thickness(2.0f)
                      .size(ui::Length::fixed(14), ui::Length::fill())));
  track.push_back(ui::element(ui::Text<M>(editor::fader_value_text(v)).size(10).line_height(1.3f)));
  std::vector<ui::Element<M>> col;
  col.push_back(label(text, 11));
  col.push_back(ui::element(
      ui::Container<M>(
          ui::element(
              ui::Column<M>(std::move(track)).spacing(4).align_items(ui::Alignment::Center).height(ui::Length::fill())))
          .width(ui::Length::fixed(50))
          .height(ui::Length::fill())
          .align_x(ui::Alignment::Center)));
  return ui::element(
      ui::Column<M>(std::move(col)).spacing(4).align_items(ui::Alignment::Center).height(ui::Length::fill()));
}

ui::Element<Message> FlangerEditorMember::period_selector(uint32_t id) const {
  const size_t selected = choice_index(shared_->params.get(id), 2);
  std::vector<std::string> items(std::begin(kPeriods), std::end(kPeriods));
  const auto pid = static_cast<uint16_t>(id);
  return ui::element(widgets::SegmentedSelector<M>(std::move(items), selected,
                                                   [pid](size_t i) {
                                                     return M{ChoiceSelected{pid, flanger_choice_value(pid, i)}};
                                                   })
                         .label_position(widgets::LabelPosition::Above)
                         .metrics(12, 16, 8, 72));
}

ui::Element<Message> FlangerEditorMember::choice_row(uint32_t id, const char* text,
                                                     std::span<const std::string_view> options) const {
  std::vector<std::string> names(options.begin(), options.end());
  const uint32_t last = names.empty() ? 0 : static_cast<uint32_t>(names.size() - 1);
  std::optional<std::string> current;
  if (!names.empty()) current = names[choice_index(shared_->params.get(id), last)];
  const auto pid = static_cast<uint16_t>(id);
  std::vector<std::string> lookup = names;
  std::vector<ui::Element<M>> row;
  row.push_back(label(text, 13));
  row.push_back(ui::element(ui::PickList<M, std::string>(
                                std::move(names), std::move(current),
                                [pid, lookup = std::move(lookup)](std::string chosen) {
                                  const auto it = std::find(lookup.begin(), lookup.end(), chosen);
                                  const size_t k = it == lookup.end() ? 0 : static_cast<size_t>(it - lookup.begin());
                                  return M{ChoiceSelected{pid, flanger_choice_value(pid, k)}};
                                },
                                [](const std::string& s) { return s; })
                                .line_height(1.3f)
                                .padding(ui::Padding{5, 10, 5, 10})));
  return ui::element(ui::Row<M>(std::move(row)).spacing(6).align_items(ui::Alignment::Center));
}

ui::Element<Message> FlangerEditorMember::toggle_row(uint32_t id, const char* text) const {
  const bool on = shared_->params.get(id) >= 0.5;
  const auto pid = static_cast<uint16_t>(id);
  std::vector<ui::Element<M>> row;
  row.push_back(label(text, 13));
  row.push_back(ui::element(ui::toggler<M>("", on, [pid](bool b) { return M{ParamToggled{pid, b}}; })));
  return ui::element(ui::Row<M>(std::move(row)).spacing(6).align_items(ui::Alignment::Center));
}

std::array<float, 4> FlangerEditorMember::shown_levels() const {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const double stale = rest_.stale_at(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
  return {widgets::rested_peak_db(shared_->input_peak_db[0].load(kRelaxed), stale),
          widgets::rested_peak_db(shared_->input_peak_db[1].load(kRelaxed), stale),
          widgets::rested_peak_db(shared_->output_peak_db[0].load(kRelaxed), stale),
          widgets::rested_peak_db(shared_->output_peak_db[1].load(kRelaxed), stale)};
}

ui::Task<Message> FlangerEditorMember::meter_task(std::optional<uint64_t> seen, bool watch_stall) const {
  editor::WatchPace pace;
  pace.interval = std::chrono::milliseconds(33);
  std::shared_ptr<const FlangerShared> shared = shared_;
  auto digest = editor::digest_with_stall(
      [shared] {
        editor::Digest d;
        d.mix_all(shared->input_peak_db);
        d.mix_all(shared->output_peak_db);
        return d.value();
      },
      [shared] { return shared->blocks.count(); }, watch_stall);
  return editor::watch_timer<M>(std::move(digest), seen, M{editor::Tick{}}, pace);
}

ui::Task<Message> FlangerEditorMember::on(const editor::Tick&) {
  editor::Digest d;
  d.mix_all(shared_->input_peak_db);
  d.mix_all(shared_->output_peak_db);
  rest_.observe(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
  const std::array<float, 4> levels = shown_levels();
  const bool resting = std::all_of(levels.begin(), levels.end(), widgets::at_floor);
  // Falling: the next frame; else once the meters move, or stop while up.
  if (rest_.stale() && !resting) return meter_task(std::nullopt, false);
  return meter_task(d.value(), !resting);
}

uint64_t FlangerEditorMember::shown_digest() const {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const ParamStore& store = shared_->params;
  editor::Digest d;
  for (uint32_t id = 0; id < store.id_limit(); ++id) d.mix(std::bit_cast<uint64_t>(store.get(id)));
  const uint64_t channels = shared_->channel_count.load(kRelaxed) < 2 ? 1 : 2;
  d.mix(channels);
  const std::array<float, 4> levels = shown_levels();
  d.mix(widgets::channel_meter_key(channels, levels[0], levels[1]));
  d.mix(widgets::channel_meter_key(channels, levels[2], levels[3]));
  return d.value();
}

ui::Element<Message> FlangerEditorMember::view() const {
  const ParamStore& store = shared_->params;
  constexpr auto kRelaxed = std::memory_order_relaxed;
  const uint64_t channels = shared_->channel_count.load(kRelaxed) < 2 ? 1 : 2;

  auto row = [](std::vector<ui::Element<M>> children, float spacing) {
    return ui::element(ui::Row<M>(std::move(children)).spacing(spacing).align_items(ui::Alignment::Center));
  };
  auto column = [](std::vector<ui::Element<M>> children, float spacing) {
    return ui::element(ui::Column<M>(std::move(children)).spacing(spacing));
  };

  std::vector<ui::Element<M>> sweep;
  sweep.push_back(knob(kMinDepth, "Min Depth"));
  sweep.push_back(knob(kDepth, "Depth"));
  sweep.push_back(store.get(kTimeMode) >= 0.5 ? knob(kTempo, "Tempo") : knob(kRate, "Rate"));
  sweep.push_back(choice_row(kTimeFraction, "Fraction", option_names(kTimeFraction)));
  sweep.push_back(knob(kCrossfade, "Crossfade"));
  sweep.push_back(choice_row(kCrossfadeType, "XF Type", option_names(kCrossfadeType)));

  std::vector<ui::Element<M>> shapes;
  shapes.push_back(choice_row(kLfoType, "LFO", option_names(kLfoType)));
  shapes.push_back(period_selector(kLfoPeriod));
  shapes.push_back(choice_row(kLfo2Type, "LFO2", option_names(kLfo2Type)));
  shapes.push_back(period_selector(kLfo2Period));

  std::vector<ui::Element<M>> phases;
  phases.push_back(knob(kInitialPhase, "Init Phase"));
  phases.push_back(knob(kPhaseDiff, "Phase Diff"));
  phases.push_back(knob(kFeedbackGain, "FB Gain"));
  phases.push_back(knob(kFeedbackDrive, "FB Drive"));
  phases.push_back(knob(kFeedbackDelay, "FB Delay"));

  std::vector<ui::Element<M>> routing, timing, feedback, mix;
  routing.push_back(toggle_row(kStereo, "Stereo"));
  routing.push_back(toggle_row(kMidSide, "Mid/Side"));
  routing.push_back(toggle_row(kSignalPhase, "Signal Phase"));
  timing.push_back(toggle_row(kTimeMode, "Tempo Mode"));
  timing.push_back(toggle_row(kTempoSync, "Tempo Sync"));
  timing.push_back(toggle_row(kResetPhase, "Reset Phase"));
  feedback.push_back(toggle_row(kFeedbackOn, "Feedback"));
  feedback.push_back(toggle_row(kFeedbackPhase, "FB Phase"));
  mix.push_back(knob(kDryWet, "Dry/Wet"));
  std::vector<ui::Element<M>> switches;
  switches.push_back(column(std::move(routing), 6));
  switches.push_back(column(std::move(timing), 6));
  switches.push_back(column(std::move(feedback), 6));
  switches.push_back(column(std::move(mix), 0));

  std::vector<ui::Element<M>> controls;
  controls.push_back(row(std::move(sweep), 8));
  controls.push_back(row(std::move(shapes), 10));
  controls.push_back(row(std::move(phases), 8));
  controls.push_back(row(std::move(switches), 10));

  const std::array<float, 4> levels = shown_levels();
  const float in_l = levels[0], in_r = levels[1], out_l = levels[2], out_r = levels[3];
  std::vector<ui::Element<M>> main;
  main.push_back(fader(kInputGain, "Input"));
  main.push_back(widgets::channel_meter<M>(channels, in_l, in_r));
  main.push_back(column(std::move(controls), 14));
  main.push_back(widgets::channel_meter<M>(channels, out_l, out_r));
  main.push_back(fader(kOutputGain, "Output"));

  std::vector<ui::Element<M>> root;
  root.push_back(editor::preset_row<M>(presets_));
  root.push_back(ui::element(
      ui::Row<M>(std::move(main)).spacing(12).align_items(ui::Alignment::Center).height(ui::Length::fill())));
  return ui::element(ui::Container<M>(column(std::move(root), 14))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(16)));
}

void install_flanger_editor() { editor::install_effect_editor<FlangerEditorMember>(); }

}  // namespace orvane::flanger
