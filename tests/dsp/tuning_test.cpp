#include "common/dsp/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane::dsp {
namespace {

// 12-tone equal temperament in double precision: the reference the float
// results are held against.
double equal_tempered(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

std::vector<float> cents_12tet_with_period() {
  std::vector<float> c;
  for (int i = 0; i <= 12; ++i) c.push_back(100.0f * static_cast<float>(i));
  return c;
}

// The equal-division builder's list: n values i·1200/n, no separate period.
std::vector<float> equal_division(int n) {
  std::vector<float> c;
  for (int i = 0; i < n; ++i) c.push_back(static_cast<float>(i) * 1200.0f / static_cast<float>(n));
  return c;
}

TEST(NoteTuning, WithoutAScaleEveryNoteIsEqualTempered) {
  for (const std::vector<float>& cents : {std::vector<float>{}, std::vector<float>{0.0f}}) {
    for (int32_t root : {60, 0, 69, 127, -5000}) {
      const TuningScale tuning{"", cents, root};
      EXPECT_FLOAT_EQ(note_to_frequency(tuning, 69), 440.0f);
      EXPECT_FLOAT_EQ(note_to_frequency(tuning, 81), 880.0f);
      for (int note = 0; note <= 255; ++note) {
        const double want = equal_tempered(note);
        ASSERT_NEAR(note_to_frequency(tuning, static_cast<uint8_t>(note)), want, want * 1e-6) << note;
      }
    }
  }
}

// Scales given as cents, each note checked against its documented pitch:
// root_note at its equal-tempered pitch, degrees above it, and notes below the
// root counting down from the top of the period.
TEST(NoteTuning, LoadedScalesMapNotesRelativeToTheirRoot) {
  const double c4 = equal_tempered(60);
  struct Case {
    const char* name;
    std::vector<float> cents;
    int32_t root;
    uint8_t note;
    double hz;
  };
  const std::vector<float> octave_only = {0.0f, 1200.0f};
  const std::vector<float> fifths = {0.0f, 700.0f, 1200.0f};
  const std::vector<float> pentatonic = {0.0f, 200.0f, 400.0f, 700.0f, 900.0f, 1200.0f};
  const std::vector<float> tritave = {0.0f, 146.3f, 292.6f, 1901.955f};  // a period that is no octave
  const Case cases[] = {
      {"one degree: root", octave_only, 60, 60, c4},
      {"one degree: every note above doubles", octave_only, 60, 63, c4 * 8},
      {"one degree: below the root halves", octave_only, 60, 59, c4 / 2},
      {"fifths: first degree", fifths, 60, 61, c4 * std::pow(2.0, 700.0 / 1200)},  // about 392 Hz
      {"fifths: the period", fifths, 60, 62, c4 * 2},                              // about 523.25 Hz
      {"fifths: below the root", fifths, 60, 59, c4 * std::pow(2.0, -500.0 / 1200)},
      {"fifths: two periods below", fifths, 60, 56, c4 / 4},
      {"pentatonic: one period below", pentatonic, 60, 55, c4 / 2},
      {"pentatonic: top degree of the period below two", pentatonic, 60, 54, c4 * std::pow(2.0, -1500.0 / 1200)},
      {"pentatonic: second period", pentatonic, 60, 68, c4 * std::pow(2.0, 1900.0 / 1200)},
      {"pentatonic: root 62", pentatonic, 62, 63, equal_tempered(62) * std::pow(2.0, 200.0 / 1200)},
      {"pentatonic: lowest note", pentatonic, 60, 0, c4 * std::pow(2.0, -14400.0 / 1200)},
      {"tritave: second degree", tritave, 60, 62, c4 * std::pow(2.0, 292.6 / 1200)},
      {"tritave: next period", tritave, 60, 63, c4 * 3.0},
      {"tritave: below the root", tritave, 60, 59, c4 * std::pow(2.0, (292.6 - 1901.955) / 1200)},
  };
  for (const auto& c : cases) {
    const TuningScale tuning{c.name, c.cents, c.root};
    EXPECT_NEAR(note_to_frequency(tuning, c.note), c.hz, c.hz * 2e-6) << c.name;
  }
}

TEST(NoteTuning, TwelveEqualStepsMatchEqualTemperamentFromAnyRoot) {
  // With the explicit period and with the equal-division list, which uses
  // its last entry as the period.
  const std::vector<float> lists[] = {cents_12tet_with_period(), equal_division(12)};
  for (const auto& cents : lists) {
    for (int32_t root : {60, 62, 0, 127}) {
      const TuningScale tuning{"12-TET", cents, root};
      EXPECT_NEAR(note_to_frequency(tuning, 69), 440.0f, 440.0f * 1e-6f) << root;
      for (int note = 0; note <= 255; ++note) {
        const double want = equal_tempered(note);
        ASSERT_NEAR(note_to_frequency(tuning, static_cast<uint8_t>(note)), want, want * 4e-6)
            << cents.size() << " " << root << " " << note;
      }
    }
  }
}

// A scale whose degrees rise gives frequencies that rise note by note over
// the whole note range, across every period boundary on both sides of the
// root. A root outside the MIDI range counts as its nearest end.
TEST(NoteTuning, RisingScalesGiveRisingFrequenciesForAnyRoot) {
  const std::vector<float> scales[] = {
      equal_division(19),
      {0.0f, 203.9f, 386.3f, 498.0f, 702.0f, 884.4f, 1088.3f, 1200.0f},
  };
  for (const auto& cents : scales) {
    for (int32_t root : {60, 0, 127}) {
      const TuningScale tuning{"", cents, root};
      float previous = 0.0f;
      for (int note = 0; note <= 255; ++note) {
        const float hz = note_to_frequency(tuning, static_cast<uint8_t>(note));
        ASSERT_GT(hz, previous) << cents.size() << " " << root << " " << note;
        previous = hz;
      }
    }
  }
  struct Outside {
    int32_t root, counts_as;
  };
  const Outside outside[] = {
      {-1, 0}, {std::numeric_limits<int32_t>::min(), 0}, {128, 127}, {std::numeric_limits<int32_t>::max(), 127}};
  for (const auto& o : outside) {
    const TuningScale tuning{"", {0.0f, 700.0f, 1200.0f}, o.root};
    const TuningScale nearest{"", {0.0f, 700.0f, 1200.0f}, o.counts_as};
    for (int note = 0; note <= 255; ++note) {
      const auto n = static_cast<uint8_t>(note);
      ASSERT_EQ(note_to_frequency(tuning, n), note_to_frequency(nearest, n)) << o.root << " " << note;
    }
  }
}

TEST(NoteTuning, WithoutAnMtsEspClientTheTuningDecides) {
  const TuningScale tuning{"fifths", {0.0f, 700.0f, 1200.0f}, 60};
  for (int note : {0, 59, 60, 61, 127, 200}) {
    const auto n = static_cast<uint8_t>(note);
    EXPECT_EQ(tuned_note_frequency(nullptr, tuning, n), note_to_frequency(tuning, n)) << note;
  }
}

}  // namespace
}  // namespace orvane::dsp
