// One voice: zone tests, start, release, pitch and the per-frame render.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/dsp/random.h"
#include "plugins/sampler/dsp/engine.h"
#include "plugins/sampler/dsp/voice_internal.h"

namespace orvane::sampler {

namespace {

constexpr double kFixedOne = 4294967296.0;  // 2^32
constexpr float kSilence = 1e-4f;

// Rounds halves away from zero and saturates (NaN gives 0).
int64_t to_fixed_step(double v) {
  const double r = std::round(v * kFixedOne);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}
uint64_t to_fixed_position(double v) {
  const double r = std::round(v * kFixedOne);
  if (!(r > 0.0)) return 0;
  if (r >= 1.8446744073709552e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}
uint64_t saturating_u64(double v) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  if (r >= 1.8446744073709552e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

float shape_curve(uint8_t curve, float x) {
  switch (curve) {
    case kCurveSquared: return x * x;
    case kCurveSquareRoot: return std::sqrt(x);
    case kCurveSmoothstep: return x * x * (3.0f - 2.0f * x);
    default: return x;
  }
}

// The fade gain of one side of a range (keys or velocities).
float fade_in_gain(const FadeRange& range, uint8_t width, uint8_t low_edge, int v) {
  if (range) {
    const int lo = range->first, hi = range->second;
    if (hi > lo) return v <= lo ? 0.0f : v >= hi ? 1.0f : static_cast<float>(v - lo) / static_cast<float>(hi - lo);
    return v >= hi ? 1.0f : 0.0f;
  }
  if (width > 0 && v < low_edge + width)
    return static_cast<float>(std::max(v - static_cast<int>(low_edge), 0)) / static_cast<float>(width);
  return 1.0f;
}
float fade_out_gain(const FadeRange& range, uint8_t width, uint8_t high_edge, int v) {
  if (range) {
    const int lo = range->first, hi = range->second;
    if (hi > lo)
      return v <= lo ? 1.0f : v >= hi ? 0.0f : 1.0f - static_cast<float>(v - lo) / static_cast<float>(hi - lo);
    return v > lo ? 0.0f : 1.0f;
  }
  if (width > 0 && v > std::max(static_cast<int>(high_edge) - width, 0))
    return static_cast<float>(std::max(static_cast<int>(high_edge) - v, 0)) / static_cast<float>(width);
  return 1.0f;
}

uint64_t playable_frames(const SamplerVoice& v, const SampleData& s) {
  uint64_t frames = s.frames;
  if (v.zone != nullptr && v.zone->end_offset != 0) {
    const uint64_t limit =
        v.zone->end_offset == std::numeric_limits<uint64_t>::max() ? v.zone->end_offset : v.zone->end_offset + 1;
    frames = std::min(frames, limit);
  }
  return frames;
}

const SampleData& voice_sample(const SamplerVoice& v) { return v.sample != nullptr ? *v.sample : *v.zone->sample; }

// The playback rate ratio of the voice's zone, key, tune and bend.
double voice_ratio(const SamplerVoice& v) {
  const EngineZone& z = *v.zone;
  float bend_semis = v.bend >= 0.0f ? v.bend * v.bend_up : v.bend * v.bend_down;
  bend_semis += v.tune / 100.0f;
  float d = std::clamp((static_cast<float>(v.key) - static_cast<float>(z.root_key)) / 60.0f, -1.0f, 1.0f);
  const float shaped = std::copysign(shape_curve(z.key_tracking_curve, std::fabs(d)), d);
  const float o = shaped * 60.0f;
  const double semis = static_cast<double>(z.key_tracking) * o + static_cast<double>(z.pitch_offset) / 100.0 +
                       static_cast<double>(bend_semis);
  return std::exp2(semis / 12.0);
}

void set_fixed_step(SamplerVoice& v) {
  const double step = voice_ratio(v) * static_cast<double>(voice_sample(v).sample_rate) / v.sample_rate;
  v.step = to_fixed_step(v.reverse ? -step : step);
}

}  // namespace

void envelope_from_adsr(dsp::EnvelopeGenerator& env, const AdsrParams& a) {
  dsp::EnvelopeParams p;
  p.attack = std::max(a.attack, 0.0f);
  p.decay = std::max(a.decay, 0.0f);
  p.sustain = std::clamp(a.sustain, 0.0f, 1.0f);
  p.release = std::max(a.release, 0.0f);
  p.delay = std::max(a.delay, 0.0f);
  p.hold = std::max(a.hold, 0.0f);
  p.start_level = std::clamp(a.start, 0.0f, 1.0f);
  p.end_level = std::clamp(a.end, 0.0f, 1.0f);
  p.attack_curve = static_cast<dsp::AttackCurve>(a.attack_shape);
  p.decay_curve = static_cast<dsp::FallCurve>(a.decay_shape);
  p.release_curve = static_cast<dsp::FallCurve>(a.release_shape);
  env.set_params(p);
}

namespace {

void restart_lfo(dsp::Lfo& lfo) {
  dsp::lfo_reset(lfo);
  // The settings have no envelope of the LFO's own: full amount at once.
  lfo.env_stage = dsp::LfoEnvStage::Sustain;
  lfo.gate = true;
}

void restart_filter(SamplerVoice& v, VoiceFilter& f) {
  const float ratio = std::clamp(f.settings.cutoff / v.sample_rate, 0.0001f, 0.4999f);
  const float g = std::tan(std::numbers::pi_v<float> * ratio);
  const float k = 1.0f / std::max(f.settings.resonance, 0.1f);
  for (dsp::SvfDriveFilter* s : {&f.left, &f.right}) {
    s->band_state1 = s->low_state1 = s->band_state2 = s->low_state2 = 0.0f;
    s->g = g;
    s->k = k;
    s->g_step = s->k_step = 0.0f;
    s->ramp_left = 0;
  }
  f.last_fc = -1.0f;
  f.last_q = -1.0f;
}

bool reads_mod_env(const ModRoute& r) { return r.source >= 14 && r.source <= 17; }

// What the modulation envelopes owe is dropped: a note-on sets everything
// a later step reads.
void forget_mod_env_lag(SamplerVoice& v) {
  v.mod_env_lag = 0;
  v.mod_env_lag_at_off = 0;
  v.mod_env_off_waiting = false;
}

// Starts the envelopes, LFOs and filters of a voice that begins to sound.
void restart_modulators(SamplerVoice& v) {
  dsp::envelope_note_on(v.amp_env);
  forget_mod_env_lag(v);
  for (dsp::EnvelopeGenerator& e : v.mod_envs) dsp::envelope_note_on(e);
  for (std::size_t k = 0; k < v.lfos.size(); ++k)
    if (v.lfo_enabled[k]) restart_lfo(v.lfos[k]);
  for (VoiceFilter& f : v.filters) {
    if (!f.settings.enabled) continue;
    dsp::envelope_note_on(v.filter_env);
    restart_filter(v, f);
  }
}

// Fills the per-moment part of the voice's sources.
void fill_sources(SamplerVoice& v, const std::array<float, 6>& lfo_out, float amp_level, float progress) {
  ModSources& s = v.sources;
  s[src::kBend] = v.bend;
  s[src::kModWheel] = v.mod_wheel;
  s[src::kPressure] = v.pressure;
  for (std::size_t k = 0; k < 6; ++k) s[src::kLfo1 + k] = lfo_out[k];
  s[src::kAmpEnv] = amp_level;
  for (std::size_t k = 0; k < 4; ++k) s[src::kEg2 + k] = v.mod_envs[k].level();
  if (v.routes_draw_random) s[src::kRandom] = dsp::random_unit();
  s[src::kPosition] = progress;
  s[src::kGate] = v.released ? 0.0f : 1.0f;
  s[src::kReleased] = v.released ? 1.0f : 0.0f;
}

float sum_routes(const SamplerVoice& v, uint8_t target) {
  const float group = v.group_routes != nullptr ? evaluate_routes(*v.group_routes, target, v.sources) : 0.0f;
  return evaluate_routes(v.zone->mod_routes, target, v.sources) + group +
         evaluate_routes(v.global_routes, target, v.sources);
}

std::pair<float, float> read_linear(const SampleData& s, double pos) {
  const uint64_t n = s.frames;
  if (n == 0) return {0.0f, 0.0f};
  const double t = pos > 0.0 ? std::trunc(pos) : 0.0;
  const uint64_t base = t >= static_cast<double>(n - 1) ? n - 1 : static_cast<uint64_t>(t);
  const uint64_t next = std::min(base + 1, n - 1);
  const float frac = static_cast<float>(pos - t);
  const std::vector<float>& right = s.right_channel();
  const float l0 = s.left[base], r0 = right[base];
  return {l0 + (s.left[next] - l0) * frac, r0 + (right[next] - r0) * frac};
}

std::pair<float, float> read_nearest(const SampleData& s, double pos) {
  const uint64_t n = s.frames;
  if (n == 0) return {0.0f, 0.0f};
  const double r = std::round(pos);
  const uint64_t i = r > 0.0 ? std::min(static_cast<uint64_t>(std::min(r, 1.8e19)), n - 1) : 0;
  return {s.left[i], s.right_channel()[i]};
}

std::pair<float, float> read_box(const SampleData& s, double pos, double step) {
  const uint64_t n = s.frames;
  double a = std::floor(pos), b = std::floor(pos + step);
  if (a > b) std::swap(a, b);
  double sum_l = 0.0, sum_r = 0.0;
  uint64_t count = 0;
  const std::vector<float>& right = s.right_channel();
  for (double k = a; k <= b; k += 1.0) {
    const uint64_t i = k > 0.0 ? std::min(static_cast<uint64_t>(k), n - 1) : 0;
    sum_l += s.left[i];
    sum_r += right[i];
    ++count;
  }
  return {static_cast<float>(sum_l / static_cast<double>(count)),
          static_cast<float>(sum_r / static_cast<double>(count))};
}

std::pair<float, float> read_sinc(const SampleData& s, double pos) {
  const int64_t n = static_cast<int64_t>(std::min<uint64_t>(s.frames, static_cast<uint64_t>(INT64_MAX)));
  if (n == 0) return {0.0f, 0.0f};
  const double fl = std::floor(pos);
  const int64_t i0 = std::isnan(fl)  ? 0
                     : fl >= 9.2e18  ? INT64_MAX
                     : fl <= -9.2e18 ? INT64_MIN
                                     : static_cast<int64_t>(fl);
  const float frac = static_cast<float>(pos - static_cast<double>(i0));
  float acc_l = 0.0f, acc_r = 0.0f, weights = 0.0f;
  constexpr float pi = std::numbers::pi_v<float>;
  const std::vector<float>& right = s.right_channel();
  for (int k = -8; k <= 8; ++k) {
    if ((k < 0 && i0 < INT64_MIN - k) || (k > 0 && i0 > INT64_MAX - k)) continue;
    const int64_t i = i0 + k;
    if (i < 0 || i >= n) continue;
    const float d = frac - static_cast<float>(k);
    float w = 1.0f;
    if (std::fabs(d) >= 1e-6f) {
      const float kk = static_cast<float>(k);
      const float window = 0.35875f + 0.48829f * std::cos(pi * kk / 8.0f) + 0.14128f * std::cos(2.0f * pi * kk / 8.0f) +
                           0.01168f * std::cos(3.0f * pi * kk / 8.0f);
      w = std::sin(pi * d) / (pi * d) * window;
    }
    acc_l += s.left[static_cast<std::size_t>(i)] * w;
    acc_r += right[static_cast<std::size_t>(i)] * w;
    weights += w;
  }
  if (weights > 1e-6f) return {acc_l / weights, acc_r / weights};
  return read_linear(s, pos);
}

// A read inside a forward loop: the frames after the loop's last one are the
// loop's first ones again, so the interpolation crosses the wrap as the
// looped sound does and no step appears where the position jumps back.
std::pair<float, float> read_looped(const SampleData& s, uint8_t mode, double pos, uint64_t ls, uint64_t le) {
  auto wrap = [&](uint64_t i) { return i >= le ? ls + (i - le) % (le - ls) : i; };
  const std::vector<float>& right = s.right_channel();
  if (mode == 2 || mode > 2) {
    const double fl = std::floor(pos);
    const auto i0 = static_cast<int64_t>(fl);
    const float frac = static_cast<float>(pos - fl);
    float acc_l = 0.0f, acc_r = 0.0f, weights = 0.0f;
    constexpr float pi = std::numbers::pi_v<float>;
    for (int k = -8; k <= 8; ++k) {
      const int64_t i = i0 + k;
      if (i < 0) continue;
      const uint64_t at = wrap(static_cast<uint64_t>(i));
      if (at >= s.frames) continue;
      const float d = frac - static_cast<float>(k);
      float w = 1.0f;
      if (std::fabs(d) >= 1e-6f) {
        const float kk = static_cast<float>(k);
        const float window = 0.35875f + 0.48829f * std::cos(pi * kk / 8.0f) +
                             0.14128f * std::cos(2.0f * pi * kk / 8.0f) + 0.01168f * std::cos(3.0f * pi * kk / 8.0f);
        w = std::sin(pi * d) / (pi * d) * window;
      }
      acc_l += s.left[at] * w;
      acc_r += right[at] * w;
      weights += w;
    }
    if (weights > 1e-6f) return {acc_l / weights, acc_r / weights};
  }
  const double t = std::trunc(pos);
  const uint64_t base = std::min(static_cast<uint64_t>(t), s.frames - 1);
  const uint64_t next = std::min(wrap(base + 1), s.frames - 1);
  const float frac = static_cast<float>(pos - t);
  const float l0 = s.left[base], r0 = right[base];
  return {l0 + (s.left[next] - l0) * frac, r0 + (right[next] - r0) * frac};
}

}  // namespace

std::pair<float, float> read_frame(const SampleData& sample, uint8_t mode, double pos, double step) {
  if (sample.frames == 0) return {0.0f, 0.0f};
  if (mode == 1) return read_linear(sample, pos);
  if (mode == 0) return std::fabs(step) <= 1.0 ? read_nearest(sample, pos) : read_box(sample, pos, step);
  return read_sinc(sample, pos);
}

std::pair<float, float> read_frame_at(const SampleData& sample, uint8_t mode, double pos) {
  if (sample.frames == 0) return {0.0f, 0.0f};
  if (mode == 1) return read_linear(sample, pos);
  if (mode == 0) return read_nearest(sample, pos);
  return read_sinc(sample, pos);
}

SamplerVoice new_voice(float sample_rate) {
  SamplerVoice v;
  v.sample_rate = sample_rate;
  v.amp_env = dsp::EnvelopeGenerator(sample_rate);
  v.filter_env = dsp::EnvelopeGenerator(sample_rate);
  for (dsp::EnvelopeGenerator& e : v.mod_envs) e = dsp::EnvelopeGenerator(sample_rate);
  for (dsp::Lfo& l : v.lfos) l = dsp::lfo_new(sample_rate);
  for (VoiceFilter& f : v.filters) {
    f.left = dsp::svf_drive_new(sample_rate, 20000.0f, dsp::FilterTypeCode::Lp24);
    f.right = f.left;
  }
  v.step = to_fixed_step(1.0);
  return v;
}

bool zone_matches(const EngineZone& z, uint8_t key, uint8_t velocity, uint8_t channel,
                  const std::array<uint8_t, 128>& controllers, int16_t bend, float x) {
  if (key < z.start_note || key > z.end_note || velocity < z.vel_low || velocity > z.vel_high) return false;
  const int ch = std::min(channel == 255 ? 255 : channel + 1, 16);
  if (ch < z.channel_low || ch > z.channel_high) return false;
  if (bend < z.pitch_bend_low || bend > z.pitch_bend_high) return false;
  for (const CcCondition& c : z.cc_conditions) {
    const uint8_t v = controllers[c.controller % 128];
    if (v < c.low || v > c.high) return false;
  }
  if ((z.random_low > 0.0f || z.random_high < 1.0f) && !(z.random_low <= x && x <= z.random_high)) return false;
  if (z.seq_length != 0 && z.seq_position != 0) {
    const uint64_t n = z.seq_counter->fetch_add(1, std::memory_order_relaxed);
    if (n % z.seq_length != (static_cast<uint64_t>(z.seq_position) - 1) % z.seq_length) return false;
  }
  return true;
}

float zone_amplitude(const EngineZone& z, uint8_t key, uint8_t velocity) {
  const int k = key, v = velocity;
  const float fades = fade_in_gain(z.key_fade_in, z.key_fade_low, z.start_note, k) *
                      fade_out_gain(z.key_fade_out, z.key_fade_high, z.end_note, k) *
                      fade_in_gain(z.vel_fade_in, z.vel_fade_low, z.vel_low, v) *
                      fade_out_gain(z.vel_fade_out, z.vel_fade_high, z.vel_high, v);
  const float x = std::min(static_cast<float>(v) / 127.0f, 1.0f);
  const float c = shape_curve(z.velocity_curve, x);
  // Tracking t > 0 takes the gain from 1 down towards the curve; t < 0 from
  // 1 down towards the curve turned over (1 - c), so -100 silences velocity
  // 127 and no velocity ever plays above the zone's own level.
  const float t = std::clamp(z.amp_veltrack / 100.0f, -1.0f, 1.0f);
  const float velocity_gain = t >= 0.0f ? 1.0f + t * (c - 1.0f) : 1.0f + t * c;
  const float db = z.gain_db + static_cast<float>(k - static_cast<int>(z.root_key)) * z.amp_keytrack_db;
  return std::pow(10.0f, db / 20.0f) * velocity_gain * fades;
}

const SampleData* pick_zone_sample(EngineZone& z) {
  const std::size_t n = z.variants.size();
  if (n == 0) return z.sample.get();
  ZoneSelection& sel = z.selection;
  std::size_t i = 0;
  switch (z.variant_mode) {
    case kVariantSequence:
      i = static_cast<std::size_t>(sel.sequence_position % n);
      sel.sequence_position = i + 1 == n ? 0 : i + 1;
      break;
    case kVariantRandom: i = dsp::random_word() % n; break;
    case kVariantRandomNoRepeat:
      if (n > 1) {
        do {
          i = dsp::random_word() % n;
        } while (i == sel.last_random_pick);
      }
      sel.last_random_pick = i;
      break;
    case kVariantShuffle: {
      std::vector<uint64_t>& order = sel.shuffle_order;
      // The instrument's build reserves the order; one without that room
      // picks at random rather than allocate on the audio thread.
      if (order.capacity() < n) {
        i = dsp::random_word() % n;
        break;
      }
      if (sel.shuffle_position >= n || order.size() != n) {
        order.resize(n);
        for (std::size_t j = 0; j < n; ++j) order[j] = j;
        for (std::size_t j = n - 1; j >= 1; --j) std::swap(order[j], order[dsp::random_word() % (j + 1)]);
        sel.shuffle_position = 0;
      }
      i = static_cast<std::size_t>(order[sel.shuffle_position] % n);
      ++sel.shuffle_position;
      break;
    }
    default: i = 0; break;
  }
  return z.variants[i].get();
}

// Sets the voice's sample, pitch step and start position (the zone and key
// are in place). A sample with no playable frame leaves the voice idle.
void voice_set_sample(SamplerVoice& v, const SampleData* sample) {
  v.sample = sample;
  const SampleData& s = voice_sample(v);
  const uint64_t frames = playable_frames(v, s);
  if (frames == 0) {
    v.active = false;
    return;
  }
  set_fixed_step(v);
  const EngineZone& z = *v.zone;
  const float f = evaluate_routes(z.mod_routes, kTargetStartOffset, v.sources);
  const float s7 = evaluate_routes(z.mod_routes, kTargetStartOffsetFrames, v.sources);
  uint64_t r = 0;
  if (z.offset_random > 0) {
    const uint64_t word = (static_cast<uint64_t>(dsp::random_word()) << 32) | dsp::random_word();
    r = z.offset_random == std::numeric_limits<uint64_t>::max() ? word : word % (z.offset_random + 1);
  }
  const uint64_t routed = saturating_u64(static_cast<double>(f) * static_cast<double>(frames) + s7);
  uint64_t start = r;
  start = start > std::numeric_limits<uint64_t>::max() - routed ? std::numeric_limits<uint64_t>::max() : start + routed;
  start = start > std::numeric_limits<uint64_t>::max() - z.start_offset ? std::numeric_limits<uint64_t>::max()
                                                                        : start + z.start_offset;
  start = std::min(start, frames - 1);
  const uint64_t position = v.reverse ? frames - (start + 1) : start;
  v.position = to_fixed_position(static_cast<double>(position));
}

void voice_note_on_internal(SamplerVoice& v, EngineZone& z, uint8_t key, uint8_t velocity, int32_t group,
                            const SampleData* preselected) {
  v.zone = &z;
  v.key = key;
  v.velocity = velocity;
  std::size_t reverses = 0;
  for (const AudioEditAction& e : z.edits) reverses += e.kind == EditKind::Reverse ? 1 : 0;
  v.reverse = z.reverse != (reverses % 2 == 1);
  v.waiting_for_release = false;
  v.released = false;

  // The note-on snapshot of the sources.
  ModSources& s = v.sources;
  s.fill(0.0f);
  for (std::size_t i = 0; i < 128; ++i) s[i] = static_cast<float>(v.controllers[i]) / 127.0f;
  s[src::kVelocity] = static_cast<float>(velocity) / 127.0f;
  s[src::kKey] = (static_cast<float>(key) - 60.0f) / 60.0f;
  s[src::kStartPressure] = v.start_pressure;
  s[src::kCcVolume] = v.cc_volume;
  s[src::kCcExpression] = v.cc_expression;
  s[src::kCcPan] = v.cc_pan;
  fill_sources(v, {}, v.amp_env.level(), 0.0f);

  const float m = evaluate_routes(z.mod_routes, kTargetStartDelay, s);
  const float r = z.delay_random > 0.0f ? dsp::random_unit() * z.delay_random : 0.0f;
  v.delay_samples = saturating_u64((static_cast<double>(std::max(z.delay, 0.0f)) + std::max(m, 0.0f) + r) *
                                   static_cast<double>(v.sample_rate));

  v.forward = true;
  v.loop_passes_left = z.loop_count;
  v.exclusive_group = group;
  v.bend_up = z.pitch_bend_up;
  v.bend_down = z.pitch_bend_down;
  v.gain = zone_amplitude(z, key, velocity) * v.note_gain;
  const float p = std::clamp(z.pan + v.note_pan, -1.0f, 1.0f);
  const float a = (p + 1.0f) / 2.0f * std::numbers::pi_v<float> / 2.0f;
  v.pan_left = std::cos(a);
  v.pan_right = std::sin(a);

  refresh_route_flags(v);

  if (z.play_mode == kPlayOnRelease) {
    v.sample = preselected;
    v.waiting_for_release = true;
    v.active = true;
    return;
  }
  v.active = true;
  voice_set_sample(v, preselected != nullptr ? preselected : pick_zone_sample(z));
  if (!v.active) return;
  restart_modulators(v);
}

void voice_release(SamplerVoice& v) {
  if (v.waiting_for_release) {
    v.waiting_for_release = false;
    if (v.zone == nullptr) return;
    EngineZone& z = *const_cast<EngineZone*>(v.zone);
    voice_set_sample(v, v.sample != nullptr ? v.sample : pick_zone_sample(z));
    if (!v.active) return;
    restart_modulators(v);
    return;
  }
  v.released = true;
  if (v.zone != nullptr && v.zone->play_mode == kPlayOneShot) {
    const uint64_t frames = playable_frames(v, voice_sample(v));
    const uint64_t at = v.position >> 32;
    const bool at_end = v.reverse ? v.position == 0 : at >= frames;
    if (at_end) dsp::envelope_note_off(v.amp_env);
    return;
  }
  dsp::envelope_note_off(v.amp_env);
  dsp::envelope_note_off(v.filter_env);
  if (v.mod_env_lag == 0 && !v.mod_env_off_waiting) {
    for (dsp::EnvelopeGenerator& e : v.mod_envs) dsp::envelope_note_off(e);
  } else if (!v.mod_env_off_waiting) {
    v.mod_env_off_waiting = true;
    v.mod_env_lag_at_off = v.mod_env_lag;
    v.mod_env_lag = 0;
  }
  // A note-off while one waits finds them released already: nothing to do.
}

void settle_mod_envs(SamplerVoice& v) {
  if (v.mod_env_off_waiting) {
    for (dsp::EnvelopeGenerator& e : v.mod_envs) {
      dsp::envelope_advance(e, v.mod_env_lag_at_off);
      dsp::envelope_note_off(e);
    }
  }
  if (v.mod_env_lag != 0)
    for (dsp::EnvelopeGenerator& e : v.mod_envs) dsp::envelope_advance(e, v.mod_env_lag);
  forget_mod_env_lag(v);
}

bool zone_start_reads_mod_envs(const EngineZone& z) {
  for (const ModRoute& r : z.mod_routes)
    if (r.active && reads_mod_env(r) &&
        (r.target == kTargetStartDelay || r.target == kTargetStartOffset || r.target == kTargetStartOffsetFrames))
      return true;
  return false;
}

void voice_set_pitch_bend(SamplerVoice& v, float bend) {
  v.bend = std::isnan(bend) ? 0.0f : std::clamp(bend, -1.0f, 1.0f);
  if (v.zone == nullptr || !v.active || v.waiting_for_release) return;
  set_fixed_step(v);
}

void apply_eg_tracking(dsp::EnvelopeGenerator& env, const AdsrParams& base, uint8_t key, uint8_t velocity) {
  const float vf = 1.0f - static_cast<float>(velocity) / 127.0f;
  const float kf = 1.0f - static_cast<float>(key) / 127.0f;
  AdsrParams a = base;
  float* fields[8] = {&a.attack, &a.decay, &a.sustain, &a.release, &a.delay, &a.hold, &a.start, &a.end};
  for (std::size_t i = 0; i < 8; ++i) *fields[i] += base.vel2[i] * vf + base.key2[i] * kf;
  envelope_from_adsr(env, a);
}

void set_voice_lfo(SamplerVoice& v, std::size_t k, const LfoParams& p) {
  dsp::Lfo& l = v.lfos[k];
  l.rate = p.rate > 0.001f ? p.rate : 0.001f;
  l.amount = p.amount;
  l.start_phase = std::isnan(p.phase) ? 0.0f : std::clamp(p.phase, 0.0f, 1.0f);
  l.deform = std::isnan(p.deform) ? 0.0f : std::clamp(p.deform, -1.0f, 1.0f);
  l.delay = p.delay > 0.0f ? p.delay : 0.0f;
  l.fade = p.fade > 0.0f ? p.fade : 0.0f;
  l.shape = static_cast<dsp::LfoShape>(std::min<uint8_t>(p.shape, 9));
  l.trigger = static_cast<dsp::LfoTrigger>(std::min<uint8_t>(p.trigger, 2));
  l.unipolar = p.unipolar;
  // The host's tempo reaches no part of the engine: a synced LFO runs at its
  // rate rather than standing still on a song position that never moves.
  l.sync_mode = dsp::LfoSyncMode::Free;
  v.lfo_enabled[k] = p.enabled;
  if (k == 0) v.lfo1_amount = p.amount;
  if (k == 1) v.lfo2_amount = p.amount;
}

void set_voice_filter(SamplerVoice& v, std::size_t slot, const FilterParams& p) {
  VoiceFilter& f = v.filters[slot];
  const bool was_enabled = f.settings.enabled;
  f.settings = p;
  f.settings.key_tracking = std::isnan(p.key_tracking) ? 0.0f : std::clamp(p.key_tracking, 0.0f, 1.0f);
  f.settings.drive = std::isnan(p.drive) ? 0.0f : std::clamp(p.drive, 0.0f, 1.0f);
  const auto type = static_cast<dsp::FilterTypeCode>(p.filter_type);
  const auto subtype = static_cast<dsp::FilterSubtype>(std::min<uint8_t>(p.subtype, 6));
  for (dsp::SvfDriveFilter* s : {&f.left, &f.right}) {
    s->filter_type = type;
    s->subtype = subtype;
    s->drive = f.settings.drive;
    // A filter switched in while a note sounds starts from rest.
    if (!was_enabled && p.enabled) s->band_state1 = s->low_state1 = s->band_state2 = s->low_state2 = 0.0f;
  }
  f.last_fc = -1.0f;
}

void refresh_route_flags(SamplerVoice& v) {
  v.frame_route_count = 0;
  v.frame_routes = v.pitch_routes = v.routes_draw_random = v.routes_read_mod_envs = false;
  if (v.zone == nullptr) return;
  const ModRouteTable* tables[3] = {&v.zone->mod_routes, v.group_routes, &v.global_routes};
  for (uint8_t t = 0; t < 3; ++t) {
    if (tables[t] == nullptr) continue;
    for (const ModRoute& r : *tables[t]) {
      if (!r.active) continue;
      if (r.source == 18) v.routes_draw_random = true;
      if (reads_mod_env(r)) v.routes_read_mod_envs = true;
      if (r.target == kTargetPitch) v.pitch_routes = true;
      if (r.target == kTargetAmplitude || r.target == kTargetCutoff || r.target == kTargetResonance ||
          r.target == kTargetPan) {
        v.frame_route_list[v.frame_route_count] = &r;
        v.frame_route_table[v.frame_route_count] = t;
        ++v.frame_route_count;
      }
    }
  }
  v.frame_routes = v.frame_route_count > 0;
}

void clear_voice(SamplerVoice& v) {
  v.active = false;
  v.waiting_for_release = false;
  v.released = false;
  v.zone = nullptr;
  v.group_routes = nullptr;
  v.sample = nullptr;
  v.delay_samples = 0;
  v.amp_env.reset();
  v.filter_env.reset();
  for (dsp::EnvelopeGenerator& e : v.mod_envs) e.reset();
  forget_mod_env_lag(v);
  for (dsp::Lfo& l : v.lfos) {
    l.phase = 0.0f;
    dsp::lfo_reset(l);
  }
  for (VoiceFilter& f : v.filters) restart_filter(v, f);
}

namespace {

// Whether a route's source keeps one value through a render call: the note's
// snapshot, controllers and bend, and the LFOs and envelopes that stand
// still (an LFO kept only in time outputs 0).
bool source_holds_still(const SamplerVoice& v, const ModRoute& r, const std::array<bool, 6>& lfo_computed) {
  const uint8_t kind = r.source;
  if (kind >= 7 && kind <= 12) return !lfo_computed[kind - 7u];
  if (kind == 13) return dsp::envelope_holds(v.amp_env);
  if (kind >= 14 && kind <= 17) return dsp::envelope_holds(v.mod_envs[kind - 14u]);
  return kind != 18 && kind != 21;  // random and position move every frame
}

// What a stretch of plain frames needs: the sample's channels and the gains
// and pan of the call, all fixed through it.
struct PlainFrames {
  const float* left;
  const float* right;
  float gain;        // the voice's gain
  float route_gain;  // 1 + the routes on level
  float lfo_gain;    // LFO 1's fixed connection (its output 0 here)
  bool lfo_connected;
  float width;
  float gl, gr;
};

// The level of one frame, in the order the general frame forms it.
inline float plain_level(const PlainFrames& c, float env) {
  float level = env * c.gain * c.route_gain;
  if (c.lfo_connected) level *= c.lfo_gain;
  return level;
}

// Renders k frames from 32.32 position p on by step d, each read between two
// neighbouring frames of the sample with no wrap, clamp or end among them;
// `env` holds k envelope levels, or null when `level` holds for all.
template <bool kMono, bool kWiden>
void render_plain(const PlainFrames& c, uint64_t p, uint64_t d, uint32_t k, const float* env, float level, float* out_l,
                  float* out_r) {
  for (uint32_t j = 0; j < k; ++j, p += d) {
    const uint64_t at = p >> 32;
    // p is below 2^53: its fraction in float is the double read's, rounded once.
    const float frac = static_cast<float>(static_cast<uint32_t>(p)) * 0x1p-32f;
    const float l0 = c.left[at];
    float l = l0 + (c.left[at + 1] - l0) * frac;
    float r = l;
    if constexpr (!kMono) {
      const float r0 = c.right[at];
      r = r0 + (c.right[at + 1] - r0) * frac;
    }
    if constexpr (kWiden) {
      const float m = (l + r) / 2.0f;
      const float side = (l - r) / 2.0f * c.width;
      l = m + side;
      r = m - side;
    }
    const float g = env != nullptr ? plain_level(c, env[j]) : level;
    l *= g;
    r *= g;
    out_l[j] += l * c.gl;
    out_r[j] += r * c.gr;
  }
}

using PlainRender = void (*)(const PlainFrames&, uint64_t, uint64_t, uint32_t, const float*, float, float*, float*);

PlainRender plain_renderer(bool mono, bool widen) {
  if (mono) return widen ? render_plain<true, true> : render_plain<true, false>;
  return widen ? render_plain<false, true> : render_plain<false, false>;
}

// How many frames from p on by d read two plain neighbours (each frame's
// position below `read_bound`) and step to a position below `step_bound`;
// at most `limit`.
uint32_t plain_frame_count(uint64_t p, uint64_t d, uint64_t step_bound, uint64_t read_bound, uint32_t limit) {
  if (p >= read_bound || p >= step_bound || d >= step_bound - p) return 0;
  uint64_t k = (step_bound - 1 - p) / d;
  k = std::min(k, (read_bound - 1 - p) / d + 1);
  return static_cast<uint32_t>(std::min<uint64_t>(k, limit));
}

constexpr uint64_t kExactPositions = uint64_t{1} << 53;  // positions a double holds exactly
constexpr uint32_t kEnvelopeRun = 64;

}  // namespace

void render_voice(SamplerVoice& v, float* left, float* right, uint32_t frames) {
  if (!v.active || v.waiting_for_release) return;
  uint32_t i = 0;
  if (v.delay_samples != 0) {
    if (v.delay_samples >= frames) {
      v.delay_samples -= frames;
      return;
    }
    i = static_cast<uint32_t>(v.delay_samples);
    v.delay_samples = 0;
  }
  if (v.zone == nullptr) return;
  const EngineZone& z = *v.zone;
  const SampleData& sample = voice_sample(v);
  const uint64_t total = playable_frames(v, sample);
  if (total == 0) {
    v.active = false;
    return;
  }
  if (i >= frames) return;
  if (v.routes_read_mod_envs) settle_mod_envs(v);

  std::array<float, 6> lfo_out{};
  const float progress0 =
      std::min(1.0f, static_cast<float>(static_cast<double>(v.position) / kFixedOne / static_cast<double>(total)));
  double s = static_cast<double>(v.step) / kFixedOne;
  if (v.pitch_routes) {
    fill_sources(v, v.lfo_values, v.amp_env.level(), progress0);
    const float p = sum_routes(v, kTargetPitch);
    if (p != 0.0f) s *= std::exp2(2.0 * static_cast<double>(p) / 12.0);
  }
  const uint64_t ls = std::min(z.loop_start, total - 1);
  const uint64_t le = std::min(z.loop_end, total);
  uint64_t xf = 0;
  if (z.loop_mode != kNoLoop && le > ls) {
    xf = std::min(z.loop_end > z.loop_start ? z.loop_end - z.loop_start : 0, z.loop_crossfade);
  }
  const __int128 lsf = static_cast<__int128>(ls) << 32;
  const __int128 lef = static_cast<__int128>(le) << 32;
  const __int128 last = static_cast<__int128>(total - 1) << 32;
  const int64_t delta_forward = to_fixed_step(std::fabs(s)) * (s < 0.0 ? -1 : 1);

  // LFOs whose output is exactly 0 (no amount, bipolar) are only kept in time.
  std::array<bool, 6> lfo_computed{};
  for (std::size_t k = 0; k < 6; ++k)
    lfo_computed[k] = v.lfo_enabled[k] && (v.lfos[k].amount != 0.0f || v.lfos[k].unipolar);
  const uint32_t first = i;
  const bool any_filter = v.filters[0].settings.enabled || v.filters[1].settings.enabled;
  const float base_pan = std::clamp(z.pan + z.position + v.note_pan, -1.0f, 1.0f);
  const float base_angle = (base_pan + 1.0f) / 2.0f * std::numbers::pi_v<float> / 2.0f;
  const float base_gl = std::cos(base_angle), base_gr = std::sin(base_angle);
  const float nyquist_limit = 0.49f * v.sample_rate;
  const bool has_edits = !z.edits.empty();
  const bool crossfading = xf > 0;

  // Plain frames: a linear read moving forward with nothing that changes
  // from frame to frame but the position and the amplitude envelope (no
  // filter, computed LFO, edit, crossfade or moving route on level or pan).
  // They are rendered in runs between the loop's and the sample's ends; the
  // frames at those ends take the general path below. Either way a frame's
  // arithmetic is the same, so the output is too.
  bool plain = v.interpolation == 1 && !has_edits && !crossfading && !any_filter && !v.reverse && v.forward &&
               delta_forward > 0 && (z.loop_mode == kNoLoop || z.loop_direction == kLoopForward) &&
               !(v.frame_routes && v.routes_draw_random);
  for (std::size_t k = 0; k < 6 && plain; ++k) plain = !lfo_computed[k];
  // The modulation envelopes are stepped frame by frame only where a frame
  // route reads them; otherwise they owe the call's frames (engine.h).
  bool mod_envs_per_frame = false;
  for (uint8_t j = 0; j < v.frame_route_count; ++j) {
    const ModRoute& route = *v.frame_route_list[j];
    const bool heard = route.target == kTargetAmplitude || route.target == kTargetPan || any_filter;
    if (plain && heard && !source_holds_still(v, route, lfo_computed)) plain = false;
    if (reads_mod_env(route)) mod_envs_per_frame = true;
  }
  if (plain) mod_envs_per_frame = false;
  PlainFrames pf{};
  PlainRender plain_render = nullptr;
  if (plain) {
    float a_sum = 0.0f, n_sum = 0.0f;
    if (v.frame_routes) {
      // The routes read sources that hold through the call: summed once, per
      // table and then the three tables, as every frame would sum them.
      fill_sources(v, lfo_out, v.amp_env.level(), progress0);
      std::array<std::array<float, 6>, 3> sums{};
      for (uint8_t j = 0; j < v.frame_route_count; ++j) {
        const ModRoute& route = *v.frame_route_list[j];
        if (route.target != kTargetAmplitude && route.target != kTargetPan) continue;
        sums[v.frame_route_table[j]][route.target] += route_source_value(route, v.sources) * route.depth;
      }
      a_sum = sums[0][kTargetAmplitude] + sums[1][kTargetAmplitude] + sums[2][kTargetAmplitude];
      n_sum = sums[0][kTargetPan] + sums[1][kTargetPan] + sums[2][kTargetPan];
    }
    pf.left = sample.left.data();
    pf.right = sample.right_channel().data();
    pf.gain = v.gain;
    pf.route_gain = 1.0f + a_sum;
    pf.lfo_connected = v.lfo_enabled[0];
    pf.lfo_gain = 1.0f + lfo_out[0] * v.lfo1_amount;
    pf.width = std::max(z.width, 0.0f);
    pf.gl = base_gl;
    pf.gr = base_gr;
    if (n_sum != 0.0f) {
      const float p = std::clamp(z.pan + z.position + v.note_pan + n_sum, -1.0f, 1.0f);
      const float angle = (p + 1.0f) / 2.0f * std::numbers::pi_v<float> / 2.0f;
      pf.gl = std::cos(angle);
      pf.gr = std::sin(angle);
    }
    plain_render = plain_renderer(sample.mono(), z.width != 1.0f);
  }
  uint64_t mod_env_steps = 0;  // frames the modulation envelopes have yet to step

  while (i < frames) {
    if (plain) {
      const bool loop_active = z.loop_mode != kNoLoop && lsf < lef && (z.loop_mode == kLoopContinuous || !v.released) &&
                               !(z.loop_mode == kLoopCounted && v.loop_passes_left == 0);
      __int128 step_bound = std::min<__int128>(last, kExactPositions);
      uint64_t read_bound = UINT64_MAX;
      if (loop_active) {
        // A frame on the loop's last one reads across the wrap.
        step_bound = std::min(step_bound, lef);
        read_bound = static_cast<uint64_t>(std::min<__int128>(lef - (__int128{1} << 32), kExactPositions));
      }
      const auto d = static_cast<uint64_t>(delta_forward);
      uint32_t k = plain_frame_count(v.position, d, static_cast<uint64_t>(step_bound), read_bound, frames - i);
      if (k > 0) {
        const bool may_end = z.play_mode != kPlayOneShot;
        bool ends = false;
        float level = 0.0f;
        const float* env = nullptr;
        std::array<float, kEnvelopeRun> levels;
        if (dsp::envelope_holds(v.amp_env)) {
          const float e = v.amp_env.level();
          level = plain_level(pf, e);
          if (may_end && e <= kSilence && v.amp_env.stage() >= dsp::EnvelopeStage::Hold) {
            k = 1;
            ends = true;
          }
        } else {
          // The envelope's levels for the run; a run stops after the step
          // that changes its stage, so each level's stage is known.
          const dsp::EnvelopeGenerator before = v.amp_env;
          const uint32_t stepped =
              static_cast<uint32_t>(dsp::envelope_run(v.amp_env, levels.data(), std::min(k, kEnvelopeRun)));
          k = stepped;
          for (uint32_t j = 0; j < stepped && may_end; ++j) {
            const dsp::EnvelopeStage stage = j + 1 == stepped ? v.amp_env.stage() : before.stage();
            if (levels[j] <= kSilence && stage >= dsp::EnvelopeStage::Hold) {
              k = j + 1;
              ends = true;
              break;
            }
          }
          if (k < stepped) {
            // The voice ends inside the run: its envelope stops where it
            // ended, as stepping frame by frame leaves it.
            v.amp_env = before;
            for (uint32_t j = 0; j < k; ++j) dsp::envelope_step(v.amp_env);
          }
          env = levels.data();
        }
        plain_render(pf, v.position, d, k, env, level, left + i, right + i);
        v.position += d * k;
        mod_env_steps += k;
        i += k;
        if (ends) {
          // The frame that ended the voice is not counted as rendered.
          --i;
          v.active = false;
          break;
        }
        continue;
      }
    }

    const float env = dsp::envelope_step(v.amp_env);
    if (mod_envs_per_frame) {
      for (dsp::EnvelopeGenerator& e : v.mod_envs) dsp::envelope_step(e);
    } else {
      ++mod_env_steps;
    }
    for (std::size_t k = 0; k < 6; ++k) lfo_out[k] = lfo_computed[k] ? dsp::lfo_process(v.lfos[k]) : 0.0f;

    float a_sum = 0.0f, c_sum = 0.0f, q_sum = 0.0f, n_sum = 0.0f;
    if (v.frame_routes) {
      const float progress =
          std::min(1.0f, static_cast<float>(static_cast<double>(v.position) / kFixedOne / static_cast<double>(total)));
      fill_sources(v, lfo_out, env, progress);
      // Per table, then the three tables added, as evaluate_routes sums them.
      std::array<std::array<float, 6>, 3> sums{};
      for (uint8_t j = 0; j < v.frame_route_count; ++j) {
        const ModRoute& route = *v.frame_route_list[j];
        sums[v.frame_route_table[j]][route.target] += route_source_value(route, v.sources) * route.depth;
      }
      auto total = [&](uint8_t t) { return sums[0][t] + sums[1][t] + sums[2][t]; };
      a_sum = total(kTargetAmplitude);
      c_sum = total(kTargetCutoff);
      q_sum = total(kTargetResonance);
      n_sum = total(kTargetPan);
    }
    float gl = base_gl, gr = base_gr;
    if (n_sum != 0.0f) {
      const float p = std::clamp(z.pan + z.position + v.note_pan + n_sum, -1.0f, 1.0f);
      const float angle = (p + 1.0f) / 2.0f * std::numbers::pi_v<float> / 2.0f;
      gl = std::cos(angle);
      gr = std::sin(angle);
    }

    const double pos = std::min(static_cast<double>(v.position) / kFixedOne, static_cast<double>(total - 1));
    const double movement = v.forward ? s : -s;
    const bool loop_active = z.loop_mode != kNoLoop && lsf < lef && (z.loop_mode == kLoopContinuous || !v.released) &&
                             !(z.loop_mode == kLoopCounted && v.loop_passes_left == 0);
    const bool wraps_forward = loop_active && z.loop_direction == kLoopForward && movement >= 0.0 &&
                               v.interpolation != 0 && pos >= static_cast<double>(ls) &&
                               pos + 9.0 >= static_cast<double>(le);
    auto [l, r] = wraps_forward ? read_looped(sample, v.interpolation, pos, ls, le)
                                : read_frame(sample, v.interpolation, pos, movement);
    if (has_edits) {
      const float g = edit_gain_at(z.edits, saturating_u64(pos), total);
      l *= g;
      r *= g;
    }
    if (crossfading && loop_active) {
      const double fx = static_cast<double>(xf);
      const double d = movement >= 0.0 ? static_cast<double>(le) - pos : pos - static_cast<double>(ls);
      if (d >= 0.0 && d < fx) {
        double partner =
            movement >= 0.0 ? static_cast<double>(ls) + (fx - d) : static_cast<double>(le) - 1.0 - (fx - d);
        partner = std::clamp(partner, 0.0, static_cast<double>(total - 1));
        const auto [pl, pr] = read_frame_at(sample, v.interpolation, partner);
        const float t = static_cast<float>(d / fx);
        l = l * t + pl * (1.0f - t);
        r = r * t + pr * (1.0f - t);
      }
    }
    if (z.width != 1.0f) {
      const float m = (l + r) / 2.0f;
      const float side = (l - r) / 2.0f * std::max(z.width, 0.0f);
      l = m + side;
      r = m - side;
    }
    float level = env * v.gain * (1.0f + a_sum);
    // LFO 1 and 2 feed level and cutoff through fixed connections whose depth
    // is the LFO's amount; the LFO's output already carries that amount, so
    // the depth heard grows with its square (0.5 moves the level by 0.25).
    if (v.lfo_enabled[0]) level *= 1.0f + lfo_out[0] * v.lfo1_amount;
    l *= level;
    r *= level;

    if (any_filter) {
      const float fe = dsp::envelope_step(v.filter_env);
      for (VoiceFilter& f : v.filters) {
        if (!f.settings.enabled) continue;
        float o = 2.0f * c_sum + fe * f.settings.eg_amount + 2.0f * v.mod_wheel;
        if (v.lfo_enabled[1]) o += 4.0f * v.lfo2_amount * lfo_out[1];
        const float q = std::clamp((1.0f + q_sum) * f.settings.resonance, 0.1f, 10.0f);
        float fc = (o == 0.0f ? f.settings.cutoff : std::exp2(o) * f.settings.cutoff) +
                   (static_cast<float>(v.key) - 60.0f) * f.settings.key_tracking * 50.0f;
        if (f.settings.vel_tracking != 0.0f)
          fc *= std::exp2((1.0f - static_cast<float>(v.velocity) / 127.0f) * f.settings.vel_tracking / 1200.0f);
        fc = std::clamp(std::isnan(fc) ? 20.0f : fc, 20.0f, nyquist_limit);
        if (fc != f.last_fc || q != f.last_q) {
          f.last_fc = fc;
          f.last_q = q;
          const float g = std::tan(std::numbers::pi_v<float> * std::clamp(fc / f.left.sample_rate, 1e-4f, 0.4999f));
          const float k = 1.0f / q;
          f.left.g = f.right.g = g;
          f.left.k = f.right.k = k;
          f.left.ramp_left = f.right.ramp_left = 0;
        }
        l = dsp::svf_drive_process(f.left, l);
        r = dsp::svf_drive_process(f.right, r);
      }
    }

    left[i] += l * gl;
    right[i] += r * gr;

    // Advance through the sample and its loop, in fixed point.
    const int64_t delta = v.forward ? delta_forward : -delta_forward;
    __int128 next = static_cast<__int128>(v.position) + delta;
    if (loop_active) {
      if (delta >= 0 && next >= lef) {
        if (z.loop_direction == kLoopAlternate) {
          next = (static_cast<__int128>(le - 1) << 32) + (lef - next);
          v.forward = !v.forward;
        } else {
          next -= lef - lsf;
        }
        if (z.loop_mode == kLoopCounted && v.loop_passes_left > 0) --v.loop_passes_left;
      } else if (delta < 0 && next <= lsf) {
        if (z.loop_direction == kLoopAlternate) {
          next = 2 * lsf - next;
          v.forward = !v.forward;
        } else {
          next = static_cast<__int128>(le - 1) << 32;
        }
        if (z.loop_mode == kLoopCounted && v.loop_passes_left > 0) --v.loop_passes_left;
      }
    }
    if (delta >= 0) {
      next = std::min(next, last);
    } else {
      next = std::max<__int128>(next, 0);
    }
    next = std::clamp<__int128>(next, 0, last);
    v.position = static_cast<uint64_t>(next);

    // A sample that does not loop (any more) ends the voice at its end, in
    // every play mode: a held key would otherwise hold its last frame, a
    // constant offset until the release.
    const uint64_t at = v.position >> 32;
    const bool at_end = v.reverse ? v.position == 0 : at >= total - 1;
    if (at_end && (z.play_mode == kPlayOneShot || !loop_active)) {
      v.active = false;
      break;
    }
    if (z.play_mode != kPlayOneShot && env <= kSilence && v.amp_env.stage() >= dsp::EnvelopeStage::Hold) {
      // Only past the attack: a voice in its delay or early in a slow attack
      // is quiet, not finished.
      v.active = false;
      break;
    }
    ++i;
  }
  v.mod_env_lag += mod_env_steps;
  v.lfo_values = lfo_out;
  const uint32_t rendered = i - first;
  for (std::size_t k = 0; k < 6; ++k)
    if (v.lfo_enabled[k] && !lfo_computed[k] && rendered > 0) dsp::lfo_skip(v.lfos[k], rendered);
}

}  // namespace orvane::sampler
