// The texts the flanger, tuner and VU meter editors show, as one table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugins/flanger/editor/editor.h"
#include "plugins/flanger/params.h"
#include "plugins/tuner/editor/editor.h"
#include "plugins/vumeter/editor/editor.h"

namespace orvane {
namespace {

// The tuner's readouts of one reading.
tuner::TunerReadouts reading(bool found, double hz, double note, double cents, double clarity) {
  auto shared = std::make_shared<tuner::TunerShared>();
  shared->pitch_found.store(found);
  shared->frequency_hz.store(hz);
  shared->midi_note.store(note);
  shared->cents.store(cents);
  shared->clarity.store(clarity);
  return tuner::read_tuner_readouts(*shared);
}

TEST(DisplayEditorTexts, EachEditorShowsItsFiguresWithTheirUnits) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double note_445 = 69.0 + 12.0 * std::log2(445.0 / 440.0);
  struct Case {
    const char* what;
    std::function<std::string()> shown;
    const char* want;
  };
  const std::vector<Case> cases = {
      // Tuner
      {"note of 69", [] { return tuner::midi_note_name(69.0f); }, "A4"},
      {"note of 60", [] { return tuner::midi_note_name(60.0f); }, "C4"},
      {"note of 127", [] { return tuner::midi_note_name(127.0f); }, "G9"},
      {"note of 11.5 rounds up", [] { return tuner::midi_note_name(11.5f); }, "C0"},
      {"note of 0.4", [] { return tuner::midi_note_name(0.4f); }, "C-1"},
      {"note of 0", [] { return tuner::midi_note_name(0.0f); }, "--"},
      {"note of -3", [] { return tuner::midi_note_name(-3.0f); }, "--"},
      {"note of NaN", [] { return tuner::midi_note_name(std::nanf("")); }, "--"},
      {"note past the int range is held to it", [] { return tuner::midi_note_name(1e30f); }, "G178956969"},
      {"445 Hz note", [&] { return reading(true, 445.0, note_445, 19.56, 0.9).note; }, "A4"},
      {"445 Hz frequency", [&] { return reading(true, 445.0, note_445, 19.56, 0.9).frequency; }, "445.0 Hz"},
      {"445 Hz cents", [&] { return reading(true, 445.0, note_445, 19.56, 0.9).cents; }, "+20 cents"},
      {"430 Hz note rounds to A", [] { return reading(true, 430.0, 68.602, -39.80, 0.9).note; }, "A4"},
      {"430 Hz cents", [] { return reading(true, 430.0, 68.602, -39.80, 0.9).cents; }, "-40 cents"},
      {"-0.3 cents keeps its sign", [] { return reading(true, 440.0, 68.997, -0.3, 0.9).cents; }, "-0 cents"},
      {"exactly 0 cents", [] { return reading(true, 440.0, 69.0, 0.0, 0.9).cents; }, "+0 cents"},
      {"clarity 0.873", [] { return reading(true, 440.0, 69.0, 0.0, 0.873).clarity; }, "clarity: 87%"},
      {"no pitch: note", [] { return reading(false, 440.0, 69.0, 3.0, 0.2).note; }, "--"},
      {"no pitch: frequency", [] { return reading(false, 440.0, 69.0, 3.0, 0.2).frequency; }, "-- Hz"},
      {"no pitch: cents", [] { return reading(false, 440.0, 69.0, 3.0, 0.2).cents; }, "--"},
      {"no pitch: clarity still shown", [] { return reading(false, 0.0, 0.0, 0.0, 0.2).clarity; }, "clarity: 20%"},
      {"NaN cents", [] { return reading(true, 440.0, 69.0, kNan, 0.9).cents; }, "--"},
      // VU meter
      {"level 0.5", [] { return vumeter::vu_level_text(0.5); }, "-06.02"},
      {"level 1.0", [] { return vumeter::vu_level_text(1.0); }, "+00.00"},
      {"level 2.0", [] { return vumeter::vu_level_text(2.0); }, "+06.02"},
      {"level 0.01", [] { return vumeter::vu_level_text(0.01); }, "-40.00"},
      {"level 4e-5", [] { return vumeter::vu_level_text(4e-5); }, "-87.96"},
      {"level 2e-5 (-94 dB)", [] { return vumeter::vu_level_text(2e-5); }, "-inf"},
      {"level 1e-7", [] { return vumeter::vu_level_text(1e-7); }, "-inf"},
      {"level 0", [] { return vumeter::vu_level_text(0.0); }, "-inf"},
      {"level 10 and above", [] { return vumeter::vu_level_text(50.0); }, "+20.00"},
      {"level NaN", [] { return vumeter::vu_level_text(kNan); }, "-inf"},
      {"loudness -23", [] { return vumeter::vu_loudness_text(-23.0); }, "-23.00"},
      {"loudness -8.5", [] { return vumeter::vu_loudness_text(-8.5); }, "-08.50"},
      {"loudness 1.25", [] { return vumeter::vu_loudness_text(1.25); }, "+01.25"},
      {"loudness -100.5", [] { return vumeter::vu_loudness_text(-100.5); }, "-100.50"},
      {"loudness -120", [] { return vumeter::vu_loudness_text(-120.0); }, "-inf"},
      {"loudness -inf", [] { return vumeter::vu_loudness_text(-kInf); }, "-inf"},
      {"loudness +inf", [] { return vumeter::vu_loudness_text(kInf); }, "-inf"},
      {"loudness NaN", [] { return vumeter::vu_loudness_text(kNan); }, "-inf"},
      // Flanger knobs
      {"Phase Diff 180", [] { return flanger::flanger_knob_text(flanger::kPhaseDiff, 180.0); }, "180\xC2\xB0"},
      {"Rate 0.25", [] { return flanger::flanger_knob_text(flanger::kRate, 0.25); }, "0.25 Hz"},
      {"Tempo 120", [] { return flanger::flanger_knob_text(flanger::kTempo, 120.0); }, "120 BPM"},
      {"Dry/Wet 0.5", [] { return flanger::flanger_knob_text(flanger::kDryWet, 0.5); }, "50%"},
      {"Crossfade 0", [] { return flanger::flanger_knob_text(flanger::kCrossfade, 0.0); }, "0%"},
      {"Depth 2", [] { return flanger::flanger_knob_text(flanger::kDepth, 2.0); }, "2.00 ms"},
      {"Feedback Gain 0.5", [] { return flanger::flanger_knob_text(flanger::kFeedbackGain, 0.5); }, "0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown(), c.want) << c.what;
}

TEST(DisplayEditorTexts, TheVuBarsAndTheTunerMeterStayInTheirRanges) {
  struct Bar {
    double level;
    float db;
  };
  for (const Bar& b : {Bar{0.0, -90.0f}, Bar{1e-7, -90.0f}, Bar{1.0, 0.0f}, Bar{100.0, 20.0f}, Bar{1e-6, -90.0f},
                       Bar{std::numeric_limits<double>::quiet_NaN(), -90.0f}})
    EXPECT_FLOAT_EQ(vumeter::vu_meter_db(b.level), b.db) << b.level;
  struct Meter {
    bool found;
    double cents;
    float value;
  };
  for (const Meter& m : {Meter{true, 19.56, 19.56f}, Meter{true, -80.0, -50.0f}, Meter{true, 70.0, 50.0f},
                         Meter{false, 30.0, 0.0f}, Meter{true, std::numeric_limits<double>::quiet_NaN(), 0.0f}})
    EXPECT_FLOAT_EQ(reading(m.found, 440.0, 69.0, m.cents, 0.5).meter, m.value) << m.cents;
}

}  // namespace
}  // namespace orvane
