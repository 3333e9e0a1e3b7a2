// The chorus's editor: its value texts, its knobs as the host hears them,
// host changes reaching the open window, and its pictures.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "headless_editor.h"
#include "plugins/chorus/editor/editor.h"
#include "plugins/chorus/params.h"

namespace orvane::chorus {
namespace {

using Window = testeditor::HeadlessEditor<ChorusEditor, ChorusShared>;
constexpr ui::Size kSize{420, 300};

bool shows(Window& w, const std::string& s) { return w.find_text(s).has_value(); }

// The knobs' texts are the host's: one formatter serves both.
TEST(ChorusEditor, ValueTexts) {
  struct Case {
    uint16_t id;
    double v;
    const char* text;
  };
  const std::vector<Case> cases = {
      {kModDepth, 5.0, "5.0 ms"},
      {kModDepth, 0.05, "0.1 ms"},
      {kModRate, 0.5, "0.50 Hz"},
      {kDryWet, 0.5, "50%"},
      {kDryWet, 0.3, "30%"},
      // A value that went through single precision reads as the host shows it.
      {kDryWet, static_cast<double>(0.3f), "30.000001192%"},
      {kDryWet, static_cast<double>(0.29f), "28.999999166%"},
      {kDryWet, 0.125, "12.5%"},
      {kDryWet, 0.123456, "12.3456%"},
      {kDryWet, 0.0, "0%"},
      {kDryWet, -0.0000001, "-0.00001%"},
      {kVoices, 8.0, "8"},
      {kVoices, 16.0, "16"},
      {kDryWet, std::numeric_limits<double>::quiet_NaN(), "nan%"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_param_value(c.id, c.v), c.text) << c.id << " " << c.v;
}

TEST(ChorusEditor, EachKnobDragIsOneGestureOnItsOwnParameter) {
  struct Drag {
    const char* label;
    uint16_t id;
    float pixels;  // upward; 200 px cover the whole range
    const char* heard_last;
    const char* text;
  };
  const std::vector<Drag> drags = {
      {"Depth", kModDepth, 100, "10.00", "10.0 ms"},
      {"Rate", kModRate, 40, "1.48", "1.48 Hz"},
      {"Dry/Wet", kDryWet, -60, "0.20", "20%"},
      {"Voices", kVoices, 100, "15.00", "15"},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.label);
    Window w("chorus_editor", kSize);
    const auto at = w.knob_under(d.label);
    ASSERT_TRUE(at);
    w.drain();
    w.move(at->x, at->y);
    w.press(at->x, at->y);
    std::string heard;
    const float dir = d.pixels < 0 ? -1.0f : 1.0f;
    for (float moved = 10; moved <= std::abs(d.pixels); moved += 10) {
      w.move(at->x, at->y - dir * moved);
      heard += w.drain() + " ";
    }
    w.release(at->x, at->y - d.pixels);
    heard += w.drain();
    const std::string id = std::to_string(d.id);
    EXPECT_EQ(heard.rfind("b" + id + " v" + id + "=", 0), 0u) << heard;
    EXPECT_EQ(heard.find("b", 1), std::string::npos) << heard;
    EXPECT_EQ(heard.substr(heard.size() - id.size() - 1), "e" + id) << heard;
    const size_t last = heard.rfind("v" + id + "=");
    EXPECT_EQ(heard.substr(last + id.size() + 2, heard.find(' ', last) - last - id.size() - 2), d.heard_last);
    EXPECT_TRUE(shows(w, d.text)) << d.text;
  }
}

TEST(ChorusEditor, AHostChangeShowsAtTheNextRebuildWithoutInput) {
  Window w("chorus_editor", kSize);
  const auto flag = w.shared->params.editor_redraw.install_fresh();
  flag->store(false);
  ASSERT_TRUE(shows(w, "50%"));
  struct Change {
    uint16_t id;
    double v;
    const char* text;
  };
  for (const Change& c : std::vector<Change>{{kDryWet, 0.3, "30%"}, {kModRate, 2.25, "2.25 Hz"}, {kVoices, 3, "3"}}) {
    ASSERT_TRUE(set_param_from_host(w.shared->params, c.id, c.v));
    EXPECT_TRUE(flag->exchange(false)) << "the window's refresh flag is raised";
    // The refresh arrives as a Tick; the runtime rebuilds the view after it.
    w.apply(editor::Tick{});
    EXPECT_TRUE(shows(w, c.text)) << c.text;
  }
  EXPECT_EQ(w.drain(), "") << "a Tick sends nothing to the host";
}

// A status line appearing under the preset row (Save with no name) takes
// the room kept for it: every other text stays where it was.
TEST(ChorusEditor, APresetStatusMovesNothing) {
  Window w("chorus_editor", kSize);
  auto shown = [&w] {
    std::vector<testeditor::ShownText> out;
    for (const testeditor::ShownText& t : w.texts())
      if (!t.text.empty() && t.text != "Enter a preset name") out.push_back(t);
    return out;
  };
  const std::vector<testeditor::ShownText> before = shown();
  const auto save = w.find_text("Save");
  ASSERT_TRUE(save);
  w.click(*save);
  ASSERT_TRUE(shows(w, "Enter a preset name"));
  const std::vector<testeditor::ShownText> after = shown();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_EQ(after[i].bounds, before[i].bounds) << before[i].text;
  }
}

TEST(ChorusEditor, TheWindowMatchesItsPictures) {
  Window w("chorus_editor", kSize);
  testeditor::expect_window_matches_goldens(w, "chorus");
}

}  // namespace
}  // namespace orvane::chorus
