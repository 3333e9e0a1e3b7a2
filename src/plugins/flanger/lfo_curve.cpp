#include "plugins/flanger/lfo_curve.h"

#include <algorithm>
#include <cmath>

#include "common/framework/value_text.h"
#include "plugins/flanger/params.h"

namespace orvane::flanger {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kLn10 = 2.3025851f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float sine_curve(float c) { return 0.5f - std::cos(c * kTwoPi) * 0.5f; }

}  // namespace

float flanger_lfo_curve(FlangerLfoShape shape, float x) {
  // NaN counts as the start of the cycle.
  if (!(x == x)) x = 0.0f;
  const float c = clamp01(x);
  const float r = clamp01(1.0f - x);
  switch (shape) {
    case FlangerLfoShape::Triangular:
      return 1.0f - std::fabs((c + c) - 1.0f);
    case FlangerLfoShape::Sine:
      return sine_curve(c);
    case FlangerLfoShape::SteppedSine: {
      if (x >= 1.0f) return sine_curve(1.0f);
      const float step = std::floor(c * static_cast<float>(kSteppedSineSteps));
      return clamp01(sine_curve((step + 0.5f) / static_cast<float>(kSteppedSineSteps)));
    }
    case FlangerLfoShape::Cubic:
      return clamp01((3.0f - (c + c)) * (c * c));
    case FlangerLfoShape::SteppedCubic: {
      const float s = clamp01(0.5f * std::floor(x + x) + 0.25f);
      return clamp01((3.0f - (s + s)) * (s * s));
    }
    case FlangerLfoShape::Parabolic: {
      const float u = (c + c) - 1.0f;
      return 1.0f - u * u;
    }
    case FlangerLfoShape::ReverseParabolic: {
      const float u = (r + r) - 1.0f;
      return 1.0f - u * u;
    }
    case FlangerLfoShape::Logarithmic:
      return std::log(c * 9.0f + 1.0f) / kLn10;
    case FlangerLfoShape::ReverseLogarithmic:
      return std::log(r * 9.0f + 1.0f) / kLn10;
    case FlangerLfoShape::SquareRoot:
      return std::sqrt(c);
    case FlangerLfoShape::ReverseSquareRoot:
      return std::sqrt(r);
    case FlangerLfoShape::Circular:
      return 1.0f - std::sqrt(1.0f - c * c);
    case FlangerLfoShape::ReverseCircular:
      return 1.0f - std::sqrt(1.0f - r * r);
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

float period_position(LfoPeriod period, float p) {
  switch (period) {
    case LfoPeriod::First:
      return p * 0.5f;
    case LfoPeriod::Last:
      return p * 0.5f + 0.5f;
    case LfoPeriod::Full:
      break;
  }
  return p;
}

}  // namespace orvane::flanger
