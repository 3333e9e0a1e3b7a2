// The stereo processor's editor: its arms as the host hears them, presets
// that cannot be read, and the scope's pictures in its three modes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/framework/preset_files.h"
#include "editor_test_support.h"
#include "plugins/stereo/editor/editor.h"
#include "plugins/stereo/editor/scope.h"
#include "plugins/stereo/params.h"
#include "support/preset_home.h"

namespace orvane::stereo {
namespace {

namespace fs = std::filesystem;
using Message = StereoEditor::Message;
using testsupport::drain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testsupport::PresetHome;

struct Fixture {
  PresetHome home{"stereo_editor"};
  testsupport::CountingHost host;
  std::shared_ptr<StereoShared> shared = std::make_shared<StereoShared>();
  StereoEditor editor{shared};
  Fixture() { shared->params.notifier.attach(&host.host); }
  ~Fixture() { shared->params.notifier.detach(); }
  void main_thread() { shared->params.notifier.on_main_thread(); }
};

TEST(StereoEditor, BoxesAndModesAreWholeGesturesKnobsAreDragsSwitchesOnlyMarkDirty) {
  Fixture f;
  drain(f.shared->params);
  f.editor.update(editor::ParamChanged{kSoloLow, 1.0f});
  EXPECT_EQ(drain(f.shared->params), "b5 v5=1.00 e5");
  f.editor.update(editor::ParamChanged{kMonitorMode, 2.0f});
  EXPECT_EQ(drain(f.shared->params), "b11 v11=2.00 e11");
  f.editor.update(editor::ParamChanged{kX2, 5000.0f});
  EXPECT_EQ(drain(f.shared->params), "b9 v9=5000.00");
  f.editor.update(editor::ParamReleased{kX2});
  EXPECT_EQ(drain(f.shared->params), "e9");

  f.main_thread();
  const int dirty = f.host.dirty;
  f.editor.update(DelaySectionToggled{false});
  EXPECT_FALSE(f.shared->delay_on.load());
  EXPECT_EQ(drain(f.shared->params), "");
  EXPECT_EQ(f.host.dirty, dirty) << "the window thread never calls the host itself";
  f.main_thread();
  EXPECT_EQ(f.host.dirty, dirty + 1);

  for (auto [index, mode] : std::vector<std::pair<size_t, uint8_t>>{{2, 2}, {1, 1}, {5, 0}, {2, 2}, {0, 0}}) {
    f.editor.update(ScopeModeSelected{index});
    EXPECT_EQ(f.editor.scope_mode(), mode) << index;
  }
}

TEST(StereoEditor, APresetThatCannotBeReadShowsItsMessageAndChangesNothing) {
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"broken", "{\"format\": \"orvane-stereo-preset\", \"params\": {"},
      {"foreign", "{\"format\": \"orvane-limiter-preset\", \"version\": \"0.1.0\", \"params\": {\"Gain\": 3}}"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.shared->params.store_raw(kVolume, -6.0);
    f.shared->delay_on.store(false);
    const fs::path dir = preset_dir("stereo");
    fs::create_directories(dir);
    std::ofstream(dir / (std::string(c.name) + ".opreset")) << c.content;
    f.editor.update(editor::Preset{preset_message::NameChanged{"x"}});
    f.editor.update(editor::Preset{preset_message::Save{}});  // refreshes the list
    f.editor.update(editor::Preset{preset_message::Selected{c.name}});
    drain(f.shared->params);
    f.editor.update(editor::Preset{preset_message::Load{}});
    ASSERT_TRUE(f.editor.presets().status.has_value());
    EXPECT_EQ(f.editor.presets().status->rfind("Loaded", 0), std::string::npos) << *f.editor.presets().status;
    EXPECT_FALSE(f.editor.presets().status->empty());
    EXPECT_EQ(f.shared->params.get(kVolume), -6.0);
    EXPECT_FALSE(f.shared->delay_on.load());
    EXPECT_TRUE(f.shared->gain_on.load());
    EXPECT_EQ(drain(f.shared->params), "");
  }
}

// A snapshot of `n` sample pairs made by `pair`.
void publish(StereoShared& s, uint32_t n, const std::function<std::pair<float, float>(uint32_t)>& pair) {
  std::vector<float> l(n), r(n);
  for (uint32_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = pair(i);
  write_scope(s.scope, l.data(), r.data(), n);
}

float wave(uint32_t i) { return 0.8f * std::sin(static_cast<float>(i) * 0.07f) * (0.6f + 0.4f * std::cos(i * 0.013f)); }

struct Picture {
  const char* name;
  uint8_t mode;
  std::function<std::pair<float, float>(uint32_t)> pair;
};
const std::vector<Picture>& pictures() {
  static const std::vector<Picture> p = {
      {"scope_polar_sample_mono", kPolarSample,
       [](uint32_t i) {
         return std::pair{wave(i), wave(i)};
       }},
      {"scope_polar_level_left", kPolarLevel,
       [](uint32_t i) {
         return std::pair{wave(i), 0.0f};
       }},
      {"scope_polar_sample_side", kPolarSample,
       [](uint32_t i) {
         return std::pair{wave(i), -wave(i)};
       }},
      {"scope_lissajous_wide", kLissajous,
       [](uint32_t i) {
         return std::pair{wave(i), 0.6f * wave(i + 25)};
       }},
  };
  return p;
}

ui::Element<Message> scope(const std::shared_ptr<StereoShared>& s, uint8_t mode) {
  return ui::element(ui::Canvas<Message, StereoScopeProgram<Message>>(StereoScopeProgram<Message>(s, mode),
                                                                      ui::Length::fill(), ui::Length::fill()));
}

TEST(StereoEditor, TheScopeMatchesItsPicturesInEachModeAtScales1And2) {
  for (const Picture& p : pictures()) {
    auto s = std::make_shared<StereoShared>();
    publish(*s, 512, p.pair);
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(p.name) + " x" + std::to_string(scale));
      testsupport::Headless<Message> w({430, 215});
      w.build(scope(s, p.mode));
      testsupport::expect_picture(w.draw(static_cast<float>(scale)),
                                  std::string(p.name) + "_x" + std::to_string(scale));
    }
  }
}

// Where the polar modes put these signals: mono straight up (bin 64), the left
// channel alone at a quarter turn left (bin 32), pure side on the baseline.
TEST(StereoEditor, PolarModesPlaceMonoLeftAndSideWhereTheyBelong) {
  auto s = std::make_shared<StereoShared>();
  publish(*s, 4, [](uint32_t) { return std::pair{0.5f, 0.5f}; });
  ui::Frame frame({430, 215});
  ScopeData d;
  take_scope_snapshot(s->scope, d);
  draw_stereo_scope(frame, d, kPolarLevel);
  const auto g = std::move(frame).into_geometry();
  // The last item is the rays' outline: one ray 1.6 wide from the centre
  // straight up to the full radius.
  const ui::CanvasItem& rays = g->items.back();
  ASSERT_EQ(rays.kind, ui::CanvasItem::Kind::Fill);
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (uint32_t i = rays.path.first; i < rays.path.first + rays.path.count; ++i) {
    const ui::PathCommand& c = g->commands[i];
    if (c.kind == ui::PathCommand::Kind::Close) continue;
    left = std::min(left, c.v[0]), right = std::max(right, c.v[0]);
    top = std::min(top, c.v[1]), bottom = std::max(bottom, c.v[1]);
  }
  EXPECT_NEAR(left, 215.0f - 0.8f, 1e-3f);
  EXPECT_NEAR(right, 215.0f + 0.8f, 1e-3f);
  EXPECT_NEAR(top, 195.0f - 175.0f, 1e-3f);
  EXPECT_NEAR(bottom, 195.0f, 1e-3f);
}

// A canvas that draws one geometry as it is.
struct Drawing {
  using State = int;
  ui::Geometry geometry;
  std::optional<ui::CanvasAction<Message>> update(State&, const ui::Event&, ui::Rectangle, ui::Cursor) const {
    return std::nullopt;
  }
  void draw(const State&, ui::Renderer&, const ui::Theme&, ui::Rectangle, ui::Cursor, ui::CanvasOutput& out) const {
    out.draw(geometry);
  }
  ui::MouseInteraction mouse_interaction(const State&, ui::Rectangle, ui::Cursor) const {
    return ui::MouseInteraction::None;
  }
};

cairo_surface_t* rasterised(ui::Geometry g, float scale) {
  testsupport::Headless<Message> w({430, 215});
  w.build(ui::element(ui::Canvas<Message, Drawing>(Drawing{std::move(g)}, ui::Length::fill(), ui::Length::fill())));
  return w.draw(scale);
}

// "Polar Level" draws its rays as lines 1.6 wide from the centre. Whatever
// the rays (every bin, gaps, long rays beside short ones, the baseline's
// ends), the picture is that of those lines stroked, within the pictures'
// tolerance and never far off on any pixel (a piece of outline lost or
// misplaced shows as a pixel off by a hundred levels or more).
TEST(StereoEditor, PolarLevelRaysLookAsTheLinesStroked) {
  struct Case {
    const char* what;
    std::function<float(int)> magnitude;  // by bin (0: no ray)
  };
  const std::vector<Case> cases = {
      {"every bin", [](int b) { return 0.3f + 0.7f * std::abs(std::sin(b * 0.31f)); }},
      {"every third bin", [](int b) { return b % 3 == 0 ? 0.2f + 0.8f * std::abs(std::cos(b * 0.17f)) : 0.0f; }},
      {"long rays beside short ones", [](int b) { return b % 2 == 0 ? 1.0f : 0.03f + 0.1f * (b % 5) / 5.0f; }},
      {"short rays between long ones", [](int b) { return b % 4 == 1 ? 0.02f : 0.6f + 0.4f * ((b * 7) % 3) / 2.0f; }},
      {"the baseline's ends and straight up", [](int b) { return b == 0 || b == 64 || b == 128 ? 0.9f : 0.0f; }},
      {"a few neighbours", [](int b) { return b >= 40 && b <= 44 ? 0.5f + 0.1f * (b - 40) : 0.0f; }},
  };
  constexpr float kPi = 3.14159265f;
  for (const Case& c : cases) {
    // One pair per bin at the bin's angle: mid = m cos, side = m sin.
    std::vector<float> l, r;
    std::vector<std::pair<float, float>> rays;  // angle, magnitude
    for (int b = 0; b <= 128; ++b) {
      // Within 0.7, so that neither channel reaches full scale (the
      // snapshot holds samples within -1..1).
      const float m = 0.7f * c.magnitude(b);
      if (!(m > 0.0f)) continue;
      const float theta = (static_cast<float>(b) / 128.0f - 0.5f) * kPi;
      const float mid = std::max(0.0f, m * std::cos(theta)), side = m * std::sin(theta);
      l.push_back(mid - side);
      r.push_back(mid + side);
      ASSERT_EQ(polar_level_bin(l.back(), r.back()), b);
      rays.emplace_back(theta, m);
    }
    auto s = std::make_shared<StereoShared>();
    write_scope(s->scope, l.data(), r.data(), static_cast<uint32_t>(l.size()));
    ScopeData d;
    take_scope_snapshot(s->scope, d);
    ASSERT_GE(d.count, 2u);
    const float peak = std::max(d.peak, 0.08f);

    ui::Frame drawn({430, 215});
    draw_stereo_scope(drawn, d, kPolarLevel);
    ui::Frame stroked({430, 215});
    draw_stereo_scope(stroked, ScopeData{}, kPolarLevel);  // the backdrop and grid alone
    ui::PathBuilder lines;
    for (const auto& [theta, m] : rays) {
      const float a = std::min(1.0f, m / peak) * 175.0f;
      lines.move_to({215.0f, 195.0f});
      lines.line_to({215.0f + std::sin(theta) * a, 195.0f - std::cos(theta) * a});
    }
    stroked.stroke(std::move(lines).build(), ui::Stroke{{0.05f, 0.78f, 0.95f, 0.62f}, 1.6f});
    const ui::Geometry want_g = std::move(stroked).into_geometry(), seen_g = std::move(drawn).into_geometry();
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(std::string(c.what) + " x" + std::to_string(static_cast<int>(scale)));
      cairo_surface_t* want = rasterised(want_g, scale);
      cairo_surface_t* seen = rasterised(seen_g, scale);
      const int w = cairo_image_surface_get_width(want), h = cairo_image_surface_get_height(want);
      const int stride = cairo_image_surface_get_stride(want);
      const unsigned char* a = cairo_image_surface_get_data(want);
      const unsigned char* b = cairo_image_surface_get_data(seen);
      size_t off = 0;
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int most = 0;
          for (int ch = 0; ch < 3; ++ch)
            most = std::max(most, std::abs(int(a[y * stride + x * 4 + ch]) - int(b[y * stride + x * 4 + ch])));
          worst = std::max(worst, most);
          if (most > 2) ++off;
        }
      EXPECT_LE(off, static_cast<size_t>(w) * h / 200);
      EXPECT_LE(worst, 24);
      testsupport::dump_if_asked(seen, std::string("scope_rays_") + std::to_string(&c - cases.data()));
      cairo_surface_destroy(want);
      cairo_surface_destroy(seen);
    }
  }
}

// Renders of the scope drawn from two shared states must be the same pixels.
bool same_pixels(const std::shared_ptr<StereoShared>& a, const std::shared_ptr<StereoShared>& b, uint8_t mode) {
  testsupport::Headless<Message> wa({430, 215}), wb({430, 215});
  wa.build(scope(a, mode));
  wb.build(scope(b, mode));
  cairo_surface_t* pa = wa.draw(1.0f);
  cairo_surface_t* pb = wb.draw(1.0f);
  const bool same = std::memcmp(cairo_image_surface_get_data(pa), cairo_image_surface_get_data(pb),
                                static_cast<size_t>(cairo_image_surface_get_stride(pa)) * 215) == 0;
  cairo_surface_destroy(pa);
  cairo_surface_destroy(pb);
  return same;
}

TEST(StereoEditor, ASnapshotCaughtMidWriteOrNotFiniteDrawsWithoutTheBadPart) {
  struct Case {
    const char* what;
    std::function<void(StereoShared&)> spoil;  // on a published snapshot
    std::function<void(StereoShared&)> clean;  // what it must draw as
  };
  auto fresh = [](StereoShared&) {};
  const std::vector<Case> cases = {
      {"caught mid-write: the grid only", [](StereoShared& s) { s.scope.sequence.fetch_add(1); },
       [](StereoShared& s) { s.scope.count.store(0); }},
      {"NaN samples are left out",
       [](StereoShared& s) {
         s.scope.left[3].store(kNaN);
         s.scope.right[7].store(kNaN);
       },
       [](StereoShared& s) {
         // The same pairs with 3 and 7 taken out.
         std::vector<float> l, r;
         for (uint32_t i = 0; i < 512; ++i)
           if (i != 3 && i != 7) l.push_back(s.scope.left[i].load()), r.push_back(s.scope.right[i].load());
         const float peak = s.scope.peak.load();
         write_scope(s.scope, l.data(), r.data(), 510);
         s.scope.peak.store(peak);
       }},
      {"a NaN peak is taken from the samples", [](StereoShared& s) { s.scope.peak.store(kNaN); }, fresh},
  };
  for (const Case& c : cases) {
    for (uint8_t mode : {kPolarSample, kPolarLevel, kLissajous}) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      auto spoilt = std::make_shared<StereoShared>(), clean = std::make_shared<StereoShared>();
      for (auto* s : {spoilt.get(), clean.get()})
        publish(*s, 512, [](uint32_t i) { return std::pair{wave(i), 0.3f * wave(i + 40)}; });
      c.spoil(*spoilt);
      c.clean(*clean);
      EXPECT_TRUE(same_pixels(spoilt, clean, mode));
    }
  }
}

// The whole window builds and draws (ORVANE_DUMP_RENDERS shows it).
TEST(StereoEditor, TheWindowBuildsAndDraws) {
  PresetHome home{"stereo_editor"};
  auto s = std::make_shared<StereoShared>();
  publish(*s, 512, [](uint32_t i) { return std::pair{wave(i), 0.5f * wave(i + 30)}; });
  StereoEditor e(s);
  testsupport::Headless<Message> w({910, 760});
  w.build(e.view());
  cairo_surface_t* drawn = w.draw(1.0f);
  testsupport::dump_if_asked(drawn, "stereo_window");
  EXPECT_EQ(cairo_image_surface_get_width(drawn), 910);
  cairo_surface_destroy(drawn);
}

// Polls a timer task for `span`; whether it gave its item.
bool ticks_within(ui::Task<Message> task, std::chrono::milliseconds span) {
  auto stream = std::move(task).into_stream();
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (stream->poll(ui::Waker::noop()).is_item()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The processor publishes a snapshot after every block, silent or not: the
// window follows what the snapshot shows, not that it was published.
TEST(StereoEditor, TheTimerTicksOnlyWhenTheSnapshotOrASwitchMoved) {
  auto silent = [](uint32_t) { return std::pair{0.0f, 0.0f}; };
  auto tone = [](uint32_t i) { return std::pair{wave(i), 0.3f * wave(i + 40)}; };
  {
    // Silence published block after block: the sequence moves, nothing else.
    auto s = std::make_shared<StereoShared>();
    publish(*s, 256, silent);
    auto task = stereo_tick_task(s, stereo_display_digest(*s));
    for (int block = 0; block < 8; ++block) publish(*s, 256, silent);
    EXPECT_FALSE(ticks_within(std::move(task), std::chrono::milliseconds(150))) << "silence republished";
  }
  struct Case {
    const char* what;
    std::function<void(StereoShared&)> move;
  };
  const Case cases[] = {
      {"a tone after silence", [&](StereoShared& s) { publish(s, 256, tone); }},
      {"one sample of the newest block",
       [&](StereoShared& s) {
         publish(s, 256, [&](uint32_t i) { return i == 255 ? std::pair{0.001f, 0.0f} : std::pair{0.0f, 0.0f}; });
       }},
      {"a shorter block of the same silence", [&](StereoShared& s) { publish(s, 64, silent); }},
      {"a section switched by a state load",
       [](StereoShared& s) {
         s.set_switches({true, false, true});
       }},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<StereoShared>();
    publish(*s, 256, silent);
    auto task = stereo_tick_task(s, stereo_display_digest(*s));
    c.move(*s);
    EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(3000))) << c.what;
  }
  // The window's first task ticks at its first look; the editor's tick hands
  // on what it saw, so the next one waits for a change.
  auto s = std::make_shared<StereoShared>();
  publish(*s, 256, tone);
  StereoEditor e(s);
  auto first = e.first_task();
  EXPECT_TRUE(ticks_within(std::move(first), std::chrono::milliseconds(3000)));
  EXPECT_TRUE(e.subscription().empty()) << "no tick at every frame besides the timer";
  EXPECT_FALSE(ticks_within(e.update(editor::Tick{}), std::chrono::milliseconds(150)));
  auto next = e.update(editor::Tick{});
  publish(*s, 256, [&](uint32_t i) { return tone(i + 7); });
  EXPECT_TRUE(ticks_within(std::move(next), std::chrono::milliseconds(3000)));
}

}  // namespace
}  // namespace orvane::stereo
