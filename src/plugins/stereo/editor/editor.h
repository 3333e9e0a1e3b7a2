// The stereo processor's editor: the preset row; on the left the gain, delay
// and character sections, each with its on/off switch and knobs (a "Solo"
// box under each band gain), then the output volume and the monitor mode; on
// the right the scope and its mode. A timer at the frame's pace follows the
// scope: it ticks only when the snapshot the processor published (or a
// section switch) differs from what the last tick saw, so silence, or a host
// not processing, leaves the window still.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <variant>

#include "plugins/stereo/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/stereo/editor/scope.h"
#include "plugins/stereo/shared_state.h"
#include "plugins/stereo/plugin.h"

namespace orvane::stereo {

struct GainSectionToggled {
  bool on = false;
};
struct DelaySectionToggled {
  bool on = false;
};
struct CharacterSectionToggled {
  bool on = false;
};
struct ScopeModeSelected {
  size_t index = 0;
};

using StereoMessage = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Tick, editor::Preset,
                                   GainSectionToggled, DelaySectionToggled, CharacterSectionToggled, ScopeModeSelected>;

// A digest of what the view reads from the engine beside the parameter
// store: the scope snapshot's samples, count and peak, and the section
// switches. The snapshot's sequence is left out: the same samples published
// again (silence) are the same picture.
uint64_t stereo_display_digest(const StereoShared& shared);

// The editor's timer: every frame interval it takes the digest, and gives one
// Tick once it differs from `seen` (at the first look when nothing was
// seen); unchanged looks repeat at the frame's pace, every 100 ms after a
// while.
ui::Task<StereoMessage> stereo_tick_task(std::shared_ptr<const StereoShared> shared,
                                         std::optional<uint64_t> seen = std::nullopt);

struct StereoEditorMember : editor::EffectParts<StereoShared> {
  using Message = StereoMessage;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  // No Tick subscription: the tick task below paces the scope.
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &stereo_preset_save;
  static constexpr auto load_preset = &stereo_preset_load;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;
  // A Tick changes nothing of the editor's own; what the view shows beside
  // its scope mode is in shown_digest: the parameters, the section switches
  // and the scope's snapshot. The window rebuilds after a Tick only when
  // that moved.
  bool changes_view(const Message& m) const { return !std::holds_alternative<editor::Tick>(m); }
  uint64_t shown_digest() const;

  uint8_t scope_mode() const { return scope_mode_; }

 protected:
  // The window's first tick.
  ui::Task<Message> first_task() const { return stereo_tick_task(shared_); }
  // The solo boxes and the monitor mode are whole gestures; a knob is dragged.
  void on(const editor::ParamChanged& m);
  void on(const GainSectionToggled& m);
  void on(const DelaySectionToggled& m);
  void on(const CharacterSectionToggled& m);
  void on(const ScopeModeSelected& m);
  ui::Task<Message> on(const editor::Tick&) const;

 private:
  ui::Element<Message> knob(uint32_t id, const char* label) const;

  uint8_t scope_mode_ = kPolarSample;  // every window starts with "Polar Sample"
};

using StereoEditor = editor::EffectEditor<StereoEditorMember>;

}  // namespace orvane::stereo
