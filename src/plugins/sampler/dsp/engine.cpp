// Note-on, note-off, controllers and the mix of the voices onto the buses.
#include "plugins/sampler/dsp/engine.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/random.h"
#include "plugins/sampler/dsp/voice_internal.h"

namespace orvane::sampler {

namespace {

struct NoteStart {
  EngineZone* zone;
  const SampleData* sample;  // preselected (Stack mode) or null
  const InstrumentGroup* group;
  const InstrumentLayer* layer;
  uint64_t group_index;
  uint64_t layer_index;
  uint8_t key;
  uint8_t velocity;
  int32_t exclusive_group;
};

AdsrParams envelope_limits(AdsrParams a) {
  a.attack = std::max(a.attack, 0.0f);
  a.decay = std::max(a.decay, 0.0f);
  a.release = std::max(a.release, 0.0f);
  a.sustain = std::clamp(a.sustain, 0.0f, 1.0f);
  return a;
}

bool is_keyswitch(const InstrumentGroup& g, uint8_t k) {
  return (g.sw_last && *g.sw_last == k) || (g.sw_down && *g.sw_down == k) || (g.sw_up && *g.sw_up == k) ||
         (g.sw_lolast && g.sw_hilast && *g.sw_lolast <= k && k <= *g.sw_hilast);
}

void start_voice(SamplerEngine& e, const NoteStart& s) {
  const EngineZone& z = *s.zone;
  // Exclusive class: the voices this class silences end. The layers of one
  // note never cut each other (a stereo pair shares its class).
  if (s.exclusive_group != 0) {
    for (SamplerVoice& v : e.voices) {
      if (!v.active || v.silenced_by != s.exclusive_group) continue;
      if (z.layered && v.note_serial == e.note_serial) continue;
      if (v.silence_at_once) {
        v.active = false;
      } else {
        voice_release(v);
      }
    }
  }
  if (z.off_by != 0) {
    for (SamplerVoice& v : e.voices) {
      if (!v.active || v.exclusive_group != z.off_by) continue;
      if (z.off_mode == kOffNormal) {
        voice_release(v);
      } else {
        v.active = false;
      }
    }
  }
  SamplerVoice* chosen = nullptr;
  if (s.group->voice_limit != 0) {
    uint64_t in_group = 0;
    SamplerVoice* first_in_group = nullptr;
    for (SamplerVoice& v : e.voices) {
      if (v.active && v.group_index == s.group_index && v.layer_index == s.layer_index) {
        if (first_in_group == nullptr) first_in_group = &v;
        ++in_group;
      }
    }
    if (in_group >= s.group->voice_limit) chosen = first_in_group;
  }
  if (chosen == nullptr) {
    for (SamplerVoice& v : e.voices) {
      if (!v.active) {
        chosen = &v;
        break;
      }
    }
  }
  if (chosen == nullptr) chosen = &e.voices.front();
  SamplerVoice& v = *chosen;

  const VoiceOverrides& o = s.group->voice_overrides;
  v.amp_eg_settings = z.amp_eg ? *z.amp_eg : o.amp_eg.value_or(e.amp_eg_settings);
  v.filter_eg_settings = z.filter_eg ? *z.filter_eg : o.filter_eg.value_or(e.filter_eg_settings);
  apply_eg_tracking(v.amp_env, v.amp_eg_settings, s.key, s.velocity);
  apply_eg_tracking(v.filter_env, v.filter_eg_settings, s.key, s.velocity);
  // The note's start reads the envelopes' levels as the last note left them.
  if (zone_start_reads_mod_envs(z)) settle_mod_envs(v);
  for (std::size_t k = 0; k < 4; ++k) envelope_from_adsr(v.mod_envs[k], envelope_limits(e.eg_settings[k]));
  for (std::size_t k = 0; k < 6; ++k) {
    const bool overridden = k < 4 && o.lfo[k].has_value();
    set_voice_lfo(v, k, overridden ? *o.lfo[k] : e.lfo_settings[k]);
    if (k < 4) v.lfo_overridden[k] = overridden;
  }
  v.filter_overridden = o.filter.has_value();
  set_voice_filter(v, 0, o.filter.value_or(e.filter_settings[0]));
  set_voice_filter(v, 1, e.filter_settings[1]);
  v.bend = e.pitch_bend;

  v.group_routes = &s.group->mod_routes;
  v.global_routes = e.global_routes;
  const float group_gain_db = s.group->gain_db + s.group->master_gain_db;
  const float group_pan = s.group->pan + s.group->master_pan;
  v.note_gain = std::pow(10.0f, (group_gain_db + s.layer->gain_db) / 20.0f);
  v.note_pan = group_pan + s.layer->pan;
  v.group_index = s.group_index;
  v.layer_index = s.layer_index;
  v.bus = z.output;
  v.tune = s.layer->tune + s.group->master_tune;

  v.mod_wheel = e.mod_wheel;
  v.pressure = std::clamp(e.key_pressure[s.key], 0.0f, 1.0f);
  v.start_pressure = v.pressure;
  v.cc_volume = std::clamp(e.cc_volume, 0.0f, 1.0f);
  v.cc_expression = std::clamp(e.cc_expression, 0.0f, 1.0f);
  // Controller 10 is centred at 64, as MIDI has it.
  const float pan_cc = static_cast<float>(e.controllers[10]) - 64.0f;
  v.cc_pan = std::clamp(pan_cc / (pan_cc < 0.0f ? 64.0f : 63.0f), -1.0f, 1.0f);
  v.controllers = e.controllers;
  v.instrument = e.instrument;  // a counted reference: no allocation
  voice_note_on_internal(v, *s.zone, s.key, s.velocity, s.exclusive_group, s.sample);
  v.note_serial = e.note_serial;
  v.silenced_by = z.silenced_by.value_or(s.exclusive_group);
  v.silence_at_once = z.silenced_by.has_value() && z.off_mode == kOffFast;
}

struct ZoneMatch {
  EngineZone* zone;
  InstrumentGroup* group;
  uint64_t group_index;
};

// Starts the voices of one zone the note reached.
void start_zone(SamplerEngine& e, const ZoneMatch& m, InstrumentLayer* layer, uint64_t layer_index, uint8_t key,
                uint8_t velocity, bool sounding) {
  EngineZone& z = *m.zone;
  if (z.count != 0) {
    if (z.starts_left == 0) return;
    --z.starts_left;
  }
  if (z.play_mode == kPlayFirst && sounding) return;
  if (z.play_mode == kPlayLegato && !sounding) return;

  const int32_t exclusive = z.exclusive_class != 0 ? z.exclusive_class : int32_t{m.group->exclusive_group};
  NoteStart s{&z, nullptr, m.group, layer, m.group_index, layer_index, key, velocity, exclusive};
  if (z.variant_mode == kVariantStack) {
    if (z.variants.empty()) {
      s.sample = z.sample.get();
      start_voice(e, s);
    } else {
      for (const SampleRef& variant : z.variants) {
        s.sample = variant.get();
        start_voice(e, s);
      }
    }
  } else {
    start_voice(e, s);
  }
}

}  // namespace

SamplerEngine new_engine(float sample_rate, std::size_t voice_count, std::shared_ptr<SamplerInstrument> instrument) {
  SamplerEngine e;
  e.sample_rate = sample_rate;
  e.voices.reserve(voice_count);
  for (std::size_t i = 0; i < voice_count; ++i) e.voices.push_back(new_voice(sample_rate));
  if (instrument == nullptr) {
    instrument = std::make_shared<SamplerInstrument>(default_instrument());
    prepare_instrument(*instrument);
  }
  e.instrument = std::move(instrument);
  e.filter_eg_settings.sustain = 0.0f;
  // Controllers no host has sent yet stand at MIDI's defaults: volume 100,
  // pan centred, expression full. The overall level follows volume and
  // expression only once a host sends them.
  e.controllers[7] = 100;
  e.controllers[10] = 64;
  e.controllers[11] = 127;
  return e;
}

void prepare_instrument(SamplerInstrument& instrument) {
  for (InstrumentLayer& layer : instrument.layers) {
    layer.last_keyswitch.reset();
    layer.previous_note.reset();
    for (InstrumentGroup& g : layer.groups) {
      if (g.sw_default) layer.last_keyswitch = g.sw_default;
      for (EngineZone& z : g.zones) {
        z.starts_left = z.count;
        z.seq_counter->store(0, std::memory_order_relaxed);
        z.selection = ZoneSelection{};
        z.selection.shuffle_order.reserve(z.variants.size());
      }
    }
  }
}

std::shared_ptr<SamplerInstrument> engine_install(SamplerEngine& engine, std::shared_ptr<SamplerInstrument> incoming) {
  std::swap(engine.instrument, incoming);
  engine.keys_down.fill(false);
  return incoming;
}

void engine_note_on(SamplerEngine& e, uint8_t key, uint8_t velocity, uint8_t channel) {
  if (key > 127) return;
  e.keys_down[key] = true;
  SamplerInstrument& inst = *e.instrument;
  InstrumentLayer* layer = nullptr;
  uint64_t layer_index = 0;
  for (; layer_index < inst.layers.size(); ++layer_index) {
    InstrumentLayer& l = inst.layers[layer_index];
    if (l.channel == 255 || l.channel == channel) {
      layer = &l;
      break;
    }
  }
  if (layer == nullptr) return;
  for (const InstrumentGroup& g : layer->groups) {
    if (is_keyswitch(g, key)) {
      layer->last_keyswitch = key;
      layer->previous_note = key;
      return;
    }
  }
  const float bend = std::isnan(e.pitch_bend) ? 0.0f : std::clamp(e.pitch_bend, -1.0f, 1.0f);
  const auto b = static_cast<int16_t>(std::round(bend * 8192.0f));
  const float x = dsp::unit_from_word(dsp::random_word());

  // The note's zone is the first that matches; zones marked layered play
  // beside it whenever they match too. Every zone is tested once, so each
  // one that reaches its sequence test counts the note.
  constexpr std::size_t kMaxLayers = 64;
  std::array<ZoneMatch, kMaxLayers> matches;
  std::size_t match_count = 0;
  for (uint64_t gi = 0; gi < layer->groups.size(); ++gi) {
    InstrumentGroup& g = layer->groups[gi];
    if (!zone_conditions_met(g, layer->last_keyswitch, layer->previous_note, e.controllers, e.keys_down)) continue;
    for (EngineZone& z : g.zones) {
      const bool matches_note = zone_matches(z, key, velocity, channel, e.controllers, b, x);
      if (!matches_note || match_count >= kMaxLayers) continue;
      if (match_count == 0 || z.layered) matches[match_count++] = ZoneMatch{&z, &g, gi};
    }
  }
  layer->previous_note = key;
  if (match_count == 0) return;
  bool sounding = false;
  for (const SamplerVoice& v : e.voices) sounding = sounding || v.active;
  ++e.note_serial;
  for (std::size_t i = 0; i < match_count; ++i) start_zone(e, matches[i], layer, layer_index, key, velocity, sounding);
}

void engine_note_off(SamplerEngine& e, uint8_t key, uint8_t) {
  if (key > 127) return;
  e.keys_down[key] = false;
  if (e.sustain) {
    e.sustained_keys[key] = true;
    return;
  }
  for (SamplerVoice& v : e.voices)
    if (v.active && v.key == key) voice_release(v);
}

void engine_all_notes_off(SamplerEngine& e) {
  for (std::size_t k = 0; k < 128; ++k) engine_note_off(e, static_cast<uint8_t>(k), 255);
}

void engine_pitch_bend(SamplerEngine& e, float bend) {
  e.pitch_bend = bend;
  for (SamplerVoice& v : e.voices)
    if (v.active) voice_set_pitch_bend(v, bend);
}

void engine_control_change(SamplerEngine& e, uint8_t controller, uint8_t value) {
  if (controller > 127) return;
  e.controllers[controller] = value;
  const float v = static_cast<float>(value) / 127.0f;
  switch (controller) {
    case 1: {
      const float w = std::min(v, 1.0f);
      e.mod_wheel = w;
      for (SamplerVoice& voice : e.voices)
        if (voice.active) voice.mod_wheel = w;
      break;
    }
    case 7: e.cc_volume = std::min(v, 1.0f); break;
    case 11: e.cc_expression = std::min(v, 1.0f); break;
    case 64: {
      const bool down = value >= 64;
      const bool was = e.sustain;
      e.sustain = down;
      if (was && !down) {
        for (std::size_t k = 0; k < 128; ++k) {
          if (!e.sustained_keys[k]) continue;
          e.sustained_keys[k] = false;
          for (SamplerVoice& voice : e.voices)
            if (voice.active && voice.key == k) voice_release(voice);
        }
      }
      break;
    }
    case 120:
      for (SamplerVoice& voice : e.voices) voice.active = false;
      e.sustained_keys.fill(false);
      break;
    case 123:
      for (SamplerVoice& voice : e.voices)
        if (voice.active) voice_release(voice);
      e.sustained_keys.fill(false);
      break;
    default: break;
  }
}

void engine_key_pressure(SamplerEngine& e, uint8_t key, float pressure) {
  if (key > 127) return;
  const float p = std::isnan(pressure) ? 0.0f : std::clamp(pressure, 0.0f, 1.0f);
  e.key_pressure[key] = p;
  for (SamplerVoice& v : e.voices)
    if (v.active && v.key == key) v.pressure = p;
}

void engine_reset(SamplerEngine& e) {
  for (SamplerVoice& v : e.voices) clear_voice(v);
  e.sustained_keys.fill(false);
  e.keys_down.fill(false);
  e.sustain = false;
}

void render_voices(SamplerEngine& e, std::span<const BusPair> buses, uint32_t offset, uint32_t frames) {
  if (buses.empty() || frames == 0) return;
  bool any = false;
  for (SamplerVoice& v : e.voices) {
    if (!v.active) {
      // An ended voice lets go of its instrument. Another holder always
      // remains (the engine, or the retired box the main thread frees), so
      // this never frees on the audio thread.
      if (v.instrument != nullptr) {
        v.zone = nullptr;
        v.sample = nullptr;
        v.group_routes = nullptr;
        v.instrument.reset();
      }
      continue;
    }
    any = true;
    const BusPair& bus = buses[std::min<uint64_t>(v.bus, buses.size() - 1)];
    render_voice(v, bus.left + offset, bus.right + offset, frames);
  }
  if (!any) return;
  const float gain = std::pow(10.0f, e.instrument->gain_db / 20.0f) * e.master_gain * e.cc_volume * e.cc_expression;
  if (gain == 1.0f) return;
  for (const BusPair& bus : buses) {
    for (uint32_t i = 0; i < frames; ++i) {
      bus.left[offset + i] *= gain;
      bus.right[offset + i] *= gain;
    }
  }
}

}  // namespace orvane::sampler
