// One band of the equalizer: a section chain per channel, glide-smoothed
// frequency, gain and Q, and an optional dynamics stage that moves the band's
// gain from a detector of its own (or the sidechain).
//
// Audio runs in chunks of 32 samples; before each chunk the band glides its
// parameters one step, runs its dynamics and redesigns its sections when
// something moved far enough. The band knows two channels, a and b: the bank
// feeds them left/right or mid/side; the placement says which it filters.
//
// Threads: the audio thread only, owned by its bank; no locks, no allocation.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "plugins/equalizer/coefficients.h"

namespace orvane::equalizer {

// What the band parameters set (see the parameter table for units).
struct EqBandParams {
  float freq = 1000.0f;
  float gain = 0.0f;  // dB
  float q = 1.0f;
  float threshold = 0.0f;  // dB
  float ratio = 2.5f;
  float knee = 0.0f;    // dB
  float range = 24.0f;  // dB; positive cuts, zero or negative raises
  float attack_ms = 10.0f;
  float release_ms = 200.0f;
  uint8_t band_type = 1;
  uint8_t slope = 0;
  uint8_t placement = 0;  // 0 stereo, 1 left, 2 right, 3 mid, 4 side
  bool on = false;
  bool dyn = false;
  bool use_sidechain = false;
  // The band's dynamics run in the spectral stage instead of here.
  bool spectral = false;
};

// Copied from the bank for every band call.
struct EqBandContext {
  float sample_rate;
  float param_coef;  // glide factor of frequency, gain and Q per update
  float dyn_coef;    // glide factor of the dynamic gain per update
  float gain_scale;  // factor on every band's gain, 0 to 2
};

// An optional pair of detector inputs (a mono call passes one slice twice).
struct SidechainPair {
  std::span<const float> a;
  std::span<const float> b;
  bool present() const { return !a.empty(); }
};

// The length of a structure change's cross-fade at a sample rate: 4 ms.
uint32_t eq_band_fade_length(float sample_rate);

struct EqBand {
  explicit EqBand(float rate = 48000.0f) : sample_rate(rate), fade_length(eq_band_fade_length(rate)) {}

  BiquadCascade sections_a;
  BiquadCascade sections_b;
  float sample_rate;
  float attack_coef = 0.0f;
  float release_coef = 0.0f;
  float envelope = 0.0f;  // linear detector level
  float target_freq = 1000.0f, target_gain = 0.0f, target_q = 1.0f;
  float threshold = -24.0f, ratio = 2.5f, knee = 0.0f, range = 24.0f;
  float freq = 1000.0f, gain = 0.0f, q = 1.0f;
  float designed_freq = 0.0f;
  float designed_gain = std::numeric_limits<float>::quiet_NaN();  // total, dynamics included
  float designed_q = 0.0f;
  float dyn_gain = 0.0f;  // dB
  BiquadSection detector_a;
  BiquadSection detector_b;
  bool on = false;
  bool dyn = false;
  bool use_sidechain = false;
  bool spectral = false;
  bool dirty = true;  // a section design is owed whatever the thresholds say
  // The design owed starts from rest: the chains' states are not carried
  // into it (they belong to another structure).
  bool restructured = false;
  // The last update ran the detectors (see eq_band_detects).
  bool detecting = false;
  // The last update moved nothing (its glide had arrived, no dynamics ran)
  // at this gain scale: until the band is set again, updates have nothing to
  // do.
  bool settled = false;
  float settled_scale = 0.0f;
  uint8_t band_type = 1;
  uint8_t slope = 0;
  uint8_t placement = 0;

  // A change of the chains' structure (type, slope or placement, the band
  // switched on, its chains restarted) cross-fades from the chains as they
  // ran to the new ones, over fade_length samples: the old chains keep
  // running in fade_a and fade_b (no sections: the dry signal), on the
  // channels of fade_placement, while the new design starts from rest.
  // Carried into another structure, a state would be a different filter's
  // and ring without bound; dropped at once, the chain restarts with a
  // click.
  BiquadCascade fade_a;
  BiquadCascade fade_b;
  uint32_t fade_left = 0;
  uint32_t fade_length;
  uint8_t fade_placement = 0;
  // The fade starts from silence: the chains restart on a path that resumes.
  bool fade_silent = false;
  // fade_left as the bank's current block began (see eq_band_fade_out_stereo).
  uint32_t fade_block_left = 0;
  // Audio has run since the chains were last at rest (the band played, or
  // its bank did): only then is a change heard, and faded. Settings made
  // before the first audio start from rest, as they always have.
  bool heard = false;
};

struct EqBandChanges {
  bool on_changed;
  bool placement_changed;
};

// Applies a parameter record. A band switched on snaps its glide to the
// targets; a new placement clears the chains' states; a new type or slope
// owes a redesign. Once the band has been heard, switching it on or off and
// a new type, slope or placement of a band that is on start a cross-fade;
// the band switched on, or restructured, starts from rest. Switched off, it
// fades out into the signal itself and is skipped once the fade is done
// (eq_band_fading_out).
EqBandChanges eq_band_set_params(EqBand& band, const EqBandParams& p);

// Switched off, and its old chains still fading out: it runs until then.
inline bool eq_band_fading_out(const EqBand& band) { return !band.on && band.fade_left > 0; }

// True when an update has nothing to do (see EqBand::settled).
inline bool eq_band_settled(const EqBand& band, const EqBandContext& ctx) {
  return band.settled && band.settled_scale == ctx.gain_scale;
}

// One update step before a chunk of a and b (b at least as long as a).
// True when it redesigned the sections. A redesign that keeps the section
// count carries the chains' states over to the new coefficients
// (carry_section_state) unless carry_states is false: a caller that runs the
// chunks later does that itself when it gets there.
bool eq_band_update_block(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                          const SidechainPair& sidechain, bool carry_states = true);

// The same step without designing the section chains (the linear-phase mode
// hears the bands through its kernel); only the detectors follow.
void eq_band_analyse_block(EqBand& band, const EqBandContext& ctx, std::span<const float> a, std::span<const float> b,
                           const SidechainPair& sidechain);

// Filters in place through sections_a, in chunks of 32 (the placement plays
// no part in mono).
void eq_band_process_mono(EqBand& band, const EqBandContext& ctx, std::span<float> x, std::span<const float> sidechain);

// Filters a (unless the placement is right or side) and b (unless it is left
// or mid) in place, in chunks of 32 of a; b and the sidechain slices hold at
// least as many samples as a.
void eq_band_process_stereo(EqBand& band, const EqBandContext& ctx, std::span<float> a, std::span<float> b,
                            const SidechainPair& sidechain);

// A cross-fade from chains of a placement on the other pair of channels
// (left/right against mid/side): the old chains ran at another place in the
// series of bands, so they fade out there (eq_band_fade_out_stereo) while
// the new ones fade in from the dry signal here. Fed the signal of the new
// place, the old chains' states would meet an input they never had (the
// bands between the two places may boost it by tens of dB), and a step
// through a high-pass or a resonance is a burst.
inline bool eq_band_fade_moved(const EqBand& band) {
  const auto mid_side = [](uint8_t placement) { return placement == 3 || placement == 4; };
  return band.on && band.fade_left > 0 && !band.fade_silent && band.fade_a.count > 0 &&
         mid_side(band.fade_placement) != mid_side(band.placement);
}

// The old chains of a moved cross-fade at their old place, a and b the
// channels there: each channel of the old placement becomes its filtered
// signal fading out into the signal itself, over the samples of the block
// the fade has left when the block began (fade_block_left; the new side,
// eq_band_process_stereo, counts the fade down).
void eq_band_fade_out_stereo(EqBand& band, std::span<float> a, std::span<float> b);

// The dynamic gain (dB) the band's gain computer aims at for its current
// envelope: 0 with |range| below 0.01, else the compressor curve of ratio,
// knee and threshold, limited to |range|, a cut for a positive range.
float eq_band_dynamic_target(const EqBand& band);

// True when the band's own dynamics run here, from a detector on the audio
// (or the sidechain): then its design depends on what it hears.
bool eq_band_detects(const EqBand& band);

// Clears the states of both chains (the coefficients stay) and ends a
// cross-fade.
void eq_band_clear_chains(EqBand& band);

// Restarts a band that is on from rest while it plays: its chains cleared,
// its input fades in from silence (for a path that resumes on live audio,
// after other output: neither the old chains nor the dry signal belong to
// it).
void eq_band_restart(EqBand& band);

// The reset of a band: chain and detector states, envelope and dynamic gain
// cleared, the glide at its targets.
void eq_band_reset(EqBand& band);

// Scales what the band holds of its input by `ratio`: the states of its
// chains (and of a cross-fade's old chains), and of its detector and level
// when it listens to its own input. The band is linear in its input, so it
// then plays on as if its input had always been `ratio` times what it was.
void eq_band_scale_input(EqBand& band, float ratio);

}  // namespace orvane::equalizer
