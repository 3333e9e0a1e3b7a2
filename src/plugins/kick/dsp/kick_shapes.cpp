#include "plugins/kick/dsp/kick_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <numbers>

namespace orvane::dsp {

namespace {

constexpr float kTiny = 1e-9f;

// The curves and the shaper's arithmetic are written once for one sample
// (float) and for four (Lanes, a vector whose every operation is the scalar
// one lane by lane), so the block forms run four samples at a time and give
// the per-sample values bit for bit.
using Lanes = float __attribute__((vector_size(16)));

template <typename V>
[[gnu::always_inline]] inline V splat(float x) {
  if constexpr (std::is_same_v<V, float>) {
    return x;
  } else {
    return V{} + x;
  }
}

[[gnu::always_inline]] inline float magnitude(float y) { return std::fabs(y); }
[[gnu::always_inline]] inline Lanes magnitude(Lanes y) {
  using Bits = int32_t __attribute__((vector_size(16)));
  return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(y) & 0x7fffffff);
}

// std::clamp by value (a NaN x passes).
template <typename V>
[[gnu::always_inline]] inline V clamp_value(V x, V low, V high) {
  return x < low ? low : (high < x ? high : x);
}

template <typename V>
[[gnu::always_inline]] inline V bezier(const EnvPoint& a, const EnvPoint& b, V u) {
  const V w = 1.0f - u;
  return w * w * w * a.v + 3.0f * w * w * u * (a.v + a.cp_v) + 3.0f * w * u * u * (b.v - b.cp_v) + u * u * u * b.v;
}

template <typename V>
[[gnu::always_inline]] inline V line(const EnvPoint& a, const EnvPoint& b, V u) {
  return a.v + (b.v - a.v) * u;
}

// out[j] for j in [i, end): the segment a–b at t = (offset + j)·step.
template <typename Segment>
void fill_segment(EnvPoint a, EnvPoint b, float len, float* out, size_t offset, size_t i, size_t end, float step,
                  Segment segment) {
  // u = (t − a.t)/len clamped to [0, 1] as std::clamp does (NaN passes).
  const auto position = [a, len]<typename V>(V t) {
    const V u = (t - a.t) / len;
    return clamp_value(u, splat<V>(0.0f), splat<V>(1.0f));
  };
  size_t j = i;
  if (offset + end <= (size_t{1} << 24)) {
    // Below 2^24 the 32-bit conversion gives the same float as the 64-bit one.
    using Ints = int32_t __attribute__((vector_size(16)));
    Ints index = Ints{0, 1, 2, 3} + static_cast<int32_t>(offset + j);
    for (; j + 4 <= end; j += 4, index += 4) {
      const Lanes v = segment(a, b, position(__builtin_convertvector(index, Lanes) * step));
      std::memcpy(out + j, &v, sizeof v);
    }
  }
  for (; j < end; ++j) out[j] = segment(a, b, position(static_cast<float>(offset + j) * step));
}

// Shared walk of both evaluators: times grow with i, so the segment index
// only moves forward. The samples are taken in runs that read one segment
// (or lie before the first or after the last point); each run is evaluated in
// a loop without branches that the compiler vectorises. A run ends where the
// per-sample walk would step on, so every value is the one that walk gives.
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
  const auto time = [&](size_t i) { return static_cast<float>(offset + i) * step; };
  // Times that never fall (any step but a negative one: a NaN step gives NaN
  // times, for which every test below is false) make each test hold on a
  // prefix of a run, so its end is found by bisection.
  const bool rising = !(step < 0.0f);
  const auto run_end = [&](size_t from, auto stays) {
    if (!rising) {
      while (from < n && stays(time(from))) ++from;
      return from;
    }
    size_t high = n;
    while (from < high) {
      const size_t mid = from + (high - from) / 2;
      if (stays(time(mid))) {
        from = mid + 1;
      } else {
        high = mid;
      }
    }
    return from;
  };
  const float t_first = p.front().t;
  const float t_last = p.back().t;
  size_t k = 0;
  size_t i = 0;
  while (i < n) {
    const float t = time(i);
    if (t < t_first) {
      const size_t end = run_end(i + 1, [&](float te) { return te < t_first; });
      std::fill(out + i, out + end, first);
      i = end;
      continue;
    }
    if (t > t_last) {
      const size_t end = run_end(i + 1, [&](float te) { return !(te < t_first) && te > t_last; });
      std::fill(out + i, out + end, p.back().v);
      i = end;
      continue;
    }
    while (k + 2 < p.size() && t > p[k + 1].t) ++k;
    const bool last_segment = k + 2 >= p.size();
    const float t_next = p[k + 1].t;
    const size_t end =
        run_end(i + 1, [&](float te) { return !(te < t_first) && !(te > t_last) && (last_segment || !(te > t_next)); });
    const EnvPoint& a = p[k];
    const EnvPoint& b = p[k + 1];
    const float len = b.t - a.t;
    if (len < kTiny) {
      std::fill(out + i, out + end, a.v);
    } else {
      fill_segment(a, b, len, out, offset, i, end, step, segment);
    }
    i = end;
  }
}

// The two segment shapes as types, so each fill is compiled with its own
// inlined shape.
struct Bezier {
  template <typename V>
  V operator()(const EnvPoint& a, const EnvPoint& b, V u) const {
    return bezier(a, b, u);
  }
};
struct Line {
  template <typename V>
  V operator()(const EnvPoint& a, const EnvPoint& b, V u) const {
    return line(a, b, u);
  }
};

template <typename V>
[[gnu::always_inline]] inline V sign(V y) {
  return y < splat<V>(0.0f) ? splat<V>(-1.0f) : splat<V>(1.0f);
}

// Kinds whose curve is plain arithmetic: 0, 4, 6, 7, 8 and the unshaped
// bytes above 8.
template <typename V>
[[gnu::always_inline]] inline V shape_arithmetic(uint8_t kind, V y) {
  const V zero = splat<V>(0.0f);
  const V one = splat<V>(1.0f);
  switch (kind) {
    case 0: return clamp_value(y, -one, one);
    case 4: return y - y * y * y / splat<V>(3.0f);
    case 6: return magnitude(y) <= one ? y : sign(y) * clamp_value(splat<V>(2.0f) - magnitude(y), zero, one);
    case 7: return y < zero ? zero : y;  // std::max(y, 0)
    case 8: return magnitude(y);
    default: return y;
  }
}

// The curve of `kind` applied to the driven sample y.
[[gnu::always_inline]] inline float shape(uint8_t kind, float y) {
  switch (kind) {
    case 1: return std::tanh(y);
    case 2: return std::atan(y) * 0.63661975f;
    case 3: return sign(y) * (1.0f - std::exp(-std::fabs(y)));
    case 5: return sign(y) * std::log(1.0f + std::fabs(y)) / std::numbers::ln2_v<float>;
    default: return shape_arithmetic(kind, y);
  }
}

// The shaper at drive >= 1e-6 with its constants taken once.
struct DrivenShaper {
  float gain, divisor, input_limit, output_limit;

  explicit DrivenShaper(const KickDistortion& d, float drive)
      : gain(10.0f * drive), divisor(std::max(gain, 1.0f)), input_limit(d.input_limit), output_limit(d.output_limit) {}

  template <typename V>
  [[gnu::always_inline]] V drive(V x) const {
    return clamp_value(x, -splat<V>(input_limit), splat<V>(input_limit)) * gain;
  }
  template <typename V>
  [[gnu::always_inline]] V finish(V s) const {
    return clamp_value(s / divisor, -splat<V>(output_limit), splat<V>(output_limit));
  }
  [[gnu::always_inline]] float operator()(uint8_t kind, float x) const { return finish(shape(kind, drive(x))); }
};

// The block loop with the kind fixed, so the switch leaves the loop; the
// arithmetic kinds four samples at a time.
template <uint8_t Kind>
void shape_block(const DrivenShaper& shaper, float* x, size_t n) {
  size_t i = 0;
  if constexpr (Kind == 0 || Kind == 4 || Kind >= 6) {
    for (; i + 4 <= n; i += 4) {
      Lanes v;
      std::memcpy(&v, x + i, sizeof v);
      v = shaper.finish(shape_arithmetic(Kind, shaper.drive(v)));
      std::memcpy(x + i, &v, sizeof v);
    }
  }
  for (; i < n; ++i) x[i] = shaper(Kind, x[i]);
}

}  // namespace

void fill_from_envelope(const Envelope& env, float* out, size_t n, float step) { fill(env, out, 0, n, step, Bezier{}); }

void fill_from_envelope_linear(const Envelope& env, float* out, size_t n, float step) {
  fill(env, out, 0, n, step, Line{});
}

void fill_from_envelope_at(const Envelope& env, float* out, size_t first, size_t n, float step) {
  fill(env, out, first, n, step, Bezier{});
}

void fill_from_envelope_linear_at(const Envelope& env, float* out, size_t first, size_t n, float step) {
  fill(env, out, first, n, step, Line{});
}

Envelope kick_flat_gain_curve() {
  Envelope e;
  e.points = {EnvPoint{0.0f, 1.0f, 0.33f, 0.0f}, EnvPoint{1.0f, 1.0f, 0.33f, 0.0f}};
  return e;
}

float kick_distortion_process(const KickDistortion& d, float x, float drive) {
  if (!(drive >= 1e-6f)) return clamp_value(x, -d.output_limit, d.output_limit);
  return DrivenShaper(d, drive)(d.kind, x);
}

void kick_distortion_process_block(const KickDistortion& d, float* x, size_t n, float drive) {
  if (!(drive >= 1e-6f)) {
    for (size_t i = 0; i < n; ++i) x[i] = clamp_value(x[i], -d.output_limit, d.output_limit);
    return;
  }
  const DrivenShaper shaper(d, drive);
  switch (d.kind) {
    case 0: shape_block<0>(shaper, x, n); break;
    case 1: shape_block<1>(shaper, x, n); break;
    case 2: shape_block<2>(shaper, x, n); break;
    case 3: shape_block<3>(shaper, x, n); break;
    case 4: shape_block<4>(shaper, x, n); break;
    case 5: shape_block<5>(shaper, x, n); break;
    case 6: shape_block<6>(shaper, x, n); break;
    case 7: shape_block<7>(shaper, x, n); break;
    case 8: shape_block<8>(shaper, x, n); break;
    default: shape_block<9>(shaper, x, n); break;
  }
}

}  // namespace orvane::dsp
