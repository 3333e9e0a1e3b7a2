// Finiteness of a block, for engines that recover by themselves from a bad
// sample: one NaN or infinity that reaches a filter's or a feedback path's
// memory stays there for good, so an engine whose state can overflow tests
// what it produced and clears itself when the block was not finite.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "common/dsp/kernels.h"

namespace orvane::dsp {

// True when no sample is NaN or infinite. Tests the exponent bits, so the
// loop is an integer OR the compiler vectorises, and it reads every sample
// (no early exit) at a cost far below any engine's.
inline bool all_finite(std::span<const float> x) {
  uint32_t bad = 0;
  for (float v : x) bad |= static_cast<uint32_t>((std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u);
  return bad == 0;
}

// An engine's recovery after a block: when any of `outputs` holds a NaN or an
// infinity, `clear` empties the engine's memories and those samples become
// silence. Returns whether it had to. Finite blocks are left as they are.
template <typename Clear>
bool recover_if_not_finite(std::initializer_list<std::span<float>> outputs, Clear&& clear) {
  bool finite = true;
  for (std::span<float> out : outputs) finite = all_finite(out) && finite;
  if (finite) return false;
  clear();
  for (std::span<float> out : outputs) sanitize_buffer(out);
  return true;
}

}  // namespace orvane::dsp
