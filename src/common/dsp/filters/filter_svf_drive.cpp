#include "common/dsp/filters/filter_svf_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::dsp {
namespace {

// Brings the cached targets to (cutoff, resonance). Skipped targets that are
// not finite leave the previous ones in place.
void update_targets(SvfDriveFilter& f, float cutoff, float resonance) {
  if (cutoff == f.target_cutoff && resonance == f.target_resonance && f.sample_rate == f.target_rate) {
    return;
  }
  f.target_rate = f.sample_rate;
  f.target_cutoff = cutoff;
  f.target_resonance = resonance;
  const float g = std::tan(kFilterPi * filter_cutoff_ratio(cutoff, f.sample_rate));
  const float k = 1.0f / filter_q_floor(resonance);
  if (std::isfinite(g)) f.g_target = g;
  if (std::isfinite(k)) f.k_target = k;
}

// The two stages on the shaped input u with coefficients g, k and stage
// gain a, moving the four states; the output before the output gain.
[[gnu::always_inline]] inline float svf_stages(float g, float k, float a, FilterTypeCode mode, float& b1, float& l1,
                                               float& b2, float& l2, float u) {
  const float bp1 = ((u - l1) * g + b1) * a;
  const float lp1 = g * bp1 + l1;
  b1 = 2.0f * bp1 - b1;
  l1 = 2.0f * lp1 - l1;
  const float notch1 = u - k * bp1;
  const float hp1 = notch1 - lp1;

  // The second stage runs in every mode, so its states stay warm.
  const float w = mode == FilterTypeCode::Hp24 ? hp1 : lp1;
  const float bp2 = ((w - l2) * g + b2) * a;
  const float lp2 = g * bp2 + l2;
  b2 = 2.0f * bp2 - b2;
  l2 = 2.0f * lp2 - l2;
  const float hp2 = (w - k * bp2) - lp2;

  switch (mode) {
    case FilterTypeCode::Lp24: return lp2;
    case FilterTypeCode::Bp24:
    case FilterTypeCode::Hp24: return hp2;
    case FilterTypeCode::Notch: return notch1;
    case FilterTypeCode::Peak: return notch1 - (lp1 + lp1);
    default: return u;
  }
}

}  // namespace

SvfDriveFilter svf_drive_new(float sample_rate, float cutoff, FilterTypeCode type) {
  SvfDriveFilter f;
  f.sample_rate = sample_rate;
  f.cutoff = cutoff;
  f.filter_type = type;
  // The first ramp starts from zero coefficients and reaches the defaults in
  // one sample; an unusable rate leaves a zero cutoff coefficient.
  update_targets(f, cutoff, 0.7f);
  f.g_step = f.g_target;
  f.k_step = f.k_target;
  f.ramp_left = 1;
  return f;
}

void svf_drive_set_params(SvfDriveFilter& f, uint64_t samples, float cutoff, float resonance) {
  update_targets(f, cutoff, resonance);
  const float n = filter_ramp_length(samples);
  f.g_step = (f.g_target - f.g) / n;
  f.k_step = (f.k_target - f.k) / n;
  f.ramp_left = std::max<uint64_t>(samples, 1);
}

bool svf_drive_holds(const SvfDriveFilter& f, float cutoff, float resonance) {
  return cutoff == f.target_cutoff && resonance == f.target_resonance && f.sample_rate == f.target_rate &&
         f.g == f.g_target && f.k == f.k_target && (f.ramp_left == 0 || (f.g_step == 0.0f && f.k_step == 0.0f));
}

void svf_drive_reset(SvfDriveFilter& f) {
  f.band_state1 = f.low_state1 = f.band_state2 = f.low_state2 = 0.0f;
  update_targets(f, f.cutoff, f.resonance);
  f.g = f.g_target;
  f.k = f.k_target;
  f.g_step = f.k_step = 0.0f;
  f.ramp_left = 0;
}

float svf_drive_process(SvfDriveFilter& f, float x) {
  const FilterTypeCode mode = f.filter_type;
  if (mode == FilterTypeCode::Off) return x;
  if (f.ramp_left != 0) {
    f.g += f.g_step;
    f.k += f.k_step;
    --f.ramp_left;
  }
  const float gain = f.output_gain.get(f.gain_db);
  const float u = filter_drive_shape(x, f.subtype, f.drive);
  if (f.g != f.gain_g || f.k != f.gain_k) {
    f.gain_g = f.g;
    f.gain_k = f.k;
    f.stage_gain = 1.0f / ((f.g + f.k) * f.g + 1.0f);
  }
  return svf_stages(f.g, f.k, f.stage_gain, mode, f.band_state1, f.low_state1, f.band_state2, f.low_state2, u) * gain;
}

namespace {

// The held coefficients and the per-call constants of one filter.
struct HeldSvf {
  float g, k, a, gain, drive;
  FilterTypeCode mode;
  FilterSubtype subtype;
};

HeldSvf hold(SvfDriveFilter& f, std::size_t n) {
  // The zero steps add nothing; only the count runs down.
  if (f.ramp_left != 0) {
    f.g += f.g_step;
    f.k += f.k_step;
    f.ramp_left = f.ramp_left > n ? f.ramp_left - n : 0;
  }
  if (f.g != f.gain_g || f.k != f.gain_k) {
    f.gain_g = f.g;
    f.gain_k = f.k;
    f.stage_gain = 1.0f / ((f.g + f.k) * f.g + 1.0f);
  }
  return {f.g, f.k, f.stage_gain, f.output_gain.get(f.gain_db), f.drive, f.filter_type, f.subtype};
}

// One sample of svf_drive_process with the coefficients held.
[[gnu::always_inline]] inline float held_step(const HeldSvf& h, float& b1, float& l1, float& b2, float& l2, float x) {
  const float u = h.subtype == FilterSubtype::Clean ? x : filter_drive_shape(x, h.subtype, h.drive);
  return svf_stages(h.g, h.k, h.a, h.mode, b1, l1, b2, l2, u) * h.gain;
}

}  // namespace

void svf_drive_process_pair(SvfDriveFilter& left, SvfDriveFilter& right, const float* in_left, const float* in_right,
                            float* out_left, float* out_right, std::size_t n) {
  if (n == 0) return;
  const auto per_sample = [](const SvfDriveFilter& f) {
    const bool moving = f.ramp_left != 0 && (f.g_step != 0.0f || f.k_step != 0.0f);
    return moving || f.filter_type == FilterTypeCode::Off;
  };
  if (per_sample(left) || per_sample(right)) {
    // Off passes the input and touches nothing; moving coefficients step per
    // sample.
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] = svf_drive_process(left, in_left[i]);
      out_right[i] = svf_drive_process(right, in_right[i]);
    }
    return;
  }
  const HeldSvf hl = hold(left, n);
  const HeldSvf hr = hold(right, n);
  float lb1 = left.band_state1, ll1 = left.low_state1, lb2 = left.band_state2, ll2 = left.low_state2;
  float rb1 = right.band_state1, rl1 = right.low_state1, rb2 = right.band_state2, rl2 = right.low_state2;
  for (std::size_t i = 0; i < n; ++i) {
    const float yl = held_step(hl, lb1, ll1, lb2, ll2, in_left[i]);
    const float yr = held_step(hr, rb1, rl1, rb2, rl2, in_right[i]);
    out_left[i] = yl;
    out_right[i] = yr;
  }
  left.band_state1 = lb1, left.low_state1 = ll1, left.band_state2 = lb2, left.low_state2 = ll2;
  right.band_state1 = rb1, right.low_state1 = rl1, right.band_state2 = rb2, right.low_state2 = rl2;
}

namespace {

// The shaped input of one sample: the drive shaper only where it does
// something, so the clean case costs no call.
[[gnu::always_inline]] inline float shaped_input(const SvfDriveFilter& f, float x) {
  return f.subtype == FilterSubtype::Clean ? x : filter_drive_shape(x, f.subtype, f.drive);
}

// Groups of filters run side by side, one filter per vector lane. Every
// operation of a lane is the scalar one (IEEE arithmetic, no contraction), so
// a lane gives bit for bit what svf_drive_process gives; the lanes only share
// the time each sample's recursion waits on the one before.
constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));
constexpr std::size_t kGroupPass = 64;  // samples per pass over the lanes

[[gnu::always_inline]] inline Lanes pick(LaneMask mask, Lanes value) {
  return reinterpret_cast<Lanes>(mask & reinterpret_cast<LaneMask>(value));
}

// tan(x) for 0 <= x < π/2 in each lane (NaN passes): below π/4 an odd
// polynomial, above it the reciprocal of the polynomial at π/2 − x, whose
// leading part is exact for these x. Within 2 ulp of the true tangent.
[[gnu::always_inline]] inline Lanes tangent_lanes(Lanes x) {
  const Lanes quarter_pi = Lanes{} + 0.78539819f;
  const Lanes half_pi_high = Lanes{} + 1.57079637f;     // the float nearest π/2
  const Lanes half_pi_low = Lanes{} + -4.37113883e-8f;  // π/2 less that float
  const Lanes one = Lanes{} + 1.0f;
  const LaneMask upper = x > quarter_pi;
  const Lanes y = upper ? (half_pi_high - x) + half_pi_low : x;
  const Lanes z = y * y;
  const Lanes p =
      (((((9.38540185543e-3f * z + 3.11992232697e-3f) * z + 2.44301354525e-2f) * z + 5.34112807005e-2f) * z +
        1.33387994085e-1f) *
           z +
       3.33331568548e-1f) *
          z * y +
      y;
  return upper ? one / p : p;
}

// The g targets of m cutoffs at one rate, tan(π·ratio), four at a time.
void polynomial_g_targets(const float* cutoff, float rate, std::size_t m, float* g) {
  const Lanes low = Lanes{} + 0.0001f;
  const Lanes high = Lanes{} + 0.4999f;
  // filter_cutoff_ratio, lane by lane, then the tangent.
  const auto targets = [&](Lanes c) {
    Lanes r = c / rate;
    r = r < low ? low : r;
    r = r > high ? high : r;
    return tangent_lanes(kFilterPi * r);
  };
  std::size_t i = 0;
  for (; i + kLanes <= m; i += kLanes) {
    Lanes c;
    std::memcpy(&c, cutoff + i, sizeof c);
    const Lanes t = targets(c);
    std::memcpy(g + i, &t, sizeof t);
  }
  if (i < m) {
    Lanes c{};
    for (std::size_t j = 0; j < m - i; ++j) c[j] = cutoff[i + j];
    const Lanes t = targets(c);
    for (std::size_t j = 0; j < m - i; ++j) g[i + j] = t[j];
  }
}

// The per-sample coefficients of one lane's pass, as the scalar calls would
// leave them in g and k before the sample is filtered; `Coefficients` moves
// the record's ramp or targets along.
struct GroupPass {
  alignas(16) float g[kGroupPass][kLanes];
  alignas(16) float k[kGroupPass][kLanes];
  alignas(16) float u[kGroupPass][kLanes];
};

// Runs the lanes' recursions over m samples of the pass; the coefficients
// and shaped inputs are in `pass`, the outputs go back to x[j] + offset.
void run_lanes(SvfDriveFilter* const* f, std::size_t count, GroupPass& pass, float* const* x, std::size_t offset,
               std::size_t m) {
  Lanes b1{}, l1{}, b2{}, l2{}, gain{}, a{}, g{}, k{};
  LaneMask hp{}, lp2{}, band{}, notch{}, peak{}, other{};
  for (std::size_t j = 0; j < count; ++j) {
    b1[j] = f[j]->band_state1, l1[j] = f[j]->low_state1, b2[j] = f[j]->band_state2, l2[j] = f[j]->low_state2;
    gain[j] = f[j]->output_gain.get(f[j]->gain_db);
    const FilterTypeCode mode = f[j]->filter_type;
    hp[j] = mode == FilterTypeCode::Hp24 ? -1 : 0;
    lp2[j] = mode == FilterTypeCode::Lp24 ? -1 : 0;
    band[j] = mode == FilterTypeCode::Bp24 || mode == FilterTypeCode::Hp24 ? -1 : 0;
    notch[j] = mode == FilterTypeCode::Notch ? -1 : 0;
    peak[j] = mode == FilterTypeCode::Peak ? -1 : 0;
    other[j] = lp2[j] | band[j] | notch[j] | peak[j] ? 0 : -1;
  }
  const Lanes two = {2.0f, 2.0f, 2.0f, 2.0f};
  const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
  for (std::size_t i = 0; i < m; ++i) {
    Lanes u, y;
    std::memcpy(&g, pass.g[i], sizeof g);
    std::memcpy(&k, pass.k[i], sizeof k);
    std::memcpy(&u, pass.u[i], sizeof u);
    a = one / ((g + k) * g + one);
    // svf_stages, lane by lane.
    const Lanes bp1 = ((u - l1) * g + b1) * a;
    const Lanes lp1 = g * bp1 + l1;
    b1 = two * bp1 - b1;
    l1 = two * lp1 - l1;
    const Lanes notch1 = u - k * bp1;
    const Lanes hp1 = notch1 - lp1;
    const Lanes w = pick(hp, hp1) + pick(~hp, lp1);
    const Lanes bp2 = ((w - l2) * g + b2) * a;
    const Lanes lp2_out = g * bp2 + l2;
    b2 = two * bp2 - b2;
    l2 = two * lp2_out - l2;
    const Lanes hp2 = (w - k * bp2) - lp2_out;
    y = reinterpret_cast<Lanes>(
        reinterpret_cast<LaneMask>(pick(lp2, lp2_out)) | reinterpret_cast<LaneMask>(pick(band, hp2)) |
        reinterpret_cast<LaneMask>(pick(notch, notch1)) | reinterpret_cast<LaneMask>(pick(peak, notch1 - (lp1 + lp1))) |
        reinterpret_cast<LaneMask>(pick(other, u)));
    y = y * gain;
    std::memcpy(pass.u[i], &y, sizeof y);
  }
  for (std::size_t j = 0; j < count; ++j) {
    float* out = x[j] + offset;
    for (std::size_t i = 0; i < m; ++i) out[i] = pass.u[i][j];
    f[j]->band_state1 = b1[j], f[j]->low_state1 = l1[j], f[j]->band_state2 = b2[j], f[j]->low_state2 = l2[j];
    if (m > 0) f[j]->gain_g = g[j], f[j]->gain_k = k[j], f[j]->stage_gain = a[j];
  }
}

// Up to kLanes filters that are not Off; `coefficients(j, start, m, pass)`
// fills lane j's g and k for samples start .. start + m − 1 and moves its
// record on.
template <typename Coefficients>
void run_group(SvfDriveFilter* const* f, float* const* x, std::size_t count, std::size_t n, Coefficients coefficients) {
  GroupPass pass;
  for (std::size_t start = 0; start < n; start += kGroupPass) {
    const std::size_t m = std::min(kGroupPass, n - start);
    for (std::size_t j = 0; j < kLanes; ++j) {
      if (j < count) {
        coefficients(j, start, m, pass);
        const float* in = x[j] + start;
        for (std::size_t i = 0; i < m; ++i) pass.u[i][j] = shaped_input(*f[j], in[i]);
      } else {
        for (std::size_t i = 0; i < m; ++i) pass.g[i][j] = pass.k[i][j] = pass.u[i][j] = 0.0f;
      }
    }
    run_lanes(f, count, pass, x, start, m);
  }
}

// Lane j's ramp: the coefficients step while the ramp lasts, then hold.
void ramp_coefficients(SvfDriveFilter& f, std::size_t j, std::size_t m, GroupPass& pass) {
  float g = f.g, k = f.k;
  uint64_t ramp = f.ramp_left;
  for (std::size_t i = 0; i < m; ++i) {
    if (ramp != 0) {
      g += f.g_step;
      k += f.k_step;
      --ramp;
    }
    pass.g[i][j] = g;
    pass.k[i][j] = k;
  }
  f.g = g, f.k = k, f.ramp_left = ramp;
}

// Retargets over one sample at every sample. A target whose cutoff, resonance
// and rate equal the last ones is the one computed from them, so computing
// every target gives what the cache would; a target that is not finite
// leaves the previous one, as there. Off filters (g_out null) keep their
// coefficients, each retarget leaving its one-sample ramp pending.
void follow_targets(SvfDriveFilter& f, const float* cutoff, const float* resonance, std::size_t m, float* g_out,
                    float* k_out, std::size_t stride, SvfTangent tangent) {
  float g_targets[kGroupPass];
  float k_targets[kGroupPass];
  const float rate = f.sample_rate;
  if (tangent == SvfTangent::Polynomial) {
    polynomial_g_targets(cutoff, rate, m, g_targets);
  } else {
    for (std::size_t i = 0; i < m; ++i) g_targets[i] = std::tan(kFilterPi * filter_cutoff_ratio(cutoff[i], rate));
  }
  for (std::size_t i = 0; i < m; ++i) k_targets[i] = 1.0f / filter_q_floor(resonance[i]);
  float g = f.g, k = f.k, g_target = f.g_target, k_target = f.k_target, g_step = f.g_step, k_step = f.k_step;
  for (std::size_t i = 0; i < m; ++i) {
    if (std::isfinite(g_targets[i])) g_target = g_targets[i];
    if (std::isfinite(k_targets[i])) k_target = k_targets[i];
    // A ramp of one sample: the step is the whole distance.
    g_step = g_target - g;
    k_step = k_target - k;
    if (g_out != nullptr) {
      g += g_step;
      k += k_step;
      g_out[i * stride] = g;
      k_out[i * stride] = k;
    }
  }
  f.g = g, f.k = k, f.g_target = g_target, f.k_target = k_target, f.g_step = g_step, f.k_step = k_step;
  f.cutoff = f.target_cutoff = cutoff[m - 1];
  f.resonance = f.target_resonance = resonance[m - 1];
  f.target_rate = rate;
  f.ramp_left = g_out != nullptr ? 0 : 1;
}

}  // namespace

void svf_drive_process_group(std::span<SvfDriveFilter* const> filters, std::span<float* const> x, std::size_t n) {
  if (n == 0) return;
  SvfDriveFilter* lanes[kLanes];
  float* lane_x[kLanes];
  std::size_t count = 0;
  const auto flush = [&] {
    run_group(lanes, lane_x, count, n, [&](std::size_t j, std::size_t, std::size_t m, GroupPass& pass) {
      ramp_coefficients(*lanes[j], j, m, pass);
    });
    count = 0;
  };
  for (std::size_t j = 0; j < filters.size(); ++j) {
    // Off passes the input and touches nothing.
    if (filters[j]->filter_type == FilterTypeCode::Off) continue;
    lanes[count] = filters[j];
    lane_x[count] = x[j];
    if (++count == kLanes) flush();
  }
  if (count > 0) flush();
}

float svf_drive_tangent(float x) { return tangent_lanes(Lanes{} + x)[0]; }

void svf_drive_process_group_following(std::span<SvfDriveFilter* const> filters, std::span<float* const> x,
                                       std::size_t n, std::span<const float* const> cutoff,
                                       std::span<const float* const> resonance, SvfTangent tangent) {
  if (n == 0) return;
  SvfDriveFilter* lanes[kLanes];
  float* lane_x[kLanes];
  const float* lane_cutoff[kLanes];
  const float* lane_resonance[kLanes];
  std::size_t count = 0;
  const auto flush = [&] {
    run_group(lanes, lane_x, count, n, [&](std::size_t j, std::size_t start, std::size_t m, GroupPass& pass) {
      follow_targets(*lanes[j], lane_cutoff[j] + start, lane_resonance[j] + start, m, &pass.g[0][j], &pass.k[0][j],
                     kLanes, tangent);
    });
    count = 0;
  };
  for (std::size_t j = 0; j < filters.size(); ++j) {
    if (filters[j]->filter_type == FilterTypeCode::Off) {
      for (std::size_t start = 0; start < n; start += kGroupPass)
        follow_targets(*filters[j], cutoff[j] + start, resonance[j] + start, std::min(kGroupPass, n - start), nullptr,
                       nullptr, 0, tangent);
      continue;
    }
    lanes[count] = filters[j];
    lane_x[count] = x[j];
    lane_cutoff[count] = cutoff[j];
    lane_resonance[count] = resonance[j];
    if (++count == kLanes) flush();
  }
  if (count > 0) flush();
}

void svf_drive_process_block(SvfDriveFilter& f, const float* in, float* out, std::size_t n) {
  if (in != out) std::copy_n(in, n, out);
  SvfDriveFilter* filters[] = {&f};
  float* x[] = {out};
  svf_drive_process_group(filters, x, n);
}

void svf_drive_process_following(SvfDriveFilter& f, const float* in, float* out, std::size_t n, const float* cutoff,
                                 const float* resonance, SvfTangent tangent) {
  if (in != out) std::copy_n(in, n, out);
  SvfDriveFilter* filters[] = {&f};
  float* x[] = {out};
  const float* c[] = {cutoff};
  const float* r[] = {resonance};
  svf_drive_process_group_following(filters, x, n, c, r, tangent);
}

}  // namespace orvane::dsp
