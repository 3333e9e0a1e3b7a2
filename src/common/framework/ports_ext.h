// "clap.audio-ports", "clap.note-ports" and "clap.tail" answered from static
// descriptions kept in each instance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "clap/clap.h"
#include "common/base/numeric.h"
#include "common/framework/guarded.h"
#include "common/framework/param_store.h"
#include "common/framework/value_text.h"

namespace orvane {

// Port names as hosts show them.
inline constexpr const char* kMainInName = "Main In";
inline constexpr const char* kMainOutName = "Main Out";
inline constexpr const char* kSidechainInName = "Sidechain In";
inline constexpr const char* kMainInNames[] = {kMainInName};
inline constexpr const char* kMainOutNames[] = {kMainOutName};

// The ports of one direction: every port has the same type and channel count.
// A port exists for the host only where both count and names reach it.
struct AudioPortSet {
  const char* port_type = CLAP_PORT_STEREO;  // "mono" or "stereo"
  std::span<const char* const> names{};
  uint32_t count = 0;
  uint32_t channel_count = 0;
};

// One main port of one or two channels ("mono" or "stereo"): hosts connect a
// track to the main port, so both channels of a stereo signal travel in it.
constexpr AudioPortSet main_port_set(uint32_t channel_count, bool is_input) {
  AudioPortSet set;
  set.port_type = channel_count >= 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
  set.names = is_input ? std::span<const char* const>(kMainInNames) : std::span<const char* const>(kMainOutNames);
  set.count = 1;
  set.channel_count = channel_count >= 2 ? 2 : 1;
  return set;
}

constexpr AudioPortSet main_input(uint32_t channel_count) { return main_port_set(channel_count, true); }
constexpr AudioPortSet main_output(uint32_t channel_count) { return main_port_set(channel_count, false); }

// Fills info for port index of set; false when the port does not exist.
inline bool fill_audio_port_info(const AudioPortSet& set, uint32_t index, clap_audio_port_info_t* info) {
  if (info == nullptr || index >= set.count || index >= set.names.size()) return false;
  info->id = index;
  copy_text_to_buffer(set.names[index], info->name, sizeof info->name);
  // One main port per direction: hosts route their main signal by this flag,
  // and a sidechain or second port must not claim it.
  info->flags = index == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u;
  info->channel_count = set.channel_count;
  info->port_type = set.port_type;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

// T supplies ports_of(plugin, is_input) -> const AudioPortSet*.
template <typename T>
struct AudioPortsExtension {
  static uint32_t count(const clap_plugin_t* plugin, bool is_input) {
    if (plugin == nullptr) return 0;
    return T::ports_of(plugin, is_input).count;
  }
  static bool get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (plugin == nullptr) return false;
    return fill_audio_port_info(T::ports_of(plugin, is_input), index, info);
  }
  static constexpr clap_plugin_audio_ports_t table = {guarded<count>, guarded<get>};
};

// One note input port, "MIDI In", with the given dialects.
template <uint32_t SupportedDialects, uint32_t PreferredDialect>
struct NoteInputExtension {
  static uint32_t count(const clap_plugin_t*, bool is_input) { return is_input ? 1 : 0; }
  static bool get(const clap_plugin_t*, uint32_t index, bool is_input, clap_note_port_info_t* info) {
    if (index != 0 || !is_input || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    info->supported_dialects = SupportedDialects;
    info->preferred_dialect = PreferredDialect;
    copy_text_to_buffer("MIDI In", info->name, sizeof info->name);
    return true;
  }
  static constexpr clap_plugin_note_ports_t table = {guarded<count>, guarded<get>};
};

// One MIDI input port.
using NotePortsExtension = NoteInputExtension<CLAP_NOTE_DIALECT_MIDI, CLAP_NOTE_DIALECT_MIDI>;

// A fixed tail in samples, whatever the sample rate.
template <uint32_t Samples>
struct FixedTailExtension {
  static uint32_t get(const clap_plugin_t*) { return Samples; }
  static constexpr clap_plugin_tail_t table = {guarded<get>};
};

// A tail that follows the current settings: Samples(values, rate) at the rate
// of the latest activation (48 kHz before any). W is the plug-in's wrapper.
template <typename W, uint32_t (*Samples)(const ParamStore&, double)>
struct SettingsTailExtension {
  static uint32_t get(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return 0;
    const ParamStore& params = W::store_of(plugin);
    return Samples(params, params.sample_rate.load(std::memory_order_relaxed));
  }
  static constexpr clap_plugin_tail_t table = {guarded<get>};
};

// Seconds of tail as samples at rate (not finite or not positive: 48 kHz),
// held to [0, 60 s].
inline uint32_t tail_seconds_to_samples(double seconds, double rate) {
  constexpr double kLongest = 60.0;
  const double r = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
  const double s = std::isnan(seconds) ? kLongest : std::clamp(seconds, 0.0, kLongest);
  return saturating_round<uint32_t>(std::ceil(s * r));
}

// The time an exponential decay with time constant tau_seconds takes to fall
// by db decibels.
inline double ring_seconds(double tau_seconds, double db) { return tau_seconds * db * std::log(10.0) / 20.0; }

}  // namespace orvane
