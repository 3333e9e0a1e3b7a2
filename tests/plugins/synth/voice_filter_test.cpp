// The voice's main filter section: the cutoff law and its targets, the eight
// routings with balance and split buses (checked against separately run
// filters of the same types), the feedback path, the rebuild for a new rate
// for every filter type, and the filter settings updates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <variant>
#include <vector>

#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {
namespace {

using dsp::Filter;
using dsp::FilterKind;
using dsp::FilterType;

constexpr float kRate = 48000.0f;

float filter_sample_rate(const Filter& f) {
  return std::visit([](const auto& s) { return s.sample_rate; }, f.state);
}

std::vector<float> test_signal(std::size_t n, float phase) {
  std::vector<float> x(n);
  uint32_t r = 99u + static_cast<uint32_t>(phase * 1000.0f);
  for (std::size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    const float noise = static_cast<float>(r >> 8) * (2.0f / 16777216.0f) - 1.0f;
    x[i] = 0.5f * std::sin(0.03f * static_cast<float>(i) + phase) + 0.3f * noise;
  }
  return x;
}

// A voice whose Filter1 is an LP 12 at 800 Hz and Filter2 an HP 12 at 3000 Hz,
// both with drive, so every routing gives a different result.
std::unique_ptr<SynthVoice> filter_voice() {
  auto v = synth_voice_new(kRate);
  SynthParams p = v->settings;
  p.filter1 = {800.0f, 2.0f, 0.0f, 0.0f, 0.4f, 0.0f, static_cast<uint8_t>(FilterType::Lp12), 2, true};
  p.filter2 = {3000.0f, 1.0f, 0.0f, 0.0f, 0.2f, 0.0f, static_cast<uint8_t>(FilterType::Hp12), 1, true};
  p.filter_feedback = 0.0f;
  apply_filter1_settings(*v, p);
  apply_filter2_settings(*v, p);
  v->note = 60;
  return v;
}

VoiceFilterParams targets() { return {800.0f, 2.0f, 0.4f, 3000.0f, 1.0f, 0.2f}; }

struct Refs {
  Filter f1l, f1r, f2l, f2r;
};

// The reference: fresh copies of the voice's four filters, run exactly like
// the section runs a filter (retarget, set drive, process).
float step(Filter& f, float cutoff, float res, float drive, float x) {
  dsp::filter_set_params(f, 1, cutoff, res);
  dsp::filter_set_drive(f, drive);
  return dsp::filter_process(f, x);
}

using Expected = std::function<std::pair<float, float>(Refs&, float a_l, float a_r, float b_l, float b_r)>;

void expect_section(uint8_t routing, float balance, bool f1_on, bool f2_on, bool split, const Expected& expected) {
  auto v = filter_voice();
  v->settings.filter_routing = routing;
  v->settings.filter1.enabled = f1_on;
  v->settings.filter2.enabled = f2_on;
  // One set of references per filter use: a chain needs its own copy of the
  // filter it feeds.
  Refs refs{v->filter1_left, v->filter1_right, v->filter2_left, v->filter2_right};
  const VoiceFilterRouting r{balance, f1_on, f2_on, split};
  const std::vector<float> x1l = test_signal(256, 0.0f), x1r = test_signal(256, 1.0f);
  const std::vector<float> x2l = test_signal(256, 2.0f), x2r = test_signal(256, 3.0f);
  for (std::size_t i = 0; i < x1l.size(); ++i) {
    const auto got = voice_filter_section(*v, r, targets(), x1l[i], x1r[i], x2l[i], x2r[i]);
    const auto want = expected(refs, x1l[i], x1r[i], x2l[i], x2r[i]);
    ASSERT_FLOAT_EQ(got.first, want.first) << "routing " << int(routing) << " sample " << i;
    ASSERT_FLOAT_EQ(got.second, want.second) << "routing " << int(routing) << " sample " << i;
    ASSERT_EQ(v->feedback_memory[0], got.first);
    ASSERT_EQ(v->feedback_memory[1], got.second);
  }
}

const VoiceFilterParams kT = targets();
std::pair<float, float> f1(Refs& r, float l, float rr) {
  return {step(r.f1l, kT.cutoff1, kT.resonance1, kT.drive1, l), step(r.f1r, kT.cutoff1, kT.resonance1, kT.drive1, rr)};
}
std::pair<float, float> f2(Refs& r, float l, float rr) {
  return {step(r.f2l, kT.cutoff2, kT.resonance2, kT.drive2, l), step(r.f2r, kT.cutoff2, kT.resonance2, kT.drive2, rr)};
}

TEST(VoiceFilterSection, SerialAndParallelRoutings) {
  for (float balance : {-1.0f, 0.0f, 0.6f, 1.0f}) {
    const float b = (balance + 1.0f) / 2.0f;
    auto mix = [b](std::pair<float, float> x, std::pair<float, float> y) {
      return std::pair{x.first * b + y.first * (1.0f - b), x.second * b + y.second * (1.0f - b)};
    };
    // 0: Filter1 into Filter2.
    expect_section(0, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
      const auto y = f1(r, l, rr);
      return mix(f2(r, y.first, y.second), y);
    });
    // 1 and 6: the average of both.
    for (uint8_t routing : {1, 6}) {
      expect_section(routing, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
        const auto y = f1(r, l, rr);
        const auto z = f2(r, l, rr);
        return mix({(y.first + z.first) / 2.0f, (y.second + z.second) / 2.0f}, y);
      });
    }
    // 2 and 4: Filter2 into Filter1.
    for (uint8_t routing : {2, 4}) {
      expect_section(routing, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
        const auto y = f2(r, l, rr);
        return mix(f1(r, y.first, y.second), y);
      });
    }
    // 5: mostly Filter1.
    expect_section(5, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
      const auto y = f1(r, l, rr);
      const auto z = f2(r, l, rr);
      return mix({0.7f * y.first + 0.3f * z.first, 0.7f * y.second + 0.3f * z.second}, y);
    });
    // 7: the product.
    expect_section(7, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
      const auto y = f1(r, l, rr);
      const auto z = f2(r, l, rr);
      return mix({y.first * z.first, y.second * z.second}, y);
    });
    // 3: left through Filter1, right through Filter2, whatever the balance.
    expect_section(3, balance, true, true, false, [&](Refs& r, float l, float rr, float, float) {
      const auto y = f1(r, l, rr);
      const auto z = f2(r, l, rr);
      return std::pair{y.first, z.second};
    });
  }
}

TEST(VoiceFilterSection, DisabledFiltersAreTheIdentity) {
  // Both off: the bus 1 signal for every routing.
  for (uint8_t routing = 0; routing < 8; ++routing) {
    expect_section(routing, 0.3f, false, false, false, [](Refs&, float l, float r, float, float) {
      return std::pair{l, r};
    });
  }
  // Routing 0 with Filter2 off and balance +1 is Filter1 alone.
  expect_section(0, 1.0f, true, false, false, [](Refs& r, float l, float rr, float, float) { return f1(r, l, rr); });
  // Routing 2 with Filter1 off and balance −1 is Filter2 alone.
  expect_section(2, -1.0f, false, true, false, [](Refs& r, float l, float rr, float, float) { return f2(r, l, rr); });
}

TEST(VoiceFilterSection, SplitBusesAddFilter2ByBalance) {
  struct Case {
    float balance, weight;
  };
  for (const Case c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.5f}, Case{1.0f, 1.0f}}) {
    expect_section(0, c.balance, true, true, true, [&](Refs& r, float al, float ar, float bl, float br) {
      const auto y = f1(r, al, ar);
      const auto z = f2(r, bl, br);
      return std::pair{y.first + c.weight * z.first, y.second + c.weight * z.second};
    });
  }
  // A disabled filter passes its bus unchanged.
  expect_section(4, 1.0f, true, false, true, [](Refs& r, float al, float ar, float bl, float br) {
    const auto y = f1(r, al, ar);
    return std::pair{y.first + bl, y.second + br};
  });
}

TEST(VoiceFilterSection, FeedbackUsesTheMagnitudeAndFeedsBus1Only) {
  std::vector<std::vector<float>> outs;
  for (float feedback : {0.5f, -0.5f}) {
    auto v = filter_voice();
    v->settings.filter_feedback = feedback;
    const VoiceFilterRouting r{1.0f, true, true, true};
    std::vector<float> out;
    const std::vector<float> x = test_signal(300, 0.5f);
    for (float s : x) {
      const auto y = voice_filter_section(*v, r, targets(), s, -s, 0.0f, 0.0f);
      out.push_back(y.first);
      out.push_back(y.second);
    }
    outs.push_back(out);
  }
  EXPECT_EQ(outs[0], outs[1]);

  // Both filters off, feedback 1: bus 1 plus tanh of the previous output.
  auto v = filter_voice();
  v->settings.filter_feedback = 1.0f;
  const VoiceFilterRouting off{0.0f, false, false, false};
  v->feedback_memory = {0.5f, -2.0f};
  const auto y = voice_filter_section(*v, off, targets(), 0.25f, 0.0f, 9.0f, 9.0f);
  EXPECT_FLOAT_EQ(y.first, 0.25f + std::tanh(0.5f));
  EXPECT_FLOAT_EQ(y.second, std::tanh(-2.0f));
  // Split: bus 2 arrives without feedback.
  v->feedback_memory = {0.5f, 0.5f};
  const VoiceFilterRouting split{1.0f, false, false, true};
  const auto z = voice_filter_section(*v, split, targets(), 0.0f, 0.0f, 0.125f, 0.0f);
  EXPECT_FLOAT_EQ(z.first, std::tanh(0.5f) + 0.125f);
}

TEST(VoiceCutoff, Law) {
  auto v = synth_voice_new(kRate);
  struct Case {
    uint8_t note;
    float env, base, eg, key, lfo, mod, want;
  };
  for (const Case c : {
           Case{60, 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1000.0f},
           Case{61, 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2000.0f},   // an octave per key
           Case{72, 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 20000.0f},  // 4096× clamps
           Case{72, 0.0f, 1000.0f, 0.0f, 1.0f / 12.0f, 0.0f, 0.0f, 2000.0f},
           Case{60, 0.5f, 100.0f, 0.25f, 0.0f, 0.0f, 0.0f, 200.0f},  // 96·0.25·0.5 = 12 semitones
           Case{60, 0.0f, 1000.0f, 0.0f, 0.0f, -12.0f, 0.0f, 500.0f},
           Case{60, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.2f, 200.0f},  // 60·0.2 = 12 semitones
           Case{60, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, -1.0f, 20.0f},
       }) {
    v->note = c.note;
    v->filter_env_out = c.env;
    EXPECT_NEAR(voice_cutoff(*v, c.base, c.eg, c.key, c.lfo, c.mod), c.want, c.want * 1e-5f)
        << int(c.note) << " " << c.base;
  }
}

TEST(VoiceFilterTargets, CutoffOffsetResLinkAndDisabledFilters) {
  auto v = filter_voice();
  SynthParams& s = v->settings;
  s.filter1.cutoff = 1000.0f;
  s.filter1.resonance = 3.0f;
  s.filter2.resonance = 0.5f;
  s.cutoff_offset = true;
  v->lfo_out = {0.0f, 0.0f};
  const std::array<float, kModSums> m{};
  struct Case {
    float cutoff2, want;
  };
  for (const Case c : {Case{10000.0f, 1000.0f}, Case{20000.0f, 2000.0f}, Case{20.0f, 200.0f}}) {
    s.filter2.cutoff = c.cutoff2;
    const auto [routing, p] = voice_filter_sample_targets(*v, m, false);
    EXPECT_NEAR(p.cutoff2, c.want, c.want * 1e-5f) << c.cutoff2;
    EXPECT_EQ(p.resonance2, 0.5f);
  }
  s.res_link = true;
  EXPECT_EQ(voice_filter_sample_targets(*v, m, false).second.resonance2, 3.0f);

  // Modulation: balance sum clamps; resonance and drive sums add and clamp.
  std::array<float, kModSums> mod{};
  mod[60] = 5.0f;
  mod[16] = 20.0f;
  mod[18] = 0.3f;
  s.filter_balance = 0.0f;
  const auto [routing, p] = voice_filter_sample_targets(*v, mod, true);
  EXPECT_EQ(routing.balance, 1.0f);
  EXPECT_TRUE(routing.split);
  EXPECT_EQ(p.resonance1, 10.0f);
  EXPECT_FLOAT_EQ(p.drive1, 0.7f);

  s.filter1.enabled = false;
  s.filter2.enabled = false;
  const auto [r2, off] = voice_filter_sample_targets(*v, mod, false);
  EXPECT_FALSE(r2.filter1_enabled || r2.filter2_enabled);
  EXPECT_EQ(off.cutoff1, 20000.0f);
  EXPECT_EQ(off.resonance1, 0.7f);
  EXPECT_EQ(off.drive1, 0.0f);
  EXPECT_EQ(off.cutoff2, 20000.0f);
  EXPECT_EQ(off.resonance2, 0.7f);
  EXPECT_EQ(off.drive2, 0.0f);
}

// LFO1 moves Filter1's cutoff by 60 semitones per unit on a fixed path, LFO2
// Filter2's; an active route from that LFO to that cutoff takes the fixed
// path's place.
TEST(VoiceFilterTargets, AnActiveLfoRouteReplacesTheFixedLfoPath) {
  auto v = filter_voice();
  SynthParams& s = v->settings;
  s.filter1.cutoff = 100.0f;
  s.filter2.cutoff = 100.0f;
  v->lfo_out = {0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
  const std::array<float, kModSums> m{};
  const auto fixed = voice_filter_sample_targets(*v, m, false).second;
  EXPECT_NEAR(fixed.cutoff1, 100.0f * std::exp2(6.0f / 12.0f), 1e-3f);
  EXPECT_NEAR(fixed.cutoff2, 100.0f * std::exp2(12.0f / 12.0f), 1e-3f);

  s.mod_routes[0] = SynthModRoute{0.1f, 15, 5, 0, true};  // LFO1 → Filter1 cutoff
  auto routed = voice_filter_sample_targets(*v, m, false).second;
  EXPECT_EQ(routed.cutoff1, 100.0f);  // the route's own sum is applied through m
  EXPECT_NEAR(routed.cutoff2, fixed.cutoff2, 1e-3f);

  s.mod_routes[1] = SynthModRoute{0.1f, 19, 6, 0, true};  // LFO2 → Filter2 cutoff
  routed = voice_filter_sample_targets(*v, m, false).second;
  EXPECT_EQ(routed.cutoff2, 100.0f);
}

TEST(VoiceRebuildFilters, EveryTypeCarriesItsSettingsAndStaysFinite) {
  for (FilterType type : dsp::kFilterTypeCodes) {
    SCOPED_TRACE(int(type));
    auto v = filter_voice();
    SynthParams p = v->settings;
    p.filter1 = {1200.0f, 1.5f, 0.0f, 0.0f, 0.6f, 0.3f, static_cast<uint8_t>(type), 3, true};
    p.filter2 = p.filter1;
    apply_filter1_settings(*v, p);
    apply_filter2_settings(*v, p);
    const VoiceFilterRouting r{0.0f, true, true, false};
    const VoiceFilterParams t{1200.0f, 1.5f, 0.6f, 900.0f, 1.5f, 0.6f};
    const std::vector<float> x = test_signal(512, 0.0f);
    for (float rate : {2 * kRate, kRate, 2 * kRate}) {
      voice_rebuild_filters(*v, rate);
      EXPECT_EQ(v->filter_rate, rate);
      for (Filter* f : {&v->filter1_left, &v->filter2_right}) {
        EXPECT_EQ(dsp::filter_type(*f), type);
        EXPECT_EQ(filter_sample_rate(*f), rate);
        EXPECT_EQ(dsp::filter_cutoff(*f), 1200.0f);
        const FilterKind kind = f->kind();
        if (kind != FilterKind::SampleHold) {
          EXPECT_EQ(dsp::filter_subtype(*f), dsp::FilterSubtype::Asymmetric);
          if (kind != FilterKind::VintageLadder && kind != FilterKind::DiodeLadder) {
            EXPECT_EQ(dsp::filter_resonance(*f), 1.5f);
          }
        }
        if (kind == FilterKind::DiodeLadder || kind == FilterKind::VintageLadder) {
          EXPECT_EQ(dsp::filter_feedback_drive(*f), 0.3f);
        }
      }
      for (float s : x) {
        const auto y = voice_filter_section(*v, r, t, s, s, s, s);
        ASSERT_TRUE(std::isfinite(y.first) && std::isfinite(y.second));
      }
    }
  }
}

TEST(ApplyFilterSettings, CutoffOnlyKeepsKindAndState) {
  auto v = filter_voice();
  const VoiceFilterRouting r{-1.0f, true, true, false};
  for (float s : test_signal(64, 0.0f)) voice_filter_section(*v, r, targets(), s, s, 0.0f, 0.0f);
  const Filter before = v->filter1_left;
  SynthParams p = v->settings;
  p.filter1.cutoff = 2500.0f;
  apply_filter1_settings(*v, p);
  EXPECT_EQ(v->settings.filter1, p.filter1);
  EXPECT_EQ(v->filter1_left.kind(), FilterKind::Biquad);
  EXPECT_EQ(dsp::filter_cutoff(v->filter1_left), 2500.0f);
  EXPECT_EQ(dsp::filter_cutoff(v->filter1_right), 2500.0f);
  // The signal state is untouched: both continue alike on the same input.
  Filter twin = before;
  dsp::filter_set_cutoff(twin, 2500.0f);
  for (float s : test_signal(32, 4.0f)) {
    dsp::filter_set_params(twin, 1, 2500.0f, 2.0f);
    dsp::filter_set_params(v->filter1_left, 1, 2500.0f, 2.0f);
    ASSERT_EQ(dsp::filter_process(v->filter1_left, s), dsp::filter_process(twin, s));
  }
}

TEST(ApplyFilterSettings, TypeChangesAndFieldsTheKindLacks) {
  // LP 24 to LP 12: a biquad carrying cutoff, resonance, drive and saturation.
  auto v = synth_voice_new(kRate);
  SynthParams p = v->settings;
  p.filter1 = {1500.0f, 2.5f, 0.0f, 0.0f, 0.35f, 0.0f, static_cast<uint8_t>(FilterType::Lp24), 4, true};
  apply_filter1_settings(*v, p);
  p.filter1.filter_type = static_cast<uint8_t>(FilterType::Lp12);
  apply_filter1_settings(*v, p);
  for (const Filter* f : {&v->filter1_left, &v->filter1_right}) {
    EXPECT_EQ(f->kind(), FilterKind::Biquad);
    EXPECT_EQ(dsp::filter_cutoff(*f), 1500.0f);
    EXPECT_EQ(dsp::filter_resonance(*f), 2.5f);
    EXPECT_EQ(dsp::filter_drive(*f), 0.35f);
    EXPECT_EQ(dsp::filter_subtype(*f), dsp::FilterSubtype::SoftClip);
  }

  // Notch 24 takes no drive; sample-and-hold takes no resonance.
  p.filter2 = {1500.0f, 2.5f, 0.0f, 0.0f, 0.0f, 0.0f, static_cast<uint8_t>(FilterType::Notch24), 0, true};
  apply_filter2_settings(*v, p);
  p.filter2.drive = 0.9f;
  apply_filter2_settings(*v, p);
  EXPECT_EQ(v->settings.filter2.drive, 0.9f);
  EXPECT_EQ(dsp::filter_drive(v->filter2_left), 0.0f);
  EXPECT_EQ(dsp::filter_drive(v->filter2_right), 0.0f);

  p.filter2.filter_type = static_cast<uint8_t>(FilterType::SampleHold);
  apply_filter2_settings(*v, p);
  ASSERT_EQ(v->filter2_left.kind(), FilterKind::SampleHold);
  p.filter2.resonance = 7.0f;
  p.filter2.cutoff = 300.0f;
  apply_filter2_settings(*v, p);
  EXPECT_EQ(v->settings.filter2.resonance, 7.0f);
  EXPECT_EQ(dsp::filter_cutoff(v->filter2_left), 300.0f);
  EXPECT_EQ(dsp::filter_resonance(v->filter2_left), 0.0f);
}

}  // namespace
}  // namespace orvane::synth
