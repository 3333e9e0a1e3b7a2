// The saturator's sound: three textbook waveshapers in series, each set by
// its amount (0 takes the stage out of the path), then the dry/wet balance.
//
//   Triode    an asymmetric soft clip (an algebraic sigmoid with a bias);
//             while it is in, a 10 Hz DC blocker after the last stage
//             removes the offset its asymmetry leaves (the stages after it,
//             symmetric as they are, shape its lopsided output into an
//             offset of their own too);
//   Class AB  a symmetric soft clip (the same sigmoid without bias);
//   Class B   the crossover dead zone of a push-pull stage without bias:
//             nothing passes below the zone's edge, the rest is shifted in.
//
// A stage with amount a shapes with h(x) = (1 − a)·x + a·f_g(x), where f_g is
// the curve at the drive g = 1 + 2a (the sigmoids, up to 3, about 9.5 dB) or
// with the zone 0.2·a (class B), scaled so that full scale stays full scale.
// Every stage runs with first-order antiderivative anti-aliasing:
// (H(x) − H(x₋₁)) / (x − x₋₁) of the curve's antiderivative H (for the
// sigmoids in a closed form that subtracts no nearly equal numbers, see
// dsp.cpp), at four times the host rate behind two
// polyphase IIR half-band interpolators and decimators, which add no latency
// (anti-aliasing alone leaves the third harmonic of a high note folding back
// almost unattenuated). The dry/wet balance is taken at the raised rate too,
// so the dry share passes the same filters and stays in phase with the wet
// one.
//
// Parameter values glide linearly across each block from the last block's.
// While every amount is 0 (at both ends of the block) the output is the input
// bit for bit; the half-band filters keep running so that a stage switching
// in finds them settled.
//
// A block runs in chunks of kChunk host samples through buffers on the
// stack, one pass per step (interpolators, each stage, dry/wet, decimators),
// so that the stages compute two oversampled samples per vector operation.
//
// Threads: one owner (the audio thread); no allocation, no locks.
#pragma once

#include <array>
#include <cstdint>

#include "plugins/saturator/halfband_iir.h"

namespace orvane::saturator {

inline constexpr double kMaxDrive = 3.0;     // sigmoid drive at amount 1
inline constexpr double kTriodeBias = 0.5;   // in the sigmoid's input
inline constexpr double kMaxDeadZone = 0.2;  // class B zone at amount 1
inline constexpr double kDcBlockerHz = 10.0;

// The settings of one block's end.
struct SaturatorSettings {
  float triode = 0.0f;
  float class_ab = 0.0f;
  float class_b = 0.0f;
  float mix = 1.0f;
};

inline constexpr int kOversampling = 4;
inline constexpr uint32_t kChunk = 64;  // host samples per pass

struct ChannelState {
  HalfbandUpsampler up{kSharpHalfband};
  HalfbandUpsampler up2{kWideHalfband};
  HalfbandDownsampler down2{kWideHalfband};
  HalfbandDownsampler down{kSharpHalfband};
  // Each stage's previous input (its anti-aliasing memory; followed while
  // the stage is out of the path, so that it switches in without a step).
  double triode_x1 = 0.0, class_ab_x1 = 0.0, class_b_x1 = 0.0;
  double dc_x1 = 0.0, dc_y1 = 0.0;
};

inline constexpr uint32_t kMaxChannels = 2;

struct SaturatorDsp {
  double sample_rate = 48000.0;
  double dc_pole = 0.0;       // at the raised rate
  SaturatorSettings current;  // the values the last block ended on
  std::array<ChannelState, kMaxChannels> channels;
};

// The fresh state for a sample rate (the reset copies it over the running one).
SaturatorDsp new_dsp_defaults(double sample_rate);

// The stage curves f and their antiderivatives F at one setting (exposed for
// tests): amount in [0, 1].
double triode_curve(double x, double amount);
double triode_antiderivative(double x, double amount);
double class_ab_curve(double x, double amount);
double class_ab_antiderivative(double x, double amount);
double class_b_curve(double x, double amount);
double class_b_antiderivative(double x, double amount);

// Renders n samples of one channel (in and out may be the same buffer),
// gliding from dsp.current to target. Call once per channel per block with
// the same target, then saturator_end_block.
void saturator_process_channel(SaturatorDsp& dsp, uint32_t channel, const SaturatorSettings& target, const float* in,
                               float* out, uint32_t n);
void saturator_end_block(SaturatorDsp& dsp, const SaturatorSettings& target);

}  // namespace orvane::saturator
