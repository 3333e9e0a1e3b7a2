#include "plugins/synth/dsp/tuning.h"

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

// ---- Scale builders ----

// Parses a file of one description, a count of 1 and the given degree line.
Result<TuningScale> parse_one_degree(const std::string& line) {
  return parse_scala_scale("one degree\n1\n" + line + "\n");
}

TEST(ScalaScale, TwelveToneFileTunesKeysFromRoot60) {
  std::string text = "! a comment first\n12-tone\n!\n 12\n";
  for (int i = 1; i <= 11; ++i) text += std::to_string(i * 100) + ".0\n";
  text += "2/1\n";
  // Windows line ends, blanks around lines and a missing final line feed read
  // the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("  \r\n") : std::string(1, c);
  crlf.resize(crlf.size() - 4);

  for (const std::string& variant : {text, crlf}) {
    const Result<TuningScale> scale = parse_scala_scale(variant);
    ASSERT_TRUE(scale.ok()) << scale.error();
    EXPECT_EQ(scale->name, "12-tone");
    EXPECT_EQ(scale->root_note, 60);
    ASSERT_EQ(scale->cents.size(), 13u);
    for (size_t i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(scale->cents[i], 100.0f * static_cast<float>(i)) << i;
    const float key60 = note_to_frequency(*scale, 60);
    EXPECT_NEAR(key60, 440.0 * std::pow(2.0, -9.0 / 12.0), 1e-3);
    EXPECT_FLOAT_EQ(note_to_frequency(*scale, 72), 2.0f * key60);
  }
}

TEST(ScalaScale, DegreeLinesInEachForm) {
  struct Case {
    const char* line;
    double cents;
  };
  const Case cases[] = {
      {"3/2", 701.955},  // ratio
      {"3.0/2.0", 701.955},
      {"+3/+2", 701.955},
      {"-3/-2", 701.955},  // a positive ratio of negative parts
      {"2/1", 1200.0},
      {"3", 1901.955},                     // a whole number n is n/1
      {"1e2", 1200.0 * std::log2(100.0)},  // no point: still a whole number
      {"701.955", 701.955},                // cents
      {"-50.5", -50.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"2.5E2", 250.0},
      {"1.0e-60", 0.0},  // below the float range: 0
  };
  for (const auto& c : cases) {
    const Result<TuningScale> scale = parse_one_degree(c.line);
    ASSERT_TRUE(scale.ok()) << c.line << ": " << scale.error();
    ASSERT_EQ(scale->cents.size(), 2u) << c.line;
    EXPECT_EQ(scale->cents[0], 0.0f);
    EXPECT_NEAR(scale->cents[1], c.cents, 1e-3) << c.line;
  }
}

// Every rejected file names its first bad line; no accepted value is NaN or
// infinite, since a non-finite cents value would reach the oscillators.
TEST(ScalaScale, BadFilesGiveTheirErrorText) {
  struct Case {
    std::string text;
    const char* error;
  };
  const auto degree = [](const char* line) { return std::string("s\n1\n") + line + "\n"; };
  const Case cases[] = {
      {degree("3/2/1"), "bad ratio: 3/2/1"},
      {degree("3 / 2"), "bad ratio num: invalid float literal"},
      {degree("3/"), "bad ratio den: cannot parse float from empty string"},
      {degree("/2"), "bad ratio num: cannot parse float from empty string"},
      {degree("3/x"), "bad ratio den: invalid float literal"},
      {degree("0/1"), "bad ratio: 0/1"},
      {degree("-3/2"), "bad ratio: -3/2"},
      {degree("3/0"), "bad ratio: 3/0"},
      {degree("0/0"), "bad ratio: 0/0"},
      {degree("nan/1"), "bad ratio: nan/1"},
      {degree("1e30/1e-30"), "bad ratio: 1e30/1e-30"},
      {degree("0"), "bad cents: 0"},
      {degree("-2"), "bad cents: -2"},
      {degree("inf"), "bad cents: inf"},
      {degree("NaN"), "bad cents: NaN"},
      {degree("-infinity.0"), "bad cents: invalid float literal"},
      {degree("1.0e39"), "bad cents: 1.0e39"},
      {degree("100.0 cents"), "bad cents: invalid float literal"},
      {degree("1.2.3"), "bad cents: invalid float literal"},
      {degree("."), "bad cents: invalid float literal"},
      {degree("1e"), "bad cents: invalid float literal"},
      {degree("0x10"), "bad cents: invalid float literal"},
      {"s\n-5\n100.0\n", "bad degree count: invalid digit found in string"},
      {"s\n+\n100.0\n", "bad degree count: invalid digit found in string"},
      {"s\n5 notes\n100.0\n", "bad degree count: invalid digit found in string"},
      {"s\n18446744073709551616\n100.0\n", "bad degree count: number too large to fit in target type"},
      {"s\n2\n", "not enough degrees"},
      {"s\n", "not enough degrees"},
      {"", "not enough degrees"},
      {"! only comments\n!\n", "not enough degrees"},
      // A count of 0 declares a scale without degrees; the lines after it are
      // not taken as a new count.
      {"s\n0\n3\n100.0\n200.0\n300.0\n", "not enough degrees"},
  };
  for (const auto& c : cases) {
    const Result<TuningScale> scale = parse_scala_scale(c.text);
    ASSERT_FALSE(scale.ok()) << c.text;
    EXPECT_EQ(scale.error(), c.error) << c.text;
  }
}

TEST(ScalaScale, TheCountDecidesHowManyLinesAreRead) {
  struct Case {
    const char* text;
    std::vector<float> cents;
  };
  const Case cases[] = {
      // Lines past the count are not read, even unreadable ones.
      {"s\n3\n100.0\n200.0\n300.0\n400.0\nnot a value\n", {0.0f, 100.0f, 200.0f, 300.0f}},
      // Fewer lines than the count: the degrees present.
      {"s\n5\n100.0\n200.0\n", {0.0f, 100.0f, 200.0f}},
      {"s\n+2\n100.0\n200.0\n300.0\n", {0.0f, 100.0f, 200.0f}},
      {"s\n0001\n100.0\n", {0.0f, 100.0f}},
      // Comments and blank lines between degrees, and an empty first line
      // before the description.
      {"\n  \ns\n! c\n2\n\n100.0\n! c\n200.0", {0.0f, 100.0f, 200.0f}},
  };
  for (const auto& c : cases) {
    const Result<TuningScale> scale = parse_scala_scale(c.text);
    ASSERT_TRUE(scale.ok()) << c.text << ": " << scale.error();
    EXPECT_EQ(scale->name, "s");
    EXPECT_EQ(scale->cents, c.cents) << c.text;
  }
}

TEST(EqualTemperament, NDivisionsStepByOneNthOfAnOctave) {
  const TuningScale twelve = equal_temperament_scale(12);
  EXPECT_EQ(twelve.name, "12-TET");
  EXPECT_EQ(twelve.root_note, 60);
  ASSERT_EQ(twelve.cents.size(), 12u);
  EXPECT_EQ(twelve.cents.back(), 1100.0f);
  EXPECT_EQ(note_to_frequency(twelve, 72), 2.0f * note_to_frequency(twelve, 60));

  for (uint32_t n : {12u, 19u, 22u, 24u, 31u, 53u}) {
    const TuningScale scale = equal_temperament_scale(n);
    EXPECT_EQ(scale.name, std::to_string(n) + "-TET");
    ASSERT_EQ(scale.cents.size(), n);
    const double step = 1200.0 / n;
    for (int key = 1; key <= 127; ++key) {
      const double ratio = note_to_frequency(scale, static_cast<uint8_t>(key)) /
                           static_cast<double>(note_to_frequency(scale, static_cast<uint8_t>(key - 1)));
      ASSERT_NEAR(1200.0 * std::log2(ratio), step, 1e-3) << n << " " << key;
    }
  }
  EXPECT_TRUE(equal_temperament_scale(0).cents.empty());
}

TEST(BuiltinScale, EveryIndexGivesARisingScaleFromRoot60) {
  struct Case {
    uint8_t index;
    const char* name;
    size_t entries;
    float period;  // the last entry
  };
  const Case cases[] = {
      {0, "12-TET", 12, 1100.0f},
      {1, "19-TET", 19, 18.0f * 1200.0f / 19.0f},
      {2, "22-TET", 22, 21.0f * 1200.0f / 22.0f},
      {3, "24-TET", 24, 1150.0f},
      {4, "31-TET", 31, 30.0f * 1200.0f / 31.0f},
      {5, "53-TET", 53, 52.0f * 1200.0f / 53.0f},
      {6, "5-Limit JI", 8, 1200.0f},
      {7, "7-Limit JI", 8, 1200.0f},
      {8, "Bohlen-Pierce", 13, 1901.955f},
      {9, "Pythagorean", 13, 1200.0f},
      {10, "Quarter-Comma Meantone", 13, 1200.0f},
      {11, "12-TET", 12, 1100.0f},
      {255, "12-TET", 12, 1100.0f},
  };
  for (const auto& c : cases) {
    // The shared copy is the same scale.
    for (const TuningScale& scale : {builtin_scale(c.index), *shared_builtin_scale(c.index)}) {
      EXPECT_EQ(scale.name, c.name) << int{c.index};
      EXPECT_EQ(scale.root_note, 60);
      ASSERT_EQ(scale.cents.size(), c.entries) << int{c.index};
      EXPECT_EQ(scale.cents.front(), 0.0f);
      EXPECT_FLOAT_EQ(scale.cents.back(), c.period) << int{c.index};
      for (size_t i = 1; i < scale.cents.size(); ++i) EXPECT_GT(scale.cents[i], scale.cents[i - 1]) << c.name << i;
    }
    EXPECT_EQ(builtin_scale(c.index).cents, shared_builtin_scale(c.index)->cents) << int{c.index};
  }
  EXPECT_EQ(shared_builtin_scale(3), shared_builtin_scale(3)) << "one scale, shared";
  // Just intonation: the fifth and the major third of 5-limit JI.
  EXPECT_FLOAT_EQ(builtin_scale(6).cents[4], 701.96f);
  EXPECT_FLOAT_EQ(builtin_scale(6).cents[2], 386.31f);
}

// A scale pinned to another root tunes exactly like a copy of it whose own
// root is that note, whatever the root.
TEST(NoteTuning, PinningARootEqualsACopyWithThatRoot) {
  const TuningScale& shared = *shared_builtin_scale(8);  // Bohlen-Pierce, root 60
  for (int32_t root : {-5, 0, 47, 60, 127, 300}) {
    TuningScale copy = shared;
    copy.root_note = root;
    for (int note = 0; note < 256; note += 7) {
      const auto n = static_cast<uint8_t>(note);
      EXPECT_EQ(note_to_frequency(shared, root, n), note_to_frequency(copy, n)) << root << " " << note;
      EXPECT_EQ(tuned_note_frequency(nullptr, shared, root, n), note_to_frequency(copy, n)) << root << " " << note;
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
