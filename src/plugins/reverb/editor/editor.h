// The reverb's editor: the preset row, a header with the reverb type, the mix
// knob and the Mono/Stereo selector, and six titled panels of knobs.
#pragma once

#include <memory>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/reverb/editor/install.h"
#include "common/base/result.h"
#include "editor/effect_skeleton.h"
#include "plugins/reverb/shared_state.h"
#include "plugins/reverb/plugin.h"

namespace orvane::reverb {

struct ReverbEditorMember : editor::EffectParts<ReverbShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::ChannelModeToggled, editor::Preset,
                               editor::ChoiceSelected>;
  static constexpr std::string_view key = kPluginKey;
  static constexpr const char* title = kPluginTitle;
  static constexpr bool ticks = false;
  // Presets in the reverb's own format; a load also takes the channel count.
  static Result<void> save_preset(const ReverbShared& shared, const std::filesystem::path& path);
  static Result<void> load_preset(ReverbShared& shared, const std::filesystem::path& path);

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
  // Every change the window makes tells the engine's layout to look again.
  void on(const editor::ParamChanged& m);
  void on(const editor::ChannelModeToggled& m);
  void on(const editor::ChoiceSelected& m);

 private:
  ui::Element<Message> knob(uint16_t id, std::string label) const;
  ui::Element<Message> section_panel(const char* title, std::initializer_list<uint16_t> ids) const;
};

using ReverbEditor = editor::EffectEditor<ReverbEditorMember>;

// The type list's index of a name (0 when it is none of them).
size_t reverb_type_index(std::string_view name);

}  // namespace orvane::reverb
