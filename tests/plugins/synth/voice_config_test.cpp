// Voice configuration from a parameter snapshot: change detection (which
// components a snapshot reconfigures, and that unchanged ones keep running
// exactly like an untouched twin), the envelope, LFO and filter settings with
// their limits, tuning scales, the per-kind oscillator fields, the
// oscillator-only update's selective setters, the noise units and the flavor
// stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable.h"
#include "host/alloc_watch.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr uint8_t kClassic = 0, kSine = 1, kFm2 = 2, kWavetable = 3, kWindow = 4, kShNoise = 6, kString = 7, kFm3 = 8,
                  kAlias = 9, kTwist = 10;

// A one-frame sine table of 64 samples, shared by the tests.
dsp::WavetableHandle sine_table() {
  static const dsp::WavetableHandle table = [] {
    auto t = std::make_unique<dsp::Wavetable>();
    t->set_dimensions(64, 1);
    std::vector<float> frame(64);
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 64.0f);
    }
    t->frames.push_back(frame);
    dsp::wavetable_build_levels(*t);
    return dsp::wavetable_share(std::move(t));
  }();
  return table;
}

// A voice with real components at kRate whose settings copy is the record's
// initial values, so the first configuration applies every section that the
// patch sets.
std::unique_ptr<SynthVoice> bare_voice() {
  auto v = std::make_unique<SynthVoice>();
  v->sample_rate = kRate;
  for (dsp::Filter* f : {&v->filter1_left, &v->filter1_right, &v->filter2_left, &v->filter2_right}) {
    *f = dsp::filter_new(dsp::FilterType::Lp24, kRate);
  }
  for (dsp::Lfo& lfo : v->lfo) lfo = dsp::lfo_new(kRate);
  v->osc_tables[2] = sine_table();
  return v;
}

// A patch that differs from the initial values in every section.
SynthParams patch() {
  SynthParams p;
  p.osc[0].kind = kClassic;
  p.osc[0].unison_voices = 4;
  p.osc[0].unison_detune = 0.3f;
  p.osc[0].unison_spread = 0.5f;
  p.osc[0].shape = 0.5f;
  p.osc[0].pulse_width = 0.4f;
  p.osc[0].sub_level = 0.2f;
  p.osc[1].kind = kTwist;
  p.osc[1].unison_voices = 3;
  p.osc[1].unison_detune = 0.2f;
  p.osc[1].unison_spread = 0.7f;
  p.osc[1].shape = 0.3f;
  p.osc[1].skew = 0.4f;
  p.osc[2].kind = kWavetable;
  p.osc[2].unison_voices = 2;
  p.osc[2].shape = 0.0f;
  p.twist_aux_mix = 0.3f;
  p.amp_envelope = {0.01f, 0.2f, 0.7f, 0.3f, 0.0f, 1, 0, 0, false, false, false, false, false};
  p.filter_envelope = {0.02f, 0.1f, 0.5f, 0.2f, 0.0f, 1, 0, 0, false, false, false, false, false};
  for (size_t k = 0; k < kSynthLfoCount; ++k) {
    p.lfos[k].rate = 1.0f + static_cast<float>(k);
    p.lfos[k].amount = 0.5f;
  }
  p.mseg_nodes[1] = 0.5f;
  p.step_values[0] = 0.25f;
  p.filter1 = {1000.0f, 0.9f, 0.0f, 0.0f, 0.3f, 0.0f, 1, 0, true};
  p.filter2 = {3000.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 15, 0, true};
  p.noise.color = 0.4f;
  p.noise.filter_on = true;
  p.noise.filter_type = 1;
  p.noise.filter_cutoff = 5000.0f;
  p.noise.filter_resonance = 0.8f;
  p.flavor_type = 1;
  p.flavor_cutoff = 800.0f;
  p.flavor_resonance = 0.6f;
  return p;
}

// The patch applied to a bare voice, pitched and started, with the thread's
// generator seeded so two calls with one seed give identical twins.
std::unique_ptr<SynthVoice> configured_voice(const SynthParams& p, uint64_t seed = 1) {
  dsp::seed_thread_random(seed);
  auto v = bare_voice();
  voice_apply_params(*v, p);
  for (dsp::Oscillator& o : v->osc) dsp::oscillator_set_frequency(o, 220.0f);
  for (dsp::EnvelopeGenerator& e : v->env) dsp::envelope_note_on(e);
  for (dsp::Lfo& lfo : v->lfo) dsp::lfo_reset(lfo);
  return v;
}

// n samples of every stateful component, oscillators first.
std::vector<float> run(SynthVoice& v, int n, uint64_t seed) {
  dsp::seed_thread_random(seed);
  std::vector<float> out;
  for (int i = 0; i < n; ++i) {
    for (dsp::Oscillator& o : v.osc) {
      const auto [l, r] = dsp::oscillator_process(o, 0.0f, 0.0f, 0.0f);
      out.push_back(l);
      out.push_back(r);
    }
    for (dsp::Lfo& lfo : v.lfo) out.push_back(dsp::lfo_process(lfo));
    for (dsp::EnvelopeGenerator& e : v.env) out.push_back(dsp::envelope_step(e));
    // The smoothed kinds need their targets every sample, as in the render.
    const float x = std::sin(0.05f * static_cast<float>(i));
    for (dsp::Filter* f : {&v.filter1_left, &v.filter2_right, &v.noise_units[0].filter()}) {
      dsp::filter_set_params(*f, 1, dsp::filter_cutoff(*f), dsp::filter_resonance(*f));
    }
    out.push_back(dsp::filter_process(v.filter1_left, x));
    out.push_back(dsp::filter_process(v.filter2_right, x));
    out.push_back(dsp::noise_process(v.noise_units[0]));
  }
  return out;
}

// The oscillator samples of one slot within run()'s output.
std::vector<float> slot_of(const std::vector<float>& all, size_t slot) {
  constexpr size_t kStride = 2 * kSynthOscCount + kSynthLfoCount + kVoiceEnvelopes + 3;
  std::vector<float> out;
  for (size_t i = 0; i + kStride <= all.size(); i += kStride) {
    out.push_back(all[i + 2 * slot]);
    out.push_back(all[i + 2 * slot + 1]);
  }
  return out;
}

// Bitwise equality, for records holding NaN (which never compare equal).
template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(VoiceConfig, SameSnapshotLeavesEveryComponentRunningLikeAnUntouchedTwin) {
  const SynthParams p = patch();
  auto a = configured_voice(p);
  auto b = configured_voice(p);
  ASSERT_EQ(run(*a, 64, 7), run(*b, 64, 7));
  voice_apply_params(*a, SynthParams(p));
  EXPECT_EQ(run(*a, 256, 8), run(*b, 256, 8));
}

TEST(VoiceConfig, UnchangedKindIsNotRebuiltAndKeepsItsPhases) {
  // A Type change that maps to the same kind (Classic) reaches the voice as a
  // change of other fields only; the Classic slot keeps its unison phases.
  const SynthParams p = patch();
  auto a = configured_voice(p);
  auto b = configured_voice(p);
  ASSERT_EQ(run(*a, 100, 7), run(*b, 100, 7));
  SynthParams q = p;
  q.osc[0].level = 0.25f;
  q.osc[0].waveform = 0;
  voice_apply_params(*a, q);
  EXPECT_EQ(a->osc[0].kind, dsp::OscillatorKind::Classic);
  EXPECT_EQ(slot_of(run(*a, 256, 8), 0), slot_of(run(*b, 256, 8), 0));
}

// A scale no configuration gives a voice.
const std::shared_ptr<const dsp::TuningScale>& marker_scale() {
  static const auto scale = std::make_shared<const dsp::TuningScale>(dsp::TuningScale{"mark", {0.0f, 1200.0f}, 1});
  return scale;
}

// Sentinel values written into the components; a configuration step that runs
// overwrites its component's sentinel.
void mark(SynthVoice& v) {
  for (size_t e : {size_t{kAmpEnv}, size_t{kFilterEnv}}) {
    dsp::EnvelopeParams ep = v.env[e].params();
    ep.attack = 77.0f;
    v.env[e].set_params(ep);
  }
  for (dsp::Lfo& lfo : v.lfo) lfo.rate = 777.0f;
  dsp::filter_set_cutoff(v.filter1_left, 1234.0f);
  dsp::filter_set_cutoff(v.filter2_right, 1234.0f);
  std::get<dsp::ClassicOscillator>(v.osc[0].state).pulse_width = 0.77f;
  v.noise_units[7].set_color(0.123f);
  v.flavor[1].cutoff = 1.0f;
  v.scale = marker_scale();
}

struct Touched {
  bool amp = false;
  bool filter_env = false;
  std::array<bool, kSynthLfoCount> lfo{};
  bool filters = false;
  bool osc = false;
  bool noise = false;
  bool flavor = false;
  bool scale = false;
  bool operator==(const Touched&) const = default;
};

Touched touched(const SynthVoice& v) {
  Touched t;
  t.amp = v.env[kAmpEnv].params().attack != 77.0f;
  t.filter_env = v.env[kFilterEnv].params().attack != 77.0f;
  for (size_t k = 0; k < kSynthLfoCount; ++k) t.lfo[k] = v.lfo[k].rate != 777.0f;
  const bool f1 = dsp::filter_cutoff(v.filter1_left) != 1234.0f;
  const bool f2 = dsp::filter_cutoff(v.filter2_right) != 1234.0f;
  EXPECT_EQ(f1, f2) << "the four filters are configured together";
  t.filters = f1;
  t.osc = std::get<dsp::ClassicOscillator>(v.osc[0].state).pulse_width != 0.77f;
  t.noise = v.noise_units[7].color() != 0.123f;
  t.flavor = v.flavor[1].cutoff != 1.0f;
  t.scale = v.scale != marker_scale();
  return t;
}

std::string describe(const Touched& t) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (on) s += std::string(name) + " ";
  };
  add(t.amp, "amp");
  add(t.filter_env, "filter_env");
  for (size_t k = 0; k < kSynthLfoCount; ++k) add(t.lfo[k], ("lfo" + std::to_string(k + 1)).c_str());
  add(t.filters, "filters");
  add(t.osc, "osc");
  add(t.noise, "noise");
  add(t.flavor, "flavor");
  add(t.scale, "scale");
  return s.empty() ? "nothing" : s;
}

TEST(VoiceConfig, EachSectionChangeReconfiguresOnlyItsComponents) {
  constexpr std::array<bool, 6> kAllLfos{true, true, true, true, true, true};
  struct Case {
    const char* name;
    std::function<void(SynthParams&)> change;
    Touched expect;
  };
  const std::vector<Case> cases = {
      {"identical", [](SynthParams&) {}, {}},
      {"per-note controller only", [](SynthParams& p) { p.note_pressure = 0.8f; }, {}},
      {"amp attack", [](SynthParams& p) { p.amp_envelope.attack = 0.5f; }, {.amp = true}},
      {"osc envelopes appear", [](SynthParams& p) { p.osc_envelopes.emplace(); }, {.amp = true}},
      {"filter env decay", [](SynthParams& p) { p.filter_envelope.decay = 0.5f; }, {.filter_env = true}},
      {"lfo3 rate", [](SynthParams& p) { p.lfos[2].rate = 9.0f; }, {.lfo = {false, false, true, false, false, false}}},
      {"one mseg node", [](SynthParams& p) { p.mseg_nodes[5] = -0.5f; }, {.lfo = kAllLfos}},
      {"mseg loop mode", [](SynthParams& p) { p.mseg_loop_mode = 2; }, {.lfo = kAllLfos}},
      {"one step value", [](SynthParams& p) { p.step_values[3] = 0.75f; }, {.lfo = kAllLfos}},
      {"step shuffle", [](SynthParams& p) { p.step_shuffle = 0.3f; }, {.lfo = kAllLfos}},
      {"filter lowcut", [](SynthParams& p) { p.filter_lowcut = 80.0f; }, {.filters = true}},
      {"lowcut slope", [](SynthParams& p) { p.lowcut_slope = 3; }, {.filters = true}},
      {"filter2 drive", [](SynthParams& p) { p.filter2.drive = 0.6f; }, {.filters = true}},
      {"osc2 level", [](SynthParams& p) { p.osc[1].level = 0.5f; }, {.osc = true}},
      {"twist aux mix", [](SynthParams& p) { p.twist_aux_mix = 0.9f; }, {.osc = true}},
      {"wavetable keytrack", [](SynthParams& p) { p.wavetable_keytrack = 0.5f; }, {.osc = true}},
      {"noise color", [](SynthParams& p) { p.noise.color = 0.9f; }, {.noise = true}},
      {"flavor resonance", [](SynthParams& p) { p.flavor_resonance = 2.0f; }, {.flavor = true}},
      {"root note", [](SynthParams& p) { p.root_note = 62; }, {.scale = true}},
      {"tuning scale", [](SynthParams& p) { p.tuning_scale = 3; }, {.scale = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SynthParams base = patch();
    auto v = configured_voice(base);
    mark(*v);
    SynthParams next = base;
    c.change(next);
    voice_apply_params(*v, next);
    const Touched got = touched(*v);
    EXPECT_EQ(got, c.expect) << "reconfigured: " << describe(got) << "; expected: " << describe(c.expect);
    EXPECT_EQ(v->settings.note_pressure, next.note_pressure);
    EXPECT_EQ(v->settings.osc, next.osc);
  }
}

TEST(VoiceConfig, NanFieldAlwaysCountsAsChanged) {
  SynthParams base = patch();
  base.osc[0].fine = kNaN;
  base.lfos[3].amount = kNaN;
  base.filter1.key_track = kNaN;
  auto v = configured_voice(base);
  mark(*v);
  voice_apply_params(*v, base);
  Touched expect;
  expect.osc = true;
  expect.lfo[3] = true;
  expect.filters = true;
  const Touched got = touched(*v);
  EXPECT_EQ(got, expect) << describe(got);
}

// Every section changed at once, then, snapshot after snapshot, every
// oscillator kind in every slot, every built-in scale and root, a Scala scale
// in and out, and every filter type in both filters and the noise filter
// (the combs too): a voice as the engine builds it reconfigures without one
// allocation or free, through the full comparison and the single-section
// updates alike.
TEST(VoiceConfig, ReconfigurationNeverAllocatesOrFrees) {
  const SynthParams base = patch();
  dsp::seed_thread_random(1);
  auto v = synth_voice_new(kRate);
  for (auto& t : v->osc_tables) t = sine_table();
  voice_apply_params(*v, base);
  SynthParams next = base;
  next.amp_envelope.decay = 0.4f;
  next.filter_envelope.sustain = 0.2f;
  for (auto& l : next.lfos) l.deform = 0.5f;
  next.mseg_nodes[9] = 0.1f;
  next.step_values[9] = 0.1f;
  next.filter1.cutoff = 2000.0f;
  next.filter2.resonance = 1.5f;
  for (auto& o : next.osc) {
    o.shape = 0.6f;
    o.unison_detune = 0.5f;
    o.unison_spread = 0.2f;
  }
  next.noise.color = 0.2f;
  next.flavor_type = 2;
  SynthParams third = next;
  for (auto& o : third.osc) o.skew = 0.1f;
  // The snapshots of the sweep, made before counting; the Scala scale lives
  // on here as the scale library keeps it.
  const auto scala = std::make_shared<const dsp::TuningScale>(dsp::TuningScale{"scala", {0.0f, 700.0f, 1200.0f}, 52});
  std::vector<SynthParams> sweep;
  const std::size_t types = dsp::kFilterTypeCodes.size();
  for (std::size_t i = 0; i < types; ++i) {
    SynthParams s = third;
    for (std::size_t n = 0; n < kSynthOscCount; ++n) {
      s.osc[n].kind = static_cast<uint8_t>(dsp::kOscillatorKinds[(i + 4 * n) % std::size(dsp::kOscillatorKinds)]);
    }
    s.tuning_scale = static_cast<uint8_t>(i % 12);
    s.root_note = static_cast<uint8_t>(40 + i);
    if (i % 3 == 1) s.custom_scale = scala;
    s.filter1.filter_type = static_cast<uint8_t>(dsp::kFilterTypeCodes[i]);
    s.filter2.filter_type = static_cast<uint8_t>(dsp::kFilterTypeCodes[types - 1 - i]);
    s.noise.filter_type = static_cast<uint8_t>(dsp::kFilterTypeCodes[(7 * i) % types]);
    sweep.push_back(s);
  }

  testhost::AllocWatch::begin_counting();
  voice_apply_params(*v, next);
  voice_update_oscillators(*v, third);
  voice_update_amp_envelope(*v, third);
  voice_update_lfo(*v, third, 2);
  for (int round = 0; round < 2; ++round) {
    for (const SynthParams& s : sweep) voice_apply_params(*v, s);
    for (const SynthParams& s : sweep) {
      voice_update_oscillators(*v, s);
      voice_update_tuning(*v, s);
      apply_filter1_settings(*v, s);
      apply_filter2_settings(*v, s);
      for (dsp::NoiseSource& unit : v->noise_units) noise_source_configure(unit, s.noise);
    }
  }
  testhost::AllocWatch::end_counting();
  EXPECT_EQ(testhost::AllocWatch::allocations(), 0u) << testhost::AllocWatch::mechanism();
  EXPECT_EQ(testhost::AllocWatch::frees(), 0u) << testhost::AllocWatch::mechanism();
  EXPECT_EQ(v->osc[0].kind, dsp::kOscillatorKinds[(types - 1) % std::size(dsp::kOscillatorKinds)]);
}

TEST(VoiceConfig, EnvelopeSettingsAreLimited) {
  struct Case {
    SynthEnvelopeParams in;
    float attack, decay, sustain, release, tail;
  };
  const Case cases[] = {
      {{0.1f, 0.2f, 0.5f, 0.3f, 0.4f}, 0.1f, 0.2f, 0.5f, 0.3f, 0.4f},
      {{-1.0f, kNaN, 1.5f, -0.1f, 2.0f}, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {{kNaN, 5.0f, -0.5f, kNaN, -1.0f}, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto v = bare_voice();
    SynthParams p = patch();
    p.amp_envelope = c.in;
    voice_update_amp_envelope(*v, p);
    const dsp::EnvelopeParams& e = v->env[kAmpEnv].params();
    EXPECT_EQ(e.attack, c.attack);
    EXPECT_EQ(e.decay, c.decay);
    EXPECT_EQ(e.sustain, c.sustain);
    EXPECT_EQ(e.release, c.release);
    EXPECT_EQ(e.release_tail, c.tail);
    EXPECT_TRUE(same_bits(v->settings.amp_envelope, p.amp_envelope));
  }
}

TEST(VoiceConfig, EnvelopeBytesAndFlagsMapOntoTheGenerator) {
  auto v = bare_voice();
  SynthParams p = patch();
  p.filter_envelope = {0.1f, 0.1f, 0.5f, 0.1f, 0.0f, 2, 1, 2, true, true, true, true, true};
  voice_apply_params(*v, p);
  const dsp::EnvelopeParams& e = v->env[kFilterEnv].params();
  EXPECT_EQ(e.attack_curve, dsp::AttackCurve::Square);
  EXPECT_EQ(e.decay_curve, dsp::FallCurve::Square);
  EXPECT_EQ(e.release_curve, dsp::FallCurve::Cube);
  EXPECT_TRUE(e.analog);
  EXPECT_EQ(e.retrigger_mode, 1);
  EXPECT_TRUE(e.tempo_sync);
  EXPECT_TRUE(e.gated_release);
  EXPECT_TRUE(e.steep);
}

TEST(VoiceConfig, LfoSettingsAreLimitedAndOnlyTheChosenLfoIsUpdated) {
  auto v = configured_voice(patch());
  SynthParams p = patch();
  SynthLfoParams& l = p.lfos[4];
  l = {0.0f, 0.37f, 3.0f, -1.0f, -2.0f, 0.5f, 0.25f, 1.5f, 0.125f, 1.2f, 7, 5, 9, 2, true, true, true, true};
  p.lfos[0].rate = 42.0f;  // not LFO 5: must not arrive
  voice_update_lfo(*v, p, 4);
  const dsp::Lfo& lfo = v->lfo[4];
  EXPECT_EQ(lfo.rate, 0.001f);
  EXPECT_EQ(lfo.amount, 0.37f);
  EXPECT_EQ(lfo.deform, 1.0f);
  EXPECT_EQ(lfo.env_delay, 0.0f);
  EXPECT_EQ(lfo.env_attack, 0.0f);
  EXPECT_EQ(lfo.env_hold, 0.5f);
  EXPECT_EQ(lfo.env_decay, 0.25f);
  EXPECT_EQ(lfo.env_sustain, 1.0f);
  EXPECT_EQ(lfo.env_release, 0.125f);
  EXPECT_EQ(lfo.start_phase, 1.0f);
  EXPECT_EQ(lfo.deform_type, 2);
  EXPECT_EQ(lfo.sync_division, 5);
  EXPECT_EQ(lfo.shape, dsp::LfoShape::Mseg);
  EXPECT_EQ(lfo.trigger, dsp::LfoTrigger::Random);
  EXPECT_EQ(lfo.sync_mode, dsp::LfoSyncMode::Tempo);
  EXPECT_TRUE(lfo.unipolar);
  EXPECT_TRUE(lfo.env_tempo_sync);
  EXPECT_EQ(v->settings.lfos[4], p.lfos[4]);
  EXPECT_EQ(v->lfo[0].rate, 1.0f);
  EXPECT_EQ(v->settings.lfos[0].rate, 1.0f);

  p.lfos[2].rate = kNaN;
  p.lfos[2].deform = -4.0f;
  p.lfos[2].start_phase = -0.5f;
  voice_update_lfo(*v, p, 2);
  EXPECT_EQ(v->lfo[2].rate, 0.001f);
  EXPECT_EQ(v->lfo[2].deform, -1.0f);
  EXPECT_EQ(v->lfo[2].start_phase, 0.0f);

  for (size_t k : {size_t{6}, size_t{100}}) {
    mark(*v);
    const SynthParams before = v->settings;
    voice_update_lfo(*v, p, k);
    EXPECT_EQ(touched(*v), Touched{});
    EXPECT_TRUE(same_bits(v->settings.lfos, before.lfos));
  }
}

TEST(VoiceConfig, StepSequenceAndMsegReachAllSixLfos) {
  auto v = configured_voice(patch());
  SynthParams p = patch();
  p.step_values[15] = -0.5f;
  p.step_loop_start = 2;
  p.step_loop_end = 9;
  p.step_shuffle = 0.4f;
  p.mseg_nodes[127] = 0.75f;
  p.mseg_curves[126] = 15;
  p.mseg_loop_start = 3;
  p.mseg_loop_end = 60;
  p.mseg_loop_mode = 1;
  voice_apply_params(*v, p);
  for (const dsp::Lfo& lfo : v->lfo) {
    EXPECT_EQ(lfo.step_sequence.steps, p.step_values);
    EXPECT_EQ(lfo.step_sequence.first_step, 2u);
    EXPECT_EQ(lfo.step_sequence.last_step, 9u);
    EXPECT_EQ(lfo.step_sequence.swing, 0.4f);
    EXPECT_EQ(lfo.mseg_nodes, p.mseg_nodes);
    EXPECT_EQ(lfo.mseg_curves[126], dsp::MsegCurve::Bump);
    EXPECT_EQ(lfo.mseg_loop_start, 3u);
    EXPECT_EQ(lfo.mseg_loop_end, 60u);
    EXPECT_EQ(lfo.mseg_loop_mode, dsp::MsegLoopMode::OneShot);
  }
}

TEST(VoiceConfig, FilterSettingsFollowTheKindTheTypeGives) {
  struct Case {
    uint8_t type;
    dsp::FilterKind kind;
    float resonance, drive, feedback_drive;
    dsp::FilterSubtype subtype;
  };
  // In: cutoff 700, resonance 1.2, drive 0.4, feedback drive 0.6, subtype 3.
  const Case cases[] = {
      {1, dsp::FilterKind::DrivenSvf, 1.2f, 0.4f, 0.0f, dsp::FilterSubtype::Asymmetric},
      {15, dsp::FilterKind::Biquad, 1.2f, 0.4f, 0.0f, dsp::FilterSubtype::Asymmetric},
      {12, dsp::FilterKind::DiodeLadder, 1.2f, 0.4f, 0.6f, dsp::FilterSubtype::Asymmetric},
      {22, dsp::FilterKind::VintageLadder, 1.2f, 0.4f, 0.6f, dsp::FilterSubtype::Asymmetric},
      {32, dsp::FilterKind::TriPole, 1.2f, 0.4f, 0.0f, dsp::FilterSubtype::Asymmetric},
      {48, dsp::FilterKind::Notch24, 1.2f, 0.0f, 0.0f, dsp::FilterSubtype::Asymmetric},
      {33, dsp::FilterKind::SampleHold, 0.0f, 0.0f, 0.0f, dsp::FilterSubtype::Clean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    auto v = bare_voice();
    SynthParams p = patch();
    p.filter1 = {700.0f, 1.2f, 0.0f, 0.0f, 0.4f, 0.6f, c.type, 3, true};
    voice_apply_params(*v, p);
    for (const dsp::Filter* f : {&v->filter1_left, &v->filter1_right}) {
      EXPECT_EQ(f->kind(), c.kind);
      EXPECT_EQ(dsp::filter_cutoff(*f), 700.0f);
      EXPECT_EQ(dsp::filter_resonance(*f), c.resonance);
      EXPECT_EQ(dsp::filter_drive(*f), c.drive);
      EXPECT_EQ(dsp::filter_feedback_drive(*f), c.feedback_drive);
      EXPECT_EQ(dsp::filter_subtype(*f), c.subtype);
    }
    // Filter2 keeps its own section.
    EXPECT_EQ(v->filter2_left.kind(), dsp::FilterKind::Biquad);
    EXPECT_EQ(dsp::filter_cutoff(v->filter2_left), 3000.0f);
  }
}

TEST(VoiceConfig, Notch24NeverTakesDriveAndSampleHoldNeverTakesResonance) {
  auto v = bare_voice();
  SynthParams p = patch();
  p.filter1 = {700.0f, 1.2f, 0.0f, 0.0f, 0.4f, 0.0f, 48, 0, true};
  p.filter2 = {900.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 33, 0, true};
  voice_apply_params(*v, p);
  p.filter1.drive = 0.9f;
  p.filter2.resonance = 3.0f;
  p.filter2.cutoff = 1100.0f;
  voice_apply_params(*v, p);
  EXPECT_EQ(v->settings.filter1.drive, 0.9f);
  EXPECT_EQ(dsp::filter_drive(v->filter1_left), 0.0f);
  EXPECT_EQ(dsp::filter_drive(v->filter1_right), 0.0f);
  EXPECT_EQ(v->settings.filter2.resonance, 3.0f);
  EXPECT_EQ(dsp::filter_resonance(v->filter2_left), 0.0f);
  EXPECT_EQ(dsp::filter_cutoff(v->filter2_right), 1100.0f);
}

TEST(VoiceConfig, BuiltInScaleTakesTheRootNote) {
  auto v = bare_voice();
  SynthParams p = patch();
  p.tuning_scale = 6;
  p.root_note = 62;
  voice_apply_params(*v, p);
  // The shared built-in scale itself, pinned to the root note.
  EXPECT_EQ(v->scale, dsp::shared_builtin_scale(6));
  EXPECT_EQ(v->scale->name, "5-Limit JI");
  EXPECT_EQ(v->scale->cents.size(), 8u);
  EXPECT_EQ(v->scale_root, 62);
  EXPECT_EQ(voice_key_frequency(*v, 62), dsp::note_to_frequency(*v->scale, 62, 62));
  EXPECT_FLOAT_EQ(voice_key_frequency(*v, 62), dsp::note_to_frequency(dsp::equal_temperament_scale(12), 62));

  // An unchanged tuning without a custom scale leaves the scale alone.
  v->scale = marker_scale();
  voice_apply_params(*v, p);
  EXPECT_EQ(v->scale, marker_scale());

  // The tuning update rebuilds without comparing, and copies only the
  // tuning fields into the voice's copy.
  SynthParams q = p;
  q.volume = 0.5f;
  voice_update_tuning(*v, q);
  EXPECT_EQ(v->scale, dsp::shared_builtin_scale(6));
  EXPECT_EQ(v->settings.volume, p.volume);
  q.tuning_scale = 200;
  q.root_note = 48;
  voice_update_tuning(*v, q);
  EXPECT_EQ(v->scale->name, "12-TET");
  EXPECT_EQ(v->scale_root, 48);
  EXPECT_EQ(v->settings.tuning_scale, 200);
  EXPECT_EQ(v->settings.root_note, 48);
}

TEST(VoiceConfig, CustomScaleIsTakenEveryTimeWithItsOwnRoot) {
  auto custom = std::make_shared<dsp::TuningScale>();
  custom->name = "custom";
  custom->cents = {0.0f, 500.0f, 1200.0f};
  custom->root_note = 50;
  auto v = bare_voice();
  SynthParams p = patch();
  p.root_note = 70;
  p.custom_scale = custom;
  voice_apply_params(*v, p);
  EXPECT_EQ(v->scale, custom);
  EXPECT_EQ(v->scale_root, 50);
  EXPECT_EQ(custom.use_count(), 4);  // here, p, the voice's settings copy and its scale

  v->scale = marker_scale();
  voice_apply_params(*v, p);
  EXPECT_EQ(v->scale, custom);

  SynthParams without = p;
  without.custom_scale.reset();
  voice_apply_params(*v, without);
  EXPECT_EQ(custom.use_count(), 2);
  EXPECT_EQ(v->scale, dsp::shared_builtin_scale(0));
  EXPECT_EQ(v->scale_root, 70);
}

// One slot's settings applied to a bare voice; the slot's oscillator.
const dsp::Oscillator& configured_slot(SynthVoice& v, const std::function<void(SynthParams&)>& set) {
  SynthParams p = patch();
  set(p);
  voice_apply_params(v, p);
  return v.osc[0];
}

TEST(VoiceConfig, OscillatorKindFieldsAreConvertedPerKind) {
  struct Case {
    const char* name;
    std::function<void(SynthParams&)> set;
    std::function<void(const dsp::Oscillator&)> check;
  };
  const std::vector<Case> cases = {
      {"classic waveform 4 stays", [](SynthParams& p) { p.osc[0].waveform = 4; },
       [](const dsp::Oscillator& o) { EXPECT_EQ(std::get<dsp::ClassicOscillator>(o.state).shape, 4); }},
      {"classic waveform 7 becomes triangle, sub, width, sync",
       [](SynthParams& p) {
         p.osc[0].waveform = 7;
         p.osc[0].sub_octave = 1;
         p.osc[0].sub_level = 1.5f;
         p.osc[0].pulse_width = 0.0f;
         p.osc[0].sync = 100.0f;
         p.osc[0].unison_voices = 0;
       },
       [](const dsp::Oscillator& o) {
         const auto& c = std::get<dsp::ClassicOscillator>(o.state);
         EXPECT_EQ(c.shape, 3);
         EXPECT_EQ(c.sub_octave, -2);
         EXPECT_EQ(c.sub_level, 1.0f);
         EXPECT_EQ(c.pulse_width, 0.01f);
         EXPECT_EQ(c.sync_semitones, 60.0f);
         EXPECT_EQ(c.voice_count, 1u);
       }},
      {"classic sub octave 0 is one octave down", [](SynthParams& p) { p.osc[0].sub_octave = 0; },
       [](const dsp::Oscillator& o) { EXPECT_EQ(std::get<dsp::ClassicOscillator>(o.state).sub_octave, -1); }},
      {"sine",
       [](SynthParams& p) {
         p.osc[0].kind = kSine;
         p.osc[0].pm_mode = true;
         p.osc[0].shaper = 40;
         p.osc[0].sine_lowcut = 5.0f;
         p.osc[0].sine_highcut = 3000.0f;
       },
       [](const dsp::Oscillator& o) {
         const auto& s = std::get<dsp::SineOscillator>(o.state);
         EXPECT_TRUE(s.phase_modulation);
         EXPECT_EQ(s.shaper, 31);
         EXPECT_EQ(s.lowcut, 20.0f);
         EXPECT_EQ(s.highcut, 3000.0f);
       }},
      {"fm2",
       [](SynthParams& p) {
         p.osc[0].kind = kFm2;
         p.osc[0].fm2_feedback = 2.0f;
         p.osc[0].fm2_offset = -30.0f;
         p.osc[0].fm2_phase = 1.5f;
         p.osc[0].fm2_feedback_mode = 3;
       },
       [](const dsp::Oscillator& o) {
         const auto& f = std::get<dsp::Fm2Oscillator>(o.state);
         EXPECT_EQ(f.feedback, 1.0f);
         EXPECT_EQ(f.modulator_offset, -30.0f);
         EXPECT_EQ(f.modulator_phase_offset, 1.0f);
         EXPECT_TRUE(f.feedback_average);
       }},
      {"fm3",
       [](SynthParams& p) {
         p.osc[0].kind = kFm3;
         p.osc[0].fm3_frequency = -5.0f;
         p.osc[0].fm3_feedback = 0.25f;
         p.osc[0].fm3_feedback_mode = 1;
       },
       [](const dsp::Oscillator& o) {
         const auto& f = std::get<dsp::Fm3Oscillator>(o.state);
         EXPECT_EQ(f.m3_abs_freq, 0.0f);
         EXPECT_EQ(f.feedback, 0.25f);
         EXPECT_TRUE(f.fb_mode);
       }},
      {"wavetable",
       [](SynthParams& p) {
         p.osc[0].kind = kWavetable;
         p.osc[0].wavetable_skew = -3.0f;
         p.osc[0].wavetable_saturate = 0.5f;
         p.osc[0].wavetable_sampler_mode = 9;
         p.wavetable_keytrack = 2.0f;
       },
       [](const dsp::Oscillator& o) {
         const auto& w = std::get<dsp::WavetableOscillator>(o.state);
         EXPECT_EQ(w.skew_v, -1.0f);
         EXPECT_EQ(w.saturate, 0.5f);
         EXPECT_EQ(w.keytrack, 1.0f);
         EXPECT_EQ(w.sampler_mode, 2);
       }},
      {"window waveform 9 becomes 0",
       [](SynthParams& p) {
         p.osc[0].kind = kWindow;
         p.osc[0].waveform = 9;
         p.osc[0].window_lowcut = 100.0f;
         p.osc[0].window_highcut = 50000.0f;
       },
       [](const dsp::Oscillator& o) {
         const auto& w = std::get<dsp::WindowOscillator>(o.state);
         EXPECT_EQ(w.window_shape, 0);
         EXPECT_EQ(w.lowcut, 100.0f);
         EXPECT_EQ(w.highcut, 20000.0f);
       }},
      {"window waveform 8 stays",
       [](SynthParams& p) {
         p.osc[0].kind = kWindow;
         p.osc[0].waveform = 8;
       },
       [](const dsp::Oscillator& o) { EXPECT_EQ(std::get<dsp::WindowOscillator>(o.state).window_shape, 8); }},
      {"sample-and-hold noise",
       [](SynthParams& p) {
         p.osc[0].kind = kShNoise;
         p.sh_noise_correlation = -2.0f;
         p.sh_noise_width = 0.25f;
         p.sh_noise_sync = 100.0f;
         p.osc[0].sh_lowcut = 200.0f;
         p.osc[0].sh_highcut = 9000.0f;
       },
       [](const dsp::Oscillator& o) {
         const auto& s = std::get<dsp::ShNoiseOscillator>(o.state);
         EXPECT_EQ(s.correlation, -1.0f);
         EXPECT_EQ(s.width, 0.25f);
         EXPECT_EQ(s.sync, 60.0f);
         EXPECT_EQ(s.lowcut, 200.0f);
         EXPECT_EQ(s.highcut, 9000.0f);
       }},
      {"string",
       [](SynthParams& p) {
         p.osc[0].kind = kString;
         p.osc[0].waveform = 17;
         p.string_stereo_spread = 2.0f;
         p.osc[0].string_tone_lp = 5000.0f;
         p.osc[0].string_tone_hp = 5.0f;
         p.osc[0].string_dual_detune = 2.0f;
         p.osc[0].string_dual_decay = 0.3f;
         p.osc[0].string_oversample = true;
       },
       [](const dsp::Oscillator& o) {
         const auto& s = *std::get<std::unique_ptr<dsp::StringState>>(o.state);
         EXPECT_EQ(s.exciter, 0);
         EXPECT_EQ(s.stereo_spread, 1.0f);
         EXPECT_EQ(s.tone_lowpass, 5000.0f);
         EXPECT_EQ(s.tone_highpass, 20.0f);
         EXPECT_EQ(s.dual_detune, 1.0f);
         EXPECT_EQ(s.dual_decay, 0.3f);
         EXPECT_NE(s.oversample, 0);
       }},
      {"string exciter 16 stays",
       [](SynthParams& p) {
         p.osc[0].kind = kString;
         p.osc[0].waveform = 16;
       },
       [](const dsp::Oscillator& o) { EXPECT_EQ(std::get<std::unique_ptr<dsp::StringState>>(o.state)->exciter, 16); }},
      {"alias",
       [](SynthParams& p) {
         p.osc[0].kind = kAlias;
         p.osc[0].waveform = 20;
         p.osc[0].partials[3] = 2.0f;
         p.osc[0].partials[4] = -1.0f;
         p.osc[0].partials[5] = 0.5f;
       },
       [](const dsp::Oscillator& o) {
         const auto& a = *std::get<std::unique_ptr<dsp::AliasState>>(o.state);
         EXPECT_EQ(a.waveform, 15);
         EXPECT_EQ(a.partials[3], 1.0f);
         EXPECT_EQ(a.partials[4], 0.0f);
         EXPECT_EQ(a.partials[5], 0.5f);
         EXPECT_EQ(a.partials[0], 0.0f);
       }},
      {"twist",
       [](SynthParams& p) {
         p.osc[0].kind = kTwist;
         p.osc[0].shape = 1.0f;
         p.twist_aux_mix = 1.5f;
         p.twist_lpg_response = 0.5f;
         p.twist_lpg_decay = -1.0f;
       },
       [](const dsp::Oscillator& o) {
         const auto& t = std::get<dsp::TwistOscillator>(o.state);
         EXPECT_EQ(t.engine, dsp::TwistEngine::AnalogHiHat);
         EXPECT_EQ(t.aux_mix, 1.0f);
         EXPECT_EQ(t.lpg_response, 0.5f);
         EXPECT_EQ(t.lpg_decay, 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = bare_voice();
    c.check(configured_slot(*v, c.set));
  }
}

TEST(VoiceConfig, KindChangeRebuildsTheSlotFromDefaults) {
  const SynthParams p = patch();
  auto v = configured_voice(p);
  SynthParams q = p;
  q.osc[0].kind = kFm3;
  voice_apply_params(*v, q);
  ASSERT_EQ(v->osc[0].kind, dsp::OscillatorKind::Fm3);
  EXPECT_EQ(std::get<dsp::Fm3Oscillator>(v->osc[0].state).voices, 4u);
  q.osc[0].kind = kClassic;
  voice_update_oscillators(*v, q);
  ASSERT_EQ(v->osc[0].kind, dsp::OscillatorKind::Classic);
  // A rebuilt slot takes every common setter, even with unchanged inputs.
  EXPECT_EQ(std::get<dsp::ClassicOscillator>(v->osc[0].state).voice_count, 4u);
  EXPECT_EQ(std::get<dsp::ClassicOscillator>(v->osc[0].state).spread, 0.5f);
}

// n stereo samples of one oscillator at 220 Hz, the generators seeded.
std::vector<float> play(dsp::Oscillator& osc, int n, uint64_t seed) {
  dsp::seed_thread_random(seed);
  dsp::twist_noise_set_state(0x13579BDFu);
  dsp::oscillator_set_frequency(osc, 220.0f);
  std::vector<float> out;
  for (int i = 0; i < n; ++i) {
    const auto [l, r] = dsp::oscillator_process(osc, 0.0f, 0.1f, -0.1f);
    out.push_back(l);
    out.push_back(r);
  }
  return out;
}

// A slot that changes kind takes its bank's record of the kind, which has
// played before with other settings; it plays exactly like a slot that builds
// the kind afresh (a voice without a bank) from the same snapshot.
TEST(VoiceConfig, KindChangeFromTheBankSoundsLikeAFreshlyBuiltSlot) {
  for (dsp::OscillatorKind kind : dsp::kOscillatorKinds) {
    SCOPED_TRACE(std::string(dsp::oscillator_kind_label(kind)));
    SynthParams p = patch();
    p.osc[0].kind = static_cast<uint8_t>(kind);
    p.osc[0].unison_voices = 5;
    p.osc[0].waveform = 3;
    SynthParams played = p;
    SynthOscParams& o = played.osc[0];
    o.unison_voices = 16;
    o.shape = 0.9f;
    o.skew = 0.2f;
    o.waveform = 9;
    o.sine_lowcut = 500.0f;
    o.fm2_feedback = 0.8f;
    o.string_oversample = true;
    o.string_dual_detune = 0.7f;
    o.wavetable_saturate = 0.6f;
    o.sh_highcut = 900.0f;
    played.twist_aux_mix = 0.9f;
    SynthParams away = p;
    away.osc[0].kind = static_cast<uint8_t>(kind == dsp::OscillatorKind::Twist ? dsp::OscillatorKind::String
                                                                               : dsp::OscillatorKind::Twist);

    auto banked = synth_voice_new(kRate);
    auto fresh = bare_voice();
    for (auto& t : banked->osc_tables) t = sine_table();
    for (auto& t : fresh->osc_tables) t = sine_table();
    voice_apply_params(*banked, played);
    for (dsp::Oscillator& osc : banked->osc) dsp::oscillator_reset(osc);
    play(banked->osc[0], 2000, 3);
    voice_apply_params(*banked, away);
    play(banked->osc[0], 300, 4);

    dsp::seed_thread_random(9);
    voice_apply_params(*banked, p);
    dsp::seed_thread_random(9);
    voice_apply_params(*fresh, p);
    ASSERT_EQ(banked->osc[0].kind, kind);
    ASSERT_EQ(fresh->osc[0].kind, kind);
    EXPECT_EQ(play(banked->osc[0], 4096, 10), play(fresh->osc[0], 4096, 10));
  }
}

TEST(VoiceConfig, OscillatorUpdateWithLevelOnlyContinuesLikeAnUntouchedTwin) {
  const SynthParams p = patch();
  auto a = configured_voice(p);
  auto b = configured_voice(p);
  ASSERT_EQ(run(*a, 100, 7), run(*b, 100, 7));
  SynthParams q = p;
  for (auto& o : q.osc) o.level = 0.3f;
  voice_update_oscillators(*a, q);
  EXPECT_EQ(run(*a, 256, 8), run(*b, 256, 8));
  EXPECT_EQ(a->settings.osc, q.osc);
}

// Sentinels for the selective setters, on the Twist slot (1) whose unison and
// spread setters rebuild its voice list, and the Classic sync of slot 0.
struct TwistMarks {
  bool shape, skew, formant, sync, unison, spread, aux, table;
  bool operator==(const TwistMarks&) const = default;
};

void mark_twist(SynthVoice& v) {
  auto& t = std::get<dsp::TwistOscillator>(v.osc[1].state);
  t.engine = dsp::TwistEngine::Vowels;
  t.control_a = 0.99f;
  t.control_c = 0.99f;
  t.unison_detune = 0.99f;
  t.unison_spread = 0.01f;
  t.aux_mix = 0.99f;
  std::get<dsp::ClassicOscillator>(v.osc[0].state).sync_semitones = 33.0f;
  dsp::wavetable_oscillator_set_table(std::get<dsp::WavetableOscillator>(v.osc[2].state), nullptr);
}

TwistMarks twist_marks(const SynthVoice& v) {
  const auto& t = std::get<dsp::TwistOscillator>(v.osc[1].state);
  return {t.engine != dsp::TwistEngine::Vowels,
          t.control_a != 0.99f,
          t.control_c != 0.99f,
          std::get<dsp::ClassicOscillator>(v.osc[0].state).sync_semitones != 33.0f,
          t.unison_detune != 0.99f,
          t.unison_spread != 0.01f,
          t.aux_mix != 0.99f,
          std::get<dsp::WavetableOscillator>(v.osc[2].state).table != nullptr};
}

TEST(VoiceConfig, OscillatorUpdateRunsOnlyTheSettersWhoseInputsMoved) {
  struct Case {
    const char* name;
    std::function<void(SynthParams&)> change;
    TwistMarks expect;
  };
  // The table hand-over and the kind fields run on every update.
  const std::vector<Case> cases = {
      {"level",
       [](SynthParams& p) {
         for (auto& o : p.osc) o.level = 0.1f;
       },
       {false, false, false, false, false, false, true, true}},
      {"shape", [](SynthParams& p) { p.osc[1].shape = 0.9f; }, {true, false, false, false, false, false, true, true}},
      {"skew", [](SynthParams& p) { p.osc[1].skew = 0.9f; }, {false, true, false, false, false, false, true, true}},
      {"formant",
       [](SynthParams& p) { p.osc[1].formant = 0.5f; },
       {false, false, true, false, false, false, true, true}},
      {"sync", [](SynthParams& p) { p.osc[0].sync = 12.0f; }, {false, false, false, true, false, false, true, true}},
      {"unison count",
       [](SynthParams& p) { p.osc[1].unison_voices = 5; },
       {false, false, false, false, true, false, true, true}},
      {"unison detune",
       [](SynthParams& p) { p.osc[1].unison_detune = 0.6f; },
       {false, false, false, false, true, false, true, true}},
      {"spread",
       [](SynthParams& p) { p.osc[1].unison_spread = 0.1f; },
       {false, false, false, false, false, true, true, true}},
      {"nan shape counts as moved",
       [](SynthParams& p) { p.osc[1].shape = kNaN; },
       {true, false, false, false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SynthParams base = patch();
    auto v = configured_voice(base);
    mark_twist(*v);
    SynthParams next = base;
    c.change(next);
    voice_update_oscillators(*v, next);
    EXPECT_EQ(twist_marks(*v), c.expect);
  }
  // The full configuration runs every setter of every slot.
  const SynthParams base = patch();
  auto v = configured_voice(base);
  mark_twist(*v);
  SynthParams next = base;
  next.osc[2].level = 0.1f;
  voice_apply_params(*v, next);
  EXPECT_EQ(twist_marks(*v), (TwistMarks{true, true, true, true, true, true, true, true}));
}

TEST(VoiceConfig, SamplerModeRestartsPlaybackOnEveryOscillatorUpdate) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SynthParams p = patch();
    p.osc[2].wavetable_sampler_mode = mode;
    auto v = configured_voice(p);
    auto& w = std::get<dsp::WavetableOscillator>(v->osc[2].state);
    w.sampler_phase = 100.0f;
    SynthParams q = p;
    q.osc[0].level = 0.9f;
    voice_update_oscillators(*v, q);
    EXPECT_EQ(w.sampler_phase, mode == 0 ? 100.0f : 0.0f);
  }
}

TEST(VoiceConfig, NoiseUnitsTakeTheNoiseSection) {
  SynthNoiseParams n;
  n.noise_type = 7;
  n.color = 0.3f;
  n.color_mode = 2;
  n.filter_on = false;
  n.filter_type = 33;
  n.filter_cutoff = 500.0f;
  n.filter_resonance = 2.0f;

  dsp::NoiseSource unit(kRate);
  noise_source_configure(unit, n);
  EXPECT_EQ(unit.noise_type(), dsp::NoiseType::Brown);
  EXPECT_EQ(unit.color(), 0.3f);
  EXPECT_TRUE(unit.color_mode());
  EXPECT_FALSE(unit.filter_enabled());
  EXPECT_EQ(dsp::filter_type(unit.filter()), dsp::FilterType::Lp24) << "a filter that is off stays untouched";
  EXPECT_EQ(dsp::filter_cutoff(unit.filter()), 20000.0f);

  n.filter_on = true;
  noise_source_configure(unit, n);
  EXPECT_TRUE(unit.filter_enabled());
  EXPECT_EQ(unit.filter().kind(), dsp::FilterKind::SampleHold);
  EXPECT_EQ(dsp::filter_cutoff(unit.filter()), 500.0f);

  n.filter_type = 3;
  n.noise_type = 1;
  noise_source_configure(unit, n);
  EXPECT_EQ(unit.noise_type(), dsp::NoiseType::Pink);
  EXPECT_EQ(dsp::filter_type(unit.filter()), dsp::FilterType::Hp24);
  EXPECT_EQ(dsp::filter_cutoff(unit.filter()), 500.0f);
  EXPECT_EQ(dsp::filter_resonance(unit.filter()), 2.0f);

  // Through the voice: all eight units.
  auto v = bare_voice();
  SynthParams p = patch();
  p.noise = n;
  voice_apply_params(*v, p);
  for (const dsp::NoiseSource& u : v->noise_units) {
    EXPECT_EQ(u.noise_type(), dsp::NoiseType::Pink);
    EXPECT_EQ(dsp::filter_type(u.filter()), dsp::FilterType::Hp24);
  }
}

TEST(VoiceConfig, FlavorStagesAreHighPassOnlyForType2) {
  for (uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto v = bare_voice();
    SynthParams p = patch();
    p.flavor_type = type;
    p.flavor_cutoff = 1500.0f;
    p.flavor_resonance = 0.9f;
    voice_apply_params(*v, p);
    const dsp::FilterType expect = type == 2 ? dsp::FilterType::Hp24 : dsp::FilterType::Lp24;
    for (const FlavorStage& s : v->flavor) {
      EXPECT_EQ(s.mode, type);
      EXPECT_EQ(dsp::filter_type(s.left), expect);
      EXPECT_EQ(dsp::filter_type(s.right), expect);
      EXPECT_EQ(s.cutoff, p.flavor_cutoff);
      EXPECT_EQ(s.resonance, 0.9f);
    }
  }
}

}  // namespace
}  // namespace orvane::synth
