// The synthesizer voice's construction, note-off, finished test and render
// frame: half-band design, the initial state, envelope and LFO release, the
// note-start fade-in, the steal fade, the filter-rate rebuild of the
// oversampled path and its allocation behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <variant>
#include <vector>

#include "common/dsp/random.h"
#include "host/alloc_watch.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

using dsp::EnvelopeStage;
using dsp::FilterType;
using dsp::LfoEnvStage;
using orvane::testhost::AllocWatch;

constexpr float kRate = 48000.0f;

float filter_sample_rate(const dsp::Filter& f) {
  return std::visit([](const auto& s) { return s.sample_rate; }, f.state);
}

// |H(e^{jω})| of a tap list.
double magnitude(const std::array<float, kHalfbandTaps>& c, double omega) {
  std::complex<double> h = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) h += static_cast<double>(c[i]) * std::polar(1.0, -omega * i);
  return std::abs(h);
}

struct Block {
  std::vector<float> left, right;
  explicit Block(std::size_t n) : left(n, 1.0f), right(n, 1.0f) {}
};

// Renders n frames with no input and silent scene LFOs.
Block render(SynthVoice& v, std::size_t n) {
  Block out(n);
  static const std::vector<float> zeros(8192, 0.0f);
  std::array<std::span<const float>, kSynthLfoCount> scene;
  scene.fill(std::span<const float>(zeros.data(), n));
  voice_render(v, out.left, out.right, {}, {}, scene);
  return out;
}

// A voice holding a note: envelopes started, one oscillator audible.
std::unique_ptr<SynthVoice> sounding_voice(float rate = kRate) {
  auto v = synth_voice_new(rate);
  SynthParams& s = v->settings;
  s.volume = 0.8f;
  s.vca_level = 1.0f;
  s.vca_velocity_sense = 1.0f;
  s.pre_filter_gain = 1.0f;
  s.filter_lowcut = 20.0f;
  s.lowcut_slope = 1;
  s.osc[0].enabled = true;
  s.osc[0].level = 0.8f;
  s.osc[0].route = 1;
  s.osc[1].route = 1;
  s.osc[2].route = 1;
  s.osc[1].enabled = false;
  s.osc[2].enabled = false;
  s.noise.route = 1;
  s.noise.enabled = false;
  s.amp_envelope = {0.01f, 0.2f, 0.7f, 0.3f};
  dsp::EnvelopeParams ep;
  ep.attack = 0.001f;
  ep.decay = 0.2f;
  ep.sustain = 0.7f;
  ep.release = 0.3f;
  for (auto& env : v->env) {
    env.set_params(ep);
    dsp::envelope_note_on(env);
  }
  v->velocity = 1.0f;
  v->gate = true;
  v->in_use = true;
  v->note = 60;
  v->fade_in = 64;
  v->steal_fade = 1.0f;
  return v;
}

TEST(HalfbandDesign, TapsCentreZerosAndSum) {
  for (float gain : {1.0f, 2.0f}) {
    const auto c = halfband_design(gain);
    SCOPED_TRACE(gain);
    EXPECT_NEAR(c[31], 0.5f * gain, 1e-5f);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[62], 0.0f);
    float sum = 0.0f;
    for (std::size_t i = 0; i < kHalfbandTaps; ++i) {
      sum += c[i];
      if (i % 2 == 1 && i != 31) {
        EXPECT_EQ(c[i], 0.0f) << i;
      }
      EXPECT_NEAR(c[i], c[62 - i], 1e-7f) << i;  // linear phase
    }
    EXPECT_NEAR(sum, gain, 1e-5f);
  }
}

TEST(HalfbandDesign, PassesTheLowerBandAndRejectsImages) {
  const auto c = halfband_design(1.0f);
  for (double f : {0.0, 0.05, 0.1, 0.15}) EXPECT_NEAR(magnitude(c, 2.0 * std::numbers::pi * f), 1.0, 1e-3) << f;
  for (double f : {0.35, 0.4, 0.45, 0.5}) EXPECT_LT(magnitude(c, 2.0 * std::numbers::pi * f), 1e-3) << f;
}

TEST(SynthVoiceNew, InitialState) {
  auto v = synth_voice_new(44100.0f);
  EXPECT_EQ(v->osc[0].kind, dsp::OscillatorKind::Classic);
  EXPECT_EQ(v->osc[1].kind, dsp::OscillatorKind::Classic);
  EXPECT_EQ(v->osc[2].kind, dsp::OscillatorKind::Fm2);
  ASSERT_EQ(v->scale->cents.size(), 12u);
  EXPECT_EQ(v->scale->cents.back(), 1100.0f);
  EXPECT_EQ(v->scale_root, 60);
  // Every slot can change kind from its bank, built at the voice's rate.
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    EXPECT_EQ(v->osc_banks[k].sample_rate, 44100.0f);
    EXPECT_EQ(v->osc_banks[k].lent, v->osc[k].kind);
  }
  // Comb lines have their room: the main filters' for the oversampled rate.
  for (const dsp::Filter* f : {&v->filter1_left, &v->filter1_right, &v->filter2_left, &v->filter2_right})
    EXPECT_GE(f->spare_comb_line.capacity(), dsp::comb_line_length(88200.0f));
  for (const dsp::NoiseSource& unit : v->noise_units)
    EXPECT_GE(unit.filter().spare_comb_line.capacity(), dsp::comb_line_length(44100.0f));
  for (const dsp::Filter* f : {&v->filter1_left, &v->filter1_right, &v->filter2_left, &v->filter2_right,
                               &v->flavor[0].left, &v->flavor[1].right, &v->noise_units[7].filter()}) {
    EXPECT_EQ(dsp::filter_type(*f), FilterType::Lp24);
    EXPECT_EQ(filter_sample_rate(*f), 44100.0f);
  }
  EXPECT_EQ(v->flavor[0].cutoff, 8000.0f);
  EXPECT_EQ(v->flavor[1].resonance, 0.5f);
  EXPECT_EQ(v->flavor[1].mode, 0);
  for (const auto& env : v->env) {
    EXPECT_TRUE(env.idle());
    EXPECT_EQ(env.level(), 0.0f);
    EXPECT_EQ(env.sample_rate(), 44100.0f);
  }
  for (const auto& lfo : v->lfo) {
    EXPECT_EQ(lfo.env_stage, LfoEnvStage::Done);
    EXPECT_EQ(lfo.trigger, dsp::LfoTrigger::KeyTrigger);
    EXPECT_EQ(lfo.sample_rate, 44100.0f);
  }
  EXPECT_EQ(v->decimator_left.coefficients, halfband_design(1.0f));
  EXPECT_EQ(v->interpolators[3].coefficients, halfband_design(2.0f));
  EXPECT_EQ(v->filter_rate, 44100.0f);
  EXPECT_EQ(v->sample_rate, 44100.0f);
  EXPECT_EQ(v->glide_freq, 440.0f);
  EXPECT_EQ(v->target_freq, 440.0f);
  EXPECT_EQ(v->tempo, 120.0f);
  EXPECT_EQ(v->steal_fade, 1.0f);
  EXPECT_EQ(v->note_alternate, 1.0f);
  EXPECT_GE(v->note_random, -1.0f);
  EXPECT_LT(v->note_random, 1.0f);
  EXPECT_FALSE(v->gate || v->in_use || v->stolen);
  EXPECT_FALSE(v->tuning_link);
  EXPECT_TRUE(voice_envelopes_finished(*v));
}

TEST(SynthVoiceNew, NoteRandomIsTheThreadsNextBipolarDraw) {
  dsp::seed_thread_random(77);
  const float expected = dsp::random_bipolar();
  dsp::seed_thread_random(77);
  auto v = synth_voice_new(kRate);
  EXPECT_EQ(v->note_random, expected);
  auto w = synth_voice_new(kRate);
  EXPECT_NE(v->note_random, w->note_random);
}

TEST(SynthVoiceRelease, IdleVoiceOnlyDropsGates) {
  auto v = synth_voice_new(kRate);
  v->gate = true;
  synth_voice_release(*v);
  EXPECT_FALSE(v->gate);
  for (const auto& env : v->env) {
    EXPECT_TRUE(env.idle());
    EXPECT_FALSE(env.gate());
  }
  for (const auto& lfo : v->lfo) {
    EXPECT_EQ(lfo.env_stage, LfoEnvStage::Done);
    EXPECT_FALSE(lfo.gate);
  }
}

TEST(SynthVoiceRelease, EnvelopesReleaseFromTheirLevelGatedOnesWait) {
  auto v = sounding_voice();
  dsp::EnvelopeParams gated = v->env[kOsc2Env].params();
  gated.gated_release = true;
  v->env[kOsc2Env].set_params(gated);
  for (int i = 0; i < 2000; ++i)
    for (auto& env : v->env) dsp::envelope_step(env);
  std::array<float, kVoiceEnvelopes> levels{};
  for (std::size_t k = 0; k < kVoiceEnvelopes; ++k) levels[k] = v->env[k].level();
  const EnvelopeStage gated_stage = v->env[kOsc2Env].stage();

  synth_voice_release(*v);
  for (std::size_t k = 0; k < kVoiceEnvelopes; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(v->env[k].gate());
    if (k == kOsc2Env) {
      EXPECT_EQ(v->env[k].stage(), gated_stage);
    } else {
      EXPECT_EQ(v->env[k].stage(), EnvelopeStage::Release);
      EXPECT_EQ(v->env[k].release_start_level(), levels[k]);
      EXPECT_EQ(v->env[k].release_progress(), 0.0f);
    }
  }
  EXPECT_FALSE(voice_envelopes_finished(*v));

  // A second note-off keeps the releasing envelopes releasing, without a jump.
  for (int i = 0; i < 100; ++i) dsp::envelope_step(v->env[kAmpEnv]);
  const float level = v->env[kAmpEnv].level();
  synth_voice_release(*v);
  EXPECT_EQ(v->env[kAmpEnv].stage(), EnvelopeStage::Release);
  EXPECT_EQ(v->env[kAmpEnv].level(), level);
  EXPECT_LE(dsp::envelope_step(v->env[kAmpEnv]), level);
}

TEST(SynthVoiceRelease, LfoEnvelopesReleaseFromTheirOutput) {
  auto v = synth_voice_new(kRate);
  // LFO k stopped in stage k (Delay, Attack, Hold, Sustain, Release, Done).
  const std::array<LfoEnvStage, 6> stages = {LfoEnvStage::Delay,   LfoEnvStage::Attack,  LfoEnvStage::Hold,
                                             LfoEnvStage::Sustain, LfoEnvStage::Release, LfoEnvStage::Done};
  const std::array<float, 6> expected = {0.0f, 0.4f, 1.0f, 1.0f, (1.0f - 0.25f) * 0.8f, 0.3f};
  for (std::size_t k = 0; k < 6; ++k) {
    v->lfo[k].env_stage = stages[k];
    v->lfo[k].gate = true;
    v->lfo[k].env_progress = k == 1 ? 0.4f : 0.25f;
    v->lfo[k].env_release_level = k == 5 ? 0.3f : 0.8f;
  }
  synth_voice_release(*v);
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(v->lfo[k].gate);
    EXPECT_EQ(v->lfo[k].env_release_level, expected[k]);
    if (k < 5) {
      EXPECT_EQ(v->lfo[k].env_stage, LfoEnvStage::Release);
      EXPECT_EQ(v->lfo[k].env_progress, 0.0f);
    } else {
      EXPECT_EQ(v->lfo[k].env_stage, LfoEnvStage::Done);
    }
  }
}

// Only envelopes that reach the output hold a voice: an oscillator's while it
// is enabled and plays, the Amp EG while the noise plays (it scales nothing
// else). The Filter EG never does.
TEST(VoiceEnvelopesFinished, EnvelopesOfTheSourcesThatPlayDecide) {
  struct Case {
    const char* what;
    std::size_t active;  // envelope left running; kVoiceEnvelopes: none
    std::function<void(SynthParams&)> patch;
    bool finished;
  };
  const auto none = [](SynthParams&) {};
  const Case cases[] = {
      {"nothing running", kVoiceEnvelopes, none, true},
      {"Osc1 EG", kOsc1Env, none, false},
      {"Osc3 EG", kOsc3Env, none, false},
      {"Filter EG", kFilterEnv, none, true},
      {"Amp EG without noise", kAmpEnv, none, true},
      {"Amp EG with noise", kAmpEnv, [](SynthParams& s) { s.noise.enabled = true; }, false},
      {"Amp EG with muted noise", kAmpEnv, [](SynthParams& s) { s.noise.enabled = s.noise.mute = true; }, true},
      {"Osc2 EG, Osc2 disabled", kOsc2Env, [](SynthParams& s) { s.osc[1].enabled = false; }, true},
      {"Osc2 EG, Osc2 muted", kOsc2Env, [](SynthParams& s) { s.osc[1].mute = true; }, true},
      {"Osc2 EG, Osc1 soloed", kOsc2Env, [](SynthParams& s) { s.osc[0].solo = true; }, true},
      {"Osc2 EG, Osc2 soloed and muted", kOsc2Env, [](SynthParams& s) { s.osc[1].solo = s.osc[1].mute = true; }, false},
  };
  for (const Case& c : cases) {
    auto v = synth_voice_new(kRate);
    c.patch(v->settings);
    if (c.active < kVoiceEnvelopes) dsp::envelope_note_on(v->env[c.active]);
    EXPECT_EQ(voice_envelopes_finished(*v), c.finished) << c.what;
  }
  // A closed gate at level 0 in idle is finished; a held gate is not.
  auto v = synth_voice_new(kRate);
  dsp::envelope_note_on(v->env[kOsc1Env]);
  EXPECT_FALSE(voice_envelopes_finished(*v));
  dsp::envelope_note_off(v->env[kOsc1Env]);
  for (int i = 0; i < 10 && !v->env[kOsc1Env].idle(); ++i) dsp::envelope_step(v->env[kOsc1Env]);
  EXPECT_TRUE(voice_envelopes_finished(*v));
}

TEST(VoiceRender, EmptyViewsDoNothing) {
  auto v = sounding_voice();
  std::vector<float> left(4, 3.0f);
  const std::array<std::span<const float>, kSynthLfoCount> scene{};
  voice_render(*v, left, std::span<float>(), {}, {}, scene);
  EXPECT_EQ(left, std::vector<float>(4, 3.0f));
  EXPECT_EQ(v->fade_in, 64u);
  EXPECT_TRUE(v->in_use);
}

TEST(VoiceRender, FadeInStartsAtZeroAndEndsAfter64Samples) {
  auto v = sounding_voice();
  Block out = render(*v, 1);
  EXPECT_EQ(out.left[0], 0.0f);
  EXPECT_EQ(out.right[0], 0.0f);
  EXPECT_EQ(v->fade_in, 63u);
  render(*v, 63);
  EXPECT_EQ(v->fade_in, 0u);
  render(*v, 10);
  EXPECT_EQ(v->fade_in, 0u);
}

TEST(VoiceRender, StolenVoiceIsSilentAndFreeWithin5ms) {
  struct Case {
    float rate;
    std::size_t samples;  // 5 ms, rounded up
  };
  for (const Case c : {Case{48000.0f, 240}, Case{44100.0f, 221}, Case{96000.0f, 480}}) {
    SCOPED_TRACE(c.rate);
    auto v = sounding_voice(c.rate);
    v->fade_in = 0;
    render(*v, 100);
    v->stolen = true;
    const Block fading = render(*v, c.samples - 1);
    EXPECT_TRUE(v->in_use);
    EXPECT_GT(std::fabs(fading.left[c.samples / 2]), 0.0f);
    // The fade ends on the next sample; the rest of the block is silent.
    const Block rest = render(*v, 300);
    EXPECT_FALSE(v->in_use);
    EXPECT_EQ(v->steal_fade, 0.0f);
    for (std::size_t i = 0; i < rest.left.size(); ++i) {
      ASSERT_EQ(rest.left[i], 0.0f) << i;
      ASSERT_EQ(rest.right[i], 0.0f) << i;
    }
  }
}

TEST(VoiceRender, ReleasedVoiceEndsWhenItsEnvelopesHaveRunOut) {
  auto v = sounding_voice();
  synth_voice_release(*v);
  for (auto& env : v->env) {
    while (!env.idle()) dsp::envelope_step(env);
  }
  render(*v, 16);
  EXPECT_FALSE(v->in_use);
  // A held key keeps the voice even with idle envelopes.
  auto w = synth_voice_new(kRate);
  w->in_use = true;
  w->gate = true;
  render(*w, 16);
  EXPECT_TRUE(w->in_use);
}

TEST(VoiceRender, OversampleHasNoEffectWithoutFiltersOrFeedback) {
  std::array<Block, 2> out{Block(512), Block(512)};
  for (int os = 0; os < 2; ++os) {
    dsp::seed_thread_random(5);
    auto v = sounding_voice();
    v->settings.oversample = os == 1;
    v->settings.filter1.enabled = false;
    v->settings.filter2.enabled = false;
    v->settings.filter_feedback = 0.0f;
    v->settings.noise.enabled = true;
    v->settings.noise.level = 0.5f;
    out[os] = render(*v, 512);
    EXPECT_EQ(v->filter_rate, kRate);
  }
  EXPECT_EQ(out[0].left, out[1].left);
  EXPECT_EQ(out[0].right, out[1].right);
}

TEST(VoiceRender, FilterRateFollowsOversamplingAndSampleRate) {
  struct Case {
    bool f1, f2;
    float feedback;
    bool oversample;
    float rate;
  };
  for (const Case c : {Case{true, false, 0.0f, true, 2 * kRate}, Case{false, true, 0.0f, true, 2 * kRate},
                       Case{false, false, -0.3f, true, 2 * kRate}, Case{false, false, 0.0f, true, kRate},
                       Case{true, true, 0.5f, false, kRate}}) {
    auto v = sounding_voice();
    v->settings.filter1.enabled = c.f1;
    v->settings.filter2.enabled = c.f2;
    v->settings.filter_feedback = c.feedback;
    v->settings.oversample = c.oversample;
    v->feedback_memory = {0.25f, 0.25f};
    v->interpolators[0].history.fill(1.0f);
    render(*v, 1);
    EXPECT_EQ(v->filter_rate, c.rate);
    for (const dsp::Filter* f : {&v->filter1_left, &v->filter1_right, &v->filter2_left, &v->filter2_right})
      EXPECT_EQ(filter_sample_rate(*f), c.rate);
  }
  // A rate within 1 Hz of the wanted one keeps the filters; further off
  // rebuilds them.
  auto v = sounding_voice();
  v->settings.filter1.enabled = false;
  v->settings.filter2.enabled = false;
  v->filter_rate = kRate + 1.0f;
  render(*v, 1);
  EXPECT_EQ(v->filter_rate, kRate + 1.0f);
  v->filter_rate = kRate - 1.5f;
  render(*v, 1);
  EXPECT_EQ(v->filter_rate, kRate);
}

TEST(VoiceRender, RebuildClearsOversamplingHistoryAndFeedback) {
  auto v = sounding_voice();
  v->settings.filter1.enabled = true;
  v->settings.oversample = false;
  render(*v, 8);
  v->feedback_memory = {0.5f, -0.5f};
  for (auto& ip : v->interpolators) ip.history.fill(0.75f);
  v->decimator_left.history.fill(0.75f);
  v->settings.oversample = true;
  render(*v, 1);
  EXPECT_EQ(v->filter_rate, 2 * kRate);
  // Only the newest sample (silence here) has entered since the rebuild.
  for (auto& ip : v->interpolators)
    for (std::size_t k = 1; k < kHalfbandHistory; ++k) ASSERT_EQ(ip.history[k], 0.0f);
  for (std::size_t k = 2; k < kHalfbandTaps; ++k) ASSERT_EQ(v->decimator_left.history[k], 0.0f);
}

// Renders `n` frames of a sounding voice built after seeding the thread's
// generator, so voices built alike draw alike; `setup` adjusts the voice.
Block render_seeded(const std::function<void(SynthVoice&)>& setup, std::size_t n = 512) {
  dsp::seed_thread_random(11);
  auto v = sounding_voice();
  v->fade_in = 0;
  setup(*v);
  return render(*v, n);
}

float peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

TEST(VoiceRender, RoutesReachTheBusesOnceOrTwice) {
  // Filters off, so the section passes bus 1 (plus bus 2 by balance when split).
  auto route = [](uint8_t r) {
    return [r](SynthVoice& v) {
      v.settings.filter1.enabled = false;
      v.settings.filter2.enabled = false;
      v.settings.filter_balance = 0.0f;
      v.settings.osc[0].route = r;
    };
  };
  // All routes at 1: no split, and a source on both buses counts twice.
  const Block both = render_seeded(route(1));
  // Osc1 on bus 1 only: split, the same source at single level.
  const Block bus1 = render_seeded(route(0));
  // Osc1 on bus 2 only: split, bus 2 weighted by (balance + 1)/2.
  const Block bus2 = render_seeded(route(2));
  ASSERT_GT(peak(both.left), 0.01f);
  for (std::size_t i = 0; i < both.left.size(); ++i) {
    ASSERT_EQ(both.left[i], 2.0f * bus1.left[i]) << i;
    ASSERT_EQ(both.right[i], 2.0f * bus1.right[i]) << i;
    ASSERT_EQ(bus2.left[i], 0.5f * bus1.left[i]) << i;
  }
}

TEST(VoiceRender, PanAndWidth) {
  auto stereo_noise = [](float pan, float width) {
    return [pan, width](SynthVoice& v) {
      v.settings.osc[0].enabled = false;
      v.settings.noise.enabled = true;
      v.settings.noise.stereo = true;
      v.settings.noise.level = 0.5f;
      v.settings.pan = pan;
      v.settings.width = width;
    };
  };
  const Block centre = render_seeded(stereo_noise(0.0f, 0.0f));
  const Block left = render_seeded(stereo_noise(-1.0f, 0.0f));
  const Block mono = render_seeded(stereo_noise(0.0f, -1.0f));
  ASSERT_GT(peak(centre.left), 0.01f);
  ASSERT_NE(centre.left, centre.right);
  for (std::size_t i = 0; i < centre.left.size(); ++i) {
    ASSERT_EQ(left.right[i], 0.0f);
    // Centre: each side × 1/√2; hard left: the left side × √2.
    ASSERT_NEAR(left.left[i], 2.0f * centre.left[i], 1e-6f);
    ASSERT_EQ(mono.left[i], mono.right[i]);
    ASSERT_NEAR(mono.left[i], (centre.left[i] + centre.right[i]) / 2.0f, 1e-6f);
  }
}

TEST(VoiceRender, NoiseUnisonCountIsHeldTo1Through8) {
  auto unison = [](uint8_t u) {
    return [u](SynthVoice& v) {
      v.settings.osc[0].enabled = false;
      v.settings.noise.enabled = true;
      v.settings.noise.level = 0.5f;
      v.settings.noise.spread = 0.7f;
      v.settings.noise.unison = u;
    };
  };
  EXPECT_EQ(render_seeded(unison(0)).left, render_seeded(unison(1)).left);
  EXPECT_EQ(render_seeded(unison(9)).left, render_seeded(unison(8)).left);
  EXPECT_EQ(render_seeded(unison(255)).right, render_seeded(unison(8)).right);
  EXPECT_NE(render_seeded(unison(2)).left, render_seeded(unison(1)).left);
}

TEST(VoiceRender, FmAndRingModesWithADisabledPartner) {
  auto mode = [](uint8_t fm_mode, bool osc2) {
    return [fm_mode, osc2](SynthVoice& v) {
      v.settings.fm_mode = fm_mode;
      v.settings.fm_depth = 0.8f;
      for (auto& o : v.settings.osc) o.fm_depth = 1.0f;
      v.settings.osc[1].enabled = osc2;
      v.settings.osc[1].level = 0.0f;  // Osc2 acts only through Osc1
    };
  };
  const Block plain = render_seeded(mode(0, false));
  ASSERT_GT(peak(plain.left), 0.01f);
  // Osc2 → Osc1 (mode 7) and Ring 1 × 2 (mode 5) need Osc2.
  EXPECT_EQ(render_seeded(mode(7, false)).left, plain.left);
  EXPECT_EQ(render_seeded(mode(5, false)).left, plain.left);
  EXPECT_NE(render_seeded(mode(7, true)).left, render_seeded(mode(0, true)).left);
  EXPECT_NE(render_seeded(mode(5, true)).left, render_seeded(mode(0, true)).left);
}

// With a transparent filter the oversampled path returns the base-rate
// signal 31 samples later (the two 63-tap half-band stages at 2x).
TEST(VoiceRender, OversampledPathIsTheBaseRatePathDelayed) {
  auto sine = [](bool oversample) {
    return [oversample](SynthVoice& v) {
      dsp::oscillator_change_kind(v.osc[0], dsp::OscillatorKind::Sine);
      v.glide_freq = v.target_freq = 440.0f;
      v.settings.filter1.enabled = true;
      v.settings.filter1.cutoff = 20000.0f;
      v.settings.filter1.resonance = 0.7f;
      v.settings.filter1.filter_type = static_cast<uint8_t>(FilterType::Lp12);
      apply_filter1_settings(v, v.settings);
      v.settings.oversample = oversample;
    };
  };
  const Block base = render_seeded(sine(false), 4096);
  const Block over = render_seeded(sine(true), 4096);
  ASSERT_GT(peak(base.left), 0.05f);
  auto error = [&](std::size_t delay) {
    double e = 0.0, p = 0.0;
    for (std::size_t i = 2048; i < 4096; ++i) {
      const double d = over.left[i] - base.left[i - delay];
      e += d * d;
      p += static_cast<double>(base.left[i]) * base.left[i];
    }
    return std::sqrt(e / p);
  };
  EXPECT_LT(error(31), 0.02);
  EXPECT_GT(error(30), 2.0 * error(31));
  EXPECT_GT(error(32), 2.0 * error(31));
}

// A comb switched between the base and the oversampled rate is rebuilt each
// time as a comb of that rate, with its line of that rate and its settings:
// from the very first switch on, without allocating or freeing (the voice
// reserved the line for the longer rate).
TEST(VoiceRender, OversampleTogglesRebuildACombForEachRateWithoutAllocating) {
  auto v = sounding_voice();
  v->settings.filter1.enabled = true;
  v->settings.filter1.filter_type = static_cast<uint8_t>(FilterType::CombPlus);
  v->settings.filter1.cutoff = 500.0f;
  v->settings.filter1.resonance = 0.8f;
  std::vector<float> left(64), right(64);
  const std::vector<float> zeros(64, 0.0f);
  std::array<std::span<const float>, kSynthLfoCount> scene;
  scene.fill(zeros);

  AllocWatch::begin_counting();
  apply_filter1_settings(*v, v->settings);  // the first comb of the voice
  for (int round = 0; round < 6; ++round) {
    const bool os = round % 2 == 0;
    v->settings.oversample = os;
    voice_render(*v, left, right, {}, {}, scene);
    const float rate = os ? 2 * kRate : kRate;
    for (const dsp::Filter* f : {&v->filter1_left, &v->filter1_right}) {
      const auto* comb = std::get_if<dsp::CombFilter>(&f->state);
      ASSERT_NE(comb, nullptr) << round;
      EXPECT_EQ(comb->sample_rate, rate);
      EXPECT_EQ(comb->buffer.size(), dsp::comb_line_length(rate));
      EXPECT_EQ(dsp::filter_cutoff(*f), 500.0f);
      EXPECT_EQ(dsp::filter_resonance(*f), 0.8f);
    }
    for (float x : left) ASSERT_TRUE(std::isfinite(x));
  }
  AllocWatch::end_counting();
  EXPECT_EQ(AllocWatch::allocations(), 0u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
}

}  // namespace
}  // namespace orvane::synth
