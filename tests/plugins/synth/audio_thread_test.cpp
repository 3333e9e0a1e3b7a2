// The synthesizer's audio thread, through the instance as a host drives it:
// no value of a parameter that selects a state allocates or frees; automating
// a wavetable oscillator lets go of no table at all; a replaced custom table
// travels back to the main thread and is freed there by the instance's
// main-thread callback (or its next activation), never on the audio thread;
// and a slot holds at most one table on its way back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/test_host.h"
#include "common/dsp/zeroed_buffer.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {
namespace {

using testhost::AllocWatch;
using testhost::Host;
using testhost::InputQueue;
using testhost::OutputQueue;
using testhost::note_on_event;
using testhost::param_value_event;

constexpr uint32_t kFrames = 256;
constexpr clap_id kOsc1Type = 0;
constexpr clap_id kOsc1Shape = 4;
constexpr clap_id kOsc1Wavetable = 712;
constexpr double kTypeWavetable = 3.0;
constexpr double kCustomWavetable = 11.0;

// A one-frame table that records the thread its last reference was dropped on.
struct WatchedTable : dsp::WavetableSource {
  explicit WatchedTable(std::atomic<std::thread::id>* freed_on, float level) : freed_on(freed_on), level(level) {}
  ~WatchedTable() override { freed_on->store(std::this_thread::get_id()); }
  uint32_t frame_count() const override { return 1; }
  uint32_t frame_len() const override { return 8; }
  uint32_t level_count() const override { return 1; }
  float read(uint32_t, uint32_t, float pos) const override { return pos < 0.5f ? level : -level; }
  std::atomic<std::thread::id>* freed_on;
  float level;
};

class SynthAudioThread : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = create_instance(host_.clap(), "com.orvane.synth");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
    ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, kFrames));
    host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
    // Oscillator 1 plays the custom wavetable; eight notes sound.
    InputQueue setup;
    setup.push(param_value_event(kOsc1Type, kTypeWavetable)).push(param_value_event(kOsc1Wavetable, kCustomWavetable));
    for (int16_t k = 0; k < 8; ++k) setup.push(note_on_event(static_cast<int16_t>(48 + 3 * k), 0.9));
    process(setup);
  }
  void TearDown() override {
    if (plugin_ == nullptr) return;
    host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }

  SynthSharedState& shared() { return synth_shared_of(plugin_); }

  // One block on the host's audio thread; returns the heap operations it made
  // there (allocations, frees).
  std::pair<std::size_t, std::size_t> process(const InputQueue& in) {
    std::pair<std::size_t, std::size_t> counts;
    host_.run_on_audio_thread([&] {
      float* channels[2] = {left_.data(), right_.data()};
      clap_audio_buffer_t output{channels, nullptr, 2, 0, 0};
      clap_process_t p{};
      p.frames_count = kFrames;
      p.audio_outputs = &output;
      p.audio_outputs_count = 1;
      p.in_events = in.clap();
      p.out_events = out_.clap();
      // Long lines come as pages of their own, which the heap's counters do
      // not see: their mappings count as allocations here.
      const std::size_t pages_before = dsp::fresh_page_operations();
      AllocWatch::begin_counting();
      plugin_->process(plugin_, &p);
      AllocWatch::end_counting();
      counts = {AllocWatch::allocations() + (dsp::fresh_page_operations() - pages_before), AllocWatch::frees()};
    });
    return counts;
  }
  std::pair<std::size_t, std::size_t> process() { return process(empty_); }

  // Hands the instance a new custom table for oscillator 1, as the editor or a
  // state load does; the test keeps only a weak reference.
  std::weak_ptr<const dsp::WavetableSource> post(float level) {
    auto table = std::make_shared<const WatchedTable>(&freed_on_, level);
    std::weak_ptr<const dsp::WavetableSource> watch = table;
    synth_lock_slot(shared(), 0, std::move(table), std::string("/tmp/custom.wav"));
    return watch;
  }

  bool all_returns_vacant() {
    for (const auto& slot : shared().wavetable_slots)
      if (slot.hand_over.room() != slot.hand_over.capacity()) return false;
    return true;
  }

  Host host_;
  const clap_plugin_t* plugin_ = nullptr;
  std::atomic<std::thread::id> freed_on_{};
  std::vector<float> left_ = std::vector<float>(kFrames);
  std::vector<float> right_ = std::vector<float>(kFrames);
  InputQueue empty_;
  OutputQueue out_;
};

TEST_F(SynthAudioThread, ShapeAutomationLetsGoOfNoTable) {
  const auto table = post(0.5f);
  process();
  ASSERT_FALSE(table.expired());
  const long references = table.use_count();
  ASSERT_GT(references, 64) << "every voice, the reserve's too, holds the table";
  // The queues are filled before the blocks run: the host's allocations are
  // not the instance's.
  std::vector<std::unique_ptr<InputQueue>> blocks;
  for (int b = 0; b < 200; ++b) {
    auto q = std::make_unique<InputQueue>();
    for (uint32_t t = 0; t < kFrames; t += 64) {
      q->push(param_value_event(kOsc1Shape, 0.5 + 0.5 * std::sin(0.05 * (4 * b + t / 64)), t));
    }
    blocks.push_back(std::move(q));
  }
  host_.clear_requests();
  for (const auto& q : blocks) {
    const auto [allocations, frees] = process(*q);
    ASSERT_EQ(allocations, 0u) << AllocWatch::mechanism();
    ASSERT_EQ(frees, 0u) << AllocWatch::mechanism();
  }
  EXPECT_TRUE(all_returns_vacant()) << "nothing was handed back";
  EXPECT_EQ(table.use_count(), references) << "no reference was taken or let go of on the way";
  EXPECT_EQ(freed_on_.load(), std::thread::id());
  EXPECT_FALSE(host_.callback_requested());
}

TEST_F(SynthAudioThread, ReplacedTableIsFreedByTheMainThreadCallback) {
  const auto first = post(0.5f);
  process();
  const auto second = post(0.25f);
  const auto [allocations, frees] = process();
  EXPECT_EQ(allocations, 0u) << AllocWatch::mechanism();
  EXPECT_EQ(frees, 0u) << AllocWatch::mechanism();
  // The first table waits for the main thread: every voice plays the second.
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(shared().wavetable_slots[0].hand_over.room(), 0u);
  EXPECT_TRUE(host_.callback_requested());
  EXPECT_EQ(freed_on_.load(), std::thread::id());

  EXPECT_GE(host_.pump_main_thread(plugin_), 1u);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(freed_on_.load(), host_.main_thread());
  EXPECT_TRUE(all_returns_vacant()) << "nothing left after the callback";
  EXPECT_FALSE(second.expired());
}

TEST_F(SynthAudioThread, CustomTableOutlivesAReactivation) {
  const auto table = post(0.5f);
  process();
  const long playing = table.use_count();
  ASSERT_GT(playing, 64);
  host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
  plugin_->deactivate(plugin_);
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, kFrames));
  host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  process();
  EXPECT_EQ(table.use_count(), playing) << "the new processor's voices play the instance's table";
  EXPECT_EQ(freed_on_.load(), std::thread::id());
}

TEST_F(SynthAudioThread, ClearingACustomTableReachesTheEngine) {
  const auto table = post(0.5f);
  process();
  synth_lock_slot(shared(), 0, nullptr, std::nullopt);  // a state or preset without this table
  const auto [allocations, frees] = process();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  EXPECT_FALSE(shared().has_pending_wavetable(0));
  EXPECT_FALSE(table.expired()) << "on its way back to the main thread";
  host_.pump_main_thread(plugin_);
  EXPECT_TRUE(table.expired()) << "no voice plays a cleared table";
  EXPECT_EQ(freed_on_.load(), host_.main_thread());
}

TEST_F(SynthAudioThread, ASlotHoldsAtMostOneTableOnItsWayBack) {
  const auto first = post(0.5f);
  process();
  const auto second = post(0.25f);
  process();
  // The first is on its way back: the third waits in the slot, and the engine
  // keeps playing the second.
  const auto third = post(0.125f);
  for (int b = 0; b < 4; ++b) {
    const auto [allocations, frees] = process();
    ASSERT_EQ(allocations, 0u);
    ASSERT_EQ(frees, 0u);
  }
  EXPECT_FALSE(first.expired());
  EXPECT_TRUE(shared().has_pending_wavetable(0));
  EXPECT_FALSE(second.expired());

  host_.pump_main_thread(plugin_);
  EXPECT_TRUE(first.expired());
  // Now the third goes in and the second goes back, to be freed by the next
  // callback.
  process();
  EXPECT_FALSE(shared().has_pending_wavetable(0));
  EXPECT_FALSE(second.expired());
  host_.pump_main_thread(plugin_);
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(freed_on_.load(), host_.main_thread());
  EXPECT_FALSE(third.expired());
  EXPECT_TRUE(all_returns_vacant());
}

// Every value of every parameter that selects a state, one change per block
// through the instance's own refresh, with eight notes held: not one
// allocation or free on the audio thread, the first time a value is chosen
// included.
TEST_F(SynthAudioThread, NoStateSelectingValueAllocatesOrFrees) {
  post(0.5f);
  InputQueue on;
  // Both filters, the noise and its filter on; twice the unison everywhere.
  for (clap_id id : {37u, 44u, 124u, 125u}) on.push(param_value_event(id, 1.0));
  for (clap_id id : {8u, 18u, 28u}) on.push(param_value_event(id, 15.0));
  on.push(param_value_event(732, 8.0));
  process(on);

  struct Sweep {
    clap_id id;
    int last;  // values 0..last
  };
  const Sweep sweeps[] = {
      {0, 13},   {10, 13},  {20, 13},   // oscillator Types
      {712, 11}, {713, 11}, {714, 11},  // wavetables, the custom one (11) included
      {31, 48},  {38, 48},  {121, 14},  // filter 1, filter 2 and noise filter types
      {326, 10}, {715, 1},  {393, 63},  // tuning scale, oversampling, scale file
  };
  std::vector<std::unique_ptr<InputQueue>> blocks;
  for (const Sweep& s : sweeps) {
    for (int value = 0; value <= s.last; ++value) {
      auto q = std::make_unique<InputQueue>();
      q->push(param_value_event(s.id, value));
      blocks.push_back(std::move(q));
    }
  }
  for (int root : {0, 60, 127, 1215}) {
    auto q = std::make_unique<InputQueue>();
    q->push(param_value_event(327, root));
    blocks.push_back(std::move(q));
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto [allocations, frees] = process(*blocks[b]);
    ASSERT_EQ(allocations, 0u) << "block " << b << " (" << AllocWatch::mechanism() << ")";
    ASSERT_EQ(frees, 0u) << "block " << b << " (" << AllocWatch::mechanism() << ")";
    for (float x : left_) ASSERT_TRUE(std::isfinite(x)) << "block " << b;
  }
}

// A table handed back just before the instance is deactivated is freed when
// it is activated again, on the main thread, without waiting for a callback.
TEST_F(SynthAudioThread, ReactivationFreesWhatWasHandedBack) {
  const auto first = post(0.5f);
  process();
  post(0.25f);
  process();
  ASSERT_FALSE(first.expired());
  host_.run_on_audio_thread([&] { plugin_->stop_processing(plugin_); });
  plugin_->deactivate(plugin_);
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, kFrames));
  host_.run_on_audio_thread([&] { plugin_->start_processing(plugin_); });
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(freed_on_.load(), host_.main_thread());
  EXPECT_TRUE(all_returns_vacant());
}

}  // namespace
}  // namespace orvane::synth
