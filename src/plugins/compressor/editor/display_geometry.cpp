#include "plugins/compressor/editor/display_geometry.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace orvane::compressor {

namespace {

constexpr float kLnThousand = 6.9077554f;
constexpr float kTwoPi = 6.2831855f;

// std::clamp keeps a NaN as it is; so do these mappings.
float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// |b0 + b1 z^-1 + b2 z^-2| / |1 + a1 z^-1 + a2 z^-2| of the second-order
// Butterworth section at `cutoff`, at the probe point.
float section_magnitude(bool high_pass, float cutoff, float fs, std::complex<float> z1, std::complex<float> z2) {
  const float w = kTwoPi * cutoff / fs;
  const float cw = std::cos(w);
  const float alpha = std::sin(w) / 1.4142135f;
  const float a0 = 1.0f + alpha;
  const float b0 = (high_pass ? (1.0f + cw) : (1.0f - cw)) / 2.0f / a0;
  const float b1 = (high_pass ? -(1.0f + cw) : (1.0f - cw)) / a0;
  const float a1 = -2.0f * cw / a0;
  const float a2 = (1.0f - alpha) / a0;
  const float num = std::abs(b0 + b1 * z1 + b0 * z2);
  const float den = std::abs(1.0f + a1 * z1 + a2 * z2);
  return num / std::max(den, 1e-12f);
}

}  // namespace

DbWindow db_window(float zoom) {
  if (zoom > 0.0f) {
    const float top = clampf(zoom, 1.5f, 30.0f);
    return {-1.75f * top, top};
  }
  return {-60.0f, 0.0f};
}

DbWindow threshold_limits(float zoom) {
  const float top = clampf(zoom, 1.5f, 30.0f);
  return {-1.75f * top, top};
}

float freq_to_x(float freq, const ui::Rectangle& b) {
  return b.x + b.width * std::log(clampf(freq, kMinFreq, kMaxFreq) / kMinFreq) / kLnThousand;
}

float x_to_freq(float x, const ui::Rectangle& b) {
  return kMinFreq * std::pow(1000.0f, clampf((x - b.x) / b.width, 0.0f, 1.0f));
}

float db_to_y(float db, const ui::Rectangle& b, float zoom) {
  const DbWindow w = db_window(zoom);
  return b.y + b.height * (1.0f - (clampf(db, w.lo, w.hi) - w.lo) / (w.hi - w.lo));
}

float display_value_at_y(float y, const ui::Rectangle& b, float zoom) {
  const DbWindow w = db_window(zoom);
  return w.lo + (w.hi - w.lo) * clampf(1.0f - (y - b.y) / b.height, 0.0f, 1.0f);
}

void curve_screen_points(std::span<const CurvePoint> curve, const ui::Rectangle& bounds, float zoom,
                         std::vector<ui::Point>& out) {
  out.clear();
  out.reserve(curve.size());
  for (const CurvePoint& p : curve) out.push_back({freq_to_x(p.freq, bounds), db_to_y(p.db, bounds, zoom)});
}

std::optional<size_t> curve_hit_test(std::span<const HitCurve> curves, const ui::Rectangle& bounds, float zoom,
                                     ui::Point p) {
  float best = kHitDistance;
  std::optional<size_t> result;
  for (size_t i = 0; i < curves.size(); ++i) {
    const HitCurve& c = curves[i];
    if (!c.interactive || c.points.size() < 2) continue;
    float d = std::numeric_limits<float>::infinity();
    ui::Point a{freq_to_x(c.points[0].freq, bounds), db_to_y(c.points[0].db, bounds, zoom)};
    for (size_t k = 1; k < c.points.size(); ++k) {
      const ui::Point b{freq_to_x(c.points[k].freq, bounds), db_to_y(c.points[k].db, bounds, zoom)};
      const float dx = b.x - a.x, dy = b.y - a.y;
      const float len = dx * dx + dy * dy;
      float px = a.x, py = a.y;
      if (len > 1.1920929e-7f) {
        const float t = clampf(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0f, 1.0f);
        px = a.x + t * dx;
        py = a.y + t * dy;
      }
      const float dist = std::hypot(p.x - px, p.y - py);
      if (!std::isnan(dist) && dist < d) d = dist;
      a = b;
    }
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

size_t band_at_freq(std::span<const float> splits, size_t n, float freq) {
  size_t k = 0;
  for (float s : splits) {
    if (!(freq >= s)) break;
    ++k;
  }
  return std::min(k, n == 0 ? size_t{0} : n - 1);
}

float band_blend(std::span<const float> splits, size_t n, const std::array<float, 6>& values, float freq, float fs) {
  const float w0 = kTwoPi * freq / fs;
  const std::complex<float> z1(std::cos(w0), -std::sin(w0));
  const std::complex<float> z2(std::cos(2.0f * w0), -std::sin(2.0f * w0));
  const size_t m = std::min<size_t>(splits.size(), 5);
  const size_t bands = std::min<size_t>(n, 6);
  // The power response of each split's two sections, once per frequency.
  std::array<float, 5> hp{}, lp{};
  for (size_t k = 0; k < m; ++k) {
    const float h = section_magnitude(true, splits[k], fs, z1, z2);
    const float l = section_magnitude(false, splits[k], fs, z1, z2);
    hp[k] = h * h;
    lp[k] = l * l;
  }
  float num = 0.0f, den = 0.0f;
  for (size_t i = 0; i < bands; ++i) {
    float g = 1.0f;
    for (size_t k = 0; k < std::min(i, m); ++k) g *= hp[k];
    if (i < m) g *= lp[i];
    const float w = g * g;
    num += w * values[i];
    den += w;
  }
  if (den > 1e-9f) return num / den;
  return values[std::min<size_t>(band_at_freq(splits, n, freq), 5)];
}

float curve_point_freq(size_t i) {
  return kMinFreq * std::pow(1000.0f, static_cast<float>(i) / static_cast<float>(kCurvePoints - 1));
}

std::array<CurvePoint, kCurvePoints> sample_curve(const std::array<float, 6>& values, std::span<const float> splits,
                                                  size_t n, float fs) {
  std::array<CurvePoint, kCurvePoints> out{};
  for (size_t i = 0; i < kCurvePoints; ++i) {
    const float f = curve_point_freq(i);
    out[i] = {f, band_blend(splits, n, values, f, fs)};
  }
  return out;
}

}  // namespace orvane::compressor
