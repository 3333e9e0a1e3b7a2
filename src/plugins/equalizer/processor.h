// The equalizer's processor: everything its process body needs on the audio
// thread, built at activation for one sample rate and the host's longest
// block. It serves the three processing modes: "Zero Latency" runs the band
// bank at the host rate, "Natural Phase" a second bank at twice the rate
// between half-band filters, "Linear Phase" the FFT convolution engine (the
// host-rate bank then only runs the bands' dynamics). Bands with spectral
// dynamics add the spectral stage after any mode.
//
// One block: the host's events are applied (and the host told when latency
// or ports moved), the editor's pending events go out, the engine catches up
// with the values when the change counter moved (only the changed bands when
// the block's own events explain every change), then the audio runs through
// band solo listening or the mode's path, in pieces of at most the activation's
// block length.
//
// While an editor is open the block also measures what the editor draws
// (see analysis.h); the band curve goes to the billboard whenever the bands
// change.
//
// A stage that was idle clears what it held before it runs again, so no old
// audio comes back after a mode switch or a pause of the spectral stage.
//
// Inputs that are not numbers become silence before they reach a filter. A
// block whose output is no longer finite (a cascade of resonant stages driven
// past the range of 32-bit floats) leaves as silence and clears every filter,
// ring and history: without that, one overflow would leave every later block
// NaN.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clap/process.h"
#include "common/framework/billboard.h"
#include "plugins/equalizer/analysis.h"
#include "plugins/equalizer/bank.h"
#include "plugins/equalizer/halfband.h"
#include "plugins/equalizer/host_events.h"
#include "plugins/equalizer/linear_phase.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"
#include "plugins/equalizer/spectral.h"

namespace orvane::equalizer {

// The lowest sample rate the band designs have room at (0.45 fs >= 20 Hz).
inline constexpr double kMinSampleRate = 45.0;

struct EqProcessor {
  EqProcessor(float sample_rate, uint32_t max_frames, const std::optional<BillboardEntry>& billboard = std::nullopt);

  float sample_rate;
  uint32_t max_frames;
  EqBandBank bank;     // host rate
  EqBandBank bank_2x;  // twice the host rate, "Natural Phase"
  // Host rate, for band solo listening: the signal without the soloed band,
  // and the sidechain through the soloed band, each with filter states of
  // its own rather than the main signal's.
  EqBandBank solo_bank;
  std::array<HalfbandInterpolator, 2> interpolators;
  std::array<HalfbandDecimator, 2> decimators;
  std::array<HalfbandInterpolator, 2> sidechain_interpolators;
  // Twice max_frames each: main left, main right, sidechain left, right.
  std::array<std::vector<float>, 4> oversampled;
  LinearPhaseEngine linear_phase;
  // The gain the engine's input had so far: the input gain, or 1 while
  // bypassed (it then runs on the dry input).
  float linear_phase_gain = 1.0f;
  std::array<EqBandShape, kEqBandCount> shapes{};
  SpectralDynamics spectral;
  std::array<SpectralBandSettings, kEqBandCount> spectral_bands{};
  // max_frames each: main left, main right, delta left, delta right,
  // sidechain left, sidechain right.
  std::array<std::vector<float>, 6> scratch;
  // Meters, spectra and billboard publication.
  EqAnalysis analysis;
  uint64_t seen_change_counter = 0;
  bool spectral_dynamics = false;  // some band is spectral-active
  bool sidechain_in_use = false;   // some band listens to the sidechain

  // Which stages the previous block ran.
  // What the solo bank carries: nothing, the sidechain through the soloed
  // band, or the signal without the soloed band.
  enum class SoloUse : uint8_t { None, Sidechain, Delta };
  struct Stages {
    bool bank_chains = false;
    SoloUse solo = SoloUse::None;
    bool natural_phase = false;
    bool linear_phase = false;
    bool spectral = false;
  };
  Stages last_stages;
  bool processed_before = false;
};

// Null when the rate leaves the band designs no room (below kMinSampleRate,
// or not finite) or max_frames is 0. billboard: the instance's slot, if any.
std::unique_ptr<EqProcessor> eq_new_processor(double sample_rate, uint32_t max_frames,
                                              const std::optional<BillboardEntry>& billboard = std::nullopt);

// The host's reset: every filter, ring, history and analyser cleared, the
// glides at their targets; settings, coefficients and kernels stay.
void eq_reset_processor(EqProcessor& processor);

// The process body.
void eq_process_block(EqProcessor& processor, EqShared& shared, const clap::Process& process);

// ---- bringing the engine up to date (audio thread) ----------------------------

void eq_sync_globals(EqProcessor& processor, const ParamStore& values);
void eq_sync_band(EqProcessor& processor, const ParamStore& values, uint32_t band);
// Shapes of the host-rate bank's bands (their glide and dynamics as they are
// now) to the linear-phase engine.
void eq_sync_linear_phase(EqProcessor& processor);
void eq_sync_spectral_bands(EqProcessor& processor, const ParamStore& values);

// The band record and the spectral settings the values give band b.
EqBandParams eq_band_params(const ParamStore& values, uint32_t band);
SpectralBandSettings eq_spectral_settings(const ParamStore& values, uint32_t band);

// Refreshes the engine when the change counter moved: only the bands the
// block's events named when they explain every change, else everything; the
// billboard's band curve follows any band change.
void eq_refresh(EqProcessor& processor, const EqShared& shared, const BlockChangeList& changes);

}  // namespace orvane::equalizer
