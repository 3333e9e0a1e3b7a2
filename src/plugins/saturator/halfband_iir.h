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
// The two chains run side by side, one in each lane of a two-double vector:
// they see the same input (interpolator) or neighbouring inputs (decimator),
// so a section of both costs one vector operation. Blocks run with the state
// in registers; each section computes y = c·(x − y₁) + x₁ exactly as a scalar
// chain would, so results do not depend on how a signal is cut into blocks.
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

// The even chain (lane 0) and the odd chain (lane 1) of first-order all-pass
// sections y = c·(x − y₁) + x₁, at the lower rate.
struct AllpassPair {
  static constexpr int kMaxLength = kMaxHalfbandSections / 2;
  int length = 0;
  alignas(16) std::array<std::array<double, 2>, kMaxLength> c{};
  alignas(16) std::array<std::array<double, 2>, kMaxLength> x1{};
  alignas(16) std::array<std::array<double, 2>, kMaxLength> y1{};

  explicit AllpassPair(const HalfbandDesign& design);
  void reset() {
    for (auto& v : x1) v = {0.0, 0.0};
    for (auto& v : y1) v = {0.0, 0.0};
  }
};

class HalfbandUpsampler {
 public:
  explicit HalfbandUpsampler(const HalfbandDesign& design = kSharpHalfband) : chains_(design) {}
  // n input samples give the doubled-rate samples 0 to 2n − 1 (out holds 2n).
  void process_block(const double* in, double* out, uint32_t n);
  void process_block(const float* in, double* out, uint32_t n);
  // One input sample gives the doubled-rate samples 2n and 2n + 1.
  std::pair<double, double> process(double x) {
    double two[2];
    process_block(&x, two, 1);
    return {two[0], two[1]};
  }
  void reset() { chains_.reset(); }

 private:
  AllpassPair chains_;
};

class HalfbandDownsampler {
 public:
  explicit HalfbandDownsampler(const HalfbandDesign& design = kSharpHalfband) : chains_(design) {}
  // 2n doubled-rate samples give n output samples.
  void process_block(const double* in, double* out, uint32_t n);
  void process_block(const double* in, float* out, uint32_t n);
  // The doubled-rate samples 2n and 2n + 1 give one output sample.
  double process(double first, double second) {
    const double two[2] = {first, second};
    double y;
    process_block(two, &y, 1);
    return y;
  }
  void reset() {
    chains_.reset();
    held_ = 0.0;
  }

 private:
  AllpassPair chains_;
  double held_ = 0.0;  // the odd input the odd chain takes with the next even one
};

}  // namespace orvane::saturator
