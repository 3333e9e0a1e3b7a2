// Set-up, controls, unison layout, reset, output stage and the shared noise
// word of the twist oscillator. The engine bodies live in
// osc_twist_engines.cpp.
#include "common/dsp/osc/osc_twist.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/osc_twist_engines.h"
#include "common/dsp/osc/phase.h"

namespace orvane::dsp {

using twist_detail::clamp01;

namespace {

// Shared by every twist oscillator of the process. Relaxed loads and stores,
// no read-modify-write: concurrent draws may repeat or skip a value, which
// noise tolerates, and the audio threads never wait on each other.
std::atomic<uint32_t> g_noise_state{0x12345678u};

// 2^(2t·d/12) of voice i of n (n ≥ 2) with the detune already clamped.
float detune_ratio(uint64_t i, uint64_t n, float detune) {
  const float t = static_cast<float>(i) / (static_cast<float>(n) - 1.0f) - 0.5f;
  return std::exp2(2.0f * t * detune / 12.0f);
}

// Re-aims the Wavefolder's triangle history so that its second difference
// spans the current phase and the two before it at the current increment.
void aim_triangle_history(TwistOscillator& osc) {
  const float inc = osc.frequency / osc.sample_rate;
  osc.tri_hist1 = twist_integrated_triangle(wrap_phase(static_cast<double>(osc.main_phase) - static_cast<double>(inc)));
  osc.tri_hist2 =
      twist_integrated_triangle(wrap_phase(static_cast<double>(osc.main_phase) - 2.0 * static_cast<double>(inc)));
}

void prepare_gate(TwistOscillator& osc) {
  const float rise = osc.sample_rate * (osc.lpg_response * 0.1f + 0.001f);
  const float fall = osc.sample_rate * (osc.lpg_decay * 0.5f + 0.001f);
  osc.cache.lpg_rise = 1.0f - std::exp(-1.0f / rise);
  osc.cache.lpg_fall = 1.0f - std::exp(-1.0f / fall);
}

}  // namespace

std::string_view twist_engine_label(TwistEngine engine) {
  switch (engine) {
    case TwistEngine::VirtualAnalog: return "Virtual Analog";
    case TwistEngine::Wavefolder: return "Wavefolder";
    case TwistEngine::TwoOperatorFm: return "2-Operator FM";
    case TwistEngine::Harmonic: return "Harmonic";
    case TwistEngine::Noise: return "Noise";
    case TwistEngine::Chords: return "Chords";
    case TwistEngine::FilteredNoise: return "Filtered Noise";
    case TwistEngine::AnalogKick: return "Analog Kick";
    case TwistEngine::AnalogSnare: return "Analog Snare";
    case TwistEngine::Vowels: return "Vowels";
    case TwistEngine::GranularCloud: return "Granular Cloud";
    case TwistEngine::InharmonicString: return "Inharmonic String";
    case TwistEngine::ModalResonator: return "Modal Resonator";
    case TwistEngine::ParticleNoise: return "Particle Noise";
    case TwistEngine::AnalogHiHat: return "Analog Hi-Hat";
  }
  return "Virtual Analog";
}

double twist_integrated_triangle(double x) {
  if (x <= 0.5) return (2.0 / 3.0) * x * x * x - 0.5 * x * x - 1.0 / 6.0;
  return 1.5 * x * x - (2.0 / 3.0) * x * x * x - x;
}

float twist_noise() {
  uint32_t x = g_noise_state.load(std::memory_order_relaxed);
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g_noise_state.store(x, std::memory_order_relaxed);
  return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

uint32_t twist_noise_state() { return g_noise_state.load(std::memory_order_relaxed); }
void twist_noise_set_state(uint32_t state) { g_noise_state.store(state, std::memory_order_relaxed); }

TwistOscillator twist_oscillator_new(float sample_rate) {
  TwistOscillator osc;
  osc.voice_list.reserve(kTwistMaxVoices);
  osc.grain_buffer.reserve(kTwistRingSize);
  osc.string_buffer.reserve(kTwistRingSize);
  twist_oscillator_renew(osc, sample_rate);
  return osc;
}

TwistOscillator twist_oscillator_new_without_rings(float sample_rate) {
  TwistOscillator osc;
  osc.voice_list.reserve(kTwistMaxVoices);
  osc.sample_rate = sample_rate;
  prepare_gate(osc);
  twist_detail::prepare_engine(osc);
  return osc;
}

void twist_oscillator_renew(TwistOscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &TwistOscillator::voice_list, &TwistOscillator::grain_buffer,
                        &TwistOscillator::string_buffer);
  osc.sample_rate = sample_rate;
  osc.grain_buffer.assign(kTwistRingSize, 0.0f);
  osc.string_buffer.assign(kTwistRingSize, 0.0f);
  prepare_gate(osc);
  twist_detail::prepare_engine(osc);
}

void twist_oscillator_update_voices(TwistOscillator& osc) {
  osc.voice_list.clear();
  const uint64_t n = std::min(osc.voices, kTwistMaxVoices);
  const float inc = osc.frequency / osc.sample_rate;
  const float spread = clamp01(osc.unison_spread);
  const float detune = clamp01(osc.unison_detune);
  for (uint64_t i = 0; i < n; ++i) {
    TwistVoice v;
    if (n >= 2) {
      const float t = static_cast<float>(i) / (static_cast<float>(n) - 1.0f) - 0.5f;
      const float angle = spread * t * 1.5707964f + 0.7853982f;
      v.gain_left = std::cos(angle) * 0.70710677f;
      v.gain_right = std::sin(angle) * 0.70710677f;
      v.increment = inc * detune_ratio(i, n, detune);
    } else {
      v.increment = inc;
    }
    osc.voice_list.push_back(v);  // within the capacity reserved at construction
  }
  osc.cache.unison_norm = 1.0f / std::sqrt(static_cast<float>(osc.voices));
}

void twist_oscillator_set_unison(TwistOscillator& osc, uint64_t count, float detune) {
  osc.voices = std::clamp<uint64_t>(count, 1, kTwistMaxVoices);
  osc.unison_detune = detune;
  twist_oscillator_update_voices(osc);
}

void twist_oscillator_set_unison_spread(TwistOscillator& osc, float spread) {
  osc.unison_spread = clamp01(spread);
  twist_oscillator_update_voices(osc);
}

void twist_oscillator_set_base_frequency(TwistOscillator& osc, float hz) {
  osc.frequency = hz;
  const float inc = hz / osc.sample_rate;
  const float detune = clamp01(osc.unison_detune);
  const uint64_t n = osc.voices;
  for (uint64_t i = 0; i < osc.voice_list.size(); ++i) {
    osc.voice_list[i].increment = n < 2 ? inc : inc * detune_ratio(i, n, detune);
  }
  aim_triangle_history(osc);
  twist_detail::prepare_engine(osc, true);
}

void twist_oscillator_set_engine(TwistOscillator& osc, TwistEngine engine) {
  osc.engine = engine;
  twist_detail::prepare_engine(osc);
}

void twist_oscillator_set_shape(TwistOscillator& osc, float x) {
  static constexpr TwistEngine kByBin[15] = {
      TwistEngine::Wavefolder,     TwistEngine::TwoOperatorFm, TwistEngine::Harmonic,
      TwistEngine::VirtualAnalog,  TwistEngine::Noise,         TwistEngine::Chords,
      TwistEngine::FilteredNoise,  TwistEngine::AnalogKick,    TwistEngine::AnalogSnare,
      TwistEngine::Vowels,         TwistEngine::GranularCloud, TwistEngine::InharmonicString,
      TwistEngine::ModalResonator, TwistEngine::ParticleNoise, TwistEngine::AnalogHiHat};
  const auto bin = std::min<uint8_t>(saturating_cast<uint8_t>(clamp01(x) * 16.0f), 15);
  twist_oscillator_set_engine(osc, bin == 0 ? TwistEngine::VirtualAnalog : kByBin[bin - 1]);
}

void twist_oscillator_set_controls(TwistOscillator& osc, float a, float b, float c) {
  osc.control_a = clamp01(a);
  osc.control_b = clamp01(b);
  osc.control_c = clamp01(c);
  twist_detail::prepare_engine(osc);
}

void twist_oscillator_set_skew(TwistOscillator& osc, float x) {
  twist_oscillator_set_controls(osc, x, x, osc.control_c);
}

void twist_oscillator_set_formant(TwistOscillator& osc, float x) {
  twist_oscillator_set_controls(osc, osc.control_a, osc.control_b, x);
}

void twist_oscillator_set_aux_mix(TwistOscillator& osc, float x) { osc.aux_mix = clamp01(x); }

void twist_oscillator_set_lpg(TwistOscillator& osc, float response, float decay) {
  osc.lpg_response = clamp01(response);
  osc.lpg_decay = clamp01(decay);
  prepare_gate(osc);
}

void twist_oscillator_reset(TwistOscillator& osc) {
  osc.main_phase = 0.0f;
  osc.mod_phase = 0.0f;
  osc.partial_phases.fill(0.0f);
  osc.chord_phases.fill(0.0f);
  osc.noise_x1 = osc.noise_x2 = 0.0f;
  osc.bp_state = osc.bp_state2 = 0.0f;
  osc.kick_env = osc.kick_phase = 0.0f;
  osc.snare_tone_env = osc.snare_noise_env = osc.snare_phase = 0.0f;
  osc.grain_write_count = 0;
  osc.string_excite = 0.0f;
  osc.hat_env = 0.0f;
  osc.hat_phases.fill(0.0f);
  osc.hat_state = osc.hat_state2 = 0.0f;
  osc.formant_states.fill(Biquad2{});
  osc.particle_states.fill(Biquad2{});
  osc.mode_y1.fill(0.0f);
  osc.mode_y2.fill(0.0f);
  osc.string_write_pos = 0;
  osc.trigger = true;
  std::fill(osc.string_buffer.begin(), osc.string_buffer.end(), 0.0f);
  osc.lpg_level = 0.0f;
  osc.lpg_falling = false;
  osc.lpg_state_left = osc.lpg_state_right = 0.0f;
  for (TwistVoice& v : osc.voice_list) v.phase = 0.0f;
  aim_triangle_history(osc);  // main_phase is 0 here
}

std::pair<float, float> twist_oscillator_process(TwistOscillator& osc, float pm) {
  auto [left, right] = twist_detail::render_engine(osc, pm);

  // Low-pass gate: an attack–decay envelope on level and brightness. It rises
  // until the level reaches 0.999, then (with a decay set) falls toward 0
  // until the next reset; with decay 0 it stays open after the rise.
  if (osc.lpg_response > 0.0f || osc.lpg_decay > 0.0f) {
    if (!osc.lpg_falling && osc.lpg_level >= 0.999f && osc.lpg_decay > 0.0f) osc.lpg_falling = true;
    if (osc.lpg_falling) {
      osc.lpg_level -= osc.lpg_level * osc.cache.lpg_fall;
    } else {
      osc.lpg_level = std::min(osc.lpg_level + (1.0f - osc.lpg_level) * osc.cache.lpg_rise, 1.0f);
    }
    left *= osc.lpg_level;
    right *= osc.lpg_level;
    const float k = 1.0f - std::exp(-6.2831855f * (osc.lpg_level * 8000.0f + 20.0f) / osc.sample_rate);
    osc.lpg_state_left += k * (left - osc.lpg_state_left);
    osc.lpg_state_right += k * (right - osc.lpg_state_right);
    left = osc.lpg_state_left;
    right = osc.lpg_state_right;
  } else {
    osc.lpg_level = 1.0f;
    osc.lpg_falling = false;
    osc.lpg_state_left = left;
    osc.lpg_state_right = right;
  }

  if (osc.aux_mix > 0.0f) {
    const float mid = (left + right) * 0.5f;
    left = left * (1.0f - osc.aux_mix) + mid * osc.aux_mix;
    right = right * (1.0f - osc.aux_mix) + mid * osc.aux_mix;
  }
  return {left, right};
}

}  // namespace orvane::dsp
