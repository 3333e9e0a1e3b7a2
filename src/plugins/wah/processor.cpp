#include "plugins/wah/processor.h"

#include <algorithm>
#include <cmath>

#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"

namespace orvane::wah {

namespace {

constexpr dsp::LfoShape kShapes[] = {dsp::LfoShape::Sine, dsp::LfoShape::Triangle, dsp::LfoShape::Saw,
                                     dsp::LfoShape::Square};

// The one-pole coefficient of a follower time in ms.
float follower_coefficient(double ms, double sample_rate) {
  return static_cast<float>(std::exp(-1.0 / (std::max(ms, 0.001) * 0.001 * sample_rate)));
}

// The follower's level as 0..1: -48 dBFS and below give 0, 0 dBFS and above 1.
float envelope_amount(float level) {
  if (!(level > 0.0f)) return 0.0f;
  const float db = 20.0f * std::log10(level);
  return std::clamp((db - kEnvelopeFloorDb) / -kEnvelopeFloorDb, 0.0f, 1.0f);
}

struct Settings {
  uint32_t mode;
  float min_cutoff;
  float max_cutoff;
  float q;
  float position;
  float lfo_depth;
  float env_depth;
};

// One control step: the position for the mode, and the filter heading for
// its centre over the next interval (set at once on the first step).
void control_step(WahProcessor& proc, const Settings& s) {
  float position = s.position;
  if (s.mode == kModeLfo) {
    proc.lfo.amount = 1.0f;
    proc.lfo.unipolar = false;
    position += 0.5f * s.lfo_depth * dsp::lfo_process(proc.lfo);
  } else if (s.mode == kModeEnvelope) {
    position += s.env_depth * envelope_amount(proc.envelope);
  }
  const float centre = centre_frequency(s.min_cutoff, s.max_cutoff, position);
  const uint64_t ramp = proc.primed ? kControlInterval : 1;
  dsp::filter_set_params(proc.stage, ramp, centre, s.q);
  proc.primed = true;
}

}  // namespace

float centre_frequency(float min_cutoff, float max_cutoff, float position) {
  const double p = std::clamp(static_cast<double>(position), 0.0, 1.0);
  return static_cast<float>(min_cutoff * std::pow(static_cast<double>(max_cutoff) / min_cutoff, p));
}

WahProcessor::WahProcessor(double rate, uint32_t max_frames)
    : sample_rate(rate),
      stage(dsp::filter_new(dsp::FilterTypeCode::Bp12, static_cast<float>(rate))),
      lfo(dsp::lfo_new(static_cast<float>(rate / kControlInterval))) {
  for (std::vector<float>& s : scratch) s.assign(max_frames, 0.0f);
  reset_processor(*this);
}

std::unique_ptr<WahProcessor> new_processor(double sample_rate, uint32_t max_frames) {
  return std::make_unique<WahProcessor>(sample_rate, max_frames);
}

void reset_processor(WahProcessor& proc) {
  dsp::filter_reset(proc.stage);
  restart_modulation_lfo(proc.lfo);
  proc.envelope = 0.0f;
  proc.control_left = 0;
}

void process_block(WahProcessor& proc, WahShared& shared, const clap::Process& process) {
  ParamStore& params = shared.params;
  apply_param_events(params, process.in_events());
  push_pending_param_events(params, process.out_events());

  Settings s;
  s.mode = choice_index(params.get(kMode), kModeEnvelope);
  s.min_cutoff = static_cast<float>(std::clamp(params.get(kMinCutoff), 20.0, 20000.0));
  s.max_cutoff = static_cast<float>(std::clamp(params.get(kMaxCutoff), 20.0, 20000.0));
  s.q = static_cast<float>(std::clamp(params.get(kResonance), 0.1, 10.0));
  s.position = static_cast<float>(params.get(kPosition));
  s.lfo_depth = static_cast<float>(params.get(kLfoDepth));
  s.env_depth = static_cast<float>(params.get(kEnvDepth));
  proc.lfo.rate = static_cast<float>(params.get(kLfoRate));
  proc.lfo.shape = kShapes[choice_index(params.get(kLfoShape), 3)];
  if (s.mode != proc.mode) {
    proc.mode = s.mode;
    restart_modulation_lfo(proc.lfo);
  }
  const float attack = follower_coefficient(params.get(kEnvAttack), proc.sample_rate);
  const float release = follower_coefficient(params.get(kEnvRelease), proc.sample_rate);
  const auto [mix_start, mix_step] =
      proc.mix_glide.begin(static_cast<float>(std::clamp(params.get(kDryWet), 0.0, 1.0)), process.frames_count());

  const EffectBlock block = effect_block(process, proc.scratch);
  if (block.channels == 0) return;
  const float* in = block.in[0];
  float* out = block.out[0];
  float mix = mix_start;
  for (uint32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    const float level = std::fabs(x);
    const float k = level > proc.envelope ? attack : release;
    proc.envelope = k * proc.envelope + (1.0f - k) * level;
    if (proc.control_left == 0) {
      control_step(proc, s);
      proc.control_left = kControlInterval;
    }
    --proc.control_left;
    const float y = dsp::filter_process(proc.stage, x);
    mix += mix_step;
    out[i] = x * (1.0f - mix) + y * mix;
  }
  // A second channel, should a host bring one, passes dry.
  if (block.channels > 1) std::copy_n(block.in[1], block.frames, block.out[1]);
}

}  // namespace orvane::wah
