#include "plugins/kick/dsp/noise.h"

#include <algorithm>
#include <vector>

#include "common/base/fatal.h"
#include "plugins/kick/dsp/kick_shapes.h"

namespace orvane::kick {

namespace {

uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint32_t next(std::array<uint32_t, 4>& s) {
  const uint32_t result = s[0] + s[3];
  const uint32_t t = s[1] << 9;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 11);
  return result;
}

dsp::Envelope flat() { return dsp::kick_flat_gain_curve(); }

}  // namespace

KickNoise kick_noise_new(float sample_rate) {
  KickNoise n;
  n.amp_env = flat();
  n.density_env = flat();
  n.filter = dsp::svf_drive_new(sample_rate, 8000.0f, dsp::FilterTypeCode::Lp24);
  n.filter.resonance = 0.7f;
  dsp::svf_drive_reset(n.filter);
  n.rng = kNoiseSeed;
  return n;
}

void kick_noise_reset(KickNoise& noise) {
  noise.rng = kNoiseSeed;
  noise.pink.fill(0.0f);
  noise.brown = 0.0f;
  dsp::svf_drive_reset(noise.filter);
}

void kick_noise_start(KickNoise& noise, size_t total) {
  noise.filter.filter_type = static_cast<dsp::FilterTypeCode>(noise.filter_type <= 3 ? noise.filter_type : 1);
  dsp::svf_drive_set_params(noise.filter, std::max<size_t>(total, 1), noise.cutoff, noise.q);
}

void kick_noise_render(KickNoise& noise, float* out, size_t first, size_t n, size_t total, float* amp, float* density) {
  kick_noise_render_source(noise, out, first, n, total, amp, density);
  dsp::svf_drive_process_block(noise.filter, out, out, n);
}

void kick_noise_render_source(KickNoise& noise, float* out, size_t first, size_t n, size_t total, float* amp,
                              float* density) {
  if (n == 0) return;
  const float step = 1.0f / static_cast<float>(std::max<size_t>(total, 1));
  dsp::fill_from_envelope_linear_at(noise.amp_env, amp, first, n, step);
  dsp::fill_from_envelope_linear_at(noise.density_env, density, first, n, step);
  const float threshold = (1.0f - noise.density) * 4294967296.0f;
  auto& b = noise.pink;
  for (size_t i = 0; i < n; ++i) {
    float c = 0.0f;
    const uint32_t r1 = next(noise.rng);
    if (!(static_cast<float>(r1) < threshold)) {
      const uint32_t r2 = next(noise.rng);
      const float s = static_cast<float>(r2) * 2.3283064e-10f * 2.0f - 1.0f;
      if (noise.noise_type == 0) {
        c = s;
      } else if (noise.noise_type == 1) {
        b[0] = 0.99886f * b[0] + s * 0.0555179f;
        b[1] = 0.99332f * b[1] + s * 0.0750759f;
        b[2] = 0.969f * b[2] + s * 0.153852f;
        b[3] = 0.8665f * b[3] + s * 0.3104856f;
        b[4] = 0.55f * b[4] + s * 0.5329522f;
        b[5] = -0.7616f * b[5] - s * 0.016898f;
        c = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + s * 0.5362f) * 0.11f;
        b[6] = s * 0.115926f;
      } else {
        noise.brown = std::clamp(noise.brown + s * 0.02f, -1.0f, 1.0f);
        c = noise.brown;
      }
    }
    out[i] = c * noise.amplitude * amp[i] * density[i];
  }
}

void kick_noise_process(KickNoise& noise, float* out, size_t out_len, size_t n) {
  if (n > out_len) fatal("index out of bounds");
  kick_noise_start(noise, n);
  std::vector<float> amp(n), density(n);
  kick_noise_render(noise, out, 0, n, n, amp.data(), density.data());
}

}  // namespace orvane::kick
