#include "plugins/sampler/records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <immintrin.h>

namespace orvane::sampler {

namespace {

std::atomic<uint64_t> g_zone_ids{1};

bool has_wide_registers() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}

// Frames 0 .. n - 1 (n a multiple of four) measured in four lanes, frame i in
// lane i % 4: the peak of the absolute values and the sum of squares (a mono
// sample, right null, counts its one channel twice).
__attribute__((target("avx"))) void measure_wide(const float* left, const float* right, std::size_t n, double* sums,
                                                 float* peaks) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m256d two = _mm256_set1_pd(2.0);
  __m256d sum = _mm256_setzero_pd();
  __m128 peak = _mm_setzero_ps();
  for (std::size_t i = 0; i < n; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m256d ld = _mm256_cvtps_pd(l);
    // max(peak, x) as std::max has it: the peak stays where x is not above it.
    peak = _mm_max_ps(_mm_andnot_ps(sign, l), peak);
    if (right == nullptr) {
      sum = _mm256_add_pd(sum, _mm256_mul_pd(two, _mm256_mul_pd(ld, ld)));
    } else {
      const __m128 r = _mm_loadu_ps(right + i);
      const __m256d rd = _mm256_cvtps_pd(r);
      peak = _mm_max_ps(_mm_andnot_ps(sign, r), peak);
      sum = _mm256_add_pd(sum, _mm256_add_pd(_mm256_mul_pd(ld, ld), _mm256_mul_pd(rd, rd)));
    }
  }
  _mm256_storeu_pd(sums, sum);
  _mm_storeu_ps(peaks, peak);
}

const SampleRef& default_silent_sample() {
  static const SampleRef sample = silent_sample(48000.0f);
  return sample;
}

}  // namespace

SampleRef silent_sample(float sample_rate) {
  auto s = std::make_shared<SampleData>();
  s->left.assign(1, 0.0f);
  s->frames = 1;
  s->sample_rate = sample_rate;
  return s;
}

bool holds_audio(const SampleData& sample) {
  if (sample.frames > 1) return true;
  const std::vector<float>& right = sample.right_channel();
  const std::size_t n = std::min<std::size_t>({sample.frames, sample.left.size(), right.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (sample.left[i] != 0.0f || right[i] != 0.0f) return true;
  return false;
}

SampleRef make_sample(std::vector<float> left, std::vector<float> right, float sample_rate) {
  auto s = std::make_shared<SampleData>();
  if (right == left) right.clear();
  const bool mono = right.empty();
  const std::size_t n = mono ? left.size() : std::min(left.size(), right.size());
  left.resize(n);
  if (!mono) right.resize(n);
  // Four running sums and peaks, so that measuring a long sample is not held
  // to one addition's latency a frame; a mono sample's one channel counts
  // twice (both sides play it).
  double sums[4] = {};
  float peaks[4] = {};
  // The four lanes side by side in wide registers where the processor has
  // them: the same operations in the same order, so the same result.
  const std::size_t wide = has_wide_registers() ? n & ~std::size_t{3} : 0;
  if (wide > 0) measure_wide(left.data(), mono ? nullptr : right.data(), wide, sums, peaks);
  const auto measure = [&](std::size_t k, std::size_t i) {
    const auto l = static_cast<double>(left[i]);
    if (mono) {
      peaks[k] = std::max(peaks[k], std::fabs(left[i]));
      sums[k] += 2.0 * (l * l);
    } else {
      peaks[k] = std::max({peaks[k], std::fabs(left[i]), std::fabs(right[i])});
      sums[k] += l * l + static_cast<double>(right[i]) * right[i];
    }
  };
  std::size_t i = wide;
  for (; i + 4 <= n; i += 4)
    for (std::size_t k = 0; k < 4; ++k) measure(k, i + k);
  for (; i < n; ++i) measure(0, i);
  const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  const float peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
  s->left = std::move(left);
  s->right = std::move(right);
  s->frames = n;
  s->sample_rate = sample_rate;
  s->peak = peak;
  s->rms = n == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / (2.0 * static_cast<double>(n))));
  return s;
}

RouteCurve::RouteCurve(const Points& points) {
  for (std::size_t i = 0; i < kCurvePoints; ++i) {
    if (std::bit_cast<uint32_t>(points[i]) != std::bit_cast<uint32_t>(identity_point(i))) {
      points_ = new Shared;
      points_->points = points;
      return;
    }
  }
}

RouteCurve::Points RouteCurve::points() const {
  if (points_) return points_->points;
  Points p;
  for (std::size_t i = 0; i < kCurvePoints; ++i) p[i] = identity_point(i);
  return p;
}

ModRouteTable new_mod_route_table() {
  // Default routes hold the identity curve, which allocates nothing.
  ModRouteTable table;
  table.fill(ModRoute{});
  return table;
}

float edit_gain_at(std::span<const AudioEditAction> edits, uint64_t index, uint64_t frame_count) {
  if (edits.empty()) return 1.0f;
  float gain = 1.0f;
  for (const AudioEditAction& e : edits) {
    if (e.kind == EditKind::Reverse) continue;
    const uint64_t end = e.length_samples > std::numeric_limits<uint64_t>::max() - e.start_sample
                             ? std::numeric_limits<uint64_t>::max()
                             : e.start_sample + e.length_samples;
    const uint64_t effective_end = std::min(end, frame_count);
    if (index < e.start_sample || index >= effective_end) continue;
    const float length = static_cast<float>(std::max<uint64_t>(e.length_samples, 1));
    switch (e.kind) {
      case EditKind::FadeIn: gain *= static_cast<float>(index - e.start_sample) / length; break;
      case EditKind::FadeOut: gain *= std::min(1.0f, static_cast<float>(effective_end - index - 1) / length); break;
      case EditKind::GainDb: gain *= std::pow(10.0f, e.delta_db / 20.0f); break;
      case EditKind::Delete:
      case EditKind::ReplaceWithSilence: gain = 0.0f; break;
      case EditKind::Reverse: break;
    }
  }
  return gain;
}

EffectRack new_effect_rack(float sample_rate) {
  static constexpr std::array<float, 38> kDefaults = {
      20000.0f, 0.7f, 0.0f, 0.0f,   1.0f, 0.0f,    0.25f, 0.3f,    0.5f, 0.5f, 0.3f, 8.0f, 1.0f,
      0.5f,     0.5f, 0.3f, 250.0f, 0.0f, 1000.0f, 0.0f,  4000.0f, 0.0f, 0.4f, 0.4f, 0.5f, 0.3f,
      0.3f,     0.5f, 0.5f, 0.5f,   0.5f, 0.5f,    0.3f,  0.5f,    0.3f, 0.3f, 0.5f, 0.3f};
  EffectRack rack;
  for (EffectBlock& b : rack.slots) b.values = kDefaults;
  rack.sample_rate = sample_rate;
  return rack;
}

uint64_t next_zone_id() { return g_zone_ids.fetch_add(1, std::memory_order_relaxed); }

EngineZone::EngineZone() : sample(default_silent_sample()), seq_counter(std::make_unique<std::atomic<uint64_t>>(0)) {}

EngineZone::EngineZone(const EngineZone& other)
    : ZoneSettings(other),
      edits(other.edits),
      variants(other.variants),
      sample(other.sample),
      start_note(other.start_note),
      end_note(other.end_note),
      vel_low(other.vel_low),
      vel_high(other.vel_high),
      seq_counter(std::make_unique<std::atomic<uint64_t>>(
          other.seq_counter ? other.seq_counter->load(std::memory_order_relaxed) : 0)),
      selection(other.selection),
      starts_left(other.starts_left) {}

EngineZone& EngineZone::operator=(const EngineZone& other) {
  if (this != &other) {
    EngineZone copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EngineZone default_engine_zone() {
  EngineZone z;
  z.zone_id = next_zone_id();
  return z;
}

SamplerZone new_zone(std::string name, std::vector<std::string> files, uint64_t start_note, uint64_t end_note,
                     uint8_t vel_low, uint8_t vel_high, std::string group) {
  SamplerZone z;
  z.zone_id = next_zone_id();
  z.name = std::move(name);
  z.files = std::move(files);
  z.start_note = start_note;
  z.end_note = end_note;
  z.vel_low = vel_low;
  z.vel_high = vel_high;
  z.group = std::move(group);
  // The middle of the range, computed without overflow on 64 bits.
  const uint64_t middle = start_note / 2 + end_note / 2 + (start_note % 2 + end_note % 2) / 2;
  z.root_key = static_cast<uint8_t>(std::min<uint64_t>(middle, 127));
  return z;
}

EngineZone new_engine_zone(std::string name, SampleRef sample, uint8_t root_key, uint8_t lo_key, uint8_t hi_key,
                           uint8_t lo_vel, uint8_t hi_vel, std::vector<SampleRef> variants) {
  EngineZone z = default_engine_zone();
  z.name = std::move(name);
  if (sample) z.sample = std::move(sample);
  z.root_key = root_key;
  z.start_note = lo_key;
  z.end_note = hi_key;
  z.vel_low = lo_vel;
  z.vel_high = hi_vel;
  z.variants = std::move(variants);
  z.seq_length = 1;
  return z;
}

SamplerInstrument default_instrument() {
  SamplerInstrument inst;
  inst.name = "Init";
  inst.layers.emplace_back();
  return inst;
}

SamplerInstrument clone_instrument(const SamplerInstrument& instrument) { return instrument; }
InstrumentLayer clone_layer(const InstrumentLayer& layer) { return layer; }
EngineZone clone_engine_zone(const EngineZone& zone) { return zone; }

bool zone_conditions_met(const InstrumentGroup& group, std::optional<uint8_t> last_keyswitch,
                         std::optional<uint8_t> previous_note, const std::array<uint8_t, 128>& controllers,
                         const std::array<bool, 128>& keys_down) {
  const bool any_switch =
      group.sw_last || group.sw_down || group.sw_up || group.sw_previous || group.sw_lolast || group.sw_hilast;
  if (any_switch) {
    if (group.sw_down && (*group.sw_down > 127 || !keys_down[*group.sw_down])) return false;
    if (group.sw_up && (*group.sw_up > 127 || keys_down[*group.sw_up])) return false;
    if (group.sw_last && (!last_keyswitch || *last_keyswitch != *group.sw_last)) return false;
    if (group.sw_lolast || group.sw_hilast) {
      if (!last_keyswitch) return false;
      if (group.sw_lolast && *last_keyswitch < *group.sw_lolast) return false;
      if (*last_keyswitch > group.sw_hilast.value_or(127)) return false;
    }
    if (group.sw_previous && (!previous_note || *previous_note != *group.sw_previous)) return false;
  }
  if (!group.cc_gates.enabled) return true;
  auto holds = [&](std::size_t k) {
    const auto [cc, threshold] = group.cc_gates.conditions[k];
    return controllers[cc % 128] >= threshold;
  };
  bool r = holds(0);
  for (std::size_t k = 1; k < 4; ++k) {
    const bool c = holds(k);
    switch (group.cc_gates.modes[k - 1]) {
      case 0: r = r && c; break;
      case 1: r = r || c; break;
      case 2: r = r && !c; break;
      default: r = r || !c; break;
    }
  }
  return r;
}

}  // namespace orvane::sampler
