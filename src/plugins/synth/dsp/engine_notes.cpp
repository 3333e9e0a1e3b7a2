// Note handling: which voice starts a note, which one is released, when a key
// glides instead of retriggering, the sustain pedal and voice stealing.
#include <algorithm>
#include <cmath>

#include "plugins/synth/dsp/tuning.h"
#include "plugins/synth/dsp/engine.h"

namespace orvane::synth {

namespace {

// Play mode values 8 and above act as mode 7; priorities above 6 as 6.
uint8_t play_mode(const SynthEngine& engine) { return std::min<uint8_t>(engine.params.play_mode, 7); }

bool pedal_down(const SynthEngine& engine) { return engine.params.sustain_pedal > 0.5f; }

bool holds(const SynthVoice& voice, uint8_t key) { return voice.gate && voice.note == key; }

SynthVoice* first_voice(SynthEngine& engine) { return engine.voices.empty() ? nullptr : engine.voices.front().get(); }

SynthVoice* first_silent(SynthEngine& engine) {
  for (auto& v : engine.voices)
    if (voice_is_silent(*v)) return v.get();
  return nullptr;
}

SynthVoice* first_holding(SynthEngine& engine, uint8_t key) {
  for (auto& v : engine.voices)
    if (holds(*v, key)) return v.get();
  return nullptr;
}

SynthVoice* last_holding(SynthEngine& engine, uint8_t key) {
  for (auto it = engine.voices.rbegin(); it != engine.voices.rend(); ++it)
    if (holds(**it, key)) return it->get();
  return nullptr;
}

void remember(SynthEngine& engine, uint8_t key) {
  if (std::find(engine.pedal_notes.begin(), engine.pedal_notes.end(), key) == engine.pedal_notes.end())
    engine.pedal_notes.push_back(key);
}

void release(SynthVoice& voice, float release_velocity) {
  voice.settings.release_velocity = release_velocity;
  synth_voice_release(voice);
}

void release_all_holding(SynthEngine& engine, uint8_t key, float release_velocity) {
  for (auto& v : engine.voices)
    if (holds(*v, key)) release(*v, release_velocity);
}

// The legato move of the mono modes: the voice takes the new key and
// velocity and aims its pitch at the key without restarting anything.
void glide_inline(SynthEngine& engine, SynthVoice& voice, uint8_t key, float velocity) {
  voice.note = key;
  voice.velocity = velocity;
  voice.target_freq = dsp::tuned_note_frequency(engine.tuning.get(), *voice.scale, voice.scale_root, key);
  static const std::array<float, kModSums> kNoModulation{};
  voice_pitch_update(voice, kNoModulation);
}

// The fade-out of a stolen or choked voice: gate and envelopes released at
// once, and the voice render fades it to silence over 5 ms.
void fade_out(SynthVoice& voice) {
  voice.gate = false;
  voice.stolen = true;
  voice.steal_fade = 1.0f;
  for (auto& env : voice.env) dsp::envelope_note_off(env);
}

// The voice a steal fades out. A voice already fading out from an earlier
// steal or a choke is not taken again while another voice sounds: taking it
// would free no voice, so notes struck together (in one block, before any
// fade has ended) would each add a voice and sound far more keys than the
// polyphony allows. Among the others: with steal_mode, released voices that
// still sound first; then the one that started the fewest notes, the first
// in pool order on ties. Only when every voice is fading does the rule run
// over all of them.
std::size_t steal_victim(const SynthEngine& engine) {
  const auto& pool = engine.voices;
  const bool any_unstolen = std::any_of(pool.begin(), pool.end(), [](const SynthVoicePtr& v) { return !v->stolen; });
  const auto candidate = [&](const SynthVoice& v) { return !any_unstolen || !v.stolen; };
  std::size_t best = pool.size();
  if (engine.steal_mode) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const SynthVoice& v = *pool[i];
      if (!candidate(v) || v.gate || !v.in_use || voice_is_silent(v)) continue;
      if (best == pool.size() || v.note_count < pool[best]->note_count) best = i;
    }
    if (best != pool.size()) return best;
  }
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (!candidate(*pool[i])) continue;
    if (best == pool.size() || pool[i]->note_count < pool[best]->note_count) best = i;
  }
  return best;
}

}  // namespace

uint8_t next_held_note(const SynthEngine& engine) {
  const auto& held = engine.held_notes;
  if (held.empty()) return engine.last_note;
  switch (std::min<uint8_t>(engine.params.priority, 6)) {
    case 1:
    case 4:
    case 6: return *std::max_element(held.begin(), held.end());
    case 2:
    case 5: return *std::min_element(held.begin(), held.end());
    default: return held.back();
  }
}

void steal_voice(SynthEngine& engine, uint8_t key, float velocity) {
  if (engine.voices.empty()) {
    // Nothing to fade: a voice from the reserve simply joins the pool.
    if (engine.reserve.empty()) return;
    SynthVoicePtr voice = std::move(engine.reserve.back());
    engine.reserve.pop_back();
    engine_recycle_voice(engine, *voice);
    synth_voice_start(*voice, key, velocity);
    engine.voices.push_back(std::move(voice));
    return;
  }
  SynthVoice& victim = *engine.voices[steal_victim(engine)];
  if (engine.reserve.empty()) {
    // Every voice the engine may own exists: the victim plays the new note.
    synth_voice_start(victim, key, velocity);
    return;
  }
  fade_out(victim);
  SynthVoicePtr voice = std::move(engine.reserve.back());
  engine.reserve.pop_back();
  engine_recycle_voice(engine, *voice);
  synth_voice_start(*voice, key, velocity);
  engine.voices.push_back(std::move(voice));
}

void mono_legato_note_on(SynthEngine& engine, uint8_t key, bool legato, float velocity) {
  SynthVoice* v = first_voice(engine);
  if (v == nullptr) return;
  if (legato && v->in_use && v->gate)
    glide_inline(engine, *v, key, velocity);
  else
    synth_voice_start(*v, key, velocity);
}

void engine_note_on(SynthEngine& engine, uint8_t key, float velocity) {
  engine.last_note = key;
  if (std::find(engine.held_notes.begin(), engine.held_notes.end(), key) == engine.held_notes.end())
    engine.held_notes.push_back(key);

  switch (play_mode(engine)) {
    case 0: {
      if (SynthVoice* v = first_silent(engine)) {
        synth_voice_start(*v, key, velocity);
      } else if (SynthVoice* h = first_holding(engine, key); h != nullptr && !engine.params.repeat_key_mode) {
        synth_voice_start(*h, key, velocity);
      } else {
        steal_voice(engine, key, velocity);
      }
      break;
    }
    case 1:
      if (SynthVoice* v = first_voice(engine)) synth_voice_start(*v, key, velocity);
      break;
    case 2:
    case 3: mono_legato_note_on(engine, key, true, velocity); break;
    case 4:
    case 5: {
      SynthVoice* v = first_voice(engine);
      if (v == nullptr) break;
      if (!v->gate)
        synth_voice_start(*v, key, velocity);
      else
        glide_inline(engine, *v, key, velocity);
      break;
    }
    case 6:
      if (SynthVoice* h = first_holding(engine, key))
        synth_voice_start(*h, key, velocity);
      else if (SynthVoice* v = first_silent(engine))
        synth_voice_start(*v, key, velocity);
      else
        steal_voice(engine, key, velocity);
      break;
    default:
      if (SynthVoice* v = first_silent(engine))
        synth_voice_start(*v, key, velocity);
      else
        steal_voice(engine, key, velocity);
      break;
  }
}

void mono_note_off(SynthEngine& engine, uint8_t key, bool glide_back, bool pedal, float release_velocity) {
  SynthVoice* v = first_voice(engine);
  if (v == nullptr) return;
  const std::size_t remaining = engine.held_notes.size();
  if (pedal && (remaining == 0 || !engine.params.pedal_mode)) {
    remember(engine, key);
    return;
  }
  if (glide_back && remaining > 0) {
    const uint8_t next = next_held_note(engine);
    if (v->gate) voice_glide_to_note(*v, next);
    return;
  }
  if (v->gate) release(*v, release_velocity);
}

void engine_note_off(SynthEngine& engine, uint8_t key, float release_velocity) {
  auto& held = engine.held_notes;
  held.erase(std::remove(held.begin(), held.end(), key), held.end());
  const std::size_t remaining = held.size();
  const bool pedal = pedal_down(engine);

  switch (play_mode(engine)) {
    case 0:
    case 6:
      if (pedal)
        remember(engine, key);
      else
        release_all_holding(engine, key, release_velocity);
      break;
    case 1: mono_note_off(engine, key, false, pedal, release_velocity); break;
    case 2: mono_note_off(engine, key, true, pedal, release_velocity); break;
    case 3: {
      if (pedal) {
        remember(engine, key);
      } else if (remaining == 0) {
        SynthVoice* v = first_voice(engine);
        if (v != nullptr && v->gate) release(*v, release_velocity);
      }
      break;
    }
    case 4:
    case 5: {
      SynthVoice* v = first_voice(engine);
      if (v == nullptr) break;
      if (pedal && !(remaining > 0 && engine.params.pedal_mode)) {
        remember(engine, key);
        break;
      }
      if (!v->gate || v->note != key) break;
      if (remaining > 0)
        voice_glide_to_note(*v, next_held_note(engine));
      else
        release(*v, release_velocity);
      break;
    }
    default:
      if (pedal) {
        remember(engine, key);
      } else if (SynthVoice* v = last_holding(engine, key)) {
        release(*v, release_velocity);
      }
      break;
  }
}

void engine_note_off_match(SynthEngine& engine, int32_t key, float release_velocity) {
  if (key >= 0) {
    if (key <= 255) engine_note_off(engine, static_cast<uint8_t>(key), release_velocity);
    return;
  }
  // Each held key gets its own note-off (play mode and pedal apply), from a
  // copy since the note-off edits the list.
  std::array<uint8_t, 256> keys;
  const std::size_t count = std::min(engine.held_notes.size(), keys.size());
  std::copy_n(engine.held_notes.begin(), count, keys.begin());
  for (std::size_t i = 0; i < count; ++i) engine_note_off(engine, keys[i], release_velocity);
  // A voice can hold a key that is no longer in the list (a restarted mono
  // voice); with the pedal up "all notes" must leave nothing gated.
  if (!pedal_down(engine))
    for (auto& v : engine.voices)
      if (v->gate) release(*v, release_velocity);
}

void engine_note_choke(SynthEngine& engine, int32_t key) {
  const bool any = key < 0;
  if (!any && key > 255) return;
  const auto k = static_cast<uint8_t>(any ? 0 : key);
  auto drop = [&](std::vector<uint8_t>& list) {
    if (any)
      list.clear();
    else
      list.erase(std::remove(list.begin(), list.end(), k), list.end());
  };
  drop(engine.held_notes);
  drop(engine.pedal_notes);
  for (auto& v : engine.voices) {
    if (voice_is_silent(*v)) continue;
    if (any || v->note == k) fade_out(*v);
  }
}

void set_sustain_pedal(SynthEngine& engine, float value) {
  const float previous = engine.params.sustain_pedal;
  const float now = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  engine.params.sustain_pedal = now;
  engine_for_each_voice(engine, [&](SynthVoice& voice) { voice.settings.sustain_pedal = now; });
  if (!(now <= 0.5f && previous > 0.5f)) return;

  const uint8_t mode = play_mode(engine);
  for (uint8_t key : engine.pedal_notes) {
    if (mode == 0 || mode == 6) {
      release_all_holding(engine, key, 0.0f);
    } else if (mode == 7) {
      if (SynthVoice* v = last_holding(engine, key)) release(*v, 0.0f);
    } else if (SynthVoice* v = first_voice(engine); v != nullptr && v->gate) {
      // The mono modes keep the release velocity of the key's own note-off.
      synth_voice_release(*v);
    }
  }
  engine.pedal_notes.clear();
}

}  // namespace orvane::synth
