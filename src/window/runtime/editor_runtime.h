// The editor runtime: one loop, compiled once in the window library, that
// drives any editor program in its window (the program erased behind the
// typed layer of editor_program.h). The window handler sends it ShellEvents
// and polls it on the window thread; window events are only translated and
// queued on arrival, and the widget tree sees them in one batch at the
// frame's Idle, where the editor's update runs, the tree is rebuilt from the
// editor's view when messages came, and the window is redrawn when a redraw
// is due (at most once per frame).
//
// The plug-in side reaches an open editor only by raising the refresh flag
// (one atomic store); the loop exchanges it once per Frame and broadcasts
// one refresh marker to the editor's subscriptions, however often it was
// raised in between.
#pragma once

#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "common/framework/log.h"
#include "common/framework/window_shell.h"
#include "ui/compositor.h"
#include "ui/subscription.h"
#include "ui/task.h"
#include "ui/user_interface.h"
#include "window/runtime/action_runner.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/input_event.h"
#include "window/runtime/launcher.h"
#include "window/runtime/message_proxy.h"
#include "window/runtime/shell_handler.h"
#include "window/runtime/window_state.h"
#include "window/x11/window_record.h"

namespace orvane::window {

using Viewport = ui::Viewport;

// Where a recorded frame goes: the window's surface, or a test's record.
class FrameSink {
 public:
  // Presented, or why the frame did not reach the window.
  using Outcome = ui::PresentOutcome;
  virtual ~FrameSink() = default;
  // Sizes the surface's buffer for a new viewport.
  virtual void configure(const Viewport& viewport) = 0;
  // Shows the frame (sinks that need no text or background colour).
  virtual Outcome present(const ui::RecordedFrame& frame, const Viewport& viewport) {
    (void)frame;
    (void)viewport;
    return Outcome::Presented;
  }
  // Shows what the renderer recorded over `background`.
  virtual Outcome present_frame(ui::Renderer& renderer, const Viewport& viewport, ui::Color background) {
    (void)background;
    return present(renderer.frame(), viewport);
  }
  // Makes the surface again after a loss.
  virtual void recreate(const Viewport& viewport) = 0;
  // The window lost its pixels (uncovered, mapped): the next frame is put
  // whole even where nothing changed.
  virtual void exposed() {}

  // The window's message proxy, handed over by the boot: through it the sink
  // may ask for a redraw or a relayout whenever it needs one. Kept while the
  // sink lives.
  void set_message_proxy(SharedMessageProxy proxy) { proxy_ = std::move(proxy); }
  const SharedMessageProxy& message_proxy() const { return proxy_; }

 private:
  SharedMessageProxy proxy_;
};

// The outcome's name in the presenting error line.
using ui::present_outcome_name;

// The pointer shape the window shows for a widget's interaction.
MouseCursor cursor_for_interaction(ui::MouseInteraction interaction);

// Everything an instance is made of, prepared by the boot.
// What the renderer draws with unless a widget says otherwise: the launch's
// text size (logical pixels) and whether edges are antialiased.
struct RendererDefaults {
  float text_size = 16.0f;
  bool antialiasing = true;
};

template <typename P>
struct InstanceParts {
  P program;
  Receiver<ShellEvent> events;
  StatusCell status;
  SharedFlag refresh_flag;
  Sender<RuntimeAction> actions;
  Sender<WindowCommand> commands;
  std::unique_ptr<ui::Executor> executor;
  std::unique_ptr<FrameSink> sink;
  ui::Clipboard* clipboard = nullptr;  // null: a clipboard that holds nothing
  Viewport viewport;
  uint64_t window_id = 0;
  bool modifier_keys_only = false;
  bool redraw_every_frame = false;
  RawWindowHandles raw_handles{};  // handed to a task's RunWithHandle request
  RendererDefaults renderer_defaults{};
};

// The parts of an instance of any editor: its program erased.
using ErasedInstanceParts = InstanceParts<std::unique_ptr<ErasedProgram>>;

template <EditorProgram P>
ErasedInstanceParts erase_parts(InstanceParts<P> parts) {
  return ErasedInstanceParts{erase_program<P>(std::move(parts.program)),
                             std::move(parts.events),
                             std::move(parts.status),
                             std::move(parts.refresh_flag),
                             std::move(parts.actions),
                             std::move(parts.commands),
                             std::move(parts.executor),
                             std::move(parts.sink),
                             parts.clipboard,
                             parts.viewport,
                             parts.window_id,
                             parts.modifier_keys_only,
                             parts.redraw_every_frame,
                             parts.raw_handles,
                             parts.renderer_defaults};
}

// The loop of one editor window, whatever the editor (editor_runtime.cpp).
class AnyEditorInstance : public InstanceTask {
 public:
  explicit AnyEditorInstance(ErasedInstanceParts parts);
  ~AnyEditorInstance() override;

  // Runs the editor's first task (the one its construction asked for).
  void start_task(ui::Task<ui::AnyMessage> task);

  bool poll() override;
  bool wants_frames() const override;

  // For tests and the benchmark: what the loop holds now.
  const Viewport& viewport() const { return viewport_; }
  bool finished() const { return finished_; }

 private:
  struct NullClipboard : ui::Clipboard {};
  using Message = ui::AnyMessage;

  void start();
  ui::Size logical_size() const { return ui::Size{viewport_.logical_width, viewport_.logical_height}; }
  ui::Clipboard& clipboard() { return clipboard_ ? *clipboard_ : null_clipboard_; }
  void handle(ShellEvent event);
  void on_window_event(WindowEvent event, bool wants_status);
  ui::Cursor tree_cursor() const { return cursor_ ? ui::Cursor::available(*cursor_) : ui::Cursor::unavailable(); }
  void on_idle();
  bool refresh_due();
  void apply_redraw_request(const ui::RedrawRequest& request);
  std::vector<ui::Action<Message>> rebuild(bool forced = true, bool refresh = true, bool* rebuilt = nullptr);
  void collect_task(ui::Task<Message> task, std::vector<ui::Action<Message>>& ready);
  void run_task(ui::Task<Message> task);
  void run_action(ui::Action<Message> action);
  void run_request(ui::RuntimeRequest request);
  void redraw_if_due();
  void redraw_window();
  void present_frame();
  ui::UpdateResult redraw_passes(const ui::Event& redraw_event, ui::Cursor cursor);
  void teardown();

  std::unique_ptr<ErasedProgram> program_;
  Receiver<ShellEvent> events_;
  StatusCell status_;
  SharedFlag refresh_flag_;
  bool refresh_pending_ = false;  // the flag was raised since the last rebuild
  int refresh_waits_ = 0;         // Idles passed since, waiting for the marker's message
  static constexpr int kRefreshWaitFrames = 2;
  // Frames since the flag was last raised: while the plug-in raises it (the
  // audio thread, which may not wake the window) the window ticks at every
  // frame; a second after the last raise it may sleep.
  int quiet_frames_ = 0;
  static constexpr int kLiveFrames = 64;
  std::optional<uint64_t> shown_digest_;  // what the last build showed, for editors that digest it
  Sender<RuntimeAction> actions_;
  Sender<WindowCommand> commands_;
  std::unique_ptr<ui::Executor> executor_;
  std::unique_ptr<FrameSink> sink_;
  ui::Clipboard* clipboard_;
  NullClipboard null_clipboard_;
  Viewport viewport_;
  uint64_t window_id_;
  bool modifier_keys_only_;
  bool redraw_every_frame_;
  RawWindowHandles raw_handles_;
  WindowSync sync_;

  std::unique_ptr<ui::Tracker<Message>> tracker_;
  std::vector<uint64_t> tasks_;
  ui::Renderer renderer_;
  ui::Theme theme_ = ui::Theme::editor();
  std::optional<ui::AnyUiTree> ui_;
  std::vector<input::InputEvent> queue_;
  std::vector<Message> messages_;
  std::optional<ui::Point> cursor_;
  std::optional<ui::Instant> redraw_at_;
  input::ModifierSet modifiers_ = 0;
  uint64_t viewport_version_ = 0;
  uint64_t applied_viewport_version_ = 0;
  ui::MouseInteraction last_interaction_ = ui::MouseInteraction::None;
  bool redraw_requested_ = false;
  bool events_pending_ = false;
  bool started_ = false;
  bool finished_ = false;
};

// The loop of an editor P's window: the erased loop, started with P's own
// first task.
template <EditorProgram P>
class EditorInstance final : public AnyEditorInstance {
 public:
  using Message = typename P::Message;

  explicit EditorInstance(InstanceParts<P> parts) : AnyEditorInstance(erase_parts<P>(std::move(parts))) {}

  void start_task(ui::Task<Message> task) { AnyEditorInstance::start_task(erase_task(std::move(task))); }
};

// Why an editor could not start in its window. The window shell's failure
// path takes it: the opener gets no window, the process goes on.
struct BootError {
  std::string message;
};

// Window ids are unique in the process and start at 1.
uint64_t next_window_id();

// Starts an editor in its window, on the window thread: the executor, the
// channels, the editor (made by `make`, with the window's executor entered so
// that its work lands there) and the instance, driven by the handler it
// returns.
Result<std::unique_ptr<ShellWindowHandler>, BootError> boot_erased_program(
    LaunchState launch, const WindowInfo& info, std::unique_ptr<FrameSink> sink, ui::Clipboard* clipboard,
    const ProgramMaker& make, const ExecutorFactory& executor_factory = make_window_executor,
    RendererDefaults renderer_defaults = {});

// The same for an editor P, whose `make` gives the program and its first task.
template <EditorProgram P, typename Make>
Result<std::unique_ptr<ShellWindowHandler>, BootError> boot_program(
    LaunchState launch, const WindowInfo& info, std::unique_ptr<FrameSink> sink, ui::Clipboard* clipboard, Make&& make,
    const ExecutorFactory& executor_factory = make_window_executor, RendererDefaults renderer_defaults = {}) {
  return boot_erased_program(std::move(launch), info, std::move(sink), clipboard,
                             program_maker<P>(std::forward<Make>(make)), executor_factory, renderer_defaults);
}

}  // namespace orvane::window
