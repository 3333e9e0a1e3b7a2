#include "common/dsp/filters/crossover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::dsp {

void set_crossover_section(CrossoverSection& s, CrossoverSectionKind kind, float hz, float sample_rate) {
  const double w = 2.0 * std::numbers::pi * static_cast<double>(hz) / static_cast<double>(sample_rate);
  const double c = std::cos(w);
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  switch (kind) {
    case CrossoverSectionKind::LowPass:
      s.b0 = (1.0 - c) * 0.5 / a0;
      s.b1 = (1.0 - c) / a0;
      s.b2 = s.b0;
      break;
    case CrossoverSectionKind::HighPass:
      s.b0 = (1.0 + c) * 0.5 / a0;
      s.b1 = -(1.0 + c) / a0;
      s.b2 = s.b0;
      break;
    case CrossoverSectionKind::AllPass:
      s.b0 = (1.0 - alpha) / a0;
      s.b1 = -2.0 * c / a0;
      s.b2 = 1.0;
      break;
  }
  s.a1 = -2.0 * c / a0;
  s.a2 = (1.0 - alpha) / a0;
}

void LinkwitzRileySplitter::set_splits(std::span<const float> splits, float sample_rate) {
  const size_t n = std::min<size_t>(splits.size(), kMaxSplits);
  for (size_t j = 0; j < n; ++j) {
    LinkwitzRileySplit& s = splits_[j];
    set_crossover_section(s.lp1, CrossoverSectionKind::LowPass, splits[j], sample_rate);
    set_crossover_section(s.lp2, CrossoverSectionKind::LowPass, splits[j], sample_rate);
    set_crossover_section(s.hp1, CrossoverSectionKind::HighPass, splits[j], sample_rate);
    set_crossover_section(s.hp2, CrossoverSectionKind::HighPass, splits[j], sample_rate);
    for (size_t i = 0; i < j; ++i)
      set_crossover_section(comp_[i][j], CrossoverSectionKind::AllPass, splits[j], sample_rate);
  }
}

void LinkwitzRileySplitter::split(double x, uint32_t m, bool compensate, double* bands) {
  const uint32_t last = m - 1;
  double carry = x;
  for (uint32_t j = 0; j < last; ++j) {
    LinkwitzRileySplit& s = splits_[j];
    bands[j] = s.lp2.step(s.lp1.step(carry));
    carry = s.hp2.step(s.hp1.step(carry));
  }
  bands[last] = carry;
  for (uint32_t i = m; i < kMaxBands; ++i) bands[i] = 0.0;
  if (!compensate) return;
  // Band i has been through split i's low-pass: the splits above it that the
  // higher bands went through reach it as their all-passes.
  for (uint32_t i = 0; i + 1 < last; ++i) {
    double b = bands[i];
    for (uint32_t j = i + 1; j < last; ++j) b = comp_[i][j].step(b);
    bands[i] = b;
  }
}

void LinkwitzRileySplitter::clear() {
  for (LinkwitzRileySplit& s : splits_) {
    s.lp1.clear_state();
    s.lp2.clear_state();
    s.hp1.clear_state();
    s.hp2.clear_state();
  }
  for (auto& row : comp_)
    for (CrossoverSection& s : row) s.clear_state();
}

}  // namespace orvane::dsp
