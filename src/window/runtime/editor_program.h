// An editor program as the runtime drives it, and the launch of one in its
// window. The runtime's loop (editor_runtime.h) is compiled once, in the
// window library, for every editor: it holds the editor behind the erased
// program below, whose messages are the toolkit's `AnyMessage`. What each
// editor compiles is only the thin typed layer over it: `TypedProgram<P>`
// hands the editor's own update, view and subscription their own message
// type, and the launchers turn the editor's maker into the erased one.
//
// This is the header an editor includes to be launched; it leaves out the
// loop itself, the window's presentation and the X11 shell.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/base/result.h"
#include "common/framework/window_shell.h"
#include "ui/executor.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/widget.h"
#include "window/runtime/window_launcher.h"

namespace orvane::window {

// What the runtime needs of an editor: its message type, an update that may
// ask for work, a view, the event sources it listens to and its title. An
// editor that opens host gestures also ends them (end_gestures), which the
// runtime calls before the editor goes, since a window closed mid-drag never
// delivers the release.
template <typename P>
concept EditorProgram = requires(P& p, const P& cp, typename P::Message m) {
  { p.update(std::move(m)) } -> std::same_as<ui::Task<typename P::Message>>;
  { cp.view() } -> std::same_as<ui::Element<typename P::Message>>;
  { cp.subscription() } -> std::same_as<ui::Subscription<typename P::Message>>;
  { cp.title() } -> std::convertible_to<std::string>;
};

template <typename P>
concept EndsGestures = requires(P& p) {
  p.end_gestures();
};

// An editor that can tell that a message changes nothing of its view beyond
// what its shown_digest covers (a display's tick that copies the engine's
// figures): a frame whose messages all say so rebuilds and redraws nothing
// unless that digest moved (or, without one, the refresh flag was raised).
template <typename P>
concept TellsViewChanges = requires(const P& cp, const typename P::Message& m) {
  { cp.changes_view(m) } -> std::convertible_to<bool>;
};

// An editor that digests what its view reads from outside itself (the
// parameter store, the engine's figures) at the precision the view shows it
// (pixels, texts): a raised refresh flag, or a tick that changed nothing of
// its own, rebuilds only when the digest differs from the last build's.
template <typename P>
concept DigestsShownValues = requires(const P& cp) {
  { cp.shown_digest() } -> std::convertible_to<uint64_t>;
};

// An editor whose subscription is built erased, once for every editor (the
// skeletons' refresh ticks): the runtime takes it instead of erasing the
// typed one, which stays the editor's own for its tests.
template <typename P>
concept SubscribesErased = requires(const P& cp) {
  { cp.erased_subscription() } -> std::same_as<ui::Subscription<ui::AnyMessage>>;
};

// An editor program with its message type erased: what the runtime's loop
// calls. Every message it is given is of the editor's own type.
class ErasedProgram {
 public:
  virtual ~ErasedProgram();
  virtual ui::Task<ui::AnyMessage> update(ui::AnyMessage message) = 0;
  virtual ui::AnyElement view() const = 0;
  virtual ui::Subscription<ui::AnyMessage> subscription() const = 0;
  virtual std::string title() const = 0;
  // Whether `message` may change the view (an editor that cannot tell: yes).
  virtual bool changes_view(const ui::AnyMessage& message) const { return true; }
  // The digest of what the view shows of the outside; none for an editor
  // that keeps none.
  virtual std::optional<uint64_t> shown_digest() const { return std::nullopt; }
  virtual void end_gestures() {}
};

// A message of the editor's own type, erased.
template <typename M>
ui::AnyMessage erase_one(M message) {
  return ui::AnyMessage::of<M>(std::move(message));
}

// The actions of a task of the editor's messages, each one erased: a message
// is put behind AnyMessage, every other action passes as it is (compiled
// once, editor_program.cpp).
ui::Action<ui::AnyMessage> erase_action(ui::OperationAction&& operation);
ui::Action<ui::AnyMessage> erase_action(ui::RequestAction&& request);
ui::Action<ui::AnyMessage> erase_action(ui::CloseWindowAction);
ui::Action<ui::AnyMessage> erase_action(ui::AnyMessage&& message);

template <typename M>
class ErasedActions final : public ui::Stream<ui::Action<ui::AnyMessage>> {
 public:
  explicit ErasedActions(ui::BoxStream<ui::Action<M>> inner) : inner_(std::move(inner)) {}
  ui::Poll<ui::Action<ui::AnyMessage>> poll(const ui::Waker& waker) override {
    using Erased = ui::Poll<ui::Action<ui::AnyMessage>>;
    ui::Poll<ui::Action<M>> p = inner_->poll(waker);
    if (!p.is_item()) return p.is_end() ? Erased::end() : Erased::pending();
    ui::Action<M>& a = *p.item;
    if (auto* o = std::get_if<0>(&a)) return Erased::ready(erase_action(erase_one<M>(std::move(o->message))));
    if (auto* op = std::get_if<1>(&a)) return Erased::ready(erase_action(std::move(*op)));
    if (auto* r = std::get_if<3>(&a)) return Erased::ready(erase_action(std::move(*r)));
    return Erased::ready(erase_action(ui::CloseWindowAction{}));
  }

 private:
  ui::BoxStream<ui::Action<M>> inner_;
};

// A task of the editor's messages as the runtime runs it.
template <typename M>
ui::Task<ui::AnyMessage> erase_task(ui::Task<M> task) {
  if constexpr (std::is_same_v<M, ui::AnyMessage>) {
    return task;
  } else {
    if (task.is_none()) return ui::Task<ui::AnyMessage>::none();
    return ui::Task<ui::AnyMessage>(std::make_unique<ErasedActions<M>>(std::move(task).into_stream()));
  }
}

// The editor's subscriptions as the runtime tracks them: each recipe mapped
// by the one function that erases its messages, so a recipe declared again
// keeps its identity.
template <typename M>
ui::Subscription<ui::AnyMessage> erase_subscription(ui::Subscription<M> subscription) {
  if constexpr (std::is_same_v<M, ui::AnyMessage>) {
    return subscription;
  } else {
    return std::move(subscription).template map<ui::AnyMessage>(&erase_one<M>);
  }
}

// The typed layer over one editor: its own message type in and out.
template <EditorProgram P>
class TypedProgram final : public ErasedProgram {
 public:
  using Message = typename P::Message;

  explicit TypedProgram(P program) : program_(std::move(program)) {}

  ui::Task<ui::AnyMessage> update(ui::AnyMessage message) override {
    return erase_task(program_.update(std::move(message).take<Message>()));
  }
  ui::AnyElement view() const override { return program_.view(); }
  ui::Subscription<ui::AnyMessage> subscription() const override {
    if constexpr (SubscribesErased<P>) {
      return program_.erased_subscription();
    } else {
      return erase_subscription(program_.subscription());
    }
  }
  std::string title() const override { return program_.title(); }
  bool changes_view(const ui::AnyMessage& message) const override {
    if constexpr (TellsViewChanges<P>) {
      return program_.changes_view(message.get<Message>());
    } else {
      return true;
    }
  }
  std::optional<uint64_t> shown_digest() const override {
    if constexpr (DigestsShownValues<P>) {
      return static_cast<uint64_t>(program_.shown_digest());
    } else {
      return std::nullopt;
    }
  }
  void end_gestures() override {
    if constexpr (EndsGestures<P>) program_.end_gestures();
  }

 private:
  P program_;
};

template <EditorProgram P>
std::unique_ptr<ErasedProgram> erase_program(P program) {
  return std::make_unique<TypedProgram<P>>(std::move(program));
}

// The refresh marker's subscription: the editor's message for every marker.
template <typename M>
ui::Subscription<M> shell_event_subscription(std::optional<M> (*on_marker)(const ui::RuntimeEvent&)) {
  return ui::listen_with<M>(on_marker);
}

// `tick` for every refresh marker, the subscription already erased: the
// recipe is compiled once (editor_program.cpp) for every editor that ticks.
ui::Subscription<ui::AnyMessage> refresh_ticks(ui::AnyMessage tick);

// Whether `event` is the refresh marker, which the input translation never
// produces.
inline bool is_refresh_marker(const ui::RuntimeEvent& event) {
  return std::holds_alternative<ui::RefreshMarker>(event.event);
}

// Makes the window's task executor; may throw when its threads cannot start.
using ExecutorFactory = std::function<std::unique_ptr<ui::Executor>()>;
std::unique_ptr<ui::Executor> make_window_executor();

// An editor and its first task, erased.
struct ErasedBoot {
  std::unique_ptr<ErasedProgram> program;
  ui::Task<ui::AnyMessage> first_task;
};
// Builds the editor from the opener's launch record, with the window's
// executor entered so that its work lands there.
using ProgramMaker = std::function<ErasedBoot(const EditorLaunch&)>;

// The erased maker of an editor P from its own `make`, which gives the
// program and its first task (a pair).
template <EditorProgram P, typename Make>
ProgramMaker program_maker(Make make) {
  return [make = std::move(make)](const EditorLaunch& launch) mutable {
    auto made = make(launch);
    return ErasedBoot{erase_program<P>(std::move(made.first)), erase_task(std::move(made.second))};
  };
}

// The launch step of an editor window: the fonts, the window's presentation
// and clipboard, and the boot of the program `make` gives (launch.cpp).
Result<std::unique_ptr<WindowHandler>> launch_program(LaunchState state, X11Window& window, const ProgramMaker& make,
                                                      const ExecutorFactory& executors = make_window_executor);
WindowLauncher program_launcher(ProgramMaker make, ExecutorFactory executors = make_window_executor);

// The launch step for an editor program P; `make` builds the program and its
// first task from the opener's launch record (as boot_program takes it).
// (`State` is LaunchState, named by a parameter so that this header needs
// only its declaration.)
template <EditorProgram P, typename Make, std::same_as<LaunchState> State>
Result<std::unique_ptr<WindowHandler>> launch_editor(State state, X11Window& window, Make& make,
                                                     const ExecutorFactory& executors = make_window_executor) {
  return launch_program(std::move(state), window, program_maker<P>(make), executors);
}

// The launcher an editor installs for its plug-in key:
// set_window_launcher(key, editor_launcher<Program>(make)).
template <EditorProgram P, typename Make>
WindowLauncher editor_launcher(Make make, ExecutorFactory executors = make_window_executor) {
  return program_launcher(program_maker<P>(std::move(make)), std::move(executors));
}

}  // namespace orvane::window
