#include "common/dsp/osc/osc_classic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/dsp/osc/phase.h"
#include "common/dsp/random.h"

namespace orvane::dsp {

namespace {

constexpr float kInvSqrt2 = 0.70710677f;

// Detune ratios and pan gains of every voice, from voice_count, detune and
// spread. Runs only when one of those changes.
void update_unison_law(ClassicOscillator& osc) {
  const uint64_t n = osc.voice_count;
  if (n < 2) {
    osc.detune_ratio[0] = 1.0f;
    osc.voices[0].gain_left = 0.5f;
    osc.voices[0].gain_right = 0.5f;
  } else {
    const float spread = std::clamp(osc.spread, 0.0f, 1.0f);
    const float last = static_cast<float>(n - 1);
    for (uint64_t v = 0; v < n; ++v) {
      const float j = static_cast<float>(v) / last - 0.5f;
      osc.detune_ratio[v] = static_cast<float>(std::pow(2.0, static_cast<double>((2.0f * j * osc.detune) / 12.0f)));
      const float angle = j * spread * std::numbers::pi_v<float> / 2.0f + std::numbers::pi_v<float> / 4.0f;
      osc.voices[v].gain_left = static_cast<float>(std::cos(static_cast<double>(angle))) * kInvSqrt2;
      osc.voices[v].gain_right = static_cast<float>(std::sin(static_cast<double>(angle))) * kInvSqrt2;
    }
  }
  osc.voice_norm = std::sqrt(static_cast<float>(n));
}

// Morph blend of the shape and the next one at phase t. Without morph the
// next shape's term is zero, so it is not computed.
inline float blended(const ClassicOscillator& osc, uint8_t next, float t, float dt) {
  const float own = classic_waveform(osc.shape, t, dt, osc.pulse_width);
  if (osc.morph == 0.0f) return own;
  return own * (1.0f - osc.morph) + classic_waveform(next, t, dt, osc.pulse_width) * osc.morph;
}

// Advances every voice and the sub by one sample. Stereo sums the panned
// voices into (left, right); mono sums them unpanned into left.
template <bool Stereo>
inline std::pair<float, float> render(ClassicOscillator& osc, float pm) {
  const float d = 0.05f * pm;
  const uint8_t next = static_cast<uint8_t>((osc.shape + 1u) % kClassicShapeCount);
  const bool sync = osc.sync_semitones > 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  for (uint64_t v = 0; v < osc.voice_count; ++v) {
    ClassicVoice& voice = osc.voices[v];
    const float dt = voice.increment;
    float s = blended(osc, next, wrap_phase(voice.phase + d), dt);
    if (voice.correction != 0.0f) {
      s = s + voice.correction;
      voice.correction = 0.0f;
    }
    bool restarted = false;
    if (sync) {
      float& master = osc.sync_phases[v];
      master = master + dt * osc.sync_ratio;
      // A non-finite master phase also counts as a wrap, so it cannot stick.
      if (!(master < 1.0f)) {
        master = wrap_phase(master);
        // The voice restarts at 0; the jump is split over this sample and
        // the next so the edge is softened like a polyBLEP step.
        const float after = blended(osc, next, wrap_phase(0.0f + dt + d), dt);
        voice.correction = 0.5f * (s - after);
        voice.phase = dt;
        restarted = true;
      }
    }
    if (!restarted) voice.phase = voice.phase + dt;
    voice.phase = wrap_phase(voice.phase);
    const float c = std::clamp(s, -1.0f, 1.0f);
    if constexpr (Stereo) {
      left += c * voice.gain_left;
      right += c * voice.gain_right;
    } else {
      left += c;
    }
  }
  if (osc.sub_level > 0.0f) {
    osc.sub_phase = wrap_phase(osc.sub_phase + osc.sub_ratio * osc.frequency / osc.sample_rate);
    const float sub = osc.sub_phase < osc.sub_width ? osc.sub_level : -osc.sub_level;
    left += sub;
    if constexpr (Stereo) right += sub;
  }
  return {left / osc.voice_norm, right / osc.voice_norm};
}

}  // namespace

float classic_blep(float t, float dt) {
  if (!(dt > 0.0f)) return 0.0f;
  if (t < dt) {
    const float x = t / dt;
    return 2.0f * x - x * x - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float x = (t - 1.0f) / dt;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

float classic_waveform(uint8_t shape, float t, float dt, float pw) {
  switch (shape) {
    case 0:  // Saw
      return (2.0f * t - 1.0f) - classic_blep(t, dt);
    case 1:  // Square
      return (t < 0.5f ? 1.0f : -1.0f) + classic_blep(t, dt) - classic_blep(wrap_phase(t + 0.5f), dt);
    case 2:  // Pulse
      return (t < pw ? 1.0f : -1.0f) + classic_blep(t, dt) - classic_blep(wrap_phase(t + 1.0f - pw), dt);
    case 3:  // Triangle: its corners need no step correction; near Nyquist a sine
      if (dt > 0.25f) break;
      {
        const float x = t + 0.25f;
        return 2.0f * std::fabs(2.0f * (x - std::floor(x)) - 1.0f) - 1.0f;
      }
    default:  // Sine
      break;
  }
  return static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(t)));
}

ClassicOscillator classic_oscillator_new(float sample_rate) {
  ClassicOscillator osc;
  osc.sample_rate = sample_rate;
  osc.voices[0] = ClassicVoice{};
  osc.detune_ratio.fill(1.0f);
  return osc;
}

void classic_layout_voices(ClassicOscillator& osc) {
  const float base = osc.frequency / osc.sample_rate;
  if (osc.voice_count < 2) {
    osc.voices[0].increment = base;
    return;
  }
  for (uint64_t v = 0; v < osc.voice_count; ++v) osc.voices[v].increment = base * osc.detune_ratio[v];
}

void classic_set_unison(ClassicOscillator& osc, uint64_t count, float detune) {
  const uint64_t n = count == 0 ? 1 : std::min(count, kClassicMaxVoices);
  for (uint64_t v = osc.voice_count; v < n; ++v) {
    osc.voices[v] = ClassicVoice{};
    osc.voices[v].phase = random_unit();
    osc.sync_phases[v] = 0.0f;
  }
  osc.voice_count = n;
  osc.detune = std::clamp(detune, 0.0f, 1.0f);
  update_unison_law(osc);
  classic_layout_voices(osc);
}

void classic_set_frequency(ClassicOscillator& osc, float hz) {
  osc.frequency = hz > 0.1f ? hz : 0.1f;
  classic_layout_voices(osc);
}

void classic_set_spread(ClassicOscillator& osc, float spread) {
  osc.spread = std::clamp(spread, 0.0f, 1.0f);
  update_unison_law(osc);
  classic_layout_voices(osc);
}

void classic_set_pulse_width(ClassicOscillator& osc, float width) { osc.pulse_width = std::clamp(width, 0.01f, 0.99f); }

void classic_set_morph(ClassicOscillator& osc, float morph) { osc.morph = std::clamp(morph, 0.0f, 1.0f); }

void classic_set_sub_level(ClassicOscillator& osc, float level) { osc.sub_level = std::max(level, 0.0f); }

void classic_set_sub_width(ClassicOscillator& osc, float width) { osc.sub_width = std::clamp(width, 0.0f, 1.0f); }

void classic_set_sub_octave(ClassicOscillator& osc, int octave) {
  osc.sub_octave = static_cast<int8_t>(std::clamp(octave, -8, 8));
  osc.sub_ratio = std::ldexp(1.0f, osc.sub_octave);
}

void classic_set_sync_semitones(ClassicOscillator& osc, float semitones) {
  osc.sync_semitones = semitones;
  osc.sync_ratio = static_cast<float>(std::pow(2.0, static_cast<double>(semitones / 12.0f)));
}

void classic_set_shape(ClassicOscillator& osc, uint8_t shape) {
  osc.shape = std::min<uint8_t>(shape, kClassicShapeCount - 1);
}

void classic_reset(ClassicOscillator& osc) {
  for (uint64_t v = 0; v < osc.voice_count; ++v) {
    osc.voices[v].phase = random_unit();
    osc.sync_phases[v] = random_unit();
  }
}

void classic_retrigger(ClassicOscillator& osc) {
  for (uint64_t v = 0; v < osc.voice_count; ++v) {
    osc.voices[v].phase = 0.0f;
    osc.sync_phases[v] = 0.0f;
  }
}

std::pair<float, float> classic_process_stereo(ClassicOscillator& osc, float pm) { return render<true>(osc, pm); }

float classic_process_mono(ClassicOscillator& osc, float pm) { return render<false>(osc, pm).first; }

}  // namespace orvane::dsp
