#include "common/dsp/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace orvane::dsp {
namespace {

constexpr float kDefaultSampleRate = 48000.0f;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The exponential factors are computed in double and rounded once; they are
// made only when a parameter changes.
float exp_f32(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

float attack_shape(AttackCurve curve, float x) {
  switch (curve) {
    case AttackCurve::Sqrt: return std::sqrt(x);
    case AttackCurve::Square: return x * x;
    default: return x;
  }
}

float fall_shape(FallCurve curve, float x) {
  switch (curve) {
    case FallCurve::Square: return x * x;
    case FallCurve::Cube: return x * x * x;
    default: return x;
  }
}

// The linear-mode levels along the progress of the attack, the decay and the
// release (from the level it began at).
float attack_level(const EnvelopeParams& p, float progress) {
  const float x = progress > 0.0f ? progress : 0.0f;
  return p.start_level + (1.0f - p.start_level) * attack_shape(p.attack_curve, x);
}
float decay_level(const EnvelopeParams& p, float progress) {
  const float x = progress > 0.0f ? progress : 0.0f;
  return p.sustain + (1.0f - p.sustain) * (1.0f - fall_shape(p.decay_curve, x));
}

float release_level(const EnvelopeParams& p, float from, float progress) {
  const float x = progress > 0.0f ? progress : 0.0f;
  return from + (p.end_level - from) * fall_shape(p.release_curve, x);
}

// progress + rate, but never the same value again: a stage whose per-sample
// increment is below half a unit in the last place of its progress (a stage of
// about 2^25 samples or more) would otherwise stop short of 1 for ever. Where
// the sum moves, it is the plain sum.
float advance(float progress, float rate) {
  const float next = progress + rate;
  return next > progress ? next : std::nextafter(progress, 2.0f);
}

// The same for the exponential stages: a factor within 2^-24 of 1 no longer
// moves the level, so it then takes the smallest step toward the target.
float approach(float target, float level, float factor) {
  const float next = target + (level - target) * factor;
  if (next != level || level == target) return next;
  return std::nextafter(level, target);
}

}  // namespace

EnvelopeGenerator::EnvelopeGenerator(float sample_rate) : sample_rate_(kDefaultSampleRate) {
  set_sample_rate(sample_rate);
}

void EnvelopeGenerator::set_sample_rate(float hz) {
  sample_rate_ = std::isfinite(hz) && hz >= 1.0f ? hz : kDefaultSampleRate;
  update_derived();
}

void EnvelopeGenerator::set_tempo(float bpm) {
  if (bpm == tempo_bpm_) return;
  tempo_bpm_ = bpm;
  if (params_.tempo_sync) update_derived();
}

void EnvelopeGenerator::set_params(const EnvelopeParams& params) {
  params_ = params;
  EnvelopeParams& p = params_;
  for (float* v : {&p.attack, &p.decay, &p.sustain, &p.release, &p.delay, &p.hold, &p.start_level, &p.end_level,
                   &p.release_tail}) {
    *v = finite_or_zero(*v);
  }
  update_derived();
}

void EnvelopeGenerator::reset() {
  attack_progress_ = 0.0f;
  hold_progress_ = 0.0f;
  decay_progress_ = 0.0f;
  release_progress_ = 0.0f;
  level_ = 0.0f;
  release_start_level_ = 0.0f;
  stage_ = EnvelopeStage::Idle;
  gate_ = false;
}

void EnvelopeGenerator::update_derived() {
  const EnvelopeParams& p = params_;
  const float fs = sample_rate_;
  const bool synced = p.tempo_sync && tempo_bpm_ > 0.0f;
  const float beat = synced ? 60.0f / tempo_bpm_ : 1.0f;
  // A time made infinite by the conversion (a tiny tempo) counts as 0 too.
  const auto effective = [&](float t) { return synced ? finite_or_zero(t * beat) : t; };
  delay_time_ = effective(p.delay);
  attack_time_ = effective(p.attack);
  hold_time_ = effective(p.hold);
  decay_time_ = effective(p.decay);
  release_time_ = effective(p.release);

  // Rates and factors of stages without a length are never read; they are
  // left at values that need no division by zero.
  const float k = p.steep ? 7.0f : 5.0f;
  delay_rate_ = delay_time_ > 0.0f ? 1.0f / (fs * delay_time_) : 0.0f;
  attack_rate_ = attack_time_ > 0.0f ? 1.0f / (attack_time_ * fs) : 0.0f;
  hold_rate_ = hold_time_ > 0.0f ? 1.0f / (fs * hold_time_) : 0.0f;
  decay_rate_ = decay_time_ > 0.0f ? 1.0f / (decay_time_ * fs) : 1.0f;
  release_rate_ = release_time_ > 0.0f ? 1.0f / (release_time_ * fs) : 0.0f;
  const float tail = 1.0f + 9.0f * p.release_tail;
  release_tail_rate_ = release_rate_ * tail;

  attack_target_ = p.start_level > 1.0f ? p.start_level : 1.0f;
  attack_coef_ = attack_time_ > 0.0f ? 1.0f - exp_f32(-k / (attack_time_ * fs)) : 1.0f;
  decay_factor_ = exp_f32(-k * decay_rate_);
  release_factor_ = exp_f32(-k * release_rate_);
  release_tail_factor_ = exp_f32(-k * release_rate_ * tail);
}

void EnvelopeGenerator::enter_release() {
  release_start_level_ = level_;
  release_progress_ = 0.0f;
  stage_ = EnvelopeStage::Release;
}

void envelope_note_on(EnvelopeGenerator& env) {
  const EnvelopeParams& p = env.params_;
  env.gate_ = true;
  env.stage_ = EnvelopeStage::Delay;
  env.attack_progress_ = 0.0f;
  env.decay_progress_ = 0.0f;
  env.hold_progress_ = 0.0f;
  env.release_progress_ = 0.0f;

  if (p.retrigger_mode == 1 && env.level_ > p.start_level && p.attack > 0.0f) {
    const float carried = (env.level_ - p.start_level) / (1.0f - p.start_level);
    env.attack_progress_ = carried < 1.0f ? (carried > 0.0f ? carried : 0.0f) : 1.0f;
  } else {
    env.level_ = p.start_level;
  }

  // Skip the leading stages of length 0.
  if (env.delay_time_ > 0.0f) return;
  env.stage_ = EnvelopeStage::Attack;
  if (env.attack_time_ > 0.0f) return;
  env.level_ = 1.0f;
  env.stage_ = EnvelopeStage::Hold;
  if (env.hold_time_ > 0.0f) return;
  env.stage_ = EnvelopeStage::Decay;
  if (env.decay_time_ > 0.0f) return;
  env.level_ = p.sustain;
  env.stage_ = EnvelopeStage::Sustain;
}

void envelope_note_off(EnvelopeGenerator& env) {
  env.gate_ = false;
  if (env.params_.gated_release) return;
  if (env.stage_ == EnvelopeStage::Release || env.stage_ == EnvelopeStage::Idle) return;
  env.enter_release();
}

float envelope_step(EnvelopeGenerator& env) {
  const EnvelopeParams& p = env.params_;
  switch (env.stage_) {
    case EnvelopeStage::Delay:
      env.level_ = p.start_level;
      if (!env.gate_) {
        env.enter_release();
      } else if (env.delay_time_ > 0.0f) {
        env.attack_progress_ = advance(env.attack_progress_, env.delay_rate_);
        if (env.attack_progress_ >= 1.0f) {
          env.attack_progress_ = 0.0f;
          env.stage_ = EnvelopeStage::Attack;
        }
      } else {
        env.stage_ = EnvelopeStage::Attack;
      }
      break;

    case EnvelopeStage::Attack:
      if (!env.gate_) {
        env.enter_release();
      } else if (!(env.attack_time_ > 0.0f)) {
        env.attack_progress_ = 1.0f;
        env.level_ = 1.0f;
        env.stage_ = EnvelopeStage::Hold;
      } else if (!p.analog) {
        env.attack_progress_ = advance(env.attack_progress_, env.attack_rate_);
        if (env.attack_progress_ >= 1.0f) {
          env.level_ = 1.0f;
          env.stage_ = EnvelopeStage::Hold;
        } else {
          env.level_ = attack_level(p, env.attack_progress_);
        }
      } else {
        const float next = env.level_ + (env.attack_target_ - env.level_) * env.attack_coef_;
        env.level_ = next != env.level_ ? next : std::nextafter(env.level_, env.attack_target_);
        if (env.level_ >= 0.999f) {
          env.level_ = 1.0f;
          env.attack_progress_ = 1.0f;
          env.stage_ = EnvelopeStage::Hold;
        }
      }
      break;

    case EnvelopeStage::Hold:
      env.level_ = 1.0f;
      if (!env.gate_) {
        env.enter_release();
      } else if (env.hold_time_ > 0.0f) {
        env.hold_progress_ = advance(env.hold_progress_, env.hold_rate_);
        if (env.hold_progress_ >= 1.0f) {
          env.hold_progress_ = 1.0f;
          env.stage_ = EnvelopeStage::Decay;
        }
      } else {
        env.stage_ = EnvelopeStage::Decay;
      }
      break;

    case EnvelopeStage::Decay:
      if (!env.gate_) {
        env.enter_release();
      } else if (!p.analog) {
        env.decay_progress_ = advance(env.decay_progress_, env.decay_rate_);
        if (env.decay_progress_ >= 1.0f) {
          env.level_ = p.sustain;
          env.stage_ = EnvelopeStage::Sustain;
        } else {
          env.level_ = decay_level(p, env.decay_progress_);
        }
      } else {
        env.level_ = approach(p.sustain, env.level_, env.decay_factor_);
        if (std::fabs(env.level_ - p.sustain) < 0.001f) {
          env.level_ = p.sustain;
          env.stage_ = EnvelopeStage::Sustain;
        }
      }
      break;

    case EnvelopeStage::Sustain:
      env.level_ = p.sustain;
      if (!env.gate_) env.enter_release();
      break;

    case EnvelopeStage::Release: {
      if (!(env.release_time_ > 0.0f) || p.end_level >= env.level_) {
        env.level_ = p.end_level;
        env.stage_ = EnvelopeStage::Idle;
        break;
      }
      const bool tail = p.release_tail > 0.0f && env.level_ < 0.1f * env.release_start_level_;
      if (!p.analog) {
        env.release_progress_ = advance(env.release_progress_, tail ? env.release_tail_rate_ : env.release_rate_);
        if (env.release_progress_ >= 1.0f) {
          env.level_ = p.end_level;
          env.stage_ = EnvelopeStage::Idle;
        } else {
          env.level_ = release_level(p, env.release_start_level_, env.release_progress_);
        }
      } else {
        env.level_ = approach(p.end_level, env.level_, tail ? env.release_tail_factor_ : env.release_factor_);
        if (std::fabs(env.level_ - p.end_level) < 0.001f) {
          env.level_ = p.end_level;
          env.stage_ = EnvelopeStage::Idle;
        }
      }
      break;
    }

    case EnvelopeStage::Idle: env.level_ = p.end_level; break;
  }
  return env.level_;
}

bool envelope_holds(const EnvelopeGenerator& env) {
  const EnvelopeParams& p = env.params();
  if (env.stage() == EnvelopeStage::Sustain) return env.gate() && env.level() == p.sustain;
  return env.stage() == EnvelopeStage::Idle && env.level() == p.end_level;
}

void envelope_advance(EnvelopeGenerator& env, uint64_t steps) {
  const EnvelopeParams& p = env.params_;
  // A timed linear stage with the gate open moves only its progress until
  // the last step or the stage's end; its level is that of the last step.
  auto run = [&steps](float& progress, float rate) {
    while (steps > 0) {
      --steps;
      progress = advance(progress, rate);
      if (progress >= 1.0f) return true;
    }
    return false;
  };
  while (steps > 0) {
    const EnvelopeStage stage = env.stage_;
    if ((stage == EnvelopeStage::Sustain && env.gate_) || stage == EnvelopeStage::Idle) {
      envelope_step(env);
      return;
    }
    const bool open = env.gate_ && !p.analog;
    if (open && stage == EnvelopeStage::Delay && env.delay_time_ > 0.0f) {
      env.level_ = p.start_level;
      if (run(env.attack_progress_, env.delay_rate_)) {
        env.attack_progress_ = 0.0f;
        env.stage_ = EnvelopeStage::Attack;
      }
    } else if (open && stage == EnvelopeStage::Attack && env.attack_time_ > 0.0f) {
      if (run(env.attack_progress_, env.attack_rate_)) {
        env.level_ = 1.0f;
        env.stage_ = EnvelopeStage::Hold;
      } else {
        env.level_ = attack_level(p, env.attack_progress_);
      }
    } else if (open && stage == EnvelopeStage::Hold && env.hold_time_ > 0.0f) {
      env.level_ = 1.0f;
      if (run(env.hold_progress_, env.hold_rate_)) {
        env.hold_progress_ = 1.0f;
        env.stage_ = EnvelopeStage::Decay;
      }
    } else if (open && stage == EnvelopeStage::Decay) {
      if (run(env.decay_progress_, env.decay_rate_)) {
        env.level_ = p.sustain;
        env.stage_ = EnvelopeStage::Sustain;
      } else {
        env.level_ = decay_level(p, env.decay_progress_);
      }
    } else {
      envelope_step(env);
      --steps;
    }
  }
}

std::size_t envelope_run(EnvelopeGenerator& env, float* out, std::size_t n) {
  const EnvelopeParams& p = env.params_;
  const EnvelopeStage stage = env.stage_;
  // The timed linear stages in loops of their own; each step is
  // envelope_step's for that stage.
  if (!p.analog && env.gate_ && stage == EnvelopeStage::Attack && env.attack_time_ > 0.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      env.attack_progress_ = advance(env.attack_progress_, env.attack_rate_);
      if (env.attack_progress_ >= 1.0f) {
        env.level_ = 1.0f;
        env.stage_ = EnvelopeStage::Hold;
        out[i] = env.level_;
        return i + 1;
      }
      out[i] = env.level_ = attack_level(p, env.attack_progress_);
    }
    return n;
  }
  if (!p.analog && env.gate_ && stage == EnvelopeStage::Decay) {
    for (std::size_t i = 0; i < n; ++i) {
      env.decay_progress_ = advance(env.decay_progress_, env.decay_rate_);
      if (env.decay_progress_ >= 1.0f) {
        env.level_ = p.sustain;
        env.stage_ = EnvelopeStage::Sustain;
        out[i] = env.level_;
        return i + 1;
      }
      out[i] = env.level_ = decay_level(p, env.decay_progress_);
    }
    return n;
  }
  if (!p.analog && !(p.release_tail > 0.0f) && stage == EnvelopeStage::Release && env.release_time_ > 0.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p.end_level >= env.level_) {
        env.level_ = p.end_level;
        env.stage_ = EnvelopeStage::Idle;
        out[i] = env.level_;
        return i + 1;
      }
      env.release_progress_ = advance(env.release_progress_, env.release_rate_);
      if (env.release_progress_ >= 1.0f) {
        env.level_ = p.end_level;
        env.stage_ = EnvelopeStage::Idle;
        out[i] = env.level_;
        return i + 1;
      }
      out[i] = env.level_ = release_level(p, env.release_start_level_, env.release_progress_);
    }
    return n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = envelope_step(env);
    if (env.stage_ != stage) return i + 1;
  }
  return n;
}

void envelope_process_block(EnvelopeGenerator& env, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const EnvelopeStage stage = env.stage();
    if ((stage == EnvelopeStage::Sustain && env.gate()) || stage == EnvelopeStage::Idle) {
      const float level = envelope_step(env);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), level);
      return;
    }
    out[i] = envelope_step(env);
  }
}

}  // namespace orvane::dsp
