// The flanger's editor: the preset row above the input fader and meter, four
// rows of knobs, lists, period selectors and switches for the 27 parameters,
// and the output meter and fader. The meters follow the audio: the processor
// raises the window's refresh flag after every block, and each frame that
// finds it raised rebuilds the view once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/flanger/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/flanger/plugin.h"
#include "plugins/flanger/processor.h"
#include "widgets/meters.h"

namespace orvane::flanger {

// A switch flipped to its new state: one whole gesture setting 1.0 or 0.0.
struct ParamToggled {
  uint16_t id = 0;
  bool on = false;
};
// A list entry or selector cell chosen, already turned into the parameter's
// value (minimum + index, held to the range): one whole gesture.
struct ChoiceSelected {
  uint16_t id = 0;
  double value = 0.0;
};

struct FlangerEditorMember : editor::EffectParts<FlangerShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, ParamToggled, ChoiceSelected, editor::Tick,
                               editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  // No Tick subscription: the meters' own timer ticks when they moved.
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &flanger::save_preset;
  static constexpr auto load_preset = &flanger::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;
  // What the view reads beside the editor's own state, as it shows it: every
  // parameter's value, the channel count and the meters' bars and readouts.
  // A raised refresh flag, or a Tick of the meters' timer, that leaves it
  // the same rebuilds nothing.
  uint64_t shown_digest() const;
  bool changes_view(const Message& m) const { return !std::holds_alternative<editor::Tick>(m); }
  // The meters' timer: a Tick once the levels moved (at most every 33 ms),
  // or once blocks stopped coming while they are up, when the meters fall
  // to the floor as silence would put them.
  ui::Task<Message> first_task() const { return meter_task(std::nullopt, true); }
  // Input left and right, output left and right, as the meters show them.
  std::array<float, 4> shown_levels() const;

 protected:
  void on(const ParamToggled& m) { editor::toggle_changed(shared_->params, m.id, m.on); }
  // A click on a list or a cell is one whole gesture, as every choice.
  void on(const ChoiceSelected& m) {
    editor::choice_selected(shared_->params, m.id, m.value);
    shared_->params.notifier.post(HostNotifier::kMarkDirty);
  }
  ui::Task<Message> on(const editor::Tick&);

 private:
  ui::Task<Message> meter_task(std::optional<uint64_t> seen, bool watch_stall) const;
  widgets::ReadingsRest rest_;

  ui::Element<Message> knob(uint32_t id, const char* label) const;
  ui::Element<Message> fader(uint32_t id, const char* label) const;
  ui::Element<Message> period_selector(uint32_t id) const;
  ui::Element<Message> choice_row(uint32_t id, const char* label, std::span<const std::string_view> options) const;
  ui::Element<Message> toggle_row(uint32_t id, const char* label) const;
};

using FlangerEditor = editor::EffectEditor<FlangerEditorMember>;

// The value a choice of option `index` stands for on parameter `id`:
// minimum + index, held to the row's range.
double flanger_choice_value(uint32_t id, size_t index);

// The value text under a knob of parameter `id` ("0.25 Hz", "180°", "50%").
std::string flanger_knob_text(uint32_t id, double value);

}  // namespace orvane::flanger
