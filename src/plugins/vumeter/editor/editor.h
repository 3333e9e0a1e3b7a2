// The VU meter's editor: a display without controls. Two panels, "Input" and
// "Output", each with a two-bar meter of the RMS levels and the peak, RMS and
// loudness readouts under it. The processor raises the window's refresh flag
// after every block, so each frame shows the latest figures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "editor/effect_editor.h"
#include "ui/overloaded.h"
#include "plugins/vumeter/processor.h"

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

  static constexpr std::string_view key = "vumeter";

  ui::Task<Message> update(Message m) {
    // Tick: nothing to apply; the view rebuilt after it reads the meters afresh.
    std::visit(ui::overloaded{[](const editor::Tick&) {}}, m);
    return ui::Task<Message>::none();
  }
  ui::Element<Message> view() const;
  // What the view shows of the figures: the bars' quantised levels and the
  // readouts' texts. A raised refresh flag whose figures give the same
  // digest rebuilds nothing.
  uint64_t shown_digest() const;
  // None: a frame that finds the refresh flag raised rebuilds the view once
  // on its own, which reads the figures afresh (a Tick would build it twice).
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane VU"; }

 private:
  std::shared_ptr<VuShared> shared_;
};

// Makes the VU meter's window open this editor.
void install_vumeter_editor();

}  // namespace orvane::vumeter
