#include "plugins/phaser/processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/base/numeric.h"
#include "common/dsp/finite.h"
#include "common/framework/params_ext.h"
#include "common/framework/ports_ext.h"

namespace orvane::phaser {

namespace {

uint32_t stage_count(double value) { return std::clamp<uint32_t>(saturating_round<uint32_t>(value), 1, kMaxStages); }

// One LFO step: the sections in use head for the new centre over the next
// interval. Sections that come into use start from silence at the centre.
void control_step(PhaserProcessor& proc, uint32_t stages, float manual, float depth) {
  const float position = manual + depth * dsp::lfo_process(proc.lfo);
  const float centre = centre_frequency(position);
  // Every section has the same targets: the first works them out, the others
  // take them from it (the library then finds them cached), so the trigonometry
  // runs once per step and not once per section.
  dsp::AllpassFilter& first = proc.sections[0][0];
  dsp::allpass_set_params(first, kControlInterval, centre, kSectionQ);
  for (auto& chain : proc.sections) {
    for (uint32_t s = 0; s < stages; ++s) {
      dsp::AllpassFilter& section = chain[s];
      section.a1_target = first.a1_target;
      section.a2_target = first.a2_target;
      section.target_rate = first.target_rate;
      section.target_cutoff = first.target_cutoff;
      section.target_resonance = first.target_resonance;
      if (s >= proc.stages) {
        dsp::allpass_reset(section);
        dsp::allpass_set_params(section, 1, centre, kSectionQ);
      } else {
        dsp::allpass_set_params(section, kControlInterval, centre, kSectionQ);
      }
    }
  }
  proc.stages = stages;
}

}  // namespace

float centre_frequency(float position) {
  const float p = std::clamp(position, 0.0f, 1.0f);
  return kLowestCentreHz * std::pow(kSweepRatio, p);
}

PhaserProcessor::PhaserProcessor(double rate, uint32_t max_frames) : sample_rate(rate) {
  const auto fs = static_cast<float>(rate);
  for (auto& chain : sections)
    for (dsp::AllpassFilter& section : chain) section = dsp::allpass_new(fs);
  for (dsp::DelayLine& line : feedback_lines) line.prepare(static_cast<float>(kMaxDelayMs * 0.001 * rate) + 1.0f);
  lfo = dsp::lfo_new(static_cast<float>(rate / kControlInterval));
  lfo.shape = dsp::LfoShape::Sine;
  lfo.amount = 1.0f;
  for (std::vector<float>& s : scratch) s.assign(max_frames, 0.0f);
  reset_processor(*this);
}

std::unique_ptr<PhaserProcessor> new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<PhaserProcessor>(sample_rate, max_frames);
}

namespace {

void clear_signal_memories(PhaserProcessor& proc) {
  for (auto& chain : proc.sections)
    for (dsp::AllpassFilter& section : chain) dsp::allpass_reset(section);
  proc.last_output = {};
  for (dsp::DelayLine& line : proc.feedback_lines) line.clear();
}

}  // namespace

void reset_processor(PhaserProcessor& proc) {
  clear_signal_memories(proc);
  proc.control_left = 0;
  proc.stages = 0;
  restart_modulation_lfo(proc.lfo);
}

void process_block(PhaserProcessor& proc, PhaserShared& shared, const clap::Process& process) {
  ParamStore& params = shared.params;
  apply_param_events(params, process.in_events());
  push_pending_param_events(params, process.out_events());

  proc.lfo.rate = static_cast<float>(params.get(kLfoRate));
  const auto depth = static_cast<float>(params.get(kLfoDepth));
  const auto manual = static_cast<float>(params.get(kManual));
  const auto feedback = static_cast<float>(std::clamp(params.get(kFeedback), -0.98, 0.98));
  const bool delayed = params.get(kFeedbackDelayOn) >= 0.5;
  // The loop needs a sample of delay; the line's read before this sample's
  // write is one sample later than its delay.
  const float loop_delay = std::max(static_cast<float>(params.get(kDelayTime) * 0.001 * proc.sample_rate), 1.0f) - 1.0f;
  const uint32_t stages = stage_count(params.get(kStages));

  const EffectBlock block = effect_block(process, proc.scratch);
  // Runs of samples between control steps go through one section at a time:
  // each section's recursion is then the only chain from sample to sample,
  // not the whole cascade. A feedback path shortens the runs to what the
  // loop allows: one sample without the delay line; with it, as many as are
  // already in the line when the run starts (its reads come before the
  // run's writes, so a read k samples into the run asks for k samples less).
  uint32_t run_limit = kControlInterval;
  if (feedback != 0.0f) run_limit = delayed ? std::max(static_cast<uint32_t>(loop_delay), 2u) - 1 : 1;
  std::array<std::array<float, kControlInterval>, 2> run{};
  for (uint32_t i = 0; i < block.frames;) {
    if (proc.control_left == 0) {
      control_step(proc, stages, manual, depth);
      proc.control_left = kControlInterval;
    }
    const uint32_t len = std::min({proc.control_left, block.frames - i, run_limit});
    for (uint32_t c = 0; c < block.channels; ++c) {
      for (uint32_t k = 0; k < len; ++k) {
        const float z = delayed ? proc.feedback_lines[c].read(loop_delay - static_cast<float>(k)) : proc.last_output[c];
        run[c][k] = block.in[c][i + k] + feedback * z;
      }
    }
    for (uint32_t s = 0; s < proc.stages; ++s)
      for (uint32_t c = 0; c < block.channels; ++c) dsp::allpass_process_run(proc.sections[c][s], {run[c].data(), len});
    for (uint32_t c = 0; c < block.channels; ++c) {
      for (uint32_t k = 0; k < len; ++k) {
        proc.feedback_lines[c].write(run[c][k]);
        block.out[c][i + k] = 0.5f * (block.in[c][i + k] + run[c][k]);
      }
      proc.last_output[c] = run[c][len - 1];
    }
    proc.control_left -= len;
    i += len;
  }
  // A huge input sample overflows the sections and the feedback loop; what
  // overflowed would stay in their memories for good. The sweep goes on.
  for (uint32_t c = 0; c < block.channels; ++c)
    dsp::recover_if_not_finite({{block.out[c], block.frames}}, [&] { clear_signal_memories(proc); });
}

uint32_t tail_samples(const ParamStore& params, double sample_rate) {
  const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 48000.0;
  const double lowest = std::clamp(params.get(kManual), 0.0, 1.0) - std::clamp(params.get(kLfoDepth), 0.0, 1.0);
  const double w = 2.0 * std::numbers::pi * centre_frequency(static_cast<float>(lowest));
  const double n = stage_count(params.get(kStages));
  double seconds = (4.0 * n + 12.0) / w;
  const double feedback = std::abs(std::clamp(params.get(kFeedback), -0.98, 0.98));
  if (feedback > 0.0) {
    const bool delayed = params.get(kFeedbackDelayOn) >= 0.5;
    const double loop =
        std::max(delayed ? std::clamp(params.get(kDelayTime), 0.0, kMaxDelayMs) * 0.001 : 0.0, 1.0 / rate);
    const double resonance_db = -20.0 * std::log10(1.0 - feedback);
    const double trips = (90.0 + resonance_db) / (-20.0 * std::log10(feedback));
    seconds += trips * (loop + 4.0 * n / w);
  }
  return tail_seconds_to_samples(seconds, rate) + kControlInterval;
}

}  // namespace orvane::phaser
