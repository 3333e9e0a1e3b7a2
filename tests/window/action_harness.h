// One editor instance without a display, for the runtime's headless tests:
// the test plays the window handler (Frame, the forwarded actions, Idle),
// keeps the window commands and records the presented frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/framework/log.h"
#include "window/runtime/editor_runtime.h"

namespace orvane::window::testing {

// Keeps every presented frame's viewport; can fail the next presentations
// as a lost surface.
struct SinkRecord {
  std::vector<Viewport> presented;
  std::vector<float> text_sizes;  // of the texts in the last presented frame
  int configured = 0;
  int recreated = 0;
  int lose_next = 0;
};
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(std::shared_ptr<SinkRecord> r) : r_(std::move(r)) {}
  void configure(const Viewport&) override { ++r_->configured; }
  Outcome present(const ui::RecordedFrame& frame, const Viewport& v) override {
    if (r_->lose_next > 0) {
      --r_->lose_next;
      return Outcome::Lost;
    }
    r_->presented.push_back(v);
    r_->text_sizes.clear();
    for (const ui::Primitive& p : frame.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) r_->text_sizes.push_back(t->size);
    return Outcome::Presented;
  }
  void recreate(const Viewport&) override { ++r_->recreated; }

 private:
  std::shared_ptr<SinkRecord> r_;
};

template <typename P>
struct InstanceHarness {
  struct Options {
    Viewport viewport = Viewport::from_physical(400, 300, 1.0f);
    uint64_t window_id = 7;
    ui::Clipboard* clipboard = nullptr;
    RawWindowHandles raw_handles{};
    RendererDefaults renderer_defaults{};
  };

  InstanceHarness(P program, Options options) { open(std::move(program), options); }
  explicit InstanceHarness(P program) : InstanceHarness(std::move(program), Options{}) {}

  void open(P program, const Options& options) {
    auto [ev_tx, ev_rx] = ui::channel<ShellEvent>();
    auto [act_tx, act_rx] = ui::channel<RuntimeAction>();
    auto [cmd_tx, cmd_rx] = ui::channel<WindowCommand>();
    events = std::move(ev_tx);
    actions = std::move(act_rx);
    commands = std::move(cmd_rx);
    flag = new_open_flag();
    // Lowered: a refresh coming back from a worker would add frames to the
    // tests that count them; the refresh tests raise it themselves.
    flag->store(false);
    // The render back end's proxy, handed to the sink as the boot does.
    auto frame_sink = std::make_unique<RecordingSink>(sink);
    proxy = std::make_shared<const MessageProxy>(act_tx);
    frame_sink->set_message_proxy(proxy);
    InstanceParts<P> parts{std::move(program),
                           std::move(ev_rx),
                           std::make_shared<EventStatus>(EventStatus::Ignored),
                           flag,
                           std::move(act_tx),
                           std::move(cmd_tx),
                           std::make_unique<ui::Executor>(2),
                           std::move(frame_sink),
                           options.clipboard,
                           options.viewport,
                           options.window_id,
                           false,
                           false,
                           options.raw_handles,
                           options.renderer_defaults};
    instance = std::make_unique<EditorInstance<P>>(std::move(parts));
  }

  void send(ShellEvent e) {
    events.send(std::move(e));
    ASSERT_FALSE(instance->poll());
  }
  void window(WindowEvent e) { send(ShellWindowEvent{std::move(e), true}); }
  // One frame tick of the window handler.
  void tick() {
    send(ShellFrame{});
    while (auto a = actions.try_recv()) events.send(ShellAction{std::move(*a)});
    send(ShellIdle{});
  }
  // Ticks until `done` holds (tasks and subscriptions answer from workers).
  template <typename F>
  bool tick_until(F done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  int presented() const { return static_cast<int>(sink->presented.size()); }
  // The window commands sent so far, cursor changes left out.
  std::vector<WindowCommand> take_commands() {
    std::vector<WindowCommand> out;
    while (auto c = commands.try_recv()) {
      if (!std::holds_alternative<SetCursorCommand>(*c)) out.push_back(std::move(*c));
    }
    return out;
  }

  static WindowEvent moved(double x, double y) { return MouseEvent{window::CursorMoved{x, y, 0}}; }
  static WindowEvent pressed() { return MouseEvent{window::ButtonPressed{MouseButton{}, 0}}; }
  static WindowEvent released() { return MouseEvent{window::ButtonReleased{MouseButton{}, 0}}; }
  static WindowEvent key() {
    KeyboardEvent k;
    k.state = KeyState::Down;
    k.key = std::string("a");
    return k;
  }
  static WindowEvent resized(uint32_t w, uint32_t h, double scale) {
    WindowInfo info;
    info.physical_width = w;
    info.physical_height = h;
    info.scale = scale;
    info.logical_width = w / scale;
    info.logical_height = h / scale;
    return WindowStateEvent{Resized{info}};
  }

  std::shared_ptr<SinkRecord> sink = std::make_shared<SinkRecord>();
  SharedMessageProxy proxy;
  Sender<ShellEvent> events;
  Receiver<RuntimeAction> actions;
  Receiver<WindowCommand> commands;
  SharedFlag flag;
  std::unique_ptr<EditorInstance<P>> instance;
};

// The runtime's records in the framework log while it lives.
struct RuntimeLog {
  struct Line {
    LogLevel level;
    std::string text;
    std::string action;  // the refused request's name, where the record has one
  };
  static inline std::mutex lock;
  static inline std::vector<Line> lines;
  static void subscriber(const LogRecord& rec) {
    if (rec.target != kRuntimeLogTarget) return;
    std::lock_guard g(lock);
    lines.push_back({rec.level, std::string(rec.message), std::string(rec.field("action"))});
  }
  RuntimeLog() {
    std::lock_guard g(lock);
    lines.clear();
    set_log_subscriber(&subscriber);
  }
  ~RuntimeLog() { set_log_subscriber(nullptr); }
  std::vector<Line> take() {
    std::lock_guard g(lock);
    return std::exchange(lines, {});
  }
};

}  // namespace orvane::window::testing
