// The FFT processor against a naive double-precision DFT, its documented edge
// cases, and the real-time rule (no allocation in fft_forward for any length).
#include "common/dsp/analysis/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/alloc_watch.h"

namespace orvane {
namespace {

// |X[k]| of the len-point DFT, straight from the definition, in double.
std::vector<double> naive_magnitudes(const std::vector<float>& x) {
  const size_t len = x.size();
  // exp(-2*pi*i*j/len) for j < len; k * t is reduced modulo len into it.
  std::vector<std::complex<double>> twiddle(len);
  for (size_t j = 0; j < len; ++j) {
    twiddle[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(len));
  }
  std::vector<double> out(len);
  for (size_t k = 0; k < len; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < len; ++t) sum += static_cast<double>(x[t]) * twiddle[(k * t) % len];
    out[k] = std::abs(sum);
  }
  return out;
}

std::vector<float> noise(size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(len);
  for (float& v : x) v = dist(rng);
  return x;
}

// Largest bin error relative to the reference spectrum's RMS: a scale-free
// measure that single-precision rounding keeps below 1e-6 and any wrong bin,
// twiddle or chirp pushes towards 1.
double relative_error(const std::vector<float>& got, const std::vector<double>& want) {
  double max_err = 0.0, energy = 0.0;
  for (size_t k = 0; k < want.size(); ++k) {
    max_err = std::max(max_err, std::abs(static_cast<double>(got[k]) - want[k]));
    energy += want[k] * want[k];
  }
  const double rms = std::sqrt(energy / static_cast<double>(want.size()));
  return rms == 0.0 ? max_err : max_err / rms;
}

constexpr double kTolerance = 5e-6;

struct AccuracyCase {
  uint32_t size;  // the processor's n
  uint32_t len;   // the block length
};

class FftAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Every length runs both in a processor of exactly its size (the largest
// transform that processor plans) and in a larger one, and twice in a row so
// that the second call runs on the state the first one left.
TEST_P(FftAccuracy, MatchesNaiveDft) {
  const AccuracyCase c = GetParam();
  FftProcessor fft = fft_new(c.size);
  for (uint32_t seed : {1u, 2u}) {
    const std::vector<float> x = noise(c.len, seed * 7919 + c.len);
    std::vector<float> out(c.len, -1.0f);
    fft_forward(fft, x.data(), c.len, out.data(), c.len);
    EXPECT_LT(relative_error(out, naive_magnitudes(x)), kTolerance) << "seed " << seed;
  }
}

std::vector<AccuracyCase> accuracy_cases() {
  std::vector<AccuracyCase> cases;
  for (uint32_t len : {1u, 2u, 3u, 7u, 8u, 64u, 441u, 1000u, 1024u, 4096u}) {
    cases.push_back({len, len});
    if (len != 4096) cases.push_back({4096, len});
  }
  cases.push_back({1025, 1025});  // just above a power of two: the largest convolution
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftAccuracy, ::testing::ValuesIn(accuracy_cases()), [](const auto& info) {
  return "n" + std::to_string(info.param.size) + "_len" + std::to_string(info.param.len);
});

// One processor through every length up to its size, up and then down, so
// that each call follows a different length: a cached chirp or kernel that
// outlives its length would show here.
TEST(FftProcessor, EveryLengthInAnyOrder) {
  constexpr uint32_t n = 70;
  FftProcessor fft = fft_new(n);
  std::vector<uint32_t> order;
  for (uint32_t len = 1; len <= n; ++len) order.push_back(len);
  for (uint32_t len = n; len >= 1; --len) order.push_back(len);
  for (uint32_t len : order) {
    const std::vector<float> x = noise(len, len);
    std::vector<float> out(len);
    fft_forward(fft, x.data(), len, out.data(), len);
    ASSERT_LT(relative_error(out, naive_magnitudes(x)), kTolerance) << "len " << len;
  }
}

TEST(FftProcessor, DocumentedResults) {
  constexpr float kSentinel = 123.0f;
  FftProcessor fft = fft_new(16);

  // A constant block: all energy in bin 0, unnormalised.
  const std::vector<float> ones(8, 1.0f);
  std::vector<float> out(8, kSentinel);
  fft_forward(fft, ones.data(), 8, out.data(), 8);
  EXPECT_FLOAT_EQ(out[0], 8.0f);
  for (size_t k = 1; k < 8; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-6f) << k;

  // A full-scale sine of len samples peaks at len / 2 in its bin and the mirror bin.
  std::vector<float> sine(16);
  for (size_t t = 0; t < 16; ++t) sine[t] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 3.0 * t / 16.0));
  std::vector<float> spectrum(16);
  fft_forward(fft, sine.data(), 16, spectrum.data(), 16);
  EXPECT_NEAR(spectrum[3], 8.0f, 1e-5f);
  EXPECT_NEAR(spectrum[13], 8.0f, 1e-5f);

  // count < len: only count values are written.
  std::vector<float> partial(8, kSentinel);
  fft_forward(fft, ones.data(), 8, partial.data(), 3);
  EXPECT_FLOAT_EQ(partial[0], 8.0f);
  EXPECT_EQ(partial[3], kSentinel);

  // count > n: values from n on are left as they were.
  std::vector<float> wide(20, kSentinel);
  fft_forward(fft, sine.data(), 16, wide.data(), 20);
  EXPECT_NEAR(wide[3], 8.0f, 1e-5f);
  for (size_t k = 16; k < 20; ++k) EXPECT_EQ(wide[k], kSentinel) << k;

  // len = 0 clears all count values, even beyond n.
  fft_forward(fft, ones.data(), 0, wide.data(), 20);
  for (size_t k = 0; k < 20; ++k) EXPECT_EQ(wide[k], 0.0f) << k;
}

TEST(FftProcessor, BinsBeyondLenKeepEarlierResults) {
  // Fresh processor: bins beyond len are zero.
  FftProcessor fresh = fft_new(16);
  const std::vector<float> ones(16, 1.0f);
  std::vector<float> out(16, 5.0f);
  fft_forward(fresh, ones.data(), 4, out.data(), 16);
  EXPECT_FLOAT_EQ(out[0], 4.0f);
  for (size_t k = 4; k < 16; ++k) EXPECT_EQ(out[k], 0.0f) << k;

  // After a 16-point impulse (flat magnitude 1), a 5-point call leaves bins 5..15 at 1.
  std::vector<float> impulse(16, 0.0f);
  impulse[0] = 1.0f;
  fft_forward(fresh, impulse.data(), 16, out.data(), 16);
  fft_forward(fresh, ones.data(), 5, out.data(), 16);
  EXPECT_NEAR(out[0], 5.0f, 1e-5f);
  for (size_t k = 5; k < 16; ++k) EXPECT_FLOAT_EQ(out[k], 1.0f) << k;
}

TEST(FftProcessorDeathTest, BlockLongerThanSizeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FftProcessor fft = fft_new(8);
  std::vector<float> x(9, 0.0f), out(9);
  EXPECT_DEATH(fft_forward(fft, x.data(), 9, out.data(), 9), "index out of bounds");
  FftProcessor moved_from = fft_new(8);
  FftProcessor taker = std::move(moved_from);
  EXPECT_DEATH(fft_forward(moved_from, x.data(), 1, out.data(), 1), "index out of bounds");
  EXPECT_DEATH(fft_new(kFftMaxSize + 1), "fft: size too large");
}

// The real-time rule: every length from the very first call, nothing
// allocated (under AddressSanitizer this sees FFTW's own malloc too).
TEST(FftProcessor, ForwardNeverAllocates) {
  constexpr uint32_t n = 4096;
  FftProcessor fft = fft_new(n);
  const std::vector<float> x = noise(n, 5);
  std::vector<float> out(n);
  const uint32_t lengths[] = {441, 1000, 4096, 1, 2, 3, 4095, 2048, 2049, 441, 1000, 0, 17, 64, 256};
  testhost::AllocWatch::begin_counting();
  for (uint32_t len : lengths) fft_forward(fft, x.data(), len, out.data(), len);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u) << testhost::AllocWatch::mechanism();

  // The longest transforms there are: kFftMaxSize directly, and one below it
  // through the largest convolution.
  FftProcessor largest = fft_new(kFftMaxSize);
  const std::vector<float> long_x = noise(kFftMaxSize, 6);
  std::vector<float> long_out(1024);
  testhost::AllocWatch::begin_counting();
  for (uint32_t len : {kFftMaxSize, kFftMaxSize - 1, 48000u})
    fft_forward(largest, long_x.data(), len, long_out.data(), 1024);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

// Moves hand the plans over; the old owner frees nothing twice.
TEST(FftProcessor, MovedProcessorKeepsWorking) {
  const std::vector<float> x = noise(441, 3);
  const std::vector<double> want = naive_magnitudes(x);
  std::vector<float> out(441);

  FftProcessor first = fft_new(512);
  fft_forward(first, x.data(), 441, out.data(), 441);  // leaves a cached chirp behind
  std::optional<FftProcessor> holder;
  holder.emplace(std::move(first));
  EXPECT_EQ(first.size(), 0u);
  fft_forward(*holder, x.data(), 441, out.data(), 441);
  EXPECT_LT(relative_error(out, want), kTolerance);

  FftProcessor second = fft_new(1000);
  second = std::move(*holder);
  EXPECT_EQ(second.size(), 512u);
  fft_forward(second, x.data(), 441, out.data(), 441);
  EXPECT_LT(relative_error(out, want), kTolerance);
}

// Engines are activated on whichever thread the host picks, several at once.
TEST(FftProcessor, ProcessorsBuiltOnManyThreadsAtOnce) {
  const std::vector<float> x = noise(1000, 9);
  const std::vector<double> want = naive_magnitudes(x);
  std::vector<double> errors(8, 1.0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < errors.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        FftProcessor fft = fft_new(1000 + 37 * static_cast<uint32_t>(i));
        std::vector<float> out(1000);
        fft_forward(fft, x.data(), 1000, out.data(), 1000);
        errors[i] = std::max(round == 0 ? 0.0 : errors[i], relative_error(out, want));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (double e : errors) EXPECT_LT(e, kTolerance);
}

}  // namespace
}  // namespace orvane
