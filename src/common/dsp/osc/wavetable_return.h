// A wavetable reference on its way to the audio thread and back: the hand-over
// (common/base/hand_over.h) carries boxes, so that the audio thread swaps a
// reference into the box it took and gives the box back without allocating.
// The box that comes back holds the reference the audio thread let go of; the
// main thread drops it.
#pragma once

#include "common/base/hand_over.h"
#include "common/dsp/osc/wavetable_source.h"

namespace orvane::dsp {

struct WavetableBox {
  WavetableHandle table;
};

// At most one table on its way back: the audio thread takes no new box while
// one is still there.
using WavetableHandOver = HandOver<WavetableBox, 1>;

}  // namespace orvane::dsp
