// The skeleton of an effect editor: what every one of them writes the same
// way (constructor, the ParamChanged / ParamReleased / Preset / Tick arms,
// the preset row's save and load, the title, the subscription, the end of
// open gestures and the window launcher) is written once here. A member
// gives only what is its own:
//
//   struct ChorusEditorMember : editor::EffectParts<ChorusShared> {
//     using Message = std::variant<editor::ParamChanged, editor::ParamReleased,
//                                  editor::Tick, editor::Preset>;
//     static constexpr std::string_view key = "chorus";   // plug-in and preset key
//     static constexpr const char* title = "Orvane Chorus";
//     static constexpr bool ticks = true;     // a Tick at every frame the engine asks for
//     static constexpr auto save_preset = &Chorus::save_preset;  // the plug-in's own two
//     static constexpr auto load_preset = &Chorus::load_preset;  // preset functions
//     using EffectParts::EffectParts;
//     ui::Element<Message> view() const;
//   };
//   using ChorusEditor = editor::EffectEditor<ChorusEditorMember>;
//
// A message of the member's own (or a common one it handles otherwise) goes
// to the member's `on(const X&)`, which returns nothing or the task to run
// after it; the common messages without one take the common arm. A message
// of the variant that neither handles does not compile: the dispatch's
// static_assert names it. A member may also give `first_task()`, the task its
// window starts with.
//
// The editor is the member with the skeleton on top: what the member makes
// public (its own readings for tests) is the editor's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "editor/effect_editor.h"
#include "window/runtime/editor_program.h"

namespace orvane::editor {

// What a member's handlers and view work on: the plug-in's shared record,
// the gestures this window holds open, the preset row; and the common arms,
// for a member that handles a common message itself and still wants them.
template <typename SharedT>
class EffectParts {
 public:
  using Shared = SharedT;

  EffectParts(std::shared_ptr<Shared> shared, std::string_view key)
      : shared_(std::move(shared)), gestures_(shared_->params), presets_(make_preset_panel(std::string(key))) {}

  const PresetPanel& presets() const { return presets_; }

 protected:
  void on_common(const ParamChanged& m) { gestures_.changed(shared_->params, m.id, m.value); }
  void on_common(const ParamReleased& m) { gestures_.end(shared_->params, m.id); }
  // Tick: nothing to apply; the view rebuilt after it reads the current values.
  void on_common(const Tick&) {}

  std::shared_ptr<Shared> shared_;
  Gestures gestures_;
  PresetPanel presets_;
};

template <typename Member>
class EffectEditor : public Member, public SkeletonSubscription<typename Member::Message, Member::ticks> {
 public:
  using Shared = typename Member::Shared;
  using Message = typename Member::Message;

  explicit EffectEditor(std::shared_ptr<Shared> shared) : Member(std::move(shared), Member::key) {}

  ui::Task<Message> update(Message m) {
    return std::visit([this](auto& msg) { return this->dispatch(msg); }, m);
  }

  std::string title() const { return Member::title; }
  // The window goes mid-drag: the host hears the end of every open gesture.
  void end_gestures() { this->gestures_.end_all(this->shared_->params); }

  // The task the window starts with: the member's first_task(), else none.
  ui::Task<Message> first_task() {
    if constexpr (requires(EffectEditor & e) { e.Member::first_task(); }) {
      return Member::first_task();
    } else {
      return ui::Task<Message>::none();
    }
  }

 private:
  // The common arms: the parts' own, and the preset row's, which saves and
  // loads through the member's preset functions.
  using EffectParts<Shared>::on_common;
  void on_common(const Preset& m) {
    handle_preset_action(this->presets_, m.message, preset_ops_for<Member>(this->shared_));
  }

  // The member's arm for the message if it has one, else the common arm.
  template <typename T>
  ui::Task<Message> dispatch(T& msg) {
    if constexpr (requires(EffectEditor & e, T & t) { e.on(t); }) {
      if constexpr (std::is_void_v<decltype(this->on(msg))>) {
        this->on(msg);
        return ui::Task<Message>::none();
      } else {
        return this->on(msg);
      }
    } else {
      static_assert(
          requires(EffectEditor & e, T & t) { e.on_common(t); },
          "EffectEditor: a message of the editor's variant has no handler; give the member an on() for it");
      on_common(msg);
      return ui::Task<Message>::none();
    }
  }
};

// Makes the member's windows open its editor.
// The launcher of an editor: its program built from the plug-in's shared
// record, with the editor's first_task() when it has one.
template <typename Editor, typename Shared>
void install_editor(std::string_view key) {
  window::set_window_launcher(key, window::editor_launcher<Editor>([](const EditorLaunch& launch) {
                                Editor editor(std::static_pointer_cast<Shared>(launch.shared));
                                if constexpr (requires(Editor & e) { e.first_task(); }) {
                                  auto task = editor.first_task();
                                  return std::pair{std::move(editor), std::move(task)};
                                } else {
                                  return std::pair{std::move(editor), ui::Task<typename Editor::Message>::none()};
                                }
                              }));
}

template <typename Member>
void install_effect_editor() {
  install_editor<EffectEditor<Member>, typename Member::Shared>(Member::key);
}

}  // namespace orvane::editor
