#include "common/dsp/kick_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::dsp {

namespace {

constexpr float kTiny = 1e-9f;

float bezier(const EnvPoint& a, const EnvPoint& b, float u) {
  const float w = 1.0f - u;
  return w * w * w * a.v + 3.0f * w * w * u * (a.v + a.cp_v) + 3.0f * w * u * u * (b.v - b.cp_v) + u * u * u * b.v;
}

float line(const EnvPoint& a, const EnvPoint& b, float u) { return a.v + (b.v - a.v) * u; }

// Shared walk of both evaluators: times grow with i, so the segment index
// only moves forward.
template <typename Segment>
void fill(const Envelope& env, float* out, size_t offset, size_t n, float step, Segment segment) {
  const auto& p = env.points;
  if (p.empty()) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  const float first = p.front().v;
  const bool flat = std::all_of(p.begin(), p.end(), [&](const EnvPoint& q) { return std::fabs(q.v - first) <= kTiny; });
  if (flat) {
    std::fill(out, out + n, first);
    return;
  }
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(offset + i) * step;
    if (t < p.front().t) {
      out[i] = first;
      continue;
    }
    if (t > p.back().t) {
      out[i] = p.back().v;
      continue;
    }
    while (k + 2 < p.size() && t > p[k + 1].t) ++k;
    const EnvPoint& a = p[k];
    const EnvPoint& b = p[k + 1];
    const float len = b.t - a.t;
    if (len < kTiny) {
      out[i] = a.v;
      continue;
    }
    const float u = std::clamp((t - a.t) / len, 0.0f, 1.0f);
    out[i] = segment(a, b, u);
  }
}

float sign(float y) { return y < 0.0f ? -1.0f : 1.0f; }

}  // namespace

void fill_from_envelope(const Envelope& env, float* out, size_t n, float step) { fill(env, out, 0, n, step, bezier); }

void fill_from_envelope_linear(const Envelope& env, float* out, size_t n, float step) {
  fill(env, out, 0, n, step, line);
}

void fill_from_envelope_at(const Envelope& env, float* out, size_t first, size_t n, float step) {
  fill(env, out, first, n, step, bezier);
}

void fill_from_envelope_linear_at(const Envelope& env, float* out, size_t first, size_t n, float step) {
  fill(env, out, first, n, step, line);
}

Envelope kick_flat_gain_curve() {
  Envelope e;
  e.points = {EnvPoint{0.0f, 1.0f, 0.33f, 0.0f}, EnvPoint{1.0f, 1.0f, 0.33f, 0.0f}};
  return e;
}

float kick_distortion_process(const KickDistortion& d, float x, float drive) {
  if (!(drive >= 1e-6f)) return std::clamp(x, -d.output_limit, d.output_limit);
  const float gain = 10.0f * drive;
  const float y = std::clamp(x, -d.input_limit, d.input_limit) * gain;
  float s = y;
  switch (d.kind) {
    case 0: s = std::clamp(y, -1.0f, 1.0f); break;
    case 1: s = std::tanh(y); break;
    case 2: s = std::atan(y) * 0.63661975f; break;
    case 3: s = sign(y) * (1.0f - std::exp(-std::fabs(y))); break;
    case 4: s = y - y * y * y / 3.0f; break;
    case 5: s = sign(y) * std::log(1.0f + std::fabs(y)) / std::numbers::ln2_v<float>; break;
    case 6: s = std::fabs(y) <= 1.0f ? y : sign(y) * std::clamp(2.0f - std::fabs(y), 0.0f, 1.0f); break;
    case 7: s = std::max(y, 0.0f); break;
    case 8: s = std::fabs(y); break;
    default: break;
  }
  return std::clamp(s / std::max(gain, 1.0f), -d.output_limit, d.output_limit);
}

}  // namespace orvane::dsp
