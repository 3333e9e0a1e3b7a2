#include "plugins/saturator/halfband_iir.h"

#include <cmath>
#include <numbers>

namespace orvane::saturator {

namespace {

constexpr double kPi = std::numbers::pi;

// The series of the elliptic design, summed until its terms vanish.
double series_numerator(double q, int order, int c) {
  double acc = 0.0;
  double sign = 1.0;
  for (int i = 0; i < 64; ++i) {
    const double term = std::pow(q, static_cast<double>(i * (i + 1))) *
                        std::sin(static_cast<double>(2 * i + 1) * c * kPi / order) * sign;
    acc += term;
    sign = -sign;
    if (std::fabs(term) < 1e-30) break;
  }
  return acc;
}

double series_denominator(double q, int order, int c) {
  double acc = 0.0;
  double sign = -1.0;
  for (int i = 1; i < 64; ++i) {
    const double term = std::pow(q, static_cast<double>(i * i)) * std::cos(2.0 * i * c * kPi / order) * sign;
    acc += term;
    sign = -sign;
    if (std::fabs(term) < 1e-30) break;
  }
  return acc;
}

}  // namespace

std::array<double, kMaxHalfbandSections> halfband_coefficients(const HalfbandDesign& design) {
  const double transition = design.transition;
  double k = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
  k *= k;
  const double kk = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
  const double e4 = e * e * e * e;
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const int sections = design.sections;
  const int order = 2 * sections + 1;
  std::array<double, kMaxHalfbandSections> out{};
  for (int index = 0; index < sections; ++index) {
    const int c = index + 1;
    const double num = series_numerator(q, order, c) * std::pow(q, 0.25);
    const double den = series_denominator(q, order, c) + 0.5;
    const double ww = num / den;
    const double wwsq = ww * ww;
    const double x = std::sqrt((1.0 - wwsq * k) * (1.0 - wwsq / k)) / (1.0 + wwsq);
    out[index] = (1.0 - x) / (1.0 + x);
  }
  return out;
}

namespace {

void split(const HalfbandDesign& design, AllpassChain& even, AllpassChain& odd) {
  const auto c = halfband_coefficients(design);
  even.length = odd.length = design.sections / 2;
  for (int i = 0; i < even.length; ++i) {
    even.c[i] = c[2 * i];
    odd.c[i] = c[2 * i + 1];
  }
}

}  // namespace

HalfbandUpsampler::HalfbandUpsampler(const HalfbandDesign& design) { split(design, even_, odd_); }
HalfbandDownsampler::HalfbandDownsampler(const HalfbandDesign& design) { split(design, even_, odd_); }

}  // namespace orvane::saturator
