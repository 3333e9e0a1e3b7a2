// The reverb's editor: the preset row, a header with the reverb type, the mix
// knob and the Mono/Stereo selector, and six titled panels of knobs.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "editor/effect_editor.h"
#include "plugins/reverb/shared_state.h"

namespace orvane::reverb {

class ReverbEditor {
 public:
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::ChannelModeToggled,
                               editor::Preset, editor::ChoiceSelected>;

  explicit ReverbEditor(std::shared_ptr<ReverbShared> shared);

  ui::Task<Message> update(Message m);
  ui::Element<Message> view() const;
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Orvane Reverb"; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { gestures_.end_all(shared_->params); }

  const PresetPanel& presets() const { return presets_; }

 private:
  ui::Element<Message> knob(uint16_t id, std::string label) const;
  ui::Element<Message> section_panel(const char* title, std::initializer_list<uint16_t> ids) const;

  std::shared_ptr<ReverbShared> shared_;
  editor::Gestures gestures_;
  PresetPanel presets_;
};

// The type list's index of a name (0 when it is none of them).
size_t reverb_type_index(std::string_view name);

// Makes the reverb's window open this editor.
void install_reverb_editor();

}  // namespace orvane::reverb
