// The engine's block render: scene LFOs, the sum of the sounding voices, the
// soft saturation of the mix, the modulation display and pool pruning.
#include <algorithm>
#include <array>

#include "common/dsp/kernels.h"
#include "common/dsp/osc/lfo.h"
#include "plugins/synth/dsp/engine.h"

namespace orvane::synth {

namespace {

void grow(std::vector<float>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(n, 0.0f);
}

}  // namespace

bool voice_is_silent(const SynthVoice& voice) {
  if (!voice.in_use) return true;
  return !voice.gate && voice_envelopes_finished(voice);
}

EngineKeyRange engine_key_range(const SynthEngine& engine) {
  int low = 60;
  int high = 60;
  bool any = false;
  for (const auto* list : {&engine.held_notes, &engine.pedal_notes}) {
    for (uint8_t key : *list) {
      if (!any) {
        low = high = key;
        any = true;
      } else {
        low = std::min<int>(low, key);
        high = std::max<int>(high, key);
      }
    }
  }
  EngineKeyRange range;
  range.key_low = static_cast<float>(low - 60) / 60.0f;
  range.key_high = static_cast<float>(high - 60) / 60.0f;
  range.key_last = static_cast<float>(static_cast<int>(engine.last_note) - 60) / 60.0f;
  return range;
}

void render_engine(SynthEngine& engine, std::span<float> out_left, std::span<float> out_right,
                   std::span<const float> in_left, std::span<const float> in_right) {
  const std::size_t n = std::min(out_left.size(), out_right.size());
  if (n == 0) return;

  std::fill(out_left.begin(), out_left.end(), 0.0f);
  std::fill(out_right.begin(), out_right.end(), 0.0f);
  grow(engine.voice_left, n);
  grow(engine.voice_right, n);
  if (engine_is_silent(engine)) {
    render_engine_silent(engine, n);
    return;
  }
  engine.mod_display.fill(0.0f);

  // The scene LFOs advance once per frame whether or not a voice sounds. Their
  // values reach the sound only through the modulation routes of sounding
  // voices; when no such route reads them, they only keep their timing (the
  // same phases, envelopes and random draws as stepping them).
  // The sounding voices in pool order, found in one pass over the pool (a
  // large pool is mostly idle voices; rendering one voice changes no other
  // voice's state, so the list holds for the whole piece).
  std::array<SynthVoice*, kSynthVoiceCap> sounding;
  std::size_t sounding_count = 0;
  for (auto& v : engine.voices) {
    if (!voice_is_silent(*v) && sounding_count < sounding.size()) sounding[sounding_count++] = v.get();
  }
  const bool scene_heard = std::any_of(sounding.begin(), sounding.begin() + sounding_count,
                                       [](const SynthVoice* v) { return voice_reads_scene_lfos(v->settings); });
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) {
    std::vector<float>& buffer = engine.scene_lfo_buffers[k];
    grow(buffer, n);
    if (scene_heard) {
      for (std::size_t i = 0; i < n; ++i) buffer[i] = dsp::lfo_process(engine.scene_lfo_states[k]);
    } else {
      dsp::lfo_skip(engine.scene_lfo_states[k], n);
    }
  }
  // Voices read the whole buffers (a shorter piece rewrites only its prefix).
  std::array<std::span<const float>, kSynthLfoCount> scene;
  for (std::size_t k = 0; k < kSynthLfoCount; ++k) scene[k] = engine.scene_lfo_buffers[k];

  const EngineKeyRange range = engine_key_range(engine);
  const std::span<float> left(engine.voice_left.data(), n);
  const std::span<float> right(engine.voice_right.data(), n);
  const std::span<float> mix_left = out_left.first(n);
  const std::span<float> mix_right = out_right.first(n);
  std::size_t rendered = 0;
  // The display is the sum of the voices' matrices. A matrix is 0 but in the
  // cells its routes write, and a sum that starts at +0 and only ever adds
  // values of such matrices is never −0, so adding a 0 cell changes nothing:
  // only the written cells are added.
  bool displayed = false;
  const auto add_voice = [&](const SynthVoice& voice, std::span<const float> l, std::span<const float> r) {
    dsp::add_buffer(mix_left, l);
    dsp::add_buffer(mix_right, r);
    LfoMatrixEntries entries;
    const std::size_t count = voice_lfo_modulation_entries(voice, entries);
    for (std::size_t e = 0; e < count; ++e) engine.mod_display[entries[e].index] += entries[e].value;
    displayed = displayed || count != 0;
    ++rendered;
  };

  grow(engine.pair_left, n);
  grow(engine.pair_right, n);
  const std::span<float> first_left(engine.pair_left.data(), n);
  const std::span<float> first_right(engine.pair_right.data(), n);
  // The sounding voices two at a time in pool order (voice_render_two
  // renders a pair together where that saves work), each added to the mix
  // in pool order. The renders write every frame of the views (silence
  // after a steal's fade ends), so they need no clearing.
  SynthVoice* waiting = nullptr;
  for (std::size_t s = 0; s < sounding_count; ++s) {
    SynthVoice& voice = *sounding[s];
    voice.key_low = range.key_low;
    voice.key_high = range.key_high;
    voice.key_last = range.key_last;
    if (waiting == nullptr) {
      waiting = &voice;
      continue;
    }
    if (voice_render_two(*waiting, first_left, first_right, voice, left, right, in_left, in_right, scene)) {
      add_voice(*waiting, first_left, first_right);
      add_voice(voice, left, right);
      waiting = nullptr;
    } else {
      add_voice(*waiting, first_left, first_right);
      waiting = &voice;
    }
  }
  if (waiting != nullptr) {
    voice_render(*waiting, left, right, in_left, in_right, scene);
    add_voice(*waiting, left, right);
  }

  if (rendered >= 2 && displayed) {
    const float scale = 1.0f / static_cast<float>(rendered);
    for (float& value : engine.mod_display) value *= scale;
  }
  engine.mod_display_zero = !displayed;

  // Without a rendered voice the mix is silence, which the saturation keeps.
  if (rendered > 0) {
    dsp::tanh_buffer(mix_left, kSynthSaturationThreshold);
    dsp::tanh_buffer(mix_right, kSynthSaturationThreshold);
  }

  prune_voices(engine);
}

bool engine_is_silent(const SynthEngine& engine) {
  return std::all_of(engine.voices.begin(), engine.voices.end(),
                     [](const SynthVoicePtr& v) { return voice_is_silent(*v); });
}

void render_engine_silent(SynthEngine& engine, std::size_t n) {
  if (n == 0) return;
  engine.mod_display.fill(0.0f);
  engine.mod_display_zero = true;
  for (dsp::Lfo& lfo : engine.scene_lfo_states) dsp::lfo_skip(lfo, n);
  prune_voices(engine);
}

void prune_voices(SynthEngine& engine) {
  std::vector<SynthVoicePtr>& pool = engine.voices;
  const std::size_t count = pool.size();
  if (count <= engine.voice_limit) return;
  const std::size_t excess = count - engine.voice_limit;
  std::size_t removed = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (removed < excess && voice_is_silent(*pool[i])) {
      // Back to the reserve, whose capacity holds every voice the engine owns.
      engine.reserve.push_back(std::move(pool[i]));
      ++removed;
    } else {
      if (kept != i) pool[kept] = std::move(pool[i]);
      ++kept;
    }
  }
  pool.resize(kept);
}

}  // namespace orvane::synth
