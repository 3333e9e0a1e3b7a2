// The VU meter's editor: a display without controls. Two panels, "Input" and
// "Output", each with a two-bar meter of the RMS levels and the peak, RMS and
// loudness readouts under it. A 33 ms timer ticks whenever the figures the
// processor publishes moved (silence, once its windows have emptied, moves
// nothing), and notices when blocks stop coming: the bars and readouts then
// fall as silence would (the integrated loudness stays).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/vumeter/editor/install.h"
#include "editor/effect_editor.h"
#include "ui/overloaded.h"
#include "plugins/vumeter/processor.h"
#include "plugins/vumeter/plugin.h"
#include "widgets/meters.h"

namespace orvane::vumeter {

// A linear level as the bars take it: 20·log10(x) held to [-90, +20] dB,
// -90 for x at or below 1e-7.
float vu_meter_db(double level);
// A level readout: the level in dB with its sign, two decimals and at least
// six characters ("-06.02", "+00.00", "+20.00"), "-inf" at -90 dB and below.
std::string vu_level_text(double level);
// A loudness readout in LUFS, as the level's ("-23.00", "-100.50"); "-inf"
// at -120 and below and for a value that is not finite.
std::string vu_loudness_text(double lufs);

class VuMeterEditor {
 public:
  using Message = std::variant<editor::Tick>;

  explicit VuMeterEditor(std::shared_ptr<VuShared> shared) : shared_(std::move(shared)) {}

  static constexpr std::string_view key = kPluginKey;

  // Tick: takes the block count in; the view rebuilt after it reads the
  // meters afresh. The next tick comes at once while readings fall, else
  // once the figures move or (while they are up) blocks stop.
  ui::Task<Message> update(Message m);
  ui::Task<Message> first_task() const { return tick_task(std::nullopt, true); }
  ui::Element<Message> view() const;
  // What the view shows of the figures: the bars' quantised levels and the
  // readouts' texts. A raised refresh flag whose figures give the same
  // digest rebuilds nothing.
  uint64_t shown_digest() const;
  // A Tick changes nothing beyond what shown_digest covers.
  bool changes_view(const Message&) const { return false; }
  // None: the timer's Tick rebuilds the view, which reads the figures afresh.
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return kPluginTitle; }

  // The figures of one side as the view shows them now: the published ones,
  // or, once blocks stopped coming, as silence would have left them.
  struct PanelValues {
    double rms_left, rms_right, peak_left, peak_right, momentary, short_term, integrated;
  };
  PanelValues shown(const VuReadingSet& set) const;
  // Whether every bar and readout but the integrated loudness shows nothing.
  bool at_rest() const;

 private:
  ui::Task<Message> tick_task(std::optional<uint64_t> seen, bool watch_stall) const;

  std::shared_ptr<VuShared> shared_;
  widgets::ReadingsRest rest_;
};

}  // namespace orvane::vumeter
