// The wah's editor: its value texts, its stepped knobs as whole gestures,
// host changes reaching the open window, and its pictures.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "headless_editor.h"
#include "plugins/wah/editor/editor.h"
#include "plugins/wah/params.h"

namespace orvane::wah {
namespace {

using Window = testeditor::HeadlessEditor<WahEditor, WahShared>;
constexpr ui::Size kSize{420, 420};

bool shows(Window& w, const std::string& s) { return w.find_text(s).has_value(); }

TEST(WahEditor, ValueTexts) {
  struct Case {
    uint16_t id;
    double v;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {kMode, 0, "Manual"},        {kMode, 2, "Envelope"},          {kMode, 1.5, "Envelope"},
      {kMode, 7, "Envelope"},      {kMode, -1, "Manual"},           {kMode, nan, "Manual"},
      {kLfoShape, 3, "Square"},    {kLfoShape, 1.4, "Triangle"},    {kLfoShape, 9, "Square"},
      {kMinCutoff, 300, "300 Hz"}, {kMaxCutoff, 10000, "10000 Hz"}, {kResonance, 4.0, "4.0"},
      {kPosition, 0.5, "50%"},     {kLfoRate, 2.0, "2.0 Hz"},       {kLfoDepth, 0.07, "7%"},
      {kEnvAttack, 20, "20 ms"},   {kEnvRelease, 2000, "2000 ms"},  {kEnvDepth, 0.0, "0%"},
      {kDryWet, 1.0, "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_param_value(c.id, c.v), c.text) << c.id << " " << c.v;
}

TEST(WahEditor, EveryModeShowsAllTwelveKnobs) {
  for (double mode : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(mode);
    Window w("wah_editor", kSize);
    w.shared->params.store_raw(kMode, mode);
    w.rebuild();
    for (const char* label : {"Mode", "Min Cutoff", "Max Cutoff", "Resonance", "Position", "LFO Rate", "LFO Depth",
                              "LFO Shape", "Env Attack", "Env Release", "Env Depth", "Dry/Wet"})
      EXPECT_TRUE(w.knob_under(label)) << label;
  }
}

// A drag of `pixels` upward in steps of 10 px on the knob under `label`;
// what each flush after a move heard, then what the release's flush heard.
std::vector<std::string> drag(Window& w, const std::string& label, float pixels) {
  const auto at = w.knob_under(label);
  EXPECT_TRUE(at) << label;
  if (!at) return {};
  w.drain();
  w.move(at->x, at->y);
  w.press(at->x, at->y);
  std::vector<std::string> heard;
  for (float moved = 10; moved <= pixels; moved += 10) {
    w.move(at->x, at->y - moved);
    heard.push_back(w.drain());
  }
  w.release(at->x, at->y - pixels);
  heard.push_back(w.drain());
  return heard;
}

TEST(WahEditor, SteppedKnobsSendAWholeGesturePerStepAndOtherKnobsOnePerDrag) {
  struct Case {
    const char* label;
    float pixels;
    std::vector<std::string> heard;  // per 10 px move, then at the release
    const char* text;
  };
  const std::vector<Case> cases = {
      // 200 px cover 0..3: the value rounds to the next step at 40, 100 and
      // 170 px; the release (last) sends nothing.
      {"LFO Shape",
       200,
       {"", "", "", "b7 v7=1.00 e7", "", "", "", "", "", "b7 v7=2.00 e7", "", "", "",
        "", "", "", "b7 v7=3.00 e7", "", "", "", ""},
       "Square"},
      {"Mode", 60, {"", "", "", "", "b0 v0=1.00 e0", "", ""}, "LFO"},
      {"Min Cutoff", 30, {"b1 v1=398.00", "v1=495.00", "v1=593.00", "e1"}, "593 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Window w("wah_editor", kSize);
    EXPECT_EQ(drag(w, c.label, c.pixels), c.heard);
    EXPECT_TRUE(shows(w, c.text)) << c.text;
  }
}

TEST(WahEditor, AHostChangeShowsAtTheNextRebuildWithoutInput) {
  Window w("wah_editor", kSize);
  const auto flag = w.shared->params.editor_redraw.install_fresh();
  flag->store(false);
  struct Change {
    uint16_t id;
    double v;
    const char* text;
  };
  for (const Change& c :
       std::vector<Change>{{kLfoShape, 3, "Square"}, {kMinCutoff, 1234, "1234 Hz"}, {kDryWet, 0.25, "25%"}}) {
    ASSERT_FALSE(shows(w, c.text)) << c.text;
    ASSERT_TRUE(set_param_from_host(w.shared->params, c.id, c.v));
    EXPECT_TRUE(flag->exchange(false)) << "the window's refresh flag is raised";
    // The wah has no Tick of its own: the runtime rebuilds the view at the
    // frame that found the flag raised.
    w.rebuild();
    EXPECT_TRUE(shows(w, c.text)) << c.text;
  }
}

TEST(WahEditor, TheWindowMatchesItsPictures) {
  Window w("wah_editor", kSize);
  testeditor::expect_window_matches_goldens(w, "wah");
}

}  // namespace
}  // namespace orvane::wah
