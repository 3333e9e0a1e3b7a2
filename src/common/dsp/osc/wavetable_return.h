// The way back for a wavetable the audio thread lets go of: a return cell
// (common/base/return_cell.h) for wavetable handles.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <utility>

#include "common/base/return_cell.h"
#include "common/dsp/osc/wavetable_source.h"

namespace orvane::dsp {

using WavetableReturn = ReturnCell<WavetableHandle>;

// Main thread: collects every cell; returns how many tables were dropped.
inline std::size_t wavetable_collect(std::span<WavetableReturn> cells) {
  std::size_t n = 0;
  for (WavetableReturn& cell : cells) n += cell.collect() ? 1 : 0;
  return n;
}

}  // namespace orvane::dsp
