// The delay's editor: the preset row over one row of controls: Mono/Stereo,
// the time mode (milliseconds or note division), the time knob of that mode,
// Feedback and Dry/Wet.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/delay/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/delay/shared_state.h"
#include "plugins/delay/plugin.h"

namespace orvane::delay {

struct DelayEditorMember : editor::EffectParts<DelayShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::ToggleChanged,
                               editor::ChannelModeToggled, editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &delay_save_preset;
  static constexpr auto load_preset = &delay_load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
  void on(const editor::ToggleChanged& m) { editor::toggle_changed(shared_->params, m.id, m.on); }
  void on(const editor::ChannelModeToggled& m) {
    editor::channel_mode_toggled(shared_->params, shared_->layout, m.stereo);
  }
};

using DelayEditor = editor::EffectEditor<DelayEditorMember>;

// The time knob's value text: the division name in note mode, "375 ms" else.
std::string delay_time_text(bool note_mode, double v);

}  // namespace orvane::delay
