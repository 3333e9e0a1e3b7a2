// The geometry behind the compressor's display, the stereo scope's grids and
// the limiter's scrolling history, as one table of cases: each row computes
// one number from the real functions and names what it must be.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugins/compressor/editor/display_geometry.h"
#include "plugins/limiter/editor/display.h"
#include "plugins/stereo/editor/scope.h"

namespace orvane {
namespace {

using compressor::CurvePoint;
using compressor::HitCurve;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const ui::Rectangle kPlot{10, 20, 400, 300};

// A flat curve at `db` across the whole axis.
std::vector<CurvePoint> flat(float db) { return {{20, db}, {1000, db}, {20000, db}}; }

// The index a hit test returns, or -1 for none.
double hit(std::vector<HitCurve> curves, float zoom, ui::Point p) {
  const auto r = compressor::curve_hit_test(curves, kPlot, zoom, p);
  return r ? static_cast<double>(*r) : -1.0;
}

compressor::DbWindow window_of(float zoom) { return compressor::db_window(zoom); }

stereo::PolarFrame polar(float w, float h) {
  ui::Frame f({w, h});
  return stereo::polar_scope_grid(f, w, h);
}
stereo::LissajousFrame lissajous(float w, float h) {
  ui::Frame f({w, std::isnan(h) ? 1.0f : h});
  return stereo::lissajous_scope_grid(f, w, h);
}

// The display position after one tick of dt seconds from `from`.
double tick(limiter::DisplayPosition from, float engine, double dt, double rate = 48000.0) {
  return limiter::advance_display_position(from, engine, dt, rate).position;
}

struct Case {
  std::string what;
  std::function<double()> got;
  double want;
  double tolerance = 1e-3;
};

TEST(DynamicsGeometry, TheTableOfCases) {
  const std::vector<float> two_splits{120.0f, 1000.0f};
  const std::vector<float> one_split{1000.0f};
  const std::array<float, 6> zero_minus_six{0, -6, 0, 0, 0, 0};
  const std::vector<CurvePoint> at0 = flat(0.0f), at1 = flat(1.0f), single{{1000, 0}};
  // On a zoom of 12 (-21..12 over 300 px) the 0 dB line lies at y = 20 + 300 x 12/33
  // and the +1 dB line 9.1 px above it.
  const float y0 = 20.0f + 300.0f * 12.0f / 33.0f;
  const float y1 = 20.0f + 300.0f * 11.0f / 33.0f;
  const std::vector<Case> cases = {
      // Frequency axis.
      {"20 Hz at the left edge", [] { return compressor::freq_to_x(20, kPlot); }, 10},
      {"below 20 Hz pinned left", [] { return compressor::freq_to_x(5, kPlot); }, 10},
      {"20 kHz at the right edge", [] { return compressor::freq_to_x(20000, kPlot); }, 410},
      {"632.46 Hz in the middle", [] { return compressor::freq_to_x(632.46f, kPlot); }, 210, 0.01},
      {"the middle maps back to 632.46 Hz", [] { return compressor::x_to_freq(210, kPlot); }, 632.456, 0.01},
      {"x left of the plot is 20 Hz", [] { return compressor::x_to_freq(-50, kPlot); }, 20},
      // Level axis.
      {"zoom 12: top edge is +12", [] { return compressor::display_value_at_y(20, kPlot, 12); }, 12},
      {"zoom 12: bottom edge is -21", [] { return compressor::display_value_at_y(320, kPlot, 12); }, -21},
      {"zoom 12: above the top still +12", [] { return compressor::display_value_at_y(-40, kPlot, 12); }, 12},
      {"zoom 12: 100 dB on the top edge", [] { return compressor::db_to_y(100, kPlot, 12); }, 20},
      {"zoom 0: window bottom -60", [] { return window_of(0).lo; }, -60},
      {"zoom 0: window top 0", [] { return window_of(0).hi; }, 0},
      {"zoom NaN: window bottom -60", [] { return window_of(kNaN).lo; }, -60},
      {"zoom 100 behaves as 30: bottom", [] { return window_of(100).lo; }, -52.5},
      {"zoom 0.5 held to 1.5: bottom", [] { return window_of(0.5f).lo; }, -2.625},
      // Hit test on curves at 0 dB and +6 dB.
      {"7.9 px below the curve hits it",
       [&] {
         return hit({{at0, true}}, 12, {200, y0 + 7.9f});
       },
       0},
      {"8.0 px below the curve misses",
       [&] {
         return hit({{at0, true}}, 12, {200, y0 + 8.0f});
       },
       -1},
      {"a tie goes to the earlier curve",
       [&] {
         return hit({{at0, true}, {at0, true}}, 12, {200, y0 + 3});
       },
       0},
      {"the nearer later curve wins",
       [&] {
         return hit({{at0, true}, {at1, true}}, 12, {200, y1 + 1});
       },
       1},
      {"a curve without press reactions is skipped",
       [&] {
         return hit({{at0, false}, {at1, true}}, 12, {200, y0 - 4});
       },
       1},
      {"a one-point curve is never hit",
       [&] {
         return hit({{single, true}}, 12, {compressor::freq_to_x(1000, kPlot), y0});
       },
       -1},
      {"a NaN point is missed, not hit",
       [&] {
         return hit({{at0, true}}, 12, {kNaN, y0});
       },
       -1},
      // Bands.
      {"119 Hz of three bands is band 0", [&] { return compressor::band_at_freq(two_splits, 3, 119); }, 0},
      {"120 Hz of three bands is band 1", [&] { return compressor::band_at_freq(two_splits, 3, 120); }, 1},
      {"5 kHz of three bands is band 2", [&] { return compressor::band_at_freq(two_splits, 3, 5000); }, 2},
      {"5 kHz of two bands is band 1", [&] { return compressor::band_at_freq(two_splits, 2, 5000); }, 1},
      {"NaN stops at band 0", [&] { return compressor::band_at_freq(two_splits, 3, kNaN); }, 0},
      {"blend at the split is -3", [&] { return compressor::band_blend(one_split, 2, zero_minus_six, 1000, 48000); },
       -3},
      {"blend far below the split is 0",
       [&] { return compressor::band_blend(one_split, 2, zero_minus_six, 25, 48000); }, 0, 0.01},
      {"blend far above the split is -6",
       [&] { return compressor::band_blend(one_split, 2, zero_minus_six, 19000, 48000); }, -6, 0.01},
      {"one band blends to its value",
       [&] {
         return compressor::band_blend({}, 1, {-4.5f, 9, 9, 9, 9, 9}, 3000, 48000);
       },
       -4.5},
      {"a sample rate of 0 falls back to the band",
       [&] { return compressor::band_blend(one_split, 2, zero_minus_six, 5000, 0); }, -6},
      // Threshold drags are bounded by the display window of the zoom.
      {"zoom 12 threshold floor", [] { return compressor::threshold_limits(12).lo; }, -21},
      {"zoom 12 threshold ceiling", [] { return compressor::threshold_limits(12).hi; }, 12},
      {"zoom 0.5 threshold ceiling", [] { return compressor::threshold_limits(0.5f).hi; }, 1.5},
      {"zoom 100 threshold floor", [] { return compressor::threshold_limits(100).lo; }, -52.5},
      // The scope's grids on the editor's 430 x 215 canvas, and the smallest.
      {"polar radius", [] { return polar(430, 215).radius_x; }, 175},
      {"polar radii equal", [] { return polar(430, 215).radius_y; }, 175},
      {"polar centre x", [] { return polar(430, 215).center_x; }, 215},
      {"polar centre y", [] { return polar(430, 215).center_y; }, 195},
      {"Lissajous side", [] { return 2 * lissajous(430, 215).half_size; }, 179},
      {"Lissajous centre y", [] { return lissajous(430, 215).center_y; }, 107.5},
      {"20 x 20 polar radius at its minimum", [] { return polar(20, 20).radius_x; }, 16},
      {"20 x 20 polar centre on the top edge", [] { return polar(20, 20).center_y; }, 0},
      {"60 x 40 Lissajous side at its minimum", [] { return 2 * lissajous(60, 40).half_size; }, 16},
      {"NaN height: the side from the width", [] { return 2 * lissajous(100, kNaN).half_size; }, 64},
      {"left only: bin 32", [] { return stereo::polar_level_bin(1, 0); }, 32},
      {"mono: bin 64", [] { return stereo::polar_level_bin(0.5f, 0.5f); }, 64},
      {"pure side: bin 0", [] { return stereo::polar_level_bin(1, -1); }, 0},
      // The limiter's plot and buckets.
      {"400 px plot of 2050 frames: buckets of 6", [] { return limiter::history_span(5000.5f, 400).step; }, 6},
      {"from 2048 on, start = floor - 2048", [] { return limiter::history_span(5000.5f, 400).start; }, 2952},
      {"position 0 shows frames 0 and 1", [] { return limiter::history_span(0, 400).last; }, 1},
      {"position 0: buckets of one frame", [] { return limiter::history_span(0, 400).step; }, 1},
      {"a NaN position starts at 0", [] { return limiter::history_span(kNaN, 400).last; }, 1},
      {"20 px canvas: margin 5", [] { return limiter::plot_geometry(20).margin; }, 5},
      {"20 px canvas: plot 10", [] { return limiter::plot_geometry(20).width; }, 10},
      {"1 px canvas: plot 1", [] { return limiter::plot_geometry(1).width; }, 1},
      {"15 dB reduction on the -15 dB line", [] { return limiter::reduction_y(15, 240); }, 60},
      {"0 dB level on the top edge", [] { return limiter::level_y(1.0f, 240); }, 0},
      {"silence on the bottom edge", [] { return limiter::level_y(0.0f, 240); }, 240},
      // The position a tick moves the display to (target = engine - 8).
      {"the first tick takes the target",
       [] {
         return tick({0, false}, 1000, 0.016);
       },
       992},
      {"a backward jump is taken at once",
       [] {
         return tick({900, true}, 108, 0.016);
       },
       100},
      {"forward at 48 kHz: 187.5 frames per second",
       [] {
         return tick({100, true}, 1000, 0.5);
       },
       193.75},
      {"forward never passes the target",
       [] {
         return tick({100, true}, 120, 10);
       },
       112},
      {"at least 1 frame per second",
       [] {
         return tick({100, true}, 1000, 2, 10);
       },
       102},
      {"a NaN engine position aims at 0",
       [] {
         return tick({100, true}, kNaN, 0.016);
       },
       0},
      {"below 8 frames aims at 0",
       [] {
         return tick({0, false}, 3, 0.016);
       },
       0},
  };
  for (const Case& c : cases) {
    const double got = c.got();
    EXPECT_NEAR(got, c.want, c.tolerance) << c.what;
  }
}

// The scope's snapshot reader keeps a copy only when no write overlapped it.
TEST(DynamicsGeometry, AScopeSnapshotCaughtMidWriteIsEmpty) {
  stereo::ScopeSnapshot scope;
  const float left[4] = {0.5f, 0.25f, kNaN, -0.5f}, right[4] = {0.5f, 0.0f, 0.1f, 0.5f};
  stereo::write_scope(scope, left, right, 4);
  stereo::ScopeData data;
  stereo::take_scope_snapshot(scope, data);
  // write_scope itself silences a NaN sample; the reader also drops pairs that
  // are not finite should any reach it.
  EXPECT_EQ(data.count, 4u);
  scope.left[1].store(std::numeric_limits<float>::infinity());
  stereo::take_scope_snapshot(scope, data);
  EXPECT_EQ(data.count, 3u);
  EXPECT_FLOAT_EQ(data.left[1], 0.0f);
  EXPECT_FLOAT_EQ(data.left[2], -0.5f);

  scope.sequence.fetch_add(1);  // a write under way
  stereo::take_scope_snapshot(scope, data);
  EXPECT_EQ(data.count, 0u);
  EXPECT_EQ(data.peak, 0.0f);
}

}  // namespace
}  // namespace orvane
