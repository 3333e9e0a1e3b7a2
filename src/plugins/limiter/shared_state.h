// The limiter's per-instance record, shared by reference count between the
// plug-in instance, the process body and the editor: the parameter store, the
// mono/stereo layout that "Channels" chooses, and what the process body
// publishes for the editor (the display history and the last block's peaks).
//
// Threads: parameter values are written by the audio thread (host events),
// the host's flush, the main thread (state loads) and the editor thread
// (edits, presets). Every path that changes values follows up the same way:
// a new "Lookahead" sample count posts a latency change, a new "Channels"
// count a port rescan, both through the notifier (which asks for a restart
// while the plug-in is active). The history and levels are written by the
// audio thread as relaxed atomic stores and read by the editor without a
// lock; a reader may see a column or a level of the block before.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "clap/events.h"
#include "common/base/result.h"
#include "common/framework/channel_layout.h"
#include "common/framework/param_store.h"
#include "common/framework/block_beat.h"
#include "plugins/limiter/dsp.h"
#include "plugins/limiter/params.h"

namespace orvane::limiter {

inline constexpr float kSilenceDb = -90.0f;

// The display history: one column per 256 samples, 2048 columns kept.
inline constexpr uint32_t kHistoryColumns = 2048;
inline constexpr uint32_t kSamplesPerColumn = 256;
enum HistoryRing : uint32_t { kInputLeft, kInputRight, kOutputLeft, kOutputRight, kReductionLeft, kReductionRight };
inline constexpr uint32_t kHistoryRings = 6;

struct LimiterShared {
  LimiterShared();

  ParamStore params{limiter_param_table()};
  ChannelLayout layout;
  // Columns written so far; column k sits at index k % kHistoryColumns.
  std::atomic<uint64_t> history_write{0};
  // Per column: the largest input and output magnitudes (0..1.2) and the
  // deepest reductions in dB (0..60), by HistoryRing.
  std::array<std::array<std::atomic<float>, kHistoryColumns>, kHistoryRings> history{};
  // The last complete column plus the fraction of the one in progress.
  std::atomic<float> history_position{0.0f};
  // The largest magnitudes of the last block with ports, linear; the right
  // ones stay at 0 in mono. The meters show limiter_level_db of them: the
  // logarithm is taken where a reading is shown, not in every block.
  std::atomic<float> input_peak_left{0.0f};
  std::atomic<float> input_peak_right{0.0f};
  std::atomic<float> output_peak_left{0.0f};
  std::atomic<float> output_peak_right{0.0f};
  // Silent columns written in a row. Once the whole ring holds silence the
  // history stands still (nothing it shows could change) until a column
  // with something in it comes; a new history is all silence.
  std::atomic<uint32_t> quiet_columns{kHistoryColumns};
  // Moves with every block that left peaks here.
  BlockBeat blocks;
};

// A peak magnitude as the meters show it: dB within [-90, 20], -90 for
// silence and for anything that is not a positive number.
inline float limiter_level_db(float peak) {
  if (!(peak > 0.0f)) return kSilenceDb;
  return std::clamp(20.0f * std::log10(peak), kSilenceDb, 20.0f);
}

// The latency the instance reports now: its "Lookahead" at its sample rate
// plus the fixed 8 samples. "True Peak" does not change it.
uint32_t limiter_latency(const LimiterShared& shared);

// The DSP's view of the stored values.
LimiterSettings read_limiter_settings(const ParamStore& store);

// Applies one queue of host parameter events (process body and flush), with
// the "Channels" follow-up and a latency change when the lookahead's sample
// count moved.
void limiter_apply_host_events(LimiterShared& shared, const clap::InputEvents& in);

// The editor's setter (its mono/stereo switch included): stores, marks the
// value for the host, asks for a flush and marks the state dirty; then the
// same follow-up as host events.
// With whole_gesture, the change reaches the host as one begin, value and end.
void limiter_set_param_from_gui(LimiterShared& shared, uint32_t id, double value, bool whole_gesture = false);

// The host's state stream: "orvane-limiter-state-v0.1.0" and the JSON
// parameter state. A load follows up like host events (and always asks for
// a port rescan). False, and nothing changed, for anything but a limiter state.
std::string limiter_save_state(const LimiterShared& shared);
bool limiter_load_state(LimiterShared& shared, std::span<const uint8_t> bytes);

// Preset files of format "orvane-limiter-preset"; a load follows up like a
// state load and has the host reread every value.
inline constexpr std::string_view kPresetFormat = "orvane-limiter-preset";
Result<void> limiter_save_preset(const LimiterShared& shared, const std::filesystem::path& path);
Result<void> limiter_load_preset(LimiterShared& shared, const std::filesystem::path& path);

}  // namespace orvane::limiter
