// The window handler's bridge to the editor runtime, the clipboard face, the
// command channel and the library's thread start, without an X server.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/threads.h"
#include "support/refused_threads.h"
#include "window/runtime/clipboard.h"
#include "common/framework/log.h"
#include "window/runtime/shell_handler.h"
#include "window/x11/window_record.h"

namespace orvane::window {
namespace {

// What the instance task saw, one letter per event: W window, A action, F
// frame, I idle, C close; and one '|' per poll.
struct Trace {
  std::string seen;
};

class RecordingInstance final : public InstanceTask {
 public:
  RecordingInstance(Receiver<ShellEvent> events, Trace& trace, StatusCell status)
      : events_(std::move(events)), trace_(trace), status_(std::move(status)) {}
  bool poll() override {
    trace_.seen += '|';
    while (auto e = events_.try_recv()) {
      switch (e->index()) {
        case 0:
          trace_.seen += 'W';
          *status_ = EventStatus::Captured;
          break;
        case 1:
          trace_.seen += 'A';
          std::get<ShellAction>(*e).action.run();
          break;
        case 2: trace_.seen += 'F'; break;
        case 3: trace_.seen += 'I'; break;
        case 4: trace_.seen += 'C'; return true;
      }
    }
    return false;
  }

 private:
  Receiver<ShellEvent> events_;
  Trace& trace_;
  StatusCell status_;
};

struct HandlerFixture {
  HandlerFixture() {
    auto [events_tx, events_rx] = ui::channel<ShellEvent>();
    auto [actions_tx, actions_rx] = ui::channel<RuntimeAction>();
    auto [commands_tx, commands_rx] = ui::channel<WindowCommand>();
    actions = actions_tx;
    commands = commands_tx;
    auto status = std::make_shared<EventStatus>(EventStatus::Ignored);
    handler = std::make_unique<ShellWindowHandler>(
        std::make_unique<RecordingInstance>(std::move(events_rx), trace, status), status, std::move(events_tx),
        std::move(actions_rx), std::move(commands_rx));
  }
  Trace trace;
  Sender<RuntimeAction> actions;
  Sender<WindowCommand> commands;
  std::unique_ptr<ShellWindowHandler> handler;
  X11Window window;
};

TEST(ShellWindowHandler, FramesCarryActionsBetweenFrameAndIdle) {
  HandlerFixture f;
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) f.actions.send(RuntimeAction{[&ran, i] { ran.push_back(i); }});
  f.handler->on_frame(f.window);
  EXPECT_EQ(f.trace.seen, "|F|AAAI") << "polled after Frame and after Idle, actions in between";
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

  EXPECT_EQ(f.handler->on_event(f.window, MouseEvent{CursorLeft{}}), EventStatus::Captured)
      << "the status the instance reported";
  EXPECT_EQ(f.trace.seen, "|F|AAAI|W");
}

TEST(ShellWindowHandler, CommandsAreCarriedOutAfterEventsAndFrames) {
  HandlerFixture f;
  send_window_command(f.commands, FocusCommand{});
  send_window_command(f.commands, SetCursorCommand{MouseCursor::Default});  // already shown: nothing to send
  send_window_command(f.commands, CloseCommand{});
  EXPECT_FALSE(f.window.close_requested) << "commands wait for the next event or frame";
  f.handler->on_frame(f.window);
  EXPECT_TRUE(f.window.close_requested);
  EXPECT_FALSE(f.handler->closed()) << "the loop delivers WillClose; the command only asks for it";
}

TEST(ShellWindowHandler, WillCloseClosesOnceAndAfterwardsNothingMoves) {
  HandlerFixture f;
  EXPECT_EQ(f.handler->on_event(f.window, WindowStateEvent{WillClose{}}), EventStatus::Ignored);
  EXPECT_EQ(f.trace.seen, "|C");
  EXPECT_TRUE(f.handler->closed());
  EXPECT_EQ(f.handler->on_event(f.window, WindowStateEvent{WillClose{}}), EventStatus::Ignored);
  f.handler->on_frame(f.window);
  KeyboardEvent k;
  k.key = std::string("x");
  EXPECT_EQ(f.handler->on_event(f.window, std::move(k)), EventStatus::Ignored);
  send_window_command(f.commands, CloseCommand{});
  f.handler->on_frame(f.window);
  EXPECT_EQ(f.trace.seen, "|C") << "a closed handler neither sends nor polls";
  EXPECT_FALSE(f.window.close_requested) << "commands stay in their channel";
}

struct LogCapture {
  struct Line {
    std::string target;
    LogLevel level;
    std::string text;
  };
  static inline std::mutex lock;
  static inline std::vector<Line> lines;
  static void subscriber(const LogRecord& rec) {
    std::lock_guard g(lock);
    lines.push_back({std::string(rec.target), rec.level, std::string(rec.message)});
  }
  LogCapture() {
    lines.clear();
    set_log_subscriber(&subscriber);
  }
  ~LogCapture() { set_log_subscriber(nullptr); }
};

TEST(ShellWindowHandler, ACommandToAClosedWindowIsLogged) {
  LogCapture log;
  Sender<WindowCommand> commands;
  {
    HandlerFixture f;
    commands = f.commands;
  }
  send_window_command(commands, ResizeCommand{420, 300});
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogLevel::Error);
  EXPECT_EQ(log.lines[0].text, "Failed to send command to window: send failed because receiver is gone");
}

class FakeClipboard final : public ClipboardProvider {
 public:
  bool fail = false;
  bool has_primary = true;
  std::string standard, primary;
  Result<std::string> read() override {
    if (fail) return make_error("no owner");
    return standard;
  }
  Result<void> write(std::string text) override {
    if (fail) return make_error("selection lost");
    standard = std::move(text);
    return {};
  }
  std::optional<Result<std::string>> read_primary() override {
    if (!has_primary) return std::nullopt;
    if (fail) return Result<std::string>(make_error("no owner"));
    return Result<std::string>(primary);
  }
  std::optional<Result<void>> write_primary(std::string text) override {
    if (!has_primary) return std::nullopt;
    if (fail) return Result<void>(make_error("selection lost"));
    primary = std::move(text);
    return Result<void>();
  }
};

TEST(Clipboard, ReadsAndWritesWithFailuresQuietOrWarned) {
  LogCapture log;
  EXPECT_EQ(clipboard_read(nullptr, ClipboardKind::Standard), std::nullopt);
  clipboard_write(nullptr, ClipboardKind::Primary, "x");

  FakeClipboard cb;
  clipboard_write(&cb, ClipboardKind::Standard, "copied");
  clipboard_write(&cb, ClipboardKind::Primary, "selected");
  EXPECT_EQ(clipboard_read(&cb, ClipboardKind::Standard), std::optional<std::string>("copied"));
  EXPECT_EQ(clipboard_read(&cb, ClipboardKind::Primary), std::optional<std::string>("selected"));

  cb.has_primary = false;
  clipboard_write(&cb, ClipboardKind::Primary, "dropped");
  EXPECT_EQ(clipboard_read(&cb, ClipboardKind::Primary), std::nullopt);
  EXPECT_TRUE(log.lines.empty()) << "no provider and no primary selection are silent";

  cb.fail = true;
  EXPECT_EQ(clipboard_read(&cb, ClipboardKind::Standard), std::nullopt);
  clipboard_write(&cb, ClipboardKind::Standard, "lost");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogLevel::Warn);
  EXPECT_EQ(log.lines[0].text, "error writing to clipboard: selection lost");

  log_unsupported_window_action("maximize");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].text.find("maximize"), std::string::npos);
  for (const auto& line : log.lines) EXPECT_EQ(line.target, kRuntimeLogTarget);
}

TEST(ParentHandle, ReleasingItTellsTheOwner) {
  auto close = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(true);
  {
    ParentHandle h(close, running);
    EXPECT_FALSE(h.close_requested());
    close->store(true);
    EXPECT_TRUE(h.close_requested());
    ParentHandle moved(std::move(h));
    EXPECT_TRUE(running->load()) << "a moved-from handle releases nothing";
  }
  EXPECT_FALSE(running->load());
}

TEST(Threads, ARefusedStartIsAnErrorAndAFailingBodyEndsOnlyItsThread) {
  auto refused = [] {
    const test::RefusedThreadStarts refusing;
    return start_thread([] {});
  }();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("failed to spawn thread"), std::string::npos);

  std::atomic<bool> reached{false};
  auto thrower = start_thread([&] {
    reached = true;
    throw std::runtime_error("a broken job");
  });
  ASSERT_TRUE(thrower.ok());
  thrower->join();
  EXPECT_TRUE(reached.load());
  EXPECT_TRUE(thrower->finished());
}

}  // namespace
}  // namespace orvane::window
