#include "common/dsp/filters/filter_drive.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"

namespace orvane::dsp {

FilterSubtype filter_subtype_from_value(double value) {
  const int v = saturating_cast<int>(value);
  return static_cast<FilterSubtype>(std::clamp(v, 0, kFilterSubtypeCount - 1));
}

float filter_drive_shape(float x, FilterSubtype subtype, float drive) {
  switch (subtype) {
    case FilterSubtype::Clean: return x;
    case FilterSubtype::MildDrive: {
      const float g = 1.0f + 2.0f * drive;
      return std::tanh(g * x) / std::max(g, 1.0f);
    }
    case FilterSubtype::HeavyDrive: {
      const float g = 1.0f + 8.0f * drive;
      return std::tanh(g * x) / std::max(g, 1.0f);
    }
    case FilterSubtype::Asymmetric: {
      // The sign of the input, not of g·x, picks the branch; 0 and NaN take
      // the softer negative branch with its own compensation.
      const float g = 1.0f + 4.0f * drive;
      if (x > 0.0f) return std::tanh(g * x) / std::max(g, 1.0f);
      const float h = 0.5f * g;
      return std::tanh(h * x) / std::max(h, 1.0f);
    }
    case FilterSubtype::SoftClip: {
      // The cubic reaches only ±2/3 at the knee, where the curve jumps to ±1:
      // that step is part of the sound.
      const float g = 1.0f + 4.0f * drive;
      const float y = g * x;
      float c;
      if (y > 1.0f) {
        c = 1.0f;
      } else if (y < -1.0f) {
        c = -1.0f;
      } else {
        c = y - y * y * y / 3.0f;
      }
      return c / std::max(g, 1.0f);
    }
    case FilterSubtype::SineSat: {
      constexpr float kHalfPi = 1.57079632679489661923f;
      const float g = 1.0f + 6.0f * drive;
      const float y = std::clamp(g * x, -kHalfPi, kHalfPi);
      return std::sin(y) / std::max(g, 1.0f);
    }
    case FilterSubtype::Ojd: {
      const float g = 1.0f + 3.0f * drive;
      const float y = g * x;
      const float c = y > 0.0f ? 1.0f - std::exp(-y) : std::exp(y) - 1.0f;
      return c / std::max(g, 1.0f);
    }
  }
  return x;
}

}  // namespace orvane::dsp
