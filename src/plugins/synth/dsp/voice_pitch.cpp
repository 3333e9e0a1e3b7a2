// Pitch and oscillator control of a voice: the glide towards the played note
// (three curves or glissando in key steps), the envelope retrigger at scale
// degrees, smoothed pitch bend with separate up and down ranges, per-oscillator
// analog drift and the oscillator offsets and modulation sums.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/base/numeric.h"
#include "common/dsp/random.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

// Glides closer than this to their target (Hz) are finished.
constexpr float kGlideDoneHz = 0.01f;
// Glissando positions closer than this to the target key (keys) have arrived.
constexpr float kGlissandoDoneKeys = 0.01f;
// A glissando position this close to a whole key has reached it.
constexpr float kKeyTolerance = 1e-4f;
// Drift: a new target every 100 ms, followed by a one-pole step of 50 ms; the
// full Drift setting swings ±20 cents.
constexpr float kDriftPeriod = 0.1f;
constexpr float kDriftFollow = 0.05f;
constexpr float kDriftCents = 20.0f;

// Fractional MIDI key of a frequency in 12-tone equal temperament.
float key_of_frequency(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

// One glissando sample: moves the voice's key position towards the target key
// by one step and plays the key it has reached. The position is kept with its
// fraction between samples (glide_note), because the played frequency is
// snapped to a whole key and would lose any step smaller than one key.
void glissando_step(SynthVoice& voice, float glide_time) {
  if (!voice.glide_note_valid) {
    voice.glide_note = key_of_frequency(voice.glide_freq);
    voice.glide_note_valid = true;
  }
  const float current = voice.glide_note;
  const float target = std::round(key_of_frequency(voice.target_freq));
  float next = target;
  if (std::fabs(target - current) > kGlissandoDoneKeys) {
    const float step = std::min(1.0f / (voice.sample_rate * glide_time), 1.0f);
    next = target > current ? std::min(current + step, target) : std::max(current - step, target);
  }
  voice.glide_note = next;
  if (next == target) {
    // Arrived: land on the played note itself. Outside 12-tone equal
    // temperament the nearest equal-tempered key of the target is not the
    // target's own pitch, and the glide would otherwise never end.
    voice.glide_freq = voice.target_freq;
    voice.glide_note_valid = false;
    return;
  }
  // The key played is the last one the position has fully passed, counted
  // from the start of the glide (rounded down going up, up going down), so
  // both directions spend one step's time on every key. Rounding noise of the
  // summed steps does not count as a key not yet reached.
  const float nearest = std::round(next);
  float key = target > next ? std::floor(next) : std::ceil(next);
  if (std::fabs(next - nearest) < kKeyTolerance) key = nearest;
  key = std::clamp(key, 0.0f, 255.0f);
  voice.glide_freq = voice_key_frequency(voice, static_cast<uint8_t>(saturating_cast<int>(key)));
}

// One sample of the continuous glide by curve (0 linear in Hz, 1 scaled by
// the ratio to the target, 2 exponential in octaves).
void curve_step(SynthVoice& voice, float glide_time) {
  const float d = voice.target_freq - voice.glide_freq;
  const float r = 1.0f / (voice.sample_rate * glide_time);
  switch (voice.settings.glide_curve) {
    case 1: voice.glide_freq += (voice.glide_freq / std::max(voice.target_freq, 1.0f)) * d * std::min(r, 1.0f); break;
    case 2: voice.glide_freq = voice.glide_freq * std::exp(std::log(voice.target_freq / voice.glide_freq) * r); break;
    default: voice.glide_freq += d * std::min(r, 1.0f); break;
  }
}

// voice_scale_degree through the voice's cache: the lookup depends only on
// the frequency, the scale's root and its cents, all compared bit for bit.
int32_t cached_scale_degree(SynthVoice& voice, float frequency) {
  VoiceDegreeCache& c = voice.degree_cache;
  const std::vector<float>& cents = voice.scale->cents;
  const auto bits = std::bit_cast<uint32_t>(frequency);
  const std::size_t n = cents.size();
  const bool cacheable = n <= kDegreeCacheCents;
  if (c.valid && c.frequency_bits == bits && c.root_note == voice.scale_root && c.size == n &&
      (n == 0 || std::memcmp(c.cents.data(), cents.data(), n * sizeof(float)) == 0)) {
    return c.index;
  }
  const int32_t index = voice_scale_degree(voice, frequency);
  c.valid = cacheable;
  if (cacheable) {
    c.frequency_bits = bits;
    c.root_note = voice.scale_root;
    c.size = static_cast<uint32_t>(n);
    c.index = index;
    if (n > 0) std::memcpy(c.cents.data(), cents.data(), n * sizeof(float));
  }
  return index;
}

// 2^x, with 2^0 = 1 taken without the library call (it is exact either way).
float exp2_or_one(float x) { return x == 0.0f ? 1.0f : std::exp2(x); }

// 2^octave: exact powers of two inside the normal range, the library outside.
float octave_ratio(int octave) {
  if (octave >= -126 && octave <= 127) return std::bit_cast<float>(static_cast<uint32_t>(octave + 127) << 23);
  return std::ldexp(1.0f, octave);
}

}  // namespace

float voice_glide_time(const SynthVoice& voice) {
  float t = voice.settings.portamento;
  if (voice.settings.tempo_sync && voice.tempo > 0.0f) t = t * 60.0f / voice.tempo;
  return t;
}

void voice_glide_step(SynthVoice& voice, float glide_time) {
  const bool glides = glide_time > 0.0f && std::fabs(voice.target_freq - voice.glide_freq) > kGlideDoneHz;
  if (!glides) {
    voice.glide_freq = voice.target_freq;
    voice.glide_note_valid = false;
  } else if (voice.settings.glissando) {
    glissando_step(voice, glide_time);
  } else {
    voice.glide_note_valid = false;
    curve_step(voice, glide_time);
  }

  const int32_t index = cached_scale_degree(voice, voice.glide_freq);
  if (glides && voice.settings.retrigger_at_scale_degrees && index != voice.degree_index) {
    for (dsp::EnvelopeGenerator& env : voice.env) dsp::envelope_note_on(env);  // Amp, Osc1-3, Filter
  }
  voice.degree_index = index;
}

void voice_pitch_update(SynthVoice& voice, const std::array<float, kModSums>& sums) {
  const SynthParams& s = voice.settings;

  // A larger Bend Smooth follows faster: 1 gives 0.1 of the distance per sample.
  if (s.bend_smooth > 0.0f) {
    voice.smoothed_bend += (voice.bend - voice.smoothed_bend) * 0.1f * s.bend_smooth;
  } else {
    voice.smoothed_bend = voice.bend;
  }
  float range = s.pitch_bend_range;
  if (voice.smoothed_bend >= 0.0f) {
    if (s.bend_up > 0.0f) range = s.bend_up;
  } else if (s.bend_down > 0.0f) {
    range = s.bend_down;
  }
  const float bend = exp2_or_one(voice.smoothed_bend * range / 12.0f);

  const float drift = s.drift;
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    if (drift > 0.0f) {
      voice.drift_timer[k] -= 1.0f / (kDriftPeriod * voice.sample_rate);
      if (voice.drift_timer[k] <= 0.0f) {
        voice.drift_timer[k] = 1.0f;
        voice.drift_target[k] = dsp::random_bipolar();
      }
      voice.drift_value[k] += (voice.drift_target[k] - voice.drift_value[k]) / (kDriftFollow * voice.sample_rate);
    } else {
      voice.drift_value[k] = 0.0f;
    }
  }

  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    const SynthOscParams& o = s.osc[k];
    // A factor of exactly 1 leaves the product unchanged, so it is skipped.
    float f = octave_ratio(o.octave);
    if (o.semitone != 0) f *= std::exp2(static_cast<float>(o.semitone) / 12.0f);
    if (o.fine != 0.0f) f *= std::exp2(o.fine / 1200.0f);
    f *= voice.glide_freq;
    f *= bend;
    if (sums[k] != 0.0f) f *= std::exp2(sums[k]);
    f *= exp2_or_one(voice.drift_value[k] * drift * kDriftCents / 1200.0f);
    dsp::Oscillator& osc = voice.osc[k];
    const float shape = std::clamp(o.shape + sums[6 + k], 0.0f, 1.0f);
    const float skew = std::clamp(o.skew + sums[9 + k], -1.0f, 1.0f);
    const float formant = std::clamp(o.formant + sums[12 + k], 0.25f, 4.0f);
    // Within a render call, the Classic and FM2 setters only store what they
    // are given (and values derived from it alone) and nothing else writes
    // those fields, so the same values again would change nothing.
    VoiceOscSetCache& cache = voice.osc_set_cache[k];
    const bool cacheable =
        voice.osc_set_cache_live && (osc.kind == dsp::OscillatorKind::Classic || osc.kind == dsp::OscillatorKind::Fm2);
    const VoiceOscSetCache now{true, std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(shape),
                               std::bit_cast<uint32_t>(skew), std::bit_cast<uint32_t>(formant)};
    if (cacheable && cache.valid && cache.frequency == now.frequency && cache.shape == now.shape &&
        cache.skew == now.skew && cache.formant == now.formant) {
      continue;
    }
    dsp::oscillator_set_frequency(osc, f);
    dsp::oscillator_set_shape(osc, shape);
    dsp::oscillator_set_skew(osc, skew);
    dsp::oscillator_set_formant(osc, formant);
    cache = now;
    cache.valid = cacheable;
  }
}

}  // namespace orvane::synth
