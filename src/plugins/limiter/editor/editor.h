// The limiter's editor: the preset row; the input gain fader, the input
// meter, the scrolling history display, the output meter and the output
// volume fader; under them the Mono/Stereo selector, the "Original" and
// "Processed" trace switches, seven knobs and the True Peak selector. A 16 ms
// tick moves the display at real-time speed behind the audio thread; once it
// has caught up, the next tick waits until the engine moves.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/limiter/editor/display.h"
#include "plugins/limiter/shared_state.h"
#include "editor/gestures.h"

namespace orvane::limiter {

struct OriginalToggled {
  bool on = false;
};
struct ProcessedToggled {
  bool on = false;
};

class LimiterEditor {
 public:
  using Message = std::variant<editor::Preset, editor::ParamChanged, editor::ChoiceSelected, editor::ChannelModeToggled,
                               OriginalToggled, ProcessedToggled, editor::ParamReleased, editor::Tick>;
  using Clock = std::chrono::steady_clock;

  explicit LimiterEditor(std::shared_ptr<LimiterShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Limiter"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

  // The tick's smoothing with an explicit time (tests).
  void tick_at(Clock::time_point now);

  DisplayPosition display_position() const { return position_; }
  // Whether the display shows the engine's position (less its lag) already.
  bool at_rest() const;
  bool show_original() const { return show_original_; }
  bool show_processed() const { return show_processed_; }
  const PresetPanel& presets() const { return presets_; }

 private:
  ui::Element<Message> knob(uint32_t id, const char* label, const char* unit, float step, float width = editor::kKnobCellWidth) const;

  std::shared_ptr<LimiterShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
  Clock::time_point last_tick_;
  DisplayPosition position_;
  bool show_original_ = true;
  bool show_processed_ = false;
};

// The interval of the display's tick.
inline constexpr std::chrono::milliseconds kTickInterval{16};

// A digest of what the display shows from the engine: the history's write
// count and position and the levels.
uint64_t limiter_display_digest(const LimiterShared& shared);

// The text under a knob: whole percent for the linking and window knobs,
// else one decimal and the unit ("250.0 ms").
std::string limiter_knob_text(uint32_t id, const char* unit, float value);

// The editor's first state and its first tick.
std::pair<LimiterEditor, ui::Task<LimiterEditor::Message>> limiter_gui_new(std::shared_ptr<LimiterShared> shared);

// Makes the limiter's window open this editor.
void install_limiter_editor();

}  // namespace orvane::limiter
