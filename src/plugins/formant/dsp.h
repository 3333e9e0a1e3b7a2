// The formant filter's sound: five resonant band-passes in parallel (the
// shared library's biquad band-pass, 0 dB at its centre), tuned to the
// formants of a sung vowel and weighted by their levels, then the output
// gain.
//
// The vowel table holds the five formants (Hz) and levels (dB) of the vowels
// A, E, I, O and U of a bass voice, the set found in the classic synthesis
// textbooks. "Vowel" runs from 0 (A) to 4 (U); between two vowels the
// frequencies and the levels (in dB) are interpolated linearly. Every band
// has the Q of "Sharpness".
//
// Changes glide over one block: the band-passes move their coefficients
// across the block, the levels and the gain move linearly.
//
// Threads: one owner (the audio thread); no allocation, no locks.
#pragma once

#include <array>
#include <cstdint>

#include "common/dsp/filters/filter_biquad.h"

namespace orvane::formant {

inline constexpr int kFormants = 5;
inline constexpr int kVowels = 5;

struct Vowel {
  const char* name;
  std::array<float, kFormants> hz;
  std::array<float, kFormants> db;
};
extern const std::array<Vowel, kVowels> kVowelTable;

// The formants at a "Vowel" value (clamped to [0, 4]).
struct FormantSet {
  std::array<float, kFormants> hz;
  std::array<float, kFormants> gain;  // linear
};
FormantSet formants_at(double vowel);

struct FormantSettings {
  double vowel = 0.0;
  double q = 2.0;
  double gain_db = 0.0;
};

struct FormantDsp {
  float sample_rate = 48000.0f;
  std::array<dsp::BiquadFilter, kFormants> bands;
  std::array<float, kFormants> level{};  // the levels the last block ended on
  float gain = 1.0f;
  bool primed = false;  // false until the first block set the bands
};

FormantDsp formant_new(float sample_rate);
// Clears the band-passes' memories (a host reset); settings stay.
void formant_reset(FormantDsp& dsp);
// One block, in and out may be the same buffer.
void formant_process(FormantDsp& dsp, const FormantSettings& s, const float* in, float* out, uint32_t n);

// How long the bands ring after the input ends, to -90 dB below the input
// (raised by a positive output gain): the lowest formant has the longest
// time constant, 2Q / w, of the band-passes.
uint32_t formant_tail_samples(const FormantSettings& s, double sample_rate);

}  // namespace orvane::formant
