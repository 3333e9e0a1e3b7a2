// An editor drawn only on request (not every frame): a pointer coming to rest
// on a button or on a row of a list changes the presented frame within two
// frame ticks, through the runtime's own loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/controls.h"
#include "ui/interaction.h"
#include "ui/menu_bar.h"
#include "window/runtime/presenter.h"
#include "window/window_program.h"

namespace orvane::window {
namespace {

// Keeps a copy of every presented recording.
struct Frames {
  std::vector<ui::RecordedFrame> presented;
};
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(std::shared_ptr<Frames> f) : f_(std::move(f)) {}
  void configure(const Viewport&) override {}
  Outcome present_frame(ui::Renderer& renderer, const Viewport&, ui::Color) override {
    f_->presented.push_back(renderer.frame());
    return Outcome::Presented;
  }
  void recreate(const Viewport&) override {}

 private:
  std::shared_ptr<Frames> f_;
};

// A button above a list of rows (entries that light up under the pointer).
struct ListProgram {
  using Message = std::string;
  ui::Task<Message> update(Message) { return ui::Task<Message>::none(); }
  ui::Element<Message> view() const {
    std::vector<ui::Element<Message>> col;
    col.push_back(ui::element(ui::button<Message>("Apply").on_press("apply").width(ui::Length::fixed(100))));
    std::vector<ui::Element<Message>> rows;
    for (int i = 0; i < 20; ++i)
      rows.push_back(ui::element(ui::button<Message>("Preset " + std::to_string(i))
                                     .on_press("row " + std::to_string(i))
                                     .width(ui::Length::fill())
                                     .style(ui::menu_entry_style)));
    col.push_back(ui::element(
        ui::Scrollable<Message>(ui::element(ui::Column<Message>(std::move(rows)))).height(ui::Length::fixed(150))));
    return ui::element(ui::Column<Message>(std::move(col)).spacing(10));
  }
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "List"; }
};

// A toolbar's icon buttons, each with its tooltip, as the sample editor has
// them: the button's hover look asks for the next frame in the same event as
// the tooltip asks for its deadline.
struct ToolbarProgram {
  using Message = std::string;
  ui::Task<Message> update(Message) { return ui::Task<Message>::none(); }
  ui::Element<Message> view() const {
    std::vector<ui::Element<Message>> row;
    for (const char* name : {"Play", "Stop", "Loop"})
      row.push_back(ui::element(
          ui::Tooltip<Message>(ui::element(ui::button<Message>(name).on_press(name).width(ui::Length::fixed(60))),
                               std::string(name) + " the selection")
              .text_size(12)));
    return ui::element(ui::Row<Message>(std::move(row)).spacing(4));
  }
  ui::Subscription<Message> subscription() const { return ui::Subscription<Message>::none(); }
  std::string title() const { return "Toolbar"; }
};

template <typename Program>
class Window {
 public:
  explicit Window(std::shared_ptr<Frames> frames) {
    auto [ev_tx, ev_rx] = ui::channel<ShellEvent>();
    auto [act_tx, act_rx] = ui::channel<RuntimeAction>();
    auto [cmd_tx, cmd_rx] = ui::channel<WindowCommand>();
    events_ = std::move(ev_tx);
    actions_ = std::move(act_rx);
    commands_ = std::move(cmd_rx);
    SharedFlag flag = new_open_flag();
    flag->store(false);
    InstanceParts<Program> parts{Program{},
                                 std::move(ev_rx),
                                 std::make_shared<EventStatus>(EventStatus::Ignored),
                                 flag,
                                 std::move(act_tx),
                                 std::move(cmd_tx),
                                 std::make_unique<ui::Executor>(1),
                                 std::make_unique<RecordingSink>(std::move(frames)),
                                 nullptr,
                                 Viewport::from_physical(300, 220, 1.0f),
                                 1,
                                 false,
                                 /*redraw_every_frame=*/false};
    instance_ = std::make_unique<EditorInstance<Program>>(std::move(parts));
  }
  void send(ShellEvent e) {
    events_.send(std::move(e));
    instance_->poll();
  }
  void tick() {
    send(ShellFrame{});
    while (auto a = actions_.try_recv()) events_.send(ShellAction{std::move(*a)});
    send(ShellIdle{});
  }
  void pointer(double x, double y) { send(ShellWindowEvent{MouseEvent{CursorMoved{x, y, 0}}, true}); }
  void pointer_gone() { send(ShellWindowEvent{MouseEvent{CursorLeft{}}, true}); }

 private:
  Sender<ShellEvent> events_;
  Receiver<RuntimeAction> actions_;
  Receiver<WindowCommand> commands_;
  std::unique_ptr<EditorInstance<Program>> instance_;
};

TEST(HoverRedraw, ARestingPointerOnAButtonOrAListRowChangesTheFrameWithinTwoTicks) {
  struct Stop {
    const char* what;
    double x, y;  // negative: the pointer leaves the window
  };
  // The button spans 0..100 x 0..~31; the rows start below it, ~31 high each.
  const Stop stops[] = {{"onto the button", 20, 12},
                        {"off the button", 250, 12},
                        {"onto the first row", 40, 55},
                        {"onto the second row", 40, 86},
                        {"out of the window", -1, -1}};
  auto frames = std::make_shared<Frames>();
  Window<ListProgram> w(frames);
  for (int i = 0; i < 3; ++i) w.tick();
  ASSERT_FALSE(frames->presented.empty()) << "the first frame was never presented";
  const size_t settled = frames->presented.size();
  for (int i = 0; i < 3; ++i) w.tick();
  ASSERT_EQ(frames->presented.size(), settled) << "the editor draws without being asked";
  for (const auto& s : stops) {
    SCOPED_TRACE(s.what);
    const ui::RecordedFrame before = frames->presented.back();
    const size_t count = frames->presented.size();
    if (s.x < 0) {
      w.pointer_gone();
    } else {
      w.pointer(s.x, s.y);
    }
    w.tick();
    w.tick();
    ASSERT_GT(frames->presented.size(), count) << "no frame presented within two ticks";
    EXPECT_FALSE(ui::damage(before, frames->presented.back()).empty()) << "the presented frame did not change";
    // Resting there draws nothing more.
    const size_t after = frames->presented.size();
    w.tick();
    w.tick();
    EXPECT_EQ(frames->presented.size(), after);
  }
}

// Whether a presented frame shows `text`.
bool shows(const ui::RecordedFrame& f, const std::string& text) {
  for (const ui::Primitive& p : f.primitives)
    if (const auto* t = std::get_if<ui::TextPrimitive>(&p); t && f.text(*t) == text) return true;
  return false;
}

// The pointer comes to rest on a toolbar button and nothing else changes:
// the tip shows at its deadline (half a second) by the window's own frame
// ticks, well within a second, and not before; each of the buttons alike.
TEST(HoverRedraw, ATooltipShowsAtItsDeadlineWithNothingElseRedrawing) {
  using Clock = std::chrono::steady_clock;
  for (const auto& [x, name] : {std::pair{30.0, "Play"}, std::pair{94.0, "Stop"}, std::pair{158.0, "Loop"}}) {
    SCOPED_TRACE(name);
    auto frames = std::make_shared<Frames>();
    Window<ToolbarProgram> w(frames);
    for (int i = 0; i < 3; ++i) w.tick();
    const std::string tip = std::string(name) + " the selection";
    w.pointer(x, 12);
    const auto rested = Clock::now();
    std::optional<Clock::duration> shown;
    while (!shown && Clock::now() - rested < std::chrono::milliseconds(1500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      w.tick();
      if (!frames->presented.empty() && shows(frames->presented.back(), tip)) shown = Clock::now() - rested;
    }
    ASSERT_TRUE(shown.has_value()) << "the tip never showed";
    EXPECT_GE(*shown, std::chrono::milliseconds(500));
    EXPECT_LT(*shown, std::chrono::milliseconds(1000));
  }
}

}  // namespace
}  // namespace orvane::window
