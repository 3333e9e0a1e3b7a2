// The compressor's editor headless on its laid-out window: pointer gestures on
// the display replayed through the tree and heard as the host's parameter
// flush hears them, the display's picture at scales 1 and 2, and readings
// that are not numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor_test_support.h"
#include "plugins/compressor/editor/display.h"
#include "plugins/compressor/editor/editor.h"
#include "plugins/compressor/params.h"
#include "support/preset_home.h"

namespace orvane::compressor {
namespace {

namespace fs = std::filesystem;
namespace in = ui::input;
using Message = CompressorEditor::Message;
using testsupport::drain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr ui::Size kWindow{1024, 720};

using testsupport::PresetHome;

// The bounds of the widget with an id.
struct FindBounds : ui::Operation {
  explicit FindBounds(ui::Id id) : want(std::move(id)) {}
  void container(const ui::Id* id, const ui::Rectangle& b,
                 const std::function<void(ui::Operation&)>& children) override {
    if (id != nullptr && *id == want) found = b;
    children(*this);
  }
  ui::Id want;
  std::optional<ui::Rectangle> found;
};

// The editor in a headless window; what the view publishes is applied as the
// runtime applies it, each message followed by a rebuild.
struct Window {
  PresetHome home{"compressor_editor"};
  testsupport::CountingHost host;
  std::shared_ptr<CompressorShared> shared = std::make_shared<CompressorShared>();
  std::optional<CompressorEditor> editor;
  testsupport::Headless<Message> w{kWindow};
  ui::Rectangle plot;

  explicit Window(std::function<void(ParamStore&)> setup = {}) {
    shared->params.notifier.attach(&host.host);
    if (setup) setup(shared->params);
    editor.emplace(shared);
    rebuild();
    FindBounds find(CompressorEditor::display_id());
    w.tree->operate(w.renderer, find);
    EXPECT_TRUE(find.found.has_value());
    plot = find.found.value_or(ui::Rectangle{});
    drain(shared->params);
  }
  ~Window() { shared->params.notifier.detach(); }
  void rebuild() { w.build(editor->view()); }
  std::vector<Message> send(ui::Event e, ui::Point at) {
    std::vector<Message> out = w.send(e, at.x, at.y);
    for (Message& m : out) editor->update(std::move(m));
    if (!out.empty()) rebuild();
    return out;
  }
  // A point of the plot at a frequency and level, in window coordinates.
  ui::Point at(float freq, float db) const {
    const ui::Rectangle local{0, 0, plot.width, plot.height};
    return {plot.x + freq_to_x(freq, local), plot.y + db_to_y(db, local, editor->db_range())};
  }
  std::vector<Message> press(ui::Button::Kind b, ui::Point p) { return send(in::ButtonPressed{{b, 0}, {}}, p); }
  std::vector<Message> release(ui::Button::Kind b, ui::Point p) { return send(in::ButtonReleased{{b, 0}}, p); }
  std::vector<Message> move(ui::Point p) { return send(in::CursorMoved{p.x, p.y}, p); }
  std::string heard() { return drain(shared->params); }
};

using ui::Button;

TEST(CompressorEditor, ADoubleClickAtOneKilohertzAddsABandAsWholeGestures) {
  Window win([](ParamStore& s) { s.store_raw(kBandCountId, 1); });
  // An empty spot: far above every curve.
  const ui::Point p = win.at(1000, 11);
  win.press(Button::Kind::Left, p);
  win.release(Button::Kind::Left, p);
  EXPECT_EQ(win.heard(), "");
  win.press(Button::Kind::Left, p);
  win.release(Button::Kind::Left, p);
  EXPECT_EQ(win.heard(), "b6 v6=500.00 e6 b44 v44=2.00 e44");
  EXPECT_EQ(win.shared->params.get(kSplitIds[0]), 500.0);
  EXPECT_EQ(win.shared->params.get(kBandCountId), 2.0);
  EXPECT_EQ(win.editor->selected_band(), 1u);
}

TEST(CompressorEditor, AtFourBandsAnAddedSplitAlsoSetsTheTopology) {
  Window win([](ParamStore& s) {
    s.store_raw(kBandCountId, 4);
    s.store_raw(kTopology, 0);
  });
  const ui::Point p = win.at(12000, 11);
  for (int i = 0; i < 2; ++i) {
    win.press(Button::Kind::Left, p);
    win.release(Button::Kind::Left, p);
  }
  const std::string heard = win.heard();
  EXPECT_NE(heard.find("b44 v44=5.00 e44"), std::string::npos) << heard;
  EXPECT_NE(heard.find("b36 v36=1.00 e36"), std::string::npos) << heard;
  EXPECT_EQ(win.editor->selected_band(), 4u);
}

TEST(CompressorEditor, ARightDragOnTheWhiteCurveMovesTheBandThresholdAsOneGesture) {
  struct Case {
    const char* name;
    std::function<std::vector<Message>(Window&, ui::Point)> end;
  };
  const std::vector<Case> cases = {
      {"released", [](Window& w, ui::Point p) { return w.release(Button::Kind::Right, p); }},
      {"released with another button", [](Window& w, ui::Point p) { return w.release(Button::Kind::Left, p); }},
      {"cut short by a lost pointer grab", [](Window& w, ui::Point p) { return w.send(ui::WindowUnfocused{}, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window win([](ParamStore& s) { s.store_raw(kBandCountId, 1); });
    // One band: the white curve lies flat at the makeup, 0 dB.
    const ui::Point p = win.at(100, 0);
    win.press(Button::Kind::Right, p);
    EXPECT_EQ(win.heard(), "b9 v9=-3.00");
    const float dbpx = 33.0f / win.plot.height;  // dB per pixel at zoom 12
    float expected = -3.0f;
    for (float dy : {10.0f, 20.0f, 30.0f}) {
      win.move({p.x, p.y - dy});
      expected += 10.0f * dbpx;
    }
    // Each step lands on the row's 0.1 dB grid before the next adds to it.
    EXPECT_NEAR(win.shared->params.get(9), expected, 0.15);
    EXPECT_EQ(win.heard().rfind("v9=", 0), 0u);
    c.end(win, {p.x, p.y - 30});
    EXPECT_EQ(win.heard(), "e9");
    EXPECT_FALSE(win.editor->gesture_open(9));
  }
}

TEST(CompressorEditor, AThresholdDragStaysInsideTheZoomWindow) {
  Window win([](ParamStore& s) { s.store_raw(kBandCountId, 1); });
  const ui::Point p = win.at(100, 0);
  win.press(Button::Kind::Right, p);
  for (int i = 0; i < 3; ++i) win.editor->update(msg::ThresholdDragged{0, 20.0f});
  EXPECT_EQ(win.shared->params.get(9), 12.0);
  for (int i = 0; i < 3; ++i) win.editor->update(msg::ThresholdDragged{0, -40.0f});
  EXPECT_EQ(win.shared->params.get(9), -21.0);
  win.editor->update(msg::DbRangeChanged{3.0f});
  win.editor->update(msg::ThresholdDragged{0, 1.0f});
  EXPECT_NEAR(win.shared->params.get(9), -5.25, 0.051);  // the floor of zoom 3, on the 0.1 grid
  win.release(Button::Kind::Right, p);
  const std::string heard = win.heard();
  EXPECT_EQ(heard.substr(heard.size() - 2), "e9") << heard;
}

TEST(CompressorEditor, AMarkerTheHostTakesAwayMidDragStillEndsItsGesture) {
  Window win([](ParamStore& s) {
    s.store_raw(kBandCountId, 2);
    s.store_raw(kSplitIds[0], 200);
  });
  const ui::Point m = win.at(200, -15);
  win.press(Button::Kind::Left, {m.x + 5, m.y});
  win.move({m.x + 40, m.y});
  EXPECT_EQ(win.heard().rfind("b6 v6=", 0), 0u);
  // The host lowers the band count: the marker is gone from the next view.
  win.shared->params.store_raw(kBandCountId, 1);
  win.rebuild();
  win.move({m.x + 60, m.y});
  win.release(Button::Kind::Left, {m.x + 60, m.y});
  const std::string heard = win.heard();
  EXPECT_NE(heard.find("e6"), std::string::npos) << heard;
}

TEST(CompressorEditor, ChoosingStereoTwiceAsksForOneRescan) {
  Window win([](ParamStore& s) { s.store_raw(kChannels, 1); });
  win.shared->layout.channel_count.store(1);
  win.shared->params.notifier.on_main_thread();
  const int before = win.host.rescans;
  win.editor->update(editor::ChannelModeToggled{true});
  win.editor->update(editor::ChannelModeToggled{true});
  win.shared->params.notifier.on_main_thread();
  EXPECT_EQ(win.host.rescans, before + 1);
  EXPECT_EQ(win.shared->layout.channel_count.load(), 2u);
}

TEST(CompressorEditor, TheTimerYieldsOnceThenWaitsOnTheTimerQueue) {
  auto task = compressor_tick_task(std::make_shared<CompressorShared>());
  auto stream = std::move(task).into_stream();
  int wakes = 0;
  const ui::Waker waker([&] { ++wakes; });
  EXPECT_TRUE(stream->poll(waker).is_pending());
  EXPECT_EQ(wakes, 1);  // the yield asks to be polled again at once
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    auto p = stream->poll(ui::Waker::noop());
    if (p.is_item()) break;
    ASSERT_TRUE(p.is_pending());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(33));
  EXPECT_TRUE(stream->poll(ui::Waker::noop()).is_end());
}

// Polls a timer task for `span`; whether it gave its item.
bool ticks_within(ui::Task<Message> task, std::chrono::milliseconds span) {
  auto stream = std::move(task).into_stream();
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    auto p = stream->poll(ui::Waker::noop());
    if (p.is_item()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(CompressorEditor, TheTimerTicksOnlyWhenSpectraLevelsOrReductionsMoved) {
  auto shared = std::make_shared<CompressorShared>();
  const uint64_t seen = compressor_display_digest(*shared);
  // A host not processing: nothing moves, no tick (the view is not rebuilt).
  EXPECT_FALSE(ticks_within(compressor_tick_task(shared, seen), std::chrono::milliseconds(150)));
  struct Case {
    const char* what;
    std::function<void(CompressorShared&)> move;
  };
  const Case cases[] = {
      {"a spectrum bin", [](CompressorShared& s) { s.spectrum_right[kSpectrumPoints - 1].store(-40.0f); }},
      {"the input level", [](CompressorShared& s) { s.input_level_left.store(-12.0f); }},
      {"the output level", [](CompressorShared& s) { s.output_level_right.store(-9.0f); }},
      {"a band's reduction, with no billboard",
       [](CompressorShared& s) {
         s.band_reductions[1].store(4.5f);
         s.band_reduction_count.store(2);
       }},
  };
  for (const Case& c : cases) {
    auto moved = std::make_shared<CompressorShared>();
    const uint64_t before = compressor_display_digest(*moved);
    auto task = compressor_tick_task(moved, before);
    c.move(*moved);
    EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(3000))) << c.what;
  }
  // The editor's own tick hands on what it saw: the next waits for a move.
  CompressorEditor editor(shared);
  EXPECT_FALSE(ticks_within(editor.update(editor::Tick{}), std::chrono::milliseconds(150)));
  auto task = editor.update(editor::Tick{});
  shared->spectrum_left[3].store(-30.0f);
  EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(3000)));
}

// A compressor at work for the picture: three bands, zoom 12, stereo spectra.
std::shared_ptr<CompressorShared> busy_compressor() {
  auto s = std::make_shared<CompressorShared>();
  ParamStore& p = s->params;
  p.store_raw(kBandCountId, 3);
  p.store_raw(kSplitIds[0], 180);
  p.store_raw(kSplitIds[1], 2500);
  const float thresholds[3] = {-12, -6, -15}, ranges[3] = {-9, -12, -6}, makeups[3] = {3, 0, 2};
  for (size_t b = 0; b < 3; ++b) {
    p.store_raw(kBandIds[b][0], thresholds[b]);
    p.store_raw(kBandIds[b][6], ranges[b]);
    p.store_raw(kBandIds[b][5], makeups[b]);
  }
  s->layout.channel_count.store(2);
  for (size_t i = 0; i < kSpectrumPoints; ++i) {
    const float t = static_cast<float>(i) / kSpectrumPoints;
    s->spectrum_left[i].store(-18.0f - 30.0f * t - 6.0f * std::sin(t * 25.0f));
    s->spectrum_right[i].store(-22.0f - 28.0f * t - 5.0f * std::cos(t * 19.0f));
  }
  return s;
}

TEST(CompressorEditor, TheDisplayMatchesItsPictureAtScales1And2) {
  PresetHome home{"compressor_editor"};
  auto s = busy_compressor();
  CompressorEditor e(s);
  e.update(editor::Tick{});
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    testsupport::Headless<Message> w({700, 340});
    w.build(e.display());
    testsupport::expect_picture(w.draw(static_cast<float>(scale)), "compressor_display_x" + std::to_string(scale));
  }
  testsupport::Headless<Message> full(kWindow);
  full.build(e.view());
  cairo_surface_t* drawn = full.draw(1.0f);
  testsupport::dump_if_asked(drawn, "compressor_window");
  cairo_surface_destroy(drawn);
}

// Items the display places and drops for a picture spoilt by `spoil`.
struct Drawn {
  size_t items = 0;
  uint32_t dropped = 0;
};
Drawn draw_spoilt(const std::function<void(std::vector<float>&, std::vector<float>&)>& spoil) {
  std::vector<float> spectra(2 * kSpectrumBins, -30.0f), reduction{3, 6, 9};
  spoil(spectra, reduction);
  const std::vector<CurvePoint> curve{{20, 0}, {1000, -3}, {20000, 2}};
  const std::vector<DisplayPicture::Curve> curves{{curve, {1, 1, 1, 1}, 1.5f}};
  const std::vector<DisplayPicture::Marker> markers{{500, true}};
  DisplayPicture p;
  p.markers = markers;
  p.curves = curves;
  p.gain_reduction = reduction;
  p.spectra = spectra;
  p.show_second_spectrum = true;
  ui::Frame frame({600, 300});
  draw_compressor_display(frame, p);
  Drawn d{0, frame.dropped()};
  d.items = std::move(frame).into_geometry()->items.size();
  return d;
}

TEST(CompressorEditor, ReadingsThatAreNotNumbersAreLeftOutAndNothingElse) {
  using Spoil = std::function<void(std::vector<float>&, std::vector<float>&)>;
  const size_t clean = draw_spoilt([](auto&, auto&) {}).items;
  struct Case {
    const char* what;
    Spoil spoil;
    int items;  // against the clean picture
  };
  const std::vector<Case> cases = {
      {"a few NaN bins", [](auto& s, auto&) { s[10] = s[100] = kNaN; }, 0},
      {"infinite bins",
       [](auto& s, auto&) {
         s[5] = std::numeric_limits<float>::infinity();
         s[200] = -s[5];
       },
       0},
      {"a whole spectrum of NaN", [](auto& s, auto&) { std::fill(s.begin(), s.begin() + kSpectrumBins, kNaN); }, -2},
      {"a NaN reduction loses only its bar", [](auto&, auto& r) { r[1] = kNaN; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn d = draw_spoilt(c.spoil);
    EXPECT_EQ(d.dropped, 0u);
    EXPECT_EQ(static_cast<int>(d.items), static_cast<int>(clean) + c.items);
  }
  // Levels that are not numbers read as silence, and the window still draws.
  PresetHome home{"compressor_editor"};
  auto s = busy_compressor();
  s->input_level_left.store(kNaN);
  s->output_level_right.store(std::numeric_limits<float>::infinity());
  CompressorEditor e(s);
  testsupport::Headless<Message> w(kWindow);
  w.build(e.view());
  cairo_surface_destroy(w.draw(1.0f));
}

}  // namespace
}  // namespace orvane::compressor
