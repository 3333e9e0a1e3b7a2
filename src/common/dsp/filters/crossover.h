// Linkwitz-Riley band splitting: one signal cut into up to six bands by
// fourth-order Linkwitz-Riley crossovers in series, with the textbook
// all-pass compensation that makes the bands add up to a flat whole.
//
// A Linkwitz-Riley low and high band sum to a second-order all-pass at their
// split frequency. With splits in series (band i below split i, the last band
// above the last split), band i has not been through the splits above it;
// passing it through each of their all-passes (one section per band and
// split) puts every band behind the same chain of all-passes, so the band sum
// is that chain: flat in magnitude, whatever the split frequencies.
//
// Sections run in double precision: a split as low as 20 Hz puts the poles
// so near z = 1 that single-precision coefficients alone move a band sum
// 0.04 dB off flat around the split.
//
// Threads and allocation: none; one owner thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/dsp/analysis/lufs.h"

namespace orvane::dsp {

// One second-order section in direct form I, coefficients normalised to a0 = 1.
using CrossoverSection = LufsBiquad;

enum class CrossoverSectionKind : uint8_t { LowPass, HighPass, AllPass };

// Audio-EQ cookbook coefficients with Q = 1/sqrt(2) at frequency hz; the
// section's memories stay.
void set_crossover_section(CrossoverSection& section, CrossoverSectionKind kind, float hz, float sample_rate);

// One fourth-order Linkwitz-Riley split: two equal Butterworth low-pass
// sections in series, and two high-pass ones.
struct LinkwitzRileySplit {
  CrossoverSection lp1, lp2, hp1, hp2;
};

// One channel's band splitter.
class LinkwitzRileySplitter {
 public:
  static constexpr uint32_t kMaxBands = 6;
  static constexpr uint32_t kMaxSplits = kMaxBands - 1;

  // Coefficients at the first min(count, 5) split frequencies (ascending);
  // memories stay.
  void set_splits(std::span<const float> splits, float sample_rate);
  // The m bands of one sample (1 <= m <= 6) into bands[0..m-1]; the rest of
  // the six are set to 0. Only the sections in use advance. With compensate,
  // band i also passes the all-pass of every split in use above it.
  void split(double x, uint32_t m, bool compensate, double* bands);
  // Silence: every memory cleared, coefficients kept.
  void clear();

 private:
  std::array<LinkwitzRileySplit, kMaxSplits> splits_;
  // comp_[i][j]: band i's all-pass at split j (j > i).
  std::array<std::array<CrossoverSection, kMaxSplits>, kMaxSplits - 1> comp_;
};

}  // namespace orvane::dsp
