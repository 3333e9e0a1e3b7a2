// The flanger's editor: its arms as the host hears them (a selector cell
// clicked in the real view included), its meters following the processor
// frame by frame and falling to rest when blocks stop, and its window
// against reviewed pictures.
#include <chrono>
#include <cmath>
#include <map>

#include "display_editor_fixture.h"
#include "plugins/flanger/editor/editor.h"
#include "plugins/flanger/params.h"
#include "plugins/flanger/plugin.h"

namespace orvane::flanger {
namespace {

using namespace display_test;
using Message = FlangerEditor::Message;

constexpr ui::Size kWindow{1000, 420};

using Module = OnePluginModule<plugin_descriptor, create_instance>;

// Where a click on the LFO period selector chooses "Last": probed over the
// band of the window that holds the selector row, each probe on a fresh tree
// (a click on a list opens it, and must not steer the next probe). A click
// on the cell already chosen sends nothing, so the probe finds "Last" itself.
std::optional<ui::Point> find_last_cell() {
  PresetHome home("flanger_probe");
  auto shared = std::make_shared<FlangerShared>();
  FlangerEditor editor(shared);
  for (float y = 190; y <= 222; y += 4) {
    for (float x = 300; x <= 560; x += 4) {
      Headless<FlangerEditor> w(editor, kWindow);
      for (const Message& m : w.click(x, y)) {
        const auto* c = std::get_if<ChoiceSelected>(&m);
        if (c && c->id == kLfoPeriod && c->value == 2.0) return ui::Point{x, y};
      }
      shared->params.store_raw(kLfoPeriod, 0.0);
    }
  }
  return std::nullopt;
}

TEST(FlangerEditor, TheLastCellOfAPeriodSelectorSetsItInOneWholeGesture) {
  const auto last = find_last_cell();
  ASSERT_TRUE(last) << "no cell of the LFO period selector chose Last";
  PresetHome home("flanger_last");
  auto shared = std::make_shared<FlangerShared>();
  FlangerEditor editor(shared);
  Headless<FlangerEditor> w(editor, kWindow);
  drain(shared->params);
  w.click(last->x, last->y);
  EXPECT_EQ(drain(shared->params), "b9 v9=2.00 e9");
  EXPECT_EQ(shared->params.get(kLfoPeriod), 2.0);
  // A second click on the chosen cell sends nothing more.
  w.click(last->x, last->y);
  EXPECT_EQ(drain(shared->params), "");
}

TEST(FlangerEditor, ArmsReachTheHostAsDragsOrWholeGestures) {
  PresetHome home("flanger_arms");
  auto shared = std::make_shared<FlangerShared>();
  FlangerEditor editor(shared);
  ParamStore& store = shared->params;
  struct Step {
    const char* what;
    Message message;
    const char* heard;
  };
  const std::vector<Step> steps = {
      {"a Depth drag begins", editor::ParamChanged{kDepth, 3.0f}, "b17 v17=3.00"},
      {"and moves on", editor::ParamChanged{kDepth, 4.5f}, "v17=4.50"},
      {"and ends", editor::ParamReleased{kDepth}, "e17"},
      {"a release without a drag", editor::ParamReleased{kDepth}, ""},
      {"a release of a knob never dragged", editor::ParamReleased{kRate}, ""},
      {"Mid/Side switched on", ParamToggled{kMidSide, true}, "b15 v15=1.00 e15"},
      {"XF Type Linear", ChoiceSelected{kCrossfadeType, flanger_choice_value(kCrossfadeType, 1)}, "b7 v7=1.00 e7"},
      {"a list index past the options", ChoiceSelected{kLfoType, flanger_choice_value(kLfoType, 20)}, "b8 v8=13.00 e8"},
      {"LFO2 period Last", ChoiceSelected{kLfo2Period, flanger_choice_value(kLfo2Period, 2)}, "b11 v11=2.00 e11"},
      {"a frame tick", editor::Tick{}, ""},
  };
  drain(store);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    editor.update(s.message);
    EXPECT_EQ(drain(store), s.heard);
  }
}

TEST(FlangerEditor, AWindowClosedMidDragEndsItsGesture) {
  PresetHome home("flanger_close");
  auto shared = std::make_shared<FlangerShared>();
  FlangerEditor editor(shared);
  editor.update(editor::ParamChanged{kDryWet, 0.25f});
  EXPECT_EQ(drain(shared->params), "b25 v25=0.25");
  editor.end_gestures();
  EXPECT_EQ(drain(shared->params), "e25");
}

// The processor running, the editor open through the gui extension: each
// frame after blocks shows their levels, a frame without blocks builds
// nothing, and many blocks between two frames build the view once.
// The meters follow the processor at their timer's pace, silence builds
// nothing, and once the host stops sending blocks they fall to the floor on
// the window's side within two seconds.
TEST(FlangerEditor, MetersFollowTheProcessorAndFallToRestWhenBlocksStop) {
  PresetHome home("flanger_frames");
  RunningPlugin plugin(&Module::entry, "com.orvane.flanger", 2);
  ASSERT_TRUE(plugin.instance);
  const auto launch = plugin.open_editor();
  ASSERT_TRUE(launch) << "the gui extension opened no window";
  auto shared = std::static_pointer_cast<FlangerShared>(launch->shared);
  FlangerEditor editor(shared);
  auto meter_timer = editor.first_task();
  FrameLoop<FlangerEditor> loop(std::move(editor), launch->refresh_flag, kWindow);
  loop.start(std::move(meter_timer));
  loop.frame();
  const int first = loop.views();
  ASSERT_GE(first, 1);
  loop.frames_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(loop.views(), first) << "frames without audio built the view";
  auto shown = [&] { return loop.presented().texts.back(); };

  struct Level {
    float amplitude;
    const char* readout;  // the input meter's, the louder channel's peak
  };
  const Level levels[] = {{0.5f, "-6.0 dB"}, {0.25f, "-12.0 dB"}, {1.0f, "0.0 dB"}, {0.125f, "-18.1 dB"}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.readout);
    const int before = loop.views();
    for (int i = 0; i < 10; ++i) plugin.process([&](size_t, uint64_t) { return l.amplitude; });
    EXPECT_TRUE(
        loop.frames_until([&] { return shown().find(l.readout) != std::string::npos; }, std::chrono::milliseconds(500)))
        << shown();
    EXPECT_LE(loop.views(), before + 2) << "ten blocks, one level: one view (two when a tick fell between them)";
  }

  // Silence, as a stopped host processes it: the meters drop, then nothing
  // is built however many blocks come.
  for (int i = 0; i < 3; ++i) plugin.process([](size_t, uint64_t) { return 0.0f; });
  EXPECT_TRUE(
      loop.frames_until([&] { return shown().find("-18.1 dB") == std::string::npos; }, std::chrono::milliseconds(500)));
  loop.frames_until([] { return false; }, std::chrono::milliseconds(100));
  const int silent = loop.views();
  for (int i = 0; i < 100; ++i) {
    plugin.process([](size_t, uint64_t) { return 0.0f; });
    loop.frame();
  }
  loop.frames_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(loop.views(), silent) << "silence built the view";

  // The host stops sending blocks with the meters up.
  plugin.process([](size_t, uint64_t) { return 0.5f; });
  ASSERT_TRUE(
      loop.frames_until([&] { return shown().find("-6.0 dB") != std::string::npos; }, std::chrono::milliseconds(500)));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      loop.frames_until([&] { return shown().find("-6.0 dB") == std::string::npos; }, std::chrono::milliseconds(2000)))
      << "the meters still read " << shown();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(2100));
  EXPECT_NE(shown().find("-inf dB"), std::string::npos);
}

TEST(FlangerEditor, TheWindowMatchesItsPictureAtScales1And2) {
  PresetHome home("flanger_golden");
  auto shared = std::make_shared<FlangerShared>();
  // Levels on both meters, so the pictures show bars.
  shared->input_peak_db[0].store(-12.0f);
  shared->input_peak_db[1].store(-6.0f);
  shared->output_peak_db[0].store(-9.0f);
  shared->output_peak_db[1].store(-3.0f);
  FlangerEditor editor(shared);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Headless<FlangerEditor> w(editor, kWindow);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    expect_golden(drawn, "flanger_x" + std::to_string(scale));
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::flanger
