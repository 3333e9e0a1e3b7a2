#include "widgets/meters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/base/numeric.h"
#include "widgets/common.h"

namespace orvane::widgets {

namespace {
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kNear = 0.0001f;

float power_of_ten(int j) {
  float p = 1.0f;
  for (int i = 0; i < std::abs(j); ++i) p *= 10.0f;
  return j < 0 ? 1.0f / p : p;
}

// The "nice" step nearest to a ninth of the span: 1, 2, 2.5, 5 or 10 times a
// power of ten.
float scale_step(float span) {
  const float raw = std::max(span, kEpsilon) / 9.0f;
  if (!(raw > 0.0f)) return 1.0f;
  const int k = saturating_cast<int>(std::floor(std::log10(raw)));
  float best = 1.0f, best_distance = std::numeric_limits<float>::infinity();
  for (int j = k - 1; j <= k + 1; ++j) {
    const float base = power_of_ten(j);
    for (float c : {base, 2.0f * base, 2.5f * base, 5.0f * base, 10.0f * base}) {
      const float d = std::fabs(c - raw);
      if (d < best_distance) best = c, best_distance = d;
    }
  }
  return std::max(best, kEpsilon);
}
}  // namespace

MeterLevels meter_levels(std::span<const float> levels, uint64_t channels) {
  MeterLevels out;
  out.count = channels == 0 ? 1 : std::min<uint64_t>(channels, 32);
  for (uint64_t i = 0; i < out.count; ++i) {
    float v = i < levels.size() ? levels[i] : kMeterFloorDb;
    if (std::isnan(v)) v = kMeterFloorDb;
    v = std::clamp(v, kMeterFloorDb, kMeterTopDb);
    out.values[i] = static_cast<uint8_t>(saturating_round<int>(v) + 90);
  }
  return out;
}

float meter_width(uint64_t channels) {
  const float n = static_cast<float>(std::max<uint64_t>(channels, 1));
  return 3.0f * n + 2.0f * (n - 1.0f) + 6.0f;
}

float meter_fraction(float db) {
  const float f = (db + 90.0f) / 110.0f;
  return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

uint64_t meter_cache_key(uint64_t channels, float width, float height) {
  return KeyHash().add(width).add(height).add(channels).value();
}

float meter_peak(uint64_t channels, float left, float right) {
  float peak = (std::isnan(left) || left < kMeterFloorDb) ? kMeterFloorDb : left;
  if (channels != 1 && right > peak) peak = right;
  return std::clamp(peak, kMeterFloorDb, kMeterTopDb);
}

uint64_t meter_levels_key(const MeterLevels& levels) {
  KeyHash h;
  h.add(levels.count);
  for (uint64_t i = 0; i < levels.count && i < levels.values.size(); ++i) h.add(uint64_t{levels.values[i]});
  return h.value();
}

uint64_t channel_meter_key(uint64_t channels, float left, float right) {
  const float lr[2] = {left, right};
  KeyHash h;
  h.add(meter_levels_key(meter_levels(lr, channels)));
  for (const char c : meter_readout(meter_peak(channels, left, right))) h.add(static_cast<uint64_t>(c));
  return h.value();
}

std::string meter_readout(float db) {
  if (!(db > kMeterFloorDb)) return "-inf dB";
  char buf[32];
  // What rounds to 0.0 reads without a sign.
  const double shown = std::fabs(db) < 0.05f ? 0.0 : static_cast<double>(db);
  std::snprintf(buf, sizeof buf, "%.1f dB", shown);
  return buf;
}

ui::Color meter_bar_color(float db) {
  if (db >= 0.0f) return {0.96f, 0.47f, 0.34f, 1.0f};
  if (db >= -12.0f) return {0.69f, 0.86f, 0.41f, 1.0f};
  return {0.20f, 0.78f, 0.51f, 1.0f};
}

std::string scale_label(float v) {
  const float u = std::fabs(v) < kNear ? 0.0f : v;
  if (u == 0.0f) return "0";
  char buf[64];
  std::string digits;
  if (std::fabs(u - std::trunc(u)) < kNear) {
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(u), std::chars_format::fixed);
    digits.assign(buf, r.ptr);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f", std::fabs(static_cast<double>(u)));
    digits = buf;
  }
  if (digits == "0.0") return "0";
  // The typographic minus, as a printed scale has it.
  return u < 0.0f ? "\u2212" + digits : digits;
}

std::vector<ScaleTick> meter_scale_ticks(float a, float b, float h) {
  std::vector<ScaleTick> ticks;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(h)) return ticks;
  const float lo = std::min(a, b), hi = std::max(a, b), span = hi - lo;
  if (!std::isfinite(span)) return ticks;
  const float step = scale_step(span);
  std::vector<float> values{lo};
  float v = std::ceil(lo / step) * step;
  // Each pass must move v; a step lost against large values (or a runaway
  // count) ends the scale instead of spinning the window thread.
  while (v < hi && values.size() < kMaxScaleTicks) {
    if (std::fabs(v - lo) > kNear && std::fabs(v - hi) > kNear) values.push_back(std::fabs(v) < kNear ? 0.0f : v);
    const float next = v + step;
    if (!(next > v)) break;
    v = next;
  }
  if (span > kNear) values.push_back(hi);
  std::sort(values.begin(), values.end());
  std::vector<float> kept;
  for (float x : values)
    if (kept.empty() || !(std::fabs(x - kept.back()) <= kNear)) kept.push_back(x);

  const float range = std::max(std::fabs(b - a), kEpsilon);
  for (float x : kept) {
    const float t = std::clamp((x - a) / range, 0.0f, 1.0f);
    const float y = std::clamp((1.0f - t) * h, 0.0f, h - 1.0f);
    const float label_y = std::clamp(y - 4.0f, 0.0f, std::max(h - 10.0f, 0.0f));
    const float mark_y = std::fabs((y - label_y) - 4.0f) > kNear ? label_y + 4.0f : y;
    ticks.push_back({mark_y, label_y, scale_label(x)});
  }
  return ticks;
}

uint64_t meter_scale_key(float width, float height, float min_db, float max_db) {
  return KeyHash().add(width).add(height).add(min_db).add(max_db).value();
}

double ReadingsRest::observe(uint64_t blocks, Clock::time_point now) {
  if (!blocks_ || *blocks_ != blocks) {
    blocks_ = blocks;
    since_ = now;
  }
  stale_ = stale_at(blocks, now);
  return stale_;
}

double ReadingsRest::stale_at(uint64_t blocks, Clock::time_point now) const {
  if (!blocks_ || *blocks_ != blocks) return 0.0;
  const double still = std::chrono::duration<double>(now - since_).count();
  const double grace = std::chrono::duration<double>(kGrace).count();
  return still > grace ? still - grace : 0.0;
}

float rested_spectrum_db(float db, double stale_seconds) {
  if (!(stale_seconds > 0.0)) return db;
  if (!(db > kMeterFloorDb)) return std::isnan(db) ? kMeterFloorDb : db;
  return std::max(db - static_cast<float>(90.0 * stale_seconds), kMeterFloorDb);
}

}  // namespace orvane::widgets

namespace orvane::widgets {

// The meters' code is compiled here once: their tables and members are
// emitted where their destructors are.
LevelMeterWidget::~LevelMeterWidget() = default;
MeterScaleWidget::~MeterScaleWidget() = default;

}  // namespace orvane::widgets
