#include "plugins/formant/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/framework/ports_ext.h"

namespace orvane::formant {

const std::array<Vowel, kVowels> kVowelTable = {{
    {"A", {600, 1040, 2250, 2450, 2750}, {0, -7, -9, -9, -20}},
    {"E", {400, 1620, 2400, 2800, 3100}, {0, -12, -9, -12, -18}},
    {"I", {250, 1750, 2600, 3050, 3340}, {0, -30, -16, -22, -28}},
    {"O", {400, 750, 2400, 2600, 2900}, {0, -11, -21, -20, -40}},
    {"U", {350, 600, 2400, 2675, 2950}, {0, -20, -32, -28, -36}},
}};

FormantSet formants_at(double vowel) {
  const double v = std::clamp(vowel, 0.0, static_cast<double>(kVowels - 1));
  const int i = std::min(static_cast<int>(v), kVowels - 2);
  const double t = v - i;
  FormantSet set;
  for (int k = 0; k < kFormants; ++k) {
    const Vowel& a = kVowelTable[i];
    const Vowel& b = kVowelTable[i + 1];
    set.hz[k] = static_cast<float>(a.hz[k] + (b.hz[k] - a.hz[k]) * t);
    const double db = a.db[k] + (b.db[k] - a.db[k]) * t;
    set.gain[k] = static_cast<float>(std::pow(10.0, db / 20.0));
  }
  return set;
}

FormantDsp formant_new(float sample_rate) {
  FormantDsp dsp;
  dsp.sample_rate = sample_rate;
  for (auto& b : dsp.bands) b = dsp::biquad_new(dsp::FilterTypeCode::Bp12, sample_rate);
  return dsp;
}

void formant_reset(FormantDsp& dsp) {
  for (auto& b : dsp.bands) dsp::biquad_reset(b);
}

void formant_process(FormantDsp& dsp, const FormantSettings& s, const float* in, float* out, uint32_t n) {
  if (n == 0) return;
  const FormantSet set = formants_at(s.vowel);
  const float gain = static_cast<float>(std::pow(10.0, s.gain_db / 20.0));
  const float q = static_cast<float>(s.q);
  // The first block starts where it is set; later ones glide across the block.
  const uint64_t ramp = dsp.primed ? n : 1;
  for (int k = 0; k < kFormants; ++k) dsp::biquad_set_params(dsp.bands[k], ramp, set.hz[k], q);
  if (!dsp.primed) {
    for (int k = 0; k < kFormants; ++k) dsp.level[k] = set.gain[k];
    dsp.gain = gain;
    dsp.primed = true;
  }
  std::array<float, kFormants> level_step;
  for (int k = 0; k < kFormants; ++k) level_step[k] = (set.gain[k] - dsp.level[k]) / static_cast<float>(n);
  const float gain_step = (gain - dsp.gain) / static_cast<float>(n);
  std::array<float, kFormants> level = dsp.level;
  float g = dsp.gain;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = in[i];
    float sum = 0.0f;
    for (int k = 0; k < kFormants; ++k) {
      level[k] += level_step[k];
      sum += level[k] * dsp::biquad_process(dsp.bands[k], x);
    }
    g += gain_step;
    out[i] = sum * g;
  }
  dsp.level = set.gain;
  dsp.gain = gain;
}

uint32_t formant_tail_samples(const FormantSettings& s, double sample_rate) {
  const FormantSet set = formants_at(s.vowel);
  const double lowest = *std::min_element(set.hz.begin(), set.hz.end());
  const double q = std::isfinite(s.q) ? std::max(s.q, 0.1) : 40.0;
  const double tau = 2.0 * q / (2.0 * std::numbers::pi * lowest);
  const double gain = std::isfinite(s.gain_db) ? std::max(s.gain_db, 0.0) : 0.0;
  return tail_seconds_to_samples(ring_seconds(tau, 90.0 + gain), sample_rate);
}

}  // namespace orvane::formant
