// The de-esser's audio object, built at every activation: the detector for
// the host's rate and two work channels of the host's longest block.
//
// Each block (process_block): the host's parameter events, the editor's
// pending events back to the host, then the audio with the values read
// afresh. Two ports each way run both channels; one port runs the left
// channel only (the right work channel keeps stale samples whose result is
// not used; the left result does not depend on it). A port without channels
// counts as absent, and so does every port after it. Inputs are copied
// before any output is written, so in-place hosts work.
//
// Real time: nothing here allocates, frees, locks or makes a system call
// after construction: no block is longer than activation announced
// (the plug-in wrapper cuts longer host blocks into pieces). Reset draws two words from the audio
// thread's own generator, which takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/framework/param_store.h"
#include "plugins/deesser/dsp.h"

namespace orvane::deesser {

struct DeesserProcessor {
  DeesserProcessor(double sample_rate, uint32_t max_frames);

  DeesserDsp dsp;
  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
};

std::unique_ptr<DeesserProcessor> deesser_new_processor(double sample_rate, uint32_t max_frames);

// The block's settings from the stored values.
DeesserParams read_deesser_params(const ParamStore& store);

void process_block(DeesserProcessor& proc, ParamStore& store, const clap::Process& process);

// The host's reset: the detector renewed, noise states drawn afresh.
void deesser_reset(DeesserProcessor& proc);

}  // namespace orvane::deesser
