// The drum sampler's editor in real windows of the real orvane.clap: opened
// and closed a hundred times, embedded and floating, while a loaded kit plays
// notes (the audio thread never allocating or waiting, the process's threads
// and descriptors back where they were), and its faders dragged and double
// clicked through the X server (XTEST) as whole host gestures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/editor_window_support.h"
#include "plugins/drums/editor/editor.h"
#include "plugins/drums/kit_fixture.h"

namespace orvane::testhost::editor_windows {
namespace {

using drums::testing::TempDir;
using drums::testing::TwoPieceKit;
using testsupport::eventually;

constexpr uint32_t kFrames = 256;

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// Blocks on a thread of their own, a kick and a snare every few blocks; counts
// the heap operations inside process and its waits (as AudioRunner does), and
// the blocks that sounded.
class NotePlayer {
 public:
  explicit NotePlayer(Instance& inst) : inst_(inst), out_(8, Channels(2, std::vector<float>(kFrames, 0.0f))) {
    notes_.push(note_on_event(36, 0.9, 0));
    notes_.push(note_on_event(38, 0.7, 100));
    thread_ = std::thread([this] { loop(); });
  }
  ~NotePlayer() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  uint64_t blocks() const { return blocks_.load(); }
  uint64_t sounding() const { return sounding_.load(); }
  size_t heap_operations() const { return heap_.load(); }
  uint64_t waits() const { return waits_.load(); }

 private:
  void loop() {
    std::vector<Channels> in;
    OutputQueue events;
    for (uint64_t n = 0; !stop_.load(); ++n) {
      events.clear();
      const size_t calls = inst_.host().call_count();
      inst_.process_block(kFrames, in, out_, n % 8 == 0 ? &notes_ : nullptr, &events);
      if (events.size() == 0 && inst_.host().call_count() == calls && inst_.last_page_faults() == 0)
        waits_.fetch_add(inst_.last_voluntary_switches());
      heap_.fetch_add(inst_.last_allocations());
      float peak = 0.0f;
      for (const Channels& port : out_)
        for (const std::vector<float>& ch : port)
          for (float v : ch) peak = std::max(peak, std::fabs(v));
      if (peak > 0.0f) sounding_.fetch_add(1);
      blocks_.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(kFrames * 1000000ull / 48000));
    }
  }

  Instance& inst_;
  InputQueue notes_;
  std::vector<Channels> out_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> blocks_{0}, sounding_{0}, waits_{0};
  std::atomic<size_t> heap_{0};
  std::thread thread_;
};

TEST_F(EditorWindowTest, TheDrumWindowOpensAndClosesAHundredTimesWhileAKitPlaysNotes) {
  TempDir dir;
  TwoPieceKit kit(dir, 24000);
  pointer_away();
  Host host;
  auto inst = Instance::create(*module_, host, "com.orvane.drums");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  const std::string state = "{\"version\":1,\"kit_path\":\"" + kit.kit + "\",\"midimap_path\":\"" + kit.midimap +
                            "\",\"state_id\":\"\",\"params\":[]}";
  InStream in(state);
  ASSERT_TRUE(inst->state()->load(inst->plugin(), in.clap()));
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_NE(gui, nullptr);
  ASSERT_TRUE(inst->activate(48000, 1, kFrames));
  ASSERT_TRUE(inst->start_processing());
  inst->expect_no_alloc_after_warmup(16);
  NotePlayer audio(*inst);
  // The kit loads on its own threads; the main thread collects it.
  ASSERT_TRUE(eventually(
      [&] {
        inst->pump_main_thread();
        return audio.sounding() > 0;
      },
      20000ms))
      << "the kit never sounded";
  const size_t heap_after_warmup = audio.heap_operations();
  const uint64_t waits_after_warmup = audio.waits();

  const uint32_t parent = x_->new_parent(480, 760);
  const clap_window_t pw = x11_window(parent);
  auto embedded_cycle = [&] {
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &pw));
    gui->destroy(p);
    inst->pump_main_thread();
  };
  auto floating_cycle = [&] {
    ASSERT_TRUE(gui->create(p, "x11", true));
    ASSERT_TRUE(gui->show(p)) << "a floating window opens";
    ASSERT_TRUE(gui->hide(p));
    ASSERT_TRUE(gui->show(p));
    gui->destroy(p);
    inst->pump_main_thread();
  };
  // The first windows open what stays open for the process (fonts).
  embedded_cycle();
  floating_cycle();
  const size_t threads = thread_count();
  const size_t descriptors = descriptor_count();
  const uint64_t sounding = audio.sounding();
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    embedded_cycle();
    floating_cycle();
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  EXPECT_GT(audio.sounding(), sounding) << "the kit kept playing";
  audio.stop();
  EXPECT_EQ(audio.heap_operations(), heap_after_warmup) << "process allocated or freed";
  EXPECT_EQ(audio.waits(), waits_after_warmup) << "process waited";
  inst->stop_processing();
  inst->deactivate();
}

// Where a short drag to the right moves the fader of `id`, found on the
// editor drawn headless (logical pixels, the window's at scale 1).
std::optional<ui::Point> fader_of(uint32_t id) {
  using Probe = Headless<drums::DrumsEditor>;
  auto make = [] {
    return std::make_unique<Probe>(drums::DrumsEditor(std::make_shared<drums::DrumsShared>()), ui::Size{480, 760});
  };
  auto h = make();
  for (float x : {70.0f, 260.0f}) {
    for (float y = 200; y < 760; y += 2) {
      std::vector<drums::DrumsEditor::Message> seen = h->move(x, y);
      for (auto more : {h->press(x, y), h->move(x + 6, y), h->release(x + 6, y)})
        seen.insert(seen.end(), more.begin(), more.end());
      for (const auto& m : seen) {
        if (const auto* b = std::get_if<drums::BalanceChanged>(&m); b && drums::kBalanceFirst + b->index == id)
          return ui::Point{x, y};
        if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && c->id == id) return ui::Point{x, y};
      }
      if (!seen.empty()) h = make();
    }
  }
  return std::nullopt;
}

TEST_F(EditorWindowTest, DrumFadersDraggedAndDoubleClickedReachTheHostAsWholeGestures) {
  struct Case {
    const char* name;
    uint32_t id;
    bool double_click;  // else a drag 40 px to the right
    std::string last;   // the value the host hears last
  };
  const Case cases[] = {
      {"Kick balance dragged right", drums::kBalanceFirst, false, "0.58"},
      {"Tom 1 pan reset by a double click", drums::kTomPanFirst, true, "0.00"},
  };
  pointer_away();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = fader_of(c.id);
    ASSERT_TRUE(at.has_value());
    Host host;
    auto inst = editor_instance(host, "drums", false);
    ASSERT_NE(inst, nullptr);
    if (c.double_click) {
      InputQueue q;
      q.push(param_value_event(c.id, 0.6));
      inst->flush(&q);
      inst->pump_main_thread();
    }
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->start_processing());
    std::vector<Channels> in, out = port_buffers(*inst, false, 256);
    const uint32_t parent = x_->new_parent(480, 760);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(inst->gui()->set_parent(inst->plugin(), &w));
    const std::optional<uint32_t> win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    // The gestures start once the editor has drawn: mapped is not yet laid
    // out and shown on a loaded machine.
    ASSERT_TRUE(eventually(
        [&] {
          inst->pump_main_thread();
          const std::optional<Pixels> px = read_back(x_->conn(), *win);
          return px && !px->rgb.empty() &&
                 std::any_of(px->rgb.begin(), px->rgb.end(), [&](auto v) { return v != px->rgb.front(); });
        },
        20000ms))
        << "the editor never drew";
    inst->expect_no_alloc_after_warmup(4);
    std::vector<std::string> traces;
    auto block = [&] {
      OutputQueue events;
      inst->process_block(256, in, out, nullptr, &events);
      inst->pump_main_thread();
      if (std::string t = trace_of(events); !t.empty()) traces.push_back(t);
    };
    auto heard = [&](const std::string& item) {
      for (const std::string& t : traces)
        if ((" " + t + " ").find(" " + item + " ") != std::string::npos) return true;
      return false;
    };
    auto settle = [&] {
      const auto end = std::chrono::steady_clock::now() + 150ms;
      while (std::chrono::steady_clock::now() < end) {
        block();
        std::this_thread::sleep_for(5ms);
      }
    };
    auto fake = [&](uint8_t type, uint8_t detail, float x = 0, float y = 0) {
      x_->fake(type, detail, static_cast<int16_t>(x), static_cast<int16_t>(y));
      settle();
    };
    const std::string id = std::to_string(c.id);
    fake(XCB_MOTION_NOTIFY, 0, at->x, at->y);
    if (c.double_click) {
      x_->fake(XCB_BUTTON_PRESS, 1);
      x_->fake(XCB_BUTTON_RELEASE, 1);
      x_->fake(XCB_BUTTON_PRESS, 1);
      x_->fake(XCB_BUTTON_RELEASE, 1);
    } else {
      fake(XCB_BUTTON_PRESS, 1);
      // Each step once the window has taken the one before (a loaded machine
      // may hand the window several events at once).
      for (float d = 10; d <= 40; d += 10) {
        double was = 0;
        inst->params()->get_value(inst->plugin(), c.id, &was);
        x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(at->x + d), static_cast<int16_t>(at->y));
        ASSERT_TRUE(eventually(
            [&] {
              block();
              double v = 0;
              inst->params()->get_value(inst->plugin(), c.id, &v);
              return v != was;
            },
            10000ms))
            << "no change at " << d << " px";
      }
      x_->fake(XCB_BUTTON_RELEASE, 1);
    }
    ASSERT_TRUE(eventually(
        [&] {
          block();
          return heard("e" + id);
        },
        10000ms))
        << "the gesture never ended; heard: " << ::testing::PrintToString(traces) << " at " << at->x << "," << at->y;
    settle();
    std::string all;
    for (const std::string& t : traces) all += (all.empty() ? "" : " ") + t;
    EXPECT_EQ(all.rfind("b" + id + " v" + id + "=", 0), 0u) << all;
    EXPECT_EQ(all.substr(all.size() - id.size() - 2), " e" + id) << all;
    size_t begins = 0;
    for (size_t p = all.find("b" + id + " "); p != std::string::npos; p = all.find("b" + id + " ", p + 1)) ++begins;
    EXPECT_EQ(begins, 1u) << all;
    const size_t v = all.rfind("v" + id + "=");
    ASSERT_NE(v, std::string::npos);
    EXPECT_EQ(all.substr(v + id.size() + 2, all.find(' ', v) - v - id.size() - 2), c.last) << all;
    EXPECT_EQ(inst->last_allocations(), 0u);
    inst->gui()->destroy(inst->plugin());
    inst->stop_processing();
    inst->deactivate();
  }
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
