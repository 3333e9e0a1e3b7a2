#include "common/dsp/osc/osc_sine.h"

#include <cmath>

#include "common/dsp/osc/osc_renew.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kCutQ = 0.7f;
constexpr float kCutMin = 20.0f;
constexpr float kCutMax = 20000.0f;

// [0, 1]; NaN gives 0.
float clamp_unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The fractional part of a, mapped into [0, 1) also for negative a.
float fraction(float a) {
  float f = a - std::trunc(a);
  if (f < 0.0f) f = f + 1.0f;
  return f;
}

Filter make_cut(FilterType type, float sample_rate, float cutoff) {
  Filter f = filter_new(type, sample_rate);
  filter_set_type(f, type);
  filter_set_params(f, 1, cutoff, kCutQ);
  return f;
}

// The voice loop shared by both render entries: sums the shaped voices into
// left and right (stereo) or into left alone (mono, no pan gains).
template <bool Stereo>
void render_voices(SineOscillator& osc, float d, float& left, float& right) {
  const float n_factor = 1.0f + d;
  const float fb_amount = osc.feedback;
  const bool pm = osc.phase_modulation;
  const uint8_t shaper = osc.shaper;
  float* memory = osc.feedback_memory.data();
  const size_t count = osc.voices.size();
  for (size_t i = 0; i < count; ++i) {
    SineVoice& v = osc.voices[i];
    const float p = v.phase;
    const float g = v.increment;
    const float phi = ((memory[i] * fb_amount) * 2.0f) * kPi;
    float s;
    if (pm) {
      const float f = fraction(phi + (p + d));
      s = std::sin((f + f) * kPi);
    } else {
      const float f = fraction((phi / kTwoPi) + p);
      s = std::sin((f + f) * kPi);
      v.phase = wrap_phase((g * n_factor) + p);
    }
    memory[i] = s;
    float out = s;
    if (shaper != 0) {
      // The cosine of the stored phase: in frequency-modulation mode the
      // phase after this sample's advance.
      const float q = v.phase;
      out = sine_shape(shaper, s, std::cos((q + q) * kPi));
    }
    if (pm) v.phase = wrap_phase(g + p);
    if constexpr (Stereo) {
      left = left + (v.gain_left * out);
      right = right + (out * v.gain_right);
    } else {
      left = left + out;
    }
  }
}

}  // namespace

SineOscillator sine_oscillator_new(float sample_rate) {
  SineOscillator osc;
  osc.voices.reserve(kSineMaxVoices);
  osc.feedback_memory.reserve(kSineMaxVoices);
  sine_oscillator_renew(osc, sample_rate);
  return osc;
}

void sine_oscillator_renew(SineOscillator& osc, float sample_rate) {
  renew_keeping_storage(osc, &SineOscillator::voices, &SineOscillator::feedback_memory);
  osc.lowcut_left = make_cut(FilterType::Hp12, sample_rate, kCutMin);
  osc.highcut_left = make_cut(FilterType::Lp12, sample_rate, kCutMax);
  osc.lowcut_right = osc.lowcut_left;
  osc.highcut_right = osc.highcut_left;
  osc.voices.push_back(SineVoice{0.0f, 0.0f, 0.5f, 0.5f});
  osc.feedback_memory.push_back(0.0f);
  osc.unison_voices = 1;
  osc.sample_rate = sample_rate;
}

void sine_oscillator_set_lowcut(SineOscillator& osc, float cutoff) {
  const float c = cutoff > kCutMin ? (cutoff < kCutMax ? cutoff : kCutMax) : kCutMin;
  osc.lowcut = c;
  filter_set_params(osc.lowcut_left, 1, c, kCutQ);
  filter_set_params(osc.lowcut_right, 1, c, kCutQ);
}

void sine_oscillator_set_highcut(SineOscillator& osc, float cutoff) {
  // NaN counts as the top of the range, which switches the filter off.
  const float c = cutoff < kCutMax ? (cutoff > kCutMin ? cutoff : kCutMin) : kCutMax;
  osc.highcut = c;
  filter_set_params(osc.highcut_left, 1, c, kCutQ);
  filter_set_params(osc.highcut_right, 1, c, kCutQ);
}

void sine_oscillator_set_unison(SineOscillator& osc, uint64_t count, float detune) {
  const uint64_t n = count == 0 ? 1 : (count < kSineMaxVoices ? count : kSineMaxVoices);
  osc.unison_voices = n;
  osc.unison_detune = clamp_unit(detune);
  if (osc.voices.size() > n) {
    osc.voices.resize(n);
  } else {
    while (osc.voices.size() < n) osc.voices.push_back(SineVoice{random_unit(), 0.0f, 0.5f, 0.5f});
  }
  osc.feedback_memory.resize(n, 0.0f);
  sine_oscillator_layout_voices(osc);
}

void sine_oscillator_layout_voices(SineOscillator& osc) {
  const float base = osc.frequency / osc.sample_rate;
  if (osc.unison_voices < 2) {
    for (SineVoice& v : osc.voices) {
      v.increment = base;
      v.gain_left = 0.5f;
      v.gain_right = 0.5f;
    }
    return;
  }
  const float d = clamp_unit(osc.unison_detune);
  const float s = clamp_unit(osc.unison_spread);
  const size_t count = osc.voices.size() < kSineMaxVoices ? osc.voices.size() : kSineMaxVoices;
  if (osc.layout_voices != osc.unison_voices || osc.layout_detune != d || osc.layout_spread != s) {
    // Ratios and gains depend only on count, detune and spread; a change of
    // frequency alone reuses them.
    const float m = static_cast<float>(osc.unison_voices) - 1.0f;
    for (size_t i = 0; i < count; ++i) {
      const float t = static_cast<float>(i) / m - 0.5f;
      osc.layout_ratio[i] = std::exp2((t + t) * d / 12.0f);
      const float a = (t * s) * kHalfPi + kQuarterPi;
      osc.layout_gain_left[i] = std::cos(a) * kSqrtHalf;
      osc.layout_gain_right[i] = std::sin(a) * kSqrtHalf;
    }
    osc.layout_voices = osc.unison_voices;
    osc.layout_detune = d;
    osc.layout_spread = s;
  }
  for (size_t i = 0; i < count; ++i) {
    SineVoice& v = osc.voices[i];
    v.increment = osc.layout_ratio[i] * base;
    v.gain_left = osc.layout_gain_left[i];
    v.gain_right = osc.layout_gain_right[i];
  }
}

void sine_oscillator_reset(SineOscillator& osc) {
  for (SineVoice& v : osc.voices) v.phase = random_unit();
  for (float& m : osc.feedback_memory) m = 0.0f;
}

void sine_oscillator_restart_phase(SineOscillator& osc) {
  for (SineVoice& v : osc.voices) v.phase = 0.0f;
  for (float& m : osc.feedback_memory) m = 0.0f;
}

std::pair<float, float> sine_oscillator_process(SineOscillator& osc, float modulation) {
  float d = (modulation * osc.mod_depth) * 10.0f;
  // A non-finite modulation would leave NaN in the feedback memory for good.
  if (!std::isfinite(d)) d = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  render_voices<true>(osc, d, left, right);
  const float k = 1.0f / std::sqrt(static_cast<float>(osc.unison_voices));
  left = left * k;
  right = right * k;
  if (osc.lowcut > kCutMin) {
    filter_set_params(osc.lowcut_left, 1, osc.lowcut, kCutQ);
    filter_set_params(osc.lowcut_right, 1, osc.lowcut, kCutQ);
    left = filter_process(osc.lowcut_left, left);
    right = filter_process(osc.lowcut_right, right);
  }
  if (osc.highcut < kCutMax) {
    filter_set_params(osc.highcut_left, 1, osc.highcut, kCutQ);
    filter_set_params(osc.highcut_right, 1, osc.highcut, kCutQ);
    left = filter_process(osc.highcut_left, left);
    right = filter_process(osc.highcut_right, right);
  }
  return {left, right};
}

float sine_oscillator_process_mono(SineOscillator& osc, float modulation) {
  float d = (osc.mod_depth * modulation) * 10.0f;
  if (!std::isfinite(d)) d = 0.0f;
  float mono = 0.0f;
  float unused = 0.0f;
  render_voices<false>(osc, d, mono, unused);
  mono = mono / std::sqrt(static_cast<float>(osc.unison_voices));
  if (osc.lowcut > kCutMin) {
    filter_set_params(osc.lowcut_left, 1, osc.lowcut, kCutQ);
    mono = filter_process(osc.lowcut_left, mono);
  }
  if (osc.highcut < kCutMax) {
    filter_set_params(osc.highcut_left, 1, osc.highcut, kCutQ);
    mono = filter_process(osc.highcut_left, mono);
  }
  return mono;
}

float sine_shape(uint8_t shaper, float s, float c) {
  const float s2 = s * s;
  const float t = (s + s) * c;
  const float u = (c * c) - s2;
  // Quadrants of (s, c); -0 counts as non-negative.
  const bool sp = s >= 0.0f;
  const bool cp = c >= 0.0f;
  const bool q1 = sp && cp;
  const bool q2 = sp && !cp;
  const bool q3 = !sp && !cp;
  // clang-format off
  switch (shaper) {
    case 0: return s;
    case 1: return s > 0.0f ? s : 0.0f;
    case 2: return std::fabs(s);
    case 3: return s2;
    case 4: return s2 * s;
    case 5: return (std::fabs(s) + std::fabs(s)) - 1.0f;
    case 6: return std::fmin(1.0f, std::fmax(-1.0f, s * 1.5f));
    case 7: {
      // A triangle fold: 1.5·s reflected back at ±1, so the peaks fold
      // inward to ±0.5 instead of clipping (6) or wrapping (8).
      const float y = s * 1.5f;
      if (y > 1.0f) return 2.0f - y;
      if (y < -1.0f) return -2.0f - y;
      return y;
    }
    case 8: {
      const float y = (s * 1.5f) + 1.0f;
      return ((y - std::trunc(y)) * 2.0f) - 1.0f;
    }
    case 9: return std::fabs(s) * s;
    case 10: return sp ? s2 : 0.0f;
    case 11: return sp ? t : 0.0f;
    case 12: return sp ? std::fabs(t) * t : 0.0f;
    case 13: return sp ? std::fabs(t) : 0.0f;
    case 14: return sp ? t * t : 0.0f;
    case 15: return sp ? (s + s) - 1.0f : -1.0f;
    case 16: return sp != cp ? s : 0.0f;
    case 17: return sp == cp ? s : 0.0f;
    case 18: return sp ? (s * (s + s)) - 1.0f : -1.0f;
    case 19: return std::signbit(c) ? -t : t;
    case 20: return sp == cp ? t : 0.0f;
    case 21: return sp ? std::fabs(u) : 0.0f;
    case 22: return q1 ? 1.0f - s : (!sp && cp ? -1.0f - s : 0.0f);
    case 23: return q1 ? 1.0f - s : (!sp && cp ? c - 1.0f : 0.0f);
    case 24: return sp ? 1.0f - s : -1.0f - s;
    case 25: return q2 ? c : (q3 ? -t : t);
    case 26: return q1 ? t : (q2 ? (-u) * (t + t) : s);
    case 27: return q2 ? 1.0f : (!sp && cp ? -1.0f : s);
    case 28: return q1 ? 1.0f : (q3 ? -1.0f : s);
    case 29: return cp ? s : 0.0f;
    case 30: return c <= 0.0f ? s : 0.0f;
    default: return sp ? 1.0f - s : s;  // 31, and anything above it
  }
  // clang-format on
}

}  // namespace orvane::dsp
