// The requests an editor's tasks make of the runtime, carried out headless:
// the ten served window requests answer or act, every refused one writes one
// warning and cancels its reply, a window request made during a redraw waits
// for the next tick, and the clipboard, theme and rebuild requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "action_harness.h"
#include "window/runtime/action_runner.h"
#include "window/runtime/window_state.h"

namespace orvane::window {
namespace {

namespace wa = window_action;
namespace rr = runtime_request;
using Msg = std::string;
using Task = ui::Task<Msg>;
using testing::InstanceHarness;
using testing::RuntimeLog;

// What the test editor does with its next update, and what it saw.
struct Script {
  std::vector<Task> on_go;         // returned, one per "go", in order
  std::vector<Task> on_redrawn;    // returned for the message a redraw publishes
  bool publish_at_redraw = false;  // the widget publishes "redrawn" at the next redraw
  int views = 0;
  int layouts = 0;
  std::vector<Msg> updates;
};

// Fills the window: a press publishes "go"; a redraw may publish "redrawn".
class Trigger : public ui::Widget<Msg> {
 public:
  explicit Trigger(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  ui::LengthSize size() const override { return {ui::Length::fill(), ui::Length::fill()}; }
  ui::Node layout(ui::Tree&, ui::Renderer&, const ui::Limits& l) override {
    ++s_->layouts;
    return ui::Node::leaf(l.max);
  }
  void draw(const ui::Tree&, ui::Renderer&, const ui::Theme&, const ui::Style&, ui::Layout, ui::Cursor,
            const ui::Rectangle&) const override {}
  void update(ui::Tree&, const ui::Event& event, ui::Layout, ui::Cursor, ui::Renderer&, ui::Clipboard&,
              ui::Shell<Msg>& shell, const ui::Rectangle&) override {
    if (std::holds_alternative<input::ButtonPressed>(event)) {
      shell.publish("go");
      shell.capture_event();
    } else if (std::holds_alternative<input::RedrawRequested>(event) && s_->publish_at_redraw) {
      s_->publish_at_redraw = false;
      shell.publish("redrawn");
    }
  }

 private:
  std::shared_ptr<Script> s_;
};

std::optional<Msg> on_theme(const ui::RuntimeEvent& e) {
  if (const auto* t = std::get_if<ui::SystemThemeChanged>(&e.event))
    return Msg(t->mode == ui::ThemeMode::Dark ? "theme dark" : "theme other");
  return std::nullopt;
}

struct Program {
  using Message = Msg;
  std::shared_ptr<Script> s;

  Task update(Msg m) {
    s->updates.push_back(m);
    std::vector<Task>* list = m == "go" ? &s->on_go : m == "redrawn" ? &s->on_redrawn : nullptr;
    if (!list || list->empty()) return Task::none();
    Task t = std::move(list->front());
    list->erase(list->begin());
    return t;
  }
  ui::Element<Msg> view() const {
    ++s->views;
    return std::make_unique<Trigger>(s);
  }
  ui::Subscription<Msg> subscription() const { return ui::listen_with<Msg>(&on_theme); }
  std::string title() const { return "Actions"; }
};

// A stream that is not ready at its first poll (so the runtime hands it to
// the executor) and then yields its items: its requests come back through
// the action channel and run at a later frame, before that frame's Idle.
class Later : public ui::Stream<ui::Action<Msg>> {
 public:
  explicit Later(std::vector<ui::Action<Msg>> items) : items_(std::move(items)) {}
  ui::Poll<ui::Action<Msg>> poll(const ui::Waker& waker) override {
    if (!polled_) {
      polled_ = true;
      waker.wake();
      return ui::Poll<ui::Action<Msg>>::pending();
    }
    if (next_ >= items_.size()) return ui::Poll<ui::Action<Msg>>::end();
    return ui::Poll<ui::Action<Msg>>::ready(std::move(items_[next_++]));
  }

 private:
  std::vector<ui::Action<Msg>> items_;
  size_t next_ = 0;
  bool polled_ = false;
};

Task later(std::vector<ui::RuntimeRequest> requests) {
  std::vector<ui::Action<Msg>> items;
  for (auto& r : requests) items.push_back(ui::make_request_action(std::move(r)));
  return Task(std::make_unique<Later>(std::move(items)));
}
Task now(std::vector<ui::RuntimeRequest> requests) {
  std::vector<ui::Action<Msg>> items;
  for (auto& r : requests) items.push_back(ui::make_request_action(std::move(r)));
  return Task(std::make_unique<ui::streams::Items<ui::Action<Msg>>>(std::move(items)));
}

// What a one-shot receiver holds now: the reply, cancelled, or nothing yet.
template <typename T>
struct Answer {
  std::optional<ui::Reply<T>> reply;
  bool answered() const { return reply && !reply->cancelled(); }
  bool cancelled() const { return reply && reply->cancelled(); }
};
template <typename T>
Answer<T> peek(ui::OneShotReceiver<T>& rx) {
  ui::Poll<ui::Reply<T>> p = rx.poll(ui::Waker::noop());
  if (!p.is_item()) return {};
  return Answer<T>{std::move(p.item)};
}

struct ActionsTest : ::testing::Test {
  using H = InstanceHarness<Program>;
  static H::Options options() {
    H::Options o;
    o.viewport = Viewport::from_physical(1000, 700, 2.0f);
    o.window_id = 42;
    o.raw_handles.window = RawWindowHandle{0x4a00007, 33};
    o.raw_handles.display.screen = 1;
    return o;
  }
  std::shared_ptr<Script> script = std::make_shared<Script>();
  H h{Program{script}, options()};

  // The editor's next "go" returns `task`; a press delivers "go".
  void go(Task task) {
    script->on_go.push_back(std::move(task));
    h.window(H::moved(5, 5));
    h.window(H::pressed());
    h.tick();
  }
};

TEST_F(ActionsTest, TheTenServedWindowRequestsAnswerOrAct) {
  h.tick();
  auto [oldest_tx, oldest] = ui::oneshot<std::optional<uint64_t>>();
  auto [latest_tx, latest] = ui::oneshot<std::optional<uint64_t>>();
  auto [size_tx, size] = ui::oneshot<ui::Size>();
  auto [scale_tx, scale] = ui::oneshot<float>();
  std::vector<RawWindowHandles> handed;
  std::vector<ui::RuntimeRequest> requests;
  requests.push_back(WindowAction{wa::GetOldest{std::move(oldest_tx)}});
  requests.push_back(WindowAction{wa::GetLatest{std::move(latest_tx)}});
  requests.push_back(WindowAction{wa::Resize{320, 240}});
  requests.push_back(WindowAction{wa::GetSize{std::move(size_tx)}});
  requests.push_back(WindowAction{wa::GetScaleFactor{std::move(scale_tx)}});
  requests.push_back(WindowAction{wa::GainFocus{}});
  requests.push_back(WindowAction{wa::RunWithHandle{[&](const RawWindowHandles& r) { handed.push_back(r); }}});
  requests.push_back(WindowAction{wa::Close{}});
  RuntimeLog log;
  go(now(std::move(requests)));

  for (auto* rx : {&oldest, &latest}) {
    const auto a = peek(*rx);
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(*a.reply->value, std::optional<uint64_t>(42)) << "this window's id, always present";
  }
  const Answer<ui::Size> s = peek(size);
  ASSERT_TRUE(s.answered());
  EXPECT_EQ(*s.reply->value, (ui::Size{500, 350})) << "the logical size from before the resize";
  const Answer<float> f = peek(scale);
  ASSERT_TRUE(f.answered());
  EXPECT_FLOAT_EQ(*f.reply->value, 2.0f) << "the scale the shell reported, not the editor's 1.0";
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].window.window, 0x4a00007u);
  EXPECT_EQ(handed[0].window.visual_id, 33u);
  EXPECT_EQ(handed[0].display.screen, 1);

  const std::vector<WindowCommand> commands = h.take_commands();
  ASSERT_EQ(commands.size(), 3u) << "resize, focus and close, in order";
  const auto* resize = std::get_if<ResizeCommand>(&commands[0]);
  ASSERT_NE(resize, nullptr);
  EXPECT_EQ(resize->width, 320.0f);
  EXPECT_EQ(resize->height, 240.0f);
  EXPECT_TRUE(std::holds_alternative<FocusCommand>(commands[1]));
  EXPECT_TRUE(std::holds_alternative<CloseCommand>(commands[2]));
  EXPECT_FLOAT_EQ(h.instance->viewport().logical_width, 500.0f) << "a resize waits for the shell's report";
  EXPECT_TRUE(log.take().empty()) << "served requests write nothing";
}

TEST_F(ActionsTest, RedrawAndRelayoutRequestsDrawOnceAtTheFrameTheyArrive) {
  struct Case {
    const char* name;
    std::vector<WindowAction> requests;
    int layouts;  // extra layouts of the tree
  };
  std::vector<Case> cases;
  cases.push_back({"one redraw", {}, 0});
  cases.back().requests.push_back(wa::RedrawAll{});
  cases.push_back({"two redraws in one frame draw once", {}, 0});
  cases.back().requests.push_back(wa::RedrawAll{});
  cases.back().requests.push_back(wa::RedrawAll{});
  cases.push_back({"a relayout lays out again, then draws", {}, 1});
  cases.back().requests.push_back(wa::RelayoutAll{});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<Script>();
    H local{Program{s}, options()};
    local.tick();
    std::vector<ui::RuntimeRequest> requests;
    for (auto& r : c.requests) requests.push_back(std::move(r));
    s->on_go.push_back(later(std::move(requests)));
    local.window(H::moved(5, 5));
    local.window(H::pressed());
    local.tick();  // the update's own redraw
    const int presented = local.presented();
    const int layouts = s->layouts;
    ASSERT_TRUE(local.tick_until([&] { return local.presented() > presented; }));
    for (int i = 0; i < 3; ++i) local.tick();
    EXPECT_EQ(local.presented(), presented + 1);
    EXPECT_EQ(s->layouts, layouts + c.layouts);
    EXPECT_EQ(s->views, 2) << "neither rebuilds the tree";
  }
}

TEST_F(ActionsTest, EveryRefusedRequestWritesOneWarningNamingItAndCancelsItsReply) {
  h.tick();
  auto icon = std::make_shared<std::vector<uint8_t>>(64 * 64 * 4);
  std::weak_ptr<std::vector<uint8_t>> icon_alive = icon;
  const std::vector<wa::Unsupported> asking{wa::Unsupported::Open,         wa::Unsupported::GetMaximized,
                                            wa::Unsupported::GetMinimized, wa::Unsupported::GetPosition,
                                            wa::Unsupported::GetMode,      wa::Unsupported::GetRawId,
                                            wa::Unsupported::Screenshot,   wa::Unsupported::GetMonitorSize};
  std::vector<std::pair<wa::Unsupported, ui::OneShotReceiver<int>>> waiting;
  std::vector<ui::RuntimeRequest> requests;
  for (int i = 0; i < wa::kUnsupportedCount; ++i) {
    const auto kind = static_cast<wa::Unsupported>(i);
    if (std::find(asking.begin(), asking.end(), kind) != asking.end()) {
      auto [tx, rx] = ui::oneshot<int>();
      waiting.emplace_back(kind, std::move(rx));
      requests.push_back(WindowAction{wa::Refused::asking(kind, std::move(tx))});
    } else if (kind == wa::Unsupported::SetIcon) {
      requests.push_back(WindowAction{wa::Refused{kind, std::exchange(icon, nullptr)}});
    } else {
      requests.push_back(WindowAction{wa::Refused::plain(kind)});
    }
  }
  RuntimeLog log;
  const int presented = h.presented();
  go(now(std::move(requests)));

  const std::vector<RuntimeLog::Line> lines = log.take();
  ASSERT_EQ(lines.size(), static_cast<size_t>(wa::kUnsupportedCount));
  std::set<std::string> named;
  for (int i = 0; i < wa::kUnsupportedCount; ++i) {
    const std::string name(wa::unsupported_name(static_cast<wa::Unsupported>(i)));
    SCOPED_TRACE(name);
    EXPECT_EQ(lines[i].level, LogLevel::Warn);
    EXPECT_EQ(lines[i].action, name);
    EXPECT_NE(lines[i].text.find(name), std::string::npos);
    EXPECT_NE(lines[i].text.find("not supported"), std::string::npos);
    named.insert(name);
  }
  EXPECT_EQ(named.size(), lines.size()) << "every refused kind has a name of its own";
  for (auto& [kind, rx] : waiting) {
    SCOPED_TRACE(wa::unsupported_name(kind));
    EXPECT_TRUE(peek(rx).cancelled());
  }
  EXPECT_TRUE(icon_alive.expired()) << "the icon's pixels are released unread";
  EXPECT_TRUE(h.take_commands().empty());
  EXPECT_EQ(h.presented(), presented + 1) << "only the update's own redraw";
  EXPECT_EQ(script->updates, std::vector<Msg>{"go"}) << "the editor hears nothing of the refusals";
}

TEST_F(ActionsTest, AWindowRequestMadeDuringARedrawRunsAtTheNextTickTheRestAtOnce) {
  auto [size_tx, size] = ui::oneshot<ui::Size>();
  auto [mode_tx, mode] = ui::oneshot<ui::ThemeMode>();
  std::vector<ui::RuntimeRequest> requests;
  requests.push_back(WindowAction{wa::GetSize{std::move(size_tx)}});
  requests.push_back(rr::ThemeModeQuery{std::move(mode_tx)});
  script->on_redrawn.push_back(now(std::move(requests)));
  script->publish_at_redraw = true;
  h.tick();  // the first draw
  EXPECT_EQ(script->updates, std::vector<Msg>{"redrawn"});
  EXPECT_TRUE(peek(mode).answered()) << "a request other than a window request runs inside the redraw";
  EXPECT_FALSE(peek(size).reply) << "the window request waits for the next tick";
  h.tick();
  EXPECT_TRUE(peek(size).answered());
}

// The toolkit's clipboard without selections: the standard clipboard only.
class PlainClipboard : public ui::Clipboard {
 public:
  std::optional<std::string> text;
  std::optional<std::string> read() override { return text; }
  void write(std::string t) override { text = std::move(t); }
};

TEST(ActionRunner, ClipboardRequestsUseTheWindowsClipboardAndAnswerNoneWithout) {
  struct Case {
    const char* name;
    bool clipboard;
    ClipboardTarget target;
    std::optional<std::string> read_back;
  };
  const Case cases[] = {
      {"standard clipboard round trip", true, ClipboardTarget::Standard, "copied"},
      {"no primary selection on a plain clipboard", true, ClipboardTarget::Primary, std::nullopt},
      {"no clipboard access", false, ClipboardTarget::Standard, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainClipboard clipboard;
    InstanceHarness<Program>::Options o;
    o.clipboard = c.clipboard ? &clipboard : nullptr;
    auto s = std::make_shared<Script>();
    InstanceHarness<Program> h{Program{s}, o};
    h.tick();
    auto [tx, rx] = ui::oneshot<std::optional<std::string>>();
    std::vector<ui::RuntimeRequest> requests;
    requests.push_back(rr::WriteClipboard{c.target, "copied"});
    requests.push_back(rr::ReadClipboard{c.target, std::move(tx)});
    RuntimeLog log;
    s->on_go.push_back(now(std::move(requests)));
    h.window(InstanceHarness<Program>::pressed());
    h.tick();
    const Answer<std::optional<std::string>> a = peek(rx);
    ASSERT_TRUE(a.answered()) << "a read is always answered, with none when there is nothing";
    EXPECT_EQ(*a.reply->value, c.read_back);
    EXPECT_TRUE(log.take().empty());
  }
}

TEST_F(ActionsTest, SystemQueriesAndThemeChanges) {
  h.tick();
  auto count = [&](const char* m) { return std::count(script->updates.begin(), script->updates.end(), m); };
  auto [info_tx, info] = ui::oneshot<rr::SystemInformation>();
  auto [before_tx, before] = ui::oneshot<ui::ThemeMode>();
  auto [after_tx, after] = ui::oneshot<ui::ThemeMode>();
  std::vector<ui::RuntimeRequest> requests;
  requests.push_back(rr::SystemInfoQuery{std::move(info_tx)});
  requests.push_back(rr::ThemeModeQuery{std::move(before_tx)});
  requests.push_back(rr::ThemeModeChanged{ui::ThemeMode::Dark});
  requests.push_back(rr::ThemeModeChanged{ui::ThemeMode::Dark});
  requests.push_back(rr::ThemeModeQuery{std::move(after_tx)});
  go(now(std::move(requests)));
  EXPECT_TRUE(peek(info).cancelled()) << "system information is never collected";
  const auto first = peek(before);
  const auto last = peek(after);
  ASSERT_TRUE(first.answered() && last.answered());
  EXPECT_EQ(*first.reply->value, ui::ThemeMode::None) << "nothing told yet";
  EXPECT_EQ(*last.reply->value, ui::ThemeMode::Dark);
  ASSERT_TRUE(h.tick_until([&] { return count("theme dark") > 0; }));
  for (int i = 0; i < 20; ++i) h.tick();
  EXPECT_EQ(count("theme dark"), 1) << "the same mode told twice is broadcast once";
}

TEST_F(ActionsTest, ARebuildCallsTheViewAgainAndDraws) {
  h.tick();
  std::vector<ui::RuntimeRequest> rebuild;
  rebuild.push_back(rr::RebuildInterface{});
  go(later(std::move(rebuild)));
  const int views = script->views;
  const int presented = h.presented();
  ASSERT_TRUE(h.tick_until([&] { return script->views > views; }));
  EXPECT_EQ(script->views, views + 1);
  EXPECT_EQ(h.presented(), presented + 1);
}

// The synchronisation after updates, on the window state alone.
struct TitledProgram {
  std::string t;
  std::string title() const { return t; }
};

TEST(WindowStateSync, KeepsTheEditorsTitleScaleAndThemeInStep) {
  struct Case {
    const char* name;
    float program_scale;
    bool rescale;
  };
  const Case cases[] = {
      {"the editor's scale: the viewport is left alone", 1.0f, false},
      {"another scale is set back", 0.5f, true},
      {"NaN counts as another scale", std::numeric_limits<float>::quiet_NaN(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSync sync;
    sync.title = "Old";
    sync.program_scale = c.program_scale;
    sync.style = ui::BaseStyle{};
    sync.theme_mode = ui::ThemeMode::None;
    ui::Theme theme = ui::Theme::light();
    EXPECT_EQ(synchronize_window_state(TitledProgram{"New"}, sync, theme), c.rescale);
    EXPECT_EQ(sync.title, "New");
    EXPECT_EQ(sync.program_scale, 1.0f);
    EXPECT_EQ(theme.palette, ui::editor_palette());
    EXPECT_EQ(sync.style, ui::Theme::editor().base_style());
    EXPECT_EQ(sync.theme_mode, ui::ThemeMode::Dark);
  }
}

}  // namespace
}  // namespace orvane::window
