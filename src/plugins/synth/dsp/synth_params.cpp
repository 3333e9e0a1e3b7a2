#include "plugins/synth/dsp/synth_params.h"

#include <algorithm>
#include <cmath>

#include "common/base/fatal.h"
#include "common/base/numeric.h"
#include "common/dsp/filters/filter_types.h"

namespace orvane::synth {

namespace {

using Id = uint16_t;

// Every read goes through here: the value array always holds 734 values, so a
// shorter one is a broken invariant.
double at(SynthValues values, Id id) {
  if (id >= values.size()) fatal("index out of bounds");
  return values[id];
}

float f32(SynthValues v, Id id) { return synth_value_float(at(v, id)); }
uint8_t byte(SynthValues v, Id id) { return synth_value_byte(at(v, id)); }
uint8_t byte_max(SynthValues v, Id id, uint8_t cap) { return std::min(byte(v, id), cap); }
bool flag(SynthValues v, Id id) { return synth_value_flag(at(v, id)); }
bool nonzero(SynthValues v, Id id) { return byte(v, id) != 0; }
uint16_t u16(SynthValues v, Id id) { return saturating_cast<uint16_t>(at(v, id)); }
uint64_t u64(SynthValues v, Id id) { return saturating_cast<uint64_t>(at(v, id)); }

// 0 and 1 stay, anything larger is 2.
uint8_t three_way(uint8_t b) { return b <= 1 ? b : 2; }
// 0 and 2 stay, anything else is 1 (both buses).
uint8_t route_code(uint8_t b) { return (b == 0 || b == 2) ? b : 1; }
// 1 and 2 stay, anything else is 0.
uint8_t curve_code(uint8_t b) { return (b == 1 || b == 2) ? b : 0; }
// The stored value 0..2k as an offset −k..k: truncated (NaN as 0), minus k,
// limited to ±k. Host and editor values are always in range; the limit keeps
// a damaged saved state (an Octave of −200) from wrapping around the byte to
// an offset of +125 octaves and an infinite pitch.
int8_t offset(SynthValues v, Id id, uint8_t k) {
  const int s = saturating_cast<int8_t>(at(v, id));
  return static_cast<int8_t>(std::clamp(s - int{k}, -int{k}, int{k}));
}
// A ring combinator operator: 1..10 stay, anything else is 0 (none).
uint8_t ring_operator(uint8_t b) { return (b >= 1 && b <= 10) ? b : 0; }
// An envelope's own curve choice 1..3 means curve 0..2; 0 defers to the
// global curve.
uint8_t env_curve(SynthValues v, Id own, Id global) {
  const uint8_t s = byte(v, own);
  if (s == 0) return curve_code(byte(v, global));
  return curve_code(static_cast<uint8_t>(s - 1));
}

// The ids of one oscillator slot.
struct OscIds {
  Id type, octave, semitone, fine, shape, skew, level, enabled, unison, unison_detune;
  Id unison_spread, sync, fm_depth, sub_level, pm_mode, shaper, sub_octave, waveform, phase_mode;
  Id route, width2, wavetable, sub_one, mute, solo;
};
constexpr OscIds kOscIds[kSynthOscCount] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 262, 184, 290, 305, 308, 311, 314, 190, 178, 704, 611, 712, 671, 648, 665},
    {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 263, 185, 291, 306, 309, 312, 315, 191, 179, 705, 612, 713, 672, 649, 666},
    {20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 264, 186, 292, 307, 310, 313, 316, 192, 180, 706, 613, 714, 673, 650, 667},
};
constexpr Id kOsc3Formant = 26;
constexpr uint8_t kMaxUnison = 16;
constexpr Id kAliasPartial1 = 682;

// Ids every oscillator slot reads alike.
enum SharedOscId : Id {
  kFm2Feedback = 317,
  kFm2Offset = 593,
  kFm2Phase = 594,
  kFm2FeedbackMode = 595,
  kSineLowcut = 596,
  kSineHighcut = 597,
  kWindowLowcut = 598,
  kWindowHighcut = 599,
  kFm3Frequency = 600,
  kFm3FeedbackMode = 601,
  kFm3Feedback = 602,
  kWavetableSkew = 615,
  kWavetableSaturate = 616,
  kShLowcut = 617,
  kShHighcut = 618,
  kStringToneLp = 619,
  kStringToneHp = 620,
  kWavetableSamplerMode = 645,
  kStringDualDetune = 646,
  kStringDualDecay = 647,
  kStringOversample = 669,
};

// The ids of one envelope; the oscillator envelopes share all but the first
// four with the amplitude envelope.
struct EnvIds {
  Id attack, decay, sustain, release, uber_release, attack_curve, decay_curve, release_curve;
  Id mode, retrigger, tempo_sync, gated_release, correct_analog;
};
constexpr EnvIds kAmpEnvIds = {46, 47, 48, 49, 318, 656, 657, 658, 50, 268, 282, 323, 676};
constexpr EnvIds kFilterEnvIds = {51, 52, 53, 54, 319, 659, 660, 661, 55, 269, 283, 324, 677};
constexpr Id kOscEnvAttack[kSynthOscCount] = {720, 724, 728};
constexpr Id kEgAttackCurve = 194;
constexpr Id kEgDecayCurve = 195;
constexpr Id kEgReleaseCurve = 196;

SynthEnvelopeParams read_envelope(SynthValues v, const EnvIds& ids) {
  SynthEnvelopeParams e;
  e.attack = f32(v, ids.attack);
  e.decay = f32(v, ids.decay);
  e.sustain = f32(v, ids.sustain);
  e.release = f32(v, ids.release);
  e.uber_release = f32(v, ids.uber_release);
  e.attack_curve = env_curve(v, ids.attack_curve, kEgAttackCurve);
  e.decay_curve = env_curve(v, ids.decay_curve, kEgDecayCurve);
  e.release_curve = env_curve(v, ids.release_curve, kEgReleaseCurve);
  e.mode = flag(v, ids.mode);
  e.retrigger = nonzero(v, ids.retrigger);
  e.tempo_sync = flag(v, ids.tempo_sync);
  e.gated_release = flag(v, ids.gated_release);
  e.correct_analog = flag(v, ids.correct_analog);
  return e;
}

struct LfoIds {
  Id rate, shape, amount, deform, trigger, sync_mode, sync_div, env_delay;  // env_delay..env_release consecutive
  Id start_phase, unipolar, env_tempo_sync, deform_type;
};
constexpr LfoIds kLfoIds[kSynthLfoCount] = {
    {61, 62, 63, 64, 65, 144, 145, 146, 182, 188, 276, 698},
    {66, 67, 68, 69, 70, 152, 153, 154, 183, 189, 277, 699},
    {197, 198, 199, 200, 201, 202, 203, 204, 210, 211, 278, 700},
    {212, 213, 214, 215, 216, 217, 218, 219, 225, 226, 279, 701},
    {227, 228, 229, 230, 231, 232, 233, 234, 240, 241, 280, 702},
    {242, 243, 244, 245, 246, 247, 248, 249, 255, 256, 281, 703},
};
constexpr Id kSceneLfoRate = 621;  // then shape, amount, deform; 4 ids per scene LFO
constexpr uint8_t kLfoShapeMax = 9;
constexpr uint8_t kLfoSyncDivMax = 16;

constexpr Id kModSource = 83;  // then target, depth; 3 ids per route
constexpr Id kModCurve = 293;
constexpr uint8_t kModCurveMax = 4;
constexpr float kModActiveDepth = 0.001f;

constexpr Id kStepValue = 160;
constexpr Id kStepLoopStart = 176;
constexpr Id kStepLoopEnd = 177;
constexpr Id kStepShuffle = 193;
constexpr Id kStepTrigAmp = 285;
constexpr Id kStepTrigFilter = 286;

// MSEG nodes 1..32 and curves 1..31 sit in one block of ids, the rest in a
// later one.
constexpr Id mseg_node_id(std::size_t k) { return static_cast<Id>(k < 32 ? 328 + k : 394 + (k - 32)); }
constexpr Id mseg_curve_id(std::size_t k) { return static_cast<Id>(k < 31 ? 360 + k : 490 + (k - 31)); }
constexpr Id kMsegLoopStart = 391;
constexpr Id kMsegLoopEnd = 392;
constexpr Id kMsegLoopMode = 586;
constexpr Id kMsegRetrigAmp = 679;
constexpr Id kMsegRetrigFilter = 680;

constexpr std::array<uint8_t, 14> kKindOfType = {0, 0, 2, 3, 4, 0, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint8_t kKindAudioIn = 11;
constexpr uint8_t kKindFm2 = 2;

constexpr Id kTypeIds[kSynthOscCount] = {0, 10, 20};
constexpr Id kWaveformIds[kSynthOscCount] = {190, 191, 192};
constexpr double kClassicSineWaveform = 4.0;

// --------------------------------------------------------------- the groups

// Which mapping an id's change re-runs, built from the id lists above so the
// groups cannot drift from what the mappings read.
constexpr std::array<SynthParamGroup, kSynthParamCount> build_groups() {
  std::array<SynthParamGroup, kSynthParamCount> g{};
  g.fill(SynthParamGroup::None);
  using G = SynthParamGroup;

  constexpr G kOscGroups[] = {G::Osc1, G::Osc2, G::Osc3};
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    const OscIds& o = kOscIds[n];
    for (Id id : {o.type,      o.octave,  o.semitone,      o.fine,          o.shape,      o.skew,     o.level,
                  o.enabled,   o.unison,  o.unison_detune, o.unison_spread, o.sync,       o.fm_depth, o.sub_level,
                  o.pm_mode,   o.shaper,  o.sub_octave,    o.waveform,      o.phase_mode, o.route,    o.width2,
                  o.wavetable, o.sub_one, o.mute,          o.solo}) {
      g[id] = kOscGroups[n];
    }
  }
  g[kOsc3Formant] = G::Osc3;
  for (Id id :
       {kFm2Feedback,       kFm2Offset,       kFm2Phase,        kFm2FeedbackMode, kSineLowcut,   kSineHighcut,
        kWindowLowcut,      kWindowHighcut,   kFm3Frequency,    kFm3FeedbackMode, kFm3Feedback,  kWavetableSkew,
        kWavetableSaturate, kShLowcut,        kShHighcut,       kStringToneLp,    kStringToneHp, kWavetableSamplerMode,
        kStringDualDetune,  kStringDualDecay, kStringOversample}) {
    g[id] = G::OscShared;
  }
  for (std::size_t k = 0; k < kSynthPartials; ++k) g[kAliasPartial1 + k] = G::OscShared;

  for (const EnvIds* e : {&kAmpEnvIds, &kFilterEnvIds}) {
    const G group = e == &kAmpEnvIds ? G::AmpEnv : G::FilterEnv;
    for (Id id : {e->attack, e->decay, e->sustain, e->release, e->uber_release, e->attack_curve, e->decay_curve,
                  e->release_curve, e->mode, e->retrigger, e->tempo_sync, e->gated_release, e->correct_analog}) {
      g[id] = group;
    }
  }
  for (Id first : kOscEnvAttack) {
    for (Id k = 0; k < 4; ++k) g[first + k] = G::AmpEnv;
  }
  // The global curves are read by both envelope mappings but re-run only the
  // amplitude one; the filter envelope follows at the next full mapping.
  for (Id id : {kEgAttackCurve, kEgDecayCurve, kEgReleaseCurve}) g[id] = G::AmpEnv;

  for (Id id : {31, 32, 33, 34, 35, 36, 37, 138, 288}) g[id] = G::Filter1;
  for (Id id : {38, 39, 40, 41, 42, 43, 44, 139, 289}) g[id] = G::Filter2;
  for (Id id : {45, 140, 590, 591, 610, 655, 614}) g[id] = G::FilterRouting;
  for (Id id : {119, 120, 121, 122, 123, 124, 125, 261, 592, 609, 651, 668, 707, 732, 733}) g[id] = G::Noise;

  constexpr G kLfoGroups[] = {G::Lfo1, G::Lfo2, G::Lfo3, G::Lfo4, G::Lfo5, G::Lfo6};
  constexpr G kSceneGroups[] = {G::SceneLfo1, G::SceneLfo2, G::SceneLfo3, G::SceneLfo4, G::SceneLfo5, G::SceneLfo6};
  for (std::size_t n = 0; n < kSynthLfoCount; ++n) {
    const LfoIds& l = kLfoIds[n];
    for (Id id : {l.rate, l.shape, l.amount, l.deform, l.trigger, l.sync_mode, l.sync_div, l.start_phase, l.unipolar,
                  l.env_tempo_sync, l.deform_type}) {
      g[id] = kLfoGroups[n];
    }
    for (Id k = 0; k < 6; ++k) g[l.env_delay + k] = kLfoGroups[n];
    for (Id k = 0; k < 4; ++k) g[kSceneLfoRate + 4 * n + k] = kSceneGroups[n];
  }

  for (std::size_t r = 0; r < kSynthModRouteCount; ++r) {
    for (Id k = 0; k < 3; ++k) g[kModSource + 3 * r + k] = G::ModRoutes;
    g[kModCurve + r] = G::ModRoutes;
  }
  for (std::size_t k = 0; k < kSynthMsegNodes; ++k) g[mseg_node_id(k)] = G::Mseg;
  for (std::size_t k = 0; k < kSynthMsegCurves; ++k) g[mseg_curve_id(k)] = G::Mseg;
  for (Id id : {kMsegLoopStart, kMsegLoopEnd, kMsegLoopMode, kMsegRetrigAmp, kMsegRetrigFilter}) g[id] = G::Mseg;
  for (std::size_t k = 0; k < kSynthSteps; ++k) g[kStepValue + k] = G::StepSeq;
  for (Id id : {kStepLoopStart, kStepLoopEnd, kStepShuffle, kStepTrigAmp, kStepTrigFilter}) g[id] = G::StepSeq;

  for (Id id : {77, 78, 79, 587, 588, 589}) g[id] = G::Output;
  for (Id id : {81, 181, 82, 266, 267, 265, 272, 273, 275}) g[id] = G::Pitch;
  for (Id id : {142, 143, 653, 654}) g[id] = G::VoiceMode;
  for (Id id : {133, 187, 710, 711, 141, 274, 321, 322, 652, 674, 675, 606, 607, 608, 715}) g[id] = G::Misc;
  for (Id id : {130, 131, 132}) g[id] = G::Flavor;
  for (Id id : {326, 327}) g[id] = G::Tuning;
  return g;
}
constexpr std::array<SynthParamGroup, kSynthParamCount> kGroups = build_groups();

}  // namespace

// ------------------------------------------------------------ conversions

float synth_value_float(double v) { return static_cast<float>(v); }
uint8_t synth_value_byte(double v) { return saturating_cast<uint8_t>(v); }
bool synth_value_flag(double v) { return v > 0.5; }

uint8_t synth_osc_kind_from_type(double type_value) {
  const uint8_t b = synth_value_byte(type_value);
  return b < kKindOfType.size() ? kKindOfType[b] : kKindAudioIn;
}

bool synth_osc_type_is_retired_sine(double type_value) { return saturating_round<uint8_t>(type_value) == 1; }

uint8_t synth_mod_target_code(double target_value) {
  const uint8_t c = synth_value_byte(target_value);
  const bool valid = c <= 30 || (c >= 35 && c <= 56) || (c >= 58 && c <= 94);
  return valid ? c : kSynthNoModTarget;
}

bool synth_mod_source_valid(uint8_t source) {
  return source <= 12 || (source >= 14 && source <= 17) || (source >= 26 && source <= 44);
}

// --------------------------------------------------------------- mappings

void map_osc_settings(SynthParams& p, SynthValues v, std::size_t osc) {
  if (osc >= kSynthOscCount) fatal("index out of bounds");
  const OscIds& ids = kOscIds[osc];
  SynthOscParams& o = p.osc[osc];
  for (std::size_t k = 0; k < kSynthPartials; ++k) o.partials[k] = f32(v, static_cast<Id>(kAliasPartial1 + k));
  o.fine = f32(v, ids.fine);
  o.shape = f32(v, ids.shape);
  o.skew = f32(v, ids.skew);
  o.formant = osc == 2 ? f32(v, kOsc3Formant) : 1.0f;
  o.level = f32(v, ids.level);
  o.unison_detune = f32(v, ids.unison_detune);
  o.unison_spread = f32(v, ids.unison_spread);
  o.sync = f32(v, ids.sync);
  o.fm_depth = f32(v, ids.fm_depth);
  o.sub_level = f32(v, ids.sub_level);
  o.fm2_feedback = f32(v, kFm2Feedback);
  o.fm2_offset = f32(v, kFm2Offset);
  o.fm2_phase = f32(v, kFm2Phase);
  o.fm3_frequency = f32(v, kFm3Frequency);
  o.fm3_feedback = f32(v, kFm3Feedback);
  o.sine_lowcut = f32(v, kSineLowcut);
  o.sine_highcut = f32(v, kSineHighcut);
  o.window_lowcut = f32(v, kWindowLowcut);
  o.window_highcut = f32(v, kWindowHighcut);
  o.sh_lowcut = f32(v, kShLowcut);
  o.sh_highcut = f32(v, kShHighcut);
  o.pulse_width = f32(v, ids.width2);
  o.wavetable_skew = f32(v, kWavetableSkew);
  o.wavetable_saturate = f32(v, kWavetableSaturate);
  o.string_tone_lp = f32(v, kStringToneLp);
  o.string_tone_hp = f32(v, kStringToneHp);
  o.string_dual_detune = f32(v, kStringDualDetune);
  o.string_dual_decay = f32(v, kStringDualDecay);
  o.octave = offset(v, ids.octave, 3);
  o.semitone = offset(v, ids.semitone, 12);
  // 1..16 voices; capped first so that a large stored value cannot wrap the
  // count around to 0.
  o.unison_voices = static_cast<uint8_t>(std::min<uint8_t>(byte(v, ids.unison), kMaxUnison - 1) + 1);
  // The retired "Sine" type plays the Classic sine whatever the Waveform
  // says, as it does once a load has rewritten it (migrate_osc_types): a live
  // Type 1 and a saved and reloaded one sound the same.
  const bool retired_sine = synth_osc_type_is_retired_sine(at(v, ids.type));
  o.waveform = retired_sine ? static_cast<uint8_t>(kClassicSineWaveform) : byte(v, ids.waveform);
  o.sub_octave = byte(v, ids.sub_octave);
  o.shaper = byte(v, ids.shaper);
  o.fm2_feedback_mode = byte(v, kFm2FeedbackMode);
  o.fm3_feedback_mode = byte(v, kFm3FeedbackMode);
  o.wavetable_sampler_mode = byte(v, kWavetableSamplerMode);
  o.wavetable = byte(v, ids.wavetable);
  o.kind = synth_osc_kind_from_type(at(v, ids.type));
  o.phase_mode = three_way(byte(v, ids.phase_mode));
  o.route = route_code(byte(v, ids.route));
  o.enabled = flag(v, ids.enabled);
  o.pm_mode = flag(v, ids.pm_mode);
  o.string_oversample = flag(v, kStringOversample);
  o.sub_one = flag(v, ids.sub_one);
  o.mute = flag(v, ids.mute);
  o.solo = flag(v, ids.solo);
}

void map_amp_env_settings(SynthParams& p, SynthValues v) {
  p.amp_envelope = read_envelope(v, kAmpEnvIds);
  std::array<SynthEnvelopeParams, kSynthOscCount> envs;
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    EnvIds ids = kAmpEnvIds;
    ids.attack = kOscEnvAttack[n];
    ids.decay = static_cast<Id>(kOscEnvAttack[n] + 1);
    ids.sustain = static_cast<Id>(kOscEnvAttack[n] + 2);
    ids.release = static_cast<Id>(kOscEnvAttack[n] + 3);
    envs[n] = read_envelope(v, ids);
  }
  p.osc_envelopes = envs;
}

void map_filter_env_settings(SynthParams& p, SynthValues v) { p.filter_envelope = read_envelope(v, kFilterEnvIds); }

namespace {
void read_filter(SynthFilterParams& f, SynthValues v, Id type, Id first, Id enabled, Id subtype, Id feedback) {
  f.cutoff = f32(v, first);
  f.resonance = f32(v, static_cast<Id>(first + 1));
  f.eg_amount = f32(v, static_cast<Id>(first + 2));
  f.key_track = f32(v, static_cast<Id>(first + 3));
  f.drive = f32(v, static_cast<Id>(first + 4));
  f.feedback_drive = f32(v, feedback);
  f.filter_type = static_cast<uint8_t>(dsp::filter_type_from_u8(byte(v, type)));
  f.saturation = byte_max(v, subtype, 6);
  f.enabled = flag(v, enabled);
}
}  // namespace

void map_filter1_settings(SynthParams& p, SynthValues v) { read_filter(p.filter1, v, 31, 32, 37, 138, 288); }
void map_filter2_settings(SynthParams& p, SynthValues v) { read_filter(p.filter2, v, 38, 39, 44, 139, 289); }

void map_filter_routing_settings(SynthParams& p, SynthValues v) {
  p.filter_routing = byte_max(v, 45, 7);
  p.filter_balance = f32(v, 140);
  p.cutoff_offset = flag(v, 590);
  p.res_link = flag(v, 591);
  p.filter_lowcut = f32(v, 610);
  p.lowcut_slope = byte(v, 655);
  p.filter_feedback = f32(v, 614);
}

void map_noise_settings(SynthParams& p, SynthValues v) {
  SynthNoiseParams& n = p.noise;
  n.level = f32(v, 120);
  n.spread = f32(v, 733);
  n.filter_cutoff = f32(v, 122);
  n.filter_resonance = f32(v, 123);
  n.color = f32(v, 261);
  n.unison = std::clamp<uint8_t>(byte(v, 732), 1, 8);
  n.color_mode = byte(v, 609);
  n.filter_type = static_cast<uint8_t>(dsp::filter_type_from_u8(byte(v, 121)));
  n.noise_type = three_way(byte(v, 119));
  n.route = route_code(byte(v, 707));
  n.filter_on = flag(v, 124);
  n.enabled = flag(v, 125);
  n.stereo = flag(v, 592);
  n.mute = flag(v, 651);
  n.solo = flag(v, 668);
}

void map_lfo_settings(SynthParams& p, SynthValues v, std::size_t lfo) {
  if (lfo >= kSynthLfoCount) fatal("index out of bounds");
  const LfoIds& ids = kLfoIds[lfo];
  SynthLfoParams& l = p.lfos[lfo];
  l.rate = f32(v, ids.rate);
  l.amount = f32(v, ids.amount);
  l.deform = f32(v, ids.deform);
  l.env_delay = f32(v, ids.env_delay);
  l.env_attack = f32(v, static_cast<Id>(ids.env_delay + 1));
  l.env_hold = f32(v, static_cast<Id>(ids.env_delay + 2));
  l.env_decay = f32(v, static_cast<Id>(ids.env_delay + 3));
  l.env_sustain = f32(v, static_cast<Id>(ids.env_delay + 4));
  l.env_release = f32(v, static_cast<Id>(ids.env_delay + 5));
  l.start_phase = f32(v, ids.start_phase);
  l.deform_type = byte(v, ids.deform_type);
  l.sync_div = byte_max(v, ids.sync_div, kLfoSyncDivMax);
  l.shape = byte_max(v, ids.shape, kLfoShapeMax);
  l.trigger = three_way(byte(v, ids.trigger));
  l.present = true;
  l.sync_mode = nonzero(v, ids.sync_mode);
  l.unipolar = flag(v, ids.unipolar);
  l.env_tempo_sync = flag(v, ids.env_tempo_sync);
}

void map_scene_lfo_settings(SynthParams& p, SynthValues v, std::size_t lfo) {
  if (lfo >= kSynthLfoCount) fatal("index out of bounds");
  const Id first = static_cast<Id>(kSceneLfoRate + 4 * lfo);
  // A scene LFO runs free, bipolar, without its own envelope.
  SynthLfoParams l;
  l.rate = f32(v, first);
  l.shape = byte_max(v, static_cast<Id>(first + 1), kLfoShapeMax);
  l.amount = f32(v, static_cast<Id>(first + 2));
  l.deform = f32(v, static_cast<Id>(first + 3));
  l.env_delay = 0.0f;
  l.env_attack = 0.0f;
  l.env_hold = 0.0f;
  l.env_decay = 0.0f;
  l.env_sustain = 1.0f;
  l.env_release = 0.0f;
  l.start_phase = 0.0f;
  l.deform_type = 0;
  l.sync_div = 2;
  l.trigger = 0;
  l.present = true;
  l.sync_mode = false;
  l.unipolar = false;
  l.env_tempo_sync = false;
  p.scene_lfos[lfo] = l;
}

void map_mod_routes(SynthParams& p, SynthValues v) {
  for (std::size_t r = 0; r < kSynthModRouteCount; ++r) {
    const Id src = static_cast<Id>(kModSource + 3 * r);
    const uint8_t source = byte(v, src);
    const uint8_t target = synth_mod_target_code(at(v, static_cast<Id>(src + 1)));
    // A route naming no valid source or target keeps what it held.
    if (!synth_mod_source_valid(source) || target == kSynthNoModTarget) continue;
    SynthModRoute& route = p.mod_routes[r];
    route.depth = f32(v, static_cast<Id>(src + 2));
    route.target = target;
    route.source = source;
    route.curve = byte_max(v, static_cast<Id>(kModCurve + r), kModCurveMax);
    route.active = std::fabs(route.depth) > kModActiveDepth;
  }
}

void map_mseg_settings(SynthParams& p, SynthValues v) {
  for (std::size_t k = 0; k < kSynthMsegNodes; ++k) p.mseg_nodes[k] = f32(v, mseg_node_id(k));
  for (std::size_t k = 0; k < kSynthMsegCurves; ++k) {
    const uint8_t c = byte(v, mseg_curve_id(k));
    p.mseg_curves[k] = c <= 15 ? c : 0;
  }
  p.mseg_loop_start = u64(v, kMsegLoopStart);
  p.mseg_loop_end = u64(v, kMsegLoopEnd);
  p.mseg_loop_mode = curve_code(byte(v, kMsegLoopMode));
  p.mseg_retrig_amp = u16(v, kMsegRetrigAmp);
  p.mseg_retrig_filter = u16(v, kMsegRetrigFilter);
}

void map_step_seq_settings(SynthParams& p, SynthValues v) {
  for (std::size_t k = 0; k < kSynthSteps; ++k) p.step_values[k] = f32(v, static_cast<Id>(kStepValue + k));
  p.step_loop_start = u64(v, kStepLoopStart);
  p.step_loop_end = u64(v, kStepLoopEnd);
  p.step_shuffle = f32(v, kStepShuffle);
  p.step_trig_amp = u16(v, kStepTrigAmp);
  p.step_trig_filter = u16(v, kStepTrigFilter);
}

void map_output_settings(SynthParams& p, SynthValues v) {
  p.volume = f32(v, 77);
  p.pan = f32(v, 78);
  p.width = f32(v, 79);
  p.pre_filter_gain = f32(v, 587);
  p.vca_level = f32(v, 588);
  p.vca_velocity_sense = f32(v, 589);
}

void map_pitch_settings(SynthParams& p, SynthValues v) {
  p.portamento = f32(v, 81);
  p.glide_curve = three_way(byte(v, 181));
  p.pitch_bend_range = f32(v, 82);
  p.bend_up = f32(v, 266);
  p.bend_down = f32(v, 267);
  p.glissando = flag(v, 265);
  p.tempo_sync = flag(v, 272);
  p.retrigger_at_scale_degrees = flag(v, 273);
  p.bend_smooth = f32(v, 275);
}

void map_voice_mode_settings(SynthParams& p, SynthValues v) {
  p.play_mode = byte_max(v, 142, 7);
  p.priority = byte_max(v, 143, 6);
  p.repeat_key_mode = flag(v, 653);
  p.pedal_mode = flag(v, 654);
}

void map_misc_settings(SynthParams& p, SynthValues v) {
  p.fm_mode = byte_max(v, 133, 9);
  p.fm_depth = f32(v, 187);
  p.ring_combinator = ring_operator(byte(v, 710));
  p.ring_combinator_2 = ring_operator(byte(v, 711));
  p.drift = f32(v, 141);
  p.mpe_enabled = flag(v, 274);
  p.string_stereo_spread = f32(v, 321);
  p.wavetable_keytrack = f32(v, 322);
  p.twist_aux_mix = f32(v, 652);
  p.twist_lpg_response = f32(v, 674);
  p.twist_lpg_decay = f32(v, 675);
  p.sh_noise_correlation = f32(v, 606);
  p.sh_noise_width = f32(v, 607);
  p.sh_noise_sync = f32(v, 608);
  p.oversample = flag(v, 715);
}

void map_flavor_settings(SynthParams& p, SynthValues v) {
  p.flavor_type = byte_max(v, 130, 4);
  p.flavor_cutoff = f32(v, 131);
  p.flavor_resonance = f32(v, 132);
}

void map_tuning_settings(SynthParams& p, SynthValues v) {
  p.tuning_scale = byte(v, 326);
  p.root_note = byte(v, 327);
}

SynthParams map_all_settings(SynthValues values) {
  SynthParams p;
  map_mod_routes(p, values);
  map_step_seq_settings(p, values);
  map_mseg_settings(p, values);
  for (std::size_t n = 0; n < kSynthOscCount; ++n) map_osc_settings(p, values, n);
  map_filter1_settings(p, values);
  map_filter2_settings(p, values);
  map_amp_env_settings(p, values);
  map_filter_env_settings(p, values);
  for (std::size_t n = 0; n < kSynthLfoCount; ++n) map_lfo_settings(p, values, n);
  for (std::size_t n = 0; n < kSynthLfoCount; ++n) map_scene_lfo_settings(p, values, n);
  map_noise_settings(p, values);
  map_flavor_settings(p, values);
  map_tuning_settings(p, values);
  map_output_settings(p, values);
  map_pitch_settings(p, values);
  map_voice_mode_settings(p, values);
  map_filter_routing_settings(p, values);
  map_misc_settings(p, values);
  return p;
}

SynthParamGroup synth_param_group(uint32_t id) { return id < kSynthParamCount ? kGroups[id] : SynthParamGroup::None; }

void map_group_settings(SynthParams& p, SynthValues values, SynthParamGroup group) {
  using G = SynthParamGroup;
  const auto index = [](G g, G first) { return static_cast<std::size_t>(g) - static_cast<std::size_t>(first); };
  switch (group) {
    case G::None: return;
    case G::Osc1:
    case G::Osc2:
    case G::Osc3: map_osc_settings(p, values, index(group, G::Osc1)); return;
    case G::OscShared:
      for (std::size_t n = 0; n < kSynthOscCount; ++n) map_osc_settings(p, values, n);
      return;
    case G::AmpEnv: map_amp_env_settings(p, values); return;
    case G::FilterEnv: map_filter_env_settings(p, values); return;
    case G::Filter1: map_filter1_settings(p, values); return;
    case G::Filter2: map_filter2_settings(p, values); return;
    case G::FilterRouting: map_filter_routing_settings(p, values); return;
    case G::Noise: map_noise_settings(p, values); return;
    case G::Lfo1:
    case G::Lfo2:
    case G::Lfo3:
    case G::Lfo4:
    case G::Lfo5:
    case G::Lfo6: map_lfo_settings(p, values, index(group, G::Lfo1)); return;
    case G::SceneLfo1:
    case G::SceneLfo2:
    case G::SceneLfo3:
    case G::SceneLfo4:
    case G::SceneLfo5:
    case G::SceneLfo6: map_scene_lfo_settings(p, values, index(group, G::SceneLfo1)); return;
    case G::ModRoutes: map_mod_routes(p, values); return;
    case G::Mseg: map_mseg_settings(p, values); return;
    case G::StepSeq: map_step_seq_settings(p, values); return;
    case G::Output: map_output_settings(p, values); return;
    case G::Pitch: map_pitch_settings(p, values); return;
    case G::VoiceMode: map_voice_mode_settings(p, values); return;
    case G::Misc: map_misc_settings(p, values); return;
    case G::Flavor: map_flavor_settings(p, values); return;
    case G::Tuning: map_tuning_settings(p, values); return;
  }
}

SynthParams synth_voice_default_params() {
  SynthParams p;
  p.flavor_cutoff = 8000.0f;
  p.flavor_resonance = 0.5f;
  p.fm_depth = 0.5f;
  p.volume = 0.8f;
  p.pitch_bend_range = 2.0f;
  p.root_note = 60;
  p.tuning_scale = 0;
  p.lowcut_slope = 1;
  p.oversample = true;
  p.osc_envelopes.reset();
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    SynthOscParams& o = p.osc[n];
    o.partials.fill(0.0f);
    o.partials[0] = 1.0f;
    o.shape = 0.5f;
    o.formant = 1.0f;
    o.level = 0.8f;
    o.unison_spread = 1.0f;
    o.fm_depth = 1.0f;
    o.sine_lowcut = 20.0f;
    o.sine_highcut = 20000.0f;
    o.window_lowcut = 20.0f;
    o.window_highcut = 20000.0f;
    o.sh_lowcut = 20.0f;
    o.sh_highcut = 20000.0f;
    o.string_tone_hp = 20.0f;
    o.string_tone_lp = 20000.0f;
    o.pulse_width = 0.5f;
    o.string_dual_decay = 0.5f;
    o.octave = 0;
    o.semitone = 0;
    o.unison_voices = 1;
    o.route = 1;
    o.enabled = true;
    // The kinds the default Type values select: Classic, Classic, FM2.
    o.kind = n == 2 ? kKindFm2 : 0;
  }
  p.mod_routes.fill(SynthModRoute{});
  p.noise.filter_cutoff = 8000.0f;
  p.noise.filter_resonance = 0.7f;
  p.noise.color = 0.5f;
  p.noise.unison = 1;
  p.noise.filter_type = static_cast<uint8_t>(dsp::FilterTypeCode::Lp24);
  p.noise.route = 1;
  for (SynthFilterParams* f : {&p.filter1, &p.filter2}) {
    f->cutoff = 20000.0f;
    f->resonance = 0.7f;
    f->filter_type = static_cast<uint8_t>(dsp::FilterTypeCode::Lp24);
    f->saturation = 0;
    f->enabled = true;
  }
  for (SynthEnvelopeParams* e : {&p.amp_envelope, &p.filter_envelope}) {
    e->attack = 0.01f;
    e->decay = 0.2f;
    e->sustain = 0.7f;
    e->release = 0.3f;
  }
  for (auto* lfos : {&p.lfos, &p.scene_lfos}) {
    for (SynthLfoParams& l : *lfos) {
      l = SynthLfoParams{};
      l.rate = 1.0f;
      l.env_attack = 0.01f;
      l.env_decay = 0.2f;
      l.env_sustain = 1.0f;
      l.env_release = 0.3f;
      l.sync_div = 2;
      l.trigger = 1;
      l.present = true;
    }
  }
  return p;
}

void migrate_osc_types(std::span<double> values) {
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    const Id type = kTypeIds[n];
    const Id waveform = kWaveformIds[n];
    if (type >= values.size() || waveform >= values.size()) fatal("index out of bounds");
    // The retired "Sine" type (1) became the Classic kind's sine waveform.
    if (synth_osc_type_is_retired_sine(values[type])) {
      values[type] = 0.0;
      values[waveform] = kClassicSineWaveform;
    }
  }
}

}  // namespace orvane::synth
