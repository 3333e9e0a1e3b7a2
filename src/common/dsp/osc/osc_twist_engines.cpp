// The fifteen engines of the twist oscillator: per-sample bodies and the
// coefficients each one caches when a setting changes. Everything here works
// in single precision except the Wavefolder's integrated triangle, whose
// second difference needs double precision to stay clean at low pitches.
#include "common/dsp/osc/osc_twist_engines.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/phase.h"

namespace orvane::dsp::twist_detail {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// sin(2π·y), with 2π applied as y × 2 × π.
inline float sin_cycles(float y) { return std::sin(y * 2.0f * kPi); }

// A normalised frequency held away from DC and Nyquist.
inline float clamp_norm(float f) { return std::clamp(f, 0.0001f, 0.45f); }

// Chord (third, fifth) ratios by trunc(control_a × 3).
constexpr float kChordThird[4] = {1.25f, 1.2f, 1.189f, 1.25f};
constexpr float kChordFifth[4] = {1.5f, 1.5f, 1.414f, 1.6f};

// Hi-hat squares: frequency ratio and phase offset, in summation order.
constexpr float kHatRatio[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
constexpr float kHatOffset[6] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};

// Vowel formants (F1, F2, F3 in Hz) and the gains of F2 and F3.
struct Vowel {
  float f1, f2, f3, g2, g3;
};
constexpr Vowel kVowels[5] = {{700.0f, 1200.0f, 2600.0f, 0.8f, 0.5f},
                              {400.0f, 1900.0f, 2500.0f, 0.7f, 0.5f},
                              {300.0f, 2300.0f, 2800.0f, 0.6f, 0.4f},
                              {400.0f, 800.0f, 2400.0f, 0.9f, 0.5f},
                              {300.0f, 800.0f, 2200.0f, 0.9f, 0.5f}};

// Modal ratios of modes 1 to 3 by trunc(control_a × 3); mode 0 is the base.
constexpr float kModeRatios[4][3] = {{3.2f, 6.5f, 10.8f}, {2.8f, 5.2f, 8.1f}, {2.4f, 4.5f, 6.8f}, {3.2f, 6.5f, 10.8f}};

inline uint32_t table_index(float control, float bins, uint32_t last) {
  return std::min(saturating_cast<uint32_t>(std::clamp(control * bins, 0.0f, 255.0f)), last);
}

// Shared cutoff and damping of the two noise-filter engines: returns
// (c = cos w, s = sin w, alpha).
struct NoiseFilter {
  float c, s, alpha;
};
NoiseFilter noise_filter(const TwistOscillator& osc) {
  const float f = clamp_norm((osc.control_b * osc.control_b * 19980.0f + 20.0f) / osc.sample_rate);
  const float w = f * kTwoPi;
  const float m = std::max((4.0f * osc.control_c + 0.5f) * -0.99f + 1.0f, 0.001f);
  const float s = std::sin(w);
  return {std::cos(w), s, s * m};
}

// ---- pitched engines -------------------------------------------------------

std::pair<float, float> virtual_analog(TwistOscillator& osc) {
  float left = 0.0f;
  float right = 0.0f;
  for (TwistVoice& v : osc.voice_list) {
    const float p = wrap_phase(v.phase + v.increment);
    v.phase = p;
    float saw = 2.0f * p - 1.0f;
    const float dt = v.increment;
    if (dt > 0.0f) {  // polyBLEP step correction at the wrap
      if (p < dt) {
        const float x = p / dt;
        saw -= 2.0f * x - x * x - 1.0f;
      } else if (p > 1.0f - dt) {
        const float x = (p - 1.0f) / dt;
        saw -= x * x + 2.0f * x + 1.0f;
      }
    }
    left += saw * v.gain_left;
    right += saw * v.gain_right;
  }
  return {left * osc.cache.unison_norm, right * osc.cache.unison_norm};
}

std::pair<float, float> wavefolder(TwistOscillator& osc, float pm) {
  const TwistCache& k = osc.cache;
  const float p = osc.main_phase + pm * 0.05f;
  osc.main_phase = wrap_phase(osc.main_phase + k.inc);
  const float fr = p - std::trunc(p);
  const double x = wrap_phase(static_cast<double>(fr));
  const double t = twist_integrated_triangle(x);
  const double h1 = osc.tri_hist1;
  const double h2 = osc.tri_hist2;
  osc.tri_hist2 = h1;
  osc.tri_hist1 = t;
  float tri;
  if (k.inc_squared != 0.0) {
    // Second difference of the integrated triangle: a triangle with reduced
    // aliasing, its high-frequency droop undone by fold_comp.
    tri = static_cast<float>((h2 + (t - 2.0 * h1)) / k.inc_squared) * k.fold_comp;
  } else {
    // Frequency 0: the phase stands still and the difference is 0/0; the
    // triangle's own value at the phase is what the difference tends to.
    tri = static_cast<float>(x <= 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x);
  }
  const float s = sin_cycles(fr);
  const float mix = s * k.fold_sine_weight + tri * osc.control_b;
  const float out = 2.0f * std::sin(k.fold_drive * (mix + k.fold_bias));
  return {out, out};
}

std::pair<float, float> two_operator_fm(TwistOscillator& osc, float pm) {
  const float inc = osc.cache.inc;
  osc.mod_phase = wrap_phase(osc.mod_phase + inc);
  const float m = sin_cycles(osc.mod_phase);
  const float dev = 5.0f * m + 0.1f * pm;
  osc.main_phase = wrap_phase(osc.main_phase + inc + inc * dev);
  const float out = sin_cycles(osc.main_phase);
  return {out, out};
}

std::pair<float, float> harmonic(TwistOscillator& osc, float pm) {
  const TwistCache& k = osc.cache;
  const float pm_scale = pm * 0.02f;
  float sum = 0.0f;
  for (uint32_t i = 0; i < k.partial_count; ++i) {
    const float f = k.partial_increment[i];
    float& phase = osc.partial_phases[i];
    phase = wrap_phase(phase + f + pm_scale * f);
    sum += k.partial_amplitude[i] * sin_cycles(phase);
  }
  const float out = sum / k.partial_norm;
  return {out, out};
}

std::pair<float, float> chords(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  auto& ph = osc.chord_phases;
  for (int i = 0; i < 4; ++i) ph[i] = wrap_phase(ph[i] + k.chord_increment[i]);
  const float out =
      ((2.0f * ph[0] - 1.0f) + (2.0f * ph[1] - 1.0f) + (2.0f * ph[2] - 1.0f) + (2.0f * ph[3] - 1.0f)) * 0.25f;
  return {k.chord_left * out, k.chord_right * out};
}

// ---- noise and percussion engines -----------------------------------------

std::pair<float, float> noise(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  const float x = twist_noise();
  // Feed-forward only (every delayed term is a past input): bounded for any
  // setting.
  const float y = (k.noise_b0 * x + k.noise_b1 * osc.noise_x1 + k.noise_b2 * osc.noise_x2) / k.noise_a0 -
                  (k.noise_one_minus_alpha * osc.noise_x2 - k.noise_two_c * osc.noise_x1) / k.noise_a0;
  osc.noise_x2 = osc.noise_x1;
  osc.noise_x1 = x;
  return {y, y};
}

std::pair<float, float> filtered_noise(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  const float x = twist_noise();
  // Constant 0 dB peak band-pass biquad in transposed direct form II
  // (b1 = 0, b2 = −b0): stable for every cutoff and damping.
  const float y = k.bp_b0 * x + osc.bp_state;
  osc.bp_state = osc.bp_state2 - k.bp_a1 * y;
  osc.bp_state2 = -k.bp_b0 * x - k.bp_a2 * y;
  return {y, y};
}

std::pair<float, float> analog_kick(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  float env;
  if (osc.trigger) {
    osc.trigger = false;
    env = k.kick_decay;
  } else {
    env = osc.kick_env * k.kick_decay;
  }
  if (env < 0.001f) env = 0.0f;
  osc.kick_env = env;
  const float e = std::pow(env, k.kick_curve);
  osc.kick_phase = wrap_phase(osc.kick_phase + (k.kick_top * e + osc.frequency * (1.0f - e)) / osc.sample_rate);
  const float out = env * sin_cycles(osc.kick_phase);
  return {out, out};
}

std::pair<float, float> analog_snare(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  float e1 = osc.snare_tone_env * k.snare_tone_decay;
  if (e1 < 0.001f) e1 = 0.0f;
  float e2 = osc.snare_noise_env * k.snare_noise_decay;
  if (e2 < 0.001f) e2 = 0.0f;
  if (e1 <= 0.001f && e2 <= 0.001f) e1 = e2 = 1.0f;  // both decayed: strike again
  osc.snare_tone_env = e1;
  osc.snare_noise_env = e2;
  osc.snare_phase = wrap_phase(osc.snare_phase + k.snare_increment);
  const float n = twist_noise();
  const float out = e2 * n * 0.7f + e1 * sin_cycles(osc.snare_phase) * 0.3f;
  return {out, out};
}

std::pair<float, float> particle_noise(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  const float x = twist_noise();
  float sum = 0.0f;
  for (uint32_t i = 0; i < k.particle_count; ++i) {
    Biquad2& st = osc.particle_states[i];
    const float y = (k.particle_alpha[i] * x + k.particle_two_c[i] * st.y1 - st.y2) / k.particle_a0[i];
    st.y2 = st.y1;
    st.y1 = y;
    sum += y;
  }
  const float out = sum / static_cast<float>(k.particle_count);
  return {out, out};
}

std::pair<float, float> analog_hihat(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  float env = osc.hat_env * k.hat_decay;
  if (env < 0.001f) env = 0.0f;
  if (env <= 0.001f) env = 1.0f;  // decayed: strike again
  osc.hat_env = env;
  // Six free-running squares, each with its own phase and fixed offset.
  float squares = 0.0f;
  for (int i = 0; i < 6; ++i) {
    osc.hat_phases[i] = wrap_phase(osc.hat_phases[i] + k.hat_increment[i]);
    const float y = osc.hat_phases[i] + kHatOffset[i];
    squares += (y - std::trunc(y)) < 0.5f ? 1.0f : -1.0f;
  }
  const float mean = squares / 6.0f;
  // Cookbook high-pass (Q 0.7) in transposed direct form II (b2 = b0).
  const float y = k.hat_b0 * mean + osc.hat_state;
  osc.hat_state = k.hat_b1 * mean - k.hat_a1 * y + osc.hat_state2;
  osc.hat_state2 = k.hat_b0 * mean - k.hat_a2 * y;
  const float out = y * env;
  return {out, out};
}

// ---- resonator and texture engines ----------------------------------------

std::pair<float, float> vowels(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  const float x = twist_noise();
  float form[3];
  for (int j = 0; j < 3; ++j) {
    Biquad2& st = osc.formant_states[j];
    const float alpha = k.formant_alpha[j];
    form[j] = (alpha * x + k.formant_two_c[j] * st.y1 - st.y2) / (1.0f + alpha);
    st.y2 = st.y1;
    st.y1 = form[j];
  }
  const float out = (form[1] * k.vowel_g2 + form[0] + form[2] * k.vowel_g3) * 0.5f;
  return {out, out};
}

std::pair<float, float> granular_cloud(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  constexpr uint64_t kMask = kTwistRingSize - 1;
  osc.grain_buffer[osc.grain_write_count & kMask] = twist_noise();
  // A 64-bit sample counter: a float one would stop at 2^24 (six minutes at
  // 48 kHz) and freeze the cloud.
  osc.grain_write_count += 1;
  const uint64_t count = osc.grain_write_count;
  const uint64_t base = (count > k.grain_length ? count - k.grain_length : 0) & kMask;
  float h = 0.0f;
  for (uint32_t j = 0; j < k.grain_tap_count; ++j) {
    h += k.grain_tap_weight[j] * osc.grain_buffer[(base + k.grain_tap_offset[j]) & kMask];
  }
  if (k.grain_tap_count >= 1) h = h / static_cast<float>(k.grain_tap_count);
  return {k.grain_left * h, k.grain_right * h};
}

std::pair<float, float> inharmonic_string(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  constexpr uint64_t kMask = kTwistRingSize - 1;
  const uint64_t w = osc.string_write_pos;
  const float t = static_cast<float>(w) + static_cast<float>(kTwistRingSize) - k.string_period;
  const uint64_t ri = saturating_cast<uint64_t>(t) & kMask;
  const uint64_t nx = (ri + 1) & kMask;
  const float a = osc.string_buffer[ri];
  const float b = osc.string_buffer[nx];
  float e;
  if (osc.string_excite < 0.001f) {
    // Re-pluck: a burst of noise 30 % of the line long, written where the
    // read point goes next. The write point runs one period ahead of the
    // read point and overwrites everything outside the period between them,
    // so a burst placed anywhere else would be erased before it was heard.
    constexpr std::size_t kPluck = 614;
    for (std::size_t i = 0; i < kPluck; ++i) osc.string_buffer[(nx + i) & kMask] = twist_noise();
    e = 1.0f;
  } else {
    e = osc.string_excite;
  }
  osc.string_excite = e * 0.999f;
  const float d = t - std::floor(t);
  const float y = a * (1.0f - d) + b * d;
  osc.string_buffer[w] = std::clamp(k.string_gain * y * k.string_boost, -1.0f, 1.0f);
  osc.string_write_pos = (w + 1) & kMask;
  return {y, y};
}

std::pair<float, float> modal_resonator(TwistOscillator& osc) {
  const TwistCache& k = osc.cache;
  float z[4];
  bool silent = true;
  for (int i = 0; i < 4; ++i) silent = silent && std::fabs(osc.mode_y2[i]) < 0.001f;
  if (silent) {
    for (float& v : z) v = twist_noise();  // ping
  } else {
    for (int i = 0; i < 4; ++i) z[i] = osc.mode_y2[i];
  }
  float y[4];
  for (int i = 0; i < 4; ++i) {
    y[i] = (k.mode_two_cos[i] * osc.mode_y1[i] - z[i]) * k.mode_damping;
    osc.mode_y2[i] = osc.mode_y1[i];
    osc.mode_y1[i] = y[i];
  }
  const float out = (y[0] + y[1] / k.mode_divisor[0] + y[2] / k.mode_divisor[1] + y[3] / k.mode_divisor[2]) * 0.25f;
  return {out, out};
}

}  // namespace

void prepare_engine(TwistOscillator& osc, bool frequency_only) {
  TwistCache& k = osc.cache;
  const float sr = osc.sample_rate;
  const float inc = osc.frequency / sr;
  const float a = osc.control_a;
  const float b = osc.control_b;
  const float c = osc.control_c;
  k.inc = inc;
  switch (osc.engine) {
    case TwistEngine::VirtualAnalog:
    case TwistEngine::TwoOperatorFm: break;
    case TwistEngine::Wavefolder: {
      k.inc_squared = static_cast<double>(inc) * static_cast<double>(inc);
      const float q = kPi * inc;
      if (q < 0.0001f) {
        k.fold_comp = 1.0f;
      } else {
        const float sinc = std::sin(q) / q;
        k.fold_comp = 1.0f / (sinc * sinc);
      }
      k.fold_sine_weight = 1.0f - b;
      k.fold_bias = (c - 0.5f) * 2.0f;
      k.fold_drive = 0.5f * (a * 8.0f + 1.0f);
      break;
    }
    case TwistEngine::Harmonic: {
      k.partial_count = std::clamp<uint32_t>(saturating_cast<uint32_t>(a * 15.0f + 1.0f), 1, 16);
      const float stretch = c * 0.1f;
      const float base = 1.0f - b;
      for (uint32_t i = 0; i < 16; ++i) {
        const auto n = static_cast<float>(i + 1);
        k.partial_increment[i] = inc * n * (stretch * n * n + 1.0f);
        if (!frequency_only) k.partial_amplitude[i] = std::pow(base, static_cast<float>(i)) * std::sqrt(1.0f / n);
      }
      k.partial_norm = std::sqrt(static_cast<float>(k.partial_count));
      break;
    }
    case TwistEngine::Chords: {
      const uint32_t n = table_index(a, 3.0f, 3);
      const float d = b * 0.02f;
      k.chord_increment = {(1.0f - 1.5f * d) * inc, (1.0f - 0.5f * d) * kChordThird[n] * inc,
                           (1.0f + 0.5f * d) * kChordFifth[n] * inc, (1.0f + 1.5f * d) * 2.0f * inc};
      const float r = c * 0.3f;
      k.chord_left = 1.0f - r;
      k.chord_right = 1.0f + r;
      break;
    }
    case TwistEngine::Noise: {
      if (frequency_only) break;  // pitch-independent
      const NoiseFilter f = noise_filter(osc);
      const float w_lp = std::max(1.0f - 2.0f * a, 0.0f);
      const float w_bp = 1.0f - std::fabs(2.0f * a - 1.0f);
      const float w_hp = std::max(2.0f * a - 1.0f, 0.0f);
      k.noise_b0 = w_lp * (1.0f - f.c) / 2.0f + w_bp * f.alpha + w_hp * (1.0f + f.c) / 2.0f;
      k.noise_b1 = w_lp * (1.0f - f.c) - w_hp * (1.0f + f.c);
      k.noise_b2 = w_lp * (1.0f - f.c) / 2.0f - w_bp * f.alpha + w_hp * (1.0f + f.c) / 2.0f;
      k.noise_one_minus_alpha = 1.0f - f.alpha;
      k.noise_two_c = 2.0f * f.c;
      k.noise_a0 = 1.0f + f.alpha;
      break;
    }
    case TwistEngine::FilteredNoise: {
      if (frequency_only) break;  // pitch-independent
      const NoiseFilter f = noise_filter(osc);
      const float a0 = 1.0f + f.alpha;
      k.bp_b0 = f.alpha / a0;
      k.bp_a1 = -2.0f * f.c / a0;
      k.bp_a2 = (1.0f - f.alpha) / a0;
      break;
    }
    case TwistEngine::AnalogKick:
      k.kick_decay = b * 0.004f + 0.995f;
      k.kick_top = (a * 4.0f + 4.0f) * osc.frequency;
      k.kick_curve = 2.0f * c + 2.0f;
      break;
    case TwistEngine::AnalogSnare:
      if (frequency_only) break;  // pitch-independent
      k.snare_tone_decay = b * 0.015f + 0.98f;
      k.snare_noise_decay = c * 0.025f + 0.97f;
      k.snare_increment = (a * 120.0f + 180.0f) / sr;
      break;
    case TwistEngine::ParticleNoise: {
      if (frequency_only) break;  // pitch-independent
      k.particle_count = std::min<uint32_t>(saturating_cast<uint32_t>(a * 6.0f) + 2, 8);
      const float base = b * 8000.0f + 100.0f;
      const float q = 8.0f * c + 2.0f;
      for (uint32_t i = 0; i < 8; ++i) {
        const float w = clamp_norm(base * (0.7f * static_cast<float>(i) + 1.0f) / sr) * kTwoPi;
        k.particle_alpha[i] = std::sin(w) / (2.0f * q);
        k.particle_two_c[i] = 2.0f * std::cos(w);
        k.particle_a0[i] = 1.0f + k.particle_alpha[i];
      }
      break;
    }
    case TwistEngine::AnalogHiHat: {
      k.hat_decay = b * 0.08f + 0.9f;
      const float t = a * 0.05f + 1.0f;
      for (int i = 0; i < 6; ++i) k.hat_increment[i] = kHatRatio[i] * osc.frequency * t / sr;
      const float w = clamp_norm((c * 10000.0f + 5000.0f) / sr) * kTwoPi;
      const float cw = std::cos(w);
      const float alpha = std::sin(w) / 1.4f;
      const float a0 = 1.0f + alpha;
      k.hat_b0 = (1.0f + cw) / 2.0f / a0;
      k.hat_b1 = -(1.0f + cw) / a0;
      k.hat_a1 = -2.0f * cw / a0;
      k.hat_a2 = (1.0f - alpha) / a0;
      break;
    }
    case TwistEngine::Vowels: {
      if (frequency_only) break;  // pitch-independent
      const Vowel& v = kVowels[table_index(a, 4.0f, 4)];
      const float shift = b * 0.5f + 0.5f;
      const float freqs[3] = {v.f1, v.f2, v.f3};
      for (int j = 0; j < 3; ++j) {
        const float w = freqs[j] * shift * kTwoPi / sr;
        k.formant_alpha[j] = std::sin(w) / 10.0f;
        k.formant_two_c[j] = 2.0f * std::cos(w);
      }
      k.vowel_g2 = v.g2;
      k.vowel_g3 = v.g3;
      break;
    }
    case TwistEngine::GranularCloud: {
      if (frequency_only) break;  // pitch-independent
      k.grain_length = std::max<uint64_t>(saturating_cast<uint64_t>((b * 100.0f + 10.0f) * sr / 1000.0f), 1);
      const uint32_t taps = saturating_cast<uint32_t>(a * 8.0f);
      k.grain_tap_count = 0;
      for (uint32_t j = 0; j <= taps && j < 9; ++j) {
        const uint64_t e = (173u * j) % k.grain_length;
        const float win = 1.0f - std::fabs(2.0f * static_cast<float>(e) / static_cast<float>(k.grain_length) - 1.0f);
        if (win > 0.0f) {  // taps of zero weight add nothing and do not count
          k.grain_tap_offset[k.grain_tap_count] = e;
          k.grain_tap_weight[k.grain_tap_count] = win;
          ++k.grain_tap_count;
        }
      }
      const float r = c * 0.5f;
      k.grain_left = 1.0f - r;
      k.grain_right = 1.0f + r;
      break;
    }
    case TwistEngine::InharmonicString: {
      float period = sr / osc.frequency * (a * 0.1f + 1.0f);
      // Frequency 0 (or NaN) asks for an infinite period: read the oldest
      // sample instead of an undefined position.
      if (!(period < 65536.0f)) period = 65536.0f;
      k.string_period = period;
      k.string_gain = c * 0.09f + 0.9f;
      k.string_boost = b + 1.0f;
      break;
    }
    case TwistEngine::ModalResonator: {
      const float* ratios = kModeRatios[table_index(a, 3.0f, 3)];
      const float w = osc.frequency / sr * kTwoPi;
      k.mode_two_cos[0] = 2.0f * std::cos(w);
      for (int i = 0; i < 3; ++i) k.mode_two_cos[i + 1] = 2.0f * std::cos(ratios[i] * w);
      k.mode_damping = b * 0.04f + 0.95f;
      const float p = 1.0f - 0.5f * c;
      k.mode_divisor = {std::exp2(p), std::pow(3.0f, p), std::exp2(2.0f * p)};
      break;
    }
  }
}

std::pair<float, float> render_engine(TwistOscillator& osc, float pm) {
  switch (osc.engine) {
    case TwistEngine::VirtualAnalog: return virtual_analog(osc);
    case TwistEngine::Wavefolder: return wavefolder(osc, pm);
    case TwistEngine::TwoOperatorFm: return two_operator_fm(osc, pm);
    case TwistEngine::Harmonic: return harmonic(osc, pm);
    case TwistEngine::Noise: return noise(osc);
    case TwistEngine::Chords: return chords(osc);
    case TwistEngine::FilteredNoise: return filtered_noise(osc);
    case TwistEngine::AnalogKick: return analog_kick(osc);
    case TwistEngine::AnalogSnare: return analog_snare(osc);
    case TwistEngine::Vowels: return vowels(osc);
    case TwistEngine::GranularCloud: return granular_cloud(osc);
    case TwistEngine::InharmonicString: return inharmonic_string(osc);
    case TwistEngine::ModalResonator: return modal_resonator(osc);
    case TwistEngine::ParticleNoise: return particle_noise(osc);
    case TwistEngine::AnalogHiHat: return analog_hihat(osc);
  }
  return virtual_analog(osc);  // values outside the enum act as engine 0
}

}  // namespace orvane::dsp::twist_detail
