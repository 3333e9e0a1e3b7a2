// The shared Filter: one processing filter of the instruments and effects
// (synthesizer voice, flavor and noise filters, oscillators that filter their
// own output, the kick synthesizer, the wah, the editor's previews).
//
// Its type is one of the thirty FilterType codes (filter_types.h); a fixed
// table maps each type to one of ten processing kinds (FilterKind), and the
// record holds the state of that kind. This module owns construction, the
// change of type, coefficient targets with their smoothing, reset and the
// per-sample dispatch; the arithmetic of one sample belongs to each kind's
// own module (filter_svf_drive, filter_comb, filter_allpass, filter_biquad,
// filter_diode_ladder, filter_vintage_ladder, filter_svf_family,
// filter_three_pole, filter_notch24; sample-and-hold is inline here).
//
// Contract:
//   - Threads: a Filter belongs to one owner thread and is never shared; no
//     operation locks.
//   - Allocation: only a Comb kind owns memory (its delay line). filter_new
//     of a comb type allocates it; filter_set_type into a comb kind takes the
//     line the filter kept when it last left the comb kind or that
//     filter_reserve_comb_line put aside, and allocates only when there is
//     none with room for the line. Owners that may retype on the audio thread
//     reserve at build time, for the highest rate they rebuild the filter at.
//     Copying a Filter copies its line.
//   - Parameters: owners write cutoff, resonance, gain_db, drive,
//     feedback_drive and subtype into the kind's record (through the setters
//     below, or directly after std::get_if on `state`), then call
//     filter_set_params. Kinds 0–3 smooth their coefficients with per-sample
//     steps over `samples` samples (most owners retarget every sample with
//     samples = 1). Kinds 0, 2 and 3 then hold their targets, so an owner
//     that sets them once and only processes afterwards keeps a stable
//     filter; the comb's steps run on without a counter, within its clamps.
//   - Every kind clamps its cutoff ratio below Nyquist (0.4999·sample_rate)
//     and its Q from below; values that are not finite never reach a
//     coefficient of the smoothed kinds (their targets are skipped).
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "common/dsp/filters/filter_allpass.h"
#include "common/dsp/filters/filter_biquad.h"
#include "common/dsp/filters/filter_comb.h"
#include "common/dsp/filters/filter_diode_ladder.h"
#include "common/dsp/filters/filter_drive.h"
#include "common/dsp/filters/filter_notch24.h"
#include "common/dsp/filters/filter_svf_drive.h"
#include "common/dsp/filters/filter_svf_family.h"
#include "common/dsp/filters/filter_three_pole.h"
#include "common/dsp/filters/filter_types.h"
#include "common/dsp/filters/filter_vintage_ladder.h"

namespace orvane::dsp {

// The filter's type: the one list of thirty codes (filter_types.h).
using FilterType = FilterTypeCode;

// The processing kind: the tag of the Filter's state, in this order.
enum class FilterKind : uint32_t {
  DrivenSvf = 0,
  Comb = 1,
  Allpass = 2,
  Biquad = 3,
  DiodeLadder = 4,
  VintageLadder = 5,
  TrapezoidalSvf = 6,
  TriPole = 7,
  SampleHold = 8,
  Notch24 = 9,
};

// Kind 8: sample-and-hold of the input at `cutoff` Hz (no drive stage).
struct SampleHoldFilter {
  float sample_rate = 48000.0f;
  float cutoff = 20000.0f;  // hold rate in Hz
  float held = 0.0f;
  float phase = 0.0f;
  float rate = 0.0f;  // cycles per sample; 0 (nothing latched) until the first update
};

// The kind of each type, indexed by the type code (the gaps hold kind 0).
FilterKind filter_kind_of(FilterType type);

struct Filter {
  // Alternative i is kind i.
  using State = std::variant<SvfDriveFilter, CombFilter, AllpassFilter, BiquadFilter, DiodeLadderFilter,
                             VintageLadderFilter, TrapezoidalSvfFilter, TriPoleFilter, SampleHoldFilter, Notch24Filter>;
  State state;
  // Storage for a comb delay line, kept while the filter is of another kind,
  // so a change back to a comb type does not allocate: a comb takes it when
  // its capacity holds the comb's line (its contents do not matter).
  FreshLine spare_comb_line;

  FilterKind kind() const { return static_cast<FilterKind>(state.index()); }
};

// A filter of the type at the sample rate with the kind's defaults: cutoff
// 20000 Hz (1000 Hz for comb and all-pass), resonance 0.7 (0.5 comb, 0 the
// ladders), gain 0 dB, drive 0, Clean, zero state. Only a comb type
// allocates. Until the first filter_set_params: kind 0 carries the 20000 Hz
// coefficients in its steps, so it filters from the first sample; the comb
// has no feedback, the all-pass is a two-sample delay, the biquads and notch
// 24 are the identity, the vintage ladder tunes itself; the diode ladder,
// tri-pole and trapezoidal SVF have zero coefficients and sample-and-hold
// holds 0.
Filter filter_new(FilterType type, float sample_rate);

// Makes room (allocating) for the comb line of the filter's rate or of
// `highest_sample_rate`, whichever is longer: as the spare line, or in the
// line of a comb. A later change to a comb type at either rate, also of a
// filter rebuilt at that rate with the line handed over, then does not
// allocate.
void filter_reserve_comb_line(Filter& filter, float highest_sample_rate = 0.0f);

// The type the filter serves: the stored type of the multi-type kinds, the
// only type of the others.
FilterType filter_type(const Filter& filter);

// Changes the type. Within the same kind only the stored type changes (state
// and coefficients stay; the single-type kinds change nothing). Otherwise a
// new filter of the type's kind at the same sample rate takes over cutoff,
// resonance, drive (not into Notch 24, whose drive stays 0), subtype, gain_db
// between the kinds that have it and feedback_drive between the two ladders
// (a field the old kind lacks counts as 0; sample-and-hold takes the cutoff
// only), gets filter_set_params with a one-sample ramp, processes one sample
// of 0.0 and replaces the old one.
void filter_set_type(Filter& filter, FilterType type);

// Coefficient targets and steps toward them over `samples` samples (0 counts
// as 1). DrivenSvf, Comb and Allpass compute from the arguments; Biquad stores
// the arguments as its cutoff and resonance and computes from them; the
// diode ladder, trapezoidal SVF, tri-pole, sample-and-hold and notch 24
// compute at once from their stored fields; the vintage ladder computes
// nothing (it tunes itself every sample).
void filter_set_params(Filter& filter, uint64_t samples, float cutoff, float resonance);

// Clears the signal state; type, parameters and allocation stay. DrivenSvf
// also puts its coefficients at the targets of its stored cutoff and
// resonance, with zero steps; every other kind keeps coefficients and steps.
void filter_reset(Filter& filter);

// One sample.
float filter_process(Filter& filter, float x);

// The owners' settings, read from and written to whichever kind the filter
// is. A kind without the field reads 0 (Clean) and ignores the write.
float filter_cutoff(const Filter& filter);
float filter_resonance(const Filter& filter);
float filter_gain_db(const Filter& filter);
float filter_drive(const Filter& filter);
float filter_feedback_drive(const Filter& filter);
FilterSubtype filter_subtype(const Filter& filter);
void filter_set_cutoff(Filter& filter, float cutoff);
void filter_set_resonance(Filter& filter, float resonance);
void filter_set_gain_db(Filter& filter, float gain_db);
void filter_set_drive(Filter& filter, float drive);
void filter_set_feedback_drive(Filter& filter, float feedback_drive);
void filter_set_subtype(Filter& filter, FilterSubtype subtype);

}  // namespace orvane::dsp
