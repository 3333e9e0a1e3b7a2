// The alias oscillator (Oscillator kind 9, "Alias"): a lo-fi unison
// oscillator. Each of up to 16 detuned, panned voices reads a naive
// (non-band-limited) waveform from its phase, optionally phase-distorted,
// quantises it to `bit_depth` bits, and shares one sample-and-hold rate
// reduction driven by voice 0; optional fold, bit mask and gate stages
// follow. The "Alias Memory" waveform replays the oscillator's own mixed
// output from a 256-sample memory, `formant` setting the delay.
//
// What the Oscillator front end calls, and when (the record is heap-owned by
// the Oscillator):
//   oscillator_new(9, rate)          -> alias_new(rate)
//   oscillator_process(fm, l, r)     -> alias_process(*a) (all inputs ignored)
//   oscillator_process_mono          -> left + right of alias_process
//   oscillator_reset                 -> alias_reset (random phases)
//   oscillator_retrigger             -> alias_reset_phase (phases 0)
//   oscillator_set_frequency(hz)     -> alias_set_frequency (max(hz, 0.1))
//   oscillator_set_shape(x)          -> alias_set_shape (bit_depth = clamp(15x + 1, 1, 16))
//   oscillator_set_skew(x)           -> alias_set_skew (hold = clamp(63x + 1, 1, 64))
//   oscillator_set_formant(x)        -> alias_set_formant ([0, 1])
//   oscillator_set_unison(n, d)      -> alias_set_unison
//   oscillator_set_spread(x)         -> alias_set_spread ([0, 1])
//   shared data: no effect on this kind.
//   The synthesizer writes `partials` (each [0, 1]) and `waveform`
//   (min(Waveform, 15)) directly; `gate`, `fold` and `mask` stay off there.
//
// Threads and allocation: alias_new allocates the record and a phase list
// with room for 16 voices (set-up); nothing else allocates, locks or does
// I/O, alias_set_unison and alias_renew included.
//
// The detune ratios, pan gains, sqrt(n) and the quantiser step 2^(bit_depth
// - 1) depend only on settings; the render rebuilds them when their inputs
// change (checked once per sample), with the same arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/dsp/filters/filter_pair.h"  // StereoSample
#include "common/dsp/osc/osc_unison.h"

namespace orvane::dsp {

inline constexpr uint8_t kAliasWaveformCount = 16;  // 0 to 15
inline constexpr size_t kAliasMemorySize = 256;
inline constexpr size_t kAliasPartialCount = 16;

// The editor's waveform names, in waveform order.
inline constexpr std::string_view kAliasWaveformLabels[kAliasWaveformCount] = {"Saw",
                                                                               "Sine",
                                                                               "Pulse",
                                                                               "Triangle",
                                                                               "Noise",
                                                                               "Square",
                                                                               "TX2 Rectified",
                                                                               "TX3 Half-Rectified",
                                                                               "TX4 Squared",
                                                                               "TX5 Cubed",
                                                                               "TX6 Absolute Squared",
                                                                               "TX7 Absolute Cubed",
                                                                               "TX8 Saw Blend",
                                                                               "16-Partial Additive",
                                                                               "Ramp",
                                                                               "Alias Memory"};

// One of those names; bytes above 15 read as 15.
std::string_view alias_waveform_label(uint8_t waveform);

struct AliasState {
  std::vector<float> phases;  // per voice, [0, 1)
  uint64_t hold_counter = 0;
  uint64_t unison_voices = 1;  // 1 to 16
  std::array<float, kAliasMemorySize> memory{};
  uint64_t memory_index = 0;                         // 0 to 255
  std::array<float, kAliasPartialCount> partials{};  // harmonics 1-16; [1, 0, ...]
  float sample_rate = 48000.0f;
  float frequency = 440.0f;
  float bit_depth = 16.0f;  // 1 to 16 (not necessarily whole)
  float hold = 1.0f;        // 1 to 64; trunc(hold) >= 2 enables the rate reduction
  float formant = 0.0f;     // phase distortion (formant / 4) and memory delay
  float gate = 0.0f;        // dead-zone threshold, 0: off
  float held = 0.0f;        // the rate reduction's held sample
  float unison_detune = 0.0f;
  float unison_spread = 1.0f;
  uint32_t noise_state = 0xACE1ACE1u;
  uint8_t fold = 0;      // non-zero: wrap-around fold
  uint8_t waveform = 0;  // 0 to 15
  uint8_t mask = 0;      // non-zero: AND mask on trunc(s * 127)

  // Derived values, rebuilt by the render when their inputs change.
  struct Layout {
    uint64_t voices = 0;  // 0: not built yet
    float detune = 0.0f;
    float spread = 0.0f;
    float root_n = 1.0f;  // sqrt(voices)
    std::array<float, kOscMaxUnison> ratio{};
    std::array<float, kOscMaxUnison> gain_left{};
    std::array<float, kOscMaxUnison> gain_right{};
    float bit_depth = -1.0f;  // key of q
    float q = 32768.0f;       // 2^(bit_depth - 1)
  } layout;
};

// The record with its initial values (one voice at phase 0, partial 1 at 1).
std::unique_ptr<AliasState> alias_new(float sample_rate);
// Puts a record built by alias_new back to what alias_new(sample_rate)
// gives, in its own storage: neither allocates nor frees.
void alias_renew(AliasState& a, float sample_rate);

// One stereo sample.
StereoSample alias_process(AliasState& a);

// Random restart: held, hold counter, memory and memory index to 0, every
// phase a fresh random draw.
void alias_reset(AliasState& a);
// Zero restart: the same with every phase 0.
void alias_reset_phase(AliasState& a);

void alias_set_frequency(AliasState& a, float hz);  // max(hz, 0.1)
void alias_set_shape(AliasState& a, float x);       // bit_depth = clamp(15x + 1, 1, 16)
void alias_set_skew(AliasState& a, float x);        // hold = clamp(63x + 1, 1, 64)
void alias_set_formant(AliasState& a, float x);     // [0, 1]
// voices: 0 gives 1, above 16 gives 16; detune clamped to [0, 1]; new voices
// draw random phases, kept ones stay.
void alias_set_unison(AliasState& a, uint64_t voices, float detune);
void alias_set_spread(AliasState& a, float x);  // [0, 1]

}  // namespace orvane::dsp
