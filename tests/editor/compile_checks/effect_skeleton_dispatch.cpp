// Compiled only, never run: an effect editor whose variant holds a message
// its member does not handle must not build. CHECK picks the member:
//   0  every message handled (the member's own by its on(), the common ones
//      by the skeleton): must compile under the same flags
//   1  the member's own message without its on(): must fail, on the
//      skeleton's "has no handler"
#include <string_view>
#include <variant>

#include "editor/effect_skeleton.h"
#include "plugins/chorus/plugin.h"
#include "plugins/chorus/processor.h"

namespace orvane::compile_check {

// A message of the member's own.
struct Nudged {
  uint16_t id = 0;
};

struct Member : editor::EffectParts<chorus::ChorusShared> {
  using Message = std::variant<editor::ParamChanged, editor::ParamReleased, editor::Tick, editor::Preset, Nudged>;
  static constexpr std::string_view key = "chorus";
  static constexpr const char* title = "Check";
  static constexpr bool ticks = true;
  static constexpr auto save_preset = &chorus::Chorus::save_preset;
  static constexpr auto load_preset = &chorus::Chorus::load_preset;

  using EffectParts::EffectParts;
  ui::Element<Message> view() const;

 protected:
#if CHECK == 0
  void on(const Nudged& m) { gestures_.end(shared_->params, m.id); }
#endif
};

using Editor = editor::EffectEditor<Member>;

// Instantiates the dispatch for every message of the variant.
ui::Task<Editor::Message> update(Editor& editor, Editor::Message m) { return editor.update(std::move(m)); }

}  // namespace orvane::compile_check
