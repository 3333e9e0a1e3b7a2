// Two shape generators of the LFO (lfo.h), kept apart because owners also
// drive them directly (the synthesizer's step display, envelope retriggers on
// step changes):
//
// - lfo_step_sequence: the `StepSeq` shape. The LFO cycle is divided into the
//   steps of a loop of up to 16; the output glides from the previous step's
//   value toward the value of the step under the phase, optionally swung in
//   pairs (first step of each pair longer, second shorter), and the call that
//   enters a new step raises `step_changed`.
// - mseg_curve: the curve of one segment of the multi-segment shape `Mseg`,
//   the weight w with which the segment's end level is mixed into its start
//   level (start·(1 − w) + end·w).
//
// Arithmetic is single precision in the order written in the functions; both
// run once per sample on the audio thread, in constant time, without
// allocation or locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::dsp {

inline constexpr std::size_t kSequencerSteps = 16;

// The state of the step-sequence shape, embedded in every LFO. The owner
// writes `steps`, `first_step`, `last_step` and `swing` between calls; the
// LFO writes `smoothing` (its deform + 1) before every call; the rest is
// running state.
struct StepSequencer {
  std::array<float, kSequencerSteps> steps{};  // step values, −1 to 1
  uint64_t first_step = 0;                     // loop start, 0 to 15
  uint64_t last_step = 15;                     // loop end, 0 to 15
  uint64_t current_step = 0;                   // step latched by the latest call
  float swing = 0.0f;                          // 0 or less: straight; (0, 1]: pairs swung, strongest just above 0
  float smoothing = 1.0f;                      // glide: 0 stepped, 1 linear ramp, 2 smoothstep
  float previous_value = 0.0f;                 // value of the step latched before current_step
  float current_value = 0.0f;                  // value of current_step when it was latched
  bool step_changed = false;                   // the latest call latched a different step
};

// The loop the sequencer actually plays. Loop start and end are independent
// parameters and may cross or leave the 16 steps: the loop runs from the
// smaller to the larger of the two, each limited to the last step, so no
// index ever leaves `steps`.
struct StepLoop {
  uint64_t first = 0;
  uint64_t last = 15;
};
StepLoop step_sequence_loop(const StepSequencer& seq);

// Puts the sequencer on its loop's first step as if it had just been
// latched there, without reporting a change: the first call that lands on
// that step returns its value and leaves `step_changed` false.
void step_sequence_restart(StepSequencer& seq);

// One call per sample: `phase` is the LFO's shape phase in [0, 1). Latches
// the step under the (swung) phase, updating current_step, previous_value,
// current_value and step_changed, and returns the glided value.
float lfo_step_sequence(StepSequencer& seq, float phase);

// Curve types of an MSEG segment, as stored (one byte per segment).
enum class MsegCurve : uint8_t {
  Linear,        // x
  EaseIn,        // x²
  EaseOut,       // 1 − (1 − x)²
  SquareRoot,    // √x
  Cubic,         // x³
  SmoothStep,    // (3 − 2x)·x²
  SmootherStep,  // (6x² − 15x + 10)·x³
  Hold,          // 0: the segment stays at its start level
  Bezier,        // quadratic Bézier through 0, 0.5, 1 (x up to rounding)
  SineInOut,     // sin((x − 0.5)·π)·0.5 + 0.5
  Stairs,        // four equal stairs, 1 at x = 1
  Wobble,        // wavy rise that ends near 0.646, short of the end level
  Jump,          // 0 below the middle, 1 from it
  UpDown,        // end level at the middle, start level at both ends
  Straight,      // x, the same as Linear
  Bump,          // exp(−(4(x − 0.5))²): 1 at the middle, exp(−4) at the ends
};
inline constexpr std::size_t kMsegCurveCount = 16;

// The weight of the segment's end level at fraction t of the segment. t is
// limited to [0, 1] first (NaN passes through). A stored value above the
// last curve type acts as the last one.
float mseg_curve(MsegCurve curve, float t);

}  // namespace orvane::dsp
