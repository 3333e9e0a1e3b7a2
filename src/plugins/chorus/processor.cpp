#include "plugins/chorus/processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/base/numeric.h"
#include "common/dsp/finite.h"
#include "common/framework/params_ext.h"
#include "common/framework/ports_ext.h"

namespace orvane::chorus {

namespace {

// The sweep the "Mod Depth" row allows, in ms, its value held to it.
const ParamSpec& depth_row() { return param_table()[kModDepth]; }
double depth_ms(const ParamStore& params) {
  return std::clamp(params.get(kModDepth), depth_row().min, depth_row().max);
}

double ms_to_samples(double ms, double sample_rate) { return ms * 0.001 * sample_rate; }

uint32_t voice_count(double value) { return std::clamp<uint32_t>(saturating_round<uint32_t>(value), 2, kMaxVoices); }

// One step of every voice LFO: each voice starts the interval where the last
// one aimed (so rounding never accumulates, and a voice that was off joins
// in step) and heads for its new position; after a reset it starts there.
void control_step(ChorusProcessor& proc, float centre, float depth) {
  for (uint32_t k = 0; k < kMaxVoices; ++k) {
    const float target = centre + depth * dsp::lfo_process(proc.lfos[k]);
    proc.delay[k] = proc.primed ? proc.target[k] : target;
    proc.delay_step[k] = (target - proc.delay[k]) / static_cast<float>(kControlInterval);
    proc.target[k] = target;
  }
  proc.primed = true;
}

}  // namespace

ChorusProcessor::ChorusProcessor(double rate, uint32_t max_frames) : sample_rate(rate) {
  const auto longest = static_cast<float>(ms_to_samples(kCentreDelayMs + depth_row().max, rate));
  for (dsp::DelayLine& line : lines) line.prepare(longest + 1.0f);
  const auto control_rate = static_cast<float>(rate / kControlInterval);
  for (uint32_t k = 0; k < kMaxVoices; ++k) {
    dsp::Lfo& lfo = lfos[k];
    lfo = dsp::lfo_new(control_rate);
    lfo.shape = dsp::LfoShape::Sine;
    lfo.amount = 1.0f;
    lfo.start_phase = static_cast<float>(k) / static_cast<float>(kMaxVoices);
  }
  for (std::vector<float>& s : scratch) s.assign(max_frames, 0.0f);
  reset_processor(*this);
}

std::unique_ptr<ChorusProcessor> new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<ChorusProcessor>(sample_rate, max_frames);
}

void reset_processor(ChorusProcessor& proc) {
  for (dsp::DelayLine& line : proc.lines) line.clear();
  for (dsp::Lfo& lfo : proc.lfos) restart_modulation_lfo(lfo);
  proc.control_left = 0;
  proc.primed = false;
}

void process_block(ChorusProcessor& proc, ChorusShared& shared, const clap::Process& process) {
  ParamStore& params = shared.params;
  apply_param_events(params, process.in_events());
  push_pending_param_events(params, process.out_events());

  const auto rate = static_cast<float>(params.get(kModRate));
  for (dsp::Lfo& lfo : proc.lfos) lfo.rate = rate;
  const auto centre = static_cast<float>(ms_to_samples(kCentreDelayMs, proc.sample_rate));
  const auto depth = static_cast<float>(ms_to_samples(depth_ms(params), proc.sample_rate));
  const uint32_t voices = voice_count(params.get(kVoices));

  const EffectBlock block = effect_block(process, proc.scratch);
  const uint32_t channels = block.channels;
  if (channels == 0) return;
  // Voices alternate between the channels; each channel's wet signal is the
  // mean of its own voices.
  std::array<float, 2> voice_weight{};
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t on_channel = (voices + channels - 1 - c) / channels;
    voice_weight[c] = 1.0f / static_cast<float>(on_channel);
  }
  const auto [mix_start, mix_step] =
      proc.mix_glide.begin(static_cast<float>(std::clamp(params.get(kDryWet), 0.0, 1.0)), block.frames);
  float mix = mix_start;

  for (uint32_t i = 0; i < block.frames; ++i) {
    if (proc.control_left == 0) {
      control_step(proc, centre, depth);
      proc.control_left = kControlInterval;
    }
    --proc.control_left;
    mix += mix_step;
    std::array<float, 2> wet{};
    for (uint32_t c = 0; c < channels; ++c) proc.lines[c].write(block.in[c][i]);
    for (uint32_t k = 0; k < voices; ++k) {
      const uint32_t c = channels == 2 ? (k & 1u) : 0u;
      proc.delay[k] += proc.delay_step[k];
      wet[c] += proc.lines[c].read(proc.delay[k]);
    }
    for (uint32_t c = 0; c < channels; ++c) {
      block.out[c][i] = block.in[c][i] * (1.0f - mix) + wet[c] * voice_weight[c] * mix;
    }
  }
  // A huge input sample read by several voices at once sums past the float
  // range for as long as the lines hold it: a block that came out not finite
  // empties them. The sweep goes on.
  for (uint32_t c = 0; c < channels; ++c)
    dsp::recover_if_not_finite({{block.out[c], block.frames}}, [&] {
      for (dsp::DelayLine& line : proc.lines) line.clear();
    });
}

uint32_t tail_samples(const ParamStore& params, double sample_rate) {
  const double depth = depth_ms(params);
  const uint32_t delay = tail_seconds_to_samples((kCentreDelayMs + depth) * 0.001, sample_rate);
  return delay + kControlInterval + 1;
}

}  // namespace orvane::chorus
