#include "plugins/saturator/halfband_iir.h"

#include <emmintrin.h>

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

AllpassPair::AllpassPair(const HalfbandDesign& design) {
  const auto coefficients = halfband_coefficients(design);
  length = design.sections / 2;
  for (int i = 0; i < length; ++i) c[i] = {coefficients[2 * i], coefficients[2 * i + 1]};
}

namespace {

using Lanes = __m128d;

// The chains over a block, the state held in registers throughout: the
// interpolator feeds both chains the same sample and writes the even and odd
// outputs in stream order; the decimator feeds the even chain sample 2j and
// the odd chain sample 2j − 1, and averages the two.
template <int L, typename In>
void interpolate(AllpassPair& p, const In* in, double* out, uint32_t n) {
  Lanes c[L], x1[L], y1[L];
  for (int s = 0; s < L; ++s) {
    c[s] = _mm_load_pd(p.c[s].data());
    x1[s] = _mm_load_pd(p.x1[s].data());
    y1[s] = _mm_load_pd(p.y1[s].data());
  }
  for (uint32_t i = 0; i < n; ++i) {
    Lanes v = _mm_set1_pd(static_cast<double>(in[i]));
    for (int s = 0; s < L; ++s) {
      const Lanes y = c[s] * (v - y1[s]) + x1[s];
      x1[s] = v;
      y1[s] = y;
      v = y;
    }
    _mm_storeu_pd(out + 2 * i, v);
  }
  for (int s = 0; s < L; ++s) {
    _mm_store_pd(p.x1[s].data(), x1[s]);
    _mm_store_pd(p.y1[s].data(), y1[s]);
  }
}

template <int L, typename Out>
void decimate(AllpassPair& p, double& held, const double* in, Out* out, uint32_t n) {
  Lanes c[L], x1[L], y1[L];
  for (int s = 0; s < L; ++s) {
    c[s] = _mm_load_pd(p.c[s].data());
    x1[s] = _mm_load_pd(p.x1[s].data());
    y1[s] = _mm_load_pd(p.y1[s].data());
  }
  double odd = held;
  for (uint32_t j = 0; j < n; ++j) {
    Lanes v = _mm_set_pd(odd, in[2 * j]);
    odd = in[2 * j + 1];
    for (int s = 0; s < L; ++s) {
      const Lanes y = c[s] * (v - y1[s]) + x1[s];
      x1[s] = v;
      y1[s] = y;
      v = y;
    }
    out[j] = static_cast<Out>(0.5 * (v[0] + v[1]));
  }
  held = odd;
  for (int s = 0; s < L; ++s) {
    _mm_store_pd(p.x1[s].data(), x1[s]);
    _mm_store_pd(p.y1[s].data(), y1[s]);
  }
}

template <typename In>
void interpolate_any(AllpassPair& p, const In* in, double* out, uint32_t n) {
  switch (p.length) {
    case 1: return interpolate<1>(p, in, out, n);
    case 2: return interpolate<2>(p, in, out, n);
    case 3: return interpolate<3>(p, in, out, n);
    case 4: return interpolate<4>(p, in, out, n);
    default: return interpolate<5>(p, in, out, n);
  }
}

template <typename Out>
void decimate_any(AllpassPair& p, double& held, const double* in, Out* out, uint32_t n) {
  switch (p.length) {
    case 1: return decimate<1>(p, held, in, out, n);
    case 2: return decimate<2>(p, held, in, out, n);
    case 3: return decimate<3>(p, held, in, out, n);
    case 4: return decimate<4>(p, held, in, out, n);
    default: return decimate<5>(p, held, in, out, n);
  }
}

}  // namespace

void HalfbandUpsampler::process_block(const double* in, double* out, uint32_t n) {
  interpolate_any(chains_, in, out, n);
}
void HalfbandUpsampler::process_block(const float* in, double* out, uint32_t n) {
  interpolate_any(chains_, in, out, n);
}
void HalfbandDownsampler::process_block(const double* in, double* out, uint32_t n) {
  decimate_any(chains_, held_, in, out, n);
}
void HalfbandDownsampler::process_block(const double* in, float* out, uint32_t n) {
  decimate_any(chains_, held_, in, out, n);
}

}  // namespace orvane::saturator
