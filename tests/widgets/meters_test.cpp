// Level meters and the decibel ruler: quantised levels, bar rows and colours,
// readouts, the ruler's ticks and labels, bad bounds and levels, and what a
// frame redraws and allocates once warm.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "host/alloc_watch.h"
#include "test_harness.h"
#include "widgets/meters.h"

namespace orvane::widgets::test {
namespace {

using Msg = int;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const ui::Color kRed{0.96f, 0.47f, 0.34f, 1.0f};
const ui::Color kYellowGreen{0.69f, 0.86f, 0.41f, 1.0f};
const ui::Color kGreen{0.20f, 0.78f, 0.51f, 1.0f};

// The bars a meter of `channels` draws at `levels` in w × h.
std::vector<ui::Quad> bars(std::vector<float> levels, uint64_t channels, float h, float w = 0) {
  if (w == 0) w = meter_width(channels);
  Harness<Msg> hs({w, h});
  hs.build(ui::element(
      LevelMeter<Msg>(channels, meter_levels(levels, channels)).size(ui::Length::fixed(w), ui::Length::fixed(h))));
  auto q = quads(hs.draw());
  return q;
}

TEST(LevelMeter, BarRowsAndColoursFollowTheQuantisedLevel) {
  struct Case {
    float db;
    float top, height;  // in a meter 124 high: 110 pixels for the whole scale
    ui::Color color;
  };
  const std::vector<Case> cases = {
      {-0.4f, 23, 87, kRed},   {-0.5f, 24, 86, kYellowGreen}, {-12.4f, 35, 75, kYellowGreen}, {-12.5f, 36, 74, kGreen},
      {25.0f, 3, 107, kRed},   {-90.0f, 112, 1, kGreen},      {-200.0f, 112, 1, kGreen},      {kNaN, 112, 1, kGreen},
      {-kInf, 112, 1, kGreen}, {kInf, 3, 107, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const auto q = bars({c.db}, 1, 124);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].bounds, (ui::Rectangle{3, c.top, 3, c.height}));
    EXPECT_EQ(q[0].background, c.color);
  }
  // 15 pixels or less: every bar is a line at y = 3.
  for (float db : {-90.0f, 0.0f, 20.0f}) EXPECT_EQ(bars({db}, 1, 15)[0].bounds, (ui::Rectangle{3, 3, 3, 1}));
}

TEST(LevelMeter, ChannelsBeyondTheStoredLevelsAreSilentAndBarsKeepToTheLeft) {
  const auto levels = meter_levels(std::vector<float>{0.0f}, 2);
  EXPECT_EQ(levels.count, 2u);
  EXPECT_EQ(levels.values[1], 0);
  EXPECT_EQ(meter_levels(std::vector<float>(40, 0.0f), 40).count, 32u);
  const auto q = bars(std::vector<float>(40, 0.0f), 40, 124);
  ASSERT_EQ(q.size(), 40u);
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(q[i].bounds.x, 5.0f * i + 3) << i;
    EXPECT_EQ(q[i].bounds.y, i < 32 ? 23 : 112) << i;
  }
  // Laid out wider than it needs, a meter keeps its bars at the left.
  EXPECT_EQ(bars({0.0f, 0.0f}, 2, 124, 60)[1].bounds.x, 8);
  for (auto [n, w] : {std::pair<uint64_t, float>{0, 9}, {1, 9}, {2, 14}, {32, 164}}) EXPECT_EQ(meter_width(n), w) << n;
}

TEST(ChannelMeter, ReadoutShowsTheLouderChannelWithOneDecimal) {
  struct Case {
    uint64_t channels;
    float left, right;
    const char* text;
  };
  const std::vector<Case> cases = {
      {2, -90, -90, "-inf dB"},      {2, -89.97f, -120, "-90.0 dB"}, {2, -0.04f, -30, "0.0 dB"},
      {2, -12.34f, -20, "-12.3 dB"}, {2, -20, -6, "-6.0 dB"},        {1, -20, -6, "-20.0 dB"},
      {2, 25, 0, "20.0 dB"},         {2, kNaN, -3, "-3.0 dB"},       {2, -3, kNaN, "-3.0 dB"},
      {2, kNaN, kNaN, "-inf dB"},    {2, -kInf, kInf, "20.0 dB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meter_readout(meter_peak(c.channels, c.left, c.right)), c.text) << c.left << " " << c.right;
  }
}

struct Tick {
  float mark_y, label_y;
  std::string label;
};

TEST(MeterScale, TicksOfTheMeterRangeAt200Pixels) {
  const std::vector<Tick> expected = {
      {194, 190, "\u221290"},         {181.82f, 177.82f, "\u221280"}, {163.64f, 159.64f, "\u221270"},
      {145.45f, 141.45f, "\u221260"}, {127.27f, 123.27f, "\u221250"}, {109.09f, 105.09f, "\u221240"},
      {90.91f, 86.91f, "\u221230"},   {72.73f, 68.73f, "\u221220"},   {54.55f, 50.55f, "\u221210"},
      {36.36f, 32.36f, "0"},          {18.18f, 14.18f, "10"},         {4, 0, "20"},
  };
  const auto ticks = meter_scale_ticks(-90, 20, 200);
  ASSERT_EQ(ticks.size(), expected.size());
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_NEAR(ticks[i].mark_y, expected[i].mark_y, 0.01f) << i;
    EXPECT_NEAR(ticks[i].label_y, expected[i].label_y, 0.01f) << i;
    EXPECT_EQ(ticks[i].label, expected[i].label);
  }
}

std::vector<std::string> labels(float a, float b, float h = 300) {
  std::vector<std::string> out;
  for (const auto& t : meter_scale_ticks(a, b, h)) out.push_back(t.label);
  return out;
}

TEST(MeterScale, LabelsOfNiceSteps) {
  using L = std::vector<std::string>;
  EXPECT_EQ(labels(0, 3), (L{"0", "0.2", "0.5", "0.8", "1", "1.2", "1.5", "1.8", "2", "2.2", "2.5", "2.8", "3"}));
  EXPECT_EQ(labels(0, 1), (L{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}));
  EXPECT_EQ(labels(-24, 0), (L{"\u221224", "\u221222.5", "\u221220", "\u221217.5", "\u221215", "\u221212.5", "\u221210",
                               "\u22127.5", "\u22125", "\u22122.5", "0"}));
  EXPECT_EQ(labels(20, -90).front(), "\u221290");
  // Equal bounds: one tick at the bottom.
  const auto one = meter_scale_ticks(-6, -6, 100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].mark_y, 94);
  EXPECT_EQ(one[0].label, "\u22126");
}

TEST(MeterScale, ALowRulerPilesItsLabelsAtTheTop) {
  const auto ticks = meter_scale_ticks(-90, 20, 12);
  ASSERT_EQ(ticks.size(), 12u);
  EXPECT_EQ(ticks[0].label_y, 2);
  EXPECT_EQ(ticks[0].mark_y, 6);
  EXPECT_NEAR(ticks[6].label_y, 1.45f, 0.01f);
  EXPECT_NEAR(ticks[6].mark_y, 5.45f, 0.01f);
  EXPECT_EQ(ticks[11].label_y, 0);
  EXPECT_EQ(ticks[11].mark_y, 4);
}

// Bounds the scale cannot step through end at once with few or no ticks.
TEST(MeterScale, BoundsThatStopTheStepOrAreNotNumbersEndAtOnce) {
  struct Case {
    float a, b;
    size_t max_ticks;
  };
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::vector<Case> cases = {
      {1e7f, 1e7f + 3, 2}, {1e30f, 1.0000001e30f, kMaxScaleTicks},
      {-kMax, kMax, 0},    {kNaN, 20, 0},
      {-90, kNaN, 0},      {-kInf, 20, 0},
      {-90, kInf, 0},      {kNaN, kNaN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    const auto ticks = meter_scale_ticks(c.a, c.b, 200);
    EXPECT_LE(ticks.size(), c.max_ticks);
    for (const auto& t : ticks) {
      EXPECT_TRUE(std::isfinite(t.mark_y) && std::isfinite(t.label_y));
      EXPECT_FALSE(t.label.empty());
    }
  }
}

// A row as the editors set it: a ruler of the given bounds beside a stereo
// channel meter.
ui::Element<Msg> meter_row(float min_db, float max_db, float left, float right) {
  std::vector<ui::Element<Msg>> row;
  row.push_back(ui::element(MeterScale<Msg>(min_db, max_db)));
  row.push_back(channel_meter<Msg>(2, left, right));
  return ui::element(ui::Row<Msg>(std::move(row)).height(ui::Length::fill()));
}

TEST(MeterScale, BadBoundsLeaveTheRestOfTheFrameDrawn) {
  for (auto [a, b] : {std::pair{1e7f, 1e7f + 3}, {kNaN, 20.0f}, {-90.0f, kInf}}) {
    Harness<Msg> h({120, 200});
    h.build(meter_row(a, b, -6, -12));
    const auto& f = h.draw();
    EXPECT_EQ(quads(f).size(), 2u);       // the meter's two bars
    EXPECT_EQ(geometries(f).size(), 2u);  // the ruler and the meter's background
  }
}

TEST(Meters, AWarmFrameWithNewLevelsDrawsOnlyBarsAndAllocatesNothing) {
  Harness<Msg> h({120, 200});
  h.build(meter_row(-90, 20, -6, -12));
  h.draw();
  h.build(meter_row(-90, 20, -3, -40));
  h.draw();
  const auto before = geometries(h.renderer.frame());
  std::vector<float> tops;
  for (float level : {0.0f, -20.0f, -89.0f}) {
    h.build(meter_row(-90, 20, level, level - 1));
    testhost::AllocWatch::begin_counting();
    const auto& f = h.draw();
    testhost::AllocWatch::end_counting();
    EXPECT_EQ(testhost::AllocWatch::allocations(), 0u) << level;
    EXPECT_EQ(testhost::AllocWatch::frees(), 0u) << level;
    // The ruler and the background are the same cached geometries.
    const auto after = geometries(f);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].get(), before[i].get());
    tops.push_back(quads(f)[0].bounds.y);
  }
  // The bars did follow the levels: louder is higher.
  EXPECT_LT(tops[0], tops[1]);
  EXPECT_LT(tops[1], tops[2]);
}

TEST(MeterScale, RedrawsOnlyWhenItsSizeChanges) {
  Harness<Msg> h({25, 200});
  h.build(ui::element(MeterScale<Msg>()));
  const ui::Geometry first = geometries(h.draw())[0];
  h.build(ui::element(MeterScale<Msg>()));
  EXPECT_EQ(geometries(h.draw())[0].get(), first.get());
  h.resize({25, 150});
  const ui::Geometry resized = geometries(h.draw())[0];
  EXPECT_NE(resized.get(), first.get());
  EXPECT_EQ(resized->size, (ui::Size{25, 150}));
  h.build(ui::element(MeterScale<Msg>()));
  EXPECT_EQ(geometries(h.draw())[0].get(), resized.get());
}

// Readings at rest once blocks stop: a block count that moves keeps them
// live; one that stands still for longer than the grace (250 ms, longer
// than the longest block hosts send) makes them stale, peak meters at the
// floor at once, spectra falling by 9 dB a tenth of a second (the
// analyser's fall on silence) to the floor, gain changes none.
TEST(ReadingsRest, StaleOnceTheBlockCountStandsStillPastTheGrace) {
  using Clock = ReadingsRest::Clock;
  using std::chrono::milliseconds;
  const Clock::time_point t0 = Clock::now();
  struct Step {
    int ms;
    uint64_t blocks;
    double stale;  // seconds
  };
  const Step steps[] = {
      {0, 7, 0.0},     {100, 8, 0.0},  {249, 8, 0.0},   {350, 8, 0.0},  // still for 250 ms: not yet
      {400, 8, 0.05},  {1350, 8, 1.0},                                  // stale since 350 ms
      {1400, 9, 0.0},  {1600, 9, 0.0}, {1700, 9, 0.05},                 // a block came: live again
      {1700, 10, 0.0},                                                  // and again
  };
  ReadingsRest rest;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    const Clock::time_point now = t0 + milliseconds(s.ms);
    EXPECT_NEAR(rest.observe(s.blocks, now), s.stale, 1e-9);
    EXPECT_EQ(rest.stale(), s.stale > 0.0);
    EXPECT_NEAR(rest.stale_at(s.blocks, now), s.stale, 1e-9) << "a look without taking the count in";
  }
  EXPECT_EQ(rest.stale_at(11, t0 + milliseconds(5000)), 0.0) << "a count that moved since the last look";

  struct Reading {
    float db;
    double stale;
    float peak, spectrum, gain;
  };
  const Reading readings[] = {
      {-6.0f, 0.0, -6.0f, -6.0f, -6.0f},          {-6.0f, 0.05, kMeterFloorDb, -10.5f, 0.0f},
      {-6.0f, 0.5, kMeterFloorDb, -51.0f, 0.0f},  {-6.0f, 1.0, kMeterFloorDb, kMeterFloorDb, 0.0f},
      {0.0f, 0.99, kMeterFloorDb, -89.1f, 0.0f},  {kNaN, 0.1, kMeterFloorDb, kMeterFloorDb, 0.0f},
      {-95.0f, 0.1, kMeterFloorDb, -95.0f, 0.0f},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(std::to_string(r.db) + " dB, " + std::to_string(r.stale) + " s stale");
    EXPECT_EQ(rested_peak_db(r.db, r.stale), r.peak);
    EXPECT_NEAR(rested_spectrum_db(r.db, r.stale), r.spectrum, 1e-3);
    EXPECT_EQ(rested_gain_db(r.db, r.stale), r.stale > 0.0 ? r.gain : r.db);
  }
  EXPECT_TRUE(at_floor(kMeterFloorDb));
  EXPECT_TRUE(at_floor(-120.0f));
  EXPECT_TRUE(at_floor(kNaN));
  EXPECT_FALSE(at_floor(-89.9f));
}

}  // namespace
}  // namespace orvane::widgets::test
