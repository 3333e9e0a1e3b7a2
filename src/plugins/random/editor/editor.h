// The random-note generator's editor: the preset row over four labelled
// lists: note length, pause length, lowest and highest note. Every choice is
// one whole host gesture, so the editor never holds a gesture open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugins/random/editor/install.h"
#include "editor/effect_skeleton.h"
#include "plugins/random/plugin.h"

namespace orvane::random {

// A note-length list chose a name.
struct LengthSelected {
  uint16_t id = 0;
  std::string choice;
};
// A note list chose a MIDI note.
struct NoteSelected {
  uint16_t id = 0;
  uint8_t note = 0;
};

struct RandomEditorMember : editor::EffectParts<RandomShared> {
  using Message = std::variant<LengthSelected, NoteSelected, editor::Preset>;
  static constexpr std::string_view key = kKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  static constexpr auto save_preset = &random::save_preset;
  static constexpr auto load_preset = &random::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
  void on(const LengthSelected& m);
  void on(const NoteSelected& m) { editor::choice_selected(shared_->params, m.id, static_cast<double>(m.note)); }

 private:
  ui::Element<Message> note_length_choices(uint16_t id, const char* label) const;
};

using RandomEditor = editor::EffectEditor<RandomEditorMember>;

// The notes a list offers: first to last inclusive (none when first > last),
// so the lowest-note list stops at the highest note and the highest-note list
// starts at the lowest.
std::vector<uint8_t> note_options(unsigned first, unsigned last);

}  // namespace orvane::random
