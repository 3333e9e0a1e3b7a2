// Presentation of an editor window without a display: what the loop does with
// each outcome of putting a frame on the window, and the compositor behind a
// real window putting an unchanged frame again without drawing it only when
// the window was uncovered.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window/runtime/presenter.h"
#include "window/window_program.h"

namespace orvane::window {
namespace {

using testing::SwatchProgram;
using testing::SwatchRecord;
using Outcome = FrameSink::Outcome;

// Answers with the outcomes it is given, then presents.
struct ScriptRecord {
  std::deque<Outcome> script;
  int presented = 0;
  int attempts = 0;
  int configured = 0;
  int recreated = 0;
};
class ScriptedSink : public FrameSink {
 public:
  explicit ScriptedSink(std::shared_ptr<ScriptRecord> r) : r_(std::move(r)) {}
  void configure(const Viewport&) override { ++r_->configured; }
  Outcome present_frame(ui::Renderer&, const Viewport&, ui::Color) override {
    ++r_->attempts;
    if (!r_->script.empty()) {
      const Outcome o = r_->script.front();
      r_->script.pop_front();
      return o;
    }
    ++r_->presented;
    return Outcome::Presented;
  }
  void recreate(const Viewport&) override { ++r_->recreated; }

 private:
  std::shared_ptr<ScriptRecord> r_;
};

struct ErrorLines {
  static inline std::mutex lock;
  static inline std::vector<std::string> lines;
  static void subscriber(const LogRecord& rec) {
    if (rec.target != kRuntimeLogTarget || rec.level != LogLevel::Error) return;
    std::lock_guard g(lock);
    lines.emplace_back(rec.message);
  }
  ErrorLines() {
    std::lock_guard g(lock);
    lines.clear();
    set_log_subscriber(&subscriber);
  }
  ~ErrorLines() { set_log_subscriber(nullptr); }
  std::vector<std::string> copy() {
    std::lock_guard g(lock);
    return lines;
  }
};

// One window's loop, driven as the window handler drives it.
class Window {
 public:
  Window(std::unique_ptr<FrameSink> sink, std::shared_ptr<SwatchRecord> record) {
    auto [ev_tx, ev_rx] = ui::channel<ShellEvent>();
    auto [act_tx, act_rx] = ui::channel<RuntimeAction>();
    auto [cmd_tx, cmd_rx] = ui::channel<WindowCommand>();
    events_ = std::move(ev_tx);
    actions_ = std::move(act_rx);
    commands_ = std::move(cmd_rx);
    SharedFlag flag = new_open_flag();
    flag->store(false);
    refresh_ = flag;
    InstanceParts<SwatchProgram> parts{SwatchProgram(std::move(record)),
                                       std::move(ev_rx),
                                       std::make_shared<EventStatus>(EventStatus::Ignored),
                                       flag,
                                       std::move(act_tx),
                                       std::move(cmd_tx),
                                       std::make_unique<ui::Executor>(1),
                                       std::move(sink),
                                       nullptr,
                                       Viewport::from_physical(320, 200, 1.0f),
                                       1,
                                       false,
                                       false};
    instance_ = std::make_unique<EditorInstance<SwatchProgram>>(std::move(parts));
  }

  // False once the loop has ended.
  bool send(ShellEvent e) {
    events_.send(std::move(e));
    return !instance_->poll();
  }
  bool tick() {
    if (!send(ShellFrame{})) return false;
    while (auto a = actions_.try_recv()) events_.send(ShellAction{std::move(*a)});
    return send(ShellIdle{});
  }
  bool expose() { return send(ShellWindowEvent{WindowStateEvent{Exposed{}}, true}); }
  // The plug-in side asks for a refresh (its values moved).
  void raise_refresh() { refresh_->store(true); }
  int close_commands() {
    int n = 0;
    while (auto c = commands_.try_recv()) n += std::holds_alternative<CloseCommand>(*c);
    return n;
  }

 private:
  Sender<ShellEvent> events_;
  Receiver<RuntimeAction> actions_;
  Receiver<WindowCommand> commands_;
  std::unique_ptr<EditorInstance<SwatchProgram>> instance_;
  SharedFlag refresh_;
};

TEST(Presentation, EveryFailedPresentationIsRecoveredOrEndsTheWindowTheOrdinaryWay) {
  struct Case {
    Outcome outcome;
    int configured, recreated;
    const char* error_line;  // "" for none
    bool retried;            // presented at the next tick
  };
  const Case cases[] = {
      {Outcome::Outdated, 1, 0, "", true},
      {Outcome::Lost, 0, 1, "", true},
      {Outcome::Timeout, 0, 0, "Error Timeout when presenting surface.", true},
      {Outcome::Other, 0, 0, "Error Other when presenting surface.", true},
      {Outcome::OutOfMemory, 0, 0, "Error OutOfMemory when presenting surface.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(present_outcome_name(c.outcome)));
    ErrorLines log;
    auto script = std::make_shared<ScriptRecord>();
    script->script.push_back(c.outcome);
    auto record = std::make_shared<SwatchRecord>();
    Window window(std::make_unique<ScriptedSink>(script), record);

    ASSERT_TRUE(window.tick());
    EXPECT_EQ(script->presented, 0);
    EXPECT_EQ(script->configured, c.configured);
    EXPECT_EQ(script->recreated, c.recreated);
    const std::vector<std::string> lines = log.copy();
    if (*c.error_line == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.error_line});
    }

    // Nothing else asks for a redraw: only the failure brings the next one.
    ASSERT_TRUE(window.tick()) << "a failed presentation never ends the loop by itself";
    EXPECT_EQ(script->presented, c.retried ? 1 : 0);
    if (!c.retried) {
      EXPECT_EQ(window.close_commands(), 1) << "the window is asked to close";
      // Later causes of a redraw present nothing on the given-up surface.
      ASSERT_TRUE(window.expose());
      ASSERT_TRUE(window.tick());
      EXPECT_EQ(script->attempts, 1);
      EXPECT_FALSE(window.send(ShellClose{})) << "the close the handler relays ends the loop";
      EXPECT_TRUE(record->destroyed);
    } else {
      EXPECT_EQ(window.close_commands(), 0);
      EXPECT_EQ(log.copy().size(), lines.size()) << "a recovered presentation logs nothing more";
    }
  }
}

// Frames with nothing due do nothing; a frame redrawn to no change puts
// nothing on the window, unless the window was uncovered, when it is put
// again undrawn.
TEST(Presentation, AnUnchangedFrameIsPutOnlyOnAnUncoveredWindow) {
  auto record = std::make_shared<SwatchRecord>();
  auto owned = std::make_unique<CompositorSink>();
  CompositorSink& sink = *owned;
  Window window(std::move(owned), record);

  ASSERT_TRUE(window.tick());
  ASSERT_NE(sink.surface(), nullptr);
  EXPECT_TRUE(sink.last().drew);
  EXPECT_TRUE(sink.last().put);
  const uint32_t red = sink.surface()->pixels()[0];
  EXPECT_EQ(red & 0xffffffu, 0xff0000u);
  const uint64_t first_puts = sink.surface()->puts();
  EXPECT_EQ(first_puts, 1u) << "the first frame is put whole, once";

  int redraws = record->redraws;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(window.tick());
  EXPECT_EQ(record->redraws, redraws) << "frames with nothing due redraw nothing";
  EXPECT_EQ(sink.surface()->puts(), first_puts) << "frames with nothing due put nothing";

  struct Case {
    const char* what;
    bool expose;
    uint64_t puts;  // of the unchanged frame
  };
  const Case cases[] = {
      {"a refresh that changed nothing", false, 0},
      {"an uncovered window", true, 1},
      {"a refresh after the uncovered window was put", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    redraws = record->redraws;
    const uint64_t puts = sink.surface()->puts();
    if (c.expose) {
      ASSERT_TRUE(window.expose());
    } else {
      window.raise_refresh();
    }
    // A refresh may wait a frame or two for the message its subscription
    // hands back through the executor.
    for (int i = 0; i < (c.expose ? 1 : 4); ++i) {
      ASSERT_TRUE(window.tick());
      if (!c.expose) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(record->redraws, redraws) << "the window was redrawn";
    EXPECT_FALSE(sink.last().drew) << "the unchanged frame was not rasterised again";
    EXPECT_EQ(sink.surface()->puts() - puts, c.puts);
    EXPECT_EQ(sink.last().put, c.puts != 0);
  }
  EXPECT_EQ(sink.surfaces_made(), 1);
}

}  // namespace
}  // namespace orvane::window
