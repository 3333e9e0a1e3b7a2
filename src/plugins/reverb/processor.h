// The reverb's audio object, built at every activation.
//
// Signal path per channel: the input enters a predelay line; early
// reflections are taps on it (the first at the predelay itself, so the wet
// sound starts exactly at Predelay, the others read the diffused input so
// that each reflection is a dense cluster); the predelayed input passes four
// input diffusion all-passes (Attack sets how strongly they smear it) and feeds a
// feedback delay network of 8 or 16 lines mixed by a Hadamard matrix
// (orthogonal, so the loop loses energy only in the per-line filters). Each
// line's three-band decay filter gives the band between BassFreq and HighFreq
// an RT60 of Decay, the band below BassFreq Decay x BassMult, and the band
// above HighFreq the time that leaves it HighShelf dB below the middle after
// Decay. Line lengths scale with Size (and Bigness); each line's read point is
// swept by its own sine (Rate, Depth). The wet sum of Early and Late levels
// passes the LowCut high-pass and the HighCut low-pass.
//
// The 22 modes are configurations of this network (line count, line lengths,
// diffusion, early pattern, modulation, tone, loop drive). The hidden rows:
// Replace is how far each input channel also feeds the other channel's lines
// (0 apart, 1 both channels alike); Brightness moves HighFreq by up to an
// octave down or up; Detune spreads the lines' modulation rates; Bigness
// scales the line lengths with Size (0 halves them).
//
// Real time: every line is allocated at activation for the longest mode at
// full Size plus the deepest modulation; process allocates nothing. New
// lengths and predelays glide (a small pitch bend, no click). A new mode with
// another line count takes effect at once on the running tail.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/process.h"
#include "common/dsp/filters/crossover.h"
#include "common/dsp/delay_ring.h"
#include "common/dsp/linear_ramp.h"
#include "common/framework/host_channels.h"
#include "plugins/reverb/shared_state.h"

namespace orvane::reverb {

inline constexpr uint32_t kMaxLines = 16;
inline constexpr uint32_t kDiffusers = 4;
inline constexpr uint32_t kEarlyTaps = 8;

struct ModeConfig {
  uint32_t lines;     // 8 or 16
  float shortest_ms;  // line lengths at full Size, spread geometrically
  float longest_ms;
  float diffusion;     // scales the all-pass coefficient that Attack sets
  float early_ms;      // span of the early reflections
  float mod_ms;        // read-point sweep at full Depth
  float spread;        // scales Detune's spread of the lines' rates
  float drive;         // soft saturation in the loop (0: none)
  float tone_octaves;  // HighFreq moved by this many octaves
};
extern const std::array<ModeConfig, 22> kModes;

// The lines' decay filters, one lane per line (laid out for the compiler to
// run the lines side by side): low = one-pole low-pass at BassFreq, lowmid =
// one-pole at HighFreq; the bands low, lowmid - low and x - lowmid add up to
// x exactly, and each band has its own gain per pass.
struct LoopFilters {
  float a_low = 0.0f, a_high = 0.0f;  // one-pole coefficients, alike for all lines
  std::array<float, kMaxLines> g_low{}, g_mid{}, g_high{};
  std::array<float, kMaxLines> z_low{}, z_high{};
};

// The wet path's cuts: second-order Butterworth sections.
using WetFilter = dsp::CrossoverSection;

// The renderer works in chunks of at most this many samples, never longer
// than the shortest delay inside a loop (network line or diffuser): every
// sample a chunk reads from a loop was written before the chunk began, so
// each stage runs over the whole chunk at once.
inline constexpr uint32_t kChunk = 64;

// An all-pass around a delay of `length` samples.
struct Diffuser {
  dsp::DelayRing ring;
  size_t length = 1;
  // n samples in place (n <= length).
  void run(float* x, uint32_t n, float g) {
    std::array<float, kChunk> d, w;
    ring.read_span(length, d.data(), n);
    for (uint32_t k = 0; k < n; ++k) w[k] = x[k] + g * d[k];
    ring.write_span(w.data(), n);
    for (uint32_t k = 0; k < n; ++k) x[k] = d[k] - g * w[k];
  }
};

struct ReverbProcessor {
  ReverbProcessor(const ReverbShared& shared, double sample_rate, uint32_t max_frames);

  double sample_rate;

  // Settings derived from the parameters (recomputed when they change).
  const ModeConfig* mode = nullptr;
  uint32_t lines = 16;
  std::array<float, kMaxLines> target_length{};  // samples
  std::array<float, kMaxLines> length{};         // gliding toward target
  std::array<float, kMaxLines> mod_rate{};       // radians per sample
  float mod_depth = 0.0f;                        // samples
  float predelay_target = 0.0f, predelay = 0.0f;
  float diffusion_g = 0.0f;
  std::array<std::array<size_t, kEarlyTaps>, 2> early_delay{};
  std::array<std::array<float, kEarlyTaps>, 2> early_gain{};
  float early_level = 0.0f, late_level = 0.0f;
  float replace = 0.0f;
  float drive = 0.0f;
  dsp::LinearRamp mix;

  // Running state.
  std::array<dsp::DelayRing, 2> pre;
  std::array<dsp::DelayRing, 2> smeared;  // the diffused input, for the later early taps
  std::array<std::array<Diffuser, kDiffusers>, 2> diffusers;
  std::array<dsp::DelayRing, kMaxLines> line;
  LoopFilters filter;
  std::array<float, kMaxLines> mod_cos{}, mod_sin{};
  std::array<WetFilter, 2> low_cut, high_cut;
  std::array<double, kParamCount> configured{};  // the values the settings were made from
  size_t shortest_diffuser = 1;                  // samples

  // One chunk's working signals: the dry input per channel, the diffused
  // input and the early reflections per channel, and the network's lines
  // side by side per sample (what they read, then what they write).
  std::array<std::array<float, kChunk>, 2> dry{}, diffused{}, early{};
  std::array<std::array<float, kChunk>, 2> late{};
  alignas(64) std::array<std::array<float, kMaxLines>, kChunk> lanes{};
  size_t longest_pre = 1;  // predelay line room, samples
  float longest_line = 1;  // line room, samples
};

std::unique_ptr<ReverbProcessor> reverb_new_processor(const ReverbShared& shared, double sample_rate,
                                                      uint32_t max_frames);

// Settings from the parameters; `first` jumps every glide to its target.
// Unchanged values since the last call cost only their comparison.
void reverb_configure(ReverbProcessor& proc, const ParamStore& params, bool first);

void process_block(ReverbProcessor& proc, ReverbShared& shared, const clap::Process& process);

// The renderer under process_block: n frames of one or two channels (in may
// alias out). Channels beyond the first two are not touched.
void reverb_render(ReverbProcessor& proc, const float* const* in, float* const* out, uint32_t channels,
                   uint32_t frames);

// Every line, filter and position cleared; settings kept.
void reset_processor(ReverbProcessor& proc);

}  // namespace orvane::reverb
