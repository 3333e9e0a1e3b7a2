// The equalizer's band filters: one band's type, slope, frequency, gain and Q
// turned into a cascade of second-order sections (the Audio EQ Cookbook
// designs), updated in place while the settings glide, the detector section
// of a dynamic band, and a section's response.
//
// Band types: 0 low-pass, 1 bell, 2 high-pass, 3 low shelf, 4 high shelf,
// 5 notch, 6 band-pass (0 dB peak), 7 tilt (a low and a high shelf at one
// frequency); codes above 7 build a bell. Slopes 0 to 3 give 1, 2, 4 and 8
// identical stages; slope 4 gives 16 Butterworth-tuned stages for low- and
// high-pass and 8 stages for the other types; higher slope codes give 1. A
// tilt stage is two sections. The stage gain is the band gain over the stage
// count. A low- or high-pass, shelf or tilt with a Q above 1 resonates in
// its first stage only: the later stages take a Q of 1.
//
// Everything here is a pure function of its arguments and the sections it is
// handed: no state, no allocation (a cascade is a fixed array of 16
// sections, the most a band needs), safe on any thread.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace orvane::equalizer {

// One second-order section in direct form I, a0 normalised to 1:
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct BiquadSection {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
  float a1 = 0.0f, a2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f;
  float y1 = 0.0f, y2 = 0.0f;

  void clear_state() { x1 = x2 = y1 = y2 = 0.0f; }
  bool same_coefficients(const BiquadSection& o) const {
    return b0 == o.b0 && b1 == o.b1 && b2 == o.b2 && a1 == o.a1 && a2 == o.a2;
  }
};

// The sections of one band, run in order.
struct BiquadCascade {
  static constexpr uint32_t kCapacity = 16;
  std::array<BiquadSection, kCapacity> sections{};
  uint32_t count = 0;

  BiquadSection* begin() { return sections.data(); }
  BiquadSection* end() { return sections.data() + count; }
  const BiquadSection* begin() const { return sections.data(); }
  const BiquadSection* end() const { return sections.data() + count; }
  void clear_state() {
    for (BiquadSection& s : *this) s.clear_state();
  }
};

// Stages of a type and slope, and sections per stage (2 for tilt, else 1).
uint32_t band_stage_count(uint8_t type, uint8_t slope);
uint32_t band_sections_per_stage(uint8_t type);

// A cascade for the settings, states zero. Frequencies are clamped to
// [20, 0.45 fs] ([10, 0.45 fs] for shelves and tilt), Q to [0.1, 24].
BiquadCascade eq_band_coefficients(uint8_t type, uint8_t slope, float sample_rate, float frequency, float q,
                                   float gain_db);

// Brings a cascade to the settings: in place, states kept, when it already
// holds the number of sections they need; else rebuilt with zero states.
void eq_band_update_coefficients(BiquadCascade& cascade, uint8_t type, uint8_t slope, float sample_rate,
                                 float frequency, float q, float gain_db);

// The detector of a dynamic band (coefficients only, state untouched): a
// +12 dB bell for bells, a +12 dB low shelf for low shelves, a +12 dB high
// shelf for high shelves and tilts, a band-pass for every other type.
void eq_detector_coefficients(BiquadSection& section, uint8_t type, float sample_rate, float frequency, float q);

// One shelf section (coefficients only).
void low_shelf_coefficients(BiquadSection& section, float sample_rate, float frequency, float q, float gain_db);
void high_shelf_coefficients(BiquadSection& section, float sample_rate, float frequency, float q, float gain_db);

// The level of a section in dB at a frequency (clamped to [1, 0.499 fs]),
// never below -240 dB.
float section_magnitude_db(const BiquadSection& section, float frequency, float sample_rate);

// The complex response H(e^jw) at a frequency (clamped to [0, fs/2]).
std::complex<float> section_response(const BiquadSection& section, float frequency, float sample_rate);

// A cascade's sections grouped for response evaluation: when every stage
// equals the first, the first stage's sections (units) and the stage count
// (repeats); otherwise every section once. The response of the cascade is
// that of the units, repeated.
struct StageGroup {
  std::array<BiquadSection, BiquadCascade::kCapacity> units{};
  uint32_t unit_count = 0;
  uint32_t repeats = 1;
};
StageGroup group_stages(const BiquadCascade& cascade, uint8_t type);

// Carries a section's signal state across a change of its coefficients from
// those of `before` to its own, for a filter that moves while it plays.
//
// The history of direct form I holds the last outputs, whose meaning depends
// on the coefficients that made them: the new recursion fed with them starts
// from a state the old filter never had, and at low frequencies and high Q
// that start rings far louder than either filter can (cascaded sections
// multiply it). Instead the state is re-expressed: the old history gives the
// state of a trapezoidal state-variable filter with the old response; that
// state is kept, and the new history is the nearest one (input history
// included) that gives it with the new response. The state-variable filter's
// state never grows by itself whatever its coefficients do, so a section
// moved this way at every change stays within the level its input and its
// responses give.
//
// Nothing moves when the coefficients are the same, so a filter held still
// runs exactly as before; neither does a section whose old or new
// coefficients are not those of a stable filter.
void carry_section_state(const BiquadSection& before, BiquadSection& section);

// Runs x through the sections of a cascade, in place; states carry over.
void run_cascade(BiquadCascade& cascade, float* x, uint32_t n);
// Runs xa through ca and xb through cb, in place, both in one pass (the same
// arithmetic per channel as run_cascade); cascades of different lengths run
// one after the other.
void run_cascade_pair(BiquadCascade& ca, BiquadCascade& cb, float* xa, float* xb, uint32_t n);
// Gives `to` the sections and coefficients of `from`; states stay when the
// section count does, else they start from zero (as a redesign in place does).
void copy_cascade_coefficients(BiquadCascade& to, const BiquadCascade& from);
// Runs x through one section, in place.
void run_section(BiquadSection& s, float* x, uint32_t n);

}  // namespace orvane::equalizer
