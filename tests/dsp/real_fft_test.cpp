// The real-input transform against a direct DFT in double precision: every
// kept bin (DC and the Nyquist bin included) at sizes from the smallest up,
// the input left as it was, repeated transforms of new input, and no
// allocation while it runs.
#include "common/dsp/analysis/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

std::vector<std::complex<double>> direct_dft(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) {
    for (size_t t = 0; t < n; ++t) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
      out[k] += static_cast<double>(x[t]) * std::polar(1.0, angle);
    }
  }
  return out;
}

std::vector<float> random_signal(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  return x;
}

TEST(RealFft, MatchesADirectDftAtEverySize) {
  for (const uint32_t n : {2u, 4u, 8u, 64u, 1024u, 4096u}) {
    SCOPED_TRACE(testing::Message() << n << " points");
    RealFft fft(n);
    EXPECT_EQ(fft.size(), n);
    ASSERT_EQ(fft.input().size(), n);
    ASSERT_EQ(fft.output().size(), n / 2 + 1);
    // Two transforms in a row: the second sees only its own input.
    for (const uint32_t seed : {1u, 2u}) {
      const std::vector<float> x = random_signal(n, seed + n);
      std::copy(x.begin(), x.end(), fft.input().begin());
      fft.forward();
      EXPECT_TRUE(std::equal(x.begin(), x.end(), fft.input().begin())) << "the input changed";
      const std::vector<std::complex<double>> want = direct_dft(x);
      const double tolerance = 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n);
      for (uint32_t k = 0; k <= n / 2; ++k) {
        ASSERT_NEAR(fft.output()[k].real(), want[k].real(), tolerance) << "bin " << k;
        ASSERT_NEAR(fft.output()[k].imag(), want[k].imag(), tolerance) << "bin " << k;
      }
    }
  }
}

TEST(RealFft, ForwardAllocatesNothing) {
  RealFft fft(4096);
  const std::vector<float> x = random_signal(4096, 9);
  std::copy(x.begin(), x.end(), fft.input().begin());
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 10; ++i) fft.forward();
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::dsp
