// Two-times oversampling without latency: a polyphase IIR half-band filter
// made of two chains of first-order all-pass sections (the classic design of
// Valenzuela and Constantinides), used as an interpolator (one sample in, two
// out) and a decimator (two in, one out). Minimum phase: it shifts the phase
// near the top of the band like any analogue filter but adds no delay the host
// would have to compensate.
//
// The coefficients come from the elliptic half-band design for a number of
// sections and a transition width (relative to the doubled rate, centred on a
// quarter of it): the pass band reaches 0.25 − transition of the doubled rate
// and the stop band starts at 0.25 + transition. kSharpHalfband (21 and
// 27 kHz at 96 kHz) takes a host rate to twice itself; kWideHalfband doubles
// again a signal whose top half is already empty.
//
// Plain records used in place on the audio thread; no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace orvane::saturator {

inline constexpr int kMaxHalfbandSections = 10;

struct HalfbandDesign {
  int sections;  // even, 2 to kMaxHalfbandSections
  double transition;
};
inline constexpr HalfbandDesign kSharpHalfband{10, 0.03125};
inline constexpr HalfbandDesign kWideHalfband{4, 0.125};

// The all-pass coefficients of the design, ascending (the first
// design.sections entries; the rest 0).
std::array<double, kMaxHalfbandSections> halfband_coefficients(const HalfbandDesign& design);

// One chain of first-order all-pass sections y = c·(x − y₁) + x₁ at the
// lower rate.
struct AllpassChain {
  static constexpr int kMaxLength = kMaxHalfbandSections / 2;
  int length = 0;
  std::array<double, kMaxLength> c{};
  std::array<double, kMaxLength> x1{};
  std::array<double, kMaxLength> y1{};

  double process(double x) {
    for (int i = 0; i < length; ++i) {
      const double y = c[i] * (x - y1[i]) + x1[i];
      x1[i] = x;
      y1[i] = y;
      x = y;
    }
    return x;
  }
  void reset() {
    x1.fill(0.0);
    y1.fill(0.0);
  }
};

class HalfbandUpsampler {
 public:
  explicit HalfbandUpsampler(const HalfbandDesign& design = kSharpHalfband);
  // One input sample gives the doubled-rate samples 2n and 2n + 1.
  std::pair<double, double> process(double x) { return {even_.process(x), odd_.process(x)}; }
  void reset() {
    even_.reset();
    odd_.reset();
  }

 private:
  AllpassChain even_, odd_;
};

class HalfbandDownsampler {
 public:
  explicit HalfbandDownsampler(const HalfbandDesign& design = kSharpHalfband);
  // The doubled-rate samples 2n and 2n + 1 give one output sample.
  double process(double first, double second) {
    const double a = even_.process(first);
    const double b = odd_.process(held_);
    held_ = second;
    return 0.5 * (a + b);
  }
  void reset() {
    even_.reset();
    odd_.reset();
    held_ = 0.0;
  }

 private:
  AllpassChain even_, odd_;
  double held_ = 0.0;
};

}  // namespace orvane::saturator
