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
  const float g = f.g;
  const float k = f.k;
  const float gain = f.output_gain.get(f.gain_db);
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  const float a = 1.0f / ((g + k) * g + 1.0f);

  const float bp1 = ((u - f.low_state1) * g + f.band_state1) * a;
  const float lp1 = g * bp1 + f.low_state1;
  f.band_state1 = 2.0f * bp1 - f.band_state1;
  f.low_state1 = 2.0f * lp1 - f.low_state1;
  const float notch1 = u - k * bp1;
  const float hp1 = notch1 - lp1;

  // The second stage runs in every mode, so its states stay warm.
  const float w = mode == FilterTypeCode::Hp24 ? hp1 : lp1;
  const float bp2 = ((w - f.low_state2) * g + f.band_state2) * a;
  const float lp2 = g * bp2 + f.low_state2;
  f.band_state2 = 2.0f * bp2 - f.band_state2;
  f.low_state2 = 2.0f * lp2 - f.low_state2;
  const float hp2 = (w - k * bp2) - lp2;

  float y;
  switch (mode) {
    case FilterTypeCode::Lp24:
      y = lp2;
      break;
    case FilterTypeCode::Bp24:
      y = hp2;
      break;
    case FilterTypeCode::Hp24:
      y = hp2;
      break;
    case FilterTypeCode::Notch:
      y = notch1;
      break;
    case FilterTypeCode::Peak:
      y = notch1 - (lp1 + lp1);
      break;
    default:
      y = u;
      break;
  }
  return y * gain;
}

}  // namespace orvane::dsp
