// The compressor's per-instance record, shared by reference count between the
// plug-in instance, the process body and the editor: the parameter store, the
// mono/stereo layout with its change counter, and what the process body
// publishes for the editor (input and output peak levels, two output spectra,
// the bands' gain reductions).
//
// Threads: parameter values are written by the audio thread (host events),
// the host's flush, the main thread (state loads) and the editor thread
// (edits, presets); every change moves the layout's change counter, which the
// process body compares once per block. The levels and spectra are written by
// the audio thread as whole relaxed atomic floats and read by the editor
// without a lock; a reader may see values of two blocks side by side.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/framework/billboard.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "common/framework/block_beat.h"
#include "plugins/compressor/params.h"

namespace orvane::compressor {

inline constexpr uint32_t kSpectrumPoints = 192;
inline constexpr float kSilenceDb = -90.0f;
// Bands whose reductions the editor shows.
inline constexpr uint32_t kReductionBands = 6;

struct CompressorShared {
  CompressorShared();

  ParamStore params{compressor_param_table()};
  ChannelLayout layout;
  // Output spectra in dB (left or mono, and right), every tenth of a second.
  std::array<std::atomic<float>, kSpectrumPoints> spectrum_left;
  std::array<std::atomic<float>, kSpectrumPoints> spectrum_right;
  // Peak levels of the last block with ports, dB within [-90, 20]; the right
  // ones stay at -90 in mono.
  std::atomic<float> input_level_left{kSilenceDb};
  std::atomic<float> input_level_right{kSilenceDb};
  std::atomic<float> output_level_left{kSilenceDb};
  std::atomic<float> output_level_right{kSilenceDb};
  // Each running band's gain reduction in dB after the last block (positive
  // while a band turns down), and how many bands ran; the editor's bars and
  // gain curve read them here, board or none.
  std::array<std::atomic<float>, kReductionBands> band_reductions{};
  std::atomic<uint32_t> band_reduction_count{0};
  // Moves with every block that left levels and reductions here.
  BlockBeat blocks;
  // The billboard slot this instance claimed (kNoBillboardSlot: none), where
  // the reductions also go for other processes.
  std::atomic<uint32_t> billboard_slot{kNoBillboardSlot};
};

// The lookahead in samples that a "Lookahead" value of ms gives at a sample
// rate: round(clamp(ms, 0, 20) / 1000 * fs) in 32-bit floats, capped to the
// delay line. This is the latency the host is told and the delay the audio
// path runs with.
uint32_t lookahead_samples(double ms, double sample_rate);

// The latency the instance reports now: its "Lookahead" at its sample rate.
uint32_t compressor_latency(const CompressorShared& shared);

// After a value from the host (any thread): the change counter, the channel
// count and its port rescan, and a latency change when "Lookahead" moved.
void compressor_after_host_value(CompressorShared& shared, uint32_t id, bool changed);

// The editor's setter: stores, marks the value for the host, asks for a flush
// and marks the state dirty; then the same follow-up as a host value.
// With whole_gesture, the change reaches the host as one begin, value and end.
void compressor_set_param_from_gui(CompressorShared& shared, uint32_t id, double value, bool whole_gesture = false);

// The host's state stream: "orvane-compressor-state-v0.1.0" and the JSON
// parameter state. A load applies every value (missing names take their
// defaults, values are held to their rows), then counts one change, takes the
// channel count from "Channels" and asks for a port rescan, and reports a
// latency change when the lookahead moved. False, and nothing changed, for
// anything but a compressor state.
std::string compressor_save_state(const CompressorShared& shared);
bool compressor_load_state(CompressorShared& shared, std::span<const uint8_t> bytes);

// Preset files of format "orvane-compressor-preset"; a load follows up like a
// state load and has the host reread every value.
inline constexpr std::string_view kPresetFormat = "orvane-compressor-preset";
Result<void> compressor_save_preset(const CompressorShared& shared, const std::filesystem::path& path);
Result<void> compressor_load_preset(CompressorShared& shared, const std::filesystem::path& path);

}  // namespace orvane::compressor
