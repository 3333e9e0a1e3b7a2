// The noise source of a kick layer: sparse or dense random impulses, white,
// pink or brown, shaped by an amplitude and a density curve and filtered by
// a state-variable filter whose coefficients glide over the hit from the
// filter's stored setting to the noise's cutoff and Q.
//
// A hit can be rendered whole (kick_noise_process, the editor's display) or
// in consecutive ranges (kick_noise_start, then kick_noise_render): the
// ranges give bit for bit the samples of the whole render.
//
// Real time: kick_noise_reset, kick_noise_start and kick_noise_render neither
// allocate nor lock; the caller lends two curve buffers of the range length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/formats/envelope_json.h"
#include "common/dsp/filters/filter_svf_drive.h"

namespace orvane::kick {

struct KickNoise {
  dsp::Envelope amp_env;          // gain over the hit, linear segments
  dsp::Envelope density_env;      // second gain over the hit, linear segments
  dsp::SvfDriveFilter filter;     // stored cutoff 8000 Hz, Q 0.7
  std::array<uint32_t, 4> rng{};  // xoshiro128+ state
  float amplitude = 0.0f;
  float density = 0.5f;  // probability that a sample carries an impulse
  float cutoff = 8000.0f;
  float q = 0.7f;
  std::array<float, 7> pink{};  // Kellett's pink filter states b0..b6
  float brown = 0.0f;
  uint8_t noise_type = 0;   // 0 white, 1 pink, 2 brown
  uint8_t filter_type = 1;  // 0 off, 1 LP 24, 2 BP 24, 3 HP 24
};

inline constexpr std::array<uint32_t, 4> kNoiseSeed = {0x45ce50e8u, 0x8f9d0a53u, 0x32050d28u, 0xac880d85u};

KickNoise kick_noise_new(float sample_rate);

// Back to the start of a hit: the seed, colour states and filter states
// zeroed, the filter's coefficients at its stored cutoff and Q.
void kick_noise_reset(KickNoise& noise);

// Starts the glide of the filter toward the noise's type, cutoff and Q over
// a hit of `total` samples (at least 1).
void kick_noise_start(KickNoise& noise, size_t total);

// Samples first .. first + n − 1 of a hit of `total` samples into out[0 .. n).
// amp and density are scratch of at least n floats.
void kick_noise_render(KickNoise& noise, float* out, size_t first, size_t n, size_t total, float* amp, float* density);

// kick_noise_render before the filter: the shaped impulses alone, for an
// owner that then runs noise.filter (svf_drive_process_block, or with other
// filters in svf_drive_process_group).
void kick_noise_render_source(KickNoise& noise, float* out, size_t first, size_t n, size_t total, float* amp,
                              float* density);

// A whole hit of n samples (n <= out_len) from the noise's current state, as
// the layer renders it: the generator continues where it stood. Allocates its
// two curve buffers.
void kick_noise_process(KickNoise& noise, float* out, size_t out_len, size_t n);

}  // namespace orvane::kick
