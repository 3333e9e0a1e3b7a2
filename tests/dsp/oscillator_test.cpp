// The Oscillator front end over all thirteen kinds: every kind rendered at
// 440 Hz for one second with one and sixteen unison voices (pitch from the
// spectrum, bounded output, no allocation while rendering), the unison law
// measured in each channel's spectrum, the per-kind parameter translation,
// the Audio In, Sample and Off kinds, kind changes and table ownership, and a
// ten-minute free run.
#include "common/dsp/osc/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "host/alloc_watch.h"

namespace orvane::dsp {
namespace {

using testhost::AllocWatch;

constexpr float kRate = 48000.0f;
constexpr uint32_t kLen = 48000;  // one second, 1 Hz bins

std::string name_of(OscillatorKind kind) {
  std::string s(oscillator_kind_label(kind));
  std::erase(s, ' ');
  return s;
}

std::vector<float> spectrum(std::vector<float> x, bool hann) {
  if (hann) {
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] *= 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / x.size());
    }
  }
  FftProcessor fft(static_cast<uint32_t>(x.size()));
  std::vector<float> mag(x.size() / 2);
  fft_forward(fft, x.data(), static_cast<uint32_t>(x.size()), mag.data(), static_cast<uint32_t>(mag.size()));
  return mag;
}

// The lowest spectral peak above 50 Hz reaching a fifth of the strongest (Hz).
int fundamental(const std::vector<float>& mag) {
  float top = 0.0f;
  for (size_t k = 50; k < mag.size(); ++k) top = std::max(top, mag[k]);
  for (size_t k = 50; k + 1 < mag.size(); ++k) {
    if (mag[k] >= 0.2f * top && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1]) return static_cast<int>(k);
  }
  return -1;
}

// Peak bin within [lo, hi].
int peak_in(const std::vector<float>& mag, int lo, int hi) {
  int best = lo;
  for (int k = lo; k <= hi; ++k) {
    if (mag[k] > mag[best]) best = k;
  }
  return best;
}

bool pitched(OscillatorKind kind) { return kind != OscillatorKind::ShNoise && kind != OscillatorKind::Off; }

// A kind ready to sound at 440 Hz: tables for the table kinds, the input
// signal's pitch for Audio In, a 440 Hz recording played at its own rate for
// Sample.
Oscillator prepared(OscillatorKind kind, uint64_t voices, float detune) {
  Oscillator osc = oscillator_new(kind, kRate);
  if (kind == OscillatorKind::Wavetable || kind == OscillatorKind::Window) {
    oscillator_set_shared_data(osc, builtin_wavetable(0));
  }
  // String: read the line a whole period back (skew 0), so it sounds its note.
  if (kind == OscillatorKind::String) oscillator_set_skew(osc, 0.0f);
  oscillator_set_unison(osc, voices, detune);
  oscillator_set_spread(osc, 1.0f);
  oscillator_set_frequency(osc, 440.0f);
  if (kind == OscillatorKind::Sample) {
    std::vector<float> rec(kLen);
    for (uint32_t i = 0; i < kLen; ++i) rec[i] = std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / kRate);
    oscillator_set_samples(osc, std::move(rec));
    oscillator_set_frequency(osc, kRate);  // one source sample per output sample
  }
  oscillator_reset(osc);
  return osc;
}

float input_at(uint32_t i) { return 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / kRate); }

class OscillatorKinds : public ::testing::TestWithParam<std::tuple<OscillatorKind, uint64_t>> {
 protected:
  static void SetUpTestSuite() { wavetable_bank_prepare(); }
};

TEST_P(OscillatorKinds, SoundsAt440BoundedWithoutAllocating) {
  const auto [kind, voices] = GetParam();
  seed_thread_random(11);
  Oscillator osc = prepared(kind, voices, 0.05f);
  std::vector<float> left(kLen), right(kLen), mono(kLen);
  AllocWatch::begin_counting();
  for (uint32_t i = 0; i < kLen; ++i) {
    const auto [l, r] = oscillator_process(osc, 0.0f, input_at(i), input_at(i));
    left[i] = l;
    right[i] = r;
  }
  EXPECT_EQ(AllocWatch::end_counting(), 0u) << AllocWatch::mechanism();
  float peak = 0.0f;
  for (uint32_t i = 0; i < kLen; ++i) {
    ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    mono[i] = left[i] + right[i];
  }
  EXPECT_LE(peak, 4.0f);
  if (kind == OscillatorKind::Off) {
    EXPECT_EQ(peak, 0.0f);
    return;
  }
  EXPECT_GT(peak, 0.01f) << "silent";
  if (pitched(kind)) {
    EXPECT_NEAR(fundamental(spectrum(mono, true)), 440, 3) << "peak " << peak;
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, OscillatorKinds,
                         ::testing::Combine(::testing::ValuesIn(kOscillatorKinds), ::testing::Values(1u, 16u)),
                         [](const auto& info) {
                           return name_of(std::get<0>(info.param)) + "_x" + std::to_string(std::get<1>(info.param));
                         });

// Two voices, full detune and spread: the lower voice (a semitone down) only
// on the left, the upper (a semitone up) only on the right.
class OscillatorUnisonLaw : public ::testing::TestWithParam<OscillatorKind> {
 protected:
  static void SetUpTestSuite() { wavetable_bank_prepare(); }
};

TEST_P(OscillatorUnisonLaw, TwoVoicesSplitLeftLowRightHigh) {
  const OscillatorKind kind = GetParam();
  const int low = static_cast<int>(std::lround(440.0 * std::pow(2.0, -1.0 / 12.0)));  // 415
  const int high = static_cast<int>(std::lround(440.0 * std::pow(2.0, 1.0 / 12.0)));  // 466
  seed_thread_random(5);
  Oscillator osc = prepared(kind, 2, 1.0f);
  oscillator_set_waveform(osc, static_cast<uint8_t>(ClassicShape::Sine));
  oscillator_set_skew(osc, 0.0f);  // FM2: no modulation depth
  std::vector<float> left(kLen), right(kLen);
  for (uint32_t i = 0; i < kLen; ++i) std::tie(left[i], right[i]) = oscillator_process(osc, 0.0f, 0.0f, 0.0f);
  const auto l = spectrum(left, true);
  const auto r = spectrum(right, true);
  EXPECT_NEAR(peak_in(l, 380, 500), low, 1);
  EXPECT_NEAR(peak_in(r, 380, 500), high, 1);
  EXPECT_LT(l[high], 0.01f * l[low]);
  EXPECT_LT(r[low], 0.01f * r[high]);
}

INSTANTIATE_TEST_SUITE_P(UnisonKinds, OscillatorUnisonLaw,
                         ::testing::Values(OscillatorKind::Classic, OscillatorKind::Sine, OscillatorKind::Fm2,
                                           OscillatorKind::Fm3, OscillatorKind::Wavetable, OscillatorKind::Window,
                                           OscillatorKind::Alias, OscillatorKind::Twist),
                         [](const auto& info) { return name_of(info.param); });

TEST(OscillatorUnisonRecord, ClassicRecordsExactRatiosAndGains) {
  Oscillator osc = oscillator_new(OscillatorKind::Classic, kRate);
  oscillator_set_unison(osc, 2, 1.0f);
  oscillator_set_spread(osc, 1.0f);
  oscillator_set_frequency(osc, 440.0f);
  const auto& c = std::get<ClassicOscillator>(osc.state);
  const float b = 440.0f / kRate;
  EXPECT_NEAR(c.voices[0].increment, b * std::pow(2.0f, -1.0f / 12.0f), 1e-9f);
  EXPECT_NEAR(c.voices[1].increment, b * std::pow(2.0f, 1.0f / 12.0f), 1e-9f);
  EXPECT_NEAR(c.voices[0].gain_left, 1.0f / std::sqrt(2.0f), 1e-7f);
  EXPECT_NEAR(c.voices[0].gain_right, 0.0f, 1e-7f);
  EXPECT_NEAR(c.voices[1].gain_left, 0.0f, 1e-7f);
  EXPECT_NEAR(c.voices[1].gain_right, 1.0f / std::sqrt(2.0f), 1e-7f);
}

// The front end forwards each parameter to the kind's own field with the
// kind's clamp: voice counts, the frequency floor, and Twist's engine bins.
TEST(OscillatorParams, UnisonCountsAndFrequencyFloorPerKind) {
  struct Case {
    OscillatorKind kind;
    uint64_t (*voices)(const Oscillator&);
    float (*frequency)(const Oscillator&);
    float floor;
  };
  const Case cases[] = {
      {OscillatorKind::Classic, [](const Oscillator& o) { return std::get<ClassicOscillator>(o.state).voice_count; },
       [](const Oscillator& o) { return std::get<ClassicOscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Sine, [](const Oscillator& o) { return std::get<SineOscillator>(o.state).unison_voices; },
       [](const Oscillator& o) { return std::get<SineOscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Fm2, [](const Oscillator& o) { return std::get<Fm2Oscillator>(o.state).unison_voices; },
       [](const Oscillator& o) { return std::get<Fm2Oscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Fm3, [](const Oscillator& o) { return std::get<Fm3Oscillator>(o.state).voices; },
       [](const Oscillator& o) { return std::get<Fm3Oscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Wavetable, [](const Oscillator& o) { return std::get<WavetableOscillator>(o.state).voices; },
       [](const Oscillator& o) { return std::get<WavetableOscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Window, [](const Oscillator& o) { return std::get<WindowOscillator>(o.state).voices; },
       [](const Oscillator& o) { return std::get<WindowOscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::ShNoise, [](const Oscillator& o) { return std::get<ShNoiseOscillator>(o.state).unison_voices; },
       [](const Oscillator& o) { return std::get<ShNoiseOscillator>(o.state).frequency; }, 0.1f},
      {OscillatorKind::Alias,
       [](const Oscillator& o) { return std::get<std::unique_ptr<AliasState>>(o.state)->unison_voices; },
       [](const Oscillator& o) { return std::get<std::unique_ptr<AliasState>>(o.state)->frequency; }, 0.1f},
      {OscillatorKind::String, [](const Oscillator&) { return uint64_t{1}; },
       [](const Oscillator& o) { return std::get<std::unique_ptr<StringState>>(o.state)->frequency; }, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.kind));
    Oscillator osc = oscillator_new(c.kind, kRate);
    oscillator_set_unison(osc, 0, 0.3f);
    EXPECT_EQ(c.voices(osc), 1u);
    oscillator_set_unison(osc, 40, 0.3f);
    EXPECT_EQ(c.voices(osc), c.kind == OscillatorKind::String ? 1u : 16u);
    oscillator_set_frequency(osc, 0.0f);
    EXPECT_EQ(c.frequency(osc), c.floor);
    oscillator_set_frequency(osc, 261.5f);
    EXPECT_EQ(c.frequency(osc), 261.5f);
  }
}

TEST(OscillatorParams, TwistShapeSelectsEngineBins) {
  struct Case {
    float shape;
    TwistEngine engine;
  };
  const Case cases[] = {{0.0f, TwistEngine::VirtualAnalog},
                        {0.25f, TwistEngine::VirtualAnalog},
                        {0.3f, TwistEngine::VirtualAnalog},
                        {0.32f, TwistEngine::Noise},
                        {1.0f, TwistEngine::AnalogHiHat}};
  Oscillator osc = oscillator_new(OscillatorKind::Twist, kRate);
  for (const Case& c : cases) {
    oscillator_set_shape(osc, c.shape);
    EXPECT_EQ(std::get<TwistOscillator>(osc.state).engine, c.engine) << c.shape;
  }
}

TEST(OscillatorParams, ClassicShapeIsPulseWidthAndSkewIsMorph) {
  Oscillator osc = oscillator_new(OscillatorKind::Classic, kRate);
  const auto& c = std::get<ClassicOscillator>(osc.state);
  oscillator_set_shape(osc, 0.0f);
  EXPECT_EQ(c.pulse_width, 0.01f);
  oscillator_set_shape(osc, 0.3f);
  EXPECT_EQ(c.pulse_width, 0.3f);
  oscillator_set_skew(osc, 2.0f);
  EXPECT_EQ(c.morph, 1.0f);
  oscillator_set_waveform(osc, 9);
  EXPECT_EQ(c.shape, 4);
  oscillator_set_sync_semitones(osc, 12.0f);
  EXPECT_FLOAT_EQ(c.sync_ratio, 2.0f);
  oscillator_set_sub_octave(osc, -2);
  EXPECT_EQ(c.sub_ratio, 0.25f);
}

// Audio In: gain from shape, one-pole high-pass from skew and low-pass from
// formant; a 1 kHz input at gain 1 with both sections wide open comes through
// at its level, and a low-pass at 20 Hz removes it.
TEST(OscillatorAudioIn, GainAndSections) {
  struct Case {
    float shape, formant;
    float lo, hi;  // expected output peak over input peak
  };
  const Case cases[] = {{0.25f, 4.0f, 0.95f, 1.05f}, {1.0f, 4.0f, 3.8f, 4.2f}, {0.25f, 0.0f, 0.0f, 0.05f}};
  for (const Case& c : cases) {
    Oscillator osc = oscillator_new(OscillatorKind::AudioIn, kRate);
    oscillator_set_shape(osc, c.shape);
    oscillator_set_skew(osc, -1.0f);  // high-pass at 20 Hz
    oscillator_set_formant(osc, c.formant);
    float peak = 0.0f;
    for (uint32_t i = 0; i < 9600; ++i) {
      const float x = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * i / kRate);
      const auto [l, r] = oscillator_process(osc, 0.0f, x, -x);
      EXPECT_EQ(l, -r);
      if (i > 4800) peak = std::max(peak, std::fabs(l));
    }
    EXPECT_GE(peak / 0.5f, c.lo) << c.shape << " " << c.formant;
    EXPECT_LE(peak / 0.5f, c.hi) << c.shape << " " << c.formant;
  }
}

TEST(OscillatorSample, PlaysOnceInterpolatedThenSilentUntilRestart) {
  Oscillator osc = oscillator_new(OscillatorKind::Sample, kRate);
  EXPECT_EQ(oscillator_process(osc, 0.0f, 1.0f, 1.0f), std::make_pair(0.0f, 0.0f));  // empty
  oscillator_set_samples(osc, {0.0f, 1.0f, 0.0f, -1.0f});
  oscillator_set_frequency(osc, kRate / 2.0f);  // half a source sample per output sample
  const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -1.0f, 0.0f, 0.0f};
  for (float e : expected) EXPECT_EQ(oscillator_process_mono(osc, 0.0f, 0.0f, 0.0f), e);
  oscillator_retrigger(osc);
  EXPECT_EQ(oscillator_process(osc, 0.0f, 0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(oscillator_process(osc, 0.0f, 0.0f, 0.0f), std::make_pair(0.5f, 0.5f));
}

TEST(OscillatorKindChange, RebuildsAndTakesTablesOnlyForTheTableKinds) {
  wavetable_bank_prepare();
  EXPECT_FALSE(oscillator_kind_from_u8(5).has_value());
  EXPECT_FALSE(oscillator_kind_from_u8(14).has_value());
  for (OscillatorKind k : kOscillatorKinds) EXPECT_EQ(oscillator_kind_from_u8(static_cast<uint8_t>(k)), k);
  EXPECT_EQ(oscillator_kind_label(OscillatorKind::AudioIn), "Audio In");

  WavetableHandle table = builtin_wavetable(1);
  const auto base = table.use_count();
  Oscillator osc = oscillator_new(OscillatorKind::Classic, kRate);
  oscillator_set_shared_data(osc, table);  // not a table kind: takes no reference
  EXPECT_EQ(table.use_count(), base);
  oscillator_change_kind(osc, OscillatorKind::Wavetable);
  oscillator_set_shared_data(osc, table);
  EXPECT_EQ(table.use_count(), base + 1);
  oscillator_set_shared_data(osc, table);  // the same table again: no new reference
  EXPECT_EQ(table.use_count(), base + 1);
  oscillator_change_kind(osc, OscillatorKind::String);
  EXPECT_EQ(table.use_count(), base);
  EXPECT_EQ(osc.kind, OscillatorKind::String);
  EXPECT_EQ(osc.sample_rate, kRate);
  oscillator_change_kind(osc, OscillatorKind::Off);
  EXPECT_EQ(oscillator_process(osc, 1.0f, 1.0f, 1.0f), std::make_pair(0.0f, 0.0f));
}

// ---- Kind changes through a bank ----

// Every setter an owner runs on a slot, with values of its own; the table
// kinds get `table`, Sample a short recording. The generator is seeded first,
// so two oscillators driven with one seed draw alike.
void drive(Oscillator& osc, const WavetableHandle& table, float x, uint64_t voices, uint64_t seed) {
  seed_thread_random(seed);
  oscillator_set_shared_data(osc, table);
  oscillator_set_shape(osc, x);
  oscillator_set_skew(osc, 1.0f - x);
  oscillator_set_formant(osc, 0.5f * x + 0.25f);
  oscillator_set_unison(osc, voices, 0.4f * x);
  oscillator_set_spread(osc, 0.8f);
  oscillator_set_waveform(osc, 2);
  oscillator_set_sub_level(osc, x);
  oscillator_set_sub_width(osc, 0.3f);
  oscillator_set_sub_octave(osc, -2);
  oscillator_set_sync_semitones(osc, 7.0f * x);
  oscillator_set_frequency(osc, 200.0f + 300.0f * x);
  if (osc.kind == OscillatorKind::Sample) {
    std::vector<float> rec(4096);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = std::sin(0.01f * x * static_cast<float>(i));
    oscillator_set_samples(osc, std::move(rec));
  }
  oscillator_reset(osc);
}

// The settings owners write into a kind's record directly (what the
// synthesizer's slot configuration writes), away from their initial values,
// so a record that kept them would not sound fresh.
void tweak_own_fields(Oscillator& osc) {
  if (auto* s = std::get_if<SineOscillator>(&osc.state)) {
    s->phase_modulation = true;
    s->shaper = 9;
    sine_oscillator_set_lowcut(*s, 300.0f);
    sine_oscillator_set_highcut(*s, 3000.0f);
  } else if (auto* f = std::get_if<Fm2Oscillator>(&osc.state)) {
    f->feedback = 0.7f;
    f->modulator_offset = 30.0f;
    f->modulator_phase_offset = 0.25f;
    f->feedback_average = true;
  } else if (auto* f3 = std::get_if<Fm3Oscillator>(&osc.state)) {
    f3->m3_abs_freq = 90.0f;
    f3->feedback = 0.6f;
    f3->fb_mode = true;
  } else if (auto* w = std::get_if<WavetableOscillator>(&osc.state)) {
    wavetable_oscillator_set_skew_v(*w, 0.5f);
    wavetable_oscillator_set_saturate(*w, 0.7f);
    wavetable_oscillator_set_keytrack(*w, -0.5f);
  } else if (auto* win = std::get_if<WindowOscillator>(&osc.state)) {
    window_osc_set_lowcut(*win, 400.0f);
    window_osc_set_highcut(*win, 2000.0f);
    win->window_shape = 6;
  } else if (auto* sh = std::get_if<ShNoiseOscillator>(&osc.state)) {
    sh->correlation = 0.5f;
    sh->width = 0.9f;
    sh->sync = 12.0f;
    sh_noise_set_lowcut(*sh, 500.0f);
  } else if (auto* str = std::get_if<std::unique_ptr<StringState>>(&osc.state)) {
    (*str)->exciter = 7;
    (*str)->stereo_spread = 0.8f;
    (*str)->dual_detune = 0.5f;
    (*str)->oversample = 1;
    string_set_tone_lowpass(**str, 1500.0f);
  } else if (auto* al = std::get_if<std::unique_ptr<AliasState>>(&osc.state)) {
    (*al)->partials.fill(0.5f);
    (*al)->waveform = 11;
  } else if (auto* t = std::get_if<TwistOscillator>(&osc.state)) {
    twist_oscillator_set_aux_mix(*t, 0.8f);
    twist_oscillator_set_lpg(*t, 0.6f, 0.4f);
  }
}

// n stereo samples with a phase modulation and an input signal, the thread's
// generator and the twist noise word seeded first.
std::vector<float> render(Oscillator& osc, uint32_t n, uint64_t seed) {
  seed_thread_random(seed);
  twist_noise_set_state(0x2468ACE1u);
  std::vector<float> out;
  out.reserve(2 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const auto [l, r] =
        oscillator_process(osc, 0.3f * std::sin(0.01f * static_cast<float>(i)), input_at(i), -input_at(i));
    out.push_back(l);
    out.push_back(r);
  }
  return out;
}

class OscillatorBankKinds : public ::testing::TestWithParam<OscillatorKind> {
 protected:
  static void SetUpTestSuite() { wavetable_bank_prepare(); }
};

// A kind switched in from a bank whose record of it has played before (with
// other settings, then parked while another kind played) sounds exactly like
// one oscillator_new builds, sample for sample, given the same setters; and
// the switch itself neither allocates nor frees.
TEST_P(OscillatorBankKinds, SwitchedInRecordSoundsLikeAFreshOne) {
  const OscillatorKind kind = GetParam();
  const WavetableHandle table = builtin_wavetable(3);
  const OscillatorKind other = kind == OscillatorKind::Twist ? OscillatorKind::String : OscillatorKind::Twist;
  OscillatorBank bank = oscillator_bank_new(kRate);
  Oscillator osc = oscillator_new(OscillatorKind::Off, kRate);
  oscillator_switch_kind(osc, bank, kind);
  drive(osc, table, 0.9f, 16, 3);
  tweak_own_fields(osc);
  render(osc, 3000, 4);
  oscillator_switch_kind(osc, bank, other);
  drive(osc, table, 0.2f, 3, 5);
  render(osc, 500, 6);

  AllocWatch::begin_counting();
  oscillator_switch_kind(osc, bank, kind);
  AllocWatch::end_counting();
  EXPECT_EQ(AllocWatch::allocations(), 0u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
  ASSERT_EQ(osc.kind, kind);

  Oscillator fresh = oscillator_new(kind, kRate);
  drive(osc, table, 0.45f, 5, 7);
  drive(fresh, table, 0.45f, 5, 7);
  const std::vector<float> a = render(osc, 4096, 8);
  const std::vector<float> b = render(fresh, 4096, 8);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i / 2 << (i % 2 ? " right" : " left");
}

// Straight from a new bank, whose long lines are reserved but not yet
// written: the first switch, reset and render neither allocate nor free, and
// the record sounds exactly like one oscillator_new builds.
TEST_P(OscillatorBankKinds, FirstRecordFromANewBankSoundsLikeAFreshOne) {
  const OscillatorKind kind = GetParam();
  const WavetableHandle table = builtin_wavetable(2);
  OscillatorBank bank = oscillator_bank_new(kRate);
  Oscillator osc = oscillator_new(OscillatorKind::Off, kRate);
  Oscillator fresh = oscillator_new(kind, kRate);
  drive(fresh, table, 0.6f, 4, 9);
  oscillator_reset(fresh);
  const std::vector<float> want = render(fresh, 4096, 10);

  AllocWatch::begin_counting();
  oscillator_switch_kind(osc, bank, kind);
  AllocWatch::end_counting();
  EXPECT_EQ(AllocWatch::allocations(), 0u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
  drive(osc, table, 0.6f, 4, 9);  // the test's settings (a sample list for Sample) may allocate
  AllocWatch::begin_counting();
  oscillator_reset(osc);
  const std::vector<float> got = render(osc, 4096, 10);
  AllocWatch::end_counting();
  // render's own output vector is the one allocation allowed.
  EXPECT_LE(AllocWatch::allocations(), 1u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "sample " << i / 2 << (i % 2 ? " right" : " left");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, OscillatorBankKinds, ::testing::ValuesIn(kOscillatorKinds),
                         [](const auto& info) { return name_of(info.param); });

// Round after round through every kind with the largest unison: nothing is
// allocated or freed, and a parked record keeps no table reference.
TEST(OscillatorBank, CyclingThroughEveryKindNeitherAllocatesNorFrees) {
  wavetable_bank_prepare();
  const WavetableHandle table = builtin_wavetable(5);
  const auto base = table.use_count();
  OscillatorBank bank = oscillator_bank_new(kRate);
  Oscillator osc = oscillator_new(OscillatorKind::Off, kRate);
  float sum = 0.0f;
  AllocWatch::begin_counting();
  for (int round = 0; round < 3; ++round) {
    for (OscillatorKind kind : kOscillatorKinds) {
      oscillator_switch_kind(osc, bank, kind);
      oscillator_set_shared_data(osc, table);
      oscillator_set_unison(osc, 16, 0.5f);
      oscillator_set_frequency(osc, 300.0f);
      oscillator_reset(osc);
      for (int i = 0; i < 64; ++i) sum += oscillator_process(osc, 0.1f, 0.2f, 0.2f).first;
    }
  }
  oscillator_switch_kind(osc, bank, OscillatorKind::Classic);
  AllocWatch::end_counting();
  EXPECT_EQ(AllocWatch::allocations(), 0u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::frees(), 0u) << AllocWatch::mechanism();
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_EQ(table.use_count(), base);
  EXPECT_EQ(bank.lent, OscillatorKind::Classic);
}

// A bank that cannot serve the change (not built, or built for another rate)
// leaves the oscillator built the ordinary way, at its own rate.
TEST(OscillatorBank, ABankForAnotherRateIsNotUsed) {
  OscillatorBank other = oscillator_bank_new(44100.0f);
  OscillatorBank none;
  for (OscillatorBank* bank : {&other, &none}) {
    Oscillator osc = oscillator_new(OscillatorKind::Off, kRate);
    oscillator_switch_kind(osc, *bank, OscillatorKind::Fm2);
    ASSERT_EQ(osc.kind, OscillatorKind::Fm2);
    EXPECT_EQ(std::get<Fm2Oscillator>(osc.state).sample_rate, kRate);
  }
  EXPECT_EQ(std::get<Fm2Oscillator>(other.records).sample_rate, 44100.0f) << "the bank's record stays";
}

// Ten minutes at 48 kHz of a Classic voice with sync, sub and a
// wandering phase modulation: every phase stays in [0, 1), the output stays
// finite, and the last second still moves.
TEST(OscillatorLongRun, TenMinutesFreeRunning) {
  seed_thread_random(1);
  Oscillator osc = oscillator_new(OscillatorKind::Classic, kRate);
  oscillator_set_frequency(osc, 1234.5f);
  oscillator_set_sync_semitones(osc, 5.0f);
  oscillator_set_sub_level(osc, 0.3f);
  const auto& c = std::get<ClassicOscillator>(osc.state);
  constexpr uint64_t kSamples = 10ull * 60ull * 48000ull;
  float lo = 1.0f, hi = -1.0f;
  bool in_range = true;
  bool finite = true;
  for (uint64_t i = 0; i < kSamples; ++i) {
    const float pm = static_cast<float>(static_cast<int64_t>(i % 9001) - 4500) * 0.01f;
    const float s = oscillator_process_mono(osc, pm, 0.0f, 0.0f);
    finite = finite && std::isfinite(s);
    in_range = in_range && c.voices[0].phase >= 0.0f && c.voices[0].phase < 1.0f && c.sync_phases[0] >= 0.0f &&
               c.sync_phases[0] < 1.0f;
    in_range = in_range && c.sub_phase >= 0.0f && c.sub_phase < 1.0f;
    if (i + 48000 >= kSamples) {
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
  }
  EXPECT_TRUE(finite);
  EXPECT_TRUE(in_range);
  EXPECT_GT(hi - lo, 0.5f);
}

}  // namespace
}  // namespace orvane::dsp
