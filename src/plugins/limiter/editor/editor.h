// The limiter's editor: the preset row; the input gain fader, the input
// meter, the scrolling history display, the output meter and the output
// volume fader; under them the Mono/Stereo selector, the "Original" and
// "Processed" trace switches, seven knobs and the True Peak selector. A 33 ms
// tick moves the display at real-time speed behind the audio thread; once it
// has caught up, the next tick waits until the engine moves.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/limiter/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/limiter/editor/display.h"
#include "plugins/limiter/shared_state.h"
#include "plugins/limiter/plugin.h"
#include "editor/gestures.h"
#include "widgets/meters.h"

namespace orvane::limiter {

struct OriginalToggled {
  bool on = false;
};
struct ProcessedToggled {
  bool on = false;
};

struct LimiterEditorMember : editor::EffectParts<LimiterShared> {
  using Message = std::variant<editor::Preset, editor::ParamChanged, editor::ChoiceSelected, editor::ChannelModeToggled,
                               OriginalToggled, ProcessedToggled, editor::ParamReleased, editor::Tick>;
  using Clock = std::chrono::steady_clock;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  // No Tick subscription: the tick task paces the display.
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &limiter_save_preset;
  static constexpr auto load_preset = &limiter_load_preset;

  LimiterEditorMember(std::shared_ptr<LimiterShared> shared, std::string_view key);
  ui::Element<Message> view() const;
  // A Tick moves only the display's position; what the view shows beside
  // the editor's own switches is in shown_digest: the parameters, that
  // position and the meters' bars and readouts. The window rebuilds after a
  // Tick only when that moved.
  bool changes_view(const Message& m) const { return !std::holds_alternative<editor::Tick>(m); }
  uint64_t shown_digest() const;

  // The tick's smoothing with an explicit time (tests).
  void tick_at(Clock::time_point now);

  DisplayPosition display_position() const { return position_; }
  // Whether the display shows the engine's position (less its lag) already.
  bool at_rest() const;
  // Whether the meters show silence.
  bool meters_at_rest() const;
  bool show_original() const { return show_original_; }
  bool show_processed() const { return show_processed_; }

 protected:
  // The window's first tick.
  ui::Task<Message> first_task() const;
  // Every parameter goes through the limiter's own setter, which keeps the
  // settings the engine derives from them in step.
  void on(const editor::ParamChanged& m);
  void on(const editor::ChoiceSelected& m);
  void on(const editor::ChannelModeToggled& m);
  void on(const OriginalToggled& m) { show_original_ = m.on; }
  void on(const ProcessedToggled& m) { show_processed_ = m.on; }
  ui::Task<Message> on(const editor::Tick&);

 private:
  // The knob cell of a row: its editor label over the knob, its editor text
  // under it.
  ui::Element<Message> knob(uint32_t id, float step, float width = editor::kKnobCellWidth) const;

  Clock::time_point last_tick_ = Clock::now();
  DisplayPosition position_;
  // The meters' levels (input left, right, output left, right) as the last
  // tick read them, at the floor once blocks stopped coming.
  std::array<float, 4> levels_;
  widgets::ReadingsRest rest_;
  bool show_original_ = true;
  bool show_processed_ = false;
};

using LimiterEditor = editor::EffectEditor<LimiterEditorMember>;

// The interval of the display's tick: thirty a second, as the analysers of
// the other dynamics editors (the history moves about two device pixels a
// tick at 48 kHz; every frame's tick would redraw it twice as often).
inline constexpr std::chrono::milliseconds kTickInterval{33};

// A digest of what the display shows from the engine: the history's write
// count and position and the levels.
uint64_t limiter_display_digest(const LimiterShared& shared);

}  // namespace orvane::limiter
