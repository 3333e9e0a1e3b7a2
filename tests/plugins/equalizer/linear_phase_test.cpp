// The linear-phase engine: its delay, its kernel against the bands' cascades,
// the symmetry of its impulse response, the hold-off of rebuilds, rebuilds in
// slices that give the same kernel however the blocks are cut, bypass, reset,
// its output against a direct convolution, and allocation.
#include "plugins/equalizer/linear_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "eq_block.h"
#include "eq_reference.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/processor.h"
#include "host/alloc_watch.h"

namespace orvane::equalizer {
namespace {

constexpr float kRate = 48000.0f;
using Engine = LinearPhaseEngine;

std::vector<EqBandShape> shapes_with(std::initializer_list<EqBandShape> on) {
  std::vector<EqBandShape> s(32);
  size_t i = 0;
  for (const EqBandShape& shape : on) s[i++] = shape;
  return s;
}

// Feeds `frames` samples of `in` (zeros past its end) in blocks of `block`.
std::vector<float> run_mono(Engine& e, const std::vector<float>& in, size_t frames, size_t block, bool bypass = false) {
  std::vector<float> out(frames);
  for (size_t at = 0; at < frames; at += block) {
    const size_t n = std::min(block, frames - at);
    for (size_t i = 0; i < n; ++i) out[at + i] = at + i < in.size() ? in[at + i] : 0.0f;
    e.process_mono(std::span<float>(out.data() + at, n), bypass);
  }
  return out;
}

// Runs silence until the engine has no rebuild under way and the kernel swapped.
void settle(Engine& e) {
  std::vector<float> silence(1024, 0.0f);
  for (int i = 0; i < 64 && (e.rebuilding() || e.pending()); ++i) e.process_mono(silence, false);
  ASSERT_FALSE(e.rebuilding());
  for (int i = 0; i < 16 && e.hold_off() > 0; ++i) e.process_mono(silence, false);
}

std::vector<float> impulse_response(Engine& e, size_t length) {
  std::vector<float> impulse(1, 1.0f);
  e.reset();
  return run_mono(e, impulse, length, 512);
}

TEST(EqLinearPhase, AFreshEngineDelaysByItsLatencyWithTheCentreTapsHeight) {
  Engine e(kRate);
  std::vector<float> x(6000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * static_cast<float>(i)) + 0.1f;
  const std::vector<float> y = run_mono(e, x, 6000, 300);
  // Nothing is read before the first block is complete.
  for (size_t i = 0; i < 1023; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  const float height = e.window(2048) * Engine::kSize;
  EXPECT_NEAR(height, 1.0f, 2e-7f);
  for (size_t i = Engine::kDelay; i < 6000; ++i) ASSERT_NEAR(y[i], height * x[i - Engine::kDelay], 2e-6f) << i;
  for (size_t i = 1023; i < Engine::kDelay; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-6f) << i;
}

// A +6 dB bell at 1 kHz, Q 1, and a slope-2 low shelf: the impulse response
// matches the cookbook cascades within 0.1 dB from 50 Hz to 15 kHz and is
// symmetric about the latency.
TEST(EqLinearPhase, KernelFollowsTheCascadesAndIsSymmetric) {
  struct Case {
    EqBandShape shape;
  };
  const Case cases[] = {{{1000.0f, 1.0f, 6.0f, 1, 0, true}}, {{200.0f, 0.7f, 6.0f, 3, 2, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.shape.band_type));
    Engine e(kRate);
    const auto s = shapes_with({c.shape});
    e.set_bands(s, kRate);
    settle(e);
    ASSERT_EQ(e.shapes()[0], c.shape);
    const std::vector<float> y = impulse_response(e, 8192);
    const std::vector<float> h(y.begin() + (Engine::kDelay - 2048), y.begin() + (Engine::kDelay + 2048));
    const auto want =
        reference::cascade(c.shape.band_type, c.shape.slope, kRate, c.shape.freq, c.shape.q, c.shape.gain);
    for (double f : reference::log_frequencies(50.0, 15000.0, 40)) {
      EXPECT_NEAR(reference::impulse_response_db(h, f, kRate), reference::response_db(want, f, kRate), 0.1) << f;
    }
    const float peak =
        *std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    for (size_t d = 1; d < 2000; ++d) {
      ASSERT_NEAR(y[Engine::kDelay - d], y[Engine::kDelay + d], 1e-3f * std::fabs(peak)) << d;
    }
  }
}

TEST(EqLinearPhase, ShapesArrivingDuringTheHoldOffAreBuiltAfterIt) {
  Engine e(kRate);
  const auto first = shapes_with({{1000.0f, 1.0f, 6.0f, 1, 0, true}});
  const auto second = shapes_with({{1000.0f, 1.0f, -6.0f, 1, 0, true}});
  e.set_bands(first, kRate);
  settle(e);
  // Swap into a new kernel, then a second change inside its hold-off.
  e.set_bands(second, kRate);
  std::vector<float> block(1024, 0.0f);
  for (int i = 0; i < 4 && e.rebuilding(); ++i) e.process_mono(block, false);
  ASSERT_FALSE(e.rebuilding());
  ASSERT_GT(e.hold_off(), 0u);
  e.set_bands(first, kRate);
  EXPECT_TRUE(e.pending());
  EXPECT_FALSE(e.rebuilding()) << "a rebuild started inside the hold-off";
  while (e.hold_off() > 0) e.process_mono(block, false);
  // The first call after the hold-off builds, whatever it brings.
  e.set_bands(first, kRate);
  EXPECT_FALSE(e.pending());
  EXPECT_TRUE(e.rebuilding());
  // At 8000 Hz the hold-off is one block.
  Engine slow(8000.0f);
  slow.set_bands(first, 8000.0f);
  std::vector<float> silence(1024, 0.0f);
  while (slow.rebuilding()) slow.process_mono(silence, false);
  slow.process_mono(silence, false);  // the swap
  EXPECT_EQ(slow.hold_off(), 0u);
}

TEST(EqLinearPhase, RebuildsInSlicesGiveTheSameKernelWhateverTheBlocks) {
  const auto shapes = shapes_with({{80.0f, 0.7f, 0.0f, 2, 4, true},
                                   {1000.0f, 1.0f, 6.0f, 1, 3, true},
                                   {8000.0f, 0.7f, -4.0f, 7, 4, true},
                                   {300.0f, 4.0f, 0.0f, 5, 1, true}});
  std::vector<std::complex<float>> kernels[2];
  const size_t blocks[] = {32, 4096};
  for (int i = 0; i < 2; ++i) {
    Engine e(kRate);
    e.set_bands(shapes, kRate);
    std::vector<float> silence(blocks[i], 0.0f);
    int calls = 0;
    while (e.rebuilding() && calls < 100000) {
      e.process_mono(silence, false);
      ++calls;
    }
    if (blocks[i] == 32) {
      EXPECT_GT(calls, 4) << "a large rebuild ran in one small block";
    }
    const auto k = e.kernel_spectrum();
    kernels[i].assign(k.begin(), k.end());
  }
  EXPECT_EQ(kernels[0], kernels[1]);
}

TEST(EqLinearPhase, BypassOutputsTheInputAsLateAsTheFilteredOutput) {
  Engine e(kRate);
  e.set_bands(shapes_with({{1000.0f, 1.0f, 12.0f, 1, 0, true}}), kRate);
  std::vector<float> x(12000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.07f * static_cast<float>(i));
  const std::vector<float> y = run_mono(e, x, x.size(), 256, true);
  for (size_t i = 0; i < Engine::kDelay; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  for (size_t i = Engine::kDelay; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - Engine::kDelay]) << i;
}

TEST(EqLinearPhase, StereoChannelsStaySeparate) {
  Engine e(kRate);
  std::vector<float> l(8192, 0.0f), r(8192, 0.0f);
  l[0] = 1.0f;
  r[10] = -0.5f;
  for (size_t at = 0; at < l.size(); at += 1000) {
    const size_t n = std::min<size_t>(1000, l.size() - at);
    e.process_stereo(std::span<float>(l.data() + at, n), std::span<float>(r.data() + at, n), false);
  }
  for (size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], i == Engine::kDelay ? 1.0f : 0.0f, 1e-6f) << i;
    ASSERT_NEAR(r[i], i == Engine::kDelay + 10 ? -0.5f : 0.0f, 1e-6f) << i;
  }
}

TEST(EqLinearPhase, ResetForgetsTheAudio) {
  Engine e(kRate);
  std::vector<float> loud(3000, 0.9f);
  e.process_mono(loud, false);
  e.reset();
  const std::vector<float> y = run_mono(e, {}, 9000, 512);
  for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

// The convolution against a direct one in double precision, lagging by the
// latency: the whole input filtered by the kernel in use, and where a new
// kernel swaps in, the output block of that boundary cross-fades from the
// old kernel's convolution to the new one's (each of the whole input).
// Host blocks of random length, a kernel swap mid-stream and a reset are
// inside the run; the difference must stay at float rounding.
TEST(EqLinearPhase, OutputIsTheConvolutionWithTheKernelInUseCrossFadedAtASwap) {
  struct Case {
    const char* name;
    bool stereo;
    int max_block;
  };
  const Case cases[] = {{"stereo, blocks up to 700", true, 700},
                        {"mono, blocks up to 1024", false, 1024},
                        {"stereo, blocks up to 37", true, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(kRate);
    e.set_bands(shapes_with({{1000.0f, 1.0f, 6.0f, 1, 0, true}, {120.0f, 0.7f, -4.0f, 3, 1, true}}), kRate);
    settle(e);
    e.reset();
    constexpr size_t kFrames = 9 * Engine::kBlock + 300;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (auto& ch : in)
      for (float& v : ch) v = noise(rng);
    std::vector<float> out[2] = {in[0], in[1]};
    std::vector<std::vector<float>> kernels = {std::vector<float>(e.taps().begin(), e.taps().end())};
    // The output block the new kernel fades in over.
    size_t swap_block = 0;
    std::uniform_int_distribution<int> length(1, c.max_block);
    const std::complex<float>* in_use = e.kernel_spectrum().data();
    size_t at = 0;
    bool asked = false;
    while (at < kFrames) {
      // At most one block boundary per call (lengths up to 1024).
      const size_t n = std::min<size_t>(kFrames - at, static_cast<size_t>(length(rng)));
      if (!asked && at >= 3 * Engine::kBlock + 100) {
        e.set_bands(shapes_with({{3000.0f, 2.0f, -9.0f, 1, 0, true}}), kRate);
        asked = true;
      }
      if (c.stereo) {
        e.process_stereo({out[0].data() + at, n}, {out[1].data() + at, n}, false);
      } else {
        e.process_mono({out[0].data() + at, n}, false);
      }
      at += n;
      if (e.kernel_spectrum().data() != in_use) {
        in_use = e.kernel_spectrum().data();
        kernels.emplace_back(e.taps().begin(), e.taps().end());
        swap_block = at / Engine::kBlock - 1;
      }
    }
    ASSERT_EQ(kernels.size(), 2u) << "the new kernel never swapped in";
    for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch) {
      double signal = 0.0, error = 0.0;
      for (size_t t = 0; t < kFrames; ++t) {
        double want = 0.0;
        if (t >= Engine::kBlock - 1) {
          const size_t n = t - (Engine::kBlock - 1);  // convolution output time
          double old_kernel = 0.0, new_kernel = 0.0;
          for (size_t j = 0; j < Engine::kTaps && j <= n; ++j) {
            old_kernel += static_cast<double>(in[ch][n - j]) * kernels[0][j];
            new_kernel += static_cast<double>(in[ch][n - j]) * kernels[1][j];
          }
          const size_t block = n / Engine::kBlock;
          const double w = block < swap_block   ? 0.0
                           : block > swap_block ? 1.0
                                                : static_cast<double>(n % Engine::kBlock + 1) / Engine::kBlock;
          want = old_kernel + w * (new_kernel - old_kernel);
        }
        signal += want * want;
        error += (out[ch][t] - want) * (out[ch][t] - want);
      }
      ASSERT_GT(signal, 1.0);
      EXPECT_LT(10.0 * std::log10(error / signal), -120.0) << "channel " << ch;
    }
  }
}

// Kernels that lift far from a 220 Hz sine (stacked bells high above it,
// each kernel elsewhere) swapped into one another while the sine plays: the
// output stays within twice what either kernel gives the sine held still
// (switched block by block, it reached 2,400 times that). Switched
// block by block, the seam between the old kernel's share of the blocks
// before and the new one's of the blocks after is a cut edge of the sine,
// and both kernels lift its spectrum tens of dB.
TEST(EqLinearPhase, AKernelSwapUnderASineStaysNearBothKernelsHeldStill) {
  struct Case {
    const char* name;
    float from_hz, to_hz;
    int bells;
  };
  const Case cases[] = {{"bells 12 to 16 kHz", 12000.0f, 16000.0f, 4},
                        {"bells 16 to 5 kHz", 16000.0f, 5000.0f, 4},
                        {"one bell 3 to 8 kHz", 3000.0f, 8000.0f, 1}};
  const auto stack = [](float hz, int bells) {
    std::vector<EqBandShape> s(32);
    for (int i = 0; i < bells; ++i) s[i] = {hz, 1.0f, 24.0f, 1, 0, true};
    return s;
  };
  constexpr size_t kBlock = 256;
  const auto sine = [](size_t t) {
    return 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(t) / kRate);
  };
  // The peak of the sine through one kernel held still, past the latency.
  const auto held = [&](const std::vector<EqBandShape>& shapes) {
    Engine e(kRate);
    e.set_bands(shapes, kRate);
    settle(e);
    e.reset();
    std::vector<float> y(118 * kBlock);
    for (size_t t = 0; t < y.size(); ++t) y[t] = sine(t);
    for (size_t at = 0; at < y.size(); at += kBlock) e.process_mono({y.data() + at, kBlock}, false);
    float peak = 0.0f;
    for (size_t t = 2 * Engine::kDelay; t < y.size(); ++t) peak = std::max(peak, std::fabs(y[t]));
    return peak;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float bound = std::max(held(stack(c.from_hz, c.bells)), held(stack(c.to_hz, c.bells)));
    Engine e(kRate);
    e.set_bands(stack(c.from_hz, c.bells), kRate);
    settle(e);
    e.reset();
    std::vector<float> y(235 * kBlock);
    for (size_t t = 0; t < y.size(); ++t) y[t] = sine(t);
    const std::complex<float>* in_use = nullptr;
    int swaps = 0;
    for (size_t at = 0; at < y.size(); at += kBlock) {
      // Every rebuild the hold-off allows, alternating between the two.
      if (at >= 2 * Engine::kDelay && !e.rebuilding() && !e.pending() && e.hold_off() == 0) {
        e.set_bands(stack(swaps % 2 == 0 ? c.to_hz : c.from_hz, c.bells), kRate);
      }
      e.process_mono({y.data() + at, kBlock}, false);
      if (e.kernel_spectrum().data() != in_use) {
        if (in_use != nullptr) ++swaps;
        in_use = e.kernel_spectrum().data();
      }
    }
    ASSERT_GE(swaps, 4);
    float peak = 0.0f;
    for (size_t t = 2 * Engine::kDelay; t < y.size(); ++t) peak = std::max(peak, std::fabs(y[t]));
    EXPECT_LE(peak, 2.0f * bound) << "held still at most " << bound;
    std::printf("%s: peak %.4g, held %.4g, %d swaps\n", c.name, peak, bound, swaps);
  }
}

// An equalizer whose bands have reached new settings stops rebuilding within
// a second: the glides end on their targets, so the shapes it hands the
// engine stop changing and the steady cost is the convolution alone.
TEST(EqLinearPhase, AnEqualizerAtRestKeepsItsKernel) {
  EqShared shared;
  ParamStore& v = shared.params;
  set_param_from_host(v, pid::kProcessingMode, 2);
  set_param_from_host(v, pid::kChannels, 2);
  for (int b = 0; b < 8; ++b) {
    set_param_from_host(v, pid::of(pid::kOn, b), 1);
    set_param_from_host(v, pid::freq(b), 40.0 * std::pow(400.0, b / 8.0));
    set_param_from_host(v, pid::gain(b), b % 2 == 0 ? 4.0 : -3.0);
    set_param_from_host(v, pid::q(b), 1.2);
  }
  shared.change_counter.fetch_add(1);
  auto p = eq_new_processor(kRate, 512);
  testing::BlockRunner runner;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  auto block = [&] {
    std::vector<testing::Port> in = testing::mono_ports(2, 512), out = testing::mono_ports(2, 512);
    for (auto& port : in)
      for (float& x : port[0]) x = noise(rng);
    runner.run(*p, shared, 512, in, out);
  };
  constexpr int kChange = 20;
  constexpr int kSecond = 94;  // blocks of 512 at 48 kHz
  int last_activity = -1;
  const std::complex<float>* in_use = p->linear_phase.kernel_spectrum().data();
  for (int i = 0; i < 10 * kSecond; ++i) {
    if (i == kChange) {
      for (int b = 0; b < 8; ++b) {
        set_param_from_host(v, pid::freq(b), 50.0 * std::pow(300.0, b / 8.0));
        set_param_from_host(v, pid::q(b), 2.0);
        set_param_from_host(v, pid::gain(b), b % 2 == 0 ? -5.0 : 6.0);
      }
      shared.change_counter.fetch_add(1);
    }
    block();
    const LinearPhaseEngine& e = p->linear_phase;
    if (e.rebuilding() || e.pending() || e.kernel_spectrum().data() != in_use) {
      in_use = e.kernel_spectrum().data();
      last_activity = i;
    }
  }
  EXPECT_GT(last_activity, kChange) << "the new settings were never built";
  EXPECT_LT(last_activity, kChange + kSecond);
}

TEST(EqLinearPhase, ProcessingAndRebuildingNeitherAllocateNorFree) {
  Engine e(kRate);
  std::vector<float> l(64, 0.1f), r(64, -0.1f);
  testhost::AllocWatch::begin_counting();
  for (int i = 0; i < 3000; ++i) {
    EqBandShape s{500.0f + static_cast<float>(i % 100), 1.0f, static_cast<float>(i % 13), 1,
                  static_cast<uint8_t>(i % 5),          true};
    std::array<EqBandShape, 32> shapes{};
    shapes[i % 32] = s;
    e.set_bands(shapes, kRate);
    e.process_stereo(l, r, i % 7 == 0);
  }
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::equalizer
