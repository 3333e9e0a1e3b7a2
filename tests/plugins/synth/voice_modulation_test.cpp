// The voice's modulation matrix (sums, curves, depth routes, the LFO display
// matrix) and its envelope and LFO drive, on hand-built voices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "common/dsp/envelope.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

constexpr uint8_t kConstant = 33;
constexpr uint8_t kLfo1 = 5;
constexpr uint8_t kLfo3 = 7;
constexpr uint8_t kFilter1Cutoff = 15;
constexpr uint8_t kFilter2Cutoff = 19;

SynthModRoute route(uint8_t source, uint8_t target, float depth, uint8_t curve = 0) {
  return SynthModRoute{depth, target, source, curve, std::fabs(depth) > 0.001f};
}

std::unique_ptr<SynthVoice> voice_with(const std::vector<SynthModRoute>& routes) {
  auto v = std::make_unique<SynthVoice>();
  for (std::size_t r = 0; r < routes.size(); ++r) v->settings.mod_routes[r] = routes[r];
  return v;
}

std::array<float, kModSums> sums_of(const SynthVoice& v) {
  std::array<float, kModSums> m{};
  m.fill(std::numeric_limits<float>::quiet_NaN());
  voice_mod_sums(v, m);
  return m;
}

TEST(RouteCurve, ShapesTheDepthKeepingItsSign) {
  const float kCurve1AtOne = 1.0f - std::exp(-3.0f);
  struct Case {
    uint8_t curve;
    float depth;
    float want;
  };
  const Case cases[] = {
      {0, 0.5f, 0.5f},           {0, -0.3f, -0.3f},  {1, 1.0f, kCurve1AtOne},
      {1, -1.0f, -kCurve1AtOne}, {2, 1.0f, 1.0f},    {2, -0.5f, -std::log(2.0f) / std::log(3.0f)},
      {3, 0.25f, 0.5f},          {3, -0.25f, -0.5f}, {4, 0.5f, 0.25f},
      {4, -0.5f, -0.25f},        {1, 0.0f, 0.0f},    {4, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(route_curve(c.curve, c.depth), c.want, 1e-6f) << "curve " << int(c.curve) << " depth " << c.depth;
  }
  EXPECT_NE(route_curve(1, 1.0f), 1.0f);
  for (uint8_t curve = 0; curve <= 4; ++curve) {
    EXPECT_TRUE(std::isnan(route_curve(curve, std::numeric_limits<float>::quiet_NaN()))) << int(curve);
  }
}

TEST(ModSources, ReadTheVoiceAndItsControllerCopy) {
  SynthVoice v;
  v.velocity = 0.8f;
  v.note = 72;
  v.bend = -0.5f;
  v.lfo_out = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  v.scene_lfo_in = {-0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f};
  v.amp_env_out = 0.7f;
  v.filter_env_out = 0.25f;
  v.note_random = -0.5f;
  v.note_alternate = -1.0f;
  v.gate = true;
  v.key_low = 0.1f;
  v.key_high = 0.9f;
  v.key_last = 0.5f;
  SynthParams& s = v.settings;
  s.mod_wheel = 0.11f;
  s.channel_pressure = 0.12f;
  s.breath = 0.13f;
  s.expression = 0.14f;
  s.sustain_pedal = 1.0f;
  s.note_pressure = 0.15f;
  s.note_brightness = 0.16f;
  s.release_velocity = 0.17f;
  s.note_volume = 0.18f;
  s.note_pan = -0.19f;
  const std::pair<uint8_t, float> cases[] = {
      {0, 0.8f},   {1, 0.2f},    {2, 0.11f},  {3, 0.12f},  {4, -0.5f},  {5, 0.1f},   {10, 0.6f},
      {11, 0.7f},  {12, 0.25f},  {14, -0.5f}, {15, 0.25f}, {16, -1.0f}, {17, 0.0f},  {26, 0.13f},
      {27, 0.14f}, {28, 1.0f},   {29, 0.15f}, {30, 1.0f},  {31, 0.16f}, {32, 0.17f}, {33, 1.0f},
      {34, 0.18f}, {35, -0.19f}, {36, -0.1f}, {41, -0.6f}, {42, 0.1f},  {43, 0.9f},  {44, 0.5f},
  };
  for (const auto& [code, want] : cases) EXPECT_FLOAT_EQ(voice_mod_source(v, code), want) << int(code);
  v.gate = false;
  EXPECT_EQ(voice_mod_source(v, 30), 0.0f);
}

TEST(ModSums, RoutesAddTheirShapedDepthToTheirTarget) {
  // Constant 1 through curve 4 at 0.5 adds 0.25; a second route to the same
  // target adds to it; inactive routes and routes without a target add nothing.
  SynthModRoute inactive = route(kConstant, 3, 0.9f);
  inactive.active = false;
  SynthModRoute no_target = route(kConstant, kSynthNoModTarget, 0.9f);
  const auto v = voice_with(
      {route(kConstant, 3, 0.5f, 4), route(kConstant, 3, -0.1f), inactive, no_target, route(kConstant, 58, 0.3f)});
  const auto m = sums_of(*v);
  EXPECT_FLOAT_EQ(m[3], 0.15f);
  EXPECT_FLOAT_EQ(m[58], 0.3f);  // summed, though no stage reads it
  for (std::size_t t = 0; t < kModSums; ++t) {
    if (t != 3 && t != 58) {
      EXPECT_EQ(m[t], 0.0f) << t;
    }
  }
}

TEST(ModSums, DepthTargetsModulateRouteDepthsInOnePass) {
  struct Case {
    const char* name;
    std::vector<SynthModRoute> routes;
    float want_cutoff;  // m[15]
    float want_depth1;  // m[71]
  };
  const Case cases[] = {
      // Mod2 raises Mod1's depth 0.8 by 0.5; the sum is limited to 1.
      {"raised and clamped", {route(kConstant, kFilter1Cutoff, 0.8f), route(kConstant, 71, 0.5f)}, 1.0f, 0.5f},
      // A later route's depth is modulated by an earlier one just as well.
      {"earlier modulates later", {route(kConstant, 72, 0.25f), route(kConstant, kFilter1Cutoff, 0.5f)}, 0.75f, 0.0f},
      // The effective depth 0 silences the route though its source is 1.
      {"cancelled", {route(kConstant, kFilter1Cutoff, 0.5f), route(kConstant, 71, -0.5f)}, 0.0f, -0.5f},
      // No chaining: Mod1 moves Mod2's depth, but Mod2 still adds its own
      // unmodulated depth (0.3, not 0.7) to Mod1's.
      {"no chain",
       {route(kConstant, 72, 0.4f), route(kConstant, 71, 0.3f), route(kConstant, kFilter1Cutoff, 0.0f)},
       0.0f,
       0.3f},
      // A route may modulate its own depth; its own contribution to the
      // depth target is not rerouted.
      {"self", {route(kConstant, 71, 0.5f)}, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    const auto m = sums_of(*voice_with(c.routes));
    EXPECT_FLOAT_EQ(m[kFilter1Cutoff], c.want_cutoff) << c.name;
    EXPECT_FLOAT_EQ(m[71], c.want_depth1) << c.name;
  }
}

TEST(ModRoutes, AnActiveLfoRouteReplacesTheHardWiredCutoffPath) {
  auto v = voice_with({route(kLfo1, kFilter1Cutoff, 0.1f)});
  EXPECT_TRUE(voice_has_route(*v, kLfo1, kFilter1Cutoff));
  EXPECT_FALSE(voice_has_route(*v, 6, kFilter2Cutoff));
  EXPECT_FALSE(voice_has_route(*v, kLfo1, kFilter2Cutoff));
  // Only the route's own share of the LFO reaches the cutoff sum.
  v->lfo_out[0] = 1.0f;
  EXPECT_FLOAT_EQ(sums_of(*v)[kFilter1Cutoff], 0.1f);
  v->settings.mod_routes[0].active = false;
  EXPECT_FALSE(voice_has_route(*v, kLfo1, kFilter1Cutoff));
}

TEST(LfoModulationMatrix, KeepsEachLfoRouteInItsOwnRow) {
  const auto at = [](uint8_t lfo_row, uint8_t target) { return lfo_row * kSynthModTargets + target; };
  struct Case {
    const char* name;
    std::vector<SynthModRoute> routes;
    std::vector<std::pair<std::size_t, float>> want;  // every other element 0
  };
  const Case cases[] = {
      {"no routes", {}, {}},
      {"curve 0", {route(kLfo3, kFilter1Cutoff, 0.5f)}, {{at(2, 15), 0.2f}}},
      {"curve 4", {route(kLfo3, kFilter1Cutoff, 0.5f, 4)}, {{at(2, 15), 0.1f}}},
      {"non-LFO sources never show", {route(0, 3, 0.5f), route(kConstant, 4, 0.5f)}, {}},
      {"depth raised to 1", {route(kLfo3, kFilter1Cutoff, 0.5f), route(kConstant, 71, 0.8f)}, {{at(2, 15), 0.4f}}},
      // An LFO route to a depth target shows in its column and also moves
      // the depth of the route it targets (Mod2: LFO3 → 3 at 0.2 + 0.5 × 0.5).
      {"LFO on a depth",
       {route(kLfo1, 72, 0.5f), route(kLfo3, 3, 0.2f)},
       {{at(0, 72), 0.25f}, {at(2, 3), 0.4f * 0.45f}}},
      {"same LFO and target add up",
       {route(kLfo3, kFilter1Cutoff, 0.5f), route(kLfo3, kFilter1Cutoff, 0.25f)},
       {{at(2, 15), 0.3f}}},
  };
  for (const Case& c : cases) {
    auto v = voice_with(c.routes);
    v->lfo_out = {0.5f, 0.0f, 0.4f, 0.0f, 0.0f, 0.0f};
    std::array<float, kLfoMatrixSize> out;
    out.fill(std::numeric_limits<float>::quiet_NaN());
    voice_lfo_modulation_matrix(*v, out);
    std::array<float, kLfoMatrixSize> want{};
    for (const auto& [i, x] : c.want) want[i] = x;
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], want[i], 1e-6f) << c.name << " element " << i;
  }
}

// ---- Envelope and LFO drive ----

SynthEnvelopeParams envelope_section(float attack, float decay, float sustain, float release) {
  SynthEnvelopeParams e;
  e.attack = attack;
  e.decay = decay;
  e.sustain = sustain;
  e.release = release;
  return e;
}

void expect_times(const dsp::EnvelopeGenerator& env, float a, float d, float s, float r, const char* what) {
  EXPECT_FLOAT_EQ(env.params().attack, a) << what;
  EXPECT_FLOAT_EQ(env.params().decay, d) << what;
  EXPECT_FLOAT_EQ(env.params().sustain, s) << what;
  EXPECT_FLOAT_EQ(env.params().release, r) << what;
}

TEST(VoiceEnvelopes, OscillatorEnvelopesFollowTheAmpEnvelopeAndItsSums) {
  auto v = std::make_unique<SynthVoice>();
  v->settings.amp_envelope = envelope_section(0.1f, 0.2f, 0.5f, 0.3f);
  v->settings.filter_envelope = envelope_section(1.0f, 1.0f, 1.0f, 1.0f);
  std::array<float, kModSums> m{};
  m[23] = 0.05f;  // Amp EG attack: all four
  m[25] = 0.75f;  // Amp EG sustain, clamped at 1
  m[83] = 0.5f;   // Osc1 EG attack only
  m[26] = -1.0f;  // release limited at 0
  m[27] = 0.25f;  // Filter EG attack
  voice_envelopes_step(*v, m);
  expect_times(v->env[kAmpEnv], 0.15f, 0.2f, 1.0f, 0.0f, "amp");
  expect_times(v->env[kOsc1Env], 0.65f, 0.2f, 1.0f, 0.0f, "osc1");
  expect_times(v->env[kOsc2Env], 0.15f, 0.2f, 1.0f, 0.0f, "osc2");
  expect_times(v->env[kOsc3Env], 0.15f, 0.2f, 1.0f, 0.0f, "osc3");
  expect_times(v->env[kFilterEnv], 1.25f, 1.0f, 1.0f, 1.0f, "filter");

  // With sections of their own, the oscillator envelopes take those.
  std::array<SynthEnvelopeParams, kSynthOscCount> own{envelope_section(1, 1, 0.1f, 1), envelope_section(2, 2, 0.2f, 2),
                                                      envelope_section(3, 3, 0.3f, 3)};
  v->settings.osc_envelopes = own;
  m = {};
  voice_envelopes_step(*v, m);
  expect_times(v->env[kOsc2Env], 2.0f, 2.0f, 0.2f, 2.0f, "own osc2");
}

TEST(VoiceEnvelopes, ConfigureCopiesTheSectionsWithTheirBytes) {
  auto v = std::make_unique<SynthVoice>();
  SynthParams p;
  p.amp_envelope = envelope_section(-1.0f, 0.2f, 1.5f, 0.3f);
  p.amp_envelope.uber_release = 2.0f;
  p.amp_envelope.attack_curve = 2;
  p.amp_envelope.release_curve = 1;
  p.amp_envelope.mode = true;
  p.amp_envelope.retrigger = true;
  p.amp_envelope.correct_analog = true;
  voice_configure_osc_envelopes(*v, p);
  for (std::size_t e : {kOsc1Env, kOsc2Env, kOsc3Env}) {
    const dsp::EnvelopeParams& got = v->env[e].params();
    expect_times(v->env[e], 0.0f, 0.2f, 1.0f, 0.3f, "from amp");
    EXPECT_EQ(got.release_tail, 1.0f);
    EXPECT_EQ(got.attack_curve, dsp::AttackCurve::Square);
    EXPECT_EQ(got.release_curve, dsp::FallCurve::Square);
    EXPECT_TRUE(got.analog);
    EXPECT_EQ(got.retrigger_mode, 1);
    EXPECT_TRUE(got.steep);
    EXPECT_FALSE(got.gated_release);
  }
  p.osc_envelopes = std::array<SynthEnvelopeParams, kSynthOscCount>{};
  (*p.osc_envelopes)[2] = envelope_section(0.5f, 0.5f, 0.5f, 0.5f);
  voice_configure_osc_envelopes(*v, p);
  expect_times(v->env[kOsc3Env], 0.5f, 0.5f, 0.5f, 0.5f, "own");
  EXPECT_FALSE(v->env[kOsc3Env].params().analog);
}

TEST(VoiceEnvelopes, GainsAreRelativeToTheLoudestEnvelope) {
  // Held levels: attack and decay 0 jump straight to the sustain.
  struct Case {
    const char* name;
    float amp;   // sustain of the Amp EG; below 0: never started (silent)
    float osc1;  // sustain of Osc1 EG, likewise
    float peak;
    float amp_gain;
    float osc1_gain;
  };
  const Case cases[] = {
      {"amp finished, osc1 sustains", -1.0f, 0.5f, 0.5f, 0.0f, 1.0f},
      {"both", 0.8f, 0.4f, 0.8f, 1.0f, 0.5f},
      {"all silent", -1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto v = std::make_unique<SynthVoice>();
    v->settings.amp_envelope = envelope_section(0.0f, 0.0f, std::max(c.amp, 0.0f), 0.0f);
    v->settings.osc_envelopes = std::array<SynthEnvelopeParams, kSynthOscCount>{
        envelope_section(0.0f, 0.0f, std::max(c.osc1, 0.0f), 0.0f), SynthEnvelopeParams{}, SynthEnvelopeParams{}};
    voice_envelopes_step(*v, {});  // takes the times
    if (c.amp >= 0.0f) dsp::envelope_note_on(v->env[kAmpEnv]);
    if (c.osc1 >= 0.0f) dsp::envelope_note_on(v->env[kOsc1Env]);
    const VoiceEnvelopeGains g = voice_envelopes_step(*v, {});
    EXPECT_FLOAT_EQ(g.peak, c.peak) << c.name;
    EXPECT_FLOAT_EQ(g.amp, c.amp_gain) << c.name;
    EXPECT_FLOAT_EQ(g.osc[0], c.osc1_gain) << c.name;
    EXPECT_EQ(g.osc[1], 0.0f) << c.name;
    EXPECT_FLOAT_EQ(v->amp_env_out, std::max(c.amp, 0.0f)) << c.name;
  }
}

TEST(VoiceLfoDrive, ModulatedParametersStayInTheirRanges) {
  auto v = std::make_unique<SynthVoice>();
  SynthLfoParams& l = v->settings.lfos[0];
  l.rate = 0.0f;
  l.amount = 0.5f;
  l.deform = 0.5f;
  l.start_phase = 0.75f;
  struct Case {
    float phase_sum;
    float rate_sum;
    float amount_sum;
    float deform_sum;
    float offset;
    float rate;
    float amount;
    float deform;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 0.0f, 0.0f, 0.25f, 0.001f, 0.5f, 0.5f},
      {-1.0f, 2.0f, 1.0f, -2.0f, -0.25f, 2.0f, 1.0f, -1.0f},
      {0.0f, -5.0f, -1.0f, 0.25f, 0.75f, 0.001f, 0.0f, 0.75f},
  };
  for (const Case& c : cases) {
    std::array<float, kModSums> m{};
    m[65] = c.phase_sum;
    m[35] = c.rate_sum;
    m[36] = c.amount_sum;
    m[37] = c.deform_sum;
    voice_envelopes_step(*v, m);
    EXPECT_FLOAT_EQ(v->lfo[0].phase_offset, c.offset) << c.phase_sum;
    EXPECT_FLOAT_EQ(v->lfo[0].rate, c.rate);
    EXPECT_FLOAT_EQ(v->lfo[0].amount, c.amount);
    EXPECT_FLOAT_EQ(v->lfo[0].deform, c.deform);
  }
  // Tempo sync runs at the division of the voice's tempo.
  l.sync_mode = true;
  l.sync_div = 2;  // one cycle per beat
  v->tempo = 90.0f;
  voice_envelopes_step(*v, {});
  EXPECT_FLOAT_EQ(v->lfo[0].rate, 1.5f);
}

// Runs a step-sequencer LFO for one cycle and records, per step entered,
// whether the Amp EG and the Filter EG restarted.
struct StepRestarts {
  std::vector<uint64_t> amp_steps;
  std::vector<uint64_t> filter_steps;
  bool osc_followed_amp = true;
};

StepRestarts run_step_sequence(uint16_t trig_amp, uint16_t trig_filter, bool mseg) {
  auto v = std::make_unique<SynthVoice>();
  SynthParams& s = v->settings;
  s.amp_envelope = envelope_section(10.0f, 0.0f, 1.0f, 0.0f);
  s.filter_envelope = envelope_section(10.0f, 0.0f, 1.0f, 0.0f);
  SynthLfoParams& l = s.lfos[1];  // LFO2
  l.shape = mseg ? 9 : 8;
  l.rate = 300.0f;  // 16 steps of 10 samples at 48 kHz
  l.amount = 1.0f;
  if (mseg) {
    s.mseg_retrig_amp = trig_amp;
    s.mseg_retrig_filter = trig_filter;
  } else {
    s.step_trig_amp = trig_amp;
    s.step_trig_filter = trig_filter;
  }
  dsp::Lfo& lfo = v->lfo[1];
  lfo.shape = mseg ? dsp::LfoShape::Mseg : dsp::LfoShape::StepSeq;
  lfo.mseg_loop_end = 16;  // 16 segments
  dsp::lfo_reset(lfo);
  voice_envelopes_step(*v, {});
  for (dsp::EnvelopeGenerator& e : v->env) dsp::envelope_note_on(e);

  StepRestarts out;
  std::array<float, kVoiceEnvelopes> before{};
  for (int i = 0; i < 200; ++i) {
    for (std::size_t e = 0; e < kVoiceEnvelopes; ++e) before[e] = v->env[e].attack_progress();
    voice_envelopes_step(*v, {});
    const uint64_t index = mseg ? lfo.mseg_segment : lfo.step_sequence.current_step;
    const auto restarted = [&](std::size_t e) { return v->env[e].attack_progress() < before[e]; };
    if (restarted(kAmpEnv)) out.amp_steps.push_back(index);
    if (restarted(kFilterEnv)) out.filter_steps.push_back(index);
    for (std::size_t e : {kOsc1Env, kOsc2Env, kOsc3Env}) out.osc_followed_amp &= restarted(e) == restarted(kAmpEnv);
  }
  return out;
}

TEST(VoiceLfoDrive, StepAndSegmentChangesRetriggerByTheirMasks) {
  for (bool mseg : {false, true}) {
    const StepRestarts amp_step0 = run_step_sequence(0x0001, 0x0000, mseg);
    EXPECT_FALSE(amp_step0.amp_steps.empty()) << mseg;
    for (uint64_t s : amp_step0.amp_steps) EXPECT_EQ(s, 0u) << mseg;
    EXPECT_TRUE(amp_step0.filter_steps.empty()) << mseg;
    EXPECT_TRUE(amp_step0.osc_followed_amp) << mseg;

    const StepRestarts filter_odd = run_step_sequence(0x0000, 0xAAAA, mseg);
    EXPECT_TRUE(filter_odd.amp_steps.empty()) << mseg;
    EXPECT_FALSE(filter_odd.filter_steps.empty()) << mseg;
    for (uint64_t s : filter_odd.filter_steps) EXPECT_EQ(s % 2, 1u) << mseg;
  }
}

}  // namespace
}  // namespace orvane::synth
