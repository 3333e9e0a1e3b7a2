// A drag on a parameter control whose window loses the keyboard focus or the
// pointer grab (or is unmapped) mid-way: the window shell's focus loss reaches
// the control through the editor runtime, and the gesture closes exactly once,
// even when the button's release arrives later after all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "widgets/fader.h"
#include "widgets/knob.h"
#include "window/runtime/editor_runtime.h"
#include "window/x11/window_record.h"

#include "action_harness.h"

namespace orvane::window {
namespace {

using Msg = std::string;

enum class Control { Knob, Fader, Slider };

// Counts host gestures as a parameter-bound control makes them: the first
// value of a drag opens one, the release closes it.
struct Gestures {
  int begins = 0;
  int values = 0;
  int ends = 0;
  bool open = false;
};

struct GestureProgram {
  using Message = Msg;
  Control control;
  std::shared_ptr<Gestures> g;

  ui::Task<Msg> update(Msg m) {
    if (m == "value") {
      ++g->values;
      if (!g->open) ++g->begins;
      g->open = true;
    } else if (m == "release" && g->open) {
      ++g->ends;
      g->open = false;
    } else if (m == "release") {
      ADD_FAILURE() << "a release without an open gesture";
    }
    return ui::Task<Msg>::none();
  }
  ui::Element<Msg> view() const {
    auto change = [](float) { return Msg("value"); };
    switch (control) {
      case Control::Knob:
        return ui::element(widgets::Knob<Msg>(0.5f, 0.0f, 1.0f, 0.5f, change).size(80, 80).on_release("release"));
      case Control::Fader:
        return ui::element(widgets::Fader<Msg>(0.5f, 0.0f, 1.0f, 0.5f, change)
                               .size(ui::Length::fixed(40), ui::Length::fixed(200))
                               .on_release("release"));
      case Control::Slider:
        return ui::element(
            widgets::HorizontalSlider<Msg>(0.5f, 0.0f, 1.0f, 0.5f, change).size(200, 40).on_release("release"));
    }
    return nullptr;
  }
  ui::Subscription<Msg> subscription() const { return ui::Subscription<Msg>::none(); }
  std::string title() const { return "Gestures"; }
};

TEST(GestureLoss, ADragCutShortByFocusOrGrabLossEndsItsGestureOnce) {
  struct Case {
    const char* name;
    Control control;
    double x, y;    // the press, inside the control
    double dx, dy;  // the drag
  };
  const Case cases[] = {
      {"knob", Control::Knob, 40, 40, 0, -30},
      {"fader", Control::Fader, 20, 100, 0, -40},
      {"horizontal slider", Control::Slider, 100, 20, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = std::make_shared<Gestures>();
    testing::InstanceHarness<GestureProgram> h(GestureProgram{c.control, g});
    using H = testing::InstanceHarness<GestureProgram>;
    h.tick();
    h.window(H::moved(c.x, c.y));
    h.window(H::pressed());
    h.window(H::moved(c.x + c.dx / 2, c.y + c.dy / 2));
    h.window(H::moved(c.x + c.dx, c.y + c.dy));
    h.tick();
    ASSERT_EQ(g->begins, 1) << "the drag opened its gesture";
    ASSERT_GE(g->values, 1);
    EXPECT_TRUE(g->open);

    // Another client takes the grab (or the focus, or the window is unmapped).
    h.window(WindowStateEvent{FocusLost{}});
    h.tick();
    EXPECT_EQ(g->ends, 1) << "focus loss ends the drag";
    EXPECT_FALSE(g->open);

    // Moves after the loss do not reopen it; the late release and a second
    // loss close nothing more.
    const int values = g->values;
    h.window(H::moved(c.x + 2 * c.dx, c.y + 2 * c.dy));
    h.window(WindowStateEvent{FocusLost{}});
    h.window(H::released());
    h.tick();
    EXPECT_EQ(g->values, values) << "the drag is over";
    EXPECT_EQ(g->begins, 1);
    EXPECT_EQ(g->ends, 1);
  }
}

}  // namespace
}  // namespace orvane::window
