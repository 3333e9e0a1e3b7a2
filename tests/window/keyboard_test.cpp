// Pure parts of the window shell: keyboard and pointer tables, the X resource
// values behind the scale and the cursor size, sizes and the frame schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/framework/window_shell.h"
#include "window/x11/event_loop.h"
#include "window/x11/keyboard.h"
#include "window/x11/window.h"
#include "window/x11/xcb_connection.h"

namespace orvane::window {
namespace {

using modifier::kCapsLock;
using modifier::kNumLock;
using modifier::kShift;

std::string key_text(const Key& k) {
  if (const auto* s = std::get_if<std::string>(&k)) return "char:" + *s;
  return "named:" + std::string(named_key_name(std::get<NamedKey>(k)));
}

TEST(Keyboard, KeycodesGiveUsLayoutKeys) {
  struct Case {
    uint8_t keycode;
    Modifiers mods;
    const char* code;
    const char* key;
    KeyLocation location;
  };
  const Case cases[] = {
      {38, kShift, "KeyA", "char:A", KeyLocation::Standard},
      {38, kCapsLock, "KeyA", "char:a", KeyLocation::Standard},  // CapsLock changes no character
      {38, 0, "KeyA", "char:a", KeyLocation::Standard},
      {10, kShift, "Digit1", "char:!", KeyLocation::Standard},
      {19, 0, "Digit0", "char:0", KeyLocation::Standard},
      {48, kShift, "Quote", "char:\"", KeyLocation::Standard},
      {94, kShift, "IntlBackslash", "char:|", KeyLocation::Standard},
      {79, kNumLock, "Numpad7", "char:7", KeyLocation::Numpad},
      {79, kShift, "Numpad7", "char:7", KeyLocation::Numpad},
      {79, 0, "Numpad7", "named:Home", KeyLocation::Numpad},
      {79, kShift | kNumLock, "Numpad7", "named:Home", KeyLocation::Numpad},
      {84, 0, "Numpad5", "named:Clear", KeyLocation::Numpad},
      {91, kNumLock, "NumpadDecimal", "char:.", KeyLocation::Numpad},
      {77, 0, "NumLock", "named:NumLock", KeyLocation::Standard},
      {50, 0, "ShiftLeft", "named:Shift", KeyLocation::Left},
      {62, 0, "ShiftRight", "named:Shift", KeyLocation::Right},
      {108, 0, "AltRight", "named:Alt", KeyLocation::Right},
      {133, 0, "MetaLeft", "named:Meta", KeyLocation::Left},
      {104, 0, "NumpadEnter", "named:Enter", KeyLocation::Numpad},
      {63, kShift, "NumpadMultiply", "char:*", KeyLocation::Numpad},
      {132, 0, "IntlYen", "char:\xC2\xA5", KeyLocation::Standard},
      {132, kShift, "IntlYen", "char:\xC2\xA5", KeyLocation::Standard},
      {97, kShift, "IntlRo", "char:\\", KeyLocation::Standard},
      {65, kShift, "Space", "char: ", KeyLocation::Standard},
      {130, 0, "Lang1", "named:HangulMode", KeyLocation::Standard},
      {152, 0, "LaunchApp1", "named:LaunchApplication1", KeyLocation::Standard},
      {179, 0, "MediaSelect", "named:LaunchMediaPlayer", KeyLocation::Standard},
      {96, 0, "F12", "named:F12", KeyLocation::Standard},
      {225, 0, "BrowserSearch", "named:BrowserSearch", KeyLocation::Standard},
      {9, 0, "Escape", "named:Escape", KeyLocation::Standard},
      {200, 0, "Unidentified", "named:Unidentified", KeyLocation::Standard},
      {0, 0, "Unidentified", "named:Unidentified", KeyLocation::Standard},
      {92, 0, "Unidentified", "named:Unidentified", KeyLocation::Standard},
      {255, 0, "Unidentified", "named:Unidentified", KeyLocation::Standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keycode " << int(c.keycode) << " mods 0x" << std::hex << c.mods);
    const Code code = keycode_to_code(c.keycode);
    EXPECT_EQ(code_name(code), c.code);
    EXPECT_EQ(key_text(key_to_char(code, c.mods)), c.key);
    EXPECT_EQ(key_location(code), c.location);
  }
}

TEST(Keyboard, EveryNamedCodeHasAKeyAndOnlyUnknownKeycodesAreUnidentified) {
  int identified = 0;
  for (int k = 0; k < 256; ++k) {
    const Code code = keycode_to_code(static_cast<uint8_t>(k));
    if (code == Code::Unidentified) continue;
    ++identified;
    EXPECT_NE(key_text(key_to_char(code, 0)), "named:Unidentified") << code_name(code);
  }
  EXPECT_EQ(identified, 144);
}

TEST(Keyboard, ModifiersAndButtonsFromX) {
  EXPECT_EQ(modifiers_from_x_state(0x1), modifier::kShift);
  EXPECT_EQ(modifiers_from_x_state(0x2), modifier::kCapsLock);
  EXPECT_EQ(modifiers_from_x_state(0x4), modifier::kControl);
  EXPECT_EQ(modifiers_from_x_state(0x8), modifier::kAlt);
  EXPECT_EQ(modifiers_from_x_state(0x10), modifier::kNumLock);
  EXPECT_EQ(modifiers_from_x_state(0x40), modifier::kMeta);
  EXPECT_EQ(modifiers_from_x_state(0x20 | 0x80 | 0x100 | 0x1f00), 0u) << "Mod3, Mod5 and pointer buttons";

  using K = MouseButton::Kind;
  const std::pair<uint8_t, MouseButton> buttons[] = {
      {1, {K::Left, 0}},    {2, {K::Middle, 0}},  {3, {K::Right, 0}}, {8, {K::Back, 0}},
      {9, {K::Forward, 0}}, {10, {K::Other, 10}}, {0, {K::Other, 0}}, {255, {K::Other, 255}},
  };
  for (const auto& [number, expected] : buttons) EXPECT_EQ(mouse_button_from_x(number), expected) << int(number);
}

TEST(XResources, DpiValuesAndTheScaleAWindowOpensAt) {
  struct Case {
    const char* text;
    double scale;  // NaN: an error
  };
  const double err = std::nan("");
  const Case cases[] = {
      {"144", 1.5}, {"96", 1.0},  {"+120", 1.25}, {"0", 0.0},          {"96.0", err},
      {"-96", err}, {" 96", err}, {"", err},      {"4294967296", err}, {"4294967295", 4294967295.0 / 96},
      {"+", err},   {"++96", err}};
  for (const Case& c : cases) {
    const auto r = dpi_text_scale(c.text);
    if (std::isnan(c.scale)) {
      EXPECT_FALSE(r.ok()) << '"' << c.text << '"';
    } else {
      ASSERT_TRUE(r.ok()) << '"' << c.text << '"';
      EXPECT_DOUBLE_EQ(*r, c.scale) << '"' << c.text << '"';
    }
  }

  // Unreadable Xft.dpi is 1.0, not the screen; absent, the screen's vertical
  // resolution; never zero or infinite.
  EXPECT_DOUBLE_EQ(system_scale(std::optional<Result<double>>(dpi_text_scale("144")), 1080, 286), 1.5);
  EXPECT_DOUBLE_EQ(system_scale(std::optional<Result<double>>(dpi_text_scale("96.5")), 1080, 286), 1.0);
  // From the screen's size: within 2 % of 96 dpi (a size in millimetres a
  // little off, 95.9 dpi) is 1, so an editor keeps its logical size.
  struct Screen {
    uint16_t px, mm;
    double scale;
  };
  for (const Screen c : {Screen{1080, 286, 1.0}, Screen{1080, 281, 1.0}, Screen{1080, 291, 1.0},
                         Screen{1080, 275, 1080 * 25.4 / 275 / 96.0}, Screen{1080, 300, 1080 * 25.4 / 300 / 96.0},
                         Screen{2160, 286, 2160 * 25.4 / 286 / 96.0}}) {
    SCOPED_TRACE(std::to_string(c.px) + " px over " + std::to_string(c.mm) + " mm");
    const double screen = system_scale(std::nullopt, c.px, c.mm);
    EXPECT_DOUBLE_EQ(screen, c.scale);
    if (c.scale == 1.0) {
      EXPECT_EQ(window_length(1100, screen), 1100u);
    }
  }
  EXPECT_DOUBLE_EQ(system_scale(std::optional<Result<double>>(dpi_text_scale("0")), 1080, 286), 1.0);
  EXPECT_DOUBLE_EQ(system_scale(std::nullopt, 1080, 0), 1.0);
  EXPECT_DOUBLE_EQ(system_scale(std::nullopt, 0, 300), 1.0);
}

// An editor that would not fit the screen at its scale, with room left for
// a host's frame around it (100 px or a tenth of the height, 40 px or a
// fiftieth of the width), takes the largest scale at which it does; one that
// fits, or on a screen of unknown size, keeps its scale.
TEST(XResources, ScaleFittedToTheScreenWithRoomForAHostsFrame) {
  struct Case {
    double scale, logical_width, logical_height;
    ScreenSize screen;
    double fitted;  // 0: the largest that fits
    uint32_t room;  // the side that limits it, in pixels
    bool by_height;
  };
  const ScreenSize hd{1920, 1080};
  const Case cases[] = {
      {1.5, 1100, 790, hd, 0, 972, true},            // the sample player
      {1.5, 1100, 740, hd, 0, 972, true},            // the equalizer
      {1.5, 910, 760, hd, 0, 972, true},             // 1140 px high: the stereo processor
      {1.5, 1024, 648, hd, 1.5, 0, true},            // 972 px high exactly
      {1.5, 1024, 649, hd, 0, 972, true},            // one pixel more
      {1.0, 1100, 790, hd, 1.0, 0, true},            // fits at 96 dpi
      {2.0, 1000, 420, hd, 0, 1880, false},          // the flanger, 2000 px wide
      {1.5, 1100, 790, {}, 1.5, 0, true},            // the screen not known
      {3.0, 1, 1, hd, 3.0, 0, true},                 // tiny
      {3.0, 900, 760, {3840, 2160}, 0, 1944, true},  // 4K: a tenth of 2160 is the frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.logical_width) + " x " + std::to_string(c.logical_height) + " at " +
                 std::to_string(c.scale));
    const double s = fitted_scale(c.scale, c.logical_width, c.logical_height, c.screen);
    if (c.fitted > 0) {
      EXPECT_EQ(s, c.fitted);
      continue;
    }
    EXPECT_LT(s, c.scale);
    const uint32_t w = physical_window_length(c.logical_width, s), h = physical_window_length(c.logical_height, s);
    EXPECT_LE(w, c.screen.width - std::max<uint32_t>(40, c.screen.width / 50));
    EXPECT_LE(h, c.screen.height - std::max<uint32_t>(100, c.screen.height / 10));
    EXPECT_EQ(c.by_height ? h : w, c.room) << "the largest that fits, no smaller";
  }
}

TEST(XResources, CursorSettings) {
  struct Case {
    const char* name;
    CursorSettingsInput in;
    std::optional<std::string> theme;
    uint32_t size;
    CursorRenderSupport render;
  };
  auto base = [] {
    CursorSettingsInput in;
    in.screen_width = 1920;
    in.screen_height = 1080;
    in.render_minor = 11;
    return in;
  };
  std::vector<Case> cases;
  {
    auto in = base();
    in.env_size = "32";
    in.resource_size = "48";
    in.resource_dpi = "144";
    cases.push_back({"XCURSOR_SIZE wins", in, std::nullopt, 32, CursorRenderSupport::Animated});
  }
  {
    auto in = base();
    in.resource_dpi = "144";
    cases.push_back({"from Xft.dpi", in, std::nullopt, 32, CursorRenderSupport::Animated});
  }
  cases.push_back({"from the screen", base(), std::nullopt, 22, CursorRenderSupport::Animated});
  {
    auto in = base();
    in.resource_size = "0";
    in.resource_dpi = "abc";
    cases.push_back({"unparsable resources count as 0", in, std::nullopt, 22, CursorRenderSupport::Animated});
  }
  {
    auto in = base();
    in.env_theme = "";
    in.resource_theme = "Adwaita";
    cases.push_back({"an empty XCURSOR_THEME is a theme", in, std::string(""), 22, CursorRenderSupport::Animated});
  }
  {
    auto in = base();
    in.resource_theme = "Adwaita";
    in.render_minor = 4;
    cases.push_back({"resource theme, RENDER 0.4", in, std::string("Adwaita"), 22, CursorRenderSupport::None});
  }
  for (const uint32_t minor : {5u, 7u}) {
    auto in = base();
    in.render_minor = minor;
    cases.push_back({"RENDER 0.5 to 0.7", in, std::nullopt, 22, CursorRenderSupport::Static});
  }
  {
    auto in = base();
    in.render_major = 1;
    in.render_minor = 0;
    cases.push_back({"RENDER 1.0", in, std::nullopt, 22, CursorRenderSupport::Animated});
  }
  {
    auto in = base();
    in.render_minor = 0;
    cases.push_back({"no RENDER", in, std::nullopt, 22, CursorRenderSupport::None});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CursorContext ctx = read_x_resources(c.in);
    EXPECT_EQ(ctx.theme, c.theme);
    EXPECT_EQ(ctx.cursor_size, c.size);
    EXPECT_EQ(ctx.render_support, c.render);
  }
}

TEST(WindowSizes, PhysicalLengthsRoundAndSaturate) {
  EXPECT_EQ(physical_length(420, 2.0), 840u);
  EXPECT_EQ(physical_length(421, 1.5), 632u) << "631.5 rounds away from zero";
  EXPECT_EQ(physical_length(-10, 1.5), 0u);
  EXPECT_EQ(physical_length(1e12, 1.5), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(physical_length(std::nan(""), 1.0), 0u);
  // A new window is held to what X can make of it.
  EXPECT_EQ(window_length(70000, 1.0), 32767u);
  EXPECT_EQ(window_length(0, 1.0), 1u);
  EXPECT_EQ(window_length(1100, 1.5), 1650u);
}

TEST(FrameSchedule, TicksKeepTheirBeatAndNeverBurst) {
  using namespace std::chrono;
  const FrameClock::time_point t0{};
  const nanoseconds interval = milliseconds(15);
  // On time: the next tick is due one interval after the last one was due.
  EXPECT_EQ(frame_after_tick(t0 + milliseconds(15), t0 + milliseconds(16), interval), t0 + milliseconds(15));
  // A 40 ms frame: the next tick is due at once, the one after 15 ms later.
  const auto after_slow = frame_after_tick(t0 + milliseconds(15), t0 + milliseconds(55), interval);
  EXPECT_EQ(after_slow, t0 + milliseconds(40));
  EXPECT_EQ(after_slow + interval, t0 + milliseconds(55));

  // Time-outs are rounded up, so the last millisecond is slept, not spun.
  EXPECT_EQ(poll_timeout_ms(t0, t0 + microseconds(14900)), 15);
  EXPECT_EQ(poll_timeout_ms(t0, t0 + microseconds(500)), 1);
  EXPECT_EQ(poll_timeout_ms(t0 + milliseconds(2), t0), 0);
  EXPECT_EQ(poll_timeout_ms(t0, t0), 0);
}

}  // namespace
}  // namespace orvane::window
