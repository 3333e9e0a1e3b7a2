#include "plugins/equalizer/editor/fitting.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orvane::equalizer {

namespace {

constexpr uint32_t kLast = kFitPoints - 1;
// Octaves from 20 Hz to 20 kHz.
constexpr float kGridOctaves = 9.965784f;
// A point "above" this still belongs to the pass band of a cut.
constexpr float kCutEdgeDb = -1.75f;

using Curve = std::array<float, kFitPoints>;

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

BiquadCascade cascade_of(const FittedBand& b, float sample_rate) {
  return eq_band_coefficients(b.type, b.slope, sample_rate, b.freq, b.q, b.gain);
}

// The grid response of one band.
Curve band_curve(const FittedBand& b, float sample_rate) {
  const BiquadCascade c = cascade_of(b, sample_rate);
  Curve out{};
  for (uint32_t i = 0; i < kFitPoints; ++i) out[i] = cascade_response_db(c, fit_grid_frequency(i), sample_rate);
  return out;
}

void subtract(Curve& r, const FittedBand& b, float sample_rate) {
  const Curve c = band_curve(b, sample_rate);
  for (uint32_t i = 0; i < kFitPoints; ++i) r[i] -= c[i];
}

Curve summed(const std::vector<FittedBand>& bands, float sample_rate) {
  Curve sum{};
  for (const FittedBand& b : bands) {
    const Curve c = band_curve(b, sample_rate);
    for (uint32_t i = 0; i < kFitPoints; ++i) sum[i] += c[i];
  }
  return sum;
}

float cut_frequency(uint32_t k) { return fit_grid_frequency(k); }

}  // namespace

float fit_grid_frequency(uint32_t i) {
  return 20.0f * std::pow(1000.0f, static_cast<float>(i) / static_cast<float>(kLast));
}

float cascade_response_db(const BiquadCascade& cascade, float f, float sample_rate) {
  float db = 0.0f;
  for (const BiquadSection& s : cascade) db += section_magnitude_db(s, f, sample_rate);
  return db;
}

float band_response_db(uint8_t type, uint8_t slope, float sample_rate, float freq, float q, float gain, float f) {
  return cascade_response_db(eq_band_coefficients(type, slope, sample_rate, freq, q, gain), f, sample_rate);
}

std::vector<FittedBand> fit_bands_to_curve(const Curve& target, bool match_mode, float sample_rate) {
  Curve r = target;
  std::vector<FittedBand> bands;
  auto add = [&](FittedBand b) {
    subtract(r, b, sample_rate);
    bands.push_back(b);
  };

  // The low end: a steep fall is a low cut at the first point that is back
  // in the pass band, a moderate tilt a low shelf.
  const float m_lo = (r[0] + r[1] + r[2] + r[3] + r[4]) / 5.0f;
  if (!match_mode && m_lo < -3.5f) {
    uint32_t k = 5;
    for (uint32_t i = 0; i < 10; ++i) {
      if (r[i] > kCutEdgeDb) {
        k = std::max<uint32_t>(i, 1);
        break;
      }
    }
    add({cut_frequency(k), 0.0f, 0.707f, kTypeLowCut, 1});
  } else if (std::fabs(m_lo) > 2.5f) {
    add({150.0f, clampf(m_lo, -15.0f, 15.0f), 0.707f, kTypeLowShelf, 0});
  }

  // The high end, measured on the input (the low band may reach up here).
  const float m_hi = (target[59] + target[60] + target[61] + target[62] + target[63]) / 5.0f;
  if (!match_mode && m_hi < -3.5f) {
    uint32_t k = 62;
    if (!(r[63] > kCutEdgeDb || r[62] > kCutEdgeDb)) {
      for (uint32_t i = 61; i >= 54; --i) {
        if (r[i] > kCutEdgeDb) {
          k = i;
          break;
        }
      }
    }
    add({cut_frequency(k), 0.0f, 0.707f, kTypeHighCut, 1});
  } else if (std::fabs(m_hi) > 2.5f) {
    add({8000.0f, clampf(m_hi, -15.0f, 15.0f), 0.707f, kTypeHighShelf, 0});
  }

  // Peaks: the largest residual deviation becomes a bell as wide as its
  // half-height span.
  for (int step = 0; step < 8; ++step) {
    uint32_t p = 2;
    float best = 0.0f;
    for (uint32_t i = 2; i <= 61; ++i) {
      const float a = std::fabs(r[i]);
      if (a > best) {
        best = a;
        p = i;
      }
    }
    if (!(best >= 0.4f)) break;
    const float h = best / 2.0f;
    uint32_t v = p, t = p;
    while (v > 0 && std::fabs(r[v]) > h) --v;
    while (t < kLast && std::fabs(r[t]) > h) ++t;
    if (t - v >= 33) break;  // too wide for a bell: the ends or the balance take it
    if (t - v < 3) {         // a spike: not worth a band
      for (uint32_t i = v; i <= t; ++i) r[i] = 0.0f;
      continue;
    }
    const float w = std::max(static_cast<float>(t - v) / static_cast<float>(kLast) * kGridOctaves, 0.2f);
    add({fit_grid_frequency(p), clampf(r[p], -18.0f, 18.0f), clampf(1.44f / w, 0.6f, 8.0f), kTypeBell, 0});
  }
  const size_t before_balance = bands.size();

  // Balancing bells where the target crosses 0 dB between larger swings.
  int taken = 0;
  int previous = -1;
  for (uint32_t k = 3; k <= 60 && taken < 4; ++k) {
    const float a = target[k], b = target[k + 1];
    if ((a > 0.0f) == (b > 0.0f)) continue;
    if (!(std::fabs(a) < 1.0f || std::fabs(b) < 1.0f)) continue;
    const uint32_t lo = k >= 8 ? k - 8 : 0;
    const uint32_t hi = std::min<uint32_t>(k, 56) + 7;
    float swing = 0.0f;
    for (uint32_t i = lo; i <= hi; ++i) swing = std::max(swing, std::fabs(target[i]));
    if (!(swing >= 2.0f)) continue;
    if (previous >= 0 && static_cast<int>(k) - previous < 4) continue;
    const float f = fit_grid_frequency(k);
    float s = 0.0f;
    for (const FittedBand& band : bands)
      s += band_response_db(band.type, band.slope, sample_rate, band.freq, band.q, band.gain, f);
    add({f, clampf(-s, -6.0f, 6.0f), 1.2f, kTypeBell, 0});
    previous = static_cast<int>(k);
    ++taken;
  }

  // Two least-squares passes over each band's gain near its frequency.
  for (int pass = 0; pass < 2; ++pass) {
    for (FittedBand& band : bands) {
      const Curve sum = summed(bands, sample_rate);
      FittedBand unit = band;
      unit.gain = 1.0f;
      const BiquadCascade unit_c = cascade_of(unit, sample_rate);
      double a = 0.0, b = 0.0;
      for (uint32_t i = 0; i < kFitPoints; ++i) {
        const float f = fit_grid_frequency(i);
        if (f < band.freq / 1.5f || f > band.freq * 1.5f) continue;
        const double e = target[i] - sum[i];
        const double s = cascade_response_db(unit_c, f, sample_rate);
        a += e * s;
        b += s * s;
      }
      if (b > 1e-6) {
        const float next = clampf(band.gain + clampf(static_cast<float>(a / b), -6.0f, 6.0f), -24.0f, 24.0f);
        if (std::fabs(next - band.gain) > 0.05f) band.gain = next;
      }
    }
  }

  // Shelves and bells of the first stages that ended up flat do nothing.
  std::vector<FittedBand> kept;
  for (size_t i = 0; i < bands.size(); ++i) {
    const FittedBand& b = bands[i];
    const bool cut = b.type == kTypeHighCut || b.type == kTypeLowCut;
    if (i < before_balance && !cut && std::fabs(b.gain) <= 0.3f) continue;
    kept.push_back(b);
  }
  return kept;
}

std::vector<FittedBand> fit_match_bands(std::span<const float, 192> difference, float sample_rate) {
  Curve values{};
  for (uint32_t i = 0; i < kFitPoints; ++i) {
    const float x = static_cast<float>(i) * 191.0f / static_cast<float>(kLast);
    const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(std::floor(x)), 191);
    const float d = x - static_cast<float>(k);
    values[i] = d * difference[std::min<uint32_t>(k, 190) + 1] + (1.0f - d) * difference[k];
  }
  return fit_bands_to_curve(values, true, sample_rate);
}

std::array<float, kFitPoints> sketch_target(std::vector<std::pair<float, float>> stroke) {
  Curve raw{};
  if (stroke.empty()) return raw;
  std::stable_sort(stroke.begin(), stroke.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (uint32_t i = 0; i < kFitPoints; ++i) {
    const float f = fit_grid_frequency(i);
    float v = stroke.back().second;  // beyond the last point: flat
    for (size_t k = 0; k + 1 < stroke.size(); ++k) {
      const auto [x0, y0] = stroke[k];
      const auto [x1, y1] = stroke[k + 1];
      if (!(f <= x1)) continue;
      if (!(x0 < x1) || !(x0 > 0.0f)) {
        v = y0;
      } else {
        v = y0 + clampf(std::log(f / x0) / std::log(x1 / x0), 0.0f, 1.0f) * (y1 - y0);
      }
      break;
    }
    raw[i] = v;
  }
  Curve smooth = raw;
  for (uint32_t i = 1; i < kLast; ++i) smooth[i] = (raw[i - 1] + 2.0f * raw[i] + raw[i + 1]) / 4.0f;
  return smooth;
}

namespace {
std::mutex& clipboard_lock() {
  static std::mutex m;
  return m;
}
std::vector<CopiedBand>& clipboard() {
  static std::vector<CopiedBand> bands;
  return bands;
}
}  // namespace

void band_clipboard_store(std::vector<CopiedBand> bands) {
  std::lock_guard lock(clipboard_lock());
  clipboard() = std::move(bands);
}

std::vector<CopiedBand> band_clipboard_load() {
  std::lock_guard lock(clipboard_lock());
  return clipboard();
}

}  // namespace orvane::equalizer
