// Curve evaluation and the waveshaper of the kick synthesizer, shared with
// the modulated oscillator that renders the kick's oscillator layers.
//
// A kick hit is rendered in one piece, so its curves (Envelope: breakpoints
// with ascending times) are evaluated once into a buffer as long as the hit,
// at times 0, step, 2·step, ... (step = 1/length, so times run over [0, 1)).
//
// Real time: nothing here allocates, locks or does I/O; the evaluators write
// into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/formats/envelope_json.h"

namespace orvane::dsp {

// out[i] = the envelope's value at t = i·step for i in [0, n): the first value
// before the first point, the last value after the last point, and between
// points k and k+1 the cubic Bézier in value
//   (1−u)³·v_k + 3(1−u)²u·(v_k + cp_v_k) + 3(1−u)u²·(v_{k+1} − cp_v_{k+1}) + u³·v_{k+1}
// with u = (t − t_k)/(t_{k+1} − t_k) clamped to [0, 1] (cp_t is not used). A
// segment shorter than 1e-9 gives v_k. When every value is within 1e-9 of the
// first (or there is one point) every output is the first value; an empty
// envelope writes 0.
void fill_from_envelope(const Envelope& env, float* out, size_t n, float step);

// As fill_from_envelope with straight segments: v_k + (v_{k+1} − v_k)·u.
void fill_from_envelope_linear(const Envelope& env, float* out, size_t n, float step);

// Samples first .. first + n − 1 of the same fills: out[i] = the value at
// t = (first + i)·step. A whole fill cut into ranges gives the same values.
void fill_from_envelope_at(const Envelope& env, float* out, size_t first, size_t n, float step);
void fill_from_envelope_linear_at(const Envelope& env, float* out, size_t first, size_t n, float step);

// The kick's waveshaper. `kind` selects the curve applied to the driven
// sample y (0 hard clip to ±1, 1 tanh, 2 atan·2/π, 3 sign·(1 − e^−|y|),
// 4 y − y³/3, 5 sign·log2(1 + |y|), 6 fold back to 0 between |y| = 1 and 2,
// 7 max(y, 0), 8 |y|; bytes above 8 pass y unshaped). The gain curve is
// applied by the layer and instrument renderers after the shaper; the
// modulated oscillator does not use it.
struct KickDistortion {
  Envelope gain;              // gain after the shaper, flat 1.0 by default
  float drive = 0.0f;         // 0..1
  float input_limit = 1.0f;   // positive
  float output_limit = 1.0f;  // positive
  uint8_t kind = 1;           // 0..8
};

// The flat gain curve: (t 0, v 1) and (t 1, v 1).
Envelope kick_flat_gain_curve();

// One sample x shaped at `drive`: below 1e-6, x clamped to ±output_limit;
// otherwise y = clamp(x, ±input_limit)·10·drive, shaped by kind, divided by
// max(10·drive, 1), clamped to ±output_limit.
float kick_distortion_process(const KickDistortion& d, float x, float drive);

// x[i] = kick_distortion_process(d, x[i], drive) for i in [0, n), the kind
// chosen once for the block.
void kick_distortion_process_block(const KickDistortion& d, float* x, size_t n, float drive);

}  // namespace orvane::dsp
