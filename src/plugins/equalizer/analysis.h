// What the equalizer's process body measures without touching the audio: the
// input and output peak meters and spectra its editor draws, each band's
// dynamic gain, the spectral gain curve of the band the editor focuses, and
// what it publishes on the shared billboard for other instances and
// processes (its output spectrum, and its band curve).
//
// Meters, spectra and band gains are measured only while an editor is open.
// The spectra are analysed at most once per publication interval (a tenth of
// a second); the interval's clock runs in every block, so the first block
// after an editor opens publishes at once when a full interval has passed.
// An analysis reads the last 4096 frames of each channel, input and output
// as stereo pairs (one transform per pair); frames of an interval longer
// than that which no analysis reads are metered but not pushed.
// The billboard's spectrum is written only while a reader asks for spectra;
// the band curve whenever the bands change (the engine's refresh).
//
// Threads: built on the main thread at activation with the processor (it
// plans the analysers' transforms); all else on the audio thread without
// allocation or locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/dsp/analysis/spectrum_analyzer.h"
#include "common/framework/billboard.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

class SpectralDynamics;
struct SpectralBandSettings;
struct EqBandBank;

struct EqAnalysis {
  // entry: the instance's billboard slot, if it holds one; the board is the
  // process's (a test may point `board` at one of its own).
  EqAnalysis(float sample_rate, const std::optional<BillboardEntry>& entry);

  std::optional<BillboardEntry> billboard;
  const Billboard* board;
  // The input pair, then the output pair: each analyses its left and right
  // channel in one transform (curves in EqMeter order).
  std::array<dsp::StereoSpectrumAnalyzer, 2> analyzers;
  std::array<std::array<float, kDisplayPoints>, 4> curves{};
  std::array<float, kDisplayPoints> board_points{};
  // The spectral-stage bin each point of the band gain curve reads.
  std::array<uint16_t, kDisplayPoints> band_view_bins{};
  // Largest |x| of the block so far, EqMeter order.
  std::array<float, 4> peaks{};
  // The band gain curve this processor last wrote was all zeros (no band
  // shown): it is not written again until a band is.
  bool band_view_zeros = false;
  uint64_t samples_since_publish = 0;
  uint64_t publish_interval;
  // Frames at the start of this block that the next analysis cannot read:
  // it reads the last 4096 frames before a publication, so of the frames
  // after one only the last 4096 of the interval reach it (4096 of 4800 at
  // 48 kHz). They are metered but not pushed.
  uint64_t unread_in_block = 0;
  float sample_rate;
};

// Frames between two spectrum publications: a tenth of a second, at least 1.
uint64_t eq_publish_interval(float sample_rate);

// A peak as a meter shows it: 20 log10(peak) within [-90, 20], -90 for
// silence (and for NaN).
float eq_peak_db(float peak);

// The spectral-stage bin that point i of the band gain curve reads: the bin
// nearest to 20 * 1000^(i / 191) Hz, at most 1024.
uint16_t eq_band_view_bin(uint32_t point, float sample_rate);

// ---- per block (audio thread) ----

// Counts the block's frames on the publication clock, finds how many of its
// first frames no analysis will read, and starts its peaks.
void eq_analysis_begin_block(EqAnalysis& a, uint32_t frames);

// A piece of the block's input (left_meter kMeterInLeft), and later of its
// output (kMeterOutLeft), starting `offset` frames into the block: peaks of
// that side's two channels, and their analyser rings from the first frame an
// analysis can read. Mono feeds both channels' rings and meters from `left`.
void eq_analyse(EqAnalysis& a, EqMeter left_meter, size_t offset, std::span<const float> left,
                std::span<const float> right, bool stereo);

// After the block, with an editor open: the meters, the dynamic gains of the
// bank that ran the block, and, once per interval, the four spectra and the
// billboard's spectrum (the louder channel of each point in stereo).
void eq_publish_analysis(EqAnalysis& a, EqShared& shared, const EqBandBank& ran, bool stereo);

// The spectral gain curve of the focused band (every block that is not solo
// listening, editor open or not): zeros unless that band runs spectral
// dynamics; zeros already written are not written again.
void eq_band_gain_view(EqAnalysis& a, EqShared& shared, const SpectralDynamics& spectral,
                       std::span<const SpectralBandSettings> settings);

// The bands that are on, in band order, with their own frequency, gain, Q,
// type and slope, to the billboard's curve section (only with a slot whose
// content flags include the curve; the request flags play no part).
void eq_publish_curve(const EqAnalysis& a, const ParamStore& values);

}  // namespace orvane::equalizer
