// What the oscillator kinds read of a wavetable, apart from how tables are
// built and loaded.
#pragma once

#include <cstdint>
#include <memory>

namespace orvane::dsp {

// What the window oscillator reads of a wavetable: frames of `frame_len`
// samples, each with `level_count` band-limited levels (level 0 the full
// band, each higher one for a doubled playback rate). The wavetable module's
// shared tables implement it; tests use small tables of their own. A table
// is immutable once shared, so reads from several threads are safe.
class Wavetable;

class WavetableSource {
 public:
  virtual ~WavetableSource() = default;
  virtual uint32_t frame_count() const = 0;
  virtual uint32_t frame_len() const = 0;
  virtual uint32_t level_count() const = 0;
  // The sample of `frame` at `level` at position pos in cycles, [0, 1).
  // Out-of-range frame and level indices are clamped; an empty frame reads 0.
  virtual float read(uint32_t frame, uint32_t level, float pos) const = 0;
};

// Shared, read-only; the count changes atomically.
using WavetableHandle = std::shared_ptr<const WavetableSource>;

}  // namespace orvane::dsp
