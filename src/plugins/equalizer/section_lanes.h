// The band bank's sections run as one wavefront: every section of the active
// bands, in their series order, sits in a vector lane of its own, and lane j
// works on sample t - 2j while lane 0 takes sample t. A recursive section can
// start a sample only when its previous output is known, so one band at a time
// waits the full latency of a multiply and four additions per sample; in the
// wavefront the sections of eight bands (and both channels) wait together, and
// as a lane's input is its neighbour's output of two steps before, a step
// waits only for a multiply and two additions (the lane's own feedback).
//
// Each lane computes exactly what run_section computes, in the same order
// (b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, no fused multiply-add), and takes
// its band's coefficients from the update of the same 32-sample chunk the
// band-by-band path would use, so the output is the same bit for bit.
//
// The wavefront serves the common case only: bands whose coefficients do not
// depend on the audio (no detector-driven dynamics), every band on both
// channels (mono, or stereo with no left, right, mid or side placement), no
// band owing a design or cross-fading, at most kMaxLaneSections sections. The bank
// falls back to band-by-band processing otherwise.
//
// Threads: the audio thread; no allocation (the schedule is sized at
// construction), no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/equalizer/coefficients.h"

namespace orvane::equalizer {

struct EqBandBank;

inline constexpr uint32_t kMinLaneSections = 3;
inline constexpr uint32_t kMaxLaneSections = 256;

// Coefficients of every lane for the chunks of one piece of a block, laid out
// as groups of eight lanes per coefficient so that they load as vectors.
struct SectionLaneSchedule {
  SectionLaneSchedule();
  std::vector<float> coefficients;   // [chunk][lane group][5 coefficients][4 lanes]
  std::vector<uint8_t> chunk_moved;  // a chunk's coefficients may differ from the previous chunk's
  // The chunk whose coefficients a chunk uses: its own when some band
  // redesigned before it (or it is a piece's first), else its predecessor's.
  std::vector<uint8_t> chunk_source;
  // The coefficients every lane ran with before the piece, as sections.
  std::vector<BiquadSection> before;
  // Eight lanes to a vector where the processor has AVX2; off, four (the
  // SSE2 baseline). Both give the same bits.
  bool wide = true;
};

// True when the bank's active bands can run as a wavefront: mono (every band
// that is on) or stereo (every band left/right, all of placement stereo, none
// of them mid or side), no band excluded, none owing a design or cross-fading, none
// whose dynamics follow a detector, kMinLaneSections to kMaxLaneSections
// sections.
bool eq_lanes_usable(const EqBandBank& bank, bool stereo);

// A piece in which no band's coefficients move runs as a wavefront; one in
// which some move runs section after section through the schedule, carrying
// each section's states at its changes as the bands do (carry_section_state),
// with the same arithmetic the bands use.
//
// Glides and designs the bands chunk by chunk and filters a (and b when
// stereo, b may be null otherwise) in place, as eq_band_process_stereo (or
// eq_band_process_mono) band after band would. Only when eq_lanes_usable.
void eq_lanes_process(EqBandBank& bank, float* a, float* b, size_t n);

}  // namespace orvane::equalizer
