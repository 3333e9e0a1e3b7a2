#include "plugins/kick/dsp/osc_modulated.h"

#include <algorithm>
#include <cmath>

#include "common/base/fatal.h"

namespace orvane::dsp {

namespace {

enum Curve { kPitch = 0, kAmp, kCutoff, kQ, kPitchShift, kFreq };

}  // namespace

ModulatedOscillator modulated_oscillator_new(Oscillator oscillator) {
  ModulatedOscillator m;
  m.oscillator = std::move(oscillator);
  return m;
}

void modulated_oscillator_prepare(ModulatedOscillator& m, size_t max_frames) {
  for (auto& c : m.curves) c.resize(std::max(c.size(), max_frames));
}

void modulated_oscillator_process(ModulatedOscillator& m, std::span<float> out, size_t n,
                                  std::optional<std::span<const float>> modulation) {
  modulated_oscillator_process_range(m, out, 0, n, n, modulation);
}

void modulated_oscillator_process_range(ModulatedOscillator& m, std::span<float> out, size_t first, size_t n,
                                        size_t total, std::optional<std::span<const float>> modulation) {
  modulated_oscillator_source_range(m, out, first, n, total, modulation);
  if (n == 0 || total == 0) return;
  modulated_oscillator_filter_range(m, out.data(), n);
  modulated_oscillator_shape_range(m, out.data(), n);
}

void modulated_oscillator_source_range(ModulatedOscillator& m, std::span<float> out, size_t first, size_t n,
                                       size_t total, std::optional<std::span<const float>> modulation) {
  if (n > out.size()) fatal("index out of bounds");
  if (n == 0 || total == 0) return;
  modulated_oscillator_prepare(m, n);
  const float step = 1.0f / static_cast<float>(total);

  // Absent curves leave the frequency and gains unchanged: 1.0 as a factor,
  // 0.0 octaves for the frequency curve in octave mode.
  for (int c = 0; c < 6; ++c) {
    const float neutral = (c == kFreq && m.freq_env_mode != 0) ? 0.0f : 1.0f;
    std::fill_n(m.curves[c].begin(), n, neutral);
  }
  const auto cubic = [&](const std::optional<Envelope>& env, int c) {
    if (env) fill_from_envelope_at(*env, m.curves[c].data(), first, n, step);
  };
  const auto linear = [&](const std::optional<Envelope>& env, int c) {
    if (env) fill_from_envelope_linear_at(*env, m.curves[c].data(), first, n, step);
  };
  cubic(m.pitch_env, kPitch);
  linear(m.amp_env, kAmp);
  cubic(m.filter_cutoff_env, kCutoff);
  cubic(m.filter_q_env, kQ);
  cubic(m.pitch_shift_env, kPitchShift);
  linear(m.freq_env, kFreq);

  const float f0 = m.use_note == 1
                       ? 440.0f * static_cast<float>(std::pow(2.0, (static_cast<double>(m.note) - 69.0) / 12.0))
                       : m.base_freq_hz;
  // The stages run one after the other over the range, each in its own loop:
  // frequency, oscillator and level, filter settings (then, in the other
  // half, filter and shaper).
  float* hz = m.curves[kPitch].data();
  const float* shift = m.curves[kPitchShift].data();
  const float* freq = m.curves[kFreq].data();
  if (m.freq_env_mode != 0) {
    for (size_t i = 0; i < n; ++i) hz[i] = hz[i] * f0 * std::exp2(freq[i]) * shift[i];
  } else {
    for (size_t i = 0; i < n; ++i) hz[i] = hz[i] * f0 * freq[i] * shift[i];
  }

  const float* amp = m.curves[kAmp].data();
  const size_t modulated = modulation ? std::min(n, modulation->size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    oscillator_set_frequency(m.oscillator, hz[i]);
    const float pm = i < modulated ? m.fm_amount * (*modulation)[i] : 0.0f;
    const float s = oscillator_process_mono(m.oscillator, pm, 0.0f, 0.0f);
    out[i] = s * m.amplitude * amp[i];
  }

  if (m.filter) {
    float* cutoff = m.curves[kCutoff].data();
    float* q = m.curves[kQ].data();
    for (size_t i = 0; i < n; ++i) {
      cutoff[i] = m.cutoff_hz * cutoff[i];
      q[i] = m.resonance * q[i];
    }
  }
}

const float* modulated_oscillator_cutoffs(const ModulatedOscillator& m) { return m.curves[kCutoff].data(); }

const float* modulated_oscillator_resonances(const ModulatedOscillator& m) { return m.curves[kQ].data(); }

SvfDriveFilter* modulated_oscillator_svf(ModulatedOscillator& m) {
  return m.filter ? std::get_if<SvfDriveFilter>(&m.filter->state) : nullptr;
}

void modulated_oscillator_filter_range(ModulatedOscillator& m, float* out, size_t n) {
  if (!m.filter || n == 0) return;
  const float* cutoff = modulated_oscillator_cutoffs(m);
  const float* q = modulated_oscillator_resonances(m);
  if (SvfDriveFilter* svf = modulated_oscillator_svf(m)) {
    svf_drive_process_following(*svf, out, out, n, cutoff, q, kModulatedFilterTangent);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    filter_set_cutoff(*m.filter, cutoff[i]);
    filter_set_resonance(*m.filter, q[i]);
    filter_set_params(*m.filter, 1, cutoff[i], q[i]);
    out[i] = filter_process(*m.filter, out[i]);
  }
}

void modulated_oscillator_shape_range(ModulatedOscillator& m, float* out, size_t n) {
  if (m.distortion && m.distortion->drive >= 1e-6f)
    kick_distortion_process_block(*m.distortion, out, n, m.distortion->drive);
}

}  // namespace orvane::dsp
