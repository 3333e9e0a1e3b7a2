// The modeler's audio object, built at each activation: input gain, noise
// gate, model, gate gain, tone stack, impulse response, DC blocker, output
// gain, on one mono buffer.
//
// Threads: built and freed on the main thread; process and reset run on the
// audio thread and neither allocate nor free: the buffers are sized for the
// activation's longest block (longer blocks run in pieces), replaced runners
// and responses leave through the slots' hand-overs, and every
// rate change they need at hand-over works in place.
#pragma once

#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/framework/plugin_wrapper.h"
#include "plugins/modeler/dsp/core.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler {

struct ModelerProcessor {
  ModelerProcessor() = default;
  // Hands the runner and response it holds back to the shared state, for the
  // next processor to take over.
  ~ModelerProcessor();
  ModelerProcessor(const ModelerProcessor&) = delete;
  ModelerProcessor& operator=(const ModelerProcessor&) = delete;

  ModelerShared* shared = nullptr;
  NoiseGate gate;
  std::vector<float> input_buf, output_buf, gain_buf;
  std::unique_ptr<ModelRunner> runner;
  std::unique_ptr<ImpulseResponse> ir;
  ToneStack tone_stack;
  DcBlocker dc_blocker;
  float sample_rate = 48000.0f;
  uint32_t max_frames = 0;
};

// Main thread: a processor for the rate, taking over what the shared state
// holds for it (a pending object, else what the previous processor held),
// retargeted to this rate here rather than on the audio thread.
std::unique_ptr<ModelerProcessor> modeler_new_processor(ModelerShared& shared, double sample_rate, uint32_t max_frames);
void modeler_reset(ModelerProcessor& proc);
void modeler_process(ModelerProcessor& proc, ModelerShared& shared, const clap::Process& process);

}  // namespace orvane::modeler
