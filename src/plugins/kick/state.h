// The kick's kit as JSON records (KitState), the state stream of the host's
// project, presets, and the apply that makes a read kit the running sound.
//
// Records leave out every member equal to its default and readers fill
// missing members with the same defaults; a record may also be read as an
// array of its members in order. Member order, defaults and omission rules
// are fixed: saved projects and preset files depend on them.
//
// All of this runs on the main or the editor thread and allocates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/formats/envelope_json.h"
#include "common/framework/param_store.h"
#include "plugins/kick/dsp/engine.h"
#include "plugins/kick/shared_state.h"

namespace orvane::kick {

struct OscillatorConfig {
  uint8_t waveform = 0;
  float base_freq_hz = 1000.0f;
  float amplitude = 0.0f;
  float initial_phase = 0.0f;
  float fm_amount = 0.0f;
  bool pitch_to_note = false;
  uint8_t filter_type = 0;
  float filter_cutoff_hz = 20000.0f;
  float filter_q = 0.7f;
  uint8_t distortion_type = 0;
  float distortion_drive = 0.0f;
  std::optional<std::string> sample_data;  // Base64 of little-endian f32 frames
  float sample_rate = 48000.0f;
  dsp::Envelope pitch_env, amp_env, filter_cutoff_env, filter_q_env, pitch_shift_env, freq_env;
  uint8_t freq_env_mode = 0;
  OscillatorConfig();
  bool operator==(const OscillatorConfig&) const = default;
};

struct NoiseConfig {
  uint8_t noise_type = 0;
  float amplitude = 0.0f;
  float density = 0.5f;
  uint8_t filter_type = 0;
  float filter_cutoff_hz = 20000.0f;
  float filter_q = 0.7f;
  dsp::Envelope amp_env, density_env;
  NoiseConfig();
  bool operator==(const NoiseConfig&) const = default;
};

struct LayerConfig {
  std::vector<OscillatorConfig> oscillators;
  NoiseConfig noise;
  bool enabled = true;
  float amplitude = 1.0f;
  uint8_t filter_type = 0;
  float filter_cutoff_hz = 20000.0f;
  float filter_q = 0.7f;
  uint8_t distortion_type = 0;
  float distortion_drive = 0.0f;
  std::vector<uint8_t> fm_routing;
  LayerConfig();
  bool operator==(const LayerConfig&) const = default;
};

struct InstrumentConfig {
  std::string name;
  std::vector<LayerConfig> layers;
  uint8_t master_filter_type = 0;
  float master_filter_cutoff_hz = 20000.0f;
  float master_filter_q = 0.7f;
  uint8_t master_distortion_type = 0;
  float master_distortion_drive = 0.0f;
  float master_distortion_input_limit = 1.0f;
  float master_distortion_output_limit = 1.0f;
  float master_limiter_threshold_db = 0.0f;
  float master_limiter_release_ms = 50.0f;
  float length_ms = 300.0f;
  float output_gain_db = 0.0f;
  float note_off_decay_ms = 30.0f;
  bool note_off_enabled = true;
  bool pitch_to_note = false;
  uint8_t key_min = 0;
  uint8_t key_max = 127;
  uint8_t midi_channel = 0;
  bool muted = false;
  bool soloed = false;
  dsp::Envelope global_amp_env;
  InstrumentConfig();
  bool operator==(const InstrumentConfig&) const = default;
};

struct KitConfig {
  float humanizer_velocity = 0.0f;
  float humanizer_timing_ms = 0.0f;
  std::vector<InstrumentConfig> instruments;
  bool operator==(const KitConfig&) const = default;
};

struct KitState {
  std::string version = "0.2.0";
  KitConfig kit;  // no instruments when the text has no kit
  ParamMap params;
};

// The record defaults.
dsp::Envelope default_envelope();
OscillatorConfig default_oscillator_config();
NoiseConfig default_noise_config();
LayerConfig default_layer_config();
std::vector<LayerConfig> default_kit_layers();
std::vector<InstrumentConfig> default_kit_instruments();

// A snapshot of the running bank (the caller holds the bank lock).
KitConfig kit_config_from_bank(const KickBank& bank);
// Version "0.2.0", the kit, and every parameter off its default by name.
KitState build_kit_state(const ParamStore& params, KitConfig kit);

void write_kit_state(json::Writer& w, const KitState& state);
Result<KitState> read_kit_state(const json::Value& v);
// A whole JSON text holding one KitState (only white space may follow).
Result<KitState> parse_kit_state(std::string_view text);

// Makes a read kit the running sound: parameter values from the kit, then
// the saved values by name; a new bank built from the kit and those values,
// published for the audio thread; the host told that note names changed.
// Never fails: out-of-range values are clamped, unknown types replaced.
void kick_apply_kit_state(KickSharedState& shared, const KitState& state);

// The host's state: "orvane-kick-state-v0.2.0\n" and the compact KitState.
std::string kick_state_save(KickSharedState& shared);
// False (changing nothing) for invalid UTF-8, malformed JSON, wrong types,
// duplicate members and trailing text.
bool kick_state_load(KickSharedState& shared, std::span<const uint8_t> bytes);

// Preset files: {format "orvane-kick-preset", version 1, state KitState},
// pretty printed. Errors are the texts the editor shows.
Result<void> kick_preset_save(KickSharedState& shared, const std::filesystem::path& path);
Result<void> kick_preset_load(KickSharedState& shared, const std::filesystem::path& path);
// The preset's text and its reading, for the file functions and the fuzzer.
std::string kick_preset_text(KickSharedState& shared);
Result<KitState> kick_preset_parse(std::string_view text, std::string_view where);

}  // namespace orvane::kick
