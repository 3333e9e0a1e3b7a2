// The phaser's editor: its texts, the feedback-delay switch and the knobs as
// the host hears them, and its pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_editor.h"
#include "plugins/phaser/editor/editor.h"
#include "plugins/phaser/params.h"

namespace orvane::phaser {
namespace {

using Window = testeditor::HeadlessEditor<PhaserEditor, PhaserShared>;
constexpr ui::Size kSize{420, 340};

bool shows(Window& w, const std::string& s) { return w.find_text(s).has_value(); }

TEST(PhaserEditor, KnobsShowTheirShortLabelsOverTheStoredValues) {
  struct Case {
    uint16_t id;
    double v;
    const char* label;
    const char* text;
  };
  const std::vector<Case> cases = {
      {kLfoRate, 0.1, "Rate", "0.10 Hz"},      {kLfoDepth, 0.25, "Depth", "0.25"},  {kManual, 0.75, "Manual", "0.75"},
      {kFeedback, -0.98, "Feedback", "-0.98"}, {kDelayTime, 1.0, "Time", "1.0 ms"}, {kStages, 12, "Stages", "12"},
  };
  Window w("phaser_editor", kSize);
  for (const Case& c : cases) w.shared->params.store_raw(c.id, c.v);
  w.rebuild();
  const std::vector<testeditor::ShownText> texts = w.texts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The value text is the first text under the label's cell.
    size_t i = 0;
    while (i < texts.size() && texts[i].text != c.label) ++i;
    ASSERT_LT(i + 1, texts.size());
    EXPECT_EQ(texts[i + 1].text, c.text);
    EXPECT_NEAR(texts[i + 1].bounds.x + texts[i + 1].bounds.width / 2, texts[i].bounds.x + texts[i].bounds.width / 2,
                1);
  }
}

TEST(PhaserEditor, TheDelaySwitchIsOneWholeGesturePerClickAndItsTextFollows) {
  Window w("phaser_editor", kSize);
  ASSERT_TRUE(shows(w, "Off"));
  const auto label = w.find_text("Delay");
  ASSERT_TRUE(label);
  // The switch sits under its caption: 7 px of spacing, then a 16 px track.
  const ui::Point sw{label->x, label->y + 7 + 7 + 8};
  struct Step {
    const char* heard;
    const char* text;
  };
  for (const Step& s : std::vector<Step>{{"b4 v4=1.00 e4", "On"}, {"b4 v4=0.00 e4", "Off"}}) {
    const auto sent = w.click(sw);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ParamToggled>(sent[0]));
    EXPECT_EQ(w.drain(), s.heard);
    EXPECT_TRUE(shows(w, s.text)) << s.text;
  }
}

TEST(PhaserEditor, DraggingStagesOpensOneGestureAndTheReleaseClosesIt) {
  Window w("phaser_editor", kSize);
  const auto at = w.knob_under("Stages");
  ASSERT_TRUE(at);
  w.drain();
  w.move(at->x, at->y);
  w.press(at->x, at->y);
  std::string heard;
  for (float moved = 10; moved <= 100; moved += 10) {
    w.move(at->x, at->y + moved);  // downward: 12 stages toward 1
    heard += w.drain() + "|";
  }
  w.release(at->x, at->y + 100);
  heard += w.drain();
  EXPECT_EQ(heard.rfind("b6 v6=11.00|", 0), 0u) << heard;
  EXPECT_EQ(heard.find("b6", 1), std::string::npos) << heard;
  EXPECT_EQ(heard.substr(heard.size() - 2), "e6") << heard;
  EXPECT_TRUE(shows(w, "7")) << heard;
}

TEST(PhaserEditor, TheWindowMatchesItsPictures) {
  Window w("phaser_editor", kSize);
  testeditor::expect_window_matches_goldens(w, "phaser");
}

}  // namespace
}  // namespace orvane::phaser
