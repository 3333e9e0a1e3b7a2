// The pure geometry of the compressor's display: a logarithmic frequency
// axis from 20 Hz to 20 kHz across the plot, a linear dB axis whose span the
// zoom chooses, the nearest-curve hit test, which band a frequency falls in,
// and the crossover-weighted blend that turns six per-band values into one
// smooth curve over frequency. Nothing here keeps state; all is in f32.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ui/geometry.h"

namespace orvane::compressor {

inline constexpr size_t kCurvePoints = 192;
inline constexpr float kMinFreq = 20.0f;
inline constexpr float kMaxFreq = 20000.0f;
// Pixels within which a press takes a curve or a split marker.
inline constexpr float kHitDistance = 8.0f;

// One point of a curve over frequency.
struct CurvePoint {
  float freq = 0.0f;  // Hz
  float db = 0.0f;
};

// The dB span a zoom shows: [-1.75 z, z] with z held to [1.5, 30], or
// [-60, 0] for a zoom of 0 or less (or not a number).
struct DbWindow {
  float lo = -60.0f;
  float hi = 0.0f;
};
DbWindow db_window(float zoom);
// The bounds of a threshold dragged on the display: [-1.75 z, z] with the
// zoom held to [1.5, 30], whatever its sign.
DbWindow threshold_limits(float zoom);

float freq_to_x(float freq, const ui::Rectangle& bounds);
float x_to_freq(float x, const ui::Rectangle& bounds);
float db_to_y(float db, const ui::Rectangle& bounds, float zoom);
// The level under a y: the window's top at or above the plot, its bottom
// at or below.
float display_value_at_y(float y, const ui::Rectangle& bounds, float zoom);

// The screen points of a curve, one per point in order, into `out` (cleared).
void curve_screen_points(std::span<const CurvePoint> curve, const ui::Rectangle& bounds, float zoom,
                         std::vector<ui::Point>& out);

// What the hit test needs of a curve: its points, and whether anything
// reacts to a press on it (a curve with release reactions only cannot be
// taken).
struct HitCurve {
  std::span<const CurvePoint> points;
  bool interactive = false;
};

// The interactive curve whose polyline passes nearest to p, when nearer than
// kHitDistance; the earlier curve on a tie. Distances that are not numbers
// are skipped; a curve of fewer than two points is never hit.
std::optional<size_t> curve_hit_test(std::span<const HitCurve> curves, const ui::Rectangle& bounds, float zoom,
                                     ui::Point p);

// The band a frequency falls in: how many leading splits it is at or above
// (stopping at the first it is below, or at a NaN), at most n - 1.
size_t band_at_freq(std::span<const float> splits, size_t n, float freq);

// The six per-band values blended at `freq` with the power responses of the
// fourth-order Linkwitz-Riley crossovers at the (ascending) splits, for a
// sample rate fs.
float band_blend(std::span<const float> splits, size_t n, const std::array<float, 6>& values, float freq, float fs);

// The frequency of curve point i: 20 Hz x 1000^(i / 191).
float curve_point_freq(size_t i);

// A curve of 192 points from 20 Hz to 20 kHz, each the blend of `values`.
std::array<CurvePoint, kCurvePoints> sample_curve(const std::array<float, 6>& values, std::span<const float> splits,
                                                  size_t n, float fs);

}  // namespace orvane::compressor
