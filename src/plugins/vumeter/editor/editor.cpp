#include "plugins/vumeter/editor/editor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/framework/value_text.h"
#include "editor/effect_skeleton.h"
#include "editor/watch_timer.h"
#include "widgets/meters.h"

namespace orvane::vumeter {

namespace {

using Message = VuMeterEditor::Message;
using M = Message;

// The sign, then two decimals zero-padded to at least six characters in all
// ("-06.02", "+20.00", "-100.50"); the C locale's point whatever the host set.
std::string signed_text(double v) {
  std::string digits = format_fixed(std::fabs(v), 2);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  // A value that rounds to zero is not negative.
  const bool negative = v < 0.0 && digits.find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "+") + digits;
}

ui::Element<M> text(std::string content, float size) {
  return ui::element(ui::Text<M>(std::move(content)).size(size).line_height(1.3f));
}

ui::Element<M> readout_row(std::vector<std::string> texts, float spacing) {
  std::vector<ui::Element<M>> row;
  for (std::string& t : texts) row.push_back(text(std::move(t), 11));
  return ui::element(ui::Row<M>(std::move(row)).spacing(spacing).align_items(ui::Alignment::Center));
}

using PanelValues = VuMeterEditor::PanelValues;

constexpr auto kTickInterval = std::chrono::milliseconds(33);

// Every figure the process body publishes, as the timer watches them.
uint64_t figures_digest(const VuShared& shared) {
  editor::Digest d;
  for (const VuReadingSet* set : {&shared.input, &shared.output}) {
    for (const auto* a : {&set->rms_left, &set->rms_right, &set->true_peak_left, &set->true_peak_right,
                          &set->momentary_power, &set->short_term_power, &set->lufs_integrated})
      d.mix(std::bit_cast<uint64_t>(a->load(std::memory_order_relaxed)));
  }
  return d.value();
}

widgets::MeterLevels panel_bars(const PanelValues& v) {
  const float bars[2] = {vu_meter_db(v.rms_left), vu_meter_db(v.rms_right)};
  return widgets::meter_levels(bars, 2);
}

// The panel's readouts: peak L and R, RMS L and R, loudness M, S and I.
std::array<std::string, 7> panel_readouts(const PanelValues& v) {
  return {"L " + vu_level_text(v.peak_left),    "R " + vu_level_text(v.peak_right),
          "L " + vu_level_text(v.rms_left),     "R " + vu_level_text(v.rms_right),
          "M " + vu_loudness_text(v.momentary), "S " + vu_loudness_text(v.short_term),
          "I " + vu_loudness_text(v.integrated)};
}

}  // namespace

VuMeterEditor::PanelValues VuMeterEditor::shown(const VuReadingSet& set) const {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  PanelValues v{set.rms_left.load(kRelaxed),        set.rms_right.load(kRelaxed),
                set.true_peak_left.load(kRelaxed),  set.true_peak_right.load(kRelaxed),
                set.momentary_power.load(kRelaxed), set.short_term_power.load(kRelaxed),
                set.lufs_integrated.load(kRelaxed)};
  // Blocks stopped: each block's RMS and peak read silence at once; the
  // momentary (400 ms) and short-term (3 s) windows empty as silence fills
  // them; gating keeps the integrated loudness as it stands.
  const double stale = rest_.stale_at(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
  if (stale > 0.0) {
    v.rms_left = v.rms_right = v.peak_left = v.peak_right = 0.0;
    v.momentary *= std::max(0.0, 1.0 - stale / 0.4);
    v.short_term *= std::max(0.0, 1.0 - stale / 3.0);
  }
  v.momentary = loudness_of_power(v.momentary);
  v.short_term = loudness_of_power(v.short_term);
  return v;
}

bool VuMeterEditor::at_rest() const {
  for (const VuReadingSet* set : {&shared_->input, &shared_->output}) {
    const PanelValues v = shown(*set);
    if (vu_meter_db(v.rms_left) > -90.0f || vu_meter_db(v.rms_right) > -90.0f || vu_meter_db(v.peak_left) > -90.0f ||
        vu_meter_db(v.peak_right) > -90.0f || vu_loudness_text(v.momentary) != "-inf" ||
        vu_loudness_text(v.short_term) != "-inf")
      return false;
  }
  return true;
}

ui::Task<Message> VuMeterEditor::tick_task(std::optional<uint64_t> seen, bool watch_stall) const {
  editor::WatchPace pace;
  pace.interval = kTickInterval;
  auto digest = editor::digest_with_stall([shared = shared_] { return figures_digest(*shared); },
                                          [shared = shared_] { return shared->blocks.count(); }, watch_stall);
  return editor::watch_timer<M>(std::move(digest), seen, M{editor::Tick{}}, pace);
}

ui::Task<Message> VuMeterEditor::update(Message m) {
  std::visit(ui::overloaded{[](const editor::Tick&) {}}, m);
  const uint64_t seen = figures_digest(*shared_);
  rest_.observe(shared_->blocks.count(), widgets::ReadingsRest::Clock::now());
  const bool resting = at_rest();
  if (rest_.stale() && !resting) return tick_task(std::nullopt, false);
  return tick_task(seen, !resting);
}

namespace {

ui::Element<M> meter_panel(const char* title, const PanelValues& v) {
  std::array<std::string, 7> r = panel_readouts(v);
  std::vector<ui::Element<M>> col;
  col.push_back(text(title, 13));
  col.push_back(ui::element(ui::Container<M>(ui::element(widgets::LevelMeter<M>(2, panel_bars(v))))
                                .width(ui::Length::shrink())
                                .height(ui::Length::fixed(100))));
  col.push_back(readout_row({"Pk", std::move(r[0]), std::move(r[1])}, 8));
  col.push_back(readout_row({"RMS", std::move(r[2]), std::move(r[3])}, 8));
  col.push_back(readout_row({"LUFS", std::move(r[4]), std::move(r[5]), std::move(r[6])}, 6));
  return ui::element(ui::Column<M>(std::move(col)).spacing(6).align_items(ui::Alignment::Center));
}

}  // namespace

float vu_meter_db(double level) {
  if (!(level > 1e-7)) return -90.0f;
  return static_cast<float>(std::clamp(20.0 * std::log10(level), -90.0, 20.0));
}

std::string vu_level_text(double level) {
  const float db = vu_meter_db(level);
  if (db <= -90.0f) return "-inf";
  return signed_text(db);
}

std::string vu_loudness_text(double lufs) {
  if (!std::isfinite(lufs) || !(lufs > -120.0)) return "-inf";
  return signed_text(lufs);
}

uint64_t VuMeterEditor::shown_digest() const {
  editor::Digest d;
  for (const VuReadingSet* set : {&shared_->input, &shared_->output}) {
    const PanelValues v = shown(*set);
    d.mix(widgets::meter_levels_key(panel_bars(v)));
    for (const std::string& t : panel_readouts(v)) d.mix(static_cast<uint64_t>(std::hash<std::string>{}(t)));
  }
  return d.value();
}

ui::Element<Message> VuMeterEditor::view() const {
  std::vector<ui::Element<M>> panels;
  panels.push_back(meter_panel("Input", shown(shared_->input)));
  panels.push_back(meter_panel("Output", shown(shared_->output)));
  return ui::element(
      ui::Container<M>(ui::element(ui::Row<M>(std::move(panels)).spacing(24).align_items(ui::Alignment::Center)))
          .width(ui::Length::fill())
          .height(ui::Length::fill())
          .padding(ui::Padding::all(16))
          .center());
}

void install_vumeter_editor() { editor::install_editor<VuMeterEditor, VuShared>(VuMeterEditor::key); }

}  // namespace orvane::vumeter
