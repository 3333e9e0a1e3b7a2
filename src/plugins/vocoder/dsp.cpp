#include "plugins/vocoder/dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "common/framework/ports_ext.h"

namespace orvane::vocoder {

namespace {

float random_bipolar(dsp::Pcg32& g) { return 2.0f * dsp::unit_from_word(g.next_u32()) - 1.0f; }

double band_ratio() { return std::pow(static_cast<double>(kHighestHz) / kLowestHz, 1.0 / (kBands - 1)); }

// The response of one biquad at hz.
std::complex<double> response(const dsp::BiquadFilter& f, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  return (static_cast<double>(f.b0) + static_cast<double>(f.b1) * z1 + static_cast<double>(f.b2) * z2) /
         (1.0 + static_cast<double>(f.a1) * z1 + static_cast<double>(f.a2) * z2);
}

void map_bands(VocoderDsp& dsp, float shift) {
  const double offset = std::log(static_cast<double>(shift)) / std::log(band_ratio());
  for (int k = 0; k < kBands; ++k) {
    const double p = k - offset;
    if (p < 0.0 || p > kBands - 1) {
      dsp.source[k] = -1;
      dsp.source_frac[k] = 0.0f;
      continue;
    }
    const int lower = std::min(static_cast<int>(p), kBands - 2);
    dsp.source[k] = lower;
    dsp.source_frac[k] = static_cast<float>(p - lower);
  }
  dsp.last_shift = shift;
}

constexpr uint32_t kGainInterval = 16;

__m128 splat(float v) { return _mm_set1_ps(v); }
__m128 select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
__m128 abs_of(__m128 v) { return _mm_andnot_ps(splat(-0.0f), v); }

// Band k's gains on its input band and its noise band, the correction and
// the band's polarity included (see dsp.h), from the envelopes as they
// stand. The wanted envelopes are gathered first; the rest runs four bands
// per vector operation, choosing with masks (the denominators held above the
// floor, so that a choice not taken never divides by zero).
void update_gains(const VocoderDsp& dsp, float* input_gain, float* noise_gain) {
  alignas(16) float wanted[kBands];
  for (int k = 0; k < kBands; ++k) {
    const int src = dsp.source[k];
    wanted[k] = src < 0 ? 0.0f : dsp.envelope[src] + dsp.source_frac[k] * (dsp.envelope[src + 1] - dsp.envelope[src]);
  }
  const __m128 floor = splat(kFloor), max_gain = splat(kMaxGain), one = splat(1.0f);
  for (int k = 0; k < kBands; k += 4) {
    const __m128 w = _mm_load_ps(wanted + k), own = _mm_load_ps(&dsp.envelope[k]);
    const __m128 carrier = _mm_load_ps(&dsp.carrier_envelope[k]), correction = _mm_load_ps(&dsp.correction[k]);
    const __m128 heard = _mm_cmpgt_ps(w, floor);
    const __m128 r = own / _mm_max_ps(w, floor);
    const __m128 share = select(_mm_cmplt_ps(own, w), r * r, one);
    const __m128 signed_correction = correction * _mm_load_ps(&dsp.polarity[k]);
    const __m128 own_gain = share * _mm_min_ps(w / _mm_max_ps(own, floor), max_gain) * signed_correction;
    const __m128 carrier_gain =
        (one - share) * _mm_min_ps(w / _mm_max_ps(carrier, floor), max_gain) * signed_correction;
    const __m128 use_own = _mm_and_ps(heard, _mm_cmpgt_ps(own, floor));
    const __m128 use_carrier = _mm_and_ps(heard, _mm_and_ps(_mm_cmplt_ps(share, one), _mm_cmpgt_ps(carrier, floor)));
    _mm_store_ps(input_gain + k, _mm_and_ps(use_own, own_gain));
    _mm_store_ps(noise_gain + k, _mm_and_ps(use_carrier, carrier_gain));
  }
}

}  // namespace

VocoderDsp vocoder_new(float sample_rate) {
  VocoderDsp dsp;
  dsp.sample_rate = sample_rate;
  const double r = band_ratio();
  const float q = static_cast<float>(1.0 / (std::sqrt(r) - 1.0 / std::sqrt(r)));
  for (int k = 0; k < kBands; ++k) {
    // Bands above the host's Nyquist frequency stay silent at low rates.
    dsp.centre[k] = static_cast<float>(kLowestHz * std::pow(r, k));
    dsp.bands[k] = dsp::biquad_new(dsp::FilterTypeCode::Bp12, sample_rate);
    dsp::biquad_set_params(dsp.bands[k], 1, dsp.centre[k], q);
    dsp::biquad_process(dsp.bands[k], 0.0f);  // settles the one-sample ramp
    dsp::biquad_reset(dsp.bands[k]);
    dsp.analysis1.set(k, dsp.bands[k]);
    dsp.analysis2.set(k, dsp.bands[k]);
    dsp.carrier1.set(k, dsp.bands[k]);
    dsp.carrier2.set(k, dsp.bands[k]);
    dsp.polarity[k] = k % 2 == 0 ? 1.0f : -1.0f;
  }
  // Each band's correction: the inverse RMS of the bank's summed response
  // over the band's share of the spectrum (between the geometric midpoints
  // to its neighbours), so that band energies come back as they went in.
  for (int j = 0; j < kBands; ++j) {
    const double lo = dsp.centre[j] / std::sqrt(r), hi = dsp.centre[j] * std::sqrt(r);
    constexpr int kPoints = 16;
    double power = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      const double hz = lo * std::pow(hi / lo, (p + 0.5) / kPoints);
      std::complex<double> sum = 0.0;
      for (int k = 0; k < kBands; ++k) {
        const std::complex<double> h = response(dsp.bands[k], hz, sample_rate);
        sum += static_cast<double>(dsp.polarity[k]) * h * h;
      }
      power += std::norm(sum);
    }
    const double rms = std::sqrt(power / kPoints);
    dsp.correction[j] = rms > 1e-6 ? static_cast<float>(1.0 / rms) : 1.0f;
  }
  dsp.follower_coefficient = std::exp(-1.0f / (kFollowerMs * 0.001f * sample_rate));
  return dsp;
}

void vocoder_reset(VocoderDsp& dsp) {
  dsp.analysis1.clear();
  dsp.analysis2.clear();
  dsp.carrier1.clear();
  dsp.carrier2.clear();
  dsp.envelope.fill(0.0f);
  dsp.carrier_envelope.fill(0.0f);
  dsp.last_shift = -1.0f;
}

void vocoder_process(VocoderDsp& dsp, float shift, float mix, const float* in, float* out, uint32_t n) {
  if (n == 0) return;
  if (shift != dsp.last_shift) map_bands(dsp, shift);
  if (!dsp.primed) {
    dsp.mix = mix;
    dsp.primed = true;
  }
  const float mix_step = (mix - dsp.mix) / static_cast<float>(n);
  float m_glide = dsp.mix;
  const __m128 a = splat(dsp.follower_coefficient);
  alignas(16) float input_gain[kBands], noise_gain[kBands];
  constexpr uint32_t kChunk = 64;
  float white[kChunk];
  for (uint32_t first = 0; first < n; first += kChunk) {
    const uint32_t m = std::min(kChunk, n - first);
    for (uint32_t i = 0; i < m; ++i) white[i] = random_bipolar(dsp.noise);
    for (uint32_t i = 0; i < m; ++i) {
      // The gains follow envelopes smoothed over 10 ms: every kGainInterval
      // samples is often enough.
      if ((first + i) % kGainInterval == 0) update_gains(dsp, input_gain, noise_gain);
      const float x = in[first + i];
      const __m128 xs = splat(x), ws = splat(white[i]);
      // Each group of four bands through its filters, its followers and its
      // share of the output, without leaving the registers.
      __m128 wet = _mm_setzero_ps();
      for (int k = 0; k < kBands; k += 4) {
        __m128 split, noise;
        vocoder_band_group(dsp, k, xs, ws, split, noise);
        const __m128 s = abs_of(split), c = abs_of(noise);
        _mm_store_ps(&dsp.envelope[k], s + a * (_mm_load_ps(&dsp.envelope[k]) - s));
        _mm_store_ps(&dsp.carrier_envelope[k], c + a * (_mm_load_ps(&dsp.carrier_envelope[k]) - c));
        wet += split * _mm_load_ps(input_gain + k) + noise * _mm_load_ps(noise_gain + k);
      }
      wet += _mm_movehl_ps(wet, wet);
      wet += _mm_shuffle_ps(wet, wet, 1);
      m_glide += mix_step;
      out[first + i] = x + m_glide * (wet[0] - x);
    }
  }
  dsp.mix = mix;
}

uint32_t vocoder_tail_samples(double mix, double sample_rate) {
  if (!(mix > 0.0)) return 0;
  const double r = band_ratio();
  const double q = 1.0 / (std::sqrt(r) - 1.0 / std::sqrt(r));
  const double tau = 2.0 * q / (2.0 * std::numbers::pi * kLowestHz);
  // Two equal sections in a row: the envelope carries a factor t / tau,
  // which a further 4 time constants cover down to -90 dB.
  const double pair = ring_seconds(tau, 90.0) + 4.0 * tau;
  const double follower = ring_seconds(kFollowerMs * 0.001, 90.0);
  return tail_seconds_to_samples(2.0 * pair + follower, sample_rate);
}

}  // namespace orvane::vocoder
