#include "common/dsp/filter_svf_drive.h"

#include <algorithm>
#include <cmath>

namespace orvane::dsp {
namespace {

// Brings the cached targets to (cutoff, resonance). Skipped targets that are
// not finite leave the previous ones in place.
void update_targets(SvfDriveFilter& f, float cutoff, float resonance) {
  if (cutoff == f.target_cutoff && resonance == f.target_resonance && f.sample_rate == f.target_rate) {
    return;
  }
  f.target_rate = f.sample_rate;
  f.target_cutoff = cutoff;
  f.target_resonance = resonance;
  const float g = std::tan(kFilterPi * filter_cutoff_ratio(cutoff, f.sample_rate));
  const float k = 1.0f / filter_q_floor(resonance);
  if (std::isfinite(g)) f.g_target = g;
  if (std::isfinite(k)) f.k_target = k;
}

// The two stages on the shaped input u with coefficients g, k and stage
// gain a, moving the four states; the output before the output gain.
[[gnu::always_inline]] inline float svf_stages(float g, float k, float a, FilterTypeCode mode, float& b1, float& l1,
                                               float& b2, float& l2, float u) {
  const float bp1 = ((u - l1) * g + b1) * a;
  const float lp1 = g * bp1 + l1;
  b1 = 2.0f * bp1 - b1;
  l1 = 2.0f * lp1 - l1;
  const float notch1 = u - k * bp1;
  const float hp1 = notch1 - lp1;

  // The second stage runs in every mode, so its states stay warm.
  const float w = mode == FilterTypeCode::Hp24 ? hp1 : lp1;
  const float bp2 = ((w - l2) * g + b2) * a;
  const float lp2 = g * bp2 + l2;
  b2 = 2.0f * bp2 - b2;
  l2 = 2.0f * lp2 - l2;
  const float hp2 = (w - k * bp2) - lp2;

  switch (mode) {
    case FilterTypeCode::Lp24:
      return lp2;
    case FilterTypeCode::Bp24:
    case FilterTypeCode::Hp24:
      return hp2;
    case FilterTypeCode::Notch:
      return notch1;
    case FilterTypeCode::Peak:
      return notch1 - (lp1 + lp1);
    default:
      return u;
  }
}

}  // namespace

SvfDriveFilter svf_drive_new(float sample_rate, float cutoff, FilterTypeCode type) {
  SvfDriveFilter f;
  f.sample_rate = sample_rate;
  f.cutoff = cutoff;
  f.filter_type = type;
  // The first ramp starts from zero coefficients and reaches the defaults in
  // one sample; an unusable rate leaves a zero cutoff coefficient.
  update_targets(f, cutoff, 0.7f);
  f.g_step = f.g_target;
  f.k_step = f.k_target;
  f.ramp_left = 1;
  return f;
}

void svf_drive_set_params(SvfDriveFilter& f, uint64_t samples, float cutoff, float resonance) {
  update_targets(f, cutoff, resonance);
  const float n = filter_ramp_length(samples);
  f.g_step = (f.g_target - f.g) / n;
  f.k_step = (f.k_target - f.k) / n;
  f.ramp_left = std::max<uint64_t>(samples, 1);
}

bool svf_drive_holds(const SvfDriveFilter& f, float cutoff, float resonance) {
  return cutoff == f.target_cutoff && resonance == f.target_resonance && f.sample_rate == f.target_rate &&
         f.g == f.g_target && f.k == f.k_target && (f.ramp_left == 0 || (f.g_step == 0.0f && f.k_step == 0.0f));
}

void svf_drive_reset(SvfDriveFilter& f) {
  f.band_state1 = f.low_state1 = f.band_state2 = f.low_state2 = 0.0f;
  update_targets(f, f.cutoff, f.resonance);
  f.g = f.g_target;
  f.k = f.k_target;
  f.g_step = f.k_step = 0.0f;
  f.ramp_left = 0;
}

float svf_drive_process(SvfDriveFilter& f, float x) {
  const FilterTypeCode mode = f.filter_type;
  if (mode == FilterTypeCode::Off) return x;
  if (f.ramp_left != 0) {
    f.g += f.g_step;
    f.k += f.k_step;
    --f.ramp_left;
  }
  const float gain = f.output_gain.get(f.gain_db);
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  if (f.g != f.gain_g || f.k != f.gain_k) {
    f.gain_g = f.g;
    f.gain_k = f.k;
    f.stage_gain = 1.0f / ((f.g + f.k) * f.g + 1.0f);
  }
  return svf_stages(f.g, f.k, f.stage_gain, mode, f.band_state1, f.low_state1, f.band_state2, f.low_state2, u) *
         gain;
}

namespace {

// The held coefficients and the per-call constants of one filter.
struct HeldSvf {
  float g, k, a, gain, drive;
  FilterTypeCode mode;
  FilterSubtype subtype;
};

HeldSvf hold(SvfDriveFilter& f, std::size_t n) {
  // The zero steps add nothing; only the count runs down.
  if (f.ramp_left != 0) {
    f.g += f.g_step;
    f.k += f.k_step;
    f.ramp_left = f.ramp_left > n ? f.ramp_left - n : 0;
  }
  if (f.g != f.gain_g || f.k != f.gain_k) {
    f.gain_g = f.g;
    f.gain_k = f.k;
    f.stage_gain = 1.0f / ((f.g + f.k) * f.g + 1.0f);
  }
  return {f.g, f.k, f.stage_gain, f.output_gain.get(f.gain_db), f.drive, f.filter_type, f.subtype};
}

// One sample of svf_drive_process with the coefficients held.
[[gnu::always_inline]] inline float held_step(const HeldSvf& h, float& b1, float& l1, float& b2, float& l2,
                                              float x) {
  const float u = h.subtype == FilterSubtype::Clean ? x : filter_drive_shape(x, h.subtype, h.drive);
  return svf_stages(h.g, h.k, h.a, h.mode, b1, l1, b2, l2, u) * h.gain;
}

}  // namespace

void svf_drive_process_pair(SvfDriveFilter& left, SvfDriveFilter& right, const float* in_left,
                            const float* in_right, float* out_left, float* out_right, std::size_t n) {
  if (n == 0) return;
  const auto per_sample = [](const SvfDriveFilter& f) {
    const bool moving = f.ramp_left != 0 && (f.g_step != 0.0f || f.k_step != 0.0f);
    return moving || f.filter_type == FilterTypeCode::Off;
  };
  if (per_sample(left) || per_sample(right)) {
    // Off passes the input and touches nothing; moving coefficients step per
    // sample.
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] = svf_drive_process(left, in_left[i]);
      out_right[i] = svf_drive_process(right, in_right[i]);
    }
    return;
  }
  const HeldSvf hl = hold(left, n);
  const HeldSvf hr = hold(right, n);
  float lb1 = left.band_state1, ll1 = left.low_state1, lb2 = left.band_state2, ll2 = left.low_state2;
  float rb1 = right.band_state1, rl1 = right.low_state1, rb2 = right.band_state2, rl2 = right.low_state2;
  for (std::size_t i = 0; i < n; ++i) {
    const float yl = held_step(hl, lb1, ll1, lb2, ll2, in_left[i]);
    const float yr = held_step(hr, rb1, rl1, rb2, rl2, in_right[i]);
    out_left[i] = yl;
    out_right[i] = yr;
  }
  left.band_state1 = lb1, left.low_state1 = ll1, left.band_state2 = lb2, left.low_state2 = ll2;
  right.band_state1 = rb1, right.low_state1 = rl1, right.band_state2 = rb2, right.low_state2 = rl2;
}

namespace {

// The shaped input of one sample: the drive shaper only where it does
// something, so the clean case costs no call.
[[gnu::always_inline]] inline float shaped_input(const SvfDriveFilter& f, float x) {
  return f.subtype == FilterSubtype::Clean ? x : filter_drive_shape(x, f.subtype, f.drive);
}

// The stage gain of g and k as svf_drive_process caches it: recomputed when
// either moved (a NaN always counts as moved), so the value is always that of
// the current coefficients.
[[gnu::always_inline]] inline void update_stage_gain(float g, float k, float& gain_g, float& gain_k, float& a) {
  if (g != gain_g || k != gain_k) {
    gain_g = g;
    gain_k = k;
    a = 1.0f / ((g + k) * g + 1.0f);
  }
}

}  // namespace

void svf_drive_process_block(SvfDriveFilter& f, const float* in, float* out, std::size_t n) {
  const FilterTypeCode mode = f.filter_type;
  if (mode == FilterTypeCode::Off) {
    if (in != out) std::copy_n(in, n, out);
    return;
  }
  if (n == 0) return;
  const float gain = f.output_gain.get(f.gain_db);
  float g = f.g, k = f.k, gain_g = f.gain_g, gain_k = f.gain_k, a = f.stage_gain;
  uint64_t ramp = f.ramp_left;
  float b1 = f.band_state1, l1 = f.low_state1, b2 = f.band_state2, l2 = f.low_state2;
  for (std::size_t i = 0; i < n; ++i) {
    if (ramp != 0) {
      g += f.g_step;
      k += f.k_step;
      --ramp;
    }
    update_stage_gain(g, k, gain_g, gain_k, a);
    out[i] = svf_stages(g, k, a, mode, b1, l1, b2, l2, shaped_input(f, in[i])) * gain;
  }
  f.g = g, f.k = k, f.gain_g = gain_g, f.gain_k = gain_k, f.stage_gain = a, f.ramp_left = ramp;
  f.band_state1 = b1, f.low_state1 = l1, f.band_state2 = b2, f.low_state2 = l2;
}

void svf_drive_process_following(SvfDriveFilter& f, const float* in, float* out, std::size_t n, const float* cutoff,
                                 const float* resonance) {
  if (n == 0) return;
  const FilterTypeCode mode = f.filter_type;
  const float rate = f.sample_rate;
  const float gain = mode == FilterTypeCode::Off ? 1.0f : f.output_gain.get(f.gain_db);
  float g = f.g, k = f.k, gain_g = f.gain_g, gain_k = f.gain_k, a = f.stage_gain;
  float g_target = f.g_target, k_target = f.k_target;
  float b1 = f.band_state1, l1 = f.low_state1, b2 = f.band_state2, l2 = f.low_state2;
  float g_step = f.g_step, k_step = f.k_step;
  // A target whose cutoff, resonance and rate equal the last ones is the one
  // computed from them, so computing every target gives what the cache would;
  // a target that is not finite leaves the previous one, as there.
  constexpr std::size_t kPass = 64;
  float g_targets[kPass];
  float k_targets[kPass];
  for (std::size_t start = 0; start < n; start += kPass) {
    const std::size_t m = std::min(kPass, n - start);
    const float* c = cutoff + start;
    const float* r = resonance + start;
    for (std::size_t i = 0; i < m; ++i) {
      g_targets[i] = std::tan(kFilterPi * filter_cutoff_ratio(c[i], rate));
      k_targets[i] = 1.0f / filter_q_floor(r[i]);
    }
    const float* x = in + start;
    float* y = out + start;
    if (mode == FilterTypeCode::Off) {
      // Off processes nothing: the coefficients stay and each retarget
      // leaves its one-sample ramp pending.
      for (std::size_t i = 0; i < m; ++i) {
        if (std::isfinite(g_targets[i])) g_target = g_targets[i];
        if (std::isfinite(k_targets[i])) k_target = k_targets[i];
        if (y != x) y[i] = x[i];
      }
      g_step = g_target - g;
      k_step = k_target - k;
      continue;
    }
    for (std::size_t i = 0; i < m; ++i) {
      if (std::isfinite(g_targets[i])) g_target = g_targets[i];
      if (std::isfinite(k_targets[i])) k_target = k_targets[i];
      // A ramp of one sample: the step is the whole distance.
      g_step = g_target - g;
      k_step = k_target - k;
      g += g_step;
      k += k_step;
      update_stage_gain(g, k, gain_g, gain_k, a);
      y[i] = svf_stages(g, k, a, mode, b1, l1, b2, l2, shaped_input(f, x[i])) * gain;
    }
  }
  f.cutoff = f.target_cutoff = cutoff[n - 1];
  f.resonance = f.target_resonance = resonance[n - 1];
  f.target_rate = rate;
  f.g_target = g_target, f.k_target = k_target, f.g_step = g_step, f.k_step = k_step;
  f.ramp_left = mode == FilterTypeCode::Off ? 1 : 0;
  f.g = g, f.k = k, f.gain_g = gain_g, f.gain_k = gain_k, f.stage_gain = a;
  f.band_state1 = b1, f.low_state1 = l1, f.band_state2 = b2, f.low_state2 = l2;
}

}  // namespace orvane::dsp
