#include "plugins/vocoder/dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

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

// Band k's gains on its input band and its noise band, the correction
// included (see dsp.h).
void update_gains(const VocoderDsp& dsp, std::array<float, kBands>& input_gain, std::array<float, kBands>& noise_gain) {
  for (int k = 0; k < kBands; ++k) {
    input_gain[k] = 0.0f;
    noise_gain[k] = 0.0f;
    const int src = dsp.source[k];
    if (src < 0) continue;
    const float f = dsp.source_frac[k];
    const float wanted =
        f == 0.0f ? dsp.envelope[src] : dsp.envelope[src] + f * (dsp.envelope[src + 1] - dsp.envelope[src]);
    if (!(wanted > kFloor)) continue;
    const float own = dsp.envelope[k];
    float share = 1.0f;
    if (own < wanted) {
      const float r = own / wanted;
      share = r * r;
    }
    if (own > kFloor) input_gain[k] = share * std::min(wanted / own, kMaxGain) * dsp.correction[k];
    const float carrier = dsp.carrier_envelope[k];
    if (share < 1.0f && carrier > kFloor)
      noise_gain[k] = (1.0f - share) * std::min(wanted / carrier, kMaxGain) * dsp.correction[k];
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
    dsp.carrier.set(k, dsp.bands[k]);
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
        sum += (k % 2 == 0 ? 1.0 : -1.0) * h * h;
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
  dsp.carrier.clear();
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
  float m = dsp.mix;
  const float a = dsp.follower_coefficient;
  alignas(32) std::array<float, kBands> feed, half, split, noise, input_gain, noise_gain;
  for (uint32_t i = 0; i < n; ++i) {
    const float x = in[i];
    const float white = random_bipolar(dsp.noise);
    feed.fill(x);
    dsp.analysis1.process(feed.data(), half.data());
    dsp.analysis2.process(half.data(), split.data());
    feed.fill(white);
    dsp.carrier.process(feed.data(), noise.data());
    for (int k = 0; k < kBands; ++k) {
      const float s = std::fabs(split[k]);
      dsp.envelope[k] = s + a * (dsp.envelope[k] - s);
      const float c = std::fabs(noise[k]);
      dsp.carrier_envelope[k] = c + a * (dsp.carrier_envelope[k] - c);
    }
    // Every other band inverted: neighbours add where their skirts cross.
    for (int k = 1; k < kBands; k += 2) split[k] = -split[k];
    // The gains follow envelopes smoothed over 10 ms: every kGainInterval
    // samples is often enough.
    if (i % kGainInterval == 0) update_gains(dsp, input_gain, noise_gain);
    float wet = 0.0f;
    for (int k = 0; k < kBands; ++k) wet += split[k] * input_gain[k] + noise[k] * noise_gain[k];
    m += mix_step;
    out[i] = x + m * (wet - x);
  }
  dsp.mix = mix;
}

}  // namespace orvane::vocoder
