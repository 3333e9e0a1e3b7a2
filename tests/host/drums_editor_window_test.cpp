// The drum sampler's editor in real windows of the real orvane.clap while a
// loaded kit plays notes: opened and closed a hundred times, embedded and
// floating, with the audio thread never allocating or waiting and the
// process's threads and descriptors back where they were.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/editor_window_support.h"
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
  ASSERT_TRUE(eventually([&] {
    inst->pump_main_thread();
    return audio.sounding() > 0;
  }, 20000ms)) << "the kit never sounded";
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
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; })) << thread_count() << " threads, " << threads
                                                                      << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  EXPECT_GT(audio.sounding(), sounding) << "the kit kept playing";
  audio.stop();
  EXPECT_EQ(audio.heap_operations(), heap_after_warmup) << "process allocated or freed";
  EXPECT_EQ(audio.waits(), waits_after_warmup) << "process waited";
  inst->stop_processing();
  inst->deactivate();
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
