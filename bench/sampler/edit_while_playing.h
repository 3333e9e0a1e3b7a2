// The sample player's blocks timed while another thread edits the instance
// (publishes zone lists, moves a knob, loads instruments), beside the same
// blocks with nobody editing. The blocks that took a new instrument are told
// apart (measure_swap_blocks), and the voices still sounding at the end are
// reported, so a run whose voices ended measured no playing.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "block_measure.h"
#include "plugins/sampler/processor.h"
#include "swap_measure.h"

namespace orvane::bench {

// `edit` (none: nobody edits) runs on its own thread, pinned away from the
// measuring one, until `stop` is raised; `Rig` has `proc`, `block(events)`,
// `none` and `left`.
template <typename Rig>
void measure_sampler_while_editing(benchmark::State& state, Rig& rig, uint32_t frames, double rate,
                                   const std::function<void(const std::atomic<bool>& stop)>& edit) {
  std::atomic<bool> stop{false};
  std::thread editor;
  if (edit) {
    editor = std::thread([&] {
      pin_other_threads();
      edit(stop);
    });
  }
  FlushDenormals ftz;
  measure_swap_blocks(
      state, frames, rate, [] {},
      [&] {
        const sampler::SamplerInstrument* before = rig.proc->engine.instrument.get();
        rig.block(rig.none);
        benchmark::DoNotOptimize(rig.left.data());
        return rig.proc->engine.instrument.get() != before;
      });
  stop.store(true);
  if (editor.joinable()) editor.join();
  int sounding = 0;
  for (const sampler::SamplerVoice& v : rig.proc->engine.voices) sounding += v.active ? 1 : 0;
  state.counters["voices"] = sounding;
}

}  // namespace orvane::bench
