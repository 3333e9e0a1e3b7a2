// The editors of the real orvane.clap in real windows on a private Xvfb:
// pointer gestures replayed through the X server (XTEST, so they reach the
// window thread as a user's do) with a process block after each step, the
// window's pixels read back against the same editor drawn headless, the
// sizes the host is told against the window's, and host changes showing in
// an open window.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/analysis/spectrum_analyzer.h"
#include "host/editor_window_support.h"
#include "plugins/compressor/editor/display_geometry.h"
#include "plugins/compressor/editor/editor.h"
#include "plugins/compressor/params.h"
#include "plugins/delay/editor/editor.h"
#include "plugins/delay/params.h"
#include "plugins/equalizer/editor/editor.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"
#include "plugins/flanger/editor/editor.h"
#include "plugins/flanger/params.h"
#include "plugins/random/editor/editor.h"
#include "plugins/random/plugin.h"
#include "plugins/reverb/editor/editor.h"
#include "plugins/reverb/params.h"
#include "plugins/synth/editor/editor.h"
#include "plugins/wah/editor/editor.h"
#include "plugins/wah/params.h"

namespace orvane::testhost::editor_windows {
namespace {

using testsupport::eventually;

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// ---- reading the window -------------------------------------------------------------------------

TEST_F(EditorWindowTest, TheRealWindowReadsBackAsItsHeadlessRenderAtScales1And2) {
  pointer_away();
  for (const WindowRow& row : window_rows()) {
    if (!row.headless) continue;
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(row.key) + " at scale " + std::to_string(int(scale)));
      Host host;
      auto inst = editor_instance(host, row.key, false);
      ASSERT_NE(inst, nullptr);
      // set_scale before create: the window opens at the host's scale.
      inst->gui()->destroy(inst->plugin());
      ASSERT_TRUE(inst->gui()->set_scale(inst->plugin(), scale));
      ASSERT_TRUE(inst->gui()->create(inst->plugin(), "x11", false));
      const uint32_t parent =
          x_->new_parent(static_cast<uint16_t>(row.width * scale), static_cast<uint16_t>(row.height * scale));
      const clap_window_t w = x11_window(parent);
      ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
      const auto win = editor_window(parent);
      ASSERT_TRUE(win.has_value());
      const Pixels want = row.headless(static_cast<float>(scale), {});
      const auto seen = settled_read_back(*win, want);
      ASSERT_TRUE(seen.has_value());
      EXPECT_TRUE(looks_like(*seen, want));
      inst->gui()->destroy(inst->plugin());
    }
  }
}

// ---- sizes ----------------------------------------------------------------------------------------

TEST_F(EditorWindowTest, AtScale2TheReverbReportsOpensAndDrawsTwiceItsLogicalSize) {
  struct Case {
    const char* name;
    const char* dpi;    // the X resources' Xft.dpi
    double host_scale;  // 0: the host never calls set_scale
  };
  const Case cases[] = {{"set_scale 2", "96", 2.0}, {"Xft.dpi 192", "192", 0.0}};
  const WindowRow& reverb = window_rows().front();
  ASSERT_STREQ(reverb.key, "reverb");
  pointer_away();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x_->set_resources(std::string("Xft.dpi:\t") + c.dpi + "\n");
    Host host;
    auto inst = Instance::create(*module_, host, "com.orvane.reverb");
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
    const clap_plugin_gui_t* gui = inst->gui();
    const clap_plugin_t* p = inst->plugin();
    ASSERT_NE(gui, nullptr);
    if (c.host_scale > 0) {
      ASSERT_TRUE(gui->set_scale(p, c.host_scale));
    }
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1800u);
    EXPECT_EQ(h, 1140u);
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(1800u, 1140u));
    EXPECT_FALSE(gui->can_resize(p));
    uint32_t aw = 900, ah = 570;
    EXPECT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_EQ(std::pair(aw, ah), std::pair(1800u, 1140u)) << "the closest size to the logical one";
    EXPECT_TRUE(gui->set_size(p, 1800, 1140));
    EXPECT_FALSE(gui->set_size(p, 900, 570));

    const uint32_t parent = x_->new_parent(1800, 1080);
    const clap_window_t pw = x11_window(parent);
    ASSERT_TRUE(gui->set_parent(p, &pw));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    EXPECT_EQ(x_->size(*win), (std::pair<int, int>{1800, 1140}));
    // Drawn at scale 2, not doubled: the headless render at scale 2.
    const Pixels want = reverb.headless(2.0f, {});
    const auto seen = settled_read_back(*win, want);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(looks_like(*seen, want));
    gui->destroy(p);
  }
  x_->set_resources("Xft.dpi:\t96\n");
}

// On a 1920 x 1080 screen at 144 dpi, every editor that would not fit at
// scale 1.5 with room for a host's frame around it (972 px of height, 1880
// px of width left to the editor) takes the largest scale at which it does,
// whatever the host calls first: get_size before create, after it, and
// after a set_scale(1.5) before or after create, as most hosts do. At 96 dpi
// every editor keeps its logical size.
TEST_F(EditorWindowTest, EveryEditorFitsTheScreenWithRoomForAHostsFrame) {
  testsupport::Xvfb small("1920x1080x24");
  ASSERT_FALSE(small.display().empty());
  ::setenv("DISPLAY", small.display().c_str(), 1);
  window::testing::XView x(small.display());
  ASSERT_TRUE(x.ok());
  constexpr uint32_t kRoomWidth = 1880, kRoomHeight = 972;
  struct Case {
    const char* dpi;
    double scale;
    bool host_scale_first;  // set_scale before create
    bool host_scale_after;  // set_scale after create
  };
  const Case cases[] = {
      {"144", 1.5, false, false}, {"144", 1.5, false, true}, {"144", 1.5, true, false},
      {"96", 1.0, false, false},  {"96", 1.5, false, true},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(std::string("Xft.dpi ") + c.dpi +
                 (c.host_scale_first   ? ", set_scale before create"
                  : c.host_scale_after ? ", set_scale after create"
                                       : ""));
    x.set_resources(std::string("Xft.dpi:\t") + c.dpi + "\n");
    size_t scaled_down = 0;
    for (const WindowRow& row : window_rows()) {
      SCOPED_TRACE(row.key);
      Host host;
      auto inst = Instance::create(*module_, host, std::string("com.orvane.") + row.key);
      ASSERT_NE(inst, nullptr);
      ASSERT_TRUE(inst->init());
      const clap_plugin_gui_t* gui = inst->gui();
      ASSERT_NE(gui, nullptr);
      if (c.host_scale_first) {
        ASSERT_TRUE(gui->set_scale(inst->plugin(), c.scale));
      }
      uint32_t w = 0, h = 0;
      if (!c.host_scale_after) {
        ASSERT_TRUE(gui->get_size(inst->plugin(), &w, &h));
      }
      ASSERT_TRUE(gui->create(inst->plugin(), "x11", false));
      if (c.host_scale_after) {
        ASSERT_TRUE(gui->set_scale(inst->plugin(), c.scale));
        ASSERT_TRUE(gui->get_size(inst->plugin(), &w, &h));
      }
      const bool fits =
          std::round(row.height * c.scale) <= kRoomHeight && std::round(row.width * c.scale) <= kRoomWidth;
      if (fits) {
        EXPECT_EQ(std::pair(w, h), std::pair(static_cast<uint32_t>(std::round(row.width * c.scale)),
                                             static_cast<uint32_t>(std::round(row.height * c.scale))));
      } else {
        ++scaled_down;
        EXPECT_LE(h, kRoomHeight) << "the host's frame stays on the screen";
        EXPECT_LE(w, kRoomWidth);
        EXPECT_TRUE(h == kRoomHeight || w == kRoomWidth) << w << " x " << h << ": the largest scale that fits";
        EXPECT_NEAR(static_cast<double>(w) / row.width, static_cast<double>(h) / row.height, 0.01);
      }
      uint32_t cw = 0, ch = 0;
      ASSERT_TRUE(gui->get_size(inst->plugin(), &cw, &ch));
      EXPECT_EQ(std::pair(cw, ch), std::pair(w, h)) << "created at the size it reported";
      gui->destroy(inst->plugin());
    }
    if (c.scale > 1.0) {
      EXPECT_GE(scaled_down, 5u) << "the equalizer, sample player, drums, stereo and kick";
    }
  }
  // One window opened: it takes the size the host was told.
  x.set_resources("Xft.dpi:\t144\n");
  Host host;
  auto inst = editor_instance(host, "stereo", false);
  ASSERT_NE(inst, nullptr);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(inst->gui()->get_size(inst->plugin(), &w, &h));
  const uint32_t parent = x.new_parent(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
  ASSERT_TRUE(window::testing::set_parent(*inst, parent));
  std::vector<uint32_t> kids;
  ASSERT_TRUE(eventually([&] { return (kids = x.children(parent)).size() == 1 && x.viewable(kids[0]); }));
  EXPECT_EQ(x.size(kids[0]), (std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)}));
  EXPECT_LE(h, kRoomHeight);
  inst->gui()->destroy(inst->plugin());
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
}

// ---- closing ----------------------------------------------------------------------------------------

// A floating window its user closes (the window manager's WM_DELETE_WINDOW)
// tells the host gui.closed(false) once, on its main thread; the host's own
// hide, show and destroy, floating or embedded, never do.
TEST_F(EditorWindowTest, OnlyTheUserClosingAFloatingWindowTellsTheHostGuiClosed) {
  auto top_levels = [&] {
    std::set<uint32_t> out;
    for (uint32_t w : x_->children(x_->root()))
      if (x_->viewable(w)) out.insert(w);
    return out;
  };
  for (const char* key :
       {"compressor", "limiter", "saturator", "reverb", "delay", "deesser", "stereo", "synth", "wah", "kick"}) {
    SCOPED_TRACE(key);
    Host host;
    auto inst = editor_instance(host, key, true);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_gui_t* gui = inst->gui();
    const clap_plugin_t* p = inst->plugin();
    const std::set<uint32_t> before = top_levels();
    ASSERT_TRUE(gui->show(p));
    uint32_t win = 0;
    ASSERT_TRUE(eventually([&] {
      for (uint32_t w : top_levels())
        if (!before.count(w)) win = w;
      return win != 0;
    }));
    ASSERT_TRUE(gui->hide(p));
    ASSERT_TRUE(gui->show(p));
    ASSERT_TRUE(eventually([&] { return x_->viewable(win); }));
    inst->pump_main_thread();
    EXPECT_EQ(host.count(HostCallKind::gui_closed), 0u) << "hide and show are the host's own";

    x_->send_delete(win);
    ASSERT_TRUE(eventually([&] {
      inst->pump_main_thread();
      return host.count(HostCallKind::gui_closed) == 1;
    }));
    EXPECT_EQ(host.calls_of(HostCallKind::gui_closed)[0].flags, 0u) << "was_destroyed is false";
    ASSERT_TRUE(eventually([&] { return top_levels() == before; }));

    // Shown again and closed by the host: nothing more.
    ASSERT_TRUE(gui->show(p));
    ASSERT_TRUE(eventually([&] { return top_levels().size() > before.size(); }));
    ASSERT_TRUE(gui->hide(p));
    gui->destroy(p);
    // Embedded, hidden and shown.
    ASSERT_TRUE(gui->create(p, "x11", false));
    const WindowRow* row = window_row(key);
    ASSERT_NE(row, nullptr);
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(row->width), static_cast<uint16_t>(row->height));
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(gui->set_parent(p, &w));
    ASSERT_TRUE(editor_window(parent).has_value());
    ASSERT_TRUE(gui->hide(p));
    ASSERT_TRUE(gui->show(p));
    ASSERT_TRUE(gui->hide(p));
    gui->destroy(p);
    std::this_thread::sleep_for(50ms);
    inst->pump_main_thread();
    EXPECT_EQ(host.count(HostCallKind::gui_closed), 1u);
    EXPECT_TRUE(host.all_on_main_thread({HostCallKind::gui_closed}));
  }
}

// ---- the host's changes in an open window --------------------------------------------------------

TEST_F(EditorWindowTest, AHostValueChangeAndAStateLoadShowInTheOpenWindow) {
  pointer_away();
  for (const WindowRow& row : window_rows()) {
    if (!row.headless || !row.host_change) continue;
    SCOPED_TRACE(row.key);
    Host host;
    auto inst = editor_instance(host, row.key, false);
    ASSERT_NE(inst, nullptr);
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(row.width), static_cast<uint16_t>(row.height));
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    const Pixels before = row.headless(1.0f, {});
    ASSERT_TRUE(settled_read_back(*win, before).has_value());

    // No input in the window: the host's flush changes a value.
    const HostChange change = *row.host_change;
    InputQueue q;
    q.push(param_value_event(change.id, change.value));
    inst->flush(&q);
    const Pixels after = row.headless(1.0f, {change});
    ASSERT_GT(differing_pixels(before, after), 0u) << "the change shows nowhere";
    const auto seen = settled_read_back(*win, after, 2000ms);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(looks_like(*seen, after)) << "the host's value never showed";

    // A state saved elsewhere with the value back at its default, loaded by
    // the host: the window shows it again.
    Host other_host;
    auto other = Instance::create(*module_, other_host, std::string("com.orvane.") + row.key);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->init());
    OutStream saved;
    ASSERT_TRUE(other->state()->save(other->plugin(), saved.clap()));
    InStream load(saved.bytes());
    ASSERT_TRUE(inst->state()->load(inst->plugin(), load.clap()));
    const auto reloaded = settled_read_back(*win, before, 2000ms);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_TRUE(looks_like(*reloaded, before)) << "the loaded state never showed";
    inst->gui()->destroy(inst->plugin());
  }
}

TEST_F(EditorWindowTest, TheEqualizersAnalyserFollowsTheAudioWhileItsWindowIsOpen) {
  pointer_away();
  Host host;
  auto inst = editor_instance(host, "equalizer", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_parent(1100, 740);
  const clap_window_t w = x11_window(parent);
  ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
  const auto win = editor_window(parent);
  ASSERT_TRUE(win.has_value());
  const Pixels silent = window_row("equalizer")->headless(1.0f, {});
  const auto before = settled_read_back(*win, silent);
  ASSERT_TRUE(before && looks_like(*before, silent));

  // A 1 kHz tone through the processor: the window, which redraws only when
  // what it shows moved, draws its spectrum.
  ASSERT_TRUE(inst->activate(48000, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  std::vector<Channels> in = port_buffers(*inst, true, 240);
  for (Channels& port : in)
    for (std::vector<float>& ch : port)
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 48000.0f);
  AudioRunner audio(*inst, std::move(in), port_buffers(*inst, false, 240), 240);
  EXPECT_TRUE(eventually(
      [&] {
        const auto now = read_back(x_->conn(), *win);
        return now && differing_pixels(*now, silent) > 2000;
      },
      5000ms))
      << "the analyser never showed the tone";
  audio.stop();
  inst->stop_processing();
  inst->deactivate();
  inst->gui()->destroy(inst->plugin());
}

TEST_F(EditorWindowTest, TheStereoScopeFollowsTheAudioWhileItsWindowIsOpen) {
  pointer_away();
  Host host;
  auto inst = editor_instance(host, "stereo", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_parent(910, 760);
  const clap_window_t w = x11_window(parent);
  ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
  const auto win = editor_window(parent);
  ASSERT_TRUE(win.has_value());
  const Pixels silent = window_row("stereo")->headless(1.0f, {});
  const auto before = settled_read_back(*win, silent);
  ASSERT_TRUE(before && looks_like(*before, silent));

  // Silence processed block after block still shows the empty scope; a wide
  // tone then shows in it (the window redraws only when the snapshot moved).
  ASSERT_TRUE(inst->activate(48000, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  {
    AudioRunner quiet(*inst, port_buffers(*inst, true, 240), port_buffers(*inst, false, 240), 240);
    std::this_thread::sleep_for(300ms);
    const auto still = read_back(x_->conn(), *win);
    ASSERT_TRUE(still.has_value());
    EXPECT_TRUE(looks_like(*still, silent)) << "silence drew something";
    quiet.stop();
  }
  std::vector<Channels> in = port_buffers(*inst, true, 240);
  for (Channels& port : in)
    for (size_t c = 0; c < port.size(); ++c)
      for (size_t i = 0; i < port[c].size(); ++i)
        port[c][i] = (c == 0 ? 0.5f : 0.2f) * std::sin(2.0f * 3.14159265f * 200.0f * i / 48000.0f + 1.3f * c);
  AudioRunner audio(*inst, std::move(in), port_buffers(*inst, false, 240), 240);
  EXPECT_TRUE(eventually(
      [&] {
        const auto now = read_back(x_->conn(), *win);
        return now && differing_pixels(*now, silent) > 300;
      },
      5000ms))
      << "the scope never showed the tone";
  audio.stop();
  inst->stop_processing();
  inst->deactivate();
  inst->gui()->destroy(inst->plugin());
}

// ---- gestures replayed through the X server -----------------------------------------------------

// One editor instance, active and processing, in an embedded window at
// scale 1 (window pixels are logical pixels), driven by XTEST.
class ReplayedGestures : public EditorWindowTest {
 protected:
  void open(const char* key, uint16_t width, uint16_t height, std::initializer_list<HostChange> before) {
    inst_ = editor_instance(host_, key, false);
    ASSERT_NE(inst_, nullptr);
    if (before.size() != 0) {
      InputQueue q;
      for (const HostChange& c : before) q.push(param_value_event(c.id, c.value));
      inst_->flush(&q);
      inst_->pump_main_thread();  // what the values asked of the host, served while inactive
    }
    ASSERT_TRUE(inst_->activate(48000, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    in_ = port_buffers(*inst_, true, 256);
    out_ = port_buffers(*inst_, false, 256);
    const uint32_t parent = x_->new_parent(width, height);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst_->gui()->set_parent(inst_->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    win_ = *win;
    // Input goes in once the window shows its editor with the host's values.
    if (const WindowRow* row = window_row(key); row != nullptr && row->headless) {
      const Pixels want = row->headless(1.0f, std::vector<HostChange>(before));
      const auto seen = settled_read_back(win_, want, 10000ms);
      ASSERT_TRUE(seen && looks_like(*seen, want)) << "the window never showed its editor";
    }
    inst_->pump_main_thread();
    host_.clear_calls();
    host_.clear_requests();
    inst_->expect_no_alloc_after_warmup(4);
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      inst_->gui()->destroy(inst_->plugin());
      inst_.reset();
    }
    EditorWindowTest::TearDown();
  }

  // One block: its trace is kept when it sent anything.
  std::string block() {
    OutputQueue out;
    inst_->process_block(256, in_, out_, nullptr, &out);
    inst_->pump_main_thread();
    std::string t = trace_of(out);
    if (!t.empty()) traces_.push_back(t);
    return t;
  }
  // Blocks, about one every 5 ms, until `done` holds (at least one).
  bool blocks_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    return testsupport::eventually(
        [&] {
          block();
          return done();
        },
        limit);
  }
  // Several frames' worth of blocks (the window thread may lag on a loaded
  // machine), with nothing expected.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 150ms;
    while (std::chrono::steady_clock::now() < end) {
      block();
      std::this_thread::sleep_for(5ms);
    }
  }
  double value(clap_id id) {
    double v = 0;
    EXPECT_TRUE(inst_->params()->get_value(inst_->plugin(), id, &v));
    return v;
  }
  bool traced(const std::string& item) {
    return std::any_of(traces_.begin(), traces_.end(), [&](const std::string& t) {
      return (" " + t + " ").find(" " + item + " ") != std::string::npos;
    });
  }
  size_t occurrences(const std::string& item) {
    size_t n = 0;
    for (const std::string& t : traces_) {
      const std::string s = " " + t + " ";
      for (size_t p = s.find(" " + item + " "); p != std::string::npos; p = s.find(" " + item + " ", p + 1)) ++n;
    }
    return n;
  }

  void move(float x, float y) { x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
  void press() { x_->fake(XCB_BUTTON_PRESS, 1); }
  void release() { x_->fake(XCB_BUTTON_RELEASE, 1); }
  // Blocks, about one every 5 ms, for `span`.
  void blocks_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      block();
      std::this_thread::sleep_for(5ms);
    }
  }
  // Everything the host heard so far, block after block.
  std::string heard() {
    std::string all;
    for (const std::string& t : traces_) all += (all.empty() ? "" : " ") + t;
    return all;
  }
  // A click as a user makes it, with blocks processed around each step.
  void click_on(ui::Point at) {
    move(at.x, at.y);
    settle();
    press();
    settle();
    release();
    settle();
  }

  Host host_;
  uint32_t win_ = 0;
  std::unique_ptr<Instance> inst_;
  std::vector<Channels> in_, out_;
  std::vector<std::string> traces_;
};

using ReverbProbe = Headless<reverb::ReverbEditor>;
constexpr ui::Size kReverbSize{900, 570};

std::unique_ptr<ReverbProbe> reverb_probe() {
  return std::make_unique<ReverbProbe>(reverb::ReverbEditor(std::make_shared<reverb::ReverbShared>()), kReverbSize);
}

// Where a short upward drag moves the Decay knob, found on the editor drawn
// headless.
std::optional<ui::Point> decay_knob() {
  auto h = reverb_probe();
  for (float y = 60; y < kReverbSize.height; y += 8) {
    for (float x = 20; x < kReverbSize.width; x += 8) {
      std::vector<reverb::ReverbEditor::Message> seen = h->move(x, y);
      for (auto more : {h->press(x, y), h->move(x, y - 4), h->release(x, y - 4)})
        seen.insert(seen.end(), more.begin(), more.end());
      for (const auto& m : seen)
        if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && c->id == reverb::kDecay) return ui::Point{x, y};
      if (!seen.empty()) h = reverb_probe();
    }
  }
  return std::nullopt;
}

TEST_F(ReplayedGestures, ReverbDecayDraggedToItsMiddleIsOneGestureEndingAt374) {
  open("reverb", 900, 570, {{reverb::kDecay, 0.2}});
  const auto at = decay_knob();
  ASSERT_TRUE(at.has_value());
  ASSERT_EQ(value(reverb::kDecay), 0.2);
  move(at->x, at->y);
  settle();
  press();
  settle();
  // 100 px upward is half the knob's travel, in steps of 10 px.
  for (int d = 10; d <= 100; d += 10) {
    const double was = value(reverb::kDecay);
    move(at->x, at->y - d);
    ASSERT_TRUE(blocks_until([&] { return value(reverb::kDecay) != was; })) << "no change at " << d << " px";
  }
  release();
  ASSERT_TRUE(blocks_until([&] { return traced("e7"); }));
  settle();
  ASSERT_FALSE(traces_.empty());
  EXPECT_EQ(traces_.front().rfind("b7 v7=", 0), 0u) << traces_.front();
  EXPECT_EQ(occurrences("b7"), 1u);
  EXPECT_EQ(occurrences("e7"), 1u);
  std::string last;
  for (const std::string& t : traces_)
    for (size_t p = t.find("v7="); p != std::string::npos; p = t.find("v7=", p + 1))
      last = t.substr(p + 3, t.find(' ', p) == std::string::npos ? std::string::npos : t.find(' ', p) - p - 3);
  EXPECT_EQ(last, "3.74");
  EXPECT_EQ(traces_.back(), "e7");
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

TEST_F(ReplayedGestures, ReverbCathedralIsBeginValueAndEndInOneBlock) {
  const size_t cathedral = reverb::reverb_type_index("Cathedral");
  ASSERT_EQ(cathedral, 18u);
  // The type list (a click there and one further down chooses a type), then
  // the place in its open menu that chooses Cathedral.
  std::optional<ui::Point> list, entry;
  for (float y = 40; y < 200 && !list; y += 4) {
    for (float x : {60.0f, 120.0f}) {
      auto probe = reverb_probe();
      probe->click(x, y);
      bool any = false;
      for (const auto& m : probe->click(x, y + 40)) any |= std::holds_alternative<editor::ChoiceSelected>(m);
      if (any) {
        list = ui::Point{x, y};
        break;
      }
    }
  }
  ASSERT_TRUE(list.has_value()) << "no type list found";
  // The menu holds more types than the window shows: three notches of the
  // wheel over it bring Cathedral into view.
  const ui::Point over_menu{list->x, list->y + 120};
  constexpr int kNotches = 3;
  for (float y2 = 0; y2 < kReverbSize.height && !entry; y2 += 4) {
    auto h = reverb_probe();
    h->click(list->x, list->y);
    h->move(over_menu.x, over_menu.y);
    for (int i = 0; i < kNotches; ++i) h->send(ui::input::WheelScrolled{0.0f, -1.0f}, over_menu.x, over_menu.y);
    for (const auto& m : h->click(list->x, y2))
      if (const auto* c = std::get_if<editor::ChoiceSelected>(&m); c && c->index == cathedral)
        entry = ui::Point{list->x, y2};
  }
  ASSERT_TRUE(entry.has_value()) << "no Cathedral in the open list";

  open("reverb", 900, 570, {});
  auto click_at = [&](ui::Point at) {
    move(at.x, at.y);
    settle();
    press();
    settle();
    release();
    settle();
  };
  click_at(*list);
  move(over_menu.x, over_menu.y);
  settle();
  for (int i = 0; i < kNotches; ++i) {
    x_->fake(XCB_BUTTON_PRESS, 5);
    x_->fake(XCB_BUTTON_RELEASE, 5);
  }
  settle();
  ASSERT_TRUE(traces_.empty()) << traces_.front();
  click_at(*entry);
  ASSERT_TRUE(blocks_until([&] { return traced("e20"); }));
  settle();
  ASSERT_EQ(traces_.size(), 1u) << "the choice came in more than one block";
  EXPECT_EQ(traces_[0], "b20 v20=18.00 e20");
}

TEST_F(ReplayedGestures, DelayStereoChosenTwiceAsksTheHostForOnePortChange) {
  using DelayProbe = Headless<delay::DelayEditor>;
  constexpr ui::Size kDelaySize{540, 340};
  auto make = [&] {
    auto shared = std::make_shared<delay::DelayShared>();
    shared->params.store_raw(delay::kChannels, 1.0);
    return std::make_unique<DelayProbe>(delay::DelayEditor(shared), kDelaySize);
  };
  std::optional<ui::Point> stereo;
  auto h = make();
  for (float y = 4; y < kDelaySize.height && !stereo; y += 6) {
    for (float x = 4; x < kDelaySize.width && !stereo; x += 6) {
      const auto seen = h->click(x, y);
      for (const auto& m : seen)
        if (const auto* c = std::get_if<editor::ChannelModeToggled>(&m); c && c->stereo) stereo = ui::Point{x, y};
      if (!seen.empty()) h = make();
    }
  }
  ASSERT_TRUE(stereo.has_value());

  // Mono before the plug-in is activated; then Stereo twice while it runs.
  open("delay", 540, 340, {{delay::kChannels, 1.0}});
  uint32_t channels_before = 0;
  {
    clap_audio_port_info_t info{};
    ASSERT_TRUE(inst_->audio_ports()->get(inst_->plugin(), 0, false, &info));
    channels_before = info.channel_count;
  }
  ASSERT_EQ(channels_before, 1u) << "the host's Mono did not reach the ports";
  for (int i = 0; i < 2; ++i) {
    move(stereo->x, stereo->y);
    settle();
    press();
    settle();
    release();
    ASSERT_TRUE(blocks_until([&] { return value(delay::kChannels) == 2.0; }));
    settle();
  }
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::request_restart), 1u) << "one change of the channel count, while active";
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u) << "no rescan while active";
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::state_mark_dirty}));
}

TEST_F(ReplayedGestures, EachStepOfTheWahsLfoShapeKnobIsAWholeGestureAndItsReleaseSendsNothing) {
  Headless<wah::WahEditor> probe(wah::WahEditor(std::make_shared<wah::WahShared>()), {420, 420});
  const auto at = probe.knob_under("LFO Shape");
  ASSERT_TRUE(at.has_value());
  ASSERT_GE(at->y, 200.0f) << "the drag would leave the screen";
  open("wah", 420, 420, {});
  ASSERT_EQ(value(wah::kLfoShape), 0.0);
  move(at->x, at->y);
  settle();
  press();
  settle();
  // 200 px upward in steps of 10 px cover the knob's four shapes; after
  // each step the host holds no gesture open.
  for (int d = 10; d <= 200; d += 10) {
    move(at->x, at->y - static_cast<float>(d));
    settle();
    const std::string so_far = heard();
    EXPECT_EQ(occurrences("b7"), occurrences("e7")) << "a gesture held open after " << d << " px: " << so_far;
  }
  const std::string dragged = heard();
  release();
  settle();
  settle();
  EXPECT_EQ(dragged, "b7 v7=1.00 e7 b7 v7=2.00 e7 b7 v7=3.00 e7");
  EXPECT_EQ(heard(), dragged) << "the release sent something";
  EXPECT_EQ(value(wah::kLfoShape), 3.0);
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

TEST_F(ReplayedGestures, TheFlangersLastCellSetsItsPeriodInOneWholeGesture) {
  constexpr ui::Size kFlangerSize{1000, 420};
  // Where a click chooses "Last" for the LFO period, probed over the band of
  // the window that holds the selector row; each probe on a fresh editor.
  std::optional<ui::Point> last;
  for (float y = 190; y <= 222 && !last; y += 4) {
    for (float x = 300; x <= 560 && !last; x += 4) {
      Headless<flanger::FlangerEditor> h(flanger::FlangerEditor(std::make_shared<flanger::FlangerShared>()),
                                         kFlangerSize);
      for (const auto& m : h.click(x, y))
        if (const auto* c = std::get_if<flanger::ChoiceSelected>(&m);
            c && c->id == flanger::kLfoPeriod && c->value == 2.0)
          last = ui::Point{x, y};
    }
  }
  ASSERT_TRUE(last.has_value()) << "no cell of the LFO period selector chose Last";

  open("flanger", 1000, 420, {});
  ASSERT_EQ(value(flanger::kLfoPeriod), 0.0);
  click_on(*last);
  ASSERT_TRUE(blocks_until([&] { return traced("e9"); }));
  settle();
  EXPECT_EQ(heard(), "b9 v9=2.00 e9") << "not one whole gesture";
  EXPECT_EQ(value(flanger::kLfoPeriod), 2.0);
  // The chosen cell clicked again sends nothing.
  click_on(*last);
  settle();
  EXPECT_EQ(heard(), "b9 v9=2.00 e9");
}

TEST_F(ReplayedGestures, OneBarChosenOnTheRandomGeneratorsNoteLengthIsOneGesture) {
  constexpr ui::Size kRandomSize{460, 280};
  // Note length at "4 bars"; its list opened, the menu row "1 bar".
  auto shared = std::make_shared<random::RandomShared>();
  shared->params.store_raw(random::kNoteLength, 7.0);
  Headless<random::RandomEditor> probe(random::RandomEditor(shared), kRandomSize);
  const auto field = probe.find_text("4 bars");
  ASSERT_TRUE(field.has_value());
  const size_t closed = probe.texts().size();
  probe.click(field->x, field->y);
  std::optional<ui::Point> row;
  const auto menu = probe.texts();
  for (size_t i = closed; i < menu.size(); ++i)
    if (menu[i].text == "1 bar") row = ui::Point{menu[i].bounds.x + 4, menu[i].bounds.y + menu[i].bounds.height / 2};
  ASSERT_TRUE(row.has_value()) << "the open list shows no \"1 bar\"";
  {
    bool chooses = false;
    for (const auto& m : probe.click(row->x, row->y))
      if (const auto* c = std::get_if<random::LengthSelected>(&m)) chooses |= c->id == random::kNoteLength;
    ASSERT_TRUE(chooses) << "the row found chooses nothing";
  }

  open("random", 460, 280, {{random::kNoteLength, 7.0}});
  ASSERT_EQ(value(random::kNoteLength), 7.0);
  click_on(*field);
  ASSERT_TRUE(traces_.empty()) << traces_.front();
  click_on(*row);
  ASSERT_TRUE(blocks_until([&] { return traced("e0"); }));
  settle();
  EXPECT_EQ(heard(), "b0 v0=5.00 e0") << "not one whole gesture";
  EXPECT_EQ(value(random::kNoteLength), 5.0);
}

// ---- the equalizer and the synthesizer -----------------------------------------------------------

class EqReplayedGestures : public ReplayedGestures {
 protected:
  void open_eq(const std::vector<HostChange>& bands) {
    display_ = eq_display();
    ASSERT_TRUE(display_.has_value()) << "no curve display in the window's middle";
    inst_ = editor_instance(host_, "equalizer", false);
    ASSERT_NE(inst_, nullptr);
    InputQueue q;
    for (const HostChange& c : bands) q.push(param_value_event(c.id, c.value));
    inst_->flush(&q);
    inst_->pump_main_thread();
    ASSERT_TRUE(inst_->activate(48000, 1, 256));
    ASSERT_TRUE(inst_->start_processing());
    in_ = port_buffers(*inst_, true, 256);
    out_ = port_buffers(*inst_, false, 256);
    const uint32_t parent = x_->new_parent(1100, 740);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst_->gui()->set_parent(inst_->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    win_ = *win;
    // The window shows the host's bands before anything is pressed.
    const WindowRow* row = window_row("equalizer");
    ASSERT_NE(row, nullptr);
    const Pixels want = row->headless(1.0f, bands);
    const auto seen = settled_read_back(win_, want);
    ASSERT_TRUE(seen && looks_like(*seen, want)) << "the window never showed the host's bands";
    settle();
    traces_.clear();
    inst_->expect_no_alloc_after_warmup(4);
  }
  // Every gesture the host heard begin also ended.
  void expect_no_gesture_open() {
    std::map<std::string, int> open;
    for (const std::string& t : traces_) {
      std::istringstream words(t);
      for (std::string w; words >> w;) {
        if (w[0] == 'b') ++open[w.substr(1)];
        if (w[0] == 'e') --open[w.substr(1)];
      }
    }
    for (const auto& [id, n] : open) EXPECT_EQ(n, 0) << "id " << id << " left open";
  }
  std::optional<ui::Rectangle> display_;
};

TEST_F(EqReplayedGestures, TwoPressesAddBandThreeAndTheDragAfterThemReachesTheHost) {
  std::vector<HostChange> bands;
  for (uint32_t b = 0; b < 3; ++b)
    for (const HostChange& c : eq_band(b, 100.0 * (b + 1), 6.0)) bands.push_back(c);
  open_eq(bands);
  namespace pid = equalizer::pid;
  const ui::Point p = eq_at(*display_, 1000.0f, -6.0f);
  move(p.x, p.y);
  settle();
  // Two presses 300 ms and 5 px apart on empty area, the second one held.
  const auto first = std::chrono::steady_clock::now();
  press();
  blocks_for(40ms);
  release();
  move(p.x + 5, p.y);
  blocks_for(std::chrono::duration_cast<std::chrono::milliseconds>(first + 300ms - std::chrono::steady_clock::now()));
  press();
  ASSERT_TRUE(blocks_until([&] { return value(pid::of(pid::kOn, 3)) == 1.0; })) << "no band added";
  settle();
  // The new band's values, without a gesture: On, Freq, Gain, Q, Type, Dyn.
  const std::string added = heard();
  for (const char* id : {"v102=1.00", "v12=", "v13=", "v14=", "v135=", "v204="})
    EXPECT_NE((" " + added).find(std::string(" ") + id), std::string::npos) << id << " in " << added;
  EXPECT_EQ(added.find('b'), std::string::npos) << added;
  const double added_freq = value(pid::freq(3));
  // Down the display to 2 kHz, +3 dB, and let go.
  const ui::Point to = eq_at(*display_, 2000.0f, 3.0f);
  for (int i = 1; i <= 4; ++i) {
    move(p.x + 5 + (to.x - p.x - 5) * static_cast<float>(i) / 4, p.y + (to.y - p.y) * static_cast<float>(i) / 4);
    settle();
  }
  ASSERT_TRUE(blocks_until([&] { return value(pid::freq(3)) != added_freq; }));
  release();
  ASSERT_TRUE(blocks_until([&] { return traced("e12") && traced("e13"); }));
  settle();
  EXPECT_EQ(occurrences("b12"), 1u);
  EXPECT_EQ(occurrences("b13"), 1u);
  EXPECT_EQ(occurrences("e12"), 1u);
  EXPECT_EQ(occurrences("e13"), 1u);
  const std::string all = heard();
  EXPECT_LT(all.find("v102=1.00"), all.find("b12")) << "the band's values come before its drag";
  EXPECT_NEAR(value(pid::freq(3)), 2000.0, 40.0);
  EXPECT_NEAR(value(pid::gain(3)), 3.0, 0.2);
  expect_no_gesture_open();
}

TEST_F(EqReplayedGestures, AWheelLineOnANodeSendsQ115AsOneWholeGesture) {
  open_eq(eq_band(0, 1000.0, 0.0));
  const ui::Point p = eq_at(*display_, 1000.0f, 0.0f);
  move(p.x, p.y);
  settle();
  x_->fake(XCB_BUTTON_PRESS, 4);  // one line up
  x_->fake(XCB_BUTTON_RELEASE, 4);
  ASSERT_TRUE(blocks_until([&] { return traced("e5"); }));
  settle();
  EXPECT_EQ(traces_, (std::vector<std::string>{"b5 v5=1.15 e5"}));
}

TEST_F(EqReplayedGestures, DeleteSwitchesTheSelectedBandOffAndTheHostHearsIt) {
  const auto del = keycode_of(x_->conn(), 0xffff);  // Delete
  ASSERT_TRUE(del.has_value());
  std::vector<HostChange> bands = eq_band(0, 200.0, 0.0);
  for (const HostChange& c : eq_band(1, 5000.0, 0.0)) bands.push_back(c);
  open_eq(bands);
  namespace pid = equalizer::pid;
  click_on(eq_at(*display_, 200.0f, 0.0f));
  traces_.clear();
  x_->fake(XCB_KEY_PRESS, *del);
  x_->fake(XCB_KEY_RELEASE, *del);
  ASSERT_TRUE(blocks_until([&] { return value(pid::of(pid::kOn, 0)) == 0.0; })) << "Delete switched nothing off";
  settle();
  EXPECT_EQ(heard(), "v99=0.00");
  EXPECT_EQ(value(pid::of(pid::kOn, 1)), 1.0) << "a band not selected went too";
}

// A double click on empty area while a tone plays through the processor: the
// band added lands on the tone's loudest display point between 0.85 and 1.18
// times the pointer's frequency when that point reads above -50 dB, else
// under the pointer. 1125 Hz is six whole cycles a block, so the repeated
// block plays one clean tone.
class EqToneReplay : public EqReplayedGestures {
 protected:
  static constexpr float kToneHz = 1125.0f;
  static float tone(float amplitude, size_t i) {
    return amplitude * std::sin(2.0f * 3.14159265f * kToneHz * static_cast<float>(i % 256) / 48000.0f);
  }
  // The amplitude at which the tone's loudest display point between 850 and
  // 1180 Hz reads `db` on the equalizer's analyser (its level is linear in
  // decibels below the 0 dB ceiling, so one reading at -40 dBFS scales).
  static float amplitude_reading(float db) {
    constexpr float reference = 0.01f;
    dsp::StereoSpectrumAnalyzer a(equalizer::kDisplayPoints);
    std::vector<float> x(8192);
    for (size_t i = 0; i < x.size(); ++i) x[i] = tone(reference, i);
    a.push(x, x);
    std::vector<float> left(equalizer::kDisplayPoints), right(equalizer::kDisplayPoints);
    a.update(left, right, 48000.0f);
    float loudest = -200.0f;
    for (uint32_t i = 0; i < equalizer::kDisplayPoints; ++i) {
      const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 191.0f);
      if (f >= 850.0f && f <= 1180.0f) loudest = std::max(loudest, left[i]);
    }
    return reference * std::pow(10.0f, (db - loudest) / 20.0f);
  }
  // The frequency the host hears for band 3, added by two presses near 1 kHz
  // over the tone at `amplitude`; the instance's own value agrees with it.
  double added_over_tone(float amplitude) {
    namespace pid = equalizer::pid;
    std::vector<HostChange> bands;
    for (uint32_t b = 0; b < 3; ++b)
      for (const HostChange& c : eq_band(b, 100.0 * (b + 1), 6.0)) bands.push_back(c);
    open_eq(bands);
    if (HasFatalFailure()) return 0.0;
    for (auto& port : in_)
      for (auto& channel : port)
        for (size_t i = 0; i < channel.size(); ++i) channel[i] = tone(amplitude, i);
    const ui::Point p = eq_at(*display_, 1000.0f, -6.0f);
    move(p.x, p.y);
    // The analyser's curves published and the window's timer has copied them.
    blocks_for(1000ms);
    traces_.clear();
    const auto first = std::chrono::steady_clock::now();
    press();
    blocks_for(40ms);
    release();
    move(p.x + 5, p.y);
    blocks_for(std::chrono::duration_cast<std::chrono::milliseconds>(first + 300ms - std::chrono::steady_clock::now()));
    press();
    const bool added = blocks_until([&] { return value(pid::of(pid::kOn, 3)) == 1.0; });
    release();
    settle();
    EXPECT_TRUE(added) << "no band added";
    expect_no_gesture_open();
    // The last value event of band 3's frequency.
    const std::string all = " " + heard();
    const std::string key = " v" + std::to_string(pid::freq(3)) + "=";
    const size_t at = all.rfind(key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the host heard no frequency for band 3: " << all;
      return 0.0;
    }
    const double sent = std::stod(all.substr(at + key.size()));
    EXPECT_NEAR(value(pid::freq(3)), sent, 0.01);
    return sent;
  }
  void close_eq() {
    if (inst_ == nullptr) return;
    inst_->gui()->destroy(inst_->plugin());
    inst_.reset();
  }
};

TEST_F(EqToneReplay, ATonesLoudestPointTakesTheNewBandOnlyAboveMinus50dB) {
  struct Case {
    const char* name;
    float reads_db;  // the tone's loudest display point near 1 kHz
    bool snapped;
  };
  const Case cases[] = {
      {"a loud tone takes it", -6.0f, true},
      {"at -40 dB the tone takes it", -40.0f, true},
      {"at -55 dB it stays under the pointer", -55.0f, false},
      {"a faint tone leaves it under the pointer", -70.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double f = added_over_tone(amplitude_reading(c.reads_db));
    if (c.snapped) {
      // The display points next to 1125 Hz lie at 1109 and 1150 Hz.
      EXPECT_NEAR(f, kToneHz, 30.0);
    } else {
      // The frequency under the second press, 5 px right of 1 kHz.
      EXPECT_GT(f, 1000.0);
      EXPECT_LT(f, 1070.0);
    }
    close_eq();
  }
}

constexpr ui::Size kSynthSize{1000, 700};

TEST_F(ReplayedGestures, WithLfo2ArmedPressesOnTheSynthsCutoffAddAndZeroARoute) {
  using SynthProbe = Headless<synth::SynthEditor>;
  SynthProbe probe(synth::SynthEditor(std::make_shared<synth::SynthSharedState>()), kSynthSize);
  // The first point whose press (left or right) publishes what `want` accepts.
  auto locate = [&](ui::Button::Kind button, auto want) -> std::optional<ui::Point> {
    for (float y = 8; y < kSynthSize.height; y += 6) {
      for (float x = 8; x < kSynthSize.width; x += 6) {
        probe.send(ui::input::CursorMoved{x, y}, x, y, false);
        const auto out = probe.send(ui::input::ButtonPressed{{button, 0}, {}}, x, y, false);
        probe.send(ui::input::ButtonReleased{{button, 0}}, x, y, false);
        for (const auto& m : out)
          if (want(m)) return ui::Point{x, y};
      }
    }
    return std::nullopt;
  };
  const auto tab = locate(ui::Button::Kind::Right, [](const synth::SynthEditor::Message& m) {
    const auto* s = std::get_if<synth::gui::ModSourceClicked>(&m);
    return s && s->lfo == 1;
  });
  ASSERT_TRUE(tab.has_value()) << "no LFO 2 tab";
  const auto cutoff = locate(ui::Button::Kind::Left, [](const synth::SynthEditor::Message& m) {
    const auto* c = std::get_if<synth::gui::ModTargetClicked>(&m);
    return c && c->id == 32;
  });
  ASSERT_TRUE(cutoff.has_value()) << "no Filter1 Cutoff knob";

  // Mod1's target elsewhere, so that its move shows.
  open("synth", 1000, 700, {{84, 0.0}});
  move(tab->x, tab->y);
  settle();
  x_->fake(XCB_BUTTON_PRESS, 3);
  settle();
  x_->fake(XCB_BUTTON_RELEASE, 3);
  settle();
  ASSERT_TRUE(traces_.empty()) << "arming sent " << traces_.front();
  click_on(*cutoff);
  ASSERT_TRUE(blocks_until([&] { return traced("e85"); }));
  settle();
  // The first inactive slot takes LFO 2 (source 6), target 15 and depth 0.5,
  // each its own whole gesture; the knob's press leaves nothing open.
  EXPECT_EQ(heard(), "b83 v83=6.00 e83 b84 v84=15.00 e84 b85 v85=0.50 e85");
  // Pressed again, not as a double click: the route's depth goes to zero.
  traces_.clear();
  move(cutoff->x + 400, cutoff->y);
  blocks_for(450ms);
  click_on(*cutoff);
  ASSERT_TRUE(blocks_until([&] { return traced("e85"); }));
  settle();
  EXPECT_EQ(heard(), "b85 v85=0.00 e85");
  EXPECT_EQ(value(85), 0.0);
}

// ---- the compressor's display, replayed --------------------------------------------------------

constexpr ui::Size kCompressorSize{1024, 720};

// Where the compressor's plot lies in its window, laid out headless with
// `bands` bands; points of the plot by frequency and level at zoom 12.
struct CompressorPlot {
  ui::Rectangle bounds;
  float zoom = 12.0f;
  ui::Point at(float freq, float db) const {
    const ui::Rectangle local{0, 0, bounds.width, bounds.height};
    return {bounds.x + compressor::freq_to_x(freq, local), bounds.y + compressor::db_to_y(db, local, zoom)};
  }
};

std::optional<CompressorPlot> compressor_plot(double bands) {
  struct FindBounds : ui::Operation {
    void container(const ui::Id* id, const ui::Rectangle& b,
                   const std::function<void(ui::Operation&)>& children) override {
      if (id != nullptr && *id == compressor::CompressorEditor::display_id()) found = b;
      children(*this);
    }
    std::optional<ui::Rectangle> found;
  };
  auto shared = std::make_shared<compressor::CompressorShared>();
  shared->params.store_raw(compressor::kBandCountId, bands);
  compressor::CompressorEditor editor(shared);
  ui::Renderer renderer;
  renderer.set_default_text_size(16);
  auto tree = ui::UiTree<compressor::CompressorEditor::Message>::build(editor.view(), kCompressorSize, {}, renderer);
  FindBounds find;
  tree.operate(renderer, find);
  if (!find.found) return std::nullopt;
  return CompressorPlot{*find.found, editor.db_range()};
}

// The trace items of every block joined in order, as one string.
std::string joined(const std::vector<std::string>& traces) {
  std::string all;
  for (const std::string& t : traces) all += (all.empty() ? "" : " ") + t;
  return all;
}

TEST_F(ReplayedGestures, CompressorDoubleClickAtOneKilohertzAddsABandAsWholeGestures) {
  const auto plot = compressor_plot(1);
  ASSERT_TRUE(plot.has_value());
  open("compressor", 1024, 720, {{compressor::kBandCountId, 1.0}});
  // Silence in: no spectrum, so the window can be compared with its
  // headless render.
  for (auto& port : in_)
    for (auto& channel : port) std::fill(channel.begin(), channel.end(), 0.0f);
  // An empty spot far above every curve, clicked twice within the double
  // click's time.
  const ui::Point p = plot->at(1000, 11);
  move(p.x, p.y);
  settle();
  press();
  release();
  press();
  release();
  ASSERT_TRUE(blocks_until([&] { return traced("e44"); }));
  settle();
  EXPECT_EQ(joined(traces_), "b6 v6=500.00 e6 b44 v44=2.00 e44");
  EXPECT_EQ(value(compressor::kSplitIds[0]), 500.0);
  EXPECT_EQ(value(compressor::kBandCountId), 2.0);
  // Band 2 selected: the window shows what the same double click shows
  // headless, whose editor selected it.
  auto shared = std::make_shared<compressor::CompressorShared>();
  shared->params.store_raw(compressor::kBandCountId, 1.0);
  Headless<compressor::CompressorEditor> h(compressor::CompressorEditor(shared), kCompressorSize);
  h.move(p.x, p.y);
  for (int i = 0; i < 2; ++i) {
    h.press(p.x, p.y);
    h.release(p.x, p.y);
  }
  ASSERT_EQ(h.editor().selected_band(), 1u);
  const Pixels want = h.render(1.0f);
  const auto seen = settled_read_back(win_, want);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(looks_like(*seen, want)) << "band 2 is not shown selected";
}

TEST_F(ReplayedGestures, CompressorRightDragOnTheWhiteCurveIsOneThresholdGesture) {
  const auto plot = compressor_plot(1);
  ASSERT_TRUE(plot.has_value());
  open("compressor", 1024, 720, {{compressor::kBandCountId, 1.0}});
  // One band: the white curve lies flat at the makeup, 0 dB.
  const ui::Point p = plot->at(100, 0);
  move(p.x, p.y);
  settle();
  x_->fake(XCB_BUTTON_PRESS, 3);
  ASSERT_TRUE(blocks_until([&] { return traced("v9=-3.00"); }));
  EXPECT_EQ(joined(traces_), "b9 v9=-3.00");
  // Three steps of 10 px upwards, each adding its own change.
  const double db_per_px = 33.0 / plot->bounds.height;
  for (int d = 10; d <= 30; d += 10) {
    const double was = value(9);
    move(p.x, p.y - static_cast<float>(d));
    ASSERT_TRUE(blocks_until([&] { return value(9) != was; })) << "no change at " << d << " px";
  }
  EXPECT_NEAR(value(9), -3.0 + 30.0 * db_per_px, 0.15);
  x_->fake(XCB_BUTTON_RELEASE, 3);
  ASSERT_TRUE(blocks_until([&] { return traced("e9"); }));
  settle();
  EXPECT_EQ(occurrences("b9"), 1u);
  EXPECT_EQ(occurrences("e9"), 1u);
  const std::string all = joined(traces_);
  EXPECT_EQ(all.substr(all.size() - 2), "e9") << all;
  EXPECT_EQ(inst_->last_allocations(), 0u);
}

TEST_F(ReplayedGestures, CompressorStereoChosenTwiceAsksTheHostForOnePortChange) {
  using Probe = Headless<compressor::CompressorEditor>;
  auto make = [&] {
    auto shared = std::make_shared<compressor::CompressorShared>();
    shared->params.store_raw(compressor::kChannels, 1.0);
    return std::make_unique<Probe>(compressor::CompressorEditor(shared), kCompressorSize);
  };
  // The selector sits in the bottom row: searched from the bottom up.
  std::optional<ui::Point> stereo;
  auto h = make();
  for (float y = kCompressorSize.height - 4; y > 0 && !stereo; y -= 8) {
    for (float x = 4; x < kCompressorSize.width && !stereo; x += 8) {
      const auto seen = h->click(x, y);
      for (const auto& m : seen)
        if (const auto* c = std::get_if<editor::ChannelModeToggled>(&m); c && c->stereo) stereo = ui::Point{x, y};
      if (!seen.empty()) h = make();
    }
  }
  ASSERT_TRUE(stereo.has_value());

  open("compressor", 1024, 720, {{compressor::kChannels, 1.0}});
  clap_audio_port_info_t info{};
  ASSERT_TRUE(inst_->audio_ports()->get(inst_->plugin(), 0, false, &info));
  ASSERT_EQ(info.channel_count, 1u) << "the host's Mono did not reach the ports";
  for (int i = 0; i < 2; ++i) {
    move(stereo->x, stereo->y);
    settle();
    press();
    settle();
    release();
    ASSERT_TRUE(blocks_until([&] { return value(compressor::kChannels) == 2.0; }));
    settle();
  }
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::request_restart), 1u) << "one change of the channel count, while active";
  EXPECT_EQ(host_.count(HostCallKind::audio_ports_rescan), 0u) << "no rescan while active";
  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::audio_ports_rescan, HostCallKind::state_mark_dirty}));
}

// The compressor's gain-reduction bars stand still at silence, rise on a
// loud signal with a low threshold (-35 dB) and fall to rest within two
// seconds of the last block, with no billboard (no host sets its variable:
// the window reads the reductions from the instance itself) and with one.
// The board's case comes last in the file: the board it attaches stays with
// the process (ctest runs each case in a process of its own).
class CompressorBars : public EditorWindowTest {
 protected:
  void bars_move_with_the_audio() {
    pointer_away();
    Host host;
    auto inst = editor_instance(host, "compressor", false);
    ASSERT_NE(inst, nullptr);
    {
      InputQueue q;
      q.push(param_value_event(9, -35.0));   // Band 1 Threshold
      q.push(param_value_event(10, 10.0));   // Band 1 Ratio
      q.push(param_value_event(38, -30.0));  // Band 1 Range
      inst->flush(&q);
      inst->pump_main_thread();
    }
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(inst->gui()->get_size(inst->plugin(), &width, &height));
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    // The bars' colour (1.0, 0.35, 0.25) at half cover over the dark display.
    auto bar_pixels = [&] {
      const auto p = read_back(x_->conn(), *win);
      size_t n = 0;
      if (p)
        for (uint32_t v : p->rgb) {
          const int r = static_cast<int>((v >> 16) & 0xff), g = static_cast<int>((v >> 8) & 0xff),
                    b = static_cast<int>(v & 0xff);
          if (r > 100 && r > g + 50 && r > b + 60) ++n;
        }
      return n;
    };
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->start_processing());
    size_t still = 0;
    {
      // Silence, as a host processes it while its transport is stopped.
      AudioRunner quiet(*inst, port_buffers(*inst, true, 256), port_buffers(*inst, false, 256), 256);
      std::this_thread::sleep_for(500ms);
      still = bar_pixels();
    }
    std::vector<Channels> in = port_buffers(*inst, true, 240);
    for (Channels& port : in)
      for (auto& ch : port)
        for (size_t i = 0; i < ch.size(); ++i) ch[i] = 0.7f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 48000.0f);
    {
      AudioRunner loud(*inst, std::move(in), port_buffers(*inst, false, 240), 240);
      EXPECT_TRUE(eventually([&] { return bar_pixels() > still + 500; }, 5000ms))
          << "the bars never rose: " << bar_pixels() << " reddish pixels, " << still << " at silence";
    }
    // The host stops processing: the bars fall on the window's side.
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return bar_pixels() <= still + 50; }, 2000ms))
        << "the bars still stand " << bar_pixels() << " reddish pixels high after the last block";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2000ms);
    inst->stop_processing();
    inst->deactivate();
    inst->gui()->destroy(inst->plugin());
  }
};

TEST_F(CompressorBars, TheReductionBarsMoveWithTheAudioWithoutABillboard) {
  ASSERT_EQ(std::getenv("ORVANE_BILLBOARD_NAME"), nullptr);
  bars_move_with_the_audio();
}

TEST_F(CompressorBars, TheReductionBarsMoveWithTheAudioWithABillboard) {
  const std::string board = "/orvane_bars_" + std::to_string(::getpid());
  ::setenv("ORVANE_BILLBOARD_NAME", board.c_str(), 1);
  module_.reset();
  auto loaded = Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(loaded) << loaded.error();
  module_ = std::move(*loaded);
  bars_move_with_the_audio();
  module_.reset();
  ::unsetenv("ORVANE_BILLBOARD_NAME");
  ::shm_unlink(board.c_str());
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
