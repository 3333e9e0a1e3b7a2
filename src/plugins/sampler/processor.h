// The sample player's processor and process body.
//
// A block: the host's parameter events into the store (and a list of the
// first 32 it changed), the editor's pending events to the host, the changed
// parameter units into the engine and its voices, a new instrument taken over
// when one is pending (the replaced one parked for the main thread), the
// editor's preview notes, then the block's note and MIDI events, each at its
// frame: the voices render up to an event's time before it acts. Finally the
// bus-0 meters and the copy of every bus into its pair of mono ports.
//
// Threads: sampler_new_processor runs on the main thread at activation and
// sizes everything; the process body runs on the audio thread and neither
// allocates, frees nor locks: no block is longer than activation promised
// (the plug-in wrapper cuts longer host blocks into pieces).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "plugins/sampler/dsp/engine.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {

inline constexpr std::size_t kSamplerVoices = 32;
inline constexpr std::size_t kChangeListSize = 32;

struct SamplerProcessor {
  SamplerEngine engine;
  std::vector<std::array<std::vector<float>, 2>> bus_scratch;  // per bus: left, right
  std::vector<BusPair> bus_pairs;                              // views of bus_scratch
  uint64_t seen_change_counter = 0;
  float sample_rate = 48000.0f;
  uint32_t max_frames = 0;
  std::array<double, kSamplerParamCount> values{};  // the values the last application read
};

// The processor of one activation: 32 voices playing the instrument last
// built, bus buffers for the buses the ports offer now, each `max_frames`
// long. Main thread.
std::unique_ptr<SamplerProcessor> sampler_new_processor(SamplerSharedState& shared, double sample_rate,
                                                        uint32_t max_frames);

// The host's reset: every voice silenced and cleared.
void sampler_reset(SamplerProcessor& processor);

// Host value events of one queue into the store, each echoed back to the
// host; the ids of the first kChangeListSize go into `changed` (-1 marks an
// empty entry). True when more values arrived than the list holds.
bool apply_host_param_events(SamplerSharedState& shared, const clap::InputEvents& in,
                             std::array<int32_t, kChangeListSize>& changed);

// The parameter units that changed since the last block, into the engine and
// its sounding voices. Audio thread.
void apply_parameter_changes(SamplerProcessor& processor, SamplerSharedState& shared,
                             const std::array<int32_t, kChangeListSize>& changed, bool overflow);

void sampler_process(SamplerProcessor& processor, SamplerSharedState& shared, const clap::Process& process);

}  // namespace orvane::sampler
