#include "window/runtime/editor_runtime.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace orvane::window {

namespace {

using Message = ui::AnyMessage;

}  // namespace

ErasedProgram::~ErasedProgram() = default;

std::unique_ptr<ui::Executor> make_window_executor() { return std::make_unique<ui::Executor>(2); }

uint64_t next_window_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

MouseCursor cursor_for_interaction(ui::MouseInteraction interaction) {
  using I = ui::MouseInteraction;
  switch (interaction) {
    case I::Hidden: return MouseCursor::Hidden;
    case I::Help: return MouseCursor::Help;
    case I::Pointer: return MouseCursor::Pointer;
    case I::Progress:
    case I::Wait: return MouseCursor::Wait;
    case I::Cell: return MouseCursor::Cell;
    case I::Crosshair: return MouseCursor::Crosshair;
    case I::Text: return MouseCursor::Text;
    case I::Alias: return MouseCursor::Alias;
    case I::Copy: return MouseCursor::Copy;
    case I::Move: return MouseCursor::Move;
    case I::NoDrop: return MouseCursor::NoDrop;
    case I::NotAllowed: return MouseCursor::NotAllowed;
    case I::Grab:
    case I::Grabbing: return MouseCursor::Grabbing;
    case I::ResizingHorizontally: return MouseCursor::ResizeEastWest;
    case I::ResizingVertically: return MouseCursor::ResizeNorthSouth;
    case I::ResizingDiagonallyUp: return MouseCursor::ResizeDiagonalF;
    case I::ResizingDiagonallyDown: return MouseCursor::ResizeDiagonalB;
    case I::ResizingColumn: return MouseCursor::ResizeColumn;
    case I::ResizingRow: return MouseCursor::ResizeRow;
    case I::AllScroll: return MouseCursor::AllScroll;
    case I::ZoomIn: return MouseCursor::ZoomIn;
    case I::ZoomOut: return MouseCursor::ZoomOut;
    default: return MouseCursor::Default;
  }
}

AnyEditorInstance::AnyEditorInstance(ErasedInstanceParts parts)
    : program_(std::move(parts.program)),
      events_(std::move(parts.events)),
      status_(std::move(parts.status)),
      refresh_flag_(std::move(parts.refresh_flag)),
      actions_(std::move(parts.actions)),
      commands_(std::move(parts.commands)),
      executor_(std::move(parts.executor)),
      sink_(std::move(parts.sink)),
      clipboard_(parts.clipboard),
      viewport_(parts.viewport),
      window_id_(parts.window_id),
      modifier_keys_only_(parts.modifier_keys_only),
      redraw_every_frame_(parts.redraw_every_frame),
      raw_handles_(parts.raw_handles) {
  const RendererDefaults& d = parts.renderer_defaults;
  if (std::isfinite(d.text_size) && d.text_size > 0.0f) renderer_.set_default_text_size(d.text_size);
  renderer_.set_antialiasing(d.antialiasing);
  tracker_ = std::make_unique<ui::Tracker<Message>>(*executor_, [sender = actions_, this](Message m) {
    return sender.send(RuntimeAction{[this, m = std::move(m)]() mutable { messages_.push_back(std::move(m)); }});
  });
}

AnyEditorInstance::~AnyEditorInstance() { teardown(); }

// Runs the editor's first task (the one its construction asked for).
void AnyEditorInstance::start_task(ui::Task<ui::AnyMessage> task) { run_task(std::move(task)); }

bool AnyEditorInstance::poll() {
  if (!started_) start();
  while (!finished_) {
    std::optional<ShellEvent> event = events_.try_recv();
    if (!event) {
      if (events_.ended()) {
        teardown();
        return true;
      }
      return false;
    }
    handle(std::move(*event));
  }
  return true;
}

bool AnyEditorInstance::wants_frames() const {
  if (finished_) return false;
  return !started_ || redraw_requested_ || refresh_pending_ || events_pending_ || !queue_.empty() ||
         !messages_.empty() || redraw_at_.has_value() || redraw_every_frame_ ||
         applied_viewport_version_ != viewport_version_ || quiet_frames_ < kLiveFrames;
}

void AnyEditorInstance::start() {
  started_ = true;
  applied_viewport_version_ = viewport_version_;
  synchronize_window_state(*program_, sync_, theme_);
  shown_digest_ = program_->shown_digest();
  ui_.emplace(ui::AnyUiTree::build(program_->view(), logical_size(), ui::UiCache{}, renderer_));
  tracker_->update(program_->subscription());
  redraw_requested_ = true;
}

void AnyEditorInstance::handle(ShellEvent event) {
  if (auto* w = std::get_if<ShellWindowEvent>(&event)) {
    on_window_event(std::move(w->event), w->report_status);
  } else if (auto* a = std::get_if<ShellAction>(&event)) {
    if (a->action.run)
      a->action.run();
    else if (a->action.window)
      run_request(ui::RuntimeRequest{std::move(*a->action.window)});
  } else if (std::holds_alternative<ShellFrame>(event)) {
    if (quiet_frames_ < kLiveFrames) ++quiet_frames_;
    if (refresh_flag_ && refresh_flag_->exchange(false, std::memory_order_acq_rel)) {
      quiet_frames_ = 0;
      tracker_->broadcast(ui::RuntimeEvent{window_id_, ui::RefreshMarker{}, ui::Status::Ignored});
      // The view reads values the plug-in changed: it is built again at
      // this frame's Idle even when no subscription turned the marker into
      // a message (one rebuild however many raises and messages came).
      refresh_pending_ = true;
    }
  } else if (std::holds_alternative<ShellIdle>(event)) {
    on_idle();
  } else {
    send_window_command(commands_, CloseCommand{});
    teardown();
  }
}

void AnyEditorInstance::on_window_event(WindowEvent event, bool wants_status) {
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (const auto* m = std::get_if<window::CursorMoved>(mouse))
      cursor_ = ui::Point{static_cast<float>(m->x), static_cast<float>(m->y)};
    else if (std::holds_alternative<window::CursorLeft>(*mouse))
      cursor_.reset();
  } else if (const auto* state = std::get_if<WindowStateEvent>(&event)) {
    if (const auto* r = std::get_if<Resized>(state)) {
      viewport_ =
          Viewport::from_physical(r->info.physical_width, r->info.physical_height, static_cast<float>(r->info.scale));
      ++viewport_version_;
    } else if (std::holds_alternative<Exposed>(*state)) {
      // Mapped or uncovered: the window shows nothing worth keeping.
      if (sink_) sink_->exposed();
      redraw_requested_ = true;
    } else if (std::holds_alternative<CloseRequest>(*state)) {
      tracker_->broadcast(ui::RuntimeEvent{window_id_, ui::CloseRequested{}, ui::Status::Ignored});
      if (wants_status && status_) *status_ = EventStatus::Ignored;
      return;
    }
  }
  input::convert_window_event(std::move(event), queue_, modifiers_, modifier_keys_only_, window_id_);
  if (!queue_.empty()) {
    events_pending_ = true;
  } else if (wants_status && status_) {
    *status_ = EventStatus::Ignored;
  }
}

void AnyEditorInstance::on_idle() {
  if (redraw_every_frame_) redraw_requested_ = true;
  const bool redraw_due = redraw_at_ && *redraw_at_ <= ui::Clock::now();
  if (!redraw_requested_ && !refresh_pending_ && !events_pending_ && queue_.empty() && messages_.empty() && !redraw_due)
    return;
  events_pending_ = false;

  std::vector<ui::Event> batch;
  std::vector<input::InputEvent> others;
  for (auto& e : queue_) {
    if (e.window_id == window_id_)
      batch.push_back(std::move(e.kind));
    else
      others.push_back(std::move(e));
  }
  queue_.clear();

  if (!ui_) return;
  if (!batch.empty() || !messages_.empty() || redraw_requested_ || refresh_pending_) {
    std::vector<ui::Status> statuses;
    const ui::UpdateResult result = ui_->update(batch, tree_cursor(), renderer_, clipboard(), messages_, statuses);
    if (!result.outdated) {
      send_window_command(commands_, SetCursorCommand{cursor_for_interaction(result.interaction)});
      if (!redraw_every_frame_) apply_redraw_request(result.redraw);
    }
    for (size_t i = 0; i < batch.size() && i < statuses.size(); ++i)
      tracker_->broadcast(ui::RuntimeEvent{window_id_, std::move(batch[i]), statuses[i]});
    for (auto& e : others) tracker_->broadcast(ui::RuntimeEvent{e.window_id, std::move(e.kind), ui::Status::Ignored});
    const bool refresh = refresh_pending_;
    if (result.outdated || !messages_.empty() || refresh_due()) {
      refresh_pending_ = false;
      refresh_waits_ = 0;
      bool rebuilt = true;
      std::vector<ui::Action<Message>> deferred = rebuild(result.outdated, refresh, &rebuilt);
      for (auto& action : deferred) run_action(std::move(action));
      if (rebuilt) redraw_requested_ = true;
    }
  }
  redraw_if_due();
}

// Whether a raised flag rebuilds the view at this Idle. An editor without
// subscriptions is rebuilt at once. One that has them may turn the marker
// into a message (a meter's Tick), which its worker hands back within a
// frame or two and whose rebuild shows the new values too: it waits up to
// two frames for it rather than being built now and again then.
bool AnyEditorInstance::refresh_due() {
  if (!refresh_pending_) return false;
  if (tracker_->size() == 0 || refresh_waits_ >= kRefreshWaitFrames) return true;
  ++refresh_waits_;
  return false;
}

// The next frame, and a deadline asked for with it or alone (a tooltip
// due while its button's hover look redraws now): the deadline stands
// after the frame, so what is due then shows whether or not anything
// else redraws.
void AnyEditorInstance::apply_redraw_request(const ui::RedrawRequest& request) {
  if (request.kind == ui::RedrawRequest::Kind::NextFrame) redraw_requested_ = true;
  if (const std::optional<ui::Instant> at = request.deadline())
    redraw_at_ = redraw_at_ ? std::min(*redraw_at_, *at) : *at;
}

// Hands every queued message to the editor's update and builds the tree
// again from its view, keeping the widget state. Returns the actions its
// tasks had ready at once.
// Unless `forced`, an editor that tells its view did not move keeps the
// tree as it is (`rebuilt` says which); `refresh`: the plug-in raised the
// refresh flag (values the view reads may have moved).
std::vector<ui::Action<Message>> AnyEditorInstance::rebuild(bool forced, bool refresh, bool* rebuilt) {
  std::vector<ui::Action<Message>> ready;
  bool changed = forced;
  {
    ui::Executor::Enter enter(*executor_);
    std::vector<Message> queued;
    queued.swap(messages_);
    for (auto& m : queued) {
      if (!changed && program_->changes_view(m)) changed = true;
      collect_task(program_->update(std::move(m)), ready);
    }
    tracker_->update(program_->subscription());
  }
  if (synchronize_window_state(*program_, sync_, theme_)) {
    viewport_ = Viewport::from_physical(viewport_.physical_width, viewport_.physical_height, viewport_.scale);
    ++viewport_version_;
    changed = true;
  }
  if (const std::optional<uint64_t> shown = program_->shown_digest()) {
    if (!changed && (!shown_digest_ || *shown != *shown_digest_)) changed = true;
    if (changed) shown_digest_ = shown;
  } else if (refresh) {
    changed = true;
  }
  if (rebuilt != nullptr) *rebuilt = changed;
  if (!changed) return ready;
  ui::UiCache cache = std::move(*ui_).into_cache();
  ui_.reset();
  ui_.emplace(ui::AnyUiTree::build(program_->view(), logical_size(), std::move(cache), renderer_));
  return ready;
}

// Takes what a task has ready now; the rest runs on the executor and comes
// back through the action channel.
void AnyEditorInstance::collect_task(ui::Task<Message> task, std::vector<ui::Action<Message>>& ready) {
  ui::BoxStream<ui::Action<Message>> rest = ui::take_ready(std::move(task).into_stream(), ready);
  if (!rest) return;
  const uint64_t id =
      executor_->spawn<ui::Action<Message>>(std::move(rest), [sender = actions_, this](ui::Action<Message> action) {
        auto boxed = std::make_shared<ui::Action<Message>>(std::move(action));
        return sender.send(RuntimeAction{[this, boxed] { run_action(std::move(*boxed)); }});
      });
  tasks_.push_back(id);
}

void AnyEditorInstance::run_task(ui::Task<Message> task) {
  std::vector<ui::Action<Message>> ready;
  {
    ui::Executor::Enter enter(*executor_);
    collect_task(std::move(task), ready);
  }
  for (auto& action : ready) run_action(std::move(action));
}

void AnyEditorInstance::run_action(ui::Action<Message> action) {
  if (auto* out = std::get_if<ui::OutputAction<Message>>(&action)) {
    messages_.push_back(std::move(out->message));
  } else if (auto* op = std::get_if<ui::OperationAction>(&action)) {
    if (ui_ && op->operation) ui_->operate(renderer_, *op->operation);
  } else if (auto* request = std::get_if<ui::RequestAction>(&action)) {
    if (request->request) run_request(std::move(*request->request));
  } else {
    send_window_command(commands_, CloseCommand{});
  }
}

void AnyEditorInstance::run_request(ui::RuntimeRequest request) {
  RunnerContext cx{ui_,        renderer_,    clipboard_, commands_, redraw_requested_, logical_size(), viewport_.scale,
                   window_id_, raw_handles_, sync_,      theme_,    tracker_.get()};
  run_runtime_request(std::move(request), cx, [this] { return program_->view(); });
}

void AnyEditorInstance::redraw_if_due() {
  if (redraw_at_ && *redraw_at_ <= ui::Clock::now()) {
    redraw_requested_ = true;
    redraw_at_.reset();
  }
  if (applied_viewport_version_ != viewport_version_) redraw_requested_ = true;
  if (!redraw_requested_ || !viewport_.has_area() || !ui_) return;
  redraw_window();
}

void AnyEditorInstance::redraw_window() {
  if (applied_viewport_version_ != viewport_version_) {
    ui_.emplace(std::move(*ui_).relayout(logical_size(), renderer_));
    if (sink_) sink_->configure(viewport_);
    applied_viewport_version_ = viewport_version_;
  }
  const ui::Cursor cursor = tree_cursor();
  const ui::Event redraw_event = input::RedrawRequested{};
  ui::UpdateResult result = redraw_passes(redraw_event, cursor);
  ui_->draw(renderer_, theme_, ui::Style{theme_.text}, cursor);
  redraw_requested_ = false;
  if (!result.outdated) {
    apply_redraw_request(result.redraw);
    if (result.interaction != last_interaction_) {
      last_interaction_ = result.interaction;
      send_window_command(commands_, SetCursorCommand{cursor_for_interaction(result.interaction)});
    }
  }
  tracker_->broadcast(ui::RuntimeEvent{window_id_, redraw_event, ui::Status::Ignored});
  present_frame();
}

// Puts the drawn frame on the window and recovers from a failure: the
// surface is configured or made again, or the frame retried next tick. Out
// of memory, the window closes the ordinary way (the handler carries out
// the close command and the loop tears down); nothing is presented again.
void AnyEditorInstance::present_frame() {
  if (!sink_) return;
  using O = FrameSink::Outcome;
  const O outcome = sink_->present_frame(renderer_, viewport_, theme_.background);
  if (outcome == O::Presented) return;
  if (outcome == O::Outdated) {
    sink_->configure(viewport_);
  } else if (outcome == O::Lost) {
    sink_->recreate(viewport_);
  } else {
    emit_log(kRuntimeLogTarget, LogLevel::Error,
             "Error " + std::string(present_outcome_name(outcome)) + " when presenting surface.");
  }
  if (outcome == O::OutOfMemory) {
    sink_.reset();
    send_window_command(commands_, CloseCommand{});
    return;
  }
  redraw_requested_ = true;
}

// Gives the tree the redraw event until it settles (no new message, no
// layout change), at most three times.
ui::UpdateResult AnyEditorInstance::redraw_passes(const ui::Event& redraw_event, ui::Cursor cursor) {
  ui::Size size = logical_size();
  std::vector<ui::Status> statuses;
  for (int pass = 0;; ++pass) {
    const size_t queued = messages_.size();
    ui::UpdateResult result =
        ui_->update(std::span<const ui::Event>(&redraw_event, 1), cursor, renderer_, clipboard(), messages_, statuses);
    if (messages_.size() == queued && !result.outdated && !result.layout_invalidated) return result;
    if (pass == 2) {
      emit_log(kRuntimeLogTarget, LogLevel::Warn,
               "More than 3 consecutive RedrawRequested events produced layout invalidation");
      return result;
    }
    if (!messages_.empty()) {
      for (auto& action : rebuild()) {
        // Window actions wait for the next frame; the rest act now.
        if (is_deferred_in_redraw(action)) {
          auto boxed = std::make_shared<ui::Action<Message>>(std::move(action));
          actions_.send(RuntimeAction{[this, boxed] { run_action(std::move(*boxed)); }});
        } else {
          run_action(std::move(action));
        }
      }
      const ui::Size now = logical_size();
      if (!(now.width == size.width && now.height == size.height)) {
        emit_log(kRuntimeLogTarget, LogLevel::Debug, "Window scale factor changed during a redraw request");
        ui_.emplace(std::move(*ui_).relayout(now, renderer_));
        size = now;
      }
    }
  }
}

// Ends the loop: tasks and subscriptions stop and the executor's threads
// are joined before the editor goes, so no job outlives the window holding
// the plug-in's shared state; gestures the editor opened are ended first.
void AnyEditorInstance::teardown() {
  if (finished_) return;
  finished_ = true;
  ui_.reset();
  messages_.clear();
  queue_.clear();
  refresh_flag_.reset();
  status_.reset();
  events_ = Receiver<ShellEvent>();
  tracker_.reset();
  if (executor_) {
    for (uint64_t id : tasks_) executor_->cancel(id);
    executor_.reset();
  }
  sink_.reset();
  actions_ = Sender<RuntimeAction>();
  if (program_) {
    program_->end_gestures();
    program_.reset();
  }
}

Result<std::unique_ptr<ShellWindowHandler>, BootError> boot_erased_program(
    LaunchState launch, const WindowInfo& info, std::unique_ptr<FrameSink> sink, ui::Clipboard* clipboard,
    const ProgramMaker& make, const ExecutorFactory& executor_factory, RendererDefaults renderer_defaults) {
  std::unique_ptr<ui::Executor> executor;
  try {
    executor = executor_factory();
  } catch (const std::exception& e) {
    return BootError{std::string("Task executor: ") + e.what()};
  }
  if (!executor) return BootError{"Task executor: could not start"};

  auto [action_tx, action_rx] = ui::channel<RuntimeAction>();
  auto [command_tx, command_rx] = ui::channel<WindowCommand>();
  auto status = std::make_shared<EventStatus>(EventStatus::Ignored);
  ErasedBoot made;
  {
    ui::Executor::Enter enter(*executor);
    made = make(launch.editor);
  }
  // The render back end's way to ask for a redraw or a relayout.
  if (sink) sink->set_message_proxy(std::make_shared<const MessageProxy>(action_tx));
  ErasedInstanceParts parts{
      std::move(made.program),
      std::move(launch.event_receiver),
      status,
      launch.editor.refresh_flag,
      std::move(action_tx),
      std::move(command_tx),
      std::move(executor),
      std::move(sink),
      clipboard,
      Viewport::from_physical(info.physical_width, info.physical_height, static_cast<float>(info.scale)),
      next_window_id(),
      launch.editor.settings.modifier_keys_only,
      launch.editor.settings.redraw_every_frame,
      RawWindowHandles{},
      renderer_defaults};
  auto instance = std::make_unique<AnyEditorInstance>(std::move(parts));
  instance->start_task(std::move(made.first_task));
  return std::make_unique<ShellWindowHandler>(std::move(instance), std::move(status), std::move(launch.event_sender),
                                              std::move(action_rx), std::move(command_rx));
}

}  // namespace orvane::window
