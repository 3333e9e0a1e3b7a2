// Buffer kernels: every set this processor can run, and the dispatchers,
// against a scalar reference written from the element formulas, bit for bit.
// The reference knows the block width W because the block form of the max/min
// kernels and the dot product's summation order depend on it.
//
// Each view sits at the very end of its own allocation, so AddressSanitizer
// catches any plain load or store past it (it does not see masked vector
// accesses: those are caught by the first view longer than n, whose elements
// from n on must be left as they were, as must the floats before each view).
// Views start 0 to 3 floats into their allocation, so vector loads are
// unaligned.
//
// Bit-exact everywhere except that any NaN matches any NaN (NaN payloads and
// signs are left open), and the approximate anchor values of the rational tanh
// and the soft knee, checked to the digits they are known to.
#include "common/dsp/kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvane::dsp {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kDispatch = 4;  // test parameter: the public dispatchers
constexpr std::size_t kMaxLength = 70;

bool cpu_runs(int level) {
  switch (level) {
    case kSimdSse41: return __builtin_cpu_supports("sse4.1");
    case kSimdAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
    case kSimdAvx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
}

// The dispatchers in the shape of a set, with the width of the set they run.
KernelSet dispatcher_set() {
  KernelSet s = kernels_for_level(simd_level());
  s.add_buffer = &add_buffer;
  s.dot_product = &dot_product;
  s.scale_buffer = &scale_buffer;
  s.clamp_buffer = &clamp_buffer;
  s.relu_buffer = &relu_buffer;
  s.multiply_add_buffers = &multiply_add_buffers;
  s.hard_tanh_buffer = &hard_tanh_buffer;
  s.soft_clip_buffer = &soft_clip_buffer;
  s.fast_tanh_buffer = &fast_tanh_buffer;
  s.hard_swish_buffer = &hard_swish_buffer;
  s.tanh_buffer = &tanh_buffer;
  s.mix_buffer = &mix_buffer;
  s.leaky_relu_buffer = &leaky_relu_buffer;
  s.copy_scaled_buffer = &copy_scaled_buffer;
  s.multiply_buffers = &multiply_buffers;
  s.sanitize_buffer = &sanitize_buffer;
  s.gated_tanh_accumulate = &gated_tanh_accumulate;
  s.gain_ramp_buffer = &gain_ramp_buffer;
  s.peak_abs = &peak_abs;
  return s;
}

bool same(float got, float want) {
  return (std::isnan(got) && std::isnan(want)) ||
         std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want);
}

std::string show(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v), std::bit_cast<std::uint32_t>(v));
  return text;
}

// ---------------------------------------------------------------------------
// The reference, from the element formulas

// Block form of max and min: the bound for NaN and for two zeros.
float block_max(float v, float bound) { return v > bound ? v : bound; }
float block_min(float v, float bound) { return v < bound ? v : bound; }
// Remainder form: only values beyond a bound are replaced.
float rest_clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float rational_tanh(float x) {
  const float c1 = 2.4555075f, c2 = 0.82122666f, c3 = 0.89322984f, c4 = 0.8146427f, c5 = 2.4450665f;
  const float a = std::fabs(x);
  const float q = x * x;
  const float num = ((a * c2 + c3) * q + (a * c1 + c1)) * x;
  const float den = std::fabs((x * c4) * a + x) * (q + c5) + c5;
  return num / den;
}

float clamp_ref(float x, float limit, bool block) {
  return block ? block_min(block_max(x, -limit), limit) : rest_clamp(x, -limit, limit);
}

float soft_knee_ref(float x, float t) {
  if (std::fabs(x) <= t) return x;
  const float k = 1.0f - t;
  return std::copysign(k * std::tanh((std::fabs(x) - t) / k) + t, x);
}

float leaky_ref(float x, float slope, bool block) {
  if (block) return x > 0.0f ? x : x * slope;
  return x < 0.0f ? x * slope : x;
}

float ramp_ref(float src, std::size_t i, std::size_t n, float start, float end) {
  const float step = n >= 2 ? (end - start) / static_cast<float>(n - 1) : 0.0f;
  return src * (static_cast<float>(i) * step + start);
}

float dot_ref(std::span<const float> a, std::span<const float> b, std::size_t width) {
  const std::size_t n = std::min(a.size(), b.size());
  const std::size_t blocks_end = n - n % width;
  std::vector<float> lanes(width, 0.0f);
  for (std::size_t i = 0; i < blocks_end; ++i) lanes[i % width] = lanes[i % width] + a[i] * b[i];
  for (std::size_t w = width; w > 4; w /= 2) {
    for (std::size_t j = 0; j < w / 2; ++j) lanes[j] = lanes[j] + lanes[j + w / 2];
  }
  float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (std::size_t i = blocks_end; i < n; ++i) sum = sum + a[i] * b[i];
  return sum;
}

float peak_ref(std::span<const float> x) {
  float peak = 0.0f;
  for (float v : x) {
    if (std::fabs(v) > peak) peak = std::fabs(v);
  }
  return peak;
}

// ---------------------------------------------------------------------------
// Inputs: ordinary values with NaN, zeros of both signs, infinities, the
// thresholds and bounds of the kernels, overflow sizes and subnormals.

float pick(std::mt19937& rng) {
  static constexpr float kSpecials[] = {
      kNaN,   -kNaN, 0.0f,  -0.0f,   kInf,     -kInf,   1.0f,     -1.0f,        3.0f,    -3.0f, 6.0f,   0.98f,
      -0.98f, 0.5f,  1e10f, -4.6e9f, 4.515e9f, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -1e-40f, 0.25f, -0.25f,
  };
  if (rng() % 4 == 0) return kSpecials[rng() % std::size(kSpecials)];
  // Random exponents too, so that the order of a sum shows in its bits.
  std::uniform_real_distribution<float> mantissa(-8.0f, 8.0f);
  return std::ldexp(mantissa(rng), static_cast<int>(rng() % 13) - 6);
}

std::vector<float> random_floats(std::mt19937& rng, std::size_t count) {
  std::vector<float> v(count);
  for (float& x : v) x = pick(rng);
  return v;
}

// ---------------------------------------------------------------------------

using Runner = std::function<void(const KernelSet&, std::span<float>, std::span<const float>, std::span<const float>)>;
// The expected first-view element from the inputs d (first view), a and b
// (sources), its index i, the count n, and whether i lies in the block part.
using Expect = std::function<float(float d, float a, float b, std::size_t i, std::size_t n, bool block)>;

struct ElementCase {
  std::string name;
  int sources;  // read-only views after the first: 0, 1 or 2
  Runner run;
  Expect expect;
};

std::vector<ElementCase> element_cases() {
  using S = std::span<float>;
  using C = std::span<const float>;
  std::vector<ElementCase> cases = {
      {"add_buffer", 1, [](const KernelSet& k, S d, C a, C) { k.add_buffer(d, a); },
       [](float d, float a, float, std::size_t, std::size_t, bool) { return d + a; }},
      {"relu_buffer", 0, [](const KernelSet& k, S d, C, C) { k.relu_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool block) {
         return block ? block_max(d, 0.0f) : (d < 0.0f ? 0.0f : d);
       }},
      {"multiply_add_buffers", 2, [](const KernelSet& k, S d, C a, C b) { k.multiply_add_buffers(d, a, b); },
       [](float d, float a, float b, std::size_t, std::size_t, bool) { return d * a + b; }},
      {"hard_tanh_buffer", 0, [](const KernelSet& k, S d, C, C) { k.hard_tanh_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool block) { return clamp_ref(d, 1.0f, block); }},
      {"soft_clip_buffer", 0, [](const KernelSet& k, S d, C, C) { k.soft_clip_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool) { return d / (std::fabs(d) + 1.0f); }},
      {"fast_tanh_buffer", 0, [](const KernelSet& k, S d, C, C) { k.fast_tanh_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool) { return rational_tanh(d); }},
      {"hard_swish_buffer", 0, [](const KernelSet& k, S d, C, C) { k.hard_swish_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool block) {
         const float r = block ? block_min(block_max(d + 3.0f, 0.0f), 6.0f) : rest_clamp(d + 3.0f, 0.0f, 6.0f);
         return (r * d) * 0.16666667f;
       }},
      {"multiply_buffers", 1, [](const KernelSet& k, S d, C a, C) { k.multiply_buffers(d, a); },
       [](float d, float a, float, std::size_t, std::size_t, bool) { return d * a; }},
      {"sanitize_buffer", 0, [](const KernelSet& k, S d, C, C) { k.sanitize_buffer(d); },
       [](float d, float, float, std::size_t, std::size_t, bool) { return std::isfinite(d) ? d : 0.0f; }},
      {"gated_tanh_accumulate", 2, [](const KernelSet& k, S d, C a, C b) { k.gated_tanh_accumulate(d, a, b); },
       [](float d, float gate, float value, std::size_t, std::size_t, bool) {
         return ((rational_tanh(0.5f * gate) + 1.0f) * 0.5f) * value + d;
       }},
  };
  for (float gain : {0.7f, -1.5f}) {
    const std::string g = "(" + std::to_string(gain) + ")";
    cases.push_back({"scale_buffer" + g, 0, [gain](const KernelSet& k, S d, C, C) { k.scale_buffer(d, gain); },
                     [gain](float d, float, float, std::size_t, std::size_t, bool) { return d * gain; }});
    cases.push_back({"mix_buffer" + g, 1, [gain](const KernelSet& k, S d, C a, C) { k.mix_buffer(d, a, gain); },
                     [gain](float d, float a, float, std::size_t, std::size_t, bool) { return d + a * gain; }});
    cases.push_back({"copy_scaled_buffer" + g, 1,
                     [gain](const KernelSet& k, S d, C a, C) { k.copy_scaled_buffer(d, a, gain); },
                     [gain](float, float a, float, std::size_t, std::size_t, bool) { return a * gain; }});
  }
  // Limit 0: the bounds are -0 and +0.
  for (float limit : {1.0f, 0.25f, 0.0f}) {
    cases.push_back(
        {"clamp_buffer(" + std::to_string(limit) + ")", 0,
         [limit](const KernelSet& k, S d, C, C) { k.clamp_buffer(d, limit); },
         [limit](float d, float, float, std::size_t, std::size_t, bool block) { return clamp_ref(d, limit, block); }});
  }
  // t = 1 is the hard clip at +-1 (knee width 0).
  for (float t : {0.98f, 0.5f, 0.0f, 1.0f}) {
    cases.push_back({"tanh_buffer(" + std::to_string(t) + ")", 0,
                     [t](const KernelSet& k, S d, C, C) { k.tanh_buffer(d, t); },
                     [t](float d, float, float, std::size_t, std::size_t, bool) { return soft_knee_ref(d, t); }});
  }
  // A negative slope changes the sign of zeros and so shows which zeros the
  // block form multiplies.
  for (float slope : {0.01f, -0.5f}) {
    cases.push_back(
        {"leaky_relu_buffer(" + std::to_string(slope) + ")", 0,
         [slope](const KernelSet& k, S d, C, C) { k.leaky_relu_buffer(d, slope); },
         [slope](float d, float, float, std::size_t, std::size_t, bool block) { return leaky_ref(d, slope, block); }});
  }
  for (const auto& ends : {std::pair{0.25f, -1.75f}, std::pair{1.0f, 0.0f}, std::pair{-3.0f, 1e-3f}}) {
    const float start = ends.first, end = ends.second;  // captured below: no structured binding
    cases.push_back({"gain_ramp_buffer(" + std::to_string(start) + ", " + std::to_string(end) + ")", 1,
                     [start, end](const KernelSet& k, S d, C a, C) { k.gain_ramp_buffer(d, a, start, end); },
                     [start, end](float, float a, float, std::size_t i, std::size_t n, bool) {
                       return ramp_ref(a, i, n, start, end);
                     }});
  }
  return cases;
}

// View lengths for n elements: all equal; the first view longer (its tail
// must stay); a source longer; the last source the shortest.
struct Shape {
  std::size_t first, second, third;
};
std::vector<Shape> shapes(std::size_t n, int sources) {
  if (sources == 0) return {{n, 0, 0}};
  std::vector<Shape> s = {{n, n, n}, {n + 5, n, n + 5}, {n, n + 3, n + 3}};
  if (sources == 2) s.push_back({n + 2, n + 1, n});
  return s;
}

// A view at the end of its own allocation, starting `offset` floats in.
struct Buffer {
  std::vector<float> data;
  std::size_t offset;
  Buffer(std::mt19937& rng, std::size_t offset_, std::size_t length)
      : data(random_floats(rng, offset_ + length)), offset(offset_) {}
  std::span<float> view() { return std::span(data).subspan(offset); }
};

class KernelLevelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!cpu_runs(GetParam())) GTEST_SKIP() << "this processor cannot run level " << GetParam();
    set_ = GetParam() == kDispatch ? dispatcher_set() : kernels_for_level(static_cast<std::uint8_t>(GetParam()));
  }

  std::size_t width() const { return set_.width; }
  std::mt19937 rng_{20240611u};
  KernelSet set_{};
};

TEST_P(KernelLevelTest, ElementwiseKernelsMatchTheReference) {
  for (const ElementCase& c : element_cases()) {
    bool failed = false;
    for (std::size_t n = 0; n <= kMaxLength && !failed; ++n) {
      for (std::size_t offset = 0; offset < 4 && !failed; ++offset) {
        for (const Shape& shape : shapes(n, c.sources)) {
          Buffer d(rng_, offset, shape.first);
          Buffer a(rng_, (offset + 1) % 4, c.sources >= 1 ? shape.second : 0);
          Buffer b(rng_, (offset + 2) % 4, c.sources >= 2 ? shape.third : 0);
          std::vector<float> want = d.data;
          const std::size_t blocks_end = n - n % width();
          for (std::size_t i = 0; i < n; ++i) {
            const float av = c.sources >= 1 ? a.view()[i] : 0.0f;
            const float bv = c.sources >= 2 ? b.view()[i] : 0.0f;
            want[offset + i] = c.expect(d.view()[i], av, bv, i, n, i < blocks_end);
          }
          const std::vector<float> input = d.data;
          c.run(set_, d.view(), a.view(), b.view());
          for (std::size_t j = 0; j < want.size(); ++j) {
            if (same(d.data[j], want[j])) continue;
            ADD_FAILURE() << c.name << ", n " << n << ", view lengths " << shape.first << "/" << shape.second << "/"
                          << shape.third << ", offset " << offset << ": element " << static_cast<long>(j - offset)
                          << " of input " << show(input[j]) << " became " << show(d.data[j]) << ", want "
                          << show(want[j]);
            failed = true;
            break;
          }
          if (failed) break;
        }
      }
    }
  }
}

TEST_P(KernelLevelTest, DotProductSumsLanesThenTheRemainderInOrder) {
  for (std::size_t n = 0; n <= kMaxLength; ++n) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      // Equal lengths, then either view longer: n is the shorter.
      for (auto [la, lb] : {std::pair{n, n}, std::pair{n + 3, n}, std::pair{n, n + 7}}) {
        Buffer a(rng_, offset, la), b(rng_, 3 - offset, lb);
        // Every fourth run without specials, so that not every sum is NaN.
        if (offset == 0) {
          for (float& v : a.data) v = std::isfinite(v) && std::fabs(v) < 1e9f ? v : 1.5f;
          for (float& v : b.data) v = std::isfinite(v) && std::fabs(v) < 1e9f ? v : -0.75f;
        }
        const float got = set_.dot_product(a.view(), b.view());
        const float want = dot_ref(a.view(), b.view(), width());
        ASSERT_TRUE(same(got, want)) << "n " << n << ", lengths " << la << "/" << lb << ": " << show(got) << ", want "
                                     << show(want);
      }
    }
  }
  EXPECT_TRUE(same(set_.dot_product({}, {}), 0.0f));  // +0, not -0
}

TEST_P(KernelLevelTest, PeakAbsIsTheLargestMagnitudeIgnoringNaN) {
  for (std::size_t n = 0; n <= kMaxLength; ++n) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      Buffer x(rng_, offset, n);
      // Half the runs without infinities and huge values, which would
      // otherwise be the peak of nearly every view.
      if (offset % 2 == 0) {
        for (float& v : x.data) v = std::fabs(v) < 1e9f || std::isnan(v) ? v : 0.125f;
      }
      const float got = set_.peak_abs(x.view());
      ASSERT_TRUE(same(got, peak_ref(x.view()))) << "n " << n << ": " << show(got);
    }
  }
  // A NaN in the same lane of the next block as the peak, one in the
  // remainder, and one before the peak.
  const std::size_t w = width();
  std::vector<float> x(9 * w + 3, 0.5f);
  x[1] = kNaN;
  x[w + 2] = -2.0f;
  x[2 * w + 2] = kNaN;
  x[x.size() - 1] = kNaN;
  EXPECT_EQ(set_.peak_abs(x), 2.0f);
  EXPECT_TRUE(same(set_.peak_abs(std::vector<float>(19, -0.0f)), 0.0f));
}

// The documented behaviours, stated directly rather than through the reference.
struct Example {
  const char* what;
  std::function<void(const KernelSet&, std::span<float>)> run;
  std::vector<float> input;
  std::vector<float> want;       // for W = 4
  std::vector<float> want_wide;  // for W = 8 and 16 when it differs
  float tolerance = 0.0f;        // 0: bit-exact
};

TEST_P(KernelLevelTest, DocumentedExamples) {
  const std::vector<Example> examples = {
      {"relu: the first four are a block at W = 4, all are remainder at W = 8 and 16",
       [](const KernelSet& s, std::span<float> x) { s.relu_buffer(x); },
       {kNaN, -2.0f, -0.0f, 3.0f, kNaN},
       {0.0f, 0.0f, 0.0f, 3.0f, kNaN},
       {kNaN, 0.0f, -0.0f, 3.0f, kNaN}},
      {"relu on one element takes the remainder path",
       [](const KernelSet& s, std::span<float> x) { s.relu_buffer(x); },
       {-0.0f},
       {-0.0f},
       {}},
      {"hard_tanh on one NaN leaves it",
       [](const KernelSet& s, std::span<float> x) { s.hard_tanh_buffer(x); },
       {kNaN},
       {kNaN},
       {}},
      {"clamp with limit 1",
       [](const KernelSet& s, std::span<float> x) { s.clamp_buffer(x, 1.0f); },
       {2.0f, -3.0f, 0.5f, kNaN, kNaN},
       {1.0f, -1.0f, 0.5f, -1.0f, kNaN},
       {1.0f, -1.0f, 0.5f, kNaN, kNaN}},
      {"sanitize",
       [](const KernelSet& s, std::span<float> x) { s.sanitize_buffer(x); },
       {kNaN, kInf, -kInf, -0.0f, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX, -kNaN, 1.0f},
       {0.0f, 0.0f, 0.0f, -0.0f, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX, 0.0f, 1.0f},
       {}},
      {"soft clip",
       [](const KernelSet& s, std::span<float> x) { s.soft_clip_buffer(x); },
       {kInf, -kInf, 1.0f, -3.0f},
       {kNaN, kNaN, 0.5f, -0.75f},
       {}},
      {"hard swish",
       [](const KernelSet& s, std::span<float> x) { s.hard_swish_buffer(x); },
       {-3.0f, 3.0f, kInf, -kInf, kNaN, -5.0f, 0.0f, 1.0f, kNaN},
       {-0.0f, 3.0f, kInf, kNaN, kNaN, -0.0f, 0.0f, (4.0f * 1.0f) * 0.16666667f, kNaN},
       {}},
      {"leaky relu, slope 0.01",
       [](const KernelSet& s, std::span<float> x) { s.leaky_relu_buffer(x, 0.01f); },
       {-2.0f, 5.0f, 0.0f, 0.0f, -2.0f},
       {-2.0f * 0.01f, 5.0f, 0.0f, 0.0f, -2.0f * 0.01f},
       {}},
      {"soft knee at 0.98",
       [](const KernelSet& s, std::span<float> x) { s.tanh_buffer(x, 0.98f); },
       {0.5f, -0.98f, 0.98f, 2.0f, -2.0f, -1.5f, kInf, -kInf, kNaN},
       {0.5f, -0.98f, 0.98f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, kNaN},
       {}},
      {"soft knee: 1.0 becomes k*tanh(1) + t",
       [](const KernelSet& s, std::span<float> x) { s.tanh_buffer(x, 0.98f); },
       {1.0f, -1.0f, 1.0f, 1.0f, 1.0f},
       std::vector<float>{0.995232f, -0.995232f, 0.995232f, 0.995232f, 0.995232f},
       {},
       1e-6f},
      {"rational tanh anchors",
       [](const KernelSet& s, std::span<float> x) { s.fast_tanh_buffer(x); },
       {0.0f, 1.0f, -1.0f, 3.0f, 100.0f, -100.0f, 1e6f, 0.0f, 0.0f},
       {0.0f, 0.762f, -0.762f, 0.995f, 1.007f, -1.007f, 1.008f, 0.0f, 0.0f},
       {},
       5e-4f},
      {"rational tanh overflow",
       [](const KernelSet& s, std::span<float> x) { s.fast_tanh_buffer(x); },
       {4.515e9f, -4.515e9f, 4.53e9f, kInf, -kInf, kNaN, 4.5e9f, 10.0f, -0.0f},
       {kInf, -kInf, kNaN, kNaN, kNaN, kNaN, rational_tanh(4.5e9f), rational_tanh(10.0f), -0.0f},
       {}},
  };
  for (const Example& e : examples) {
    std::vector<float> x = e.input;
    e.run(set_, x);
    const std::vector<float>& want = width() > 4 && !e.want_wide.empty() ? e.want_wide : e.want;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (e.tolerance > 0.0f) {
        EXPECT_NEAR(x[i], want[i], e.tolerance) << e.what << ", element " << i;
      } else {
        EXPECT_TRUE(same(x[i], want[i])) << e.what << ", element " << i << ": " << show(x[i]) << ", want "
                                         << show(want[i]);
      }
    }
  }
  // The rational tanh is odd, exceeds 1 from about 8.56 and stays below its
  // limit c2/c4.
  std::vector<float> x = {8.5f, 8.6f, 1e6f, -8.6f};
  set_.fast_tanh_buffer(x);
  EXPECT_LT(x[0], 1.0f);
  EXPECT_GT(x[1], 1.0f);
  EXPECT_LT(x[2], 0.82122666f / 0.8146427f);
  EXPECT_EQ(x[3], -x[1]);
}

TEST_P(KernelLevelTest, SoftKneeAtTheSynthesizerThresholdNeverExceedsOne) {
  std::vector<float> x;
  for (float v = -40.0f; v <= 40.0f; v += 0.0137f) x.push_back(v);
  x.push_back(FLT_MAX);
  x.push_back(-kInf);
  set_.tanh_buffer(x, 0.98f);
  for (float v : x) ASSERT_LE(std::fabs(v), 1.0f) << show(v);
}

TEST_P(KernelLevelTest, MultiViewKernelsUseTheShortestView) {
  // copy_scaled: 10 destination elements, 6 source elements.
  std::vector<float> dst(10, 9.0f), src = {1, 2, 3, 4, 5, 6};
  set_.copy_scaled_buffer(dst, src, 2.0f);
  EXPECT_EQ(dst, (std::vector<float>{2, 4, 6, 8, 10, 12, 9, 9, 9, 9}));
  // add: 5 destination elements, 3 source elements.
  std::vector<float> acc = {1, 1, 1, 1, 1};
  set_.add_buffer(acc, std::vector<float>{1, 2, 3});
  EXPECT_EQ(acc, (std::vector<float>{2, 3, 4, 1, 1}));
  // multiply_add and gated accumulate: the third view is the shortest.
  std::vector<float> m(9, 2.0f);
  set_.multiply_add_buffers(m, std::vector<float>(9, 3.0f), std::vector<float>(2, 1.0f));
  EXPECT_EQ(m, (std::vector<float>{7, 7, 2, 2, 2, 2, 2, 2, 2}));
  std::vector<float> g(20, 1.0f);
  set_.gated_tanh_accumulate(g, std::vector<float>(19, 0.0f), std::vector<float>(17, 2.0f));
  for (std::size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], i < 17 ? 2.0f : 1.0f) << i;  // S(0) = 0.5
}

TEST_P(KernelLevelTest, MultiplyAddRoundsTheProductBeforeTheSum) {
  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11; minus that is 0.
  // A fused multiply-add would give 2^-24.
  const float a = 1.0f + 0x1p-12f;
  std::vector<float> dst(21, a);
  set_.multiply_add_buffers(dst, std::vector<float>(21, a), std::vector<float>(21, -(1.0f + 0x1p-11f)));
  for (float v : dst) EXPECT_TRUE(same(v, 0.0f)) << show(v);
  std::vector<float> mix(21, -(1.0f + 0x1p-11f));
  set_.mix_buffer(mix, std::vector<float>(21, a), a);
  for (float v : mix) EXPECT_TRUE(same(v, 0.0f)) << show(v);
}

TEST_P(KernelLevelTest, GainRampEndsAtStartAndEnd) {
  std::vector<float> five(5, 7.0f);
  set_.gain_ramp_buffer(five, std::vector<float>(5, 1.0f), 0.0f, 1.0f);
  EXPECT_EQ(five, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  std::vector<float> one = {7.0f, 7.0f};
  set_.gain_ramp_buffer(one, std::vector<float>{3.0f}, 0.5f, 100.0f);  // n = 1: start only
  EXPECT_EQ(one, (std::vector<float>{1.5f, 7.0f}));
  std::vector<float> two(2, 7.0f);
  set_.gain_ramp_buffer(two, std::vector<float>{3.0f, 3.0f}, 0.5f, -2.0f);
  EXPECT_EQ(two, (std::vector<float>{1.5f, -6.0f}));
  // A long ramp from 1 to 0: the last gain is 0 exactly, no drift.
  std::vector<float> ramp(4099, 5.0f);
  set_.gain_ramp_buffer(ramp, std::vector<float>(4099, 1.0f), 1.0f, 0.0f);
  EXPECT_EQ(ramp.front(), 1.0f);
  EXPECT_EQ(ramp.back(), 0.0f);
  EXPECT_EQ(ramp[2049], 0.5f);
}

TEST_P(KernelLevelTest, ClampWithAnInvalidLimitIsSoundAndNeverAborts) {
  // The limit is checked once per call, whatever part of the view takes the
  // block or the remainder path: a negative limit acts as its magnitude, a NaN
  // limit leaves the view as it is.
  for (std::size_t n : {1u, 3u, 4u, 7u, 8u, 16u, 17u, 33u, 64u}) {
    const std::vector<float> input = random_floats(rng_, n);
    const auto clamped = [&](float limit) {
      std::vector<float> x = input;
      set_.clamp_buffer(x, limit);
      return x;
    };
    const auto bits_equal = [](const std::vector<float>& got, const std::vector<float>& want) {
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i])) return false;
      }
      return true;
    };
    EXPECT_TRUE(bits_equal(clamped(-1.0f), clamped(1.0f))) << "n " << n;
    EXPECT_TRUE(bits_equal(clamped(-0.3f), clamped(0.3f))) << "n " << n;
    EXPECT_TRUE(bits_equal(clamped(-0.0f), clamped(0.0f))) << "n " << n;
    EXPECT_TRUE(bits_equal(clamped(-kInf), clamped(kInf))) << "n " << n;
    EXPECT_TRUE(bits_equal(clamped(kNaN), input)) << "n " << n;
    EXPECT_TRUE(bits_equal(clamped(-kNaN), input)) << "n " << n;
    // And a negative limit still bounds every finite value.
    for (float v : clamped(-0.5f)) {
      if (!std::isnan(v)) {
        EXPECT_LE(std::fabs(v), 0.5f);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevelTest, ::testing::Values(0, 1, 2, 3, kDispatch),
                         [](const ::testing::TestParamInfo<int>& info) -> std::string {
                           switch (info.param) {
                             case kSimdBaseline: return "Baseline";
                             case kSimdSse41: return "Sse41";
                             case kSimdAvx512: return "Avx512";
                             case kSimdAvx2: return "Avx2";
                             default: return "Dispatchers";
                           }
                         });

// ---------------------------------------------------------------------------
// Processor level

// Feature bits as the processor manuals place them.
struct Feature {
  std::uint32_t CpuFeatureWords::*word;
  unsigned bit;
};
constexpr Feature kPclmulqdq{&CpuFeatureWords::leaf1_ecx, 1}, kFma{&CpuFeatureWords::leaf1_ecx, 12},
    kCx16{&CpuFeatureWords::leaf1_ecx, 13}, kSse41{&CpuFeatureWords::leaf1_ecx, 19},
    kSse42{&CpuFeatureWords::leaf1_ecx, 20}, kMovbe{&CpuFeatureWords::leaf1_ecx, 22},
    kPopcnt{&CpuFeatureWords::leaf1_ecx, 23}, kAes{&CpuFeatureWords::leaf1_ecx, 25},
    kXsave{&CpuFeatureWords::leaf1_ecx, 26}, kOsxsave{&CpuFeatureWords::leaf1_ecx, 27},
    kAvx{&CpuFeatureWords::leaf1_ecx, 28}, kF16c{&CpuFeatureWords::leaf1_ecx, 29},
    kRdrand{&CpuFeatureWords::leaf1_ecx, 30};
constexpr Feature kBmi1{&CpuFeatureWords::leaf7_ebx, 3}, kAvx2{&CpuFeatureWords::leaf7_ebx, 5},
    kBmi2{&CpuFeatureWords::leaf7_ebx, 8}, kAvx512f{&CpuFeatureWords::leaf7_ebx, 16},
    kAvx512dq{&CpuFeatureWords::leaf7_ebx, 17}, kRdseed{&CpuFeatureWords::leaf7_ebx, 18},
    kAdx{&CpuFeatureWords::leaf7_ebx, 19}, kAvx512ifma{&CpuFeatureWords::leaf7_ebx, 21},
    kAvx512cd{&CpuFeatureWords::leaf7_ebx, 28}, kSha{&CpuFeatureWords::leaf7_ebx, 29},
    kAvx512bw{&CpuFeatureWords::leaf7_ebx, 30}, kAvx512vl{&CpuFeatureWords::leaf7_ebx, 31};
constexpr Feature kAvx512vbmi{&CpuFeatureWords::leaf7_ecx, 1}, kAvx512vbmi2{&CpuFeatureWords::leaf7_ecx, 6},
    kGfni{&CpuFeatureWords::leaf7_ecx, 8}, kVaes{&CpuFeatureWords::leaf7_ecx, 9},
    kVpclmulqdq{&CpuFeatureWords::leaf7_ecx, 10}, kAvx512vnni{&CpuFeatureWords::leaf7_ecx, 11},
    kAvx512bitalg{&CpuFeatureWords::leaf7_ecx, 12}, kAvx512vpopcntdq{&CpuFeatureWords::leaf7_ecx, 14};
constexpr Feature kXsaveopt{&CpuFeatureWords::leafd1_eax, 0}, kXsavec{&CpuFeatureWords::leafd1_eax, 1},
    kXsaves{&CpuFeatureWords::leafd1_eax, 3};
constexpr Feature kLzcnt{&CpuFeatureWords::ext1_ecx, 5};

const std::vector<Feature> kLevel1 = {kSse41, kSse42, kPopcnt, kCx16};
const std::vector<Feature> kLevel3 = {kSse41, kSse42, kPopcnt, kCx16,  kAvx,   kAvx2,  kBmi1,
                                      kBmi2,  kF16c,  kFma,    kLzcnt, kMovbe, kXsave, kOsxsave};
const std::vector<Feature> kLevel2Extra = {
    kAdx,        kAes,         kAvx512f,    kAvx512dq,     kAvx512cd,        kAvx512bw, kAvx512vl,  kAvx512ifma,
    kAvx512vbmi, kAvx512vbmi2, kAvx512vnni, kAvx512bitalg, kAvx512vpopcntdq, kGfni,     kPclmulqdq, kRdrand,
    kRdseed,     kSha,         kVaes,       kVpclmulqdq,   kXsaveopt,        kXsavec,   kXsaves};

constexpr std::uint64_t kXcr0SseAvx = 0x7, kXcr0All = 0xe7;

CpuFeatureWords words(std::vector<Feature> on, std::uint64_t xcr0, std::vector<Feature> off = {}) {
  CpuFeatureWords w;
  for (const Feature& f : on) w.*f.word |= 1u << f.bit;
  for (const Feature& f : off) w.*f.word &= ~(1u << f.bit);
  w.xcr0 = xcr0;
  return w;
}

std::vector<Feature> operator+(std::vector<Feature> a, const std::vector<Feature>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KernelSimdLevel, DetectedFromFeatureWords) {
  const std::vector<Feature> all = kLevel3 + kLevel2Extra;
  // This machine's words (an AMD EPYC guest without RDSEED and XSAVES): AVX2.
  const CpuFeatureWords epyc_guest{0xfed83203u, 0xf1bb03a9u, 0x18005f42u, 0x7u, 0x440001f1u, 0xe7u};
  struct Case {
    const char* what;
    CpuFeatureWords words;
    std::uint8_t want;
  } const cases[] = {
      {"nothing but SSE2", {}, kSimdBaseline},
      {"SSE4.1, SSE4.2, POPCNT, CMPXCHG16B", words(kLevel1, 0), kSimdSse41},
      {"level 1 without POPCNT", words(kLevel1, 0, {kPopcnt}), kSimdBaseline},
      {"level 1 without CMPXCHG16B", words(kLevel1, 0, {kCx16}), kSimdBaseline},
      {"level 1 without SSE4.2", words(kLevel1, 0, {kSse42}), kSimdBaseline},
      {"level 1 without SSE4.1", words(kLevel1, 0, {kSse41}), kSimdBaseline},
      {"AVX2 list, OS saves AVX state", words(kLevel3, kXcr0SseAvx), kSimdAvx2},
      {"AVX2 list, OS does not save AVX state", words(kLevel3, 0x3), kSimdSse41},
      {"AVX2 list, OS does not save SSE state", words(kLevel3, 0x5), kSimdSse41},
      {"AVX2 list without OSXSAVE", words(kLevel3, kXcr0SseAvx, {kOsxsave}), kSimdSse41},
      {"AVX2 list without XSAVE", words(kLevel3, kXcr0SseAvx, {kXsave}), kSimdSse41},
      {"AVX2 list without LZCNT", words(kLevel3, kXcr0SseAvx, {kLzcnt}), kSimdSse41},
      {"AVX2 list without MOVBE", words(kLevel3, kXcr0SseAvx, {kMovbe}), kSimdSse41},
      {"AVX2 list without F16C", words(kLevel3, kXcr0SseAvx, {kF16c}), kSimdSse41},
      {"AVX2 list without BMI2", words(kLevel3, kXcr0SseAvx, {kBmi2}), kSimdSse41},
      {"AVX-512 list, OS saves AVX-512 state", words(all, kXcr0All), kSimdAvx512},
      {"AVX-512 list, OS saves only SSE and AVX state", words(all, kXcr0SseAvx), kSimdAvx2},
      {"AVX-512 list, OS saves part of the AVX-512 state", words(all, 0x67), kSimdAvx2},
      {"AVX-512 list without GFNI", words(all, kXcr0All, {kGfni}), kSimdAvx2},
      {"AVX-512 list without VAES", words(all, kXcr0All, {kVaes}), kSimdAvx2},
      {"AVX-512 list without RDSEED", words(all, kXcr0All, {kRdseed}), kSimdAvx2},
      {"AVX-512 list without XSAVES", words(all, kXcr0All, {kXsaves}), kSimdAvx2},
      {"AVX-512 list without AVX512VL", words(all, kXcr0All, {kAvx512vl}), kSimdAvx2},
      {"AVX-512 list without VPOPCNTDQ", words(all, kXcr0All, {kAvx512vpopcntdq}), kSimdAvx2},
      {"AVX-512 list without F16C (a condition of the AVX-512 features)", words(all, kXcr0All, {kF16c}), kSimdSse41},
      {"this test machine, an EPYC guest", epyc_guest, kSimdAvx2},
  };
  for (const Case& c : cases) EXPECT_EQ(+detect_simd_level(c.words), +c.want) << c.what;
}

// The AVX-512 foundation beside the AVX2 set, without the rest of level 2's
// list (as this machine's guest offers it).
TEST(KernelSimdLevel, AvxFiveTwelveFoundationNeedsTheAvx2SetAndTheSavedState) {
  const std::vector<Feature> foundation = kLevel3 + std::vector<Feature>{kAvx512f};
  const CpuFeatureWords epyc_guest{0xfed83203u, 0xf1bb03a9u, 0x18005f42u, 0x7u, 0x440001f1u, 0xe7u};
  struct Case {
    const char* what;
    CpuFeatureWords words;
    bool want;
  } const cases[] = {
      {"AVX2 list and AVX512F, OS saves AVX-512 state", words(foundation, kXcr0All), true},
      {"the whole AVX-512 list", words(kLevel3 + kLevel2Extra, kXcr0All), true},
      {"this test machine, an EPYC guest", epyc_guest, true},
      {"AVX2 list alone", words(kLevel3, kXcr0All), false},
      {"AVX512F, OS saves only SSE and AVX state", words(foundation, kXcr0SseAvx), false},
      {"AVX512F, OS saves part of the AVX-512 state", words(foundation, 0x67), false},
      {"AVX512F without the AVX2 list (no LZCNT)", words(foundation, kXcr0All, {kLzcnt}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(offers_avx512_foundation(c.words), c.want) << c.what;
  EXPECT_EQ(avx512_foundation(), offers_avx512_foundation(read_cpu_feature_words()));
}

// Calls made by a static initialiser of another translation unit, which may
// run before the one that resolves the level and the set at load (this one
// runs first: static initialisers run in link order, and this file is linked
// before the DSP library).
struct EarlyCalls {
  std::uint8_t level;
  float peak;
  float dot;
  std::vector<float> a, b;
  EarlyCalls() : a(37), b(37) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = std::ldexp(1.0f + static_cast<float>(i) / 7.0f, static_cast<int>(i % 9) - 4);
      b[i] = 1.0f / (1.0f + static_cast<float>(i));
    }
    level = simd_level();
    dot = dot_product(a, b);
    const float x[] = {1.0f, -7.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f, -3.0f};
    peak = peak_abs(x);
  }
};
const EarlyCalls g_early_calls;

// Those early calls saw the process's level and ran its set (the dot product
// of 37 elements shows the block width in its last bits).
TEST(KernelSimdLevel, DispatchersWorkFromStaticInitialisers) {
  const std::uint8_t level = detect_simd_level();
  EXPECT_EQ(+g_early_calls.level, +level);
  EXPECT_EQ(g_early_calls.peak, 7.5f);
  const float want = kernels_for_level(level).dot_product(g_early_calls.a, g_early_calls.b);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(g_early_calls.dot), std::bit_cast<std::uint32_t>(want));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dot_product(g_early_calls.a, g_early_calls.b)),
            std::bit_cast<std::uint32_t>(want));
}

TEST(KernelSimdLevel, ProcessLevelIsDetectedOnceAndRunnable) {
  // First calls from several threads at once all see the one detected level.
  std::vector<std::uint8_t> seen(8, 0xff);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = simd_level(); });
  for (std::thread& t : threads) t.join();
  const std::uint8_t level = detect_simd_level();
  for (std::uint8_t s : seen) EXPECT_EQ(+s, +level);
  EXPECT_LE(level, 3);
  EXPECT_TRUE(cpu_runs(level));
  EXPECT_EQ(+kernels_for_level(level).level, +level);
  EXPECT_EQ(+kernels_for_level(7).level, +kSimdBaseline);
}

}  // namespace
}  // namespace orvane::dsp
