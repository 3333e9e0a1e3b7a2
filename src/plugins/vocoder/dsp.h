// The vocoder's sound. It has no carrier input, so it is a channel vocoder
// on its own input: a bank of kBands band-passes (each two sections of the
// shared library's biquad band-pass, 0 dB at its centre, for skirts steep
// enough that a band hears little of its neighbours' neighbours), log-spaced
// from kLowestHz to kHighestHz with the Q that makes single sections meet at
// their half-power points (every other band inverted, so that neighbours add
// where their skirts cross), splits
// the input and an envelope follower measures each band (the analysis); the
// input is put back together through the same bands (the synthesis), band k
// scaled so that its envelope becomes the one analysed at f_k / "Spectral
// Shift".
//
// Band k's wanted envelope is the analysed one at f_k / shift, interpolated
// between the two nearest bands in log frequency (0 outside the bank). Band
// k is rebuilt from its own band of the input, scaled to that envelope, as
// far as the input has energy there: with own envelope e and wanted w, the
// input's share is min(1, e / w)². The rest comes from the same band of a
// white noise (an internal carrier, scaled to w, through the same two
// sections and with the band's polarity, so that the noise stays inside the
// bands that want it; a single section's skirts spread a shifted envelope
// across the spectrum, 30 dB louder than two sections' where nothing was
// wanted): a band filter's skirt
// passes some of a far-away input, and scaling that up would leave the
// energy where the input had it, so a shifted envelope needs a carrier of its
// own where the input has nothing. Gains are held to kMaxGain. At shift 1
// (e = w) every band is the input's own, scaled by 1, and the bands sum back
// to the input's band energies. Each band's output also
// carries a fixed correction, computed when the bank is built, that flattens
// the summed response of the bank at the band centres. "Dry/Wet" mixes the
// input with the result; both values glide linearly across a block.
//
// A sample runs through each group of four bands at once (filters,
// followers and the group's share of the output in vector registers); the
// gains are made afresh every 16 samples from the envelopes as they stand.
//
// Threads: one owner (the audio thread); no allocation, no locks.
#pragma once

#include <array>
#include <xmmintrin.h>

#include <cstdint>

#include "common/dsp/filters/filter_biquad.h"
#include "common/dsp/random.h"

namespace orvane::vocoder {

inline constexpr int kBands = 24;
inline constexpr float kLowestHz = 100.0f;
inline constexpr float kHighestHz = 10000.0f;
inline constexpr float kFollowerMs = 10.0f;
inline constexpr float kMaxGain = 1e4f;  // +80 dB at most on any band
inline constexpr float kFloor = 1e-9f;   // an envelope treated as silence

// The bank's sections side by side, one lane per band, so that a section of
// four bands is one vector operation. The coefficients are the shared
// library's band-pass (copied from its filter records when the bank is
// built); the arithmetic is its direct form.
struct SectionLanes {
  alignas(32) std::array<float, kBands> b0{}, b2{}, a1{}, a2{};
  alignas(32) std::array<float, kBands> x1{}, x2{}, y1{}, y2{};

  void set(int k, const dsp::BiquadFilter& f) {
    b0[k] = f.b0;
    b2[k] = f.b2;
    a1[k] = f.a1;
    a2[k] = f.a2;
  }
  void clear() {
    x1.fill(0.0f);
    x2.fill(0.0f);
    y1.fill(0.0f);
    y2.fill(0.0f);
  }
  // One sample of bands k to k + 3 (k a multiple of 4): x in, y out (b1 of a
  // band-pass is 0).
  __m128 step(int k, __m128 x) {
    const __m128 x2_ = _mm_load_ps(&x2[k]), y1_ = _mm_load_ps(&y1[k]), y2_ = _mm_load_ps(&y2[k]);
    const __m128 y =
        ((_mm_load_ps(&b0[k]) * x + _mm_load_ps(&b2[k]) * x2_) - _mm_load_ps(&a1[k]) * y1_) - _mm_load_ps(&a2[k]) * y2_;
    _mm_store_ps(&x2[k], _mm_load_ps(&x1[k]));
    _mm_store_ps(&x1[k], x);
    _mm_store_ps(&y2[k], y1_);
    _mm_store_ps(&y1[k], y);
    return y;
  }
};
static_assert(kBands % 4 == 0);

struct VocoderDsp {
  float sample_rate = 48000.0f;
  std::array<dsp::BiquadFilter, kBands> bands;  // the band-pass of each band, as designed
  SectionLanes analysis1, analysis2;            // two sections per band over the input
  SectionLanes carrier1, carrier2;              // two sections per band over the noise
  alignas(16) std::array<float, kBands> carrier_envelope{};
  dsp::Pcg32 noise{0x766f636f646572ULL, 7};
  std::array<float, kBands> centre{};                  // Hz
  alignas(16) std::array<float, kBands> correction{};  // flattens the summed bank
  alignas(16) std::array<float, kBands> polarity{};    // +1 and −1 by turns: neighbours add where their skirts cross
  alignas(16) std::array<float, kBands> envelope{};    // band state: each band's follower
  float follower_coefficient = 0.0f;
  float last_shift = -1.0f;          // the shift the band mapping below was made for
  std::array<int, kBands> source{};  // lower analysed band of band k, −1: none
  std::array<float, kBands> source_frac{};
  float mix = 1.0f;  // the dry/wet value the last block ended on
  bool primed = false;
};

VocoderDsp vocoder_new(float sample_rate);
// One sample of the band filters of bands k to k + 3: x through both
// analysis sections into split, the carrier noise sample white through the
// two carrier sections into noise. vocoder_band_filters runs every band alone
// (split and noise 16-byte aligned), as the bench's baseline does.
inline void vocoder_band_group(VocoderDsp& dsp, int k, __m128 x, __m128 white, __m128& split, __m128& noise) {
  split = dsp.analysis2.step(k, dsp.analysis1.step(k, x));
  noise = dsp.carrier2.step(k, dsp.carrier1.step(k, white));
}
inline void vocoder_band_filters(VocoderDsp& dsp, float x, float white, float* split, float* noise) {
  for (int k = 0; k < kBands; k += 4) {
    __m128 s, c;
    vocoder_band_group(dsp, k, _mm_set1_ps(x), _mm_set1_ps(white), s, c);
    _mm_store_ps(split + k, s);
    _mm_store_ps(noise + k, c);
  }
}
// Clears the band filters and followers (a host reset); the mapping is made
// again at the next block.
void vocoder_reset(VocoderDsp& dsp);
// One block; in and out may be the same buffer.
void vocoder_process(VocoderDsp& dsp, float shift, float mix, const float* in, float* out, uint32_t n);

// How long the output rings after the input ends, to -90 dB: the lowest
// band's two analysis sections, then the envelope follower, then the lowest
// band's two synthesis sections. Nothing when the output is all dry.
uint32_t vocoder_tail_samples(double mix, double sample_rate);

}  // namespace orvane::vocoder
