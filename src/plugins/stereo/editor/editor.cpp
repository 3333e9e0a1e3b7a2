#include "plugins/stereo/editor/editor.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <utility>
#include <vector>

#include "common/base/numeric.h"
#include "editor/watch_timer.h"
#include "plugins/stereo/params.h"
#include "ui/canvas.h"
#include "ui/interaction.h"
#include "widgets/selector.h"

namespace orvane::stereo {

namespace {

using Message = StereoMessage;
using M = Message;

// The two-state and enumerated parameters: a box or a selector cell is one
// whole gesture.
bool is_choice(uint32_t id) { return id == kSoloLow || id == kSoloMid || id == kSoloHigh || id == kMonitorMode; }

// A section switch: stored for the audio thread, then the host is told the
// state changed (through the notifier, on the main thread).
void set_section(StereoShared& shared, std::atomic<bool>& flag, bool on) {
  flag.store(on, std::memory_order_relaxed);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
}

widgets::SegmentedSelector<M> selector(std::vector<std::string> labels, size_t selected,
                                       std::function<M(size_t)> on_select, float label_width) {
  return widgets::SegmentedSelector<M>(std::move(labels), selected, std::move(on_select))
      .label_position(widgets::LabelPosition::Above)
      .metrics(12, 16, 8, label_width);
}

// The scope's pace: thirty pictures a second, as the equalizer's and the
// compressor's analysers; every frame's would rebuild the whole editor at
// twice that for a motion the eye does not follow better.
constexpr std::chrono::milliseconds kTickInterval{33};

}  // namespace

uint64_t stereo_display_digest(const StereoShared& shared) {
  editor::Digest d;
  d.mix_all(shared.scope.left);
  d.mix_all(shared.scope.right);
  d.mix(shared.scope.count.load(std::memory_order_relaxed));
  d.mix(shared.scope.peak.load(std::memory_order_relaxed));
  d.mix(static_cast<uint64_t>(shared.gain_on.load(std::memory_order_relaxed)) |
        static_cast<uint64_t>(shared.delay_on.load(std::memory_order_relaxed)) << 1 |
        static_cast<uint64_t>(shared.character_on.load(std::memory_order_relaxed)) << 2);
  return d.value();
}

uint64_t StereoEditorMember::shown_digest() const {
  const ParamStore& store = shared_->params;
  editor::Digest d;
  for (uint32_t id = 0; id < store.id_limit(); ++id) d.mix(std::bit_cast<uint64_t>(store.get(id)));
  d.mix(stereo_display_digest(*shared_));
  return d.value();
}

ui::Task<Message> stereo_tick_task(std::shared_ptr<const StereoShared> shared, std::optional<uint64_t> seen) {
  editor::WatchPace pace;
  pace.interval = kTickInterval;
  return editor::watch_timer<M>([shared = std::move(shared)] { return stereo_display_digest(*shared); }, seen,
                                M{editor::Tick{}}, pace);
}

void StereoEditorMember::on(const editor::ParamChanged& m) {
  if (is_choice(m.id)) {
    editor::choice_selected(shared_->params, m.id, m.value);
  } else {
    on_common(m);
  }
}

void StereoEditorMember::on(const GainSectionToggled& m) { set_section(*shared_, shared_->gain_on, m.on); }
void StereoEditorMember::on(const DelaySectionToggled& m) { set_section(*shared_, shared_->delay_on, m.on); }
void StereoEditorMember::on(const CharacterSectionToggled& m) { set_section(*shared_, shared_->character_on, m.on); }

void StereoEditorMember::on(const ScopeModeSelected& m) {
  scope_mode_ = m.index == 1 ? kPolarLevel : m.index == 2 ? kLissajous : kPolarSample;
}

ui::Task<Message> StereoEditorMember::on(const editor::Tick&) const {
  // The view rebuilt after the tick draws the newest snapshot. The digest is
  // taken before that: what moves meanwhile ticks again.
  return stereo_tick_task(shared_, stereo_display_digest(*shared_));
}

ui::Element<Message> StereoEditorMember::knob(uint32_t id, const char* label) const {
  const ParamStore& store = shared_->params;
  return editor::param_knob<M>(store, static_cast<uint16_t>(id), label, format_param_value(id, store.get(id)));
}

ui::Element<Message> StereoEditorMember::view() const {
  const ParamStore& store = shared_->params;
  auto header = [](const char* title, bool on, std::function<M(bool)> toggled) {
    std::vector<ui::Element<M>> row;
    row.push_back(ui::element(ui::Text<M>(title).size(14).line_height(1.3f).width(ui::Length::fixed(80))));
    row.push_back(ui::element(ui::Text<M>("Off").size(13).line_height(1.3f)));
    row.push_back(ui::element(ui::toggler<M>("", on, std::move(toggled)).size(16).spacing(8)));
    row.push_back(ui::element(ui::Text<M>("On").size(13).line_height(1.3f)));
    return ui::element(ui::Row<M>(std::move(row)).spacing(6).align_items(ui::Alignment::Center));
  };
  auto band = [&](uint32_t gain, uint32_t solo, const char* label) {
    std::vector<ui::Element<M>> col;
    col.push_back(knob(gain, label));
    const auto id = static_cast<uint16_t>(solo);
    col.push_back(ui::element(ui::checkbox<M>("Solo", store.get(solo) >= 0.5,
                                              [id](bool on) {
                                                return M{editor::ParamChanged{id, on ? 1.0f : 0.0f}};
                                              })
                                  .size(16)
                                  .spacing(8)
                                  .text_size(13)));
    return ui::element(
        ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(6).align_items(ui::Alignment::Center)))
            .width(ui::Length::fixed(90)));
  };
  auto row = [](std::vector<ui::Element<M>> items) {
    return ui::element(ui::Row<M>(std::move(items)).spacing(16).align_items(ui::Alignment::Center));
  };
  auto knobs = [&](std::initializer_list<std::pair<uint32_t, const char*>> ids) {
    std::vector<ui::Element<M>> items;
    for (const auto& [id, label] : ids) items.push_back(knob(id, label));
    return row(std::move(items));
  };

  std::vector<ui::Element<M>> sections;
  sections.push_back(header("Gain", shared_->gain_on.load(std::memory_order_relaxed),
                            [](bool on) { return M{GainSectionToggled{on}}; }));
  {
    std::vector<ui::Element<M>> bands;
    bands.push_back(band(kLowGain, kSoloLow, "Low"));
    bands.push_back(band(kMidGain, kSoloMid, "Mid"));
    bands.push_back(band(kHighGain, kSoloHigh, "High"));
    sections.push_back(row(std::move(bands)));
  }
  sections.push_back(knobs({{kX1, "X1"}, {kX2, "X2"}, {kBoost, "Boost"}}));
  sections.push_back(header("Delay", shared_->delay_on.load(std::memory_order_relaxed),
                            [](bool on) { return M{DelaySectionToggled{on}}; }));
  sections.push_back(knobs({{kStrength, "Strength"}, {kLowDelay, "Low"}, {kMidDelay, "Mid"}, {kHighDelay, "High"}}));
  sections.push_back(header("Character", shared_->character_on.load(std::memory_order_relaxed),
                            [](bool on) { return M{CharacterSectionToggled{on}}; }));
  sections.push_back(knobs({{kDensity, "Density"}, {kFocus, "Focus"}, {kAmount, "Amount"}}));
  sections.push_back(ui::element(ui::Text<M>("Output").size(18).line_height(1.3f)));
  {
    const int64_t mode = saturating_cast<int64_t>(std::isnan(store.get(kMonitorMode)) ? 0.0 : store.get(kMonitorMode));
    std::vector<ui::Element<M>> mode_col;
    mode_col.push_back(ui::element(ui::Text<M>("Mode").line_height(1.3f)));
    mode_col.push_back(ui::element(selector(
        {"Stereo", "Mono", "Side"},
        mode == 1   ? 1
        : mode == 2 ? 2
                    : 0,
        [](size_t i) {
          return M{editor::ParamChanged{static_cast<uint16_t>(kMonitorMode), static_cast<float>(i)}};
        },
        72)));
    std::vector<ui::Element<M>> out;
    out.push_back(knob(kVolume, "Volume"));
    out.push_back(ui::element(ui::Column<M>(std::move(mode_col)).spacing(0)));
    sections.push_back(row(std::move(out)));
  }

  std::vector<ui::Element<M>> scope;
  scope.push_back(ui::element(
      ui::Container<M>(ui::element(ui::Canvas<M, StereoScopeProgram<M>>(StereoScopeProgram<M>(shared_, scope_mode_),
                                                                        ui::Length::fill(), ui::Length::fill())))
          .width(ui::Length::fixed(430))
          .height(ui::Length::fixed(215))));
  scope.push_back(ui::element(selector(
      {"Polar Sample", "Polar Level", "Lissajous"}, scope_mode_, [](size_t i) { return M{ScopeModeSelected{i}}; },
      96)));

  std::vector<ui::Element<M>> main;
  main.push_back(ui::element(ui::Column<M>(std::move(sections)).spacing(16)));
  main.push_back(ui::element(ui::Column<M>(std::move(scope)).spacing(12).align_items(ui::Alignment::Center)));

  std::vector<ui::Element<M>> col;
  col.push_back(editor::preset_row<M>(presets_));
  col.push_back(ui::element(
      ui::Scrollable<M>(ui::element(ui::Row<M>(std::move(main)).spacing(24).align_items(ui::Alignment::Start)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())));
  return ui::element(ui::Container<M>(ui::element(ui::Column<M>(std::move(col)).spacing(8).height(ui::Length::fill())))
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .padding(ui::Padding::all(24)));
}

void install_stereo_editor() { editor::install_effect_editor<StereoEditorMember>(); }

}  // namespace orvane::stereo
