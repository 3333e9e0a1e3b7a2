// The drum sampler's processor, built at activation, and its block.
//
// A block: take the engine's current kit and note table, zero the outputs,
// hand the block's note-on and choke events to the engine, apply the host's
// parameter values, bring the engine's settings up to date when the change
// counter moved, render the voices, then Master Gain, the Balance of each
// port and the output limiter, and publish the spectrum while a billboard
// reader asks. Nothing here allocates, frees or waits for a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "clap/process.h"
#include "common/framework/billboard.h"
#include "common/framework/plugin_wrapper.h"
#include "plugins/drums/limiter.h"
#include "plugins/drums/shared_state.h"

namespace orvane::drums {

struct DrumsProcessor {
  DrumsProcessor(DrumsShared& shared, const ActivateArgs& args);

  DrumsShared& shared;
  DrumEngine& engine;
  SpectrumPublisher spectrum;
  DrumLimiter limiter;
  uint32_t max_frames;
  uint64_t seen_counter = 0;  // 0: the first block synchronises the engine
  std::atomic<bool> limiter_reset{false};
  std::array<std::span<float>, 16> outputs{};  // 2p left, 2p + 1 right of port p
  // Where output class p renders: port p when the host gave it, else the
  // main output.
  std::array<std::span<float>, 16> routes{};
  std::array<std::span<float>, 16> present{};  // the outputs that exist, in order
};

// Activation (main thread, no block running): records the rate, starts
// converting a loaded kit to it on a loader thread, seeds the voices, tells the host of a changed latency and starts
// loading a kit path restored while inactive.
std::unique_ptr<DrumsProcessor> drums_new_processor(DrumsShared& shared, const ActivateArgs& args);

// The host's reset: voices cleared and reseeded by the next block, limiter
// gain back to 1.
void drums_reset(DrumsProcessor& processor);

// Host parameter values of a block: a value the editor holds is taken only
// when it matches the editor's (then the hold ends).
void apply_block_param_events(DrumsShared& shared, const clap::InputEvents& in);

// Host parameter values of a flush: applied whatever the editor holds.
void apply_flush_param_events(DrumsShared& shared, const clap::InputEvents& in);

void drums_process_block(DrumsProcessor& processor, DrumsShared& shared, const clap::Process& process);

}  // namespace orvane::drums
