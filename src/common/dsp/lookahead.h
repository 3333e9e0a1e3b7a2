// The lookahead limiter's delay windows: per channel a ring of delayed input
// samples and a ring of gain factors, both indexed by one shared write
// position and wrapped with a power-of-two mask.
//
// A ring holds the longest lookahead the limiter offers (20 ms), the
// true-peak meter's delay of 8 samples and one peak window of L samples
// (one period of about 65.4 Hz):
//
//   A = R(max(fs, 1) · 20 / 1000) + 8     (R: nearest, halves away from zero)
//   L = max(⌈fs · 0.015289025731886⌉, 2)
//   N = the smallest power of two greater than L + A + 2
//
// which gives, for 22050 / 44100 / 48000 / 96000 / 192000 Hz, rings of
// 1024 / 2048 / 2048 / 4096 / 8192 entries.
//
// Threads and allocation: lookahead_windows_new sizes the rings and belongs to
// the limiter's construction (the host's main thread, during activation); the
// limiter's process step then writes one entry per channel at the write
// position, reads earlier ones through the mask and advances the position by
// one, masked, without allocating.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::dsp {

struct LookaheadChannel {
  std::vector<float> samples;  // N delayed input samples
  std::vector<double> gains;   // N gain factors
};

// The part of the limiter's lookahead record these windows own; the limiter
// keeps its other per-channel members (fade curve, true-peak meter,
// smoothing) and its readouts beside it.
struct LookaheadWindows {
  std::array<LookaheadChannel, 2> channels;  // left, right
  double sample_rate = 48000.0;              // Hz; set by the caller before sizing
  uint64_t window_length = 0;                // L
  uint64_t write_position = 0;               // next entry to write
  uint64_t index_mask = 0;                   // N − 1
};

// A: the 20 ms lookahead plus the true-peak delay, in samples.
uint32_t lookahead_delay_samples(double fs);
// L: the longest peak window, in samples.
uint64_t peak_window_samples(double fs);
// N: the ring length for fs.
uint64_t lookahead_ring_size(double fs);

// Reads windows.sample_rate; sets the window length, write position 0, the
// index mask, and refills every sample ring with N zeros and every gain ring
// with N values of 1.0 (reusing storage, growing it when too small). Rates so
// high that a ring would pass 2^32 entries are fatal: no real host runs at
// them, and the memory could not be had anyway.
void lookahead_windows_new(LookaheadWindows& windows);

}  // namespace orvane::dsp
