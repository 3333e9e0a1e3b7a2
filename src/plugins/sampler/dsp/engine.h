// The sample player's playing engine: a fixed pool of voices over the
// instrument it was handed, the note and controller state, and the
// engine-wide settings the parameters feed.
//
// Threads: everything here runs on the audio thread, except new_engine (main
// thread, at activation). Nothing allocates or frees after construction:
// voices keep the instrument alive by a counted reference (the instrument an
// engine replaces is parked by the caller and freed on the main thread), they
// point into the instrument's zones instead of copying them, round-robin
// counters, variant orders and remaining starts live in the instrument and are
// sized when it is built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/dsp/envelope.h"
#include "common/dsp/filters/filter_svf_drive.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler {

// ---- modulation matrix ------------------------------------------------------------------

inline constexpr std::size_t kModSourceCount = 158;
using ModSources = std::array<float, kModSourceCount>;

// Positions in ModSources beside the 128 controller values.
namespace src {
inline constexpr std::size_t kVelocity = 128, kKey = 129, kBend = 130, kModWheel = 131, kPressure = 132,
                             kStartPressure = 133, kLfo1 = 135, kAmpEnv = 141, kEg2 = 142, kRandom = 146,
                             kPosition = 149, kGate = 151, kReleased = 152, kCcVolume = 155, kCcExpression = 156,
                             kCcPan = 157;
}  // namespace src

enum ModTarget : uint8_t {
  kTargetNone = 0,
  kTargetAmplitude,
  kTargetPitch,
  kTargetCutoff,
  kTargetResonance,
  kTargetPan,
  kTargetStartOffset,
  kTargetStartOffsetFrames,
  kTargetStartDelay
};

// The sum of depth × source value of every active route of `table` aiming at
// `target`; controller routes (source 31) read through their curve.
float evaluate_routes(const ModRouteTable& table, uint8_t target, const ModSources& sources);
// The value a route reads from the sources (before its depth).
float route_source_value(const ModRoute& route, const ModSources& sources);
// Whether some active route of the table aims at one of the targets in the
// bit mask (bit t for target t).
bool routes_aim_at(const ModRouteTable& table, uint32_t target_mask);

// ---- voices ------------------------------------------------------------------------------

// One voice filter: its settings and one filter state per channel.
struct VoiceFilter {
  FilterParams settings;
  dsp::SvfDriveFilter left;
  dsp::SvfDriveFilter right;
  float last_fc = -1.0f;  // the cutoff the coefficients were last computed for
  float last_q = -1.0f;
};

struct SamplerVoice {
  bool active = false;
  bool waiting_for_release = false;
  bool released = false;
  bool reverse = false;
  bool forward = true;
  uint8_t key = 0;
  uint8_t velocity = 0;
  int32_t exclusive_group = 0;
  int32_t silenced_by = 0;       // the class whose start silences the voice; 0: none
  bool silence_at_once = false;  // silenced by stopping at once rather than releasing
  uint64_t note_serial = 0;      // the note-on that started it
  uint8_t interpolation = 1;     // 0 nearest, 1 linear, other windowed sinc
  uint64_t group_index = 0;
  uint64_t layer_index = 0;
  uint64_t bus = 0;

  std::shared_ptr<SamplerInstrument> instrument;  // keeps `zone` and `sample` alive
  const EngineZone* zone = nullptr;
  const SampleData* sample = nullptr;  // the chosen sample; null: the zone's

  uint64_t position = 0;  // 32.32 fixed point frames
  int64_t step = 0;       // 32.32 fixed point, negative when reversed
  uint64_t delay_samples = 0;
  uint32_t loop_passes_left = 0;

  float note_gain = 1.0f;
  float note_pan = 0.0f;
  float gain = 1.0f;
  float pan_left = 0.70710678f;
  float pan_right = 0.70710678f;
  float tune = 0.0f;
  float bend = 0.0f;
  float bend_up = 2.0f;
  float bend_down = 2.0f;
  std::array<uint8_t, 128> controllers{};
  float mod_wheel = 0.0f, pressure = 0.0f, start_pressure = 0.0f, cc_volume = 1.0f, cc_expression = 1.0f, cc_pan = 0.0f;

  dsp::EnvelopeGenerator amp_env;
  dsp::EnvelopeGenerator filter_env;
  std::array<dsp::EnvelopeGenerator, 4> mod_envs;
  AdsrParams amp_eg_settings;
  AdsrParams filter_eg_settings;
  std::array<dsp::Lfo, 6> lfos;
  std::array<bool, 6> lfo_enabled{};
  std::array<float, 6> lfo_values{};  // the outputs of the last rendered frame
  float lfo1_amount = 0.0f;
  float lfo2_amount = 0.0f;
  std::array<VoiceFilter, 2> filters;
  ModRouteTable global_routes = new_mod_route_table();
  // The routes of the voice's group, in the instrument the voice keeps
  // alive (no copy, so no curve is ever let go of on the audio thread).
  const ModRouteTable* group_routes = nullptr;
  // Which settings the voice's group gives it instead of the engine's.
  bool filter_overridden = false;
  std::array<bool, 4> lfo_overridden{};
  float sample_rate = 48000.0f;

  ModSources sources{};       // the controller part is the note-on snapshot
  bool frame_routes = false;  // a route moves level, cutoff, resonance or pan
  bool pitch_routes = false;
  bool routes_draw_random = false;    // an active route reads the random source
  bool routes_read_mod_envs = false;  // an active route reads envelope 2 to 5
  // While no route reads them, the four modulation envelopes are not
  // stepped: they owe `mod_env_lag` steps, and a note-off that came after
  // `mod_env_lag_at_off` of them when `mod_env_off_waiting`. A reader
  // appearing catches them up to where stepping every frame leaves them.
  uint64_t mod_env_lag = 0;
  uint64_t mod_env_lag_at_off = 0;
  bool mod_env_off_waiting = false;
  // The active routes on level, cutoff, resonance and pan, in table order
  // (zone, group, global) with their table number, so a frame visits only them.
  std::array<const ModRoute*, 3 * kRouteSlots> frame_route_list{};
  std::array<uint8_t, 3 * kRouteSlots> frame_route_table{};
  uint8_t frame_route_count = 0;
};

SamplerVoice new_voice(float sample_rate);

// ---- engine ------------------------------------------------------------------------------

struct SamplerEngine {
  std::vector<SamplerVoice> voices;
  std::shared_ptr<SamplerInstrument> instrument;
  std::array<bool, 128> sustained_keys{};  // released while the pedal was down
  std::array<bool, 128> keys_down{};
  std::array<LfoParams, 6> lfo_settings{};
  ModRouteTable global_routes = new_mod_route_table();
  std::array<AdsrParams, 4> eg_settings{};
  std::array<float, 128> key_pressure{};
  std::array<uint8_t, 128> controllers{};
  std::array<FilterParams, 2> filter_settings{};
  AdsrParams amp_eg_settings;
  AdsrParams filter_eg_settings;
  float sample_rate = 48000.0f;
  float pitch_bend = 0.0f;
  float master_gain = 1.0f;
  float mod_wheel = 0.0f;
  float cc_volume = 1.0f;
  float cc_expression = 1.0f;
  bool sustain = false;
  uint64_t note_serial = 0;  // counts note-ons; the voices of one note share it
};

// `voices` idle voices at `sample_rate`, playing `instrument` (the default
// "Init" when null). Main thread; allocates.
SamplerEngine new_engine(float sample_rate, std::size_t voice_count,
                         std::shared_ptr<SamplerInstrument> instrument = nullptr);

// Makes a freshly built instrument ready to play: every zone's remaining
// starts, round-robin counter and variant choice from the start, the shuffle
// orders sized, each layer's keyswitch memory at its groups' defaults. Off
// the audio thread, before the engine gets it.
void prepare_instrument(SamplerInstrument& instrument);

// Puts `incoming` in place of the engine's instrument and gives back the one
// it replaces (the caller frees it off the audio thread). Held keys and
// remaining starts begin afresh; sounding voices play on.
std::shared_ptr<SamplerInstrument> engine_install(SamplerEngine& engine, std::shared_ptr<SamplerInstrument> incoming);

void engine_note_on(SamplerEngine& engine, uint8_t key, uint8_t velocity, uint8_t channel);
void engine_note_off(SamplerEngine& engine, uint8_t key, uint8_t channel);
// A note-off for every key (CLAP's wildcard key): every sounding voice is
// released, or kept for the pedal while it is down.
void engine_all_notes_off(SamplerEngine& engine);
void engine_pitch_bend(SamplerEngine& engine, float bend);
void engine_control_change(SamplerEngine& engine, uint8_t controller, uint8_t value);
void engine_key_pressure(SamplerEngine& engine, uint8_t key, float pressure);
// Every voice silenced and cleared, the pedal, held keys and sustained keys
// forgotten (the host's reset).
void engine_reset(SamplerEngine& engine);

// Adds frames [offset, offset + frames) of every active voice into its bus
// (a bus at or beyond buses.size() plays into the last one) and scales that
// stretch of every bus by the overall gain. The caller zeroes the buses once
// per block.
struct BusPair {
  float* left;
  float* right;
};
void render_voices(SamplerEngine& engine, std::span<const BusPair> buses, uint32_t offset, uint32_t frames);

// ---- voice operations (the engine's building blocks, open for tests) ---------------------

bool zone_matches(const EngineZone& zone, uint8_t key, uint8_t velocity, uint8_t channel,
                  const std::array<uint8_t, 128>& controllers, int16_t bend, float random_value);
float zone_amplitude(const EngineZone& zone, uint8_t key, uint8_t velocity);
const SampleData* pick_zone_sample(EngineZone& zone);
void voice_release(SamplerVoice& voice);
void voice_set_pitch_bend(SamplerVoice& voice, float bend);
// Renders `frames` frames of the voice, added into left and right.
void render_voice(SamplerVoice& voice, float* left, float* right, uint32_t frames);

// Interpolated reads of a sample (mode 0 nearest, 1 linear, else sinc).
std::pair<float, float> read_frame(const SampleData& sample, uint8_t mode, double pos, double step);
std::pair<float, float> read_frame_at(const SampleData& sample, uint8_t mode, double pos);

}  // namespace orvane::sampler
