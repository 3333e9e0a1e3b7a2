#include "common/dsp/osc/lfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "common/base/numeric.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Cycles per beat by tempo division row, as exact ratios. The song-position
// lock multiplies 64-bit positions by them, so a dotted row stays locked over
// a long song; lfo_cycles_per_beat gives their nearest floats.
constexpr double kCyclesPerBeat[kLfoSyncDivisions] = {
    4.0,       2.0,       1.0,       0.5,       0.25,      0.125, 0.0625,  // straight
    6.0,       3.0,       1.5,       0.75,      0.375,                     // triplets
    8.0 / 3.0, 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0,                 // dotted
};

constexpr std::size_t division_row(uint8_t sync_division) {
  return std::min<std::size_t>(sync_division, kLfoSyncDivisions - 1);
}

// Deform types above 2 act as type 0.
constexpr uint8_t deform_formula(uint8_t deform_type) { return deform_type > 2 ? 0 : deform_type; }

// sgn(v)·|v|^exponent, with sgn(±0) = ±1.
float signed_pow(float v, float exponent) { return std::copysign(1.0f, v) * std::pow(std::fabs(v), exponent); }

float sine_shape(float p, float k, uint8_t type) {
  const float arg = kTwoPi * p;
  const float s = std::sin(arg);
  if (k == 0.0f) return s;
  switch (type) {
    case 1: return s + 0.5f * k * std::sin(kPi * s);
    case 2: return s * (1.0f + k * std::cos(arg + arg));
    default: {
      // Two passes of a quadratic bend: k > 0 fattens the positive half.
      const float h = k / 2.0f;
      const float y1 = s + h * (1.0f - s * s);
      return y1 + h * (1.0f - y1 * y1);
    }
  }
}

float triangle_shape(float p, float k, uint8_t type) {
  const float t = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
  if (k == 0.0f) return t;
  switch (type) {
    case 1: return signed_pow(t, 1.0f + k);
    case 2: {
      // A zero or negative exponent would blow up near the zero crossings.
      const float z = 1.0f + 2.0f * k;
      return z <= 0.0f ? t : signed_pow(t, z);
    }
    default: return t + k * ((2.0f * p - 1.0f) - t);  // toward the saw at k = 1
  }
}

float saw_shape(float p, float k, uint8_t type) {
  const float w = 2.0f * p - 1.0f;
  if (k == 0.0f) return w;
  switch (type) {
    case 1: return signed_pow(w, 1.0f - k / 2.0f);
    case 2: {
      // Quantised into n levels per half, halves rounded away from zero.
      const float n = std::max(2.0f + 14.0f * std::fabs(k), 2.0f);
      return std::round(w * n) / n;
    }
    default:
      if (k > 0.0f) return signed_pow(w, 1.0f - k / 2.0f);
      if (k < 0.0f) return signed_pow(w, 1.0f - 2.0f * k);
      return w;
  }
}

float square_shape(float p, float k) {
  const float pw = std::clamp((k + 1.0f) / 2.0f, 0.01f, 0.99f);
  return p < pw ? 1.0f : -1.0f;
}

// Speed of the smoothed random shape in targets per cycle.
float noise_speed(float k, uint8_t type) {
  switch (type) {
    case 1: return 1.0f + 3.0f * std::fabs(k);
    case 2: return 8.0f * (1.0f + std::fabs(k));
    default: return 4.0f * (1.0f + 0.75f * k);
  }
}

float noise_shape(Lfo& lfo, float inc) {
  float c = lfo.noise_countdown;
  if (lfo.noise_countdown <= 0.0f) {
    lfo.noise_target = 2.0f * random_unit() - 1.0f;
    c = 1.0f;
  }
  const float s = inc * noise_speed(lfo.deform, deform_formula(lfo.deform_type));
  lfo.noise_countdown = std::max(0.0f, c - s);
  lfo.noise_value += std::min(s, 1.0f) * (lfo.noise_target - lfo.noise_value);
  return lfo.noise_value;
}

float envelope_shape(Lfo& lfo) {
  lfo_advance_envelope(lfo);
  const float e = lfo_envelope_value(lfo);
  const float kc = std::clamp(lfo.deform, -1.0f, 1.0f);
  if (std::fabs(kc) <= 0.001f) return e;
  switch (deform_formula(lfo.deform_type)) {
    case 1: return 1.0f - std::exp(-e * std::exp(3.0f * kc));
    case 2: return std::clamp(e + 0.2f * std::fabs(kc) * (random_unit() - 0.5f), 0.0f, 1.0f);
    default: {
      const float z = 1.0f + 2.0f * kc;
      return z > 0.0f ? std::pow(e, z) : e;
    }
  }
}

float mseg_shape(Lfo& lfo, float inc) {
  // Advance; the MSEG runs on the increment alone (no phase offset, start
  // phase or song-position lock).
  lfo_detail::RunningPhase& running = lfo.derived.mseg_phase;
  double t = running.load(lfo.mseg_phase) + static_cast<double>(inc);
  const bool looping =
      lfo.mseg_loop_mode == MsegLoopMode::Loop || (lfo.mseg_loop_mode >= MsegLoopMode::LoopWhileGate && lfo.gate);
  float view;
  if (looping) {
    t = wrap_phase(t);
    view = static_cast<float>(t);  // may round up to 1.0, the end of the last segment
  } else {
    t = t > 1.0 ? 1.0 : (t >= 0.0 ? t : 0.0);  // NaN restarts at 0
    view = static_cast<float>(t);
  }
  running.store(lfo.mseg_phase, t, view);

  const uint64_t a = lfo.mseg_loop_start;
  const uint64_t b = std::min<uint64_t>(lfo.mseg_loop_end, kMsegNodes - 1);
  uint64_t segment = 0;
  float value;
  if (b > a) {
    const float x = static_cast<float>(b - a) * view + static_cast<float>(a);
    // view ≥ 0 keeps x ≥ a, so the segment lies in [a, b − 1].
    segment = std::min(saturating_cast<uint64_t>(std::floor(x)), b - 1);
    const float f = x - static_cast<float>(segment);  // 1 at the very end: the last node's level
    const float g = mseg_curve(lfo.mseg_curves[segment], f);
    value = lfo.mseg_nodes[segment] * (1.0f - g) + lfo.mseg_nodes[segment + 1] * g;
  } else {
    value = lfo.mseg_nodes[std::min<uint64_t>(a, kMsegNodes - 1)];
  }
  lfo.segment_changed = segment != lfo.mseg_segment;
  lfo.mseg_segment = segment;
  return value;
}

// A stage time in seconds: beats at the record's tempo when synced.
float stage_seconds(Lfo& lfo, float time) {
  if (lfo.env_tempo_sync && lfo.tempo > 0.0f) return time * lfo.derived.beat_seconds.get(60.0f, lfo.tempo);
  return time;
}

// Advances a timed stage; at its end the progress restarts and `next` begins.
void timed_stage(Lfo& lfo, float dt, float time, LfoEnvStage next) {
  const float seconds = stage_seconds(lfo, time);
  if (seconds > 0.0f) {
    lfo.env_progress += lfo.derived.stage_step.get(dt, seconds);
    if (lfo.env_progress >= 1.0f) {
      lfo.env_progress = 0.0f;
      lfo.env_stage = next;
    }
  } else {
    lfo.env_stage = next;
  }
}

// Delay and fade-in multiplier of one step.
float delay_fade(Lfo& lfo, float dt) {
  if (lfo.delay > 0.0f && lfo.delay_progress < 1.0f) {
    lfo.delay_progress = std::min(lfo.delay_progress + lfo.derived.delay_step.get(dt, lfo.delay), 1.0f);
    return 0.0f;
  }
  if (lfo.fade > 0.0f) {
    if (lfo.fade_progress >= 1.0f) return 1.0f;
    lfo.fade_progress += lfo.derived.fade_step.get(dt, lfo.fade);
    if (lfo.fade_progress >= 1.0f) {
      lfo.fade_progress = 1.0f;
      return 1.0f;
    }
    return lfo.fade_progress;
  }
  return 1.0f;
}

void set_phase(Lfo& lfo, double exact) {
  lfo.derived.phase.store(lfo.phase, exact, wrap_phase(static_cast<float>(exact)));
}

float advance_phase(Lfo& lfo, float inc) {
  if (lfo.trigger == LfoTrigger::FreeRun && lfo.sync_mode == LfoSyncMode::Tempo) {
    // Locked to the song position; the remainder is taken in double precision
    // so that positions far into a song keep their fraction of a cycle.
    const double cycles = lfo.song_position * kCyclesPerBeat[division_row(lfo.sync_division)];
    set_phase(lfo, wrap_phase(std::fmod(cycles, 1.0) + static_cast<double>(lfo.start_phase)));
  } else {
    set_phase(lfo, wrap_phase(lfo.derived.phase.load(lfo.phase) + static_cast<double>(inc)));
  }
  return wrap_phase(lfo.phase + lfo.phase_offset);
}

inline float process_one(Lfo& lfo) {
  lfo_detail::Derived& derived = lfo.derived;
  const float inc = derived.inc.get(lfo.rate, lfo.sample_rate);
  const float dt = derived.dt.get(1.0f, lfo.sample_rate);
  const float p = advance_phase(lfo, inc);
  const float k = lfo.deform;
  const uint8_t type = deform_formula(lfo.deform_type);

  float v = 0.0f;
  float e = 1.0f;
  const auto shape = std::min(lfo.shape, LfoShape::Mseg);
  if (shape == LfoShape::Envelope) {
    v = envelope_shape(lfo);  // applies the envelope itself
  } else {
    switch (shape) {
      case LfoShape::Sine: v = sine_shape(p, k, type); break;
      case LfoShape::Triangle: v = triangle_shape(p, k, type); break;
      case LfoShape::Saw: v = saw_shape(p, k, type); break;
      case LfoShape::Ramp: v = 1.0f - 2.0f * p; break;
      case LfoShape::Square: v = square_shape(p, k); break;
      case LfoShape::SampleHold:
        // One draw per cycle, on the first step after the wrap.
        if (p < inc) lfo.held_value = 2.0f * random_unit() - 1.0f;
        v = lfo.held_value;
        break;
      case LfoShape::Noise: v = noise_shape(lfo, inc); break;
      case LfoShape::StepSeq:
        lfo.step_sequence.smoothing = k + 1.0f;
        v = lfo_step_sequence(lfo.step_sequence, p);
        lfo.step_changed = lfo.step_sequence.step_changed;
        break;
      case LfoShape::Mseg: v = mseg_shape(lfo, inc); break;
      case LfoShape::Envelope: break;
    }
    lfo_advance_envelope(lfo);
    e = lfo_envelope_value(lfo);
  }

  const float d = delay_fade(lfo, dt);
  float out = v * e * d * lfo.amount;
  if (lfo.unipolar) out = (out + 1.0f) * 0.5f;
  return out;
}

}  // namespace

namespace lfo_detail {

float Quotient::get(float num, float den) {
  const auto n = std::bit_cast<uint32_t>(num);
  const auto d = std::bit_cast<uint32_t>(den);
  if (n != num_bits || d != den_bits) [[unlikely]] {
    num_bits = n;
    den_bits = d;
    value = num / den;
  }
  return value;
}

double RunningPhase::load(float field) {
  if (std::bit_cast<uint32_t>(field) != std::bit_cast<uint32_t>(view)) exact = field;
  return exact;
}

void RunningPhase::store(float& field, double new_exact, float new_view) {
  exact = new_exact;
  view = new_view;
  field = new_view;
}

}  // namespace lfo_detail

float lfo_cycles_per_beat(uint8_t sync_division) {
  return static_cast<float>(kCyclesPerBeat[division_row(sync_division)]);
}

float lfo_tempo_rate(float tempo, uint8_t sync_division) {
  const float rate = tempo / 60.0f * lfo_cycles_per_beat(sync_division);
  return rate >= 0.001f ? rate : 0.001f;
}

Lfo lfo_new(float sample_rate) {
  Lfo lfo;
  lfo.sample_rate = sample_rate;
  return lfo;
}

float lfo_process(Lfo& lfo) { return process_one(lfo); }

void lfo_process_block(Lfo& lfo, std::span<float> out) {
  for (float& o : out) o = process_one(lfo);
}

bool lfo_draws_random(const Lfo& lfo) {
  const auto shape = std::min(lfo.shape, LfoShape::Mseg);
  if (shape == LfoShape::SampleHold || shape == LfoShape::Noise) return true;
  return shape == LfoShape::Envelope && deform_formula(lfo.deform_type) == 2 &&
         std::fabs(std::clamp(lfo.deform, -1.0f, 1.0f)) > 0.001f;
}

namespace {

// The running phase after `steps` increments, each wrapped as a step wraps
// it. The increment is a float and a phase that started from a float or from
// such sums is a multiple of the increment's last place, so the sums of a few
// whole cycles are exact in double precision and one sum gives the value the
// steps give; a phase locked to the song position before may differ in its
// last double bit.
double phase_after(double exact, float inc, std::size_t steps) {
  return wrap_phase(exact + static_cast<double>(inc) * static_cast<double>(steps));
}

// The MSEG position after `steps` steps from `exact`, as mseg_shape moves it,
// with the float view it keeps.
std::pair<double, float> mseg_after(const Lfo& lfo, double exact, float inc, std::size_t steps) {
  const bool looping =
      lfo.mseg_loop_mode == MsegLoopMode::Loop || (lfo.mseg_loop_mode >= MsegLoopMode::LoopWhileGate && lfo.gate);
  double t = exact + static_cast<double>(inc) * static_cast<double>(steps);
  if (looping) {
    t = wrap_phase(t);
  } else {
    t = t > 1.0 ? 1.0 : (t >= 0.0 ? t : 0.0);
  }
  return {t, static_cast<float>(t)};
}

// The segment mseg_shape evaluates at a position view.
uint64_t mseg_segment_at(const Lfo& lfo, float view) {
  const uint64_t a = lfo.mseg_loop_start;
  const uint64_t b = std::min<uint64_t>(lfo.mseg_loop_end, kMsegNodes - 1);
  if (!(b > a)) return 0;
  const float x = static_cast<float>(b - a) * view + static_cast<float>(a);
  return std::min(saturating_cast<uint64_t>(std::floor(x)), b - 1);
}

}  // namespace

void lfo_skip(Lfo& lfo, std::size_t steps) {
  if (steps == 0) return;
  const auto shape = std::min(lfo.shape, LfoShape::Mseg);
  // The step sequence latches each step it passes; the random shapes draw.
  // Those run step by step.
  if (shape == LfoShape::StepSeq || lfo_draws_random(lfo)) {
    for (std::size_t i = 0; i < steps; ++i) (void)process_one(lfo);
    return;
  }
  lfo_detail::Derived& derived = lfo.derived;
  const float inc = derived.inc.get(lfo.rate, lfo.sample_rate);
  const float dt = derived.dt.get(1.0f, lfo.sample_rate);

  // The phase: locked to the song position (the same on every step of a
  // block), or advanced by the increment.
  if (lfo.trigger == LfoTrigger::FreeRun && lfo.sync_mode == LfoSyncMode::Tempo) {
    (void)advance_phase(lfo, inc);
  } else {
    set_phase(lfo, phase_after(derived.phase.load(lfo.phase), inc, steps));
  }

  if (shape == LfoShape::Mseg) {
    lfo_detail::RunningPhase& running = derived.mseg_phase;
    const double start = running.load(lfo.mseg_phase);
    const auto [t, view] = mseg_after(lfo, start, inc, steps);
    // The change flag compares the last step's segment with the one before.
    const uint64_t before =
        steps >= 2 ? mseg_segment_at(lfo, mseg_after(lfo, start, inc, steps - 1).second) : lfo.mseg_segment;
    running.store(lfo.mseg_phase, t, view);
    const uint64_t segment = mseg_segment_at(lfo, view);
    lfo.segment_changed = segment != before;
    lfo.mseg_segment = segment;
  }

  // The envelope moves only in its timed stages and the delay and fade-in
  // only until they are done; once settled, further steps change nothing.
  for (std::size_t i = 0; i < steps; ++i) {
    if (lfo.env_stage >= LfoEnvStage::Done || (lfo.env_stage == LfoEnvStage::Sustain && lfo.gate)) break;
    lfo_advance_envelope(lfo);
  }
  for (std::size_t i = 0; i < steps; ++i) {
    const bool delaying = lfo.delay > 0.0f && lfo.delay_progress < 1.0f;
    const bool fading = lfo.fade > 0.0f && lfo.fade_progress < 1.0f;
    if (!delaying && !fading) break;
    (void)delay_fade(lfo, dt);
  }
}

void lfo_reset(Lfo& lfo) {
  switch (lfo.trigger) {
    case LfoTrigger::FreeRun: break;
    case LfoTrigger::KeyTrigger: set_phase(lfo, wrap_phase(static_cast<double>(lfo.start_phase))); break;
    default: set_phase(lfo, random_unit()); break;
  }
  lfo.env_progress = 0.0f;
  lfo.env_stage = LfoEnvStage::Delay;
  lfo.env_release_level = 0.0f;
  lfo.phase_offset = 0.0f;
  lfo.gate = true;
  lfo.step_changed = false;
  step_sequence_restart(lfo.step_sequence);
  lfo.derived.mseg_phase.store(lfo.mseg_phase, 0.0, 0.0f);
  lfo.delay_progress = 0.0f;
  lfo.fade_progress = 0.0f;
}

void lfo_release(Lfo& lfo) {
  lfo.gate = false;
  if (lfo.env_stage == LfoEnvStage::Done) return;
  lfo.env_release_level = lfo_envelope_value(lfo);
  lfo.env_stage = LfoEnvStage::Release;
  lfo.env_progress = 0.0f;
}

void lfo_advance_envelope(Lfo& lfo) {
  const float dt = lfo.derived.dt.get(1.0f, lfo.sample_rate);
  switch (lfo.env_stage) {
    case LfoEnvStage::Delay: timed_stage(lfo, dt, lfo.env_delay, LfoEnvStage::Attack); break;
    case LfoEnvStage::Attack: timed_stage(lfo, dt, lfo.env_attack, LfoEnvStage::Hold); break;
    case LfoEnvStage::Hold: timed_stage(lfo, dt, lfo.env_hold, LfoEnvStage::Sustain); break;
    case LfoEnvStage::Sustain:
      if (!lfo.gate) {
        lfo.env_progress = 0.0f;
        lfo.env_stage = LfoEnvStage::Release;
      }
      break;
    case LfoEnvStage::Release: {
      const float seconds = stage_seconds(lfo, lfo.env_release);
      if (seconds > 0.0f) {
        lfo.env_progress += lfo.derived.stage_step.get(dt, seconds);
        if (lfo.env_progress >= 1.0f) lfo.env_stage = LfoEnvStage::Done;
      } else {
        lfo.env_stage = LfoEnvStage::Done;
      }
      break;
    }
    default:  // Done, and any value past it
      break;
  }
}

float lfo_envelope_value(const Lfo& lfo) {
  switch (lfo.env_stage) {
    case LfoEnvStage::Attack: return lfo.env_progress;
    case LfoEnvStage::Hold:
    case LfoEnvStage::Sustain: return 1.0f;
    case LfoEnvStage::Release: return (1.0f - lfo.env_progress) * lfo.env_release_level;
    default:  // Delay, Done
      return 0.0f;
  }
}

}  // namespace orvane::dsp
