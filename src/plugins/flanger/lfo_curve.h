// The flanger's LFO curves: a position within the LFO's cycle (0 at its
// start, 1 at its end) turned into a modulation amount between 0 and 1 for
// one of thirteen shapes. Pure functions in single precision; safe on the
// audio thread.
#pragma once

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
float period_position(LfoPeriod period, float p);

}  // namespace orvane::flanger
