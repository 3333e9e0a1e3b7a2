// The limiter's editor: its arms as the host hears them, the tick that moves
// the display, the display's picture at scales 1 and 2, and readings that are
// not numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor_test_support.h"
#include "plugins/limiter/editor/display.h"
#include "plugins/limiter/editor/editor.h"
#include "plugins/limiter/params.h"
#include "support/preset_home.h"

namespace orvane::limiter {
namespace {

namespace fs = std::filesystem;
using Message = LimiterEditor::Message;
using testsupport::drain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using testsupport::PresetHome;

struct Fixture {
  PresetHome home{"limiter_editor"};
  testsupport::CountingHost host;
  std::shared_ptr<LimiterShared> shared = std::make_shared<LimiterShared>();
  LimiterEditor editor{shared};
  Fixture() { shared->params.notifier.attach(&host.host); }
  ~Fixture() { shared->params.notifier.detach(); }
  void main_thread() { shared->params.notifier.on_main_thread(); }
};

TEST(LimiterEditor, ArmsReachTheHostAsWholeGesturesDragsAndOneRescanPerChannelChange) {
  Fixture f;
  drain(f.shared->params);
  f.editor.update(editor::ParamChanged{kRelease, 300});
  EXPECT_EQ(drain(f.shared->params), "b4 v4=300.00");
  f.editor.update(editor::ParamChanged{kRelease, 420});
  EXPECT_EQ(drain(f.shared->params), "v4=420.00");
  f.editor.update(editor::ParamReleased{kRelease});
  EXPECT_EQ(drain(f.shared->params), "e4");
  f.editor.update(editor::ParamReleased{kRelease});
  EXPECT_EQ(drain(f.shared->params), "");

  f.editor.update(editor::ChoiceSelected{kTruePeak, 2});
  EXPECT_EQ(drain(f.shared->params), "b12 v12=2.00 e12");

  // Stereo is the default: choosing it changes nothing the ports depend on.
  f.main_thread();
  const int before = f.host.rescans;
  f.editor.update(editor::ChannelModeToggled{true});
  f.main_thread();
  EXPECT_EQ(f.host.rescans, before);
  f.editor.update(editor::ChannelModeToggled{false});
  f.editor.update(editor::ChannelModeToggled{false});
  f.main_thread();
  EXPECT_EQ(f.host.rescans, before + 1);
  EXPECT_EQ(f.shared->layout.channel_count.load(), 1u);

  f.editor.update(ProcessedToggled{true});
  f.editor.update(OriginalToggled{false});
  EXPECT_TRUE(f.editor.show_processed());
  EXPECT_FALSE(f.editor.show_original());
}

TEST(LimiterEditor, TheTickFollowsTheEnginePositionAndRenewsItself) {
  Fixture f;
  f.shared->params.sample_rate.store(48000.0);
  const auto t0 = LimiterEditor::Clock::now();
  f.shared->history_position.store(1008.0f);
  f.editor.tick_at(t0);
  EXPECT_FLOAT_EQ(f.editor.display_position().position, 1000.0f);
  f.shared->history_position.store(5008.0f);
  f.editor.tick_at(t0 + std::chrono::milliseconds(160));
  EXPECT_NEAR(f.editor.display_position().position, 1030.0f, 0.01f);  // 187.5 frames/s for 0.16 s
  f.shared->history_position.store(208.0f);                           // the engine was reset
  f.editor.tick_at(t0 + std::chrono::milliseconds(176));
  EXPECT_FLOAT_EQ(f.editor.display_position().position, 200.0f);
  EXPECT_FALSE(f.editor.update(editor::Tick{}).is_none());
  EXPECT_TRUE(f.editor.update(OriginalToggled{true}).is_none());
}

// Polls a timer task for `span`; whether it gave its item.
bool ticks_within(ui::Task<Message> task, std::chrono::milliseconds span) {
  auto stream = std::move(task).into_stream();
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (stream->poll(ui::Waker::noop()).is_item()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(LimiterEditor, TheTickWaitsForTheEngineOnceTheDisplayHasCaughtUp) {
  Fixture f;
  f.shared->params.sample_rate.store(48000.0);
  f.shared->history_position.store(1008.0f);
  f.shared->history_write.store(1009);
  // The first tick jumps to the engine: at rest, the next waits for a move
  // (a host not processing leaves the window still).
  EXPECT_FALSE(ticks_within(f.editor.update(editor::Tick{}), std::chrono::milliseconds(150)));
  EXPECT_TRUE(f.editor.at_rest());
  struct Case {
    const char* what;
    std::function<void(LimiterShared&)> move;
  };
  const Case cases[] = {
      {"a history column", [](LimiterShared& s) { s.history_write.fetch_add(1); }},
      {"the position", [](LimiterShared& s) { s.history_position.store(s.history_position.load() + 0.25f); }},
      {"the input level", [](LimiterShared& s) { s.input_peak_right.store(0.5f); }},
      {"the output level", [](LimiterShared& s) { s.output_peak_left.store(0.7f); }},
  };
  for (const Case& c : cases) {
    // Caught up with what the last case moved.
    f.editor.tick_at(LimiterEditor::Clock::now() + std::chrono::hours(1));
    ASSERT_TRUE(f.editor.at_rest()) << c.what;
    auto task = f.editor.update(editor::Tick{});
    c.move(*f.shared);
    EXPECT_TRUE(ticks_within(std::move(task), std::chrono::milliseconds(3000))) << c.what;
  }
  // Far behind the engine, the display moves at its pace: the next tick
  // comes after one interval, the engine still or not.
  f.shared->history_position.store(9008.0f);
  (void)f.editor.update(editor::Tick{});
  EXPECT_FALSE(f.editor.at_rest());
  EXPECT_TRUE(ticks_within(f.editor.update(editor::Tick{}), std::chrono::milliseconds(3000)));
}

// Histories of a limiter at work: 15 dB of reduction over a stretch, input
// peaks above the ceiling there, the output held under it.
void fill_histories(LimiterShared& s, float position) {
  s.history_position.store(position);
  for (uint32_t f = 0; f < kHistoryColumns; ++f) {
    const float t = static_cast<float>(f) / kHistoryColumns;
    const bool loud = f > 700 && f < 1500;
    const float wave = 0.5f + 0.3f * std::sin(t * 40.0f);
    auto put = [&](HistoryRing r, float v) { s.history[r][f].store(v); };
    put(kReductionLeft, loud ? 15.0f : 0.0f);
    put(kReductionRight, loud ? 12.0f + 3.0f * std::sin(t * 90.0f) : 0.0f);
    put(kInputLeft, loud ? 1.1f : wave * 0.3f);
    put(kInputRight, loud ? 0.9f : wave * 0.25f);
    put(kOutputLeft, loud ? 0.18f : wave * 0.3f);
    put(kOutputRight, loud ? 0.16f : wave * 0.25f);
  }
}

ui::Element<Message> display(const std::shared_ptr<LimiterShared>& s, float position, bool stereo = true) {
  return ui::element(ui::Canvas<Message, LimiterDisplayProgram<Message>>(
      LimiterDisplayProgram<Message>(s, position, true, true, stereo), ui::Length::fill(), ui::Length::fill()));
}

TEST(LimiterEditor, TheDisplayMatchesItsPictureAtScales1And2) {
  auto s = std::make_shared<LimiterShared>();
  fill_histories(*s, 2047.5f);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    testsupport::Headless<Message> w({600, 240});
    w.build(display(s, 2047.5f));
    testsupport::expect_picture(w.draw(static_cast<float>(scale)), "limiter_display_x" + std::to_string(scale));
  }
}

// A limiter writing history as it runs: every frame's readings a function
// of the frame alone, so a frame reads the same whenever it is drawn.
void write_frames(LimiterShared& s, int64_t from, int64_t to) {
  for (int64_t f = std::max<int64_t>(from, 0); f <= to; ++f) {
    const auto i = static_cast<size_t>(f % kHistoryColumns);
    const float t = static_cast<float>(f);
    const bool loud = (f / 300) % 2 == 1;
    s.history[kReductionLeft][i].store(loud ? 9.0f + 6.0f * std::sin(t * 0.11f) : 0.5f);
    s.history[kReductionRight][i].store(loud ? 12.0f + 8.0f * std::sin(t * 0.07f) : 0.0f);
    s.history[kInputLeft][i].store(0.5f + 0.45f * std::sin(t * 0.05f));
    s.history[kInputRight][i].store(0.4f + 0.35f * std::sin(t * 0.09f + 1.0f));
    s.history[kOutputLeft][i].store(loud ? 0.2f : 0.3f + 0.2f * std::sin(t * 0.05f));
    s.history[kOutputRight][i].store(loud ? 0.18f : 0.25f + 0.2f * std::sin(t * 0.03f));
  }
}

// The channel differences beyond 2/255 between two renders, counted over the
// whole picture and over the columns from `from_x` on.
struct Differences {
  size_t all = 0;
  size_t right_of = 0;
};
Differences differences(cairo_surface_t* a, cairo_surface_t* b, int from_x) {
  Differences d;
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  EXPECT_EQ(w, cairo_image_surface_get_width(b));
  EXPECT_EQ(h, cairo_image_surface_get_height(b));
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(pa[y * sa + x * 4 + c]) - int(pb[y * sb + x * 4 + c])) > 2) {
          ++d.all;
          if (x >= from_x) ++d.right_of;
          break;
        }
  return d;
}

// The display scrolled tick by tick (its kept picture moved by whole columns
// and drawn again only where new buckets arrived) looks as the same history
// drawn whole at the position it shows. Only the oldest columns at the plot's
// left edge may differ (the oldest bucket and the lines to it): the frames
// there have since been overwritten in the ring, and the moved picture still
// shows what they were.
TEST(LimiterEditor, TheDisplayScrolledTickByTickLooksAsOneDrawnWhole) {
  struct Case {
    const char* what;
    int scale;
    bool stereo, original, processed;
    std::vector<double> moves;  // history frames per tick
  };
  const std::vector<double> steady(150, 3.0);
  std::vector<double> uneven;
  for (int i = 0; i < 120; ++i) uneven.push_back(i % 7 == 0 ? 0.0 : 0.37 + 1.9 * (i % 5));
  std::vector<double> with_reset = steady;
  with_reset[60] = -900.0;   // the engine restarted: back at once
  with_reset[100] = 2500.0;  // a jump past the whole plot
  const std::vector<Case> cases = {
      {"stereo, both levels, 3 frames a tick", 1, true, true, true, steady},
      {"stereo, both levels, at scale 2", 2, true, true, true, steady},
      {"mono, reduction only, uneven ticks", 1, false, false, false, uneven},
      {"mono, original, uneven ticks at scale 2", 2, false, true, false, uneven},
      {"a reset and a jump past the plot", 1, true, true, false, with_reset},
  };
  constexpr ui::Size kSize{600, 240};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = std::make_shared<LimiterShared>();
    double position = 5000.25;
    write_frames(*s, 0, 5001);
    auto view = [&](double at) {
      return ui::element(ui::Canvas<Message, LimiterDisplayProgram<Message>>(
          LimiterDisplayProgram<Message>(s, at, c.original, c.processed, c.stereo), ui::Length::fill(),
          ui::Length::fill()));
    };
    testsupport::Headless<Message> scrolled(kSize);
    scrolled.build(view(position));
    cairo_surface_destroy(scrolled.draw(static_cast<float>(c.scale)));
    double anchor = position;
    for (double move : c.moves) {
      const double next = position + move;
      // Behind the picture or past it: drawn whole there.
      if (move < 0 || move > 2047) anchor = next;
      write_frames(*s, static_cast<int64_t>(std::floor(position)) + 2, static_cast<int64_t>(std::floor(next)) + 1);
      position = next;
      scrolled.build(view(position));
      cairo_surface_destroy(scrolled.draw(static_cast<float>(c.scale)));
    }
    cairo_surface_t* seen = scrolled.draw(static_cast<float>(c.scale));
    const double shown = scrolled_position(anchor, position, kSize.width, static_cast<float>(c.scale));
    ASSERT_LE(position - shown, 4.0) << "the picture lags by less than a column";
    testsupport::Headless<Message> whole(kSize);
    whole.build(view(shown));
    cairo_surface_t* want = whole.draw(static_cast<float>(c.scale));
    const float plot_left = plot_geometry(kSize.width).margin;
    const Differences d = differences(seen, want, static_cast<int>(std::ceil((plot_left + 4.0f) * c.scale)));
    EXPECT_EQ(d.right_of, 0u);
    EXPECT_LE(d.all, static_cast<size_t>(kSize.height * 4.0f * c.scale * c.scale)) << "more than the oldest columns";
    testsupport::dump_if_asked(seen, std::string("limiter_scrolled_x") + std::to_string(c.scale));
    cairo_surface_destroy(seen);
    cairo_surface_destroy(want);
  }
}

// The trace layer's drawing: how many items it placed and how many it had to
// drop for a coordinate that was not a number.
struct Drawn {
  size_t items = 0;
  uint32_t dropped = 0;
};
Drawn traces(const std::shared_ptr<LimiterShared>& s, float position) {
  ui::Frame frame({600, 240});
  LimiterDisplay(s, position, true, true, true).draw_traces(frame);
  Drawn d{0, frame.dropped()};
  d.items = std::move(frame).into_geometry()->items.size();
  return d;
}

TEST(LimiterEditor, ReadingsThatAreNotNumbersLeaveThemOutAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(LimiterShared&)> spoil;
    float position;
    size_t items;  // what the clean histories draw: 2 x (fill, stroke) per shown trace
  };
  const std::vector<Case> cases = {
      {"clean", [](LimiterShared&) {}, 2047.5f, 12},
      {"NaN reductions",
       [](LimiterShared& s) {
         for (uint32_t f = 900; f < 960; ++f) s.history[kReductionLeft][f].store(kNaN);
       },
       2047.5f, 12},
      {"infinite levels",
       [](LimiterShared& s) {
         for (uint32_t f = 10; f < 20; ++f) s.history[kInputRight][f].store(kInf);
       },
       2047.5f, 12},
      {"negative infinite reductions", [](LimiterShared& s) { s.history[kReductionRight][5].store(-kInf); }, 2047.5f,
       12},
      {"a NaN position draws no traces", [](LimiterShared&) {}, kNaN, 0},
      {"an infinite position draws no traces", [](LimiterShared&) {}, kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = std::make_shared<LimiterShared>();
    fill_histories(*s, 2047.5f);
    c.spoil(*s);
    const Drawn d = traces(s, c.position);
    EXPECT_EQ(d.dropped, 0u);
    EXPECT_EQ(d.items, c.items);
  }
  // A spoilt frame in a bucket of good ones draws as the good ones alone.
  auto clean = std::make_shared<LimiterShared>(), spoilt = std::make_shared<LimiterShared>();
  fill_histories(*clean, 2047.5f);
  fill_histories(*spoilt, 2047.5f);
  spoilt->history[kInputLeft][300].store(kNaN);
  clean->history[kInputLeft][300].store(0.0f);
  ui::Frame a({600, 240}), b({600, 240});
  LimiterDisplay(clean, 2047.5f, true, false, false).draw_traces(a);
  LimiterDisplay(spoilt, 2047.5f, true, false, false).draw_traces(b);
  const auto ga = std::move(a).into_geometry(), gb = std::move(b).into_geometry();
  ASSERT_EQ(ga->commands.size(), gb->commands.size());
  for (size_t i = 0; i < ga->commands.size(); ++i)
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(ga->commands[i].v[k], gb->commands[i].v[k]) << i;
}

TEST(LimiterEditor, TheOldestFramesShownAreNeverReadFromSlotsNewerFramesTook) {
  // The ring holds 2048 frames; the span shown reaches a little further
  // back. Newest frames loud, the rest silent: the left half of the picture
  // must be the same as with the newest frames silent too.
  struct Case {
    const char* what;
    uint64_t written;  // the engine's write count (0: not counted)
    float position;
  };
  const Case cases[] = {
      {"the engine 8 frames ahead of the display", 10009, 10000.5f},
      {"the span's own newest frame", 0, 2047.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t newest = c.written > 0 ? static_cast<int64_t>(c.written) - 1 : 2048;
    auto draw = [&](bool loud_newest) {
      auto s = std::make_shared<LimiterShared>();
      s->history_write.store(c.written);
      for (int64_t f = newest - 11; f <= newest; ++f)
        for (HistoryRing r : {kReductionLeft, kReductionRight, kInputLeft})
          s->history[r][static_cast<uint64_t>(f) % kHistoryColumns].store(loud_newest ? (r == kInputLeft ? 1.0f : 40.0f)
                                                                                      : 0.0f);
      ui::Frame frame({600, 240});
      LimiterDisplay(s, c.position, true, false, true).draw_traces(frame);
      return std::move(frame).into_geometry();
    };
    const auto loud = draw(true), quiet = draw(false);
    ASSERT_EQ(loud->commands.size(), quiet->commands.size());
    size_t compared = 0;
    for (size_t i = 0; i < loud->commands.size(); ++i) {
      if (!(quiet->commands[i].v[0] < 300.0f)) continue;
      ++compared;
      for (size_t k = 0; k < 2; ++k) EXPECT_EQ(loud->commands[i].v[k], quiet->commands[i].v[k]) << i;
    }
    EXPECT_GT(compared, 100u);
  }
}

// With every frame the ring holds at 40 dB of reduction, the trace lies at
// 40 dB from its first point on: the buckets at the plot's left edge whose
// frames the ring no longer holds are left out, not drawn as no reduction.
TEST(LimiterEditor, TheTraceHoldsItsLevelToItsLeftEdge) {
  struct Case {
    const char* what;
    uint64_t written;
    float position;
  };
  const Case cases[] = {
      {"the engine 8 frames ahead of the display", 10009, 10000.5f},
      {"the engine 3 frames ahead", 20003, 19999.0f},
      {"the span's own newest frame", 0, 2047.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = std::make_shared<LimiterShared>();
    s->history_write.store(c.written);
    for (uint32_t f = 0; f < kHistoryColumns; ++f) s->history[kReductionLeft][f].store(40.0f);
    ui::Frame frame({600, 240});
    LimiterDisplay(s, c.position, false, false, false).draw_traces(frame);
    const auto g = std::move(frame).into_geometry();
    const float at = reduction_y(40.0f, 240.0f);
    size_t points = 0;
    for (const auto& command : g->commands) {
      const float y = command.v[1];
      if (y == 0.0f) continue;  // the fill's edge at the top, or a close
      ++points;
      EXPECT_NEAR(y, at, 2.0f) << "at x " << command.v[0];
    }
    EXPECT_GT(points, 100u);
  }
}

TEST(LimiterEditor, MetersOfReadingsThatAreNotNumbersShowSilence) {
  PresetHome home{"limiter_editor"};
  auto render_window = [&](float peak) {
    auto s = std::make_shared<LimiterShared>();
    s->input_peak_left.store(peak);
    s->output_peak_right.store(peak);
    LimiterEditor e(s);
    testsupport::Headless<Message> w({900, 520});
    w.build(e.view());
    return w.draw(1.0f);
  };
  cairo_surface_t* silent = render_window(0.0f);
  cairo_surface_t* nan = render_window(kNaN);
  testsupport::dump_if_asked(nan, "limiter_window");
  const int stride = cairo_image_surface_get_stride(silent);
  EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(silent), cairo_image_surface_get_data(nan),
                           static_cast<size_t>(stride) * cairo_image_surface_get_height(silent)));
  cairo_surface_destroy(silent);
  cairo_surface_destroy(nan);
}

}  // namespace
}  // namespace orvane::limiter
