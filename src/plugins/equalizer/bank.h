// The equalizer's band bank: its 32 bands with their global gain stages. It
// is the whole filtering path outside the linear-phase mode: input gain,
// the active bands (left/right ones on the channels, mid/side ones on a
// mid/side pair), automatic gain compensation, output gain, phase and the
// character stage. In the linear-phase mode it only applies the input gain
// and runs the bands' dynamics (the analysis operations).
//
// The processor holds two banks: one at the host rate, one at twice it for
// "Natural Phase"; both get the same settings.
//
// Threads: built on the main thread at activation (every buffer sized for
// the longest block the processor hands it); all else on the audio thread,
// without allocation or locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plugins/equalizer/band.h"
#include "plugins/equalizer/section_lanes.h"

namespace orvane::equalizer {

struct EqBandBank {
  // max_frames: the longest block any call will pass.
  EqBandBank(float sample_rate, uint32_t max_frames);

  bool solo_active = false;
  uint32_t solo_band = 0;
  std::array<EqBand, 32> bands;
  // Bands that are on (or fading out after being switched off), ascending:
  // placements 0 to 2, and mid or side.
  std::array<uint8_t, 32> lr_bands{};
  uint32_t lr_count = 0;
  std::array<uint8_t, 32> ms_bands{};
  uint32_t ms_count = 0;
  std::vector<float> mid, side, sc_mid, sc_side;
  float sample_rate;
  float input_gain = 1.0f;
  float output_gain = 1.0f;
  float gain_scale = 1.0f;
  float in_level = 0.0f;
  float out_level = 0.0f;
  float auto_gain_value = 1.0f;
  float param_coef;
  float dyn_coef;
  bool bypass = false;
  bool phase_invert = false;
  bool auto_gain = false;
  uint8_t character = 0;
  // The bands run as one wavefront of sections where they can (see
  // section_lanes.h); off, always band by band (the reference the wavefront
  // is held to).
  bool lanes_enabled = true;
  // Audio has run since the bank's chains were last at rest (see EqBand::heard).
  bool heard = false;
  // The last call was bypassed: the bands' chains hold audio of before.
  bool bypassed = false;
  // Some band in the lists is switched off and fading out: once it is
  // done, the lists drop it.
  bool fading_out = false;
  // The automatic gain ran at the last output stage.
  bool auto_gain_running = false;
  SectionLaneSchedule lanes;

  EqBandContext context() const { return {sample_rate, param_coef, dyn_coef, gain_scale}; }
};

// Sets the input gain. Once the bank has been heard, a new gain rescales
// what the bands hold of their input (and the automatic gain's levels) by
// the ratio of the gains: a step of the input gain is then heard as a step
// of the level alone. Applied to the bands' input as it is, the step would
// strike every band like a click, and their resonances ring with it far
// above what either gain gives held still (and what they held of a louder
// input would ring on under a raised output gain).
void eq_bands_set_input_gain(EqBandBank& bank, float gain);

// Applies a band record and keeps the lists; an index above 31 is ignored.
void eq_bands_set_band(EqBandBank& bank, uint32_t index, const EqBandParams& params);

// Filters in place; `excluded` is skipped as if it were off (solo listening).
void eq_bands_process_mono(EqBandBank& bank, std::span<float> x, std::span<const float> sidechain,
                           std::optional<uint32_t> excluded = std::nullopt);
void eq_bands_process_stereo(EqBandBank& bank, std::span<float> left, std::span<float> right,
                             const SidechainPair& sidechain, std::optional<uint32_t> excluded = std::nullopt);

// The linear-phase mode's share: input gain and the bands' dynamics, one
// update per band over the whole block, with the bank's per-update glide
// factors raised to the power n/32 so that the bands glide as fast in time as
// they do when processing, whatever the block length.
void eq_bands_analyse_mono(EqBandBank& bank, std::span<float> x, std::span<const float> sidechain);
void eq_bands_analyse_stereo(EqBandBank& bank, std::span<float> left, std::span<float> right,
                             const SidechainPair& sidechain);

// Section states of every band cleared (a path that resumes hears no old
// audio); settings, coefficients and dynamics stay.
void eq_bands_clear_chains(EqBandBank& bank);

// The same for a path that resumes on live audio: once the bank has been
// heard, every band fades in from the dry signal (eq_band_restart).
void eq_bands_restart(EqBandBank& bank);

// The processor reset: every band reset, the automatic gain back at rest.
void eq_bands_reset(EqBandBank& bank);

}  // namespace orvane::equalizer
