// Wavetables: immutable sets of single-cycle frames with a ladder of
// band-limited copies (levels), read with Catmull-Rom interpolation.
//
// A producer (the wavetable file reader, the audio converter, the built-in
// bank) fills `frames`, calls set_dimensions and the flag fields, then
// wavetable_build_levels once, and shares the table as a WavetableHandle (an
// atomically counted std::shared_ptr<const WavetableSource>, the type the
// wavetable and window oscillator kinds hold). From then on the table is
// read-only; it is replaced, never changed.
//
// Freeing a table (tens of MB for a long custom table) must never happen on
// the audio thread, so audio-thread code never drops the last reference to a
// table: whoever gives the audio thread a table keeps a reference of its own
// for as long as the audio thread may hold one (the built-in bank keeps its
// tables for the life of the program), and a table the audio thread lets go
// of for good goes back to its owner's main thread through a hand-over
// (wavetable_return.h). WavetableMailbox carries a newly loaded table from
// the loading thread to the audio thread and the one it replaces back.
//
// Threads: building allocates and plans transforms (loading threads only).
// wavetable_read and WavetableMailbox::fetch never allocate, lock or free, so
// they run on the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// WavetableSource and WavetableHandle are declared with the window kind, the
// other reader of these tables.
#include "common/dsp/osc/wavetable_return.h"
#include "common/dsp/osc/wavetable_source.h"

namespace orvane::dsp {

// Largest frame length and frame count any producer makes.
inline constexpr uint64_t kWavetableMaxFrameLen = 4096;
inline constexpr uint64_t kWavetableMaxFrames = 512;

// One band-limited copy of every frame: frame f occupies
// samples[f * frame_len, (f + 1) * frame_len).
struct WavetableLevel {
  uint64_t frame_len = 0;
  std::vector<float> samples;
};

class Wavetable final : public WavetableSource {
 public:
  std::vector<std::vector<float>> frames;  // frame_count() frames of frame_len() samples, frame 0 first
  std::vector<WavetableLevel> levels;      // level 0 copies frames; empty until built
  std::optional<std::string> metadata;     // text block of a wavetable file
  uint64_t frame_len_log2 = 0;
  float inv_frame_len = 0.0f;
  uint16_t header_flags = 0;  // flags word of a wavetable file; 0 otherwise
  bool flag_bit0 = false;
  bool flag_bit1 = false;         // true for tables from audio and the built-in ones
  bool int16_samples = false;     // the file stored 16-bit samples
  bool int16_full_range = false;  // ... scaled by 2^-15 instead of 2^-14
  bool has_metadata = false;      // the file announced a text block

  // Frame length (a power of two, 2 to 4096) and count (1 to 512); also sets
  // frame_len_log2 and inv_frame_len.
  void set_dimensions(uint64_t frame_len, uint64_t frame_count);

  uint32_t frame_len() const override { return static_cast<uint32_t>(frame_len_); }
  uint32_t frame_count() const override { return static_cast<uint32_t>(frame_count_); }
  uint32_t level_count() const override { return static_cast<uint32_t>(levels.size()); }
  // wavetable_read.
  float read(uint32_t frame, uint32_t level, float pos) const override;

 private:
  uint64_t frame_len_ = 0;
  uint64_t frame_count_ = 0;
};

// Replaces `levels` with the levels computed from `frames` (spectral path for
// power-of-two frame lengths of 4 or more, averaging otherwise). Allocates.
void wavetable_build_levels(Wavetable& table);

// One interpolated sample of frame `frame` of level `level` (both clamped) at
// the fractional part of `phase` (sign dropped). Levels must be built.
float wavetable_read(const Wavetable& table, uint64_t frame, uint64_t level, float phase);

// Shares a finished table.
inline WavetableHandle wavetable_share(std::unique_ptr<Wavetable> table) { return WavetableHandle(std::move(table)); }

// The concrete table behind a handle, or null for none or another source.
inline const Wavetable* wavetable_of(const WavetableHandle& handle) {
  return dynamic_cast<const Wavetable*>(handle.get());
}

// Hands a new table (or "no table") from a loading thread to the audio
// thread, and the table it replaces back: the audio thread only moves
// references, and the one it lets go of waits in the mailbox until the
// posting side drops it (at its next post, or collect). One poster and one
// fetcher at a time; the mailbox outlives the fetcher's use of its tables.
class WavetableMailbox {
 public:
  WavetableMailbox() = default;
  WavetableMailbox(const WavetableMailbox&) = delete;
  WavetableMailbox& operator=(const WavetableMailbox&) = delete;

  // Posting thread (not the audio thread): drops the table the fetcher
  // handed back, then posts `table` (an empty handle posts "no table"). A
  // posting the audio thread has not fetched yet is replaced and dropped
  // here.
  void post(WavetableHandle table);
  // Audio thread: true when a posting was waiting; `out` then holds it and
  // the table `out` held before waits in the mailbox for the posting side.
  // Never waits: while a handed-back table is still waiting (which a post
  // always collects first) it returns false.
  bool fetch(WavetableHandle& out);
  // Posting thread: drops the table the fetcher handed back, if any; returns
  // whether there was one.
  bool collect();

 private:
  WavetableHandOver hand_over_;
};

}  // namespace orvane::dsp
