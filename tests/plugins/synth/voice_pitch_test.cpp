// Pitch and oscillator control of a voice (glide, glissando and scale-degree
// retrigger, bend, drift, oscillator frequencies), the key lookups and the
// note start and retarget, on hand-built voices.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/dsp/osc/osc_classic.h"
#include "common/dsp/random.h"
#include "plugins/synth/mts_stub/mts_stub.h"
#include "host/alloc_watch.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;

std::unique_ptr<SynthVoice> classic_voice() {
  auto v = std::make_unique<SynthVoice>();
  v->sample_rate = kRate;
  for (dsp::Oscillator& o : v->osc) o = dsp::oscillator_new(dsp::OscillatorKind::Classic, kRate);
  return v;
}

float osc_frequency(const SynthVoice& v, std::size_t k) {
  return std::get<dsp::ClassicOscillator>(v.osc[k].state).frequency;
}

// The 13-entry cent list 0, 100, ..., 1200 (twelve degrees, period 1200).
std::vector<float> chromatic_with_period() {
  std::vector<float> c;
  for (int i = 0; i <= 12; ++i) c.push_back(100.0f * static_cast<float>(i));
  return c;
}

// Gives the voice a scale of these cents pinned to `root`.
void use_scale(SynthVoice& v, std::vector<float> cents, int32_t root = 60) {
  v.scale = std::make_shared<const dsp::TuningScale>(dsp::TuningScale{"test", std::move(cents), root});
  v.scale_root = root;
}

float semitones(float ratio) { return 12.0f * std::log2(ratio); }

TEST(VoicePitch, OffsetsAndPitchSumsSetTheOscillatorFrequencies) {
  auto v = classic_voice();
  v->glide_freq = 220.0f;
  v->settings.osc[1].octave = -1;
  v->settings.osc[1].semitone = 7;
  v->settings.osc[1].fine = 100.0f;
  // One octave of pitch modulation on Osc1, through a real route.
  v->settings.mod_routes[0] = SynthModRoute{1.0f, 0, 33, 0, true};
  std::array<float, kModSums> m{};
  voice_mod_sums(*v, m);
  voice_pitch_update(*v, m);
  EXPECT_FLOAT_EQ(osc_frequency(*v, 0), 440.0f);
  EXPECT_NEAR(semitones(osc_frequency(*v, 1) / 220.0f), -12.0f + 7.0f + 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(osc_frequency(*v, 2), 220.0f);

  // Shape and skew are the settings plus their own oscillator's sums.
  m = {};
  v->settings.osc[0].shape = 0.25f;
  m[6] = 0.05f;  // Osc1 shape: the Classic pulse width
  m[9] = 0.5f;   // Osc1 skew: the Classic morph
  m[7] = 0.5f;   // Osc2 shape
  voice_pitch_update(*v, m);
  const auto& c1 = std::get<dsp::ClassicOscillator>(v->osc[0].state);
  const auto& c2 = std::get<dsp::ClassicOscillator>(v->osc[1].state);
  EXPECT_FLOAT_EQ(c1.pulse_width, 0.3f);
  EXPECT_FLOAT_EQ(c1.morph, 0.5f);
  EXPECT_FLOAT_EQ(c2.pulse_width, 0.5f);
  EXPECT_EQ(c2.morph, 0.0f);
}

TEST(VoicePitch, BendUsesItsUpAndDownRanges) {
  struct Case {
    float bend;
    float pb_range;
    float up;
    float down;
    float want;  // semitones
  };
  const Case cases[] = {
      {1.0f, 2.0f, 0.0f, 0.0f, 2.0f},   {1.0f, 2.0f, 7.0f, 0.0f, 7.0f},  {-1.0f, 2.0f, 0.0f, 0.0f, -2.0f},
      {-1.0f, 2.0f, 7.0f, 5.0f, -5.0f}, {0.5f, 12.0f, 0.0f, 3.0f, 6.0f}, {0.0f, 2.0f, 7.0f, 5.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto v = classic_voice();
    v->glide_freq = 440.0f;
    v->bend = c.bend;
    v->settings.pitch_bend_range = c.pb_range;
    v->settings.bend_up = c.up;
    v->settings.bend_down = c.down;
    voice_pitch_update(*v, {});
    EXPECT_NEAR(semitones(osc_frequency(*v, 0) / 440.0f), c.want, 1e-4f) << c.bend << " " << c.up << " " << c.down;
  }
}

TEST(VoicePitch, BendSmoothingFollowsFasterWithALargerSetting) {
  auto v = classic_voice();
  v->bend = 1.0f;
  v->settings.bend_smooth = 1.0f;
  voice_pitch_update(*v, {});
  EXPECT_FLOAT_EQ(v->smoothed_bend, 0.1f);
  v->settings.bend_smooth = 0.5f;
  voice_pitch_update(*v, {});
  EXPECT_FLOAT_EQ(v->smoothed_bend, 0.1f + 0.9f * 0.05f);
  v->settings.bend_smooth = 0.0f;
  voice_pitch_update(*v, {});
  EXPECT_EQ(v->smoothed_bend, 1.0f);
}

TEST(VoicePitch, DriftStaysWithinTwentyCents) {
  dsp::seed_thread_random(7);
  auto v = classic_voice();
  v->glide_freq = 440.0f;
  v->settings.drift = 0.0f;
  voice_pitch_update(*v, {});
  for (std::size_t k = 0; k < kSynthOscCount; ++k) EXPECT_EQ(osc_frequency(*v, k), 440.0f);

  v->settings.drift = 1.0f;
  std::array<float, kSynthOscCount> widest{};
  for (int i = 0; i < 4 * static_cast<int>(kRate); ++i) {
    voice_pitch_update(*v, {});
    for (std::size_t k = 0; k < kSynthOscCount; ++k) {
      const float cents = 1200.0f * std::log2(osc_frequency(*v, k) / 440.0f);
      ASSERT_LE(std::fabs(cents), 20.0f + 1e-3f) << k;
      widest[k] = std::max(widest[k], std::fabs(cents));
    }
  }
  for (std::size_t k = 0; k < kSynthOscCount; ++k) EXPECT_GT(widest[k], 2.0f) << "oscillator " << k << " never drifted";
  EXPECT_NE(v->drift_value[0], v->drift_value[1]);

  // Drift back to 0: the offsets vanish at once.
  v->settings.drift = 0.0f;
  voice_pitch_update(*v, {});
  for (std::size_t k = 0; k < kSynthOscCount; ++k) EXPECT_EQ(osc_frequency(*v, k), 440.0f);
}

TEST(VoiceGlide, GlideTimeFollowsTheTempoInBeats) {
  SynthVoice v;
  v.settings.portamento = 1.0f;
  v.tempo = 120.0f;
  EXPECT_FLOAT_EQ(voice_glide_time(v), 1.0f);
  v.settings.tempo_sync = true;
  EXPECT_FLOAT_EQ(voice_glide_time(v), 0.5f);
  v.settings.portamento = 0.5f;
  EXPECT_FLOAT_EQ(voice_glide_time(v), 0.25f);
  v.tempo = 0.0f;
  EXPECT_FLOAT_EQ(voice_glide_time(v), 0.5f);
}

TEST(VoiceGlide, CurvesMoveTowardsTheTarget) {
  struct Case {
    const char* name;
    uint8_t curve;
    float time;
    float from;
    float to;
    float want;  // glide_freq after one sample
  };
  const float r = 1.0f / 24000.0f;  // 0.5 s at 48 kHz
  const Case cases[] = {
      {"linear", 0, 0.5f, 220.0f, 440.0f, 220.0f + 220.0f * r},
      {"ratio", 1, 0.5f, 220.0f, 440.0f, 220.0f + 0.5f * 220.0f * r},
      {"octaves", 2, 0.5f, 220.0f, 440.0f, 220.0f * std::exp2(r)},
      {"octaves down", 2, 0.5f, 440.0f, 110.0f, 440.0f * std::exp2(-2.0f * r)},
      {"no portamento", 0, 0.0f, 220.0f, 440.0f, 440.0f},
      {"within 0.01 Hz", 0, 0.5f, 439.995f, 440.0f, 440.0f},
      {"step limited to the target", 0, 1e-6f, 220.0f, 440.0f, 440.0f},
  };
  for (const Case& c : cases) {
    auto v = classic_voice();
    v->settings.glide_curve = c.curve;
    v->glide_freq = c.from;
    v->target_freq = c.to;
    voice_glide_step(*v, c.time);
    EXPECT_NEAR(v->glide_freq, c.want, c.want * 2e-6f) << c.name;
  }
}

// A glissando with Retrigger at Scale Degrees, sample by sample: the scale
// degrees passed, the samples at which the envelopes restarted, and how long
// the glide took.
struct Glissando {
  std::vector<int32_t> degrees;      // every index seen, consecutive repeats removed
  std::vector<int32_t> restarts_at;  // the index reached at each restart
  int samples = 0;
};

Glissando run_glissando(uint8_t from, uint8_t to, float glide_time, bool retrigger) {
  auto v = classic_voice();
  use_scale(*v, chromatic_with_period());
  v->settings.glissando = true;
  v->settings.retrigger_at_scale_degrees = retrigger;
  dsp::EnvelopeParams slow;
  slow.attack = 10.0f;
  for (dsp::EnvelopeGenerator& e : v->env) {
    e.set_params(slow);
    dsp::envelope_note_on(e);
  }
  v->glide_freq = voice_key_frequency(*v, from);
  v->degree_index = voice_scale_degree(*v, v->glide_freq);
  v->target_freq = voice_key_frequency(*v, to);

  Glissando g;
  g.degrees.push_back(v->degree_index);
  for (; g.samples < 100000 && v->glide_freq != v->target_freq; ++g.samples) {
    for (dsp::EnvelopeGenerator& e : v->env) dsp::envelope_step(e);
    voice_glide_step(*v, glide_time);
    if (v->degree_index != g.degrees.back()) g.degrees.push_back(v->degree_index);
    const bool all = std::all_of(v->env.begin(), v->env.end(), [](auto& e) { return e.attack_progress() == 0.0f; });
    const bool any = std::any_of(v->env.begin(), v->env.end(), [](auto& e) { return e.attack_progress() == 0.0f; });
    EXPECT_EQ(all, any) << "all five envelopes restart together";
    if (all) g.restarts_at.push_back(v->degree_index);
  }
  return g;
}

TEST(VoiceGlissando, PassesEveryScaleDegreeInBothDirections) {
  // 100 samples per key: step 0.01 keys per sample.
  const float glide_time = 100.0f / kRate;
  struct Case {
    uint8_t from;
    uint8_t to;
    std::vector<int32_t> degrees;
  };
  const Case cases[] = {
      {60, 64, {0, 1, 2, 3, 4}},
      {64, 60, {4, 3, 2, 1, 0}},
      {72, 70, {12, 11, 10}},
  };
  for (const Case& c : cases) {
    const Glissando g = run_glissando(c.from, c.to, glide_time, true);
    EXPECT_EQ(g.degrees, c.degrees) << int(c.from) << " → " << int(c.to);
    const std::vector<int32_t> changes(c.degrees.begin() + 1, c.degrees.end());
    EXPECT_EQ(g.restarts_at, changes) << "one restart at each new degree";
    // The rate holds in both directions: |Δkey| × 100 samples, give or take one.
    const int want = 100 * std::abs(int(c.to) - int(c.from));
    EXPECT_NEAR(g.samples, want, 2) << int(c.from) << " → " << int(c.to);
  }
  const Glissando quiet = run_glissando(60, 64, glide_time, false);
  EXPECT_EQ(quiet.degrees, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(quiet.restarts_at.empty());
}

TEST(VoiceGlissando, SlowStepsAccumulateAndTheGlideEndsOnTheTarget) {
  // Far less than a key per sample, upwards: the old frequency-only position
  // would never leave the first key.
  auto v = classic_voice();
  v->settings.glissando = true;
  v->glide_freq = voice_key_frequency(*v, 60);
  v->target_freq = voice_key_frequency(*v, 62);
  const float glide_time = 1000.0f / kRate;  // 0.001 keys per sample
  for (int i = 0; i < 990; ++i) voice_glide_step(*v, glide_time);
  EXPECT_EQ(v->glide_freq, voice_key_frequency(*v, 60));
  for (int i = 0; i < 20; ++i) voice_glide_step(*v, glide_time);
  EXPECT_EQ(v->glide_freq, voice_key_frequency(*v, 61));
  int samples = 1010;
  for (; samples < 5000 && v->glide_freq != v->target_freq; ++samples) voice_glide_step(*v, glide_time);
  EXPECT_NEAR(samples, 2000, 10);
  EXPECT_EQ(v->glide_freq, v->target_freq);
  EXPECT_FALSE(v->glide_note_valid);

  // Outside 12-tone equal temperament the glide still ends on the played note.
  use_scale(*v, {0.0f, 63.16f, 126.3f, 189.5f, 1200.0f});
  v->glide_freq = voice_key_frequency(*v, 60);
  v->target_freq = voice_key_frequency(*v, 63);
  for (int i = 0; i < 10000 && v->glide_freq != v->target_freq; ++i) voice_glide_step(*v, 10.0f / kRate);
  EXPECT_EQ(v->glide_freq, v->target_freq);
}

TEST(ScaleDegree, IndexCountsDegreesAcrossPeriods) {
  SynthVoice v;
  use_scale(v, chromatic_with_period());
  struct Case {
    float hz;
    int32_t want;
  };
  const Case cases[] = {
      {note_to_frequency(*v.scale, 60), 0},   {note_to_frequency(*v.scale, 64), 4},
      {note_to_frequency(*v.scale, 72), 12},  {note_to_frequency(*v.scale, 59), -1},
      {note_to_frequency(*v.scale, 48), -12}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(voice_scale_degree(v, c.hz), c.want) << c.hz;

  // The 12-step equal division ends one step short of the octave: 440 Hz
  // above root 60 is 900 cents, degree 9 of the 1100-cent period.
  std::vector<float> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(100.0f * static_cast<float>(i));
  use_scale(v, twelve);
  EXPECT_EQ(voice_scale_degree(v, 440.0f), 9);
  // No scale, or a period that is not positive: index 0.
  use_scale(v, {0.0f});
  EXPECT_EQ(voice_scale_degree(v, 880.0f), 0);
  use_scale(v, {0.0f, 100.0f, 0.0f});
  EXPECT_EQ(voice_scale_degree(v, 880.0f), 0);
  // Saturates instead of overflowing far outside the audible range.
  use_scale(v, chromatic_with_period());
  EXPECT_EQ(voice_scale_degree(v, 0.0f), INT32_MIN);
}

TEST(VoiceNote, RetargetLooksTheKeyUpWithoutRestarting) {
  auto v = classic_voice();
  v->glide_freq = 300.0f;
  v->fade_in = 7;
  voice_glide_to_note(*v, 69);
  EXPECT_EQ(v->note, 69);
  EXPECT_FLOAT_EQ(v->target_freq, 440.0f);
  EXPECT_FLOAT_EQ(v->glide_freq, 300.0f);
  EXPECT_FLOAT_EQ(osc_frequency(*v, 0), 300.0f);
  voice_glide_to_note(*v, 81);
  EXPECT_FLOAT_EQ(v->target_freq, 880.0f);
  EXPECT_EQ(v->fade_in, 7u);
  EXPECT_EQ(v->note_count, 0u);
}

TEST(VoiceNote, StartResetsThePerNoteState) {
  auto v = classic_voice();
  v->stolen = true;
  v->steal_fade = 0.25f;
  v->glide_note_valid = true;
  use_scale(*v, chromatic_with_period());
  synth_voice_start(*v, 64, 0.75f);
  EXPECT_EQ(v->note, 64);
  EXPECT_EQ(v->velocity, 0.75f);
  EXPECT_TRUE(v->gate);
  EXPECT_TRUE(v->in_use);
  EXPECT_FALSE(v->stolen);
  EXPECT_EQ(v->steal_fade, 1.0f);
  EXPECT_EQ(v->fade_in, 64u);
  EXPECT_FALSE(v->glide_note_valid);
  EXPECT_EQ(v->note_count, 1u);
  EXPECT_EQ(v->note_alternate, -1.0f);
  EXPECT_EQ(v->degree_index, 4);
  EXPECT_FLOAT_EQ(v->target_freq, note_to_frequency(*v->scale, 64));
  EXPECT_EQ(v->glide_freq, v->target_freq);  // no portamento
  EXPECT_FLOAT_EQ(osc_frequency(*v, 0), v->target_freq);
  EXPECT_GE(v->note_random, -1.0f);
  EXPECT_LT(v->note_random, 1.0f);
  for (const VoiceRandomSlot& s : v->random_slots) EXPECT_EQ(s.gain, 1.0f);
  for (const dsp::EnvelopeGenerator& e : v->env) EXPECT_TRUE(e.gate());
  synth_voice_start(*v, 64, 0.75f);
  EXPECT_EQ(v->note_alternate, 1.0f);
  EXPECT_EQ(v->note_count, 2u);
}

TEST(VoiceNote, StartGlidesOnlyFromASoundingVoice) {
  auto v = classic_voice();
  v->settings.osc[0].enabled = true;  // heard through Osc1's envelope
  v->settings.portamento = 0.5f;
  v->glide_freq = 100.0f;
  // Silent voice (every envelope idle at 0): the note starts on its pitch.
  synth_voice_start(*v, 69, 1.0f);
  EXPECT_FLOAT_EQ(v->glide_freq, 440.0f);
  // Sounding (the start opened the envelopes): the next note glides.
  synth_voice_start(*v, 81, 1.0f);
  EXPECT_FLOAT_EQ(v->glide_freq, 440.0f);
  EXPECT_FLOAT_EQ(v->target_freq, 880.0f);
}

TEST(VoiceNote, StartAndTheModulationStagesDoNotAllocate) {
  auto v = classic_voice();
  use_scale(*v, chromatic_with_period());
  v->settings.portamento = 0.01f;
  v->settings.glissando = true;
  v->settings.retrigger_at_scale_degrees = true;
  v->settings.drift = 1.0f;
  v->settings.mod_routes[0] = SynthModRoute{0.5f, 0, 5, 2, true};
  v->settings.mod_routes[1] = SynthModRoute{0.5f, 71, 33, 1, true};
  v->settings.mod_routes[2] = SynthModRoute{0.5f, 23, 11, 3, true};
  std::array<float, kModSums> m{};
  std::array<float, kLfoMatrixSize> matrix{};
  const auto run = [&](uint8_t key) {
    synth_voice_start(*v, key, 1.0f);
    for (int i = 0; i < 2000; ++i) {
      voice_glide_step(*v, voice_glide_time(*v));
      voice_mod_sums(*v, m);
      voice_envelopes_step(*v, m);
      voice_pitch_update(*v, m);
    }
    voice_lfo_modulation_matrix(*v, matrix);
    voice_glide_to_note(*v, 60);
  };
  run(60);  // warm-up: the thread's generator is seeded on first use
  testhost::AllocWatch::begin_counting();
  run(72);
  run(48);
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

// ---- Tuning master ----

TEST(VoiceTuningMaster, AnswersOfZeroOrLessFallBackOnTheScale) {
  const std::string path = MTS_STUB_LIBRARY;  // the stand-in tuning library of the client tests
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto reset = reinterpret_cast<MtsStubResetFn>(dlsym(lib, "mts_stub_reset"));
  const auto set_master = reinterpret_cast<MtsStubSetMasterFn>(dlsym(lib, "mts_stub_set_master"));
  const auto set_frequency = reinterpret_cast<MtsStubSetFrequencyFn>(dlsym(lib, "mts_stub_set_frequency"));
  ASSERT_TRUE(reset && set_master && set_frequency);
  reset();
  {
    const char* paths[] = {path.c_str()};
    auto v = classic_voice();
    v->tuning_link = dsp::mts_client_new(paths);
    ASSERT_NE(v->tuning_link, nullptr);

    // No master yet: the scale.
    set_frequency(69, 432.0);
    EXPECT_FLOAT_EQ(voice_key_frequency(*v, 69), 440.0f);
    set_master(true);
    EXPECT_FLOAT_EQ(voice_key_frequency(*v, 69), 432.0f);
    for (double answer : {0.0, -5.0}) {
      set_frequency(69, answer);
      EXPECT_FLOAT_EQ(voice_key_frequency(*v, 69), 440.0f) << answer;
      voice_glide_to_note(*v, 69);
      EXPECT_FLOAT_EQ(v->target_freq, 440.0f) << answer;
    }
    // The start and the glissando ask the master too.
    set_frequency(70, 500.0);
    synth_voice_start(*v, 70, 1.0f);
    EXPECT_FLOAT_EQ(v->target_freq, 500.0f);
  }
  reset();
  dlclose(lib);
}

}  // namespace
}  // namespace orvane::synth
