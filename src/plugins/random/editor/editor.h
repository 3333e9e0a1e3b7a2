// The random-note generator's editor: the preset row over four labelled
// lists: note length, pause length, lowest and highest note. Every choice is
// one whole host gesture, so the editor never holds a gesture open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "editor/effect_editor.h"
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

class RandomEditor {
 public:
  using Message = std::variant<LengthSelected, NoteSelected, editor::Preset>;

  explicit RandomEditor(std::shared_ptr<RandomShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Random"; }

 private:
  ui::Element<Message> note_length_choices(uint16_t id, const char* label) const;

  std::shared_ptr<RandomShared> shared_;
  PresetPanel presets_;
};

// The notes a list offers: first to last inclusive (none when first > last),
// so the lowest-note list stops at the highest note and the highest-note list
// starts at the lowest.
std::vector<uint8_t> note_options(unsigned first, unsigned last);

// Makes the random generator's window open this editor.
void install_random_editor();

}  // namespace orvane::random
