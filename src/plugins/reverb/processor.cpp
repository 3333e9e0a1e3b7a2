#include "plugins/reverb/processor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <numbers>

#include "common/base/numeric.h"
#include "common/framework/params_ext.h"

namespace orvane::reverb {

// lines, shortest and longest line (ms), diffusion, early span (ms),
// modulation sweep (ms), rate spread, loop drive, tone (octaves).
const std::array<ModeConfig, 22> kModes = {{
    {16, 28.0f, 95.0f, 1.0f, 60.0f, 1.0f, 1.0f, 0.0f, 0.0f},    // Concert Hall
    {16, 9.0f, 37.0f, 1.3f, 8.0f, 0.6f, 1.0f, 0.0f, 0.5f},      // Plate
    {8, 6.0f, 24.0f, 0.9f, 20.0f, 0.5f, 1.0f, 0.0f, 0.0f},      // Room
    {16, 12.0f, 45.0f, 1.0f, 30.0f, 0.6f, 1.0f, 0.0f, 0.0f},    // Chamber
    {16, 20.0f, 80.0f, 1.0f, 50.0f, 1.5f, 4.0f, 0.0f, 0.0f},    // Random Space
    {16, 20.0f, 75.0f, 0.9f, 40.0f, 4.0f, 1.5f, 0.0f, 0.0f},    // Chorus Space
    {8, 5.0f, 18.0f, 0.8f, 12.0f, 0.5f, 1.0f, 0.0f, 0.0f},      // Ambience
    {16, 28.0f, 95.0f, 1.0f, 60.0f, 1.0f, 1.0f, 0.0f, 1.0f},    // Bright Hall
    {16, 40.0f, 130.0f, 1.0f, 90.0f, 1.2f, 1.0f, 0.0f, 0.0f},   // Sanctuary
    {16, 28.0f, 95.0f, 1.0f, 60.0f, 1.0f, 1.0f, 0.3f, 0.0f},    // Dirty Hall
    {16, 9.0f, 37.0f, 1.3f, 8.0f, 0.6f, 1.0f, 0.3f, 0.5f},      // Dirty Plate
    {16, 9.0f, 37.0f, 1.5f, 8.0f, 0.8f, 1.0f, 0.0f, -0.5f},     // Smooth Plate
    {8, 6.0f, 24.0f, 1.2f, 20.0f, 0.7f, 1.0f, 0.0f, -0.5f},     // Smooth Room
    {16, 20.0f, 80.0f, 1.2f, 50.0f, 1.5f, 4.0f, 0.0f, -0.5f},   // Smooth Random
    {8, 4.0f, 16.0f, 0.6f, 80.0f, 0.5f, 1.0f, 0.0f, 0.0f},      // Nonlin
    {16, 12.0f, 45.0f, 1.0f, 30.0f, 2.0f, 6.0f, 0.0f, 0.0f},    // Chaotic Chamber
    {16, 28.0f, 95.0f, 1.0f, 60.0f, 2.0f, 6.0f, 0.0f, 0.0f},    // Chaotic Hall
    {16, 20.0f, 70.0f, 1.0f, 45.0f, 2.0f, 6.0f, 0.0f, -0.25f},  // Chaotic Neutral
    {16, 50.0f, 160.0f, 1.0f, 110.0f, 1.0f, 1.0f, 0.0f, 0.0f},  // Cathedral
    {16, 45.0f, 145.0f, 1.0f, 100.0f, 1.0f, 1.0f, 0.0f, 0.5f},  // Palace
    {8, 11.0f, 40.0f, 0.9f, 28.0f, 0.4f, 1.0f, 0.0f, -1.0f},    // Chamber1979
    {8, 25.0f, 85.0f, 0.9f, 55.0f, 0.4f, 1.0f, 0.0f, -1.0f},    // Hall1984
}};

namespace {

constexpr float kLongestLineMs = 160.0f;  // the longest line of any mode
constexpr float kDeepestSweepMs = 4.0f;   // the largest mod_ms
constexpr double kLongestEarlyMs = 110.0;
constexpr double kLongestPredelayMs = 500.0;
constexpr std::array<float, kDiffusers> kDiffuserMs = {4.77f, 3.59f, 12.73f, 9.31f};
// Early reflections: times as fractions of the mode's span and their signs;
// the first tap of each channel lies on the predelay itself.
constexpr std::array<std::array<float, kEarlyTaps>, 2> kEarlyTimes = {{
    {0.0f, 0.083f, 0.171f, 0.293f, 0.412f, 0.561f, 0.734f, 0.967f},
    {0.0f, 0.061f, 0.197f, 0.331f, 0.447f, 0.613f, 0.787f, 1.0f},
}};
constexpr std::array<std::array<float, kEarlyTaps>, 2> kEarlySigns = {{
    {1, -1, 1, 1, -1, 1, -1, -1},
    {1, 1, -1, 1, -1, -1, 1, -1},
}};
// How far a gliding length or predelay moves per sample, in samples: a bend
// of a few percent instead of a jump.
constexpr float kLengthGlide = 0.02f;
constexpr float kPredelayGlide = 0.25f;
constexpr float kRampSeconds = 0.01f;

float one_pole_coeff(double hz, double rate) {
  const double f = std::clamp(hz, 1.0, 0.45 * rate);
  return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * f / rate));
}

// Gain per pass of a line `samples` long for an RT60 of `seconds`.
float decay_gain(double samples, double seconds, double rate) {
  return static_cast<float>(std::pow(10.0, -3.0 * samples / (rate * std::max(seconds, 0.01))));
}

float finite_param(const ParamStore& params, uint32_t id) {
  const double v = params.get(id);
  return static_cast<float>(std::isfinite(v) ? v : reverb_param_table()[id].default_value);
}

}  // namespace

ReverbProcessor::ReverbProcessor(const ReverbShared& shared, double rate, uint32_t) : sample_rate(rate) {
  longest_pre = static_cast<size_t>(std::ceil((kLongestPredelayMs + kLongestEarlyMs) / 1000.0 * rate)) + 4;
  longest_line = static_cast<float>(std::ceil((kLongestLineMs + 2.0f * kDeepestSweepMs) / 1000.0 * rate)) + 4.0f;
  // The input stage reads up to a chunk beyond its delays.
  for (dsp::DelayRing& p : pre) p.prepare(longest_pre + 2 + kChunk);
  const size_t longest_early = static_cast<size_t>(std::ceil(kLongestEarlyMs / 1000.0 * rate)) + 4;
  for (dsp::DelayRing& r : smeared) r.prepare(longest_early + 2 + kChunk);
  for (auto& chain : diffusers) {
    for (uint32_t k = 0; k < kDiffusers; ++k) {
      chain[k].length = std::max<size_t>(1, saturating_round<size_t>(kDiffuserMs[k] / 1000.0 * rate));
      chain[k].ring.prepare(chain[k].length + 1);
    }
  }
  shortest_diffuser = diffusers[0][0].length;
  for (const Diffuser& d : diffusers[0]) shortest_diffuser = std::min(shortest_diffuser, d.length);
  for (dsp::DelayRing& l : line) l.prepare(static_cast<size_t>(longest_line) + 2);
  for (uint32_t i = 0; i < kMaxLines; ++i) {
    const double phase = 2.399963 * i;  // golden angle: phases spread evenly
    mod_cos[i] = static_cast<float>(std::cos(phase));
    mod_sin[i] = static_cast<float>(std::sin(phase));
  }
  mix.reset(finite_param(shared.params, kDryWet),
            std::max<uint32_t>(1, saturating_round<uint32_t>(kRampSeconds * rate)));
  reverb_configure(*this, shared.params, true);
}

std::unique_ptr<ReverbProcessor> reverb_new_processor(const ReverbShared& shared, double sample_rate,
                                                      uint32_t max_frames) {
  return std::make_unique<ReverbProcessor>(shared, sample_rate, max_frames);
}

namespace {

// Butterworth low- or high-pass below Nyquist.
void set_wet_filter(WetFilter& f, bool high_pass, double hz, double rate) {
  dsp::set_crossover_section(f, high_pass ? dsp::CrossoverSectionKind::HighPass : dsp::CrossoverSectionKind::LowPass,
                             static_cast<float>(std::clamp(hz, 1.0, 0.49 * rate)), static_cast<float>(rate));
}

}  // namespace

void reverb_configure(ReverbProcessor& p, const ParamStore& params, bool first) {
  bool changed = first;
  for (uint32_t id = 0; id < kParamCount; ++id) {
    const double v = params.get(id);
    if (std::bit_cast<uint64_t>(v) != std::bit_cast<uint64_t>(p.configured[id])) {
      p.configured[id] = v;
      changed = true;
    }
  }
  if (!changed) return;
  const double fs = p.sample_rate;
  const ModeConfig& m = kModes[mode_index(params.get(kMode))];
  const uint32_t n = m.lines;
  const uint32_t previous_lines = p.lines;
  if (!first && n < p.lines) {
    // Lines leaving the network must not bring their old sound back later.
    for (uint32_t i = n; i < p.lines; ++i) {
      p.line[i].clear();
      p.filter.z_low[i] = p.filter.z_high[i] = 0.0f;
    }
  }
  p.mode = &m;
  p.lines = n;

  const float size = std::clamp(finite_param(params, kSize), 0.0f, 100.0f) / 100.0f;
  const float bigness = std::clamp(finite_param(params, kBigness), 0.0f, 1.0f);
  const double scale = (0.2 + 0.8 * size) * (0.5 + 0.5 * bigness);
  const double depth_fraction = std::clamp(finite_param(params, kDepth), 0.0f, 100.0f) / 100.0;
  p.mod_depth = static_cast<float>(depth_fraction * m.mod_ms / 1000.0 * fs);

  const double decay = std::clamp<double>(finite_param(params, kDecay), 0.2, 70.0);
  const double bass_mult = std::clamp<double>(finite_param(params, kBassMult), 0.25, 4.0);
  const double shelf_db = std::clamp<double>(finite_param(params, kHighShelf), -24.0, 0.0);
  // The band above HighFreq stands HighShelf dB below the middle after Decay.
  const double high_decay = decay * 60.0 / (60.0 - shelf_db);
  const double bass_hz = std::clamp<double>(finite_param(params, kBassFreq), 100.0, 10000.0);
  const double brightness = std::clamp(finite_param(params, kBrightness), 0.0f, 1.0f);
  const double high_hz = std::clamp<double>(finite_param(params, kHighFreq), 100.0, 20000.0) *
                         std::exp2(m.tone_octaves + (brightness - 0.5) * 2.0);
  p.filter.a_low = one_pole_coeff(bass_hz, fs);
  p.filter.a_high = one_pole_coeff(high_hz, fs);

  const double rate_hz = std::clamp<double>(finite_param(params, kRate), 0.1, 10.0);
  const double detune = std::clamp(finite_param(params, kDetune), 0.0f, 1.0f);
  const double ratio = m.longest_ms / m.shortest_ms;
  for (uint32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    // Geometric spread, nudged off exact ratios so that echoes do not line up.
    const double ms = m.shortest_ms * std::pow(ratio, t) * (1.0 + 0.031 * std::sin(2.3 * i + 0.7));
    const float samples = std::clamp(static_cast<float>(std::round(ms * scale / 1000.0 * fs)), 2.0f,
                                     p.longest_line - 2.0f * p.mod_depth - 2.0f);
    p.target_length[i] = samples;
    // Lines joining the network start at their length: they are silent, and
    // a glide up from a stale length would sweep through the whole ring.
    if (first || i >= previous_lines) p.length[i] = samples;
    // The decay belongs to the mean delay, the sweep's centre.
    const double mean = samples + p.mod_depth;
    p.filter.g_mid[i] = decay_gain(mean, decay, fs);
    p.filter.g_low[i] = decay_gain(mean, decay * bass_mult, fs);
    p.filter.g_high[i] = decay_gain(mean, high_decay, fs);
    const double spread = detune * m.spread * 0.8 * (t - 0.5);
    p.mod_rate[i] = static_cast<float>(2.0 * std::numbers::pi * rate_hz * std::max(0.05, 1.0 + spread) / fs);
  }

  const double pre_ms = std::clamp<double>(finite_param(params, kPredelay), 0.0, kLongestPredelayMs);
  p.predelay_target = static_cast<float>(std::round(pre_ms / 1000.0 * fs));
  if (first) p.predelay = p.predelay_target;
  const double early_span = m.early_ms * scale / 1000.0 * fs;
  for (uint32_t c = 0; c < 2; ++c) {
    float energy = 0.0f;
    for (uint32_t k = 0; k < kEarlyTaps; ++k) {
      p.early_delay[c][k] = std::max<size_t>(1, saturating_round<size_t>(kEarlyTimes[c][k] * early_span));
      p.early_gain[c][k] = kEarlySigns[c][k] * std::pow(0.82f, static_cast<float>(k));
      energy += p.early_gain[c][k] * p.early_gain[c][k];
    }
    for (float& g : p.early_gain[c]) g /= std::sqrt(energy);
  }
  const float attack = std::clamp(finite_param(params, kAttack), 0.0f, 100.0f) / 100.0f;
  p.diffusion_g = std::min(0.8f, 0.8f * std::sqrt(attack) * m.diffusion);
  p.early_level = std::clamp(finite_param(params, kEarly), 0.0f, 100.0f) / 100.0f;
  p.late_level = std::clamp(finite_param(params, kLate), 0.0f, 100.0f) / 100.0f;
  p.replace = std::clamp(finite_param(params, kReplace), 0.0f, 1.0f);
  p.drive = m.drive;
  p.mix.set_target(std::clamp(finite_param(params, kDryWet), 0.0f, 1.0f));

  const double low_cut = std::clamp(finite_param(params, kLowCut), 10.0f, 1500.0f);
  const double high_cut = std::clamp(finite_param(params, kHighCut), 100.0f, 20000.0f);
  for (uint32_t c = 0; c < 2; ++c) {
    set_wet_filter(p.low_cut[c], true, low_cut, fs);
    set_wet_filter(p.high_cut[c], false, high_cut, fs);
  }
}

namespace {

// The input stage of one channel for a chunk of n samples: predelay, the
// first early tap on it, the diffusion all-passes, the later early taps on
// the diffused signal. Fills p.diffused[c] and p.early[c] from p.dry[c].
template <bool Settled>
void render_input(ReverbProcessor& p, uint32_t c, uint32_t n, float predelay_start) {
  dsp::DelayRing& pre = p.pre[c];
  pre.write_span(p.dry[c].data(), n);
  float* x = p.diffused[c].data();
  float* e = p.early[c].data();
  // Each read follows the write of its own sample: sample k of the chunk
  // reads at delay d + (n - 1 - k) from the chunk's end.
  if constexpr (Settled) {
    const size_t pd = static_cast<size_t>(static_cast<double>(predelay_start) + 1.0);
    pre.read_span(pd + n - 1, x, n);
    for (uint32_t k = 0; k < n; ++k) e[k] = p.early_gain[c][0] * x[k];
  } else {
    float predelay = predelay_start;
    for (uint32_t k = 0; k < n; ++k) {
      predelay = dsp::glide_toward(predelay, p.predelay_target, kPredelayGlide);
      const double pd = static_cast<double>(predelay) + 1.0 + (n - 1 - k);
      x[k] = pre.at_fractional(pd);
      e[k] = p.early_gain[c][0] * pre.at(static_cast<size_t>(pd));
    }
  }
  for (Diffuser& d : p.diffusers[c]) d.run(x, n, p.diffusion_g);
  dsp::DelayRing& smeared = p.smeared[c];
  smeared.write_span(x, n);
  std::array<float, kChunk> tap;
  for (uint32_t t = 1; t < kEarlyTaps; ++t) {
    smeared.read_span(p.early_delay[c][t] + n - 1, tap.data(), n);
    const float g = p.early_gain[c][t];
    for (uint32_t k = 0; k < n; ++k) e[k] += g * tap[k];
  }
}

// Four lines side by side (GCC and Clang vector extensions: plain SSE on
// x86-64, element-wise code elsewhere).
typedef float F4 __attribute__((vector_size(16)));

F4 load4(const float* x) {
  F4 v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

void store4(float* x, F4 v) { std::memcpy(x, &v, sizeof v); }

// The first 4Q lines' values as Q vectors, and back.
template <uint32_t Q>
std::array<F4, Q> load_groups(const std::array<float, kMaxLines>& x) {
  std::array<F4, Q> v;
  for (uint32_t q = 0; q < Q; ++q) v[q] = load4(&x[4 * q]);
  return v;
}

template <uint32_t Q>
void store_groups(std::array<float, kMaxLines>& x, const std::array<F4, Q>& v) {
  for (uint32_t q = 0; q < Q; ++q) store4(&x[4 * q], v[q]);
}

typedef int32_t I4 __attribute__((vector_size(16)));

// One step of four values gliding toward their targets (glide_toward).
F4 glide4(F4 value, F4 target, float step) {
  const F4 d = target - value;
  const F4 moved = value + (d > 0.0f ? F4{} + step : F4{} - step);
  return (d <= step && d >= -step) ? target : moved;
}

// What the network's lines give for a chunk of n samples, into p.lanes.
// Settled: no modulation and every length at its target, so each line's
// reads are n successive stored samples. Otherwise each read moves (sweep,
// glide) and falls between samples: the positions four lines at a time,
// then one read per line.
template <uint32_t N, bool Settled>
void read_lines(ReverbProcessor& p, uint32_t n) {
  if constexpr (Settled) {
    for (uint32_t i = 0; i < N; ++i) {
      p.line[i].read_span(static_cast<size_t>(p.target_length[i]), &p.lanes[0][i], n, kMaxLines);
    }
    return;
  }
  constexpr uint32_t Q = N / 4;
  const float depth = p.mod_depth;
  std::array<F4, Q> cosine = load_groups<Q>(p.mod_cos), sine = load_groups<Q>(p.mod_sin);
  const std::array<F4, Q> rate = load_groups<Q>(p.mod_rate), target = load_groups<Q>(p.target_length);
  std::array<F4, Q> length = load_groups<Q>(p.length);
  for (uint32_t k = 0; k < n; ++k) {
    // Sample k of the chunk: k samples written since the chunk began.
    for (uint32_t q = 0; q < Q; ++q) {
      length[q] = glide4(length[q], target[q], kLengthGlide);
      F4 d = length[q];
      if (depth > 0.0f) {
        const F4 c0 = cosine[q], s0 = sine[q];
        // Small-angle rotation of the phasor; renormalised every chunk.
        cosine[q] = c0 - rate[q] * s0;
        sine[q] = s0 + rate[q] * c0;
        const F4 swing = 1.0f + s0;
        d = length[q] + depth * (swing > 0.0f ? swing : F4{});
      }
      const I4 whole = __builtin_convertvector(d, I4);
      const F4 frac = d - __builtin_convertvector(whole, F4);
      for (uint32_t r = 0; r < 4; ++r) {
        const dsp::DelayRing& line = p.line[4 * q + r];
        const size_t at = static_cast<size_t>(whole[r]) - k;
        const float a = line.at(at);
        p.lanes[k][4 * q + r] = a + frac[r] * (line.at(at + 1) - a);
      }
    }
  }
  for (uint32_t q = 0; q < Q; ++q) {
    if (depth > 0.0f) {
      const F4 c = cosine[q], s = sine[q];
      const F4 m = c * c + s * s;
      for (uint32_t r = 0; r < 4; ++r) {
        const float norm = 1.0f / std::sqrt(m[r]);
        p.mod_cos[4 * q + r] = c[r] * norm;
        p.mod_sin[4 * q + r] = s[r] * norm;
      }
    }
  }
  store_groups<Q>(p.length, length);
}

// The two butterflies inside four neighbouring lanes of the Walsh-Hadamard
// transform: [a, b, c, d] to [a+b, a-b, c+d, c-d], then [p, q, r, s] to
// [p+r, q+s, p-r, q-s].
F4 hadamard_within(F4 v) {
  F4 y = __builtin_shufflevector(v, v, 1, 0, 3, 2);
  v = __builtin_shufflevector(v + y, v - y, 0, 4, 2, 6);
  y = __builtin_shufflevector(v, v, 2, 3, 0, 1);
  return __builtin_shufflevector(v + y, v - y, 0, 1, 4, 5);
}

// One chunk through the loop: for each sample the lines' outputs (even lines
// to the left, odd ones to the right, signs alternating), their decay
// filters, the loop drive, the Hadamard mix and the diffused input, written
// back into the lines after the chunk. Lane r of vector q is line 4q + r.
template <uint32_t N>
void run_loop(ReverbProcessor& p, uint32_t n) {
  constexpr uint32_t Q = N / 4;
  const float in_gain = 1.0f / std::sqrt(static_cast<float>(N));
  const float cross = 0.5f * p.replace;
  const float own = 1.0f - cross;
  const float scale = N == 16 ? 0.25f : 0.35355339f;
  const LoopFilters& f = p.filter;
  std::array<F4, Q> z_low = load_groups<Q>(f.z_low), z_high = load_groups<Q>(f.z_high);
  const std::array<F4, Q> g_low = load_groups<Q>(f.g_low), g_mid = load_groups<Q>(f.g_mid),
                          g_high = load_groups<Q>(f.g_high);
  const F4 a_low = F4{} + f.a_low, a_high = F4{} + f.a_high;
  const F4 lo = F4{} - 256.0f, hi = F4{} + 256.0f;
  const float drive = p.drive;
  for (uint32_t k = 0; k < n; ++k) {
    float* lane = p.lanes[k].data();
    std::array<F4, Q> v;
    for (uint32_t q = 0; q < Q; ++q) v[q] = load4(lane + 4 * q);
    // Lanes 0 and 1 of the sum: each group's lines 4q - (4q + 2) and
    // (4q + 1) - (4q + 3), added group after group.
    F4 late = v[0] - __builtin_shufflevector(v[0], v[0], 2, 3, 0, 1);
    for (uint32_t q = 1; q < Q; ++q) late += v[q] - __builtin_shufflevector(v[q], v[q], 2, 3, 0, 1);
    p.late[0][k] = late[0];
    p.late[1][k] = late[1];
    for (uint32_t q = 0; q < Q; ++q) {
      const F4 x = v[q];
      z_low[q] += a_low * (x - z_low[q]);
      z_high[q] += a_high * (x - z_high[q]);
      v[q] = (g_low[q] * z_low[q] + g_mid[q] * (z_high[q] - z_low[q])) + g_high[q] * (x - z_high[q]);
    }
    if (drive > 0.0f) {
      for (uint32_t q = 0; q < Q; ++q)
        for (uint32_t r = 0; r < 4; ++r) v[q][r] = v[q][r] / (1.0f + drive * std::abs(v[q][r]));
    }
    // The Walsh-Hadamard transform: within the groups of four, then across.
    for (uint32_t q = 0; q < Q; ++q) v[q] = hadamard_within(v[q]);
    for (uint32_t h = 1; h < Q; h *= 2) {
      for (uint32_t q = 0; q < Q; q += 2 * h) {
        for (uint32_t j = q; j < q + h; ++j) {
          const F4 a = v[j], b = v[j + h];
          v[j] = a + b;
          v[j + h] = a - b;
        }
      }
    }
    const float da = p.diffused[0][k], db = p.diffused[1][k];
    const float feed_a = in_gain * (own * da + cross * db);
    const float feed_b = in_gain * (own * db + cross * da);
    const F4 feed = {feed_a, feed_b, feed_a, feed_b};
    for (uint32_t q = 0; q < Q; ++q) {
      F4 w = v[q] * scale + feed;
      w = w < lo ? lo : w;
      w = w > hi ? hi : w;
      store4(lane + 4 * q, w);
    }
  }
  store_groups<Q>(p.filter.z_low, z_low);
  store_groups<Q>(p.filter.z_high, z_high);
  for (uint32_t i = 0; i < N; ++i) p.line[i].write_span(&p.lanes[0][i], n, kMaxLines);
}

template <uint32_t N, bool Settled>
void render_network(ReverbProcessor& p, const float* const* in, float* const* out, uint32_t channels, uint32_t frames) {
  const float out_gain = 2.0f / std::sqrt(static_cast<float>(N));
  for (uint32_t at = 0; at < frames;) {
    // The chunk: no read inside a loop may reach a sample of the chunk.
    float shortest = p.target_length[0];
    for (uint32_t i = 0; i < N; ++i) shortest = std::min({shortest, p.length[i], p.target_length[i]});
    const size_t reach =
        std::min<size_t>(static_cast<size_t>(std::max(shortest, 2.0f)) - (Settled ? 0 : 1), p.shortest_diffuser);
    const uint32_t n = static_cast<uint32_t>(std::clamp<size_t>(std::min<size_t>(reach, frames - at), 1, kChunk));

    for (uint32_t k = 0; k < n; ++k) p.dry[0][k] = dsp::finite_or_zero(in[0][at + k]);
    if (channels > 1) {
      for (uint32_t k = 0; k < n; ++k) p.dry[1][k] = dsp::finite_or_zero(in[1][at + k]);
    } else {
      p.dry[1] = p.dry[0];
    }
    const float predelay = p.predelay;
    for (uint32_t c = 0; c < 2; ++c) render_input<Settled>(p, c, n, predelay);
    if constexpr (!Settled) {
      for (uint32_t k = 0; k < n; ++k) p.predelay = dsp::glide_toward(p.predelay, p.predelay_target, kPredelayGlide);
    }
    read_lines<N, Settled>(p, n);
    run_loop<N>(p, n);

    for (uint32_t k = 0; k < n; ++k) {
      const float a = p.dry[0][k], b = p.dry[1][k];
      const float mix = p.mix.next();
      const float wet_a = p.early_level * p.early[0][k] + p.late_level * out_gain * p.late[0][k];
      const float wet_b = p.early_level * p.early[1][k] + p.late_level * out_gain * p.late[1][k];
      const float wa = static_cast<float>(p.high_cut[0].step(p.low_cut[0].step(wet_a)));
      if (channels > 1) {
        const float wb = static_cast<float>(p.high_cut[1].step(p.low_cut[1].step(wet_b)));
        out[0][at + k] = a + mix * (wa - a);
        out[1][at + k] = b + mix * (wb - b);
      } else {
        // One channel: both halves of the network answer it.
        const float wm = 0.5f * (wa + static_cast<float>(p.high_cut[1].step(p.low_cut[1].step(wet_b))));
        out[0][at + k] = a + mix * (wm - a);
      }
    }
    at += n;
  }
}

}  // namespace

void reverb_render(ReverbProcessor& p, const float* const* in, float* const* out, uint32_t channels, uint32_t frames) {
  if (channels == 0) return;
  bool settled = p.mod_depth == 0.0f && p.predelay == p.predelay_target;
  for (uint32_t i = 0; i < p.lines; ++i) settled = settled && p.length[i] == p.target_length[i];
  channels = std::min<uint32_t>(channels, 2);
  if (p.lines == 16) {
    settled ? render_network<16, true>(p, in, out, channels, frames)
            : render_network<16, false>(p, in, out, channels, frames);
  } else {
    settled ? render_network<8, true>(p, in, out, channels, frames)
            : render_network<8, false>(p, in, out, channels, frames);
  }
}

void process_block(ReverbProcessor& proc, ReverbShared& shared, const clap::Process& process) {
  apply_param_events(shared.params, process.in_events(),
                     [&](uint32_t id, bool) { reverb_after_host_value(shared, id); });
  push_pending_param_events(shared.params, process.out_events());
  // Cheap next to the block (a few dozen pow and exp): taken every block, so
  // no writer of the store can be missed.
  reverb_configure(proc, shared.params, false);

  const HostChannels io = host_channels(process.raw());
  const uint32_t frames = process.frames_count();
  if (io.outputs == 0 || frames == 0) return;
  if (io.inputs == 0) {
    // No input: the tail still rings out into silence written first.
    for (uint32_t c = 0; c < io.outputs; ++c) std::fill_n(io.out[c], frames, 0.0f);
    const float* zero_in[2] = {io.out[0], io.out[io.outputs - 1]};
    reverb_render(proc, zero_in, io.out.data(), io.outputs, frames);
    return;
  }
  const float* ins[2] = {io.in[0], io.in[std::min<uint32_t>(1, io.inputs - 1)]};
  reverb_render(proc, ins, io.out.data(), io.outputs, frames);
}

void reset_processor(ReverbProcessor& p) {
  for (dsp::DelayRing& r : p.pre) r.clear();
  for (dsp::DelayRing& r : p.smeared) r.clear();
  for (auto& chain : p.diffusers)
    for (Diffuser& d : chain) d.ring.clear();
  for (dsp::DelayRing& l : p.line) l.clear();
  p.filter.z_low.fill(0.0f);
  p.filter.z_high.fill(0.0f);
  for (uint32_t c = 0; c < 2; ++c) {
    p.low_cut[c].clear_state();
    p.high_cut[c].clear_state();
  }
  p.predelay = p.predelay_target;
  p.length = p.target_length;
}

}  // namespace orvane::reverb
