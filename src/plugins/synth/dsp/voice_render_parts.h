// Pieces of the voice's signal path shared by its two renders (the block
// render of voice_render_block.cpp and the per-sample reference of
// voice_render.cpp): the FM layouts, bus routing, the low-cut stages, the
// half-band filters one sample at a time and the finite test of a block.
// Internal to the voice's render files.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth::render_parts {

using Stereo = std::pair<float, float>;

constexpr std::size_t kNoOsc = 3;

// Render order and FM source of each oscillator for one FM mode.
struct FmLayout {
  std::array<std::size_t, 3> order;
  std::array<std::size_t, 3> source;  // kNoOsc: no FM input
};

inline FmLayout fm_layout(uint8_t mode) {
  constexpr std::size_t N = kNoOsc;
  switch (mode) {
    case 1: return {{0, 1, 2}, {N, 0, N}};
    case 2: return {{0, 1, 2}, {N, N, 1}};
    case 3: return {{0, 1, 2}, {N, 0, 1}};
    case 4: return {{0, 1, 2}, {N, 0, 0}};
    case 7: return {{1, 0, 2}, {1, N, N}};
    case 8: return {{2, 0, 1}, {2, N, N}};
    case 9: return {{2, 1, 0}, {N, 2, N}};
    default: return {{0, 1, 2}, {N, N, N}};  // 0, 5, 6: no FM
  }
}

// Adds a source to the buses its route names: 0 bus 1, 1 both, 2 bus 2.
inline void route_into(uint8_t route, Stereo x, Stereo& bus1, Stereo& bus2) {
  if (route != 2) bus1.first += x.first, bus1.second += x.second;
  if (route != 0) bus2.first += x.first, bus2.second += x.second;
}

// S one-pole high-pass stages over four states: each stage outputs its input
// minus its state before the state moves towards the input.
inline float lowcut(float x, float* z, int stages, float c) {
  for (int j = 0; j < stages; ++j) {
    const float h = x - z[j];
    z[j] += c * h;
    x = h;
  }
  return x;
}

// The same stages over n samples of a left and a right signal in place, with
// the states zl and zr: the same samples and states as lowcut sample by
// sample, each stage's state kept in a register over the stretch.
inline void lowcut_block(float* left, float* right, std::size_t n, float* zl, float* zr, int stages, float c) {
  for (int j = 0; j < stages; ++j) {
    float a = zl[j];
    float b = zr[j];
    for (std::size_t i = 0; i < n; ++i) {
      const float hl = left[i] - a;
      a += c * hl;
      left[i] = hl;
      const float hr = right[i] - b;
      b += c * hr;
      right[i] = hr;
    }
    zl[j] = a;
    zr[j] = b;
  }
}

// The half-band taps: every odd tap but the centre one is exactly zero, so
// the interpolator's odd phase is the centre tap alone and the decimator's
// older phase meets only the centre tap. The remaining sums run over the 32
// even taps in eight interleaved partial sums (two four-lane vectors), which
// keeps the additions from forming one long dependency chain. The sums read
// the history before it is shifted (the newest sample comes from a register),
// so no load waits on the stores of the shift.
constexpr std::size_t kCentreTap = kHalfbandTaps / 2;  // 31
static_assert(kHalfbandTaps == 63 && kHalfbandHistory == 32);

using Float4 = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// p[0], p[2], p[4], p[6].
[[gnu::always_inline]] inline Float4 load_even(const float* p) {
  return __builtin_shufflevector(load4(p), load4(p + 4), 0, 2, 4, 6);
}

// p[56], p[58], p[60], p[62] of a 63-entry array, reading nothing past it.
[[gnu::always_inline]] inline Float4 load_last_even(const float* p) {
  return __builtin_shufflevector(load4(p + 56), load4(p + 59), 0, 2, 5, 7);
}

// x, p[0], p[1], p[2].
[[gnu::always_inline]] inline Float4 prepend(float x, Float4 p) {
  const Float4 xs = {x, x, x, x};
  return __builtin_shufflevector(p, xs, 4, 0, 1, 2);
}

[[gnu::always_inline]] inline float horizontal_sum(Float4 s) { return (s[0] + s[2]) + (s[1] + s[3]); }

// Shifts the newest sample into an interpolator and returns its two phases.
inline Stereo interpolate(HalfbandInterpolator& ip, float x) {
  float* h = ip.history.data();
  const float* c = ip.coefficients.data();
  // The shifted history is x, h[0], ..., h[30]: its group m of four starts at
  // h[4m − 1]. The taps of group m are c[8m], c[8m + 2], c[8m + 4], c[8m + 6].
  Float4 acc0 = prepend(x, load4(h)) * load_even(c);
  Float4 acc1 = load4(h + 3) * load_even(c + 8);
  for (std::size_t m = 2; m < 6; m += 2) {
    acc0 += load4(h + 4 * m - 1) * load_even(c + 8 * m);
    acc1 += load4(h + 4 * m + 3) * load_even(c + 8 * m + 8);
  }
  acc0 += load4(h + 23) * load_even(c + 48);
  acc1 += load4(h + 27) * load_last_even(c);
  const float a = horizontal_sum(acc0 + acc1);
  // Odd tap 2k + 1 is the centre for k = 15, which sees the shifted h[15],
  // the old h[14]; 0 + keeps a −0 product at +0.
  const float b = 0.0f + h[kCentreTap / 2 - 1] * c[kCentreTap];
  std::memmove(h + 1, h, (kHalfbandHistory - 1) * sizeof(float));
  h[0] = x;
  return {a, b};
}

// Shifts the newest sample into an interpolator whose output is not used.
inline Stereo shift_only(HalfbandInterpolator& ip, float x) {
  float* h = ip.history.data();
  std::memmove(h + 1, h, (kHalfbandHistory - 1) * sizeof(float));
  h[0] = x;
  return {0.0f, 0.0f};
}

// Takes the two oversampled outputs (phase A older, phase B newer) and
// returns one sample at the base rate.
inline float decimate(HalfbandDecimator& d, float phase_a, float phase_b) {
  float* h = d.history.data();
  const float* c = d.coefficients.data();
  // The even positions of the shifted history: phase B, then the old even
  // positions h[0], h[2], ..., h[60]; group m ≥ 1 starts at h[8m − 2]. The old
  // h[29] moves to the centre.
  Float4 acc0 = prepend(phase_b, load_even(h)) * load_even(c);
  Float4 acc1 = load_even(h + 6) * load_even(c + 8);
  for (std::size_t m = 2; m < 6; m += 2) {
    acc0 += load_even(h + 8 * m - 2) * load_even(c + 8 * m);
    acc1 += load_even(h + 8 * m + 6) * load_even(c + 8 * m + 8);
  }
  acc0 += load_even(h + 46) * load_even(c + 48);
  acc1 += load_even(h + 54) * load_last_even(c);
  const float y = horizontal_sum(acc0 + acc1) + h[kCentreTap - 2] * c[kCentreTap];
  std::memmove(h + 2, h, (kHalfbandTaps - 2) * sizeof(float));
  h[1] = phase_a;
  h[0] = phase_b;
  return y;
}

// The same half-band filters over n ≤ kVoiceBlock samples (voice_halfband.cpp),
// with the same results sample for sample and the same history afterwards:
// the interpolator takes n samples of its bus and gives their two phases, the
// shift alone only keeps the history of an interpolator whose output is not
// needed, and the decimator takes n pairs of phases and gives n samples.
void halfband_interpolate_block(HalfbandInterpolator& ip, const float* x, std::size_t n, float* phase_a,
                                float* phase_b);
void halfband_shift_block(HalfbandInterpolator& ip, const float* x, std::size_t n);
void halfband_decimate_block(HalfbandDecimator& d, const float* phase_a, const float* phase_b, std::size_t n, float* y);
// Their shared sum at one processor level (dsp::simd_level() values; the
// levels without a set of their own run the baseline): out[i] is the even-tap
// sum of the output whose newest sample is p[i] and older ones p[i − 1], ...,
// p[i − 31], with the 63 coefficients c.
void halfband_even_taps(uint8_t level, const float* p, const float* c, float* out, std::size_t n);

// The block preparation of both renders: the oversampling choice (returned),
// the filter rebuild and cleared histories when the filter rate changes, and
// the block-level filter targets for n frames.
bool prepare_block(SynthVoice& voice, std::size_t n);

// True when neither view holds an infinity or a NaN (exponent field all
// ones). One pass of integer maxima over the exponent fields: no branch per
// sample, and it vectorises.
inline bool block_is_finite(std::span<const float> left, std::span<const float> right, std::size_t n) {
  constexpr uint32_t kExponent = 0x7f800000u;
  uint32_t top = 0;
  for (std::size_t i = 0; i < n; ++i) {
    top = std::max(top, std::bit_cast<uint32_t>(left[i]) & kExponent);
    top = std::max(top, std::bit_cast<uint32_t>(right[i]) & kExponent);
  }
  return top != kExponent;
}

// The end of both renders' block: modulation marked dynamic again, the
// oscillator cache let go; a block with a non-finite sample frees the voice
// and contributes silence (the last line of defence); a released voice whose
// envelopes that reach the output have run out ends.
void finish_block(SynthVoice& voice, std::span<float> out_left, std::span<float> out_right, std::size_t n);

}  // namespace orvane::synth::render_parts
