// The tuner's editor: the running plug-in's readings shown in the frame after
// their hop, however many hops came between two frames, and its window
// against reviewed pictures.
#include <array>
#include <cmath>
#include <numbers>

#include "display_editor_fixture.h"
#include "plugins/tuner/editor/editor.h"
#include "plugins/tuner/plugin.h"

namespace orvane::tuner {
namespace {

using namespace display_test;

constexpr ui::Size kWindow{420, 280};

using Module = OnePluginModule<plugin_descriptor, create_instance>;

float sine(double hz, uint64_t i) {
  return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
}

TEST(TunerEditor, EachReadingShowsInTheFrameAfterItsHop) {
  PresetHome home("tuner_frames");
  RunningPlugin plugin(&Module::entry, "com.orvane.tuner", 1);
  ASSERT_TRUE(plugin.instance);
  const auto launch = plugin.open_editor();
  ASSERT_TRUE(launch) << "the gui extension opened no window";
  auto shared = std::static_pointer_cast<TunerShared>(launch->shared);
  FrameLoop<TunerEditor> loop(TunerEditor(shared), launch->refresh_flag, kWindow);
  loop.frame();
  ASSERT_FALSE(loop.presented().texts.empty());
  EXPECT_NE(loop.presented().texts.back().find("-- Hz"), std::string::npos) << "no reading yet";

  // A tone per stretch; every block is followed by a frame. A hop whose
  // figures repeat the last ones bit for bit has nothing new to show.
  int hops = 0, rebuilt = 0;
  for (const double hz : {445.0, 430.0}) {
    for (int b = 0; b < 48; ++b) {
      // A reading comes with the 4096th sample and every 2048th after it.
      const uint64_t from = plugin.position, to = plugin.position + plugin.block;
      const bool hop = to >= 4096 && (to - 4096) / 2048 != (from < 4096 ? UINT64_MAX : (from - 4096) / 2048);
      const int views = loop.views();
      const std::array<double, 3> figures{shared->frequency_hz.load(), shared->clarity.load(), shared->cents.load()};
      plugin.process([hz](size_t, uint64_t i) { return sine(hz, i); });
      loop.frame();
      if (!hop) {
        EXPECT_EQ(loop.views(), views) << "a block without a hop rebuilt the view";
        continue;
      }
      ++hops;
      const bool moved =
          figures != std::array<double, 3>{shared->frequency_hz.load(), shared->clarity.load(), shared->cents.load()};
      EXPECT_LE(loop.views(), views + 1);
      if (moved) {
        EXPECT_EQ(loop.views(), views + 1) << "a new reading";
      }
      rebuilt += loop.views() - views;
      const std::string want = read_tuner_readouts(*shared).frequency;
      EXPECT_NE(loop.presented().texts.back().find(want), std::string::npos) << want;
    }
  }
  EXPECT_GE(hops, 4);
  EXPECT_GE(rebuilt, 2) << "each tone's first reading at least";
  const std::string& last = loop.presented().texts.back();
  EXPECT_NE(last.find("430.0 Hz"), std::string::npos) << last;
  EXPECT_NE(last.find("-40 cents"), std::string::npos) << last;
  EXPECT_NE(last.find("A4"), std::string::npos) << last;

  // Ten hops (2048 samples each) between two frames: one rebuild.
  const int views = loop.views();
  for (int b = 0; b < 80; ++b) plugin.process([](size_t, uint64_t i) { return sine(445.0, i); });
  loop.frame();
  loop.frame();
  EXPECT_EQ(loop.views(), views + 1);
  EXPECT_NE(loop.presented().texts.back().find("445.0 Hz"), std::string::npos);
  EXPECT_NE(loop.presented().texts.back().find("+20 cents"), std::string::npos);
}

TEST(TunerEditor, DraggingTheMeterChangesNothing) {
  PresetHome home("tuner_meter");
  auto shared = std::make_shared<TunerShared>();
  shared->pitch_found.store(true);
  shared->cents.store(12.0);
  TunerEditor editor(shared);
  Headless<TunerEditor> w(editor, kWindow);
  // Sweep the pointer across the meter's row with the button held: whatever
  // it sends is a Tick, and no parameter moves.
  std::vector<TunerEditor::Message> sent;
  for (float y = 150; y < 270; y += 3) {
    for (auto m : w.send(in::CursorMoved{210, y}, 210, y)) sent.push_back(m);
    for (auto m : w.send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, 210, y)) sent.push_back(m);
    for (auto m : w.send(in::CursorMoved{300, y}, 300, y)) sent.push_back(m);
    for (auto m : w.send(in::ButtonReleased{{ui::Button::Kind::Left, 0}}, 300, y)) sent.push_back(m);
  }
  ASSERT_FALSE(sent.empty()) << "the meter was never reached";
  for (const auto& m : sent) EXPECT_TRUE(std::holds_alternative<editor::Tick>(m));
  EXPECT_EQ(drain(shared->params), "");
  EXPECT_EQ(shared->params.get(kReferenceHz), 440.0);
}

TEST(TunerEditor, TheWindowMatchesItsPictureAtScales1And2) {
  PresetHome home("tuner_golden");
  auto shared = std::make_shared<TunerShared>();
  // A 445 Hz reading against 440: A4, +20 cents, the fill right of centre.
  shared->pitch_found.store(true);
  shared->frequency_hz.store(445.0);
  shared->midi_note.store(69.0 + 12.0 * std::log2(445.0 / 440.0));
  shared->cents.store(19.56);
  shared->clarity.store(0.873);
  TunerEditor editor(shared);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Headless<TunerEditor> w(editor, kWindow);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    expect_golden(drawn, "tuner_x" + std::to_string(scale));
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
}  // namespace orvane::tuner
