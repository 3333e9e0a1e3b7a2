// Starting a note on a voice and pointing a sounding voice at another note,
// with the key lookups they share: the key's frequency (tuning master or the
// voice's scale) and the scale-degree index of a frequency.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/base/numeric.h"
#include "common/dsp/random.h"
#include "plugins/synth/dsp/voice.h"

namespace orvane::synth {

namespace {

constexpr uint64_t kFadeInSamples = 64;

// The oscillator restart of each Phase Mode byte.
enum class PhaseMode : uint8_t { Random = 0, Zero = 1, FreeRunning = 2 };

const std::array<float, kModSums> kNoModulation{};

}  // namespace

float voice_key_frequency(const SynthVoice& voice, uint8_t key) {
  return dsp::tuned_note_frequency(voice.tuning_link.get(), *voice.scale, voice.scale_root, key);
}

int32_t voice_scale_degree(const SynthVoice& voice, float frequency) {
  const std::vector<float>& list = voice.scale->cents;
  const std::size_t n = list.size();
  if (n < 2 || !(list.back() > 0.0f)) return 0;
  const float period = list.back();
  // The root sounds at its equal-tempered pitch, limited to the MIDI range as
  // the note tuning limits it.
  const auto root = static_cast<float>(std::clamp(voice.scale_root, 0, 127));
  const float reference = std::max(440.0f * std::exp2((root - 69.0f) / 12.0f), 1e-6f);
  const float cents = 1200.0f * std::log2(frequency / reference);
  const int32_t octave = saturating_cast<int32_t>(std::floor(cents / period));
  const float rem = cents - static_cast<float>(octave) * period;
  std::size_t degree = 0;
  float best = std::fabs(rem);
  for (std::size_t j = 1; j < n; ++j) {
    const float distance = std::fabs(list[j] - rem);
    if (distance < best) {
      best = distance;
      degree = j;
    }
  }
  // Far outside the audible range the index would overflow; it saturates.
  const int64_t index = static_cast<int64_t>(degree) + static_cast<int64_t>(octave) * static_cast<int64_t>(n - 1);
  return static_cast<int32_t>(
      std::clamp<int64_t>(index, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void synth_voice_start(SynthVoice& voice, uint8_t key, float velocity) {
  voice.note = key;
  voice.velocity = velocity;
  voice.gate = true;
  voice.in_use = true;
  ++voice.note_count;

  voice.target_freq = voice_key_frequency(voice, key);
  // A voice that is silent, or without glide, starts on the note; a sounding
  // one glides from where it is.
  if (!(voice_glide_time(voice) > 0.0f) || voice_envelopes_finished(voice)) voice.glide_freq = voice.target_freq;
  voice.glide_note_valid = false;
  voice_pitch_update(voice, kNoModulation);

  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    switch (static_cast<PhaseMode>(voice.settings.osc[k].phase_mode)) {
      case PhaseMode::Random: dsp::oscillator_reset(voice.osc[k]); break;
      case PhaseMode::Zero: dsp::oscillator_retrigger(voice.osc[k]); break;
      default: break;  // free running
    }
  }

  voice.noise_units[0].reset();
  for (dsp::Filter* f : {&voice.filter1_left, &voice.filter1_right, &voice.filter2_left, &voice.filter2_right}) {
    dsp::filter_reset(*f);
  }
  for (dsp::EnvelopeGenerator& env : voice.env) dsp::envelope_note_on(env);

  voice.degree_index = voice_scale_degree(voice, voice.target_freq);
  for (dsp::Lfo& lfo : voice.lfo) dsp::lfo_reset(lfo);

  voice.note_random = dsp::random_bipolar();
  voice.note_alternate = voice.note_count % 2 == 0 ? 1.0f : -1.0f;
  for (VoiceRandomSlot& slot : voice.random_slots) {
    slot.a = dsp::random_bipolar();
    slot.b = dsp::random_bipolar();
    slot.gain = 1.0f;
  }
  voice.fade_in = kFadeInSamples;
  voice.stolen = false;
  voice.steal_fade = 1.0f;
}

void voice_glide_to_note(SynthVoice& voice, uint8_t note) {
  voice.note = note;
  voice.target_freq = voice_key_frequency(voice, note);
  voice_pitch_update(voice, kNoModulation);
}

}  // namespace orvane::synth
