// The complex transforms against a direct DFT in double precision, the round
// trip, and that running them on the audio thread allocates nothing.
#include "common/dsp/analysis/complex_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

std::vector<std::complex<double>> direct_dft(const std::vector<std::complex<float>>& x, int sign) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < n; ++t) {
      const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
      sum += std::complex<double>(x[t]) * std::polar(1.0, angle);
    }
    out[k] = sum;
  }
  return out;
}

std::vector<std::complex<float>> random_signal(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<std::complex<float>> x(n);
  for (auto& v : x) v = {dist(rng), dist(rng)};
  return x;
}

TEST(ComplexFft, BothDirectionsMatchADirectDftAtEverySize) {
  for (const uint32_t n : {1u, 2u, 8u, 64u, 512u, 2048u}) {
    SCOPED_TRACE(n);
    ComplexFft fft(n);
    ASSERT_EQ(fft.size(), n);
    const auto x = random_signal(n, n);
    for (const int sign : {-1, +1}) {
      std::copy(x.begin(), x.end(), fft.input().begin());
      if (sign < 0) {
        fft.forward();
      } else {
        fft.inverse();
      }
      const auto want = direct_dft(x, sign);
      // Rounding of a float transform grows with log n and the sum's size.
      const double tolerance = 2e-6 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n);
      for (uint32_t k = 0; k < n; ++k) {
        ASSERT_NEAR(fft.output()[k].real(), want[k].real(), tolerance) << "bin " << k << " sign " << sign;
        ASSERT_NEAR(fft.output()[k].imag(), want[k].imag(), tolerance) << "bin " << k << " sign " << sign;
      }
    }
  }
}

TEST(ComplexFft, ForwardThenInverseScalesByTheSizeAndLeavesTheInputAlone) {
  constexpr uint32_t n = 8192;
  ComplexFft fft(n);
  const auto x = random_signal(n, 3);
  std::copy(x.begin(), x.end(), fft.input().begin());
  fft.forward();
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(fft.input()[i], x[i]) << "the forward transform wrote its input";
  std::vector<std::complex<float>> spectrum(fft.output().begin(), fft.output().end());
  std::copy(spectrum.begin(), spectrum.end(), fft.input().begin());
  fft.inverse();
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_NEAR(fft.output()[i].real() / n, x[i].real(), 1e-5) << i;
    ASSERT_NEAR(fft.output()[i].imag() / n, x[i].imag(), 1e-5) << i;
  }
}

TEST(ComplexFft, TransformsNeitherAllocateNorFree) {
  ComplexFft fft(8192);
  const auto x = random_signal(8192, 5);
  std::copy(x.begin(), x.end(), fft.input().begin());
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 4; ++i) {
    fft.forward();
    fft.inverse();
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

TEST(ComplexFft, AMovedTransformKeepsWorking) {
  ComplexFft a(16);
  a.input()[1] = {1.0f, 0.0f};
  ComplexFft b(std::move(a));
  b.forward();
  EXPECT_EQ(b.size(), 16u);
  EXPECT_NEAR(b.output()[4].real(), 0.0f, 1e-6f);  // exp(-i*pi/2) = -i
  EXPECT_NEAR(b.output()[4].imag(), -1.0f, 1e-6f);
}

}  // namespace
}  // namespace orvane::dsp
