// The flanger's LFO curves: a position within the LFO's cycle (0 at its
// start, 1 at its end) turned into a modulation amount between 0 and 1 for
// one of thirteen shapes. Pure functions in single precision; safe on the
// audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace orvane::flanger {

// Value i is "LFO Type" value i and "LFO2 Type" value i + 1.
enum class FlangerLfoShape : uint8_t {
  Triangular = 0,
  Sine = 1,
  SteppedSine = 2,
  Cubic = 3,
  SteppedCubic = 4,
  Parabolic = 5,
  ReverseParabolic = 6,
  Logarithmic = 7,
  ReverseLogarithmic = 8,
  SquareRoot = 9,
  ReverseSquareRoot = 10,
  Circular = 11,
  ReverseCircular = 12,
};

inline constexpr uint32_t kShapeCount = 13;

// The steps per cycle of "Stepped Sine": the sine curve held at the centre of
// each eighth of the cycle.
inline constexpr uint32_t kSteppedSineSteps = 8;

// The curve's value at x; outside [0, 1] the value at the nearer end, but for
// the stepped shapes (Stepped Cubic: 0 below 0 and 1 from 1 on; Stepped Sine:
// its first step below 0 and 0 from 1 on).
float flanger_lfo_curve(FlangerLfoShape shape, float x);

// The same for a shape fixed at compile time, inline, so that a loop over a
// block's samples keeps no choice of shape inside it.
template <FlangerLfoShape S>
inline float lfo_curve_of(float x);

// Which part of the cycle the curve is run over.
enum class LfoPeriod : uint8_t { Full = 0, First = 1, Last = 2 };

// How one LFO sweeps: no shape for "Off" (the delay then rests at its longest).
struct LfoChoice {
  std::optional<FlangerLfoShape> shape;
  LfoPeriod period = LfoPeriod::Full;
};

// The first LFO from its "LFO Type" and "LFO Period" values; the second from
// "LFO2 Type" and "LFO2 Period", "Same" taking the first's shape and period.
LfoChoice first_lfo_choice(double type, double period);
LfoChoice second_lfo_choice(double type, double period, const LfoChoice& first);

// The curve position of a cycle position p in [0, 1) for a period choice:
// p for Full, p / 2 for First, 0.5 + p / 2 for Last.
inline float period_position(LfoPeriod period, float p) {
  switch (period) {
    case LfoPeriod::First: return p * 0.5f;
    case LfoPeriod::Last: return p * 0.5f + 0.5f;
    case LfoPeriod::Full: break;
  }
  return p;
}

namespace lfo_detail {

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kLn10 = 2.3025851f;

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline float sine_curve(float c) { return 0.5f - std::cos(c * kTwoPi) * 0.5f; }

}  // namespace lfo_detail

template <FlangerLfoShape S>
inline float lfo_curve_of(float x) {
  using namespace lfo_detail;
  // NaN counts as the start of the cycle.
  if (!(x == x)) x = 0.0f;
  const float c = clamp01(x);
  const float r = clamp01(1.0f - x);
  if constexpr (S == FlangerLfoShape::Triangular) {
    return 1.0f - std::fabs((c + c) - 1.0f);
  } else if constexpr (S == FlangerLfoShape::Sine) {
    return sine_curve(c);
  } else if constexpr (S == FlangerLfoShape::SteppedSine) {
    if (x >= 1.0f) return sine_curve(1.0f);
    const float step = std::floor(c * static_cast<float>(kSteppedSineSteps));
    return clamp01(sine_curve((step + 0.5f) / static_cast<float>(kSteppedSineSteps)));
  } else if constexpr (S == FlangerLfoShape::Cubic) {
    return clamp01((3.0f - (c + c)) * (c * c));
  } else if constexpr (S == FlangerLfoShape::SteppedCubic) {
    const float s = clamp01(0.5f * std::floor(x + x) + 0.25f);
    return clamp01((3.0f - (s + s)) * (s * s));
  } else if constexpr (S == FlangerLfoShape::Parabolic) {
    const float u = (c + c) - 1.0f;
    return 1.0f - u * u;
  } else if constexpr (S == FlangerLfoShape::ReverseParabolic) {
    const float u = (r + r) - 1.0f;
    return 1.0f - u * u;
  } else if constexpr (S == FlangerLfoShape::Logarithmic) {
    return std::log(c * 9.0f + 1.0f) / kLn10;
  } else if constexpr (S == FlangerLfoShape::ReverseLogarithmic) {
    return std::log(r * 9.0f + 1.0f) / kLn10;
  } else if constexpr (S == FlangerLfoShape::SquareRoot) {
    return std::sqrt(c);
  } else if constexpr (S == FlangerLfoShape::ReverseSquareRoot) {
    return std::sqrt(r);
  } else if constexpr (S == FlangerLfoShape::Circular) {
    return 1.0f - std::sqrt(1.0f - c * c);
  } else {
    return 1.0f - std::sqrt(1.0f - r * r);
  }
}

}  // namespace orvane::flanger
