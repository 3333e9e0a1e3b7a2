// X events into window events, and window events into the editor runtime's
// input events, without an X server: events are built as XCB hands them over.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "window/runtime/input_event.h"
#include "window/x11/event_loop.h"

namespace orvane::window {
namespace {

class Recorder final : public WindowHandler {
 public:
  std::vector<WindowEvent> events;
  int frames = 0;
  void on_frame(X11Window&) override { ++frames; }
  EventStatus on_event(X11Window&, WindowEvent e) override {
    events.push_back(std::move(e));
    return EventStatus::Captured;
  }
};

class Translate : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = std::make_unique<Recorder>();
    rec = r.get();
    loop.handler = std::move(r);
    loop.window.window_info = WindowInfo{420, 300, 630, 450, 1.5, 1.0 / 1.5};
    loop.window.connection.atoms.wm_delete_window = 77;
    loop.running = true;
  }
  template <typename E>
  void feed(uint8_t type, E e) {
    e.response_type = type;
    translate_x_event(loop, reinterpret_cast<const xcb_generic_event_t&>(e));
  }
  void button(uint8_t type, uint8_t detail, uint16_t state = 0) {
    xcb_button_press_event_t e{};
    e.detail = detail;
    e.state = state;
    feed(type, e);
  }
  void key(uint8_t type, uint8_t keycode, uint16_t state) {
    xcb_key_press_event_t e{};
    e.detail = keycode;
    e.state = state;
    feed(type, e);
  }
  void configure(uint16_t w, uint16_t h) {
    xcb_configure_notify_event_t e{};
    e.width = w;
    e.height = h;
    feed(XCB_CONFIGURE_NOTIFY, e);
  }
  template <typename T>
  const T* mouse(size_t i) {
    const auto* m = std::get_if<MouseEvent>(&rec->events.at(i));
    return m ? std::get_if<T>(m) : nullptr;
  }

  EventLoop loop;
  Recorder* rec = nullptr;
};

TEST_F(Translate, PointerEvents) {
  button(XCB_BUTTON_PRESS, 4);
  button(XCB_BUTTON_RELEASE, 4);  // wheel releases give nothing
  button(XCB_BUTTON_PRESS, 7);
  button(XCB_BUTTON_PRESS, 8, 0x1);
  button(XCB_BUTTON_RELEASE, 10);
  xcb_motion_notify_event_t m{};
  m.event_x = 150;
  m.event_y = 90;
  feed(XCB_MOTION_NOTIFY, m);
  xcb_enter_notify_event_t enter{};
  enter.event_x = 15;
  enter.event_y = 30;
  feed(XCB_ENTER_NOTIFY, enter);
  feed(XCB_LEAVE_NOTIFY, xcb_leave_notify_event_t{});

  ASSERT_EQ(rec->events.size(), 8u);
  ASSERT_NE(mouse<WheelScrolled>(0), nullptr);
  EXPECT_EQ(mouse<WheelScrolled>(0)->delta, (ScrollLines{0.0f, 1.0f}));
  EXPECT_EQ(mouse<WheelScrolled>(1)->delta, (ScrollLines{1.0f, 0.0f}));
  ASSERT_NE(mouse<ButtonPressed>(2), nullptr);
  EXPECT_EQ(mouse<ButtonPressed>(2)->button.kind, MouseButton::Kind::Back);
  EXPECT_EQ(mouse<ButtonPressed>(2)->modifiers, modifier::kShift);
  ASSERT_NE(mouse<ButtonReleased>(3), nullptr);
  EXPECT_EQ(mouse<ButtonReleased>(3)->button, (MouseButton{MouseButton::Kind::Other, 10}));
  ASSERT_NE(mouse<CursorMoved>(4), nullptr);
  EXPECT_DOUBLE_EQ(mouse<CursorMoved>(4)->x, 100.0) << "logical pixels at scale 1.5";
  EXPECT_DOUBLE_EQ(mouse<CursorMoved>(4)->y, 60.0);
  EXPECT_NE(mouse<CursorEntered>(5), nullptr);
  ASSERT_NE(mouse<CursorMoved>(6), nullptr) << "entering also moves the cursor";
  EXPECT_DOUBLE_EQ(mouse<CursorMoved>(6)->x, 10.0);
  EXPECT_DOUBLE_EQ(mouse<CursorMoved>(6)->y, 20.0);
  EXPECT_NE(mouse<CursorLeft>(7), nullptr);
}

TEST_F(Translate, LeaveAndKeys) {
  key(XCB_KEY_PRESS, 38, 0x1);
  key(XCB_KEY_RELEASE, 50, 0x0);
  ASSERT_EQ(rec->events.size(), 2u);
  const auto& down = std::get<KeyboardEvent>(rec->events[0]);
  EXPECT_EQ(down.state, KeyState::Down);
  EXPECT_EQ(std::get<std::string>(down.key), "A");
  EXPECT_EQ(down.code, Code::KeyA);
  EXPECT_EQ(down.modifiers, modifier::kShift);
  EXPECT_FALSE(down.repeat);
  const auto& up = std::get<KeyboardEvent>(rec->events[1]);
  EXPECT_EQ(up.state, KeyState::Up);
  EXPECT_EQ(std::get<NamedKey>(up.key), NamedKey::Shift);
  EXPECT_EQ(up.location, KeyLocation::Left);
}

TEST_F(Translate, SizeChangesArriveOncePerBatch) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> configures;
    bool resized;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"a move only", {{630, 450}}, false, 0, 0},
      {"one new size", {{840, 600}}, true, 840, 600},
      {"two sizes in one batch", {{700, 500}, {900, 600}}, true, 900, 600},
      {"away and back again", {{700, 500}, {630, 450}}, true, 630, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (auto [w, h] : c.configures) configure(w, h);
    EXPECT_TRUE(rec->events.empty()) << "nothing is sent before the batch ends";
    finish_x_event_batch(loop);
    ASSERT_EQ(rec->events.size(), c.resized ? 1u : 0u);
    if (!c.resized) continue;
    const auto& r = std::get<Resized>(std::get<WindowStateEvent>(rec->events[0]));
    EXPECT_EQ(r.info.physical_width, c.width);
    EXPECT_EQ(r.info.physical_height, c.height);
    EXPECT_DOUBLE_EQ(r.info.logical_width, c.width / 1.5);
    EXPECT_DOUBLE_EQ(r.info.scale, 1.5);
    EXPECT_EQ(loop.window.window_info.physical_width, c.width);
  }
}

TEST_F(Translate, CloseMessagesExposeAndTheRest) {
  xcb_client_message_event_t cm{};
  cm.format = 8;
  cm.data.data32[0] = 77;
  feed(XCB_CLIENT_MESSAGE, cm);
  cm.format = 32;
  cm.data.data32[0] = 78;
  feed(XCB_CLIENT_MESSAGE, cm);
  EXPECT_TRUE(rec->events.empty());
  EXPECT_TRUE(loop.running);

  xcb_expose_event_t ex{};
  ex.count = 2;
  feed(XCB_EXPOSE, ex);
  ex.count = 0;
  feed(XCB_EXPOSE, ex);
  feed(XCB_FOCUS_IN, xcb_focus_in_event_t{});
  xcb_focus_out_event_t to_child{};
  to_child.detail = XCB_NOTIFY_DETAIL_INFERIOR;  // focus moving into a window of ours is no loss
  feed(XCB_FOCUS_OUT, to_child);
  feed(XCB_MAP_NOTIFY, xcb_map_notify_event_t{});
  feed(0, xcb_generic_error_t{});
  ASSERT_EQ(rec->events.size(), 1u) << "one Exposed for the last of a series, nothing else";
  EXPECT_TRUE(std::holds_alternative<Exposed>(std::get<WindowStateEvent>(rec->events[0])));

  cm.data.data32[0] = 77;
  feed(XCB_CLIENT_MESSAGE, cm);
  ASSERT_EQ(rec->events.size(), 2u);
  EXPECT_TRUE(is_will_close(rec->events[1]));
  EXPECT_FALSE(loop.running);
}

struct Converted {
  std::vector<input::InputEvent> out;
  input::ModifierSet last = 0;
  void operator()(WindowEvent e, bool modifier_keys_only = false) {
    input::convert_window_event(std::move(e), out, last, modifier_keys_only, 9);
  }
};

// Automatic key repeat, with the server's detectable repeat (presses
// without releases) and without it (a release and a press at the same time),
// reaches the editor as the press's repeat flag.
TEST_F(Translate, KeyRepeatsAreMarked) {
  auto at = [&](uint8_t type, uint8_t keycode, uint32_t time) {
    xcb_key_press_event_t e{};
    e.detail = keycode;
    e.time = time;
    feed(type, e);
  };
  struct Step {
    uint8_t type;
    uint8_t keycode;
    uint32_t time;
    bool repeat;  // of the press it delivers
  };
  const Step steps[] = {
      {XCB_KEY_PRESS, 65, 100, false},   {XCB_KEY_PRESS, 65, 600, true},   // held, detectable repeat
      {XCB_KEY_PRESS, 38, 610, false},                                     // another key meanwhile
      {XCB_KEY_RELEASE, 65, 640, false}, {XCB_KEY_PRESS, 65, 640, true},   // release and press at once
      {XCB_KEY_RELEASE, 65, 700, false}, {XCB_KEY_PRESS, 65, 900, false},  // pressed again by hand
  };
  for (const Step& s : steps) at(s.type, s.keycode, s.time);
  ASSERT_EQ(rec->events.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& k = std::get<KeyboardEvent>(rec->events[i]);
    if (steps[i].type == XCB_KEY_PRESS) {
      EXPECT_EQ(k.repeat, steps[i].repeat);
    }
  }
  // A key held when the focus left is released elsewhere: its next press is
  // a new one.
  xcb_focus_out_event_t away{};
  away.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
  feed(XCB_FOCUS_OUT, away);
  at(XCB_KEY_PRESS, 65, 2000);
  EXPECT_FALSE(std::get<KeyboardEvent>(rec->events.back()).repeat);

  Converted c;
  c(rec->events[1]);
  EXPECT_TRUE(std::get<input::KeyPressed>(c.out.back().kind).repeat);
}

// The server's millisecond stamps on the steady clock: a press read late
// keeps its own time, the smallest delay seen sets the offset (so no event
// lands later than it was read), and the 32-bit stamp wraps.
TEST(ServerClock, PlacesStampsOnTheSteadyClock) {
  using std::chrono::milliseconds;
  const ServerClock::Instant base{std::chrono::hours(100)};
  struct Step {
    uint32_t stamp;
    int64_t read;    // ms after base
    int64_t placed;  // ms after base
  };
  const Step steps[] = {
      {0xFFFFFF00u, 5, 5},      // the first read fixes the offset
      {0xFFFFFF64u, 600, 105},  // read 495 ms late: still 100 ms after the first
      {0x00000040u, 330, 325},  // across the wrap, 0x140 ms after the first
      {0x00000050u, 338, 338},  // read sooner than the offset says: the offset shrinks
      {0x0000004Fu, 400, 337},  // a stamp slightly out of order
  };
  ServerClock clock;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.stamp);
    EXPECT_EQ(clock.at(s.stamp, base + milliseconds(s.read)), base + milliseconds(s.placed));
  }
}

TEST_F(Translate, PressesCarryTheirTimeToTheEditor) {
  xcb_button_press_event_t e{};
  e.detail = 1;
  e.time = 5000;
  const auto before = std::chrono::steady_clock::now();
  feed(XCB_BUTTON_PRESS, e);
  const auto* p = mouse<ButtonPressed>(0);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->at.has_value());
  EXPECT_GE(*p->at, before);
  EXPECT_LE(*p->at, std::chrono::steady_clock::now());
  Converted c;
  c(rec->events[0]);
  EXPECT_EQ(std::get<input::ButtonPressed>(c.out.back().kind).at, p->at);
}

// A window whose editor decides: the window manager's close is a request
// and the window stays open.
TEST_F(Translate, TheEditorDecidesACloseRequest) {
  loop.editor_decides_close = true;
  xcb_client_message_event_t cm{};
  cm.format = 32;
  cm.data.data32[0] = 77;
  feed(XCB_CLIENT_MESSAGE, cm);
  ASSERT_EQ(rec->events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CloseRequest>(std::get<WindowStateEvent>(rec->events[0])));
  EXPECT_FALSE(is_will_close(rec->events[0]));
  EXPECT_TRUE(loop.running);
}

// A held button whose release will go elsewhere: focus moved away (by the
// user, or grabbed by another client), the pointer grabbed by another client,
// or the window unmapped. Each gives one FocusLost; the pointer merely
// leaving, focus arriving or moving to a child of ours gives none.
TEST_F(Translate, FocusAndGrabLossEndHeldButtons) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t detail;
    uint8_t mode;
    int lost;
  };
  const Case cases[] = {
      {"focus to another window", XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, 1},
      {"focus to the parent", XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_NORMAL, 1},
      {"keyboard grabbed by another client", XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB, 1},
      {"keyboard grab ending", XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_UNGRAB, 1},
      {"focus to a child of ours", XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL, 0},
      {"focus arriving", XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, 0},
      {"pointer grabbed by another client", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB, 1},
      {"pointer leaving", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, 0},
      {"pointer leaving as our own grab ends", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_UNGRAB,
       0},
      {"window unmapped", XCB_UNMAP_NOTIFY, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec->events.clear();
    if (c.type == XCB_LEAVE_NOTIFY) {
      xcb_leave_notify_event_t e{};
      e.detail = c.detail;
      e.mode = c.mode;
      feed(c.type, e);
    } else if (c.type == XCB_UNMAP_NOTIFY) {
      feed(c.type, xcb_unmap_notify_event_t{});
    } else {
      xcb_focus_out_event_t e{};
      e.detail = c.detail;
      e.mode = c.mode;
      feed(c.type, e);
    }
    const auto lost = std::count_if(rec->events.begin(), rec->events.end(), [](const WindowEvent& e) {
      const auto* s = std::get_if<WindowStateEvent>(&e);
      return s != nullptr && std::holds_alternative<FocusLost>(*s);
    });
    EXPECT_EQ(lost, c.lost);
    Converted converted;
    for (auto& e : rec->events) converted(e);
    const auto unfocused = std::count_if(converted.out.begin(), converted.out.end(), [](const input::InputEvent& e) {
      return std::holds_alternative<input::WindowUnfocused>(e.kind);
    });
    EXPECT_EQ(unfocused, c.lost) << "the toolkit hears it as its focus-lost event";
  }
}

// ---- into the runtime's events -----------------------------------------------------------------

TEST(ConvertWindowEvent, ModifierChangesComeFirstAndOnlyOnChange) {
  Converted c;
  c(MouseEvent{CursorMoved{3.0, 4.0, 0}});
  c(MouseEvent{ButtonPressed{{MouseButton::Kind::Left, 0}, modifier::kShift | modifier::kNumLock}});
  c(MouseEvent{ButtonPressed{{MouseButton::Kind::Back, 0}, modifier::kShift}});
  c(MouseEvent{ButtonReleased{{MouseButton::Kind::Forward, 0}, modifier::kShift}});
  c(MouseEvent{CursorEntered{}});
  ASSERT_EQ(c.out.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<input::CursorMoved>(c.out[0].kind));
  const auto* changed = std::get_if<input::ModifiersChanged>(&c.out[1].kind);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->modifiers, input::mods::kShift) << "NumLock is not carried over";
  EXPECT_EQ(std::get<input::ButtonPressed>(c.out[2].kind).button, (input::Button{input::Button::Kind::Left, 0}));
  EXPECT_EQ(std::get<input::ButtonPressed>(c.out[3].kind).button, (input::Button{input::Button::Kind::Other, 6}));
  EXPECT_EQ(std::get<input::ButtonReleased>(c.out[4].kind).button, (input::Button{input::Button::Kind::Other, 7}));
  EXPECT_TRUE(std::holds_alternative<input::CursorEntered>(c.out[5].kind));
  for (const auto& e : c.out) EXPECT_EQ(e.window_id, 9u);
}

TEST(ConvertWindowEvent, KeysResizesAndClose) {
  Converted c;
  KeyboardEvent k;
  k.key = std::string("a");
  k.code = Code::KeyA;
  c(k);
  k.state = KeyState::Up;
  c(k);
  KeyboardEvent named;
  named.key = NamedKey::Enter;
  named.code = Code::Enter;
  c(named);
  c(WindowStateEvent{Resized{WindowInfo{420.5, 300, 631, 450, 1.5, 1 / 1.5}}});
  c(WindowStateEvent{WillClose{}});
  c(WindowStateEvent{Exposed{}});
  ASSERT_EQ(c.out.size(), 5u);
  const auto& pressed = std::get<input::KeyPressed>(c.out[0].kind);
  EXPECT_EQ(pressed.text, std::optional<std::string>("a"));
  EXPECT_EQ(pressed.physical_key, Code::KeyA);
  EXPECT_TRUE(std::holds_alternative<input::KeyReleased>(c.out[1].kind));
  EXPECT_EQ(std::get<input::KeyPressed>(c.out[2].kind).text, std::nullopt) << "a named key types no text";
  const auto& resized = std::get<input::WindowResized>(c.out[3].kind);
  EXPECT_EQ(resized.width, 420.5f);
  EXPECT_EQ(resized.height, 300.0f);
  EXPECT_TRUE(std::holds_alternative<input::RedrawRequested>(c.out[4].kind));

  // Modifier keys only: keys appear only as modifier changes.
  Converted m;
  KeyboardEvent shift_key;
  shift_key.key = std::string("A");
  shift_key.modifiers = modifier::kShift;
  m(shift_key, true);
  m(shift_key, true);
  ASSERT_EQ(m.out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<input::ModifiersChanged>(m.out[0].kind));
}

}  // namespace
}  // namespace orvane::window
