#include "common/dsp/osc/lfo_shapes.h"

#include <algorithm>
#include <cmath>

#include "common/base/numeric.h"

namespace orvane::dsp {
namespace {

constexpr float kPi = 3.1415927f;
constexpr uint64_t kLastStep = kSequencerSteps - 1;

}  // namespace

StepLoop step_sequence_loop(const StepSequencer& seq) {
  const uint64_t lo = std::min(seq.first_step, seq.last_step);
  const uint64_t hi = std::max(seq.first_step, seq.last_step);
  return {std::min(lo, kLastStep), std::min(hi, kLastStep)};
}

void step_sequence_restart(StepSequencer& seq) {
  const StepLoop loop = step_sequence_loop(seq);
  seq.current_step = loop.first;
  seq.previous_value = seq.steps[loop.first];
  seq.current_value = seq.steps[loop.first];
  seq.step_changed = false;
}

float lfo_step_sequence(StepSequencer& seq, float phase) {
  const StepLoop loop = step_sequence_loop(seq);
  const uint64_t span = loop.last - loop.first;  // steps in the loop, minus one
  const float n = static_cast<float>(span + 1);

  // Position in steps, counted from the loop's first step.
  float x = phase * n;
  if (seq.swing > 0.0f) {
    // Warp the position inside each pair of steps: the first step of the pair
    // advances at rate e, the second catches up at rate 2 − e.
    const float half = std::floor(x * 0.5f);
    const float pair = half + half;
    const float d = x - pair;
    const float e = seq.swing * 0.5f + 0.5f;
    x = d < 1.0f ? pair + e * d : pair + ((2.0f - e) * (d - 1.0f) + e);
  }

  // Limiting the offset (instead of the wrapping sum first + offset) keeps the
  // step inside the loop for every position.
  const uint64_t offset = std::min(saturating_cast<uint64_t>(x), span);
  const uint64_t s = loop.first + offset;
  if (s == seq.current_step) {
    seq.step_changed = false;
  } else {
    seq.current_step = s;
    seq.step_changed = true;
    seq.previous_value = seq.current_value;
    seq.current_value = seq.steps[s];
  }

  const float h = seq.smoothing;
  float w = 0.0f;
  if (h > 0.0f) {
    const float f = x - static_cast<float>(offset);  // fraction through the current step
    if (h >= 1.0f) {
      // Blend of the straight ramp (h = 1) and the smoothstep curve (h = 2).
      const float k = std::min(h, 2.0f) - 1.0f;
      w = ((3.0f - (f + f)) * (f * f)) * k + (1.0f - k) * f;
    } else {
      w = f * h;
    }
  }
  return w * seq.current_value + (1.0f - w) * seq.previous_value;
}

float mseg_curve(MsegCurve curve, float t) {
  // std::max and std::min return their first argument when a comparison
  // fails, so NaN passes through.
  const float x = std::min(std::max(t, 0.0f), 1.0f);
  const auto type = std::min(curve, MsegCurve::Bump);
  switch (type) {
    case MsegCurve::Linear:
    case MsegCurve::Straight: return x;
    case MsegCurve::EaseIn: return x * x;
    case MsegCurve::EaseOut: return 1.0f - (1.0f - x) * (1.0f - x);
    case MsegCurve::SquareRoot: return std::sqrt(x);
    case MsegCurve::Cubic: return (x * x) * x;
    case MsegCurve::SmoothStep: return (3.0f - (x + x)) * (x * x);
    case MsegCurve::SmootherStep: return ((6.0f * x - 15.0f) * x + 10.0f) * ((x * x) * x);
    case MsegCurve::Hold: return 0.0f;
    case MsegCurve::Bezier: {
      // Control values 0, 0.5 and 1, in Bernstein form.
      const float u = 1.0f - x;
      return x * x + ((2.0f * u) * x * 0.5f + (u * u) * 0.0f);
    }
    case MsegCurve::SineInOut: return std::sin((x - 0.5f) * kPi) * 0.5f + 0.5f;
    case MsegCurve::Stairs: return std::floor(x * 4.0f) * 0.25f;
    case MsegCurve::Wobble:
      return std::fabs(std::sin(11.1f * x) * std::cos(17.3f * x)) * 0.3f +
             (1.0f - std::fabs(std::sin(7.3f * x) * std::cos(13.7f * x))) * x;
    case MsegCurve::Jump: return x < 0.5f ? 0.0f : 1.0f;
    case MsegCurve::UpDown: return 1.0f - std::fabs((x + x) - 1.0f);
    case MsegCurve::Bump: {
      const float y = (x - 0.5f) * 4.0f;
      return std::exp((-y) * y);
    }
  }
  return x;
}

}  // namespace orvane::dsp
