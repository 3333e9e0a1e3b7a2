// The engine bodies of the twist oscillator (osc_twist.h), split from the
// record's set-up and output stage. Only osc_twist.cpp calls these.
#pragma once

#include <utility>

#include "common/dsp/osc/osc_twist.h"

namespace orvane::dsp::twist_detail {

// Recomputes osc.cache for the selected engine from the controls, frequency
// and sample rate. Called by every setter; never allocates. With
// frequency_only (after a pitch change, possibly every sample) only the terms
// that depend on the frequency are recomputed.
void prepare_engine(TwistOscillator& osc, bool frequency_only = false);

// One stereo sample of the selected engine, before the output stage.
std::pair<float, float> render_engine(TwistOscillator& osc, float pm);

// Clamp to [0, 1]; NaN gives 0.
inline float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

}  // namespace orvane::dsp::twist_detail
