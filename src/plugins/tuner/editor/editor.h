// The tuner's editor: the preset row above a read-only display of the latest
// reading: the nearest note in large type, the frequency, the offset in cents,
// the clarity, and a meter filled from its centre towards the offset. The
// display follows the engine: a hop that produced a reading raises the
// window's refresh flag, and the next frame rebuilds the view once, however
// many hops came in between.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/tuner/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/tuner/plugin.h"

namespace orvane::tuner {

// The name and octave of the note nearest a fractional note number ("A4" for
// 69, "C-1" for 0); "--" for a number that is not finite and above 0.
std::string midi_note_name(float note);

// What the display shows of one look at the readouts.
struct TunerReadouts {
  std::string note;       // "A4", or "--"
  std::string frequency;  // "445.0 Hz", or "-- Hz"
  std::string cents;      // "+20 cents", "-0 cents", or "--"
  std::string clarity;    // "clarity: 87%"
  float meter = 0.0f;     // the offset held to [-50, 50]; 0 without a pitch
};

// Reads each readout once (relaxed: the audio thread writes them one by one).
TunerReadouts read_tuner_readouts(const TunerShared& shared);

struct TunerEditorMember : editor::EffectParts<TunerShared> {
  using Message = std::variant<editor::Tick, editor::Preset>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  // No Tick subscription: a frame that finds the refresh flag raised rebuilds
  // the view once on its own, which reads the figures afresh (a Tick would
  // build it twice).
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &tuner::save_preset;
  static constexpr auto load_preset = &tuner::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;
};

using TunerEditor = editor::EffectEditor<TunerEditorMember>;

}  // namespace orvane::tuner
