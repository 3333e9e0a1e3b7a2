// The synthesizer's output stays finite whatever the settings.
//
// The sweep walks every host row in the order a host lists them (every step
// of a stepped row; minimum, default and maximum of a continuous one), one
// value per block with eight notes held, as a new user trying every control
// would. It runs twice: each row going back to its default after its walk,
// and each row left at its last value, so that the extremes pile up. Besides
// the mix, it watches for the voice defence firing (a held voice dropping its
// note): that defence hides a fault from the mix, so the sweep counts it as
// one.
//
// The defence itself: a voice whose block holds a non-finite sample is reset
// and freed, contributes nothing, and the other voices play on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/numeric.h"
#include "common/dsp/filters/filter.h"
#include "host/alloc_watch.h"
#include "plugins/synth/dsp/engine.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 32;
constexpr uint32_t kIdPolyphony = 80;
constexpr uint32_t kIdStealMode = 271;
constexpr std::array<uint8_t, 8> kChord = {36, 43, 48, 55, 60, 64, 67, 72};
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A voice block peak no setting reaches by design (the loudest patches stay
// in the hundreds): above it the voice is running away.
constexpr float kRunaway = 1e6f;

bool all_finite(const std::vector<float>& x) {
  for (float v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

float peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// ---- The sweep ----

// The values a user moving one row tries, in order.
std::vector<double> row_walk(const ParamSpec& row) {
  std::vector<double> walk;
  if ((row.flags & CLAP_PARAM_IS_STEPPED) != 0) {
    const double step = row.step > 0.0 ? row.step : 1.0;
    const auto count = static_cast<int64_t>(std::llround((row.max - row.min) / step));
    for (int64_t k = 0; k <= count; ++k) {
      walk.push_back(synth_clamp_quantize(row.id, row.min + step * static_cast<double>(k)));
    }
  } else {
    walk = {row.min, row.default_value, row.max};
  }
  return walk;
}

// An engine driven from a value array by id as the processor drives it: the
// whole snapshot mapped again on every change, polyphony and steal mode read
// apart. The audio input is a loud sine, for the Audio In oscillators.
struct SweepRig {
  std::array<double, kSynthParamCount> values = default_param_values();
  SynthEngine engine = new_synth_voices(8, kRate, kBlock);
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);
  std::vector<float> in_left = std::vector<float>(kBlock);
  std::vector<float> in_right = std::vector<float>(kBlock);
  uint64_t frames = 0;

  explicit SweepRig(std::size_t notes = kChord.size()) {
    apply();
    for (std::size_t k = 0; k < notes && k < kChord.size(); ++k) engine_note_on(engine, kChord[k], 0.9f);
  }

  void set(std::string_view module, std::string_view name, double value) {
    for (const ParamSpec& row : synth_param_table()) {
      if (row.module == module && row.name == name) values[row.id] = value;
    }
  }

  void apply() {
    engine.params = map_all_settings(values);
    apply_synth_settings(engine);
    engine_set_polyphony(engine, saturating_cast<uint64_t>(values[kIdPolyphony]));
    engine.steal_mode = synth_value_byte(values[kIdStealMode]) != 0;
  }

  // One block. Returns an empty text when the mix is finite, the last voice
  // rendered stayed bounded and no held voice was dropped, otherwise what
  // went wrong. The mix saturates, so a voice running away shows only in its
  // own block; every voice shares the settings, so the last one stands for
  // all of them.
  std::string render() {
    for (std::size_t i = 0; i < kBlock; ++i) {
      in_left[i] = std::sin(0.03f * static_cast<float>(frames + i));
      in_right[i] = -in_left[i];
    }
    frames += kBlock;
    // The notes stay held and no note event arrives, so a voice that holds
    // its gate loses its note only through a steal's fade or the defence.
    std::array<bool, kSynthVoiceCap> held{};
    for (std::size_t v = 0; v < engine.voices.size(); ++v) {
      const SynthVoice& voice = *engine.voices[v];
      held[v] = voice.in_use && voice.gate && !voice.stolen;
    }
    const std::size_t pool = engine.voices.size();
    render_engine(engine, left, right, in_left, in_right);
    if (!all_finite(left) || !all_finite(right)) return "non-finite mix";
    if (!(std::max(peak(engine.voice_left), peak(engine.voice_right)) < kRunaway)) return "a voice ran away";
    // Pruning may shorten the pool, but only by silent voices, never held ones.
    for (std::size_t v = 0; v < pool && v < engine.voices.size(); ++v) {
      if (held[v] && !engine.voices[v]->in_use) return "a held voice was reset";
    }
    return {};
  }
};

std::string describe(const ParamSpec& row, double value) {
  return std::string(row.module) + " " + std::string(row.name) + " (id " + std::to_string(row.id) +
         ") = " + std::to_string(value);
}

struct SweepMode {
  const char* name;
  bool keep_last;  // leave each row at its last value instead of its default
};

void PrintTo(const SweepMode& mode, std::ostream* os) { *os << mode.name; }

class FiniteSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(FiniteSweep, EveryRowInHostOrderKeepsEveryVoiceFinite) {
  const SweepMode mode = GetParam();
  SweepRig rig;
  uint64_t failures = 0;
  std::string first_failure;
  auto check = [&](const std::string& where) {
    const std::string fault = rig.render();
    if (!fault.empty() && failures++ == 0) first_failure = fault + " at " + where;
  };

  for (const ParamSpec& row : synth_param_table()) {
    for (double value : row_walk(row)) {
      rig.values[row.id] = value;
      rig.apply();
      check(describe(row, value));
    }
    if (!mode.keep_last) {
      rig.values[row.id] = row.default_value;
      rig.apply();
      check(describe(row, row.default_value) + " (back to its default)");
    }
  }
  // And on for a while (a third of a second) with the notes still held.
  for (int b = 0; b < 500; ++b) check("block " + std::to_string(b) + " after the sweep");

  EXPECT_EQ(failures, 0u) << "first: " << first_failure;
}

INSTANTIATE_TEST_SUITE_P(Modes, FiniteSweep,
                         ::testing::Values(SweepMode{"BackToDefault", false}, SweepMode{"KeepLast", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A noise source's filter is set when its section changes and then only
// runs: it must hold those settings rather than run its coefficients on past
// them (which made it blow up within samples). Every value of the noise
// filter's Type row, at full resonance, keeps the voice at its level.
TEST(FiniteNoiseFilter, FilteredNoiseStaysAtItsLevel) {
  for (int filter_type = 0; filter_type <= 14; ++filter_type) {
    SweepRig rig(1);
    rig.set("Noise", "Enabled", 1.0);
    rig.set("Noise", "Level", 1.0);
    rig.set("Noise", "Filter On", 1.0);
    rig.set("Noise", "Filter Type", filter_type);
    rig.set("Noise", "Filter Cutoff", 2000.0);
    rig.set("Noise", "Filter Res", 10.0);
    rig.apply();
    float first = 0.0f;
    float last = 0.0f;
    for (int b = 0; b < 300; ++b) {
      ASSERT_EQ(rig.render(), "") << "type " << filter_type << " block " << b;
      // The voice's own block, before the mix's saturation.
      const float p = std::max(peak(rig.engine.voice_left), peak(rig.engine.voice_right));
      if (b < 100) first = std::max(first, p);
      if (b >= 200) last = std::max(last, p);
    }
    EXPECT_GT(first, 0.0f) << "type " << filter_type;
    EXPECT_LT(last, 4.0f * first) << "type " << filter_type;
  }
}

// ---- The defence ----

// Two voices of the default patch sounding, 60 and 67.
struct TwoVoices {
  SynthEngine e = new_synth_voices(2, kRate, kBlock);
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);

  TwoVoices() {
    engine_note_on(e, 60, 0.9f);
    engine_note_on(e, 67, 0.9f);
    for (int b = 0; b < 8; ++b) render();
  }
  SynthVoice& voice(std::size_t i) { return *e.voices.at(i); }
  void render() { render_engine(e, left, right); }
  bool finite() const { return all_finite(left) && all_finite(right); }
};

TEST(VoiceDefence, AVoiceWithANonFiniteStateIsResetAndTheOtherPlaysOn) {
  struct Injury {
    const char* what;
    void (*apply)(SynthVoice&);
  };
  const Injury injuries[] = {
      {"filter feedback memory", [](SynthVoice& v) { v.feedback_memory[0] = kNan; }},
      {"main filter state",
       [](SynthVoice& v) { std::get_if<dsp::SvfDriveFilter>(&v.filter1_right.state)->band_state1 = kInf; }},
      {"low-cut state", [](SynthVoice& v) { v.lowcut_state[4] = kNan; }},
      {"oversampling history", [](SynthVoice& v) { v.interpolators[0].history[5] = kInf; }},
      {"decimator history", [](SynthVoice& v) { v.decimator_right.history[9] = kNan; }},
  };
  for (const Injury& injury : injuries) {
    SCOPED_TRACE(injury.what);
    TwoVoices rig;
    SynthVoice& hurt = rig.voice(0);
    SynthVoice& healthy = rig.voice(1);
    ASSERT_TRUE(hurt.in_use && healthy.in_use);
    injury.apply(hurt);

    testhost::AllocWatch::begin_counting();
    rig.render();
    EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);

    EXPECT_TRUE(rig.finite());
    EXPECT_GT(peak(rig.left) + peak(rig.right), 0.01f);  // the healthy voice
    EXPECT_FALSE(hurt.in_use);
    EXPECT_FALSE(hurt.gate);
    EXPECT_TRUE(voice_is_silent(hurt));
    EXPECT_TRUE(healthy.in_use);
    // The reset cleared what the injuries touched.
    EXPECT_EQ(hurt.feedback_memory[0], 0.0f);
    EXPECT_EQ(hurt.lowcut_state[4], 0.0f);
    EXPECT_EQ(hurt.interpolators[0].history[5], 0.0f);
    EXPECT_EQ(std::get_if<dsp::SvfDriveFilter>(&hurt.filter1_right.state)->band_state1, 0.0f);
    EXPECT_EQ(hurt.decimator_right.history[9], 0.0f);

    // The healthy voice goes on alone. The freed voice takes the next note
    // and, once the healthy one is choked, sounds by itself.
    for (int b = 0; b < 4; ++b) {
      rig.render();
      ASSERT_TRUE(rig.finite());
    }
    EXPECT_TRUE(healthy.in_use);
    engine_note_on(rig.e, 72, 0.9f);
    EXPECT_TRUE(hurt.in_use && hurt.gate && hurt.note == 72);
    engine_note_choke(rig.e, 67);
    for (int b = 0; b < 16; ++b) {
      rig.render();
      ASSERT_TRUE(rig.finite());
    }
    EXPECT_FALSE(healthy.in_use);
    EXPECT_TRUE(hurt.in_use);
    EXPECT_GT(peak(rig.left) + peak(rig.right), 0.01f);
  }
}

}  // namespace
}  // namespace orvane::synth
