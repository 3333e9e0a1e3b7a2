// The state-variable filter with drive: kind 0 (`DrivenSvf`) of the shared
// Filter, serving the types Off, LP 24, BP 24, HP 24, Notch and Peak. Two
// cascaded trapezoidal state-variable stages share one cutoff coefficient g
// and one damping coefficient k; the input passes the drive shaper first and
// the output is scaled by gain_db.
//
// Smoothing is the owner's: svf_drive_set_params installs per-sample steps
// toward the targets and a ramp length, and each processed sample adds the
// steps until the ramp has run out; the coefficients then hold. An owner
// that re-targets at least once per ramp length (most do every sample) sees
// no difference; one that sets its parameters once and then only processes
// (a noise source's filter) keeps them instead of running the coefficients on
// past their targets, which would make the filter unstable within samples.
//
// Threads: one owner thread (the audio thread for the engines); no locks, no
// allocation. The kick synthesizer and sampler hold bare records and call
// svf_drive_process on them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_tuning.h"
#include "common/dsp/filters/filter_types.h"

namespace orvane::dsp {

struct SvfDriveFilter {
  float sample_rate = 48000.0f;  // Hz
  float cutoff = 20000.0f;       // Hz, as last written by the owner; read by reset and retyping
  float resonance = 0.7f;        // Q, as last written by the owner; read by reset and retyping
  float gain_db = 0.0f;          // output gain
  float drive = 0.0f;            // shaper amount, 0..1 in the engines
  float band_state1 = 0.0f;
  float low_state1 = 0.0f;
  float band_state2 = 0.0f;
  float low_state2 = 0.0f;
  float g = 0.0f;                                     // current tan(π·fc/fs)
  float k = 0.0f;                                     // current 1/Q
  float g_step = 0.0f;                                // added to g on each sample of the ramp
  float k_step = 0.0f;                                // added to k on each sample of the ramp
  uint64_t ramp_left = 0;                             // samples of the ramp still to run
  FilterTypeCode filter_type = FilterTypeCode::Lp24;  // 0..5; other values pass the shaped input
  FilterSubtype subtype = FilterSubtype::Clean;

  // Caches: the last targets with the rate, cutoff and Q they came from (a
  // per-sample retarget to the same values calls no tan), and the output
  // gain of the last gain_db.
  float target_rate = std::numeric_limits<float>::quiet_NaN();
  float target_cutoff = std::numeric_limits<float>::quiet_NaN();
  float target_resonance = std::numeric_limits<float>::quiet_NaN();
  float g_target = 0.0f;
  float k_target = 0.0f;
  DecibelGainCache<20> output_gain;
  // The stage gain 1/((g + k)·g + 1) of the coefficients it was computed
  // for: while they hold, a sample costs no division.
  float gain_g = std::numeric_limits<float>::quiet_NaN();
  float gain_k = std::numeric_limits<float>::quiet_NaN();
  float stage_gain = 0.0f;
};

// A record at the sample rate with the starting cutoff and type: states and
// current coefficients 0, the coefficients of the cutoff and of Q 0.7 in the
// steps over a ramp of one sample, so the first processed sample runs at them.
SvfDriveFilter svf_drive_new(float sample_rate, float cutoff, FilterTypeCode type);

// Targets g = tan(π·r) (r the cutoff ratio clamped to [0.0001, 0.4999]) and
// k = 1/max(q, 0.1), and steps (target − current)/max(samples, 1) over a
// ramp of max(samples, 1) samples. Stores no
// cutoff or Q. A target that is not finite (a NaN cutoff or sample rate) is
// skipped: the previous target stands.
void svf_drive_set_params(SvfDriveFilter& f, uint64_t samples, float cutoff, float resonance);

// Whether svf_drive_set_params(f, 1, cutoff, resonance) followed by a sample
// would leave the coefficients where they are: the targets are those of this
// cutoff, resonance and rate, the coefficients sit on them and no ramp moves
// them. An owner that retargets every sample may then skip the call; the
// samples that follow are the same.
bool svf_drive_holds(const SvfDriveFilter& f, float cutoff, float resonance);

// svf_drive_process over n samples of two filters at once (a stereo pair),
// out[i] = svf_drive_process(f, in[i]) for each, when their coefficients
// hold: no ramp left, or one whose steps are 0 (svf_drive_holds). The
// samples, states and ramp counts come out as the per-sample calls leave
// them; the two recursions run interleaved, so each hides the other's
// latency. In and out may be the same view.
void svf_drive_process_pair(SvfDriveFilter& left, SvfDriveFilter& right, const float* in_left, const float* in_right,
                            float* out_left, float* out_right, std::size_t n);

// svf_drive_process over n samples of one filter: out[i] =
// svf_drive_process(f, in[i]), ramp included, with the same samples, states
// and ramp count, the states kept in registers across the samples. In and out
// may be the same view.
void svf_drive_process_block(SvfDriveFilter& f, const float* in, float* out, std::size_t n);

// How the following forms compute g = tan(π·ratio): Exact with std::tan, as
// svf_drive_set_params does; Polynomial with svf_drive_tangent, four targets
// at a time, for an owner whose cutoff moves every sample and who takes a
// coefficient within 2 ulp of the exact one for the cost.
enum class SvfTangent : uint8_t { Exact, Polynomial };

// tan(x) for 0 <= x < π/2 within 2 ulp (a NaN passes), as the Polynomial
// targets compute it.
float svf_drive_tangent(float x);

// A filter that follows a cutoff and a resonance per sample, as an owner that
// retargets every sample does: for each i, the cutoff and resonance fields
// set to cutoff[i] and resonance[i], svf_drive_set_params(f, 1, cutoff[i],
// resonance[i]), then out[i] = svf_drive_process(f, in[i]). The same
// samples and record as those calls (with the Exact tangent; the
// Polynomial one gives g targets from svf_drive_tangent instead); the targets
// are computed in one pass before the recursion. In and out may be the same
// view.
void svf_drive_process_following(SvfDriveFilter& f, const float* in, float* out, std::size_t n, const float* cutoff,
                                 const float* resonance, SvfTangent tangent = SvfTangent::Exact);

// svf_drive_process_block in place for several filters at once, filter j on
// x[j][0 .. n): the same samples and records, the recursions of up to four
// filters run side by side in vector lanes (each waits on its previous
// sample; together they wait once). Off filters pass their samples.
void svf_drive_process_group(std::span<SvfDriveFilter* const> filters, std::span<float* const> x, std::size_t n);

// svf_drive_process_following in place for several filters at once, filter j
// on x[j][0 .. n) following cutoff[j] and resonance[j].
void svf_drive_process_group_following(std::span<SvfDriveFilter* const> filters, std::span<float* const> x,
                                       std::size_t n, std::span<const float* const> cutoff,
                                       std::span<const float* const> resonance, SvfTangent tangent = SvfTangent::Exact);

// Zeroes the four states and puts g and k at the targets of the stored cutoff
// and resonance, with zero steps and no ramp left.
void svf_drive_reset(SvfDriveFilter& f);

// One sample. Type Off returns x untouched and changes nothing.
float svf_drive_process(SvfDriveFilter& f, float x);

}  // namespace orvane::dsp
