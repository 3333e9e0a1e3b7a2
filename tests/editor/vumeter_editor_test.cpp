// The VU meter's editor: opened through the plug-in's gui extension, its bars
// and readouts following the processor once a frame, and its window against
// reviewed pictures.
#include <cmath>

#include "display_editor_fixture.h"
#include "plugins/vumeter/editor/editor.h"
#include "plugins/vumeter/plugin.h"

namespace orvane::vumeter {
namespace {

using namespace display_test;

constexpr ui::Size kWindow{500, 250};

using Module = OnePluginModule<plugin_descriptor, create_instance>;

// The power the processor publishes for a loudness in LUFS.
double power_of(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

// The window reads the figures on its own timer whenever the processor
// moved them: no integrated loudness before gated audio arrives, silence
// builds nothing, every level shows within a few frames, and once the host
// stops sending blocks the bars and readouts fall to silence within two
// seconds while the integrated loudness stays.
TEST(VuMeterEditor, ReadoutsFollowTheProcessorAndFallToRestWhenBlocksStop) {
  RunningPlugin plugin(&Module::entry, "com.orvane.vumeter", 2);
  ASSERT_TRUE(plugin.instance);
  const auto launch = plugin.open_editor();
  ASSERT_TRUE(launch) << "the gui extension opened no window";
  auto shared = std::static_pointer_cast<VuShared>(launch->shared);
  VuMeterEditor editor(shared);
  auto first = editor.first_task();
  FrameLoop<VuMeterEditor> loop(std::move(editor), launch->refresh_flag, kWindow);
  loop.start(std::move(first));
  loop.frame();
  ASSERT_FALSE(loop.presented().texts.empty());
  auto shown = [&] { return loop.presented().texts.back(); };
  EXPECT_NE(shown().find("L -inf"), std::string::npos) << "silence before any block";
  EXPECT_NE(shown().find("I -inf"), std::string::npos) << "no integrated loudness before any audio: " << shown();
  EXPECT_EQ(shown().find("+00.00"), std::string::npos) << shown();

  // Silence, as a stopped host processes it: once the windows are empty,
  // nothing is built.
  for (int i = 0; i < 20; ++i) plugin.process([](size_t, uint64_t) { return 0.0f; });
  loop.frames_until([] { return false; }, std::chrono::milliseconds(300));
  const int settled = loop.views();
  for (int i = 0; i < 20; ++i) plugin.process([](size_t, uint64_t) { return 0.0f; });
  loop.frames_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(loop.views(), settled) << "silence built the view";
  EXPECT_NE(shown().find("I -inf"), std::string::npos) << "silence passes no gate";

  struct Level {
    float left, right;
    const char* left_text;  // RMS and peak of a steady level are the level
    const char* right_text;
  };
  const Level levels[] = {{0.5f, 0.25f, "L -06.02", "R -12.04"}, {1.0f, 0.01f, "L +00.00", "R -40.00"}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.left_text);
    // Two seconds of the level: the momentary and short-term windows fill and
    // gated blocks give an integrated reading.
    for (int i = 0; i < 375; ++i) plugin.process([&](size_t c, uint64_t) { return c == 0 ? l.left : l.right; });
    EXPECT_TRUE(loop.frames_until(
        [&] {
          return shown().find(l.left_text) != std::string::npos && shown().find(l.right_text) != std::string::npos;
        },
        std::chrono::milliseconds(500)))
        << shown();
    EXPECT_EQ(shown().find("I -inf"), std::string::npos) << "gated audio came: " << shown();
  }
  // The host stops: everything but the integrated loudness falls.
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.frames_until(
      [&] {
        const std::string s = shown();
        return s.find("L -inf") != std::string::npos && s.find("R -inf") != std::string::npos &&
               s.find("M -inf") != std::string::npos && s.find("L +00.00") == std::string::npos &&
               s.find("R -40.00") == std::string::npos;
      },
      std::chrono::milliseconds(2000)))
      << "still up 2 s after the last block: " << shown();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(2100));
  EXPECT_EQ(shown().find("I -inf"), std::string::npos) << "the integrated loudness stays: " << shown();
  // At rest: nothing more is built.
  EXPECT_TRUE(
      loop.frames_until([&] { return shown().find("S -inf") != std::string::npos; }, std::chrono::milliseconds(3500)))
      << "the short-term window empties within its 3 s: " << shown();
  const int rested = loop.views();
  loop.frames_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(loop.views(), rested);
}

// Only an open editor reads the true peaks, so only then are they estimated:
// an editor destroyed leaves them as they were, and the next one starts from
// none until a block is measured.
TEST(VuMeterEditor, TruePeaksAreEstimatedWhileAnEditorIsThere) {
  RunningPlugin plugin(&Module::entry, "com.orvane.vumeter", 2);
  ASSERT_TRUE(plugin.instance);
  ASSERT_TRUE(plugin.open_editor());
  VuShared& shared = vumeter_shared_of(plugin.instance->plugin());
  // Two blocks of a level: the second reads the level itself, past the
  // interpolators' ringing at the step.
  const auto steady = [&](float level) {
    for (int b = 0; b < 2; ++b) plugin.process([level](size_t, uint64_t) { return level; });
  };
  steady(0.5f);
  EXPECT_NEAR(shared.input.true_peak_left.load(), 0.5, 1e-6);

  plugin.instance->gui()->destroy(plugin.instance->plugin());
  steady(0.25f);
  EXPECT_NEAR(shared.input.rms_left.load(), 0.25, 1e-6) << "the other readings go on";
  EXPECT_NEAR(shared.output.true_peak_right.load(), 0.5, 1e-6) << "no editor, no estimate";

  ASSERT_TRUE(plugin.open_editor());
  EXPECT_EQ(shared.input.true_peak_left.load(), 0.0) << "a figure of the editor before";
  EXPECT_EQ(shared.output.true_peak_right.load(), 0.0);
  steady(0.25f);
  EXPECT_NEAR(shared.input.true_peak_left.load(), 0.25, 1e-6);
  EXPECT_NEAR(shared.output.true_peak_right.load(), 0.25, 1e-6);
}

// A raised flag builds and draws the window again only when a readout's text
// or a bar's step changed: figures that moved less leave it as it is.
TEST(VuMeterEditor, ARaisedFlagRebuildsOnlyWhenATextOrABarChanged) {
  auto shared = std::make_shared<VuShared>();
  SharedFlag flag = new_open_flag();
  FrameLoop<VuMeterEditor> loop(VuMeterEditor(shared), flag, kWindow);
  shared->input.rms_left.store(0.5);
  shared->input.short_term_power.store(power_of(-20.0));
  raise_shared_flag(flag);
  loop.frame();
  struct Case {
    const char* what;
    double rms_left;    // -6.02 dB at 0.5
    double short_term;  // LUFS
    bool rebuilt;
  };
  const Case cases[] = {
      {"the same figures", 0.5, -20.0, false},
      {"a level within the readout's last digit", 0.50001, -20.0, false},
      {"a loudness within its last digit", 0.50001, -20.001, false},
      {"a level whose readout changes", 0.49, -20.001, true},
      {"a loudness whose readout changes", 0.49, -19.5, true},
      {"a bar a whole step down", 0.049, -19.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int views = loop.views();
    const size_t presented = loop.presented().texts.size();
    shared->input.rms_left.store(c.rms_left);
    shared->input.short_term_power.store(power_of(c.short_term));
    raise_shared_flag(flag);
    loop.frame();
    EXPECT_EQ(loop.views(), views + (c.rebuilt ? 1 : 0));
    EXPECT_EQ(loop.presented().texts.size(), presented + (c.rebuilt ? 1u : 0u));
  }
}

TEST(VuMeterEditor, TheWindowMatchesItsPictureAtScales1And2) {
  auto shared = std::make_shared<VuShared>();
  // A sine of amplitude 0.5 in, a quieter one out.
  auto set = [](VuReadingSet& s, double rms, double peak, double m, double st, double i) {
    s.rms_left.store(rms);
    s.rms_right.store(rms * 0.8);
    s.true_peak_left.store(peak);
    s.true_peak_right.store(peak * 0.8);
    s.momentary_power.store(power_of(m));
    s.short_term_power.store(power_of(st));
    s.lufs_integrated.store(i);
  };
  set(shared->input, 0.3536, 0.5, -9.1, -9.4, -10.2);
  set(shared->output, 0.1, 0.1414, -20.0, -20.5, -130.0);
  VuMeterEditor editor(shared);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Headless<VuMeterEditor> w(editor, kWindow);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    expect_golden(drawn, "vumeter_x" + std::to_string(scale));
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::vumeter
