// The wavetable oscillator kind. The setters derive everything that depends
// only on settings (level, frame pair and weight, voice increments, pan gains)
// with the same arithmetic the per-sample step would use, so the step itself
// is table reads, shaping and sums.
#include "common/dsp/osc/osc_wavetable.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/base/numeric.h"
#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {

namespace {

// clamp that also maps NaN to the lower bound, so non-finite settings never
// reach the per-sample step.
float clampf(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

constexpr float kWarp = 1.299038f * 4.0f;  // 4 * 3*sqrt(3)/4: largest warp displacement 0.5 * amount

// Level for an increment of x cycles per sample:
// clamp(floor(log2(x * frame_len)), 0, levels - 1).
uint64_t choose_level(float x, uint64_t frame_len, uint64_t level_count) {
  if (x <= 0.0f || level_count <= 1) return 0;
  const float l = std::floor(std::log2(x * static_cast<float>(frame_len)));
  const int64_t i = saturating_cast<int64_t>(l);
  return static_cast<uint64_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(level_count - 1)));
}

// Per-voice detune ratio and pan gains, and the 1/sqrt(n) output scale.
void update_voices(WavetableOscillator& osc) {
  const uint64_t n = osc.voices;
  osc.gain = 1.0f / std::sqrt(static_cast<float>(n));
  if (n == 1) {
    osc.voice_ratio[0] = 1.0f;
    osc.gain_left[0] = 0.5f;
    osc.gain_right[0] = 0.5f;
    return;
  }
  const float d = clampf(osc.unison_detune, 0.0f, 1.0f);
  const float s = clampf(osc.unison_spread, 0.0f, 1.0f);
  for (uint64_t i = 0; i < n; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f;
    osc.voice_ratio[i] = std::exp2(2.0f * u * d / 12.0f);
    const float theta = u * s * 1.5707964f + 0.7853982f;
    osc.gain_left[i] = 0.70710677f * std::cos(theta);
    osc.gain_right[i] = 0.70710677f * std::sin(theta);
  }
}

// Increment, level and frame pair: everything that follows the pitch.
void update_pitch(WavetableOscillator& osc) {
  osc.inc = osc.frequency / osc.sample_rate;
  for (uint64_t i = 0; i < osc.voices; ++i) {
    osc.voice_inc[i] = osc.voices == 1 ? osc.inc : osc.inc * osc.voice_ratio[i];
  }
  const WavetableSource* t = osc.table.get();
  if (t == nullptr) return;
  const uint64_t frame_len = t->frame_len();
  const uint64_t level_count = t->level_count();
  const uint64_t frame_count = t->frame_count();
  osc.level = choose_level(std::max(osc.formant, 1.0f) * osc.inc, frame_len, level_count);
  osc.sampler_level = choose_level(osc.inc, frame_len, level_count);
  const float f = static_cast<float>(frame_count > 0 ? frame_count - 1 : 0);
  // With keytrack 0 the pitch term is +-0 (the frequency is finite), so the
  // logarithm is skipped.
  float fp = osc.position * f;
  if (osc.keytrack != 0.0f) fp = fp + std::log2(osc.frequency / 440.0f) * osc.keytrack * f * 0.5f;
  fp = std::clamp(fp, 0.0f, f * 0.99999f);
  if (!(fp >= 0.0f)) fp = 0.0f;  // NaN from a non-finite setting
  const auto i0 = saturating_cast<uint64_t>(fp);
  osc.frame0 = i0;
  osc.frame_t = fp - static_cast<float>(i0);
  osc.frame1 = std::min<uint64_t>(i0 + 1, frame_count > 0 ? frame_count - 1 : 0);
}

// Reads through the concrete table when there is one (no virtual call).
struct DirectRead {
  const Wavetable* t;
  float operator()(uint64_t frame, uint64_t level, float phase) const {
    return wavetable_read(*t, frame, level, phase);
  }
  // Two frames of one level at one phase in [0, 1): wavetable_read twice,
  // sharing the position and index arithmetic (same results).
  void pair(uint64_t f0, uint64_t f1, uint64_t level, float phase, float& a, float& b) const {
    const size_t level_count = t->levels.size();
    const uint64_t n = level_count == 0 ? 0 : t->levels[std::min<uint64_t>(level, level_count - 1)].frame_len;
    if (n == 0 || t->frame_count() == 0 || !std::has_single_bit(n) || !(phase >= 0.0f && phase < 1.0f)) {
      a = (*this)(f0, level, phase);
      b = (*this)(f1, level, phase);
      return;
    }
    const WavetableLevel& lv = t->levels[std::min<uint64_t>(level, level_count - 1)];
    const uint64_t last = t->frame_count() - 1;
    const float pos = static_cast<float>(n) * phase;
    const auto i = static_cast<uint64_t>(pos);  // pos is in [0, n]
    const float tt = pos - static_cast<float>(i);
    const uint64_t m = n - 1;
    const uint64_t j0 = i & m, j1 = (i + 1) & m, j2 = (i + 2) & m, jm = (i + m) & m;
    a = cubic(lv.samples.data() + std::min(f0, last) * n, j0, j1, j2, jm, tt);
    b = cubic(lv.samples.data() + std::min(f1, last) * n, j0, j1, j2, jm, tt);
  }
  static float cubic(const float* s, uint64_t j0, uint64_t j1, uint64_t j2, uint64_t jm, float t) {
    const float y0 = s[j0], y1 = s[j1], y2 = s[j2], ym1 = s[jm];
    const float c1 = 0.5f * y1 - 0.5f * ym1;
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
    return y0 + t * c1 + t * t * c2 + t * t * t * c3;
  }
};
struct SourceRead {
  const WavetableSource* t;
  float operator()(uint64_t frame, uint64_t level, float phase) const {
    return t->read(static_cast<uint32_t>(std::min<uint64_t>(frame, UINT32_MAX)),
                   static_cast<uint32_t>(std::min<uint64_t>(level, UINT32_MAX)), phase);
  }
  void pair(uint64_t f0, uint64_t f1, uint64_t level, float phase, float& a, float& b) const {
    a = (*this)(f0, level, phase);
    b = (*this)(f1, level, phase);
  }
};

template <typename Read>
StereoSample process_with(WavetableOscillator& osc, float pm, const Read& read) {
  if (osc.sampler_mode != 0 && osc.table->frame_count() == 1) {
    float sp = osc.sampler_phase + osc.inc;
    if (osc.sampler_mode == 1) {
      osc.sampler_phase = sp;
      if (sp >= 1.0f) return {};
    } else {
      sp = wrap_phase(sp);
      osc.sampler_phase = sp;
    }
    const float r = std::clamp(sp - std::trunc(sp), 0.0f, 1.0f);
    const float y = read(0, osc.sampler_level, r);
    return {y, y};
  }

  const uint64_t n = osc.voices;
  const float t = osc.frame_t;
  const float pm_cycles = pm * 0.05f;
  const float warp_h = kWarp * osc.skew_h;
  const float warp_v = kWarp * osc.skew_v;
  const float sat_num = 1.0f + 5.0f * osc.saturate;
  const float sat_k = 5.0f * osc.saturate;
  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float p = osc.phases[i];
    float w = p;
    if (osc.skew_h != 0.0f) w = p + warp_h * p * (p - 1.0f) * (2.0f * p - 1.0f);
    w = (w + pm_cycles) * osc.formant;
    const float r = wrap_phase(w);
    float a, b;
    read.pair(osc.frame0, osc.frame1, osc.level, r, a, b);
    float y = b * t + a * (1.0f - t);
    if (osc.skew_v != 0.0f) {
      const float m = std::fabs(y);
      y = y + warp_v * y * (m - 1.0f) * (2.0f * m - 1.0f);
    }
    if (osc.saturate > 0.0f) y = y * sat_num / (1.0f + sat_k * std::fabs(y));
    osc.phases[i] = wrap_phase(p + osc.voice_inc[i]);
    left += osc.gain_left[i] * y;
    right += osc.gain_right[i] * y;
  }
  return {left * osc.gain, right * osc.gain};
}

}  // namespace

WavetableOscillator wavetable_oscillator_new(float sample_rate) {
  WavetableOscillator osc;
  osc.sample_rate = sample_rate;
  update_voices(osc);
  update_pitch(osc);
  return osc;
}

void wavetable_oscillator_set_unison(WavetableOscillator& osc, uint64_t count, float detune) {
  const uint64_t n = count == 0 ? 1 : std::min<uint64_t>(count, kWavetableOscMaxVoices);
  for (uint64_t i = osc.voices; i < n; ++i) osc.phases[i] = random_unit();
  osc.voices = n;
  osc.unison_detune = clampf(detune, 0.0f, 1.0f);
  update_voices(osc);
  update_pitch(osc);
}

void wavetable_oscillator_set_unison_spread(WavetableOscillator& osc, float spread) {
  osc.unison_spread = clampf(spread, 0.0f, 1.0f);
  update_voices(osc);
}

void wavetable_oscillator_set_frequency(WavetableOscillator& osc, float hz) {
  osc.frequency = hz >= 0.1f ? hz : 0.1f;
  update_pitch(osc);
}

void wavetable_oscillator_set_position(WavetableOscillator& osc, float x) {
  osc.position = clampf(x, 0.0f, 1.0f);
  update_pitch(osc);
}

void wavetable_oscillator_set_skew(WavetableOscillator& osc, float x) { osc.skew_h = clampf(x, -1.0f, 1.0f); }

void wavetable_oscillator_set_formant(WavetableOscillator& osc, float x) {
  osc.formant = clampf(x, 0.25f, 4.0f);
  update_pitch(osc);
}

void wavetable_oscillator_set_skew_v(WavetableOscillator& osc, float x) { osc.skew_v = clampf(x, -1.0f, 1.0f); }

void wavetable_oscillator_set_saturate(WavetableOscillator& osc, float x) { osc.saturate = clampf(x, 0.0f, 1.0f); }

void wavetable_oscillator_set_keytrack(WavetableOscillator& osc, float x) {
  osc.keytrack = clampf(x, -1.0f, 1.0f);
  update_pitch(osc);
}

void wavetable_oscillator_set_sampler_mode(WavetableOscillator& osc, uint8_t mode) {
  osc.sampler_mode = std::min<uint8_t>(mode, 2);
  if (osc.sampler_mode != 0) osc.sampler_phase = 0.0f;
}

void wavetable_oscillator_set_table(WavetableOscillator& osc, WavetableHandle table) {
  osc.table = std::move(table);
  osc.wavetable = wavetable_of(osc.table);
  update_pitch(osc);
}

void wavetable_oscillator_reset(WavetableOscillator& osc) {
  for (uint64_t i = 0; i < osc.voices; ++i) osc.phases[i] = random_unit();
}

void wavetable_oscillator_reset_phase(WavetableOscillator& osc) {
  for (uint64_t i = 0; i < osc.voices; ++i) osc.phases[i] = 0.0f;
}

StereoSample wavetable_oscillator_process(WavetableOscillator& osc, float pm) {
  if (!osc.table) return {};
  if (osc.wavetable != nullptr) return process_with(osc, pm, DirectRead{osc.wavetable});
  return process_with(osc, pm, SourceRead{osc.table.get()});
}

void wavetable_oscillator_render(WavetableOscillator& osc, const float* pm, float* left, float* right, size_t n) {
  if (!osc.table) {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    return;
  }
  if (osc.wavetable != nullptr) {
    const DirectRead read{osc.wavetable};
    for (size_t i = 0; i < n; ++i) {
      const StereoSample s = process_with(osc, pm != nullptr ? pm[i] : 0.0f, read);
      left[i] = s.left;
      right[i] = s.right;
    }
  } else {
    const SourceRead read{osc.table.get()};
    for (size_t i = 0; i < n; ++i) {
      const StereoSample s = process_with(osc, pm != nullptr ? pm[i] : 0.0f, read);
      left[i] = s.left;
      right[i] = s.right;
    }
  }
}

}  // namespace orvane::dsp
