// The synthesizer's parameter snapshot: every setting the engine and its
// voices read while rendering, converted once from the 734 raw parameter
// values (doubles indexed by parameter id) into typed fields. The engine keeps
// the current snapshot; every voice keeps a copy of the one it was last
// configured with and compares sections to find what changed, so the section
// structs compare with float equality (a NaN field never equals anything and
// always counts as changed).
//
// The map_* functions each fill one family of fields from the values. They run
// on the audio thread: no allocation, no lock; every conversion saturates and
// never fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "plugins/synth/dsp/tuning.h"

namespace orvane::synth {

inline constexpr std::size_t kSynthParamCount = 734;  // ids 0..733
inline constexpr std::size_t kSynthOscCount = 3;
inline constexpr std::size_t kSynthLfoCount = 6;
inline constexpr std::size_t kSynthModRouteCount = 12;
inline constexpr std::size_t kSynthPartials = 16;
inline constexpr std::size_t kSynthSteps = 16;
inline constexpr std::size_t kSynthMsegNodes = 128;
inline constexpr std::size_t kSynthMsegCurves = 127;
inline constexpr std::size_t kSynthModTargets = 95;  // target codes 0..94
inline constexpr uint8_t kSynthNoModTarget = 255;    // stored for a route without a target

// One oscillator slot (Osc1..Osc3). Fields marked shared read the same id for
// all three slots.
struct SynthOscParams {
  std::array<float, kSynthPartials> partials{};  // Alias Partial 1..16, shared
  float fine = 0.0f;                             // cents
  float shape = 0.0f;
  float skew = 0.0f;
  float formant = 1.0f;  // Osc3 only; 1.0 for Osc1 and Osc2
  float level = 0.0f;
  float unison_detune = 0.0f;
  float unison_spread = 0.0f;
  float sync = 0.0f;
  float fm_depth = 0.0f;
  float sub_level = 0.0f;
  float fm2_feedback = 0.0f;        // shared
  float fm2_offset = 0.0f;          // shared
  float fm2_phase = 0.0f;           // shared
  float fm3_frequency = 0.0f;       // shared, Hz
  float fm3_feedback = 0.0f;        // shared
  float sine_lowcut = 0.0f;         // shared, Hz
  float sine_highcut = 0.0f;        // shared
  float window_lowcut = 0.0f;       // shared
  float window_highcut = 0.0f;      // shared
  float sh_lowcut = 0.0f;           // shared
  float sh_highcut = 0.0f;          // shared
  float pulse_width = 0.0f;         // "Width 2"
  float wavetable_skew = 0.0f;      // shared
  float wavetable_saturate = 0.0f;  // shared
  float string_tone_lp = 0.0f;      // shared
  float string_tone_hp = 0.0f;      // shared
  float string_dual_detune = 0.0f;  // shared
  float string_dual_decay = 0.0f;   // shared
  int8_t octave = 0;                // −3..3
  int8_t semitone = 0;              // −12..12
  uint8_t unison_voices = 1;        // 1..16
  uint8_t waveform = 0;
  uint8_t sub_octave = 0;
  uint8_t shaper = 0;
  uint8_t fm2_feedback_mode = 0;       // shared
  uint8_t fm3_feedback_mode = 0;       // shared
  uint8_t wavetable_sampler_mode = 0;  // shared
  uint8_t wavetable = 0;
  uint8_t kind = 0;        // OscillatorKind byte
  uint8_t phase_mode = 0;  // 0 reset (random), 1 zero phase, 2 free running
  uint8_t route = 1;       // 0 bus 1, 1 both buses, 2 bus 2
  bool enabled = false;
  bool pm_mode = false;
  bool string_oversample = false;  // shared
  bool sub_one = false;
  bool mute = false;
  bool solo = false;

  bool operator==(const SynthOscParams&) const = default;
};

// AmpEG, FilterEG and the three oscillator envelopes. Curve bytes: attack
// 0 √x, 1 linear, 2 x²; decay and release 0 linear, 1 x², 2 x³.
struct SynthEnvelopeParams {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 0.0f;
  float release = 0.0f;
  float uber_release = 0.0f;
  uint8_t attack_curve = 0;
  uint8_t decay_curve = 0;
  uint8_t release_curve = 0;
  bool mode = false;
  bool retrigger = false;
  bool tempo_sync = false;
  bool gated_release = false;
  bool correct_analog = false;

  bool operator==(const SynthEnvelopeParams&) const = default;
};

// LFO1..LFO6 of a voice, and the engine's six scene LFOs (which fill only
// rate, shape, amount and deform from their parameters).
struct SynthLfoParams {
  float rate = 1.0f;  // Hz
  float amount = 0.0f;
  float deform = 0.0f;
  float env_delay = 0.0f;
  float env_attack = 0.01f;
  float env_hold = 0.0f;
  float env_decay = 0.2f;
  float env_sustain = 1.0f;
  float env_release = 0.3f;
  float start_phase = 0.0f;
  uint8_t deform_type = 0;
  uint8_t sync_div = 2;  // at most 16
  uint8_t shape = 0;     // at most 9: 8 step sequence, 9 MSEG
  uint8_t trigger = 0;   // 0 free run, 1 key trigger, 2 random
  bool present = true;
  bool sync_mode = false;  // tempo sync
  bool unipolar = false;
  bool env_tempo_sync = false;

  bool operator==(const SynthLfoParams&) const = default;
};

struct SynthModRoute {
  float depth = 0.0f;
  uint8_t target = 15;  // target code 0..94 (not 31-34, 57)
  uint8_t source = 0;   // source code 0..44 (not 13, 18-25)
  uint8_t curve = 0;    // 0..4
  bool active = false;  // |depth| > 0.001

  bool operator==(const SynthModRoute&) const = default;
};

struct SynthNoiseParams {
  float level = 0.0f;
  float spread = 0.0f;
  float filter_cutoff = 0.0f;
  float filter_resonance = 0.0f;
  float color = 0.0f;
  uint8_t unison = 1;  // 1..8
  uint8_t color_mode = 0;
  uint8_t filter_type = 1;  // FilterType byte
  uint8_t noise_type = 0;   // 0 white, 1 pink, 2 brown
  uint8_t route = 1;
  bool filter_on = false;
  bool enabled = false;
  bool stereo = false;
  bool mute = false;
  bool solo = false;

  bool operator==(const SynthNoiseParams&) const = default;
};

struct SynthFilterParams {
  float cutoff = 0.0f;  // Hz
  float resonance = 0.0f;
  float eg_amount = 0.0f;
  float key_track = 0.0f;
  float drive = 0.0f;
  float feedback_drive = 0.0f;
  uint8_t filter_type = 1;  // FilterType byte
  uint8_t saturation = 0;   // FilterSubtype byte, at most 6
  bool enabled = false;

  bool operator==(const SynthFilterParams&) const = default;
};

// The snapshot. Default member values are the initial values a full rebuild
// starts from; the voice constructor starts its copy from
// synth_voice_default_params() instead.
struct SynthParams {
  std::array<float, kSynthMsegNodes> mseg_nodes{};
  std::array<float, kSynthSteps> step_values{};
  // The scale of the chosen Scala file; absent when none is chosen or it did
  // not load. Immutable once shared.
  std::shared_ptr<const dsp::TuningScale> custom_scale;
  uint64_t step_loop_start = 0;
  uint64_t step_loop_end = 15;
  uint64_t mseg_loop_start = 0;
  uint64_t mseg_loop_end = 127;

  float filter_balance = 0.0f;
  float flavor_cutoff = 0.0f;
  float flavor_resonance = 0.0f;
  float fm_depth = 0.0f;
  float portamento = 0.0f;  // seconds, or beats with tempo_sync
  float volume = 0.0f;
  float pan = 0.0f;
  float width = 0.0f;
  float pitch_bend_range = 0.0f;  // semitones
  float bend_up = 0.0f;
  float bend_down = 0.0f;
  float bend_smooth = 0.0f;

  // Live controller and note-expression values; no mapping writes them. The
  // process body writes the engine-wide ones into the engine's snapshot and
  // the per-note ones straight into a voice's copy.
  float mod_wheel = 0.0f;         // CC 1 / 127
  float channel_pressure = 0.0f;  // / 127
  float note_pressure = 0.0f;
  float note_brightness = 0.0f;
  float note_volume = 1.0f;
  float note_pan = 0.0f;
  float release_velocity = 0.0f;
  float breath = 0.0f;         // CC 2 / 127
  float expression = 0.0f;     // CC 11 / 127
  float sustain_pedal = 0.0f;  // CC 64 / 127

  float drift = 0.0f;
  float step_shuffle = 0.0f;
  float string_stereo_spread = 0.0f;
  float wavetable_keytrack = 0.0f;
  float pre_filter_gain = 1.0f;
  float vca_level = 1.0f;
  float vca_velocity_sense = 1.0f;
  float filter_lowcut = 20.0f;  // Hz
  float sh_noise_correlation = 0.0f;
  float sh_noise_width = 0.5f;
  float sh_noise_sync = 0.0f;
  float filter_feedback = 0.0f;
  float twist_aux_mix = 0.0f;
  float twist_lpg_response = 0.0f;
  float twist_lpg_decay = 0.0f;

  // Absent: the oscillator envelopes follow amp_envelope.
  std::optional<std::array<SynthEnvelopeParams, kSynthOscCount>> osc_envelopes;
  std::array<SynthOscParams, kSynthOscCount> osc{};
  std::array<SynthModRoute, kSynthModRouteCount> mod_routes{};
  SynthNoiseParams noise{};
  SynthFilterParams filter1{};
  SynthFilterParams filter2{};
  SynthEnvelopeParams amp_envelope{};
  SynthEnvelopeParams filter_envelope{};
  std::array<SynthLfoParams, kSynthLfoCount> lfos{};
  std::array<SynthLfoParams, kSynthLfoCount> scene_lfos{};

  uint16_t step_trig_amp = 0;  // bit i: step i retriggers the amp and oscillator envelopes
  uint16_t step_trig_filter = 0;
  uint16_t mseg_retrig_amp = 0;  // bit i: segment i retriggers
  uint16_t mseg_retrig_filter = 0;

  uint8_t tuning_scale = 0;  // built-in scale 0..10 (larger values: 12-TET)
  uint8_t root_note = 0;
  uint8_t lowcut_slope = 1;
  std::array<uint8_t, kSynthMsegCurves> mseg_curves{};
  uint8_t ring_combinator = 0;    // operator of Ring 1 × 2, 0..10
  uint8_t ring_combinator_2 = 0;  // operator of Ring 2 × 3, 0..10
  uint8_t fm_mode = 0;            // 0..9
  uint8_t filter_routing = 0;     // 0..7
  uint8_t play_mode = 0;          // 0..7
  uint8_t priority = 0;           // 0..6
  uint8_t flavor_type = 0;        // 0..4
  uint8_t glide_curve = 0;        // 0..2
  uint8_t mseg_loop_mode = 0;     // 0..2

  bool glissando = false;
  bool tempo_sync = false;
  bool retrigger_at_scale_degrees = false;
  bool mpe_enabled = false;
  bool cutoff_offset = false;
  bool res_link = false;
  bool repeat_key_mode = false;
  bool pedal_mode = false;
  bool oversample = true;
};

// The raw values, indexed by parameter id (734 of them).
using SynthValues = std::span<const double>;

// Conversions used by the mappings (and by the callers that read single
// values the same way).
float synth_value_float(double v);   // narrowed to float, no clamp
uint8_t synth_value_byte(double v);  // NaN and negatives 0, above 255 → 255, fraction dropped
bool synth_value_flag(double v);     // v > 0.5
// The oscillator kind of a Type value: 0,0,2,3,4,0,6,7,8,9,10,11,12,13 for
// bytes 0..13, 11 ("Audio In") from 14 up.
uint8_t synth_osc_kind_from_type(double type_value);
// Whether a Type value is the retired "Sine" type: 1 once rounded half away
// from zero. It maps to the Classic kind playing its sine waveform (4), in
// the live mapping as in migrate_osc_types.
bool synth_osc_type_is_retired_sine(double type_value);
// The target code of a Target value: itself for 0-30, 35-56 and 58-94;
// kSynthNoModTarget for 31-34, 57 and above 94.
uint8_t synth_mod_target_code(double target_value);
// Whether a source code is a modulation source (0-12, 14-17, 26-44).
bool synth_mod_source_valid(uint8_t source);

// The mapping functions. Each reads the ids of its family; reading past the
// end of `values` is a broken invariant and fatal.
void map_osc_settings(SynthParams& p, SynthValues values, std::size_t osc);
void map_amp_env_settings(SynthParams& p, SynthValues values);  // amp_envelope and osc_envelopes
void map_filter_env_settings(SynthParams& p, SynthValues values);
void map_filter1_settings(SynthParams& p, SynthValues values);
void map_filter2_settings(SynthParams& p, SynthValues values);
void map_filter_routing_settings(SynthParams& p, SynthValues values);
void map_noise_settings(SynthParams& p, SynthValues values);
void map_lfo_settings(SynthParams& p, SynthValues values, std::size_t lfo);
void map_scene_lfo_settings(SynthParams& p, SynthValues values, std::size_t lfo);
void map_mod_routes(SynthParams& p, SynthValues values);
void map_mseg_settings(SynthParams& p, SynthValues values);
void map_step_seq_settings(SynthParams& p, SynthValues values);
void map_output_settings(SynthParams& p, SynthValues values);
void map_pitch_settings(SynthParams& p, SynthValues values);
void map_voice_mode_settings(SynthParams& p, SynthValues values);
void map_misc_settings(SynthParams& p, SynthValues values);
void map_flavor_settings(SynthParams& p, SynthValues values);
void map_tuning_settings(SynthParams& p, SynthValues values);

// A fresh record with every mapping applied (custom_scale absent, the
// controller values at their initial values).
SynthParams map_all_settings(SynthValues values);

// The mapping families, for the incremental refresh: which function an id's
// change re-runs. None: the id drives no mapping (Polyphony, Steal Mode, SCL
// File, the reserved and unmapped ids, absent ids).
enum class SynthParamGroup : uint8_t {
  None,
  Osc1,
  Osc2,
  Osc3,
  OscShared,  // re-runs all three oscillators
  AmpEnv,
  FilterEnv,
  Filter1,
  Filter2,
  FilterRouting,
  Noise,
  Lfo1,
  Lfo2,
  Lfo3,
  Lfo4,
  Lfo5,
  Lfo6,
  SceneLfo1,
  SceneLfo2,
  SceneLfo3,
  SceneLfo4,
  SceneLfo5,
  SceneLfo6,
  ModRoutes,
  Mseg,
  StepSeq,
  Output,
  Pitch,
  VoiceMode,
  Misc,
  Flavor,
  Tuning,
};
SynthParamGroup synth_param_group(uint32_t id);

// A set of mapping families, one bit per SynthParamGroup (None's bit is
// never set).
using SynthSections = uint32_t;
static_assert(static_cast<unsigned>(SynthParamGroup::Tuning) < 32, "a section set holds every group");
constexpr SynthSections synth_section_bit(SynthParamGroup g) {
  return g == SynthParamGroup::None ? 0u : SynthSections{1} << static_cast<unsigned>(g);
}
// Runs the mapping of one group (None does nothing).
void map_group_settings(SynthParams& p, SynthValues values, SynthParamGroup group);

// The snapshot a newly built voice starts from.
SynthParams synth_voice_default_params();

// Rewrites a Type of 1 (rounded half away from zero) to Type 0 with Waveform
// 4 for each oscillator: the old "Sine" type became the Classic sine. Used
// on loaded states and presets before the values reach the engine.
void migrate_osc_types(std::span<double> values);

}  // namespace orvane::synth
