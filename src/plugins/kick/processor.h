// The kick's audio object, built at activate on the main thread, and its
// block processing on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clap/process.h"
#include "common/framework/billboard.h"
#include "plugins/kick/dsp/engine.h"
#include "plugins/kick/shared_state.h"

namespace orvane::kick {

// Host value changes of one block, in event order, for the single-row
// application.
struct RecordedChanges {
  static constexpr size_t kCapacity = 32;
  std::array<std::pair<uint32_t, double>, kCapacity> entries{};
  size_t count = 0;
  bool overflow = false;
};

// A note-on the humanizer's timing holds back, for one instrument.
struct DelayedNote {
  uint64_t due = 0;  // samples from now
  int channel = 0;
  int key = 0;
  float velocity = 0.0f;
  bool pending = false;
};

struct KickProcessor {
  KickProcessor(KickSharedState& shared, double sample_rate, uint32_t max_frames,
                const std::optional<BillboardEntry>& billboard);

  KickEngine engine;
  std::vector<float> mix;
  SpectrumPublisher spectrum;
  uint64_t last_param_generation = 0;  // 0: apply every value at the next block
  float sample_rate;
  RecordedChanges changes;
  std::array<DelayedNote, kMaxInstruments> delayed{};
  uint32_t random_state = 0x9E3779B9u;
};

std::unique_ptr<KickProcessor> kick_new_processor(KickSharedState& shared, double sample_rate, uint32_t max_frames,
                                                  const std::optional<BillboardEntry>& billboard);

// Host parameter events (process or flush): gesture bits, values stored
// through kick_set_param's rules; recorded when `changes` is given.
void apply_kick_param_events(KickSharedState& shared, const clap::InputEvents& in, RecordedChanges* changes);

// The host's reset: every voice silent, delayed notes dropped, every value
// applied again at the next block. No allocation.
void kick_reset(KickProcessor& proc);

void process_block(KickProcessor& proc, KickSharedState& shared, const clap::Process& process);

}  // namespace orvane::kick
