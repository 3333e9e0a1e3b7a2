// How the processor takes models and impulse responses from their slots when
// a load raced a rate change: an object prepared for another rate stays in
// its slot (the audio thread never resamples or allocates for it), the main
// thread prepares it again for the current rate, and the next block takes it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "clap/process.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/processor.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler {
namespace {

// One silent mono block with no events.
struct Block {
  std::vector<float> in, out;
  float* in_ptr;
  float* out_ptr;
  clap_audio_buffer_t in_buf{&in_ptr, nullptr, 1, 0, 0};
  clap_audio_buffer_t out_buf{&out_ptr, nullptr, 1, 0, 0};
  clap_input_events_t in_events{
      nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
      [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
  clap_output_events_t out_events{nullptr,
                                  [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  clap_process_t process{};

  explicit Block(uint32_t frames) : in(frames, 0.0f), out(frames, 0.0f), in_ptr(in.data()), out_ptr(out.data()) {
    process.frames_count = frames;
    process.audio_inputs = &in_buf;
    process.audio_inputs_count = 1;
    process.audio_outputs = &out_buf;
    process.audio_outputs_count = 1;
    process.in_events = &in_events;
    process.out_events = &out_events;
  }
};

std::unique_ptr<ModelRunner> runner_at(float host_rate) {
  testing::ModelWriter w(2);
  auto model = model_from_bytes(w.linear(4, true));
  EXPECT_TRUE(model);
  return runner_new(std::move(*model), host_rate);
}

TEST(SlotHandover, ObjectsPreparedForAnotherRateArePreparedAgainOffTheAudioThread) {
  struct Case {
    const char* name;
    bool model;
  };
  const Case cases[] = {{"model", true}, {"impulse response", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelerShared shared;
    shared.params.sample_rate.store(48000.0);
    auto proc = modeler_new_processor(shared, 48000.0, 64);
    Block block(64);
    // Prepared for 96 kHz by a load that read the rate before the change.
    if (c.model) {
      shared.model_hand_over.publish(runner_at(96000.0f));
    } else {
      shared.ir_hand_over.publish(make_impulse_response({1.0f, 0.5f}, 48000.0f, 96000.0f, 64));
    }
    modeler_process(*proc, shared, clap::Process(&block.process));
    EXPECT_EQ(proc->runner, nullptr);
    EXPECT_EQ(proc->ir, nullptr);
    ASSERT_TRUE(c.model ? shared.model_hand_over.has_pending() : shared.ir_hand_over.has_pending())
        << "left in its slot";
    modeler_collect_returns(shared);  // the main thread's callback
    modeler_process(*proc, shared, clap::Process(&block.process));
    if (c.model) {
      ASSERT_NE(proc->runner, nullptr);
      EXPECT_EQ(proc->runner->host_rate, 48000.0f);
    } else {
      ASSERT_NE(proc->ir, nullptr);
      EXPECT_EQ(proc->ir->host_rate, 48000.0f);
    }
    EXPECT_FALSE(shared.model_hand_over.has_pending());
    EXPECT_FALSE(shared.ir_hand_over.has_pending());
  }
}

// Objects prepared for the processor's rate are taken by the next block.
TEST(SlotHandover, ObjectsReadyForTheRateAreTakenAtOnce) {
  ModelerShared shared;
  shared.params.sample_rate.store(48000.0);
  auto proc = modeler_new_processor(shared, 48000.0, 64);
  Block block(64);
  shared.model_hand_over.publish(runner_at(48000.0f));
  shared.ir_hand_over.publish(make_impulse_response({1.0f}, 48000.0f, 48000.0f, 64));
  modeler_process(*proc, shared, clap::Process(&block.process));
  EXPECT_NE(proc->runner, nullptr);
  EXPECT_NE(proc->ir, nullptr);
}

// A slot's publications and clears between two blocks: the latest one wins,
// and what the audio thread lets go of goes back for the main thread to free.
TEST(SlotHandover, TheLatestPublishOrClearWins) {
  struct Object {
    int id;
    float host_rate = 48000.0f;
  };
  enum Step { kPublish2, kPublish3, kWithdraw };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int held_after;  // 0: none
    bool went_back;  // the object held before (1) went back
  };
  const Case cases[] = {
      {"publish", {kPublish2}, 2, true},
      {"withdraw", {kWithdraw}, 0, true},
      {"withdraw, then publish", {kWithdraw, kPublish2}, 2, true},
      {"publish, then withdraw", {kPublish2, kWithdraw}, 0, true},
      {"two publications", {kPublish2, kPublish3}, 3, true},
      {"nothing", {}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotHandOver<Object> slot;
    std::unique_ptr<Object> held = std::make_unique<Object>(Object{1});
    for (Step step : c.steps) {
      if (step == kWithdraw)
        slot.withdraw();
      else
        slot.publish(std::make_unique<Object>(Object{step == kPublish2 ? 2 : 3}));
    }
    bool stale = false;
    EXPECT_EQ(slot.take_for_block(
                  held, [](const Object&) { return true; }, stale),
              c.went_back);
    EXPECT_FALSE(stale);
    EXPECT_EQ(held ? held->id : 0, c.held_after);
    EXPECT_FALSE(slot.has_pending());
    // A later block with nothing new changes nothing.
    EXPECT_FALSE(slot.take_for_block(
        held, [](const Object&) { return true; }, stale));
    EXPECT_EQ(held ? held->id : 0, c.held_after);
  }
}

// The return path has room for one object: while the one the audio thread let
// go of is not collected, a new publication waits in its slot (taking it would
// let go of another object with nowhere to go).
TEST(SlotHandover, APublicationWaitsUntilTheReturnPathIsCollected) {
  struct Object {
    int id;
    float host_rate = 48000.0f;
  };
  const auto ready = [](const Object&) { return true; };
  SlotHandOver<Object> slot;
  std::unique_ptr<Object> held = std::make_unique<Object>(Object{1});
  bool stale = false;
  slot.publish(std::make_unique<Object>(Object{2}));
  ASSERT_TRUE(slot.take_for_block(held, ready, stale));
  slot.publish(std::make_unique<Object>(Object{3}));
  EXPECT_FALSE(slot.take_for_block(held, ready, stale));
  EXPECT_EQ(held->id, 2);
  EXPECT_TRUE(slot.has_pending());
  slot.collect();
  EXPECT_TRUE(slot.take_for_block(held, ready, stale));
  EXPECT_EQ(held->id, 3);
  slot.collect();
}

}  // namespace
}  // namespace orvane::modeler
