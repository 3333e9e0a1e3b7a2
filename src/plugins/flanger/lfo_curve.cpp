#include "plugins/flanger/lfo_curve.h"

#include <algorithm>
#include <cmath>

#include "common/framework/value_text.h"
#include "plugins/flanger/params.h"

namespace orvane::flanger {

float flanger_lfo_curve(FlangerLfoShape shape, float x) {
  switch (shape) {
    case FlangerLfoShape::Triangular: return lfo_curve_of<FlangerLfoShape::Triangular>(x);
    case FlangerLfoShape::Sine: return lfo_curve_of<FlangerLfoShape::Sine>(x);
    case FlangerLfoShape::SteppedSine: return lfo_curve_of<FlangerLfoShape::SteppedSine>(x);
    case FlangerLfoShape::Cubic: return lfo_curve_of<FlangerLfoShape::Cubic>(x);
    case FlangerLfoShape::SteppedCubic: return lfo_curve_of<FlangerLfoShape::SteppedCubic>(x);
    case FlangerLfoShape::Parabolic: return lfo_curve_of<FlangerLfoShape::Parabolic>(x);
    case FlangerLfoShape::ReverseParabolic: return lfo_curve_of<FlangerLfoShape::ReverseParabolic>(x);
    case FlangerLfoShape::Logarithmic: return lfo_curve_of<FlangerLfoShape::Logarithmic>(x);
    case FlangerLfoShape::ReverseLogarithmic: return lfo_curve_of<FlangerLfoShape::ReverseLogarithmic>(x);
    case FlangerLfoShape::SquareRoot: return lfo_curve_of<FlangerLfoShape::SquareRoot>(x);
    case FlangerLfoShape::ReverseSquareRoot: return lfo_curve_of<FlangerLfoShape::ReverseSquareRoot>(x);
    case FlangerLfoShape::Circular: return lfo_curve_of<FlangerLfoShape::Circular>(x);
    case FlangerLfoShape::ReverseCircular: return lfo_curve_of<FlangerLfoShape::ReverseCircular>(x);
  }
  return 0.0f;
}

LfoChoice first_lfo_choice(double type, double period) {
  LfoChoice choice;
  const uint32_t t = choice_index(type, kLfoOff);
  if (t < kShapeCount) choice.shape = static_cast<FlangerLfoShape>(t);
  choice.period = static_cast<LfoPeriod>(choice_index(period, 2));
  return choice;
}

LfoChoice second_lfo_choice(double type, double period, const LfoChoice& first) {
  const uint32_t t = choice_index(type, kLfo2Off);
  if (t == kLfo2Same) return first;
  LfoChoice choice;
  if (t != kLfo2Off) choice.shape = static_cast<FlangerLfoShape>(t - 1);
  choice.period = static_cast<LfoPeriod>(choice_index(period, 2));
  return choice;
}

}  // namespace orvane::flanger
