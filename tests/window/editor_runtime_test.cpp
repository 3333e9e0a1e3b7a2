// The editor loop driven headless with synthetic shell events: batching of
// window events into one tree update per frame, the refresh flag, redraw
// causes and limits, resizes, deferred window actions and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/layout.h"
#include "window/runtime/editor_runtime.h"
#include "window/x11/window_record.h"

#include "action_harness.h"

namespace orvane::window {
namespace {

using Msg = std::string;
namespace in = input;
using testing::RecordingSink;
using testing::SinkRecord;

// What the test program and its widget saw, shared with the test.
struct Record {
  std::vector<std::string> seen;  // events reaching the tree, in order
  std::vector<std::string> updates;
  std::vector<ui::Size> layouts;        // the bounds of every layout
  std::vector<ui::Size> redraw_bounds;  // the tree's bounds at each redraw event
  int views = 0;
  int clicks = 0;
  int drawn_clicks = -1;
  bool publish_every_redraw = false;
  bool close_at_first_redraw = false;
  bool with_timer = false;
  int gestures_open = 0;
  bool gestures_open_at_destruction = false;
  bool destroyed = false;
  std::function<void()> in_update;  // runs inside every update
};

// Fills the window; logs what it receives; a press publishes "click".
class Probe : public ui::Widget<Msg> {
 public:
  Probe(std::shared_ptr<Record> r, int clicks) : r_(std::move(r)), clicks_(clicks) {}
  ui::LengthSize size() const override { return {ui::Length::fill(), ui::Length::fill()}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& l) override {
    r_->layouts.push_back(l.max);
    return ui::Node::leaf(l.max);
  }
  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle&) const override {
    r_->drawn_clicks = clicks_;
    renderer.fill_quad(ui::Quad{layout.bounds(), ui::Color{0, 0, 1, 1}, {}});
  }
  void update(ui::Tree&, const ui::Event& event, ui::Layout layout, ui::Cursor, ui::Renderer&, ui::Clipboard&,
              ui::Shell<Msg>& shell, const ui::Rectangle&) override {
    if (const auto* m = std::get_if<in::CursorMoved>(&event)) {
      r_->seen.push_back("move " + std::to_string(static_cast<int>(m->x)));
    } else if (std::holds_alternative<in::KeyPressed>(event)) {
      r_->seen.push_back("key");
    } else if (std::holds_alternative<in::ButtonPressed>(event)) {
      r_->seen.push_back("press");
      shell.publish("click");
      shell.capture_event();
    } else if (std::holds_alternative<in::RedrawRequested>(event)) {
      r_->redraw_bounds.push_back(layout.bounds().size());
      if (r_->publish_every_redraw) shell.publish("redrawn");
      if (r_->close_at_first_redraw) {
        r_->close_at_first_redraw = false;
        shell.publish("close");
      }
    }
  }

 private:
  std::shared_ptr<Record> r_;
  int clicks_;
};

std::optional<Msg> on_runtime_event(const ui::RuntimeEvent& e) {
  if (is_refresh_marker(e)) return Msg("refresh");
  const auto* event = std::get_if<ui::Event>(&e.event);
  if (event && std::holds_alternative<in::KeyPressed>(*event)) return Msg("key seen");
  return std::nullopt;
}

struct TestProgram {
  using Message = Msg;
  std::shared_ptr<Record> r;

  TestProgram(std::shared_ptr<Record> record) : r(std::move(record)) {}
  TestProgram(TestProgram&& o) noexcept : r(std::move(o.r)) {}
  ~TestProgram() {
    if (!r) return;
    r->destroyed = true;
    r->gestures_open_at_destruction = r->gestures_open > 0;
  }

  ui::Task<Msg> update(Msg m) {
    r->updates.push_back(m);
    if (r->in_update) r->in_update();
    if (m == "click") ++r->clicks;
    if (m == "close") return ui::Task<Msg>::close_window();
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const {
    ++r->views;
    return std::make_unique<Probe>(r, r->clicks);
  }
  ui::Subscription<Msg> subscription() const {
    std::vector<ui::Subscription<Msg>> subs;
    subs.push_back(shell_event_subscription<Msg>(&on_runtime_event));
    if (r->with_timer)
      subs.push_back(ui::every(std::chrono::milliseconds(1)).map(+[](ui::Instant) { return Msg("tick"); }));
    return ui::Subscription<Msg>::batch(std::move(subs));
  }
  std::string title() const { return "Test"; }
  void end_gestures() { r->gestures_open = 0; }
};

struct RecordHolder {
  std::shared_ptr<Record> record = std::make_shared<Record>();
};

// One editor window of the test program without a display (window id 1).
class Harness : public ::testing::Test, protected RecordHolder, protected testing::InstanceHarness<TestProgram> {
 protected:
  Harness() : InstanceHarness(TestProgram(record), Options{.window_id = 1}) {}

  int close_commands() {
    int n = 0;
    for (const WindowCommand& c : take_commands()) n += std::holds_alternative<CloseCommand>(c);
    return n;
  }
};

TEST_F(Harness, FirstIdleDrawsWithNothingQueuedAndLaterIdlesWithNothingToDoDoNot) {
  tick();
  ASSERT_EQ(sink->presented.size(), 1u);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(sink->presented.size(), 1u);
}

TEST_F(Harness, EventsBeforeIdleReachTheTreeTogetherInArrivalOrder) {
  tick();
  window(moved(10, 20));
  window(moved(30, 40));
  window(key());
  EXPECT_TRUE(record->seen.empty()) << "events reach the tree only at Idle";
  tick();
  const std::vector<std::string> expected{"move 10", "move 30", "key"};
  EXPECT_EQ(record->seen, expected);
}

TEST_F(Harness, AClicksMessageShowsInTheTreeRebuiltThatIdle) {
  tick();
  window(moved(5, 5));
  window(MouseEvent{window::ButtonPressed{MouseButton{}, 0}});
  tick();
  EXPECT_EQ(std::count(record->updates.begin(), record->updates.end(), "click"), 1);
  EXPECT_EQ(record->drawn_clicks, 1);
}

TEST_F(Harness, TheRefreshFlagRaisedManyTimesBetweenFramesGivesOneMarker) {
  auto count = [&](const char* m) { return std::count(record->updates.begin(), record->updates.end(), m); };
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) raise_shared_flag(flag);
    tick();
    // A key broadcast after the marker: once it has come back, every marker
    // before it has too.
    window(key());
    const auto keys = count("key seen");
    ASSERT_TRUE(tick_until([&] { return count("key seen") > keys; }));
    EXPECT_EQ(count("refresh"), round + 1);
  }
}

TEST_F(Harness, TheRefreshFlagRebuildsTheViewWithinThreeFramesWithoutWaitingLongerForAMessage) {
  for (int i = 0; i < 4; ++i) tick();
  const int views = record->views;
  const size_t presented = sink->presented.size();
  tick();
  EXPECT_EQ(record->views, views) << "nothing raised, nothing rebuilt";
  // Values changed behind the editor's back (a host automation): the view
  // reads them again within three frames however late the subscription's
  // answer to the marker comes (its message would rebuild it too), and the
  // window shows them.
  for (int i = 0; i < 10; ++i) raise_shared_flag(flag);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(record->views, views + 1);
  EXPECT_GT(sink->presented.size(), presented);
}

// Without subscriptions, at that very frame's Idle.
struct Bare {
  using Message = Msg;
  std::shared_ptr<Record> r;
  ui::Task<Msg> update(Msg) { return ui::Task<Msg>::none(); }
  ui::Element<Msg> view() const {
    ++r->views;
    return std::make_unique<Probe>(r, 0);
  }
  ui::Subscription<Msg> subscription() const { return ui::Subscription<Msg>::none(); }
  std::string title() const { return "Bare"; }
};

TEST(BareHarness, WithoutSubscriptionsTheRefreshFlagRebuildsTheViewAtThatFramesIdle) {
  auto record = std::make_shared<Record>();
  testing::InstanceHarness<Bare> h(Bare{record});
  for (int i = 0; i < 4; ++i) h.tick();
  const int views = record->views;
  const int presented = h.presented();
  for (int i = 0; i < 10; ++i) raise_shared_flag(h.flag);
  h.tick();
  EXPECT_EQ(record->views, views + 1);
  EXPECT_GT(h.presented(), presented);
}

// An editor whose subscription turns the refresh marker into a message (as
// the meters' Tick does) is rebuilt once per raise: the frame's own rebuild
// and the message's arrival must not make two.
TEST_F(Harness, ARaisedFlagWhoseMarkerBecomesAMessageRebuildsTheViewOnce) {
  auto count = [&](const char* m) { return std::count(record->updates.begin(), record->updates.end(), m); };
  for (int i = 0; i < 4; ++i) tick();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int views = record->views;
    const auto refreshes = count("refresh");
    for (int i = 0; i < 10; ++i) raise_shared_flag(flag);
    // Frames at the window's pace, while the worker answers the marker.
    for (int i = 0; i < 6; ++i) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ASSERT_EQ(count("refresh"), refreshes + 1);
    EXPECT_EQ(record->views, views + 1);
  }
}

TEST_F(Harness, AnUncoveredWindowIsDrawnAgain) {
  tick();
  const size_t before = sink->presented.size();
  window(WindowStateEvent{Exposed{}});
  tick();
  EXPECT_EQ(sink->presented.size(), before + 1);
}

TEST_F(Harness, ResizeRelaysOutAtTheWindowsScaleBeforeTheFirstRedraw) {
  window(resized(1000, 700, 2.0));
  EXPECT_FLOAT_EQ(instance->viewport().logical_width, 500.0f);
  EXPECT_FLOAT_EQ(instance->viewport().logical_height, 350.0f);
  tick();
  ASSERT_FALSE(record->redraw_bounds.empty());
  EXPECT_EQ(record->redraw_bounds.front(), (ui::Size{500, 350}));
  EXPECT_EQ(record->views, 1) << "a resize lays the tree out again, it does not rebuild it";
  ASSERT_EQ(sink->presented.size(), 1u);
  EXPECT_EQ(sink->presented[0].physical_width, 1000u);
}

TEST_F(Harness, AWindowWithoutAreaNeverDrawsAndDrawsOnceItHasOne) {
  window(resized(0, 0, 1.0));
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_TRUE(sink->presented.empty());
  window(resized(200, 100, 1.0));
  tick();
  EXPECT_EQ(sink->presented.size(), 1u);
}

TEST_F(Harness, AWidgetPublishingAtEveryRedrawGetsThreeDeliveriesAndOneWarning) {
  testing::RuntimeLog log;
  record->publish_every_redraw = true;
  tick();
  EXPECT_EQ(record->redraw_bounds.size(), 3u);
  const std::vector<testing::RuntimeLog::Line> lines = log.take();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.level == LogLevel::Warn; }), 1);
}

TEST_F(Harness, AWindowActionAskedForDuringARedrawRunsAtTheNextTick) {
  record->close_at_first_redraw = true;
  tick();
  EXPECT_EQ(close_commands(), 0);
  tick();
  EXPECT_EQ(close_commands(), 1);
}

TEST_F(Harness, ALostSurfaceIsMadeAgainAndTheFrameDrawnAtTheNextTick) {
  sink->lose_next = 1;
  tick();
  EXPECT_EQ(sink->recreated, 1);
  EXPECT_TRUE(sink->presented.empty());
  tick();
  EXPECT_EQ(sink->presented.size(), 1u);
}

TEST_F(Harness, CloseEndsTheGesturesBeforeTheEditorGoesAndDropsQueuedMessages) {
  record->gestures_open = 1;
  tick();
  window(moved(5, 5));
  window(MouseEvent{window::ButtonPressed{MouseButton{}, 0}});
  events.send(ShellClose{});
  EXPECT_TRUE(instance->poll());
  EXPECT_TRUE(record->destroyed);
  EXPECT_FALSE(record->gestures_open_at_destruction);
  EXPECT_TRUE(record->updates.empty()) << "queued events never reach the editor after Close";
  EXPECT_EQ(close_commands(), 1);
}

TEST_F(Harness, AClosedEventChannelEndsTheLoopWithoutACloseCommand) {
  tick();
  events = Sender<ShellEvent>();
  EXPECT_TRUE(instance->poll());
  EXPECT_TRUE(record->destroyed);
  EXPECT_EQ(close_commands(), 0);
}

// The render back end's requests through the window's message proxy.
TEST_F(Harness, ProxyRequestsPostedBetweenFramesDrawOnceAtTheNextFrame) {
  using Post = void (MessageProxy::*)() const;
  struct Case {
    const char* name;
    std::vector<Post> posts;
    size_t layouts;  // extra layouts of the tree
  };
  const Case cases[] = {
      {"two redraws", {&MessageProxy::post_redraw_all, &MessageProxy::post_redraw_all}, 0},
      {"a relayout and a redraw", {&MessageProxy::post_relayout_all, &MessageProxy::post_redraw_all}, 1},
  };
  tick();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t presented = sink->presented.size();
    const size_t layouts = record->layouts.size();
    for (Post post : c.posts) ((*proxy).*post)();
    EXPECT_EQ(sink->presented.size(), presented) << "nothing happens before the frame";
    tick();
    EXPECT_EQ(sink->presented.size(), presented + 1);
    EXPECT_EQ(record->layouts.size(), layouts + c.layouts);
    tick();
    EXPECT_EQ(sink->presented.size(), presented + 1) << "and nothing after it";
  }
  EXPECT_EQ(record->views, 1) << "neither request rebuilds the tree";
}

TEST_F(Harness, AProxyRelayoutPostedBeforeTheFirstFrameLeavesOneFirstDrawing) {
  proxy->post_relayout_all();
  tick();
  EXPECT_EQ(sink->presented.size(), 1u);
  ASSERT_FALSE(record->redraw_bounds.empty());
  EXPECT_EQ(record->redraw_bounds.front(), (ui::Size{400, 300}));
  tick();
  EXPECT_EQ(sink->presented.size(), 1u);
}

TEST(WindowActionRunner, ARelayoutBeforeTheFirstTreeOnlyAsksForARedraw) {
  std::optional<ui::AnyUiTree> no_tree;
  ui::Renderer renderer;
  auto [commands_tx, commands_rx] = ui::channel<WindowCommand>();
  bool redraw_requested = false;
  const RawWindowHandles handles{};
  WindowSync sync;
  const ui::Theme theme = ui::Theme::editor();
  RunnerContext cx{no_tree, renderer, nullptr, commands_tx, redraw_requested, ui::Size{400, 300}, 1.0f,
                   1,       handles,  sync,    theme,       nullptr};
  run_window_action(WindowAction{window_action::RelayoutAll{}}, cx);
  EXPECT_TRUE(redraw_requested);
  EXPECT_FALSE(no_tree.has_value());
  EXPECT_FALSE(commands_rx.try_recv().has_value());
}

TEST_F(Harness, AProxyRequestFromAnotherThreadDuringAnUpdateIsCarriedOutAtTheNextFrame) {
  tick();
  record->in_update = [p = proxy] { std::thread([p] { p->post_relayout_all(); }).join(); };
  window(moved(5, 5));
  window(pressed());
  tick();
  ASSERT_EQ(record->clicks, 1);
  const size_t presented = sink->presented.size();
  const size_t layouts = record->layouts.size();
  tick();
  EXPECT_EQ(sink->presented.size(), presented + 1);
  EXPECT_EQ(record->layouts.size(), layouts + 1) << "the tree built after the update, laid out again";
  EXPECT_EQ(record->views, 2) << "one rebuild, for the click";
}

TEST_F(Harness, AProxyUsedAfterItsWindowClosedDoesNothing) {
  tick();
  testing::RuntimeLog log;
  events.send(ShellClose{});
  ASSERT_TRUE(instance->poll());
  EXPECT_EQ(proxy.use_count(), 1) << "the render back end's reference went with the window";
  actions = Receiver<RuntimeAction>();  // the window handler, gone with its window
  proxy->post_redraw_all();
  proxy->post_relayout_all();
  EXPECT_TRUE(log.take().empty());
}

// A display editor: the probe's "click" stands for its tick, which changes
// nothing of its own; what it shows of the outside is `shown`.
struct Display {
  using Message = Msg;
  std::shared_ptr<Record> r;
  std::shared_ptr<std::atomic<uint64_t>> shown;
  ui::Task<Msg> update(Msg m) {
    r->updates.push_back(m);
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const {
    ++r->views;
    return std::make_unique<Probe>(r, 0);
  }
  ui::Subscription<Msg> subscription() const { return ui::Subscription<Msg>::none(); }
  std::string title() const { return "Display"; }
  bool changes_view(const Msg& m) const { return m != "click"; }
  uint64_t shown_digest() const { return shown->load(); }
};

// A tick or a raised refresh flag whose shown values did not move leaves the
// tree and the window alone; once they moved, the view is built and drawn
// again; any other message rebuilds as always.
TEST(DisplayHarness, ATickOrARefreshRebuildsAndDrawsOnlyWhenWhatTheViewShowsMoved) {
  auto record = std::make_shared<Record>();
  auto shown = std::make_shared<std::atomic<uint64_t>>(1);
  testing::InstanceHarness<Display> h(Display{record, shown});
  for (int i = 0; i < 3; ++i) h.tick();
  h.window(h.moved(5, 5));
  h.tick();
  struct Case {
    const char* what;
    bool moved;
    bool press;  // else the refresh flag
  };
  const Case cases[] = {
      {"a tick, nothing moved", false, true},       {"a tick, moved", true, true},
      {"a refresh, nothing moved", false, false},   {"a refresh, moved", true, false},
      {"a tick again, nothing moved", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int views = record->views;
    const int presented = h.presented();
    const size_t updates = record->updates.size();
    if (c.moved) shown->fetch_add(1);
    if (c.press) {
      h.window(h.pressed());
      h.window(h.released());
    } else {
      raise_shared_flag(h.flag);
    }
    h.tick();
    if (c.press) {
      ASSERT_EQ(record->updates.size(), updates + 1) << "the tick reached the editor";
    }
    EXPECT_EQ(record->views, views + (c.moved ? 1 : 0));
    EXPECT_EQ(h.presented(), presented + (c.moved ? 1 : 0));
  }
}

// The window may sleep once nothing waits for a frame: not while input,
// messages or a redraw wait, nor for a second after the plug-in last raised
// the refresh flag (the audio thread cannot wake it).
TEST_F(Harness, AnInstanceWantsFramesOnlyWhileSomethingWaitsOrTheFlagWasRaisedLately) {
  EXPECT_TRUE(instance->wants_frames()) << "not started";
  int frames = 0;
  while (instance->wants_frames() && frames < 200) {
    tick();
    ++frames;
  }
  EXPECT_FALSE(instance->wants_frames()) << "still wants frames after " << frames;
  EXPECT_LT(frames, 100);
  window(moved(3, 3));
  EXPECT_TRUE(instance->wants_frames()) << "input waits for its frame";
  tick();
  raise_shared_flag(flag);
  tick();
  for (int i = 0; i < 30; ++i) {
    tick();
    ASSERT_TRUE(instance->wants_frames()) << "a raise half a second ago";
  }
}

// A stream that never yields: a job still running when the window closes.
class Endless : public ui::Stream<Msg> {
 public:
  explicit Endless(std::shared_ptr<int> token) : token_(std::move(token)) {}

  ui::Poll<Msg> poll(const ui::Waker&) override { return ui::Poll<Msg>::pending(); }

 private:
  std::shared_ptr<int> token_;
};

LaunchState launch_state() {
  auto [tx, rx] = ui::channel<ShellEvent>();
  LaunchState s;
  s.editor.refresh_flag = new_open_flag();
  s.event_sender = std::move(tx);
  s.event_receiver = std::move(rx);
  return s;
}

WindowInfo window_info() {
  WindowInfo info;
  info.physical_width = 300;
  info.physical_height = 200;
  info.logical_width = 300;
  info.logical_height = 200;
  return info;
}

TEST(EditorBoot, AnExecutorThatCannotStartFailsTheBootBeforeTheEditorIsMade) {
  bool made = false;
  auto result = boot_program<TestProgram>(
      launch_state(), window_info(), nullptr, nullptr,
      [&](const EditorLaunch&) {
        made = true;
        return std::pair{TestProgram(std::make_shared<Record>()), ui::Task<Msg>::none()};
      },
      []() -> std::unique_ptr<ui::Executor> {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("executor"), std::string::npos);
  EXPECT_FALSE(made);
}

TEST(EditorBoot, TheRenderBackEndGetsTheWindowsProxyUntilTheWindowCloses) {
  auto made = std::make_unique<RecordingSink>(std::make_shared<SinkRecord>());
  const RecordingSink& sink = *made;
  auto booted =
      boot_program<TestProgram>(launch_state(), window_info(), std::move(made), nullptr, [](const EditorLaunch&) {
        return std::pair{TestProgram(std::make_shared<Record>()), ui::Task<Msg>::none()};
      });
  ASSERT_TRUE(booted.ok()) << booted.error().message;
  SharedMessageProxy proxy = sink.message_proxy();
  ASSERT_NE(proxy, nullptr);
  X11Window window;  // never touched: only a close reaches the handler
  (*booted)->on_event(window, WindowStateEvent{WillClose{}});
  EXPECT_EQ(proxy.use_count(), 1) << "released with the render back end";
  { auto gone = std::move(*booted); }  // the handler goes, and the action channel's receiver with it
  proxy->post_redraw_all();
  proxy->post_relayout_all();
}

TEST(EditorBoot, ClosingWithJobsTimersSubscriptionsAndAGestureOpenLeavesNothingBehind) {
  auto record = std::make_shared<Record>();
  record->with_timer = true;
  record->gestures_open = 1;
  auto token = std::make_shared<int>(0);
  auto sink = std::make_shared<SinkRecord>();
  auto booted = boot_program<TestProgram>(
      launch_state(), window_info(), std::make_unique<RecordingSink>(sink), nullptr, [&](const EditorLaunch&) {
        std::vector<ui::Task<Msg>> tasks;
        tasks.push_back(ui::Task<Msg>::run(std::make_unique<Endless>(token)));
        tasks.push_back(ui::Task<Msg>::after(std::chrono::hours(1), Msg("late")));
        return std::pair{TestProgram(record), ui::Task<Msg>::batch(std::move(tasks))};
      });
  ASSERT_TRUE(booted.ok()) << booted.error().message;
  X11Window window;  // never touched: only a close reaches the handler
  auto& handler = **booted;
  handler.on_event(window, WindowStateEvent{WillClose{}});
  EXPECT_TRUE(record->destroyed);
  EXPECT_FALSE(record->gestures_open_at_destruction);
  EXPECT_EQ(token.use_count(), 1) << "the running job was stopped and dropped when the window closed";
}

}  // namespace
}  // namespace orvane::window
