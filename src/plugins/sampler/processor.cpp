#include "plugins/sampler/processor.h"

#include <algorithm>
#include <cmath>

#include "common/dsp/kernels.h"
#include "common/framework/params_ext.h"
#include "plugins/sampler/dsp/voice_internal.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/params.h"

namespace orvane::sampler {

namespace {

// CLAP's note expression id of per-note pressure.
constexpr int32_t kExpressionPressure = 6;

// Parameter units, one bit each.
enum Unit : uint32_t {
  kUnitMaster = 1u << 0,
  kUnitAmpEg = 1u << 1,
  kUnitFilterEg = 1u << 2,
  kUnitEg2 = 1u << 3,  // .. kUnitEg2 << 3 for EG5
  kUnitFilter1 = 1u << 7,
  kUnitFilter1Eg = 1u << 8,
  kUnitFilter2 = 1u << 9,
  kUnitFilter2Eg = 1u << 10,
  kUnitLfo1 = 1u << 11,  // .. kUnitLfo1 << 5 for LFO6
  kUnitRoutes = 1u << 17,
  kUnitAll = (1u << 18) - 1,
};

uint32_t unit_of(uint32_t id) {
  using namespace param;
  if (id == kGain) return kUnitMaster;
  if (id >= kAmpAttack && id < kAmpAttack + 4) return kUnitAmpEg;
  if (id == kFilter1EgAmount) return kUnitFilter1Eg;
  if (id >= kFilter1 && id < kFilter1 + 8) return kUnitFilter1;
  if (id >= kFilterEgAttack && id < kFilterEgAttack + 4) return kUnitFilterEg;
  if (id >= kEg2Attack && id < kEg2Attack + 16) return kUnitEg2 << ((id - kEg2Attack) / 4);
  if (id >= kLfo1Rate && id < kLfo1Rate + 6 * kLfoStride) return kUnitLfo1 << ((id - kLfo1Rate) / kLfoStride);
  if (id == kFilter2EgAmount) return kUnitFilter2Eg;
  if (id >= kFilter2 && id < kFilter2 + 8) return kUnitFilter2;
  if (id >= kMod1Source && id < kMod1Source + 18) return kUnitRoutes;
  return 0;  // Pan, Bend Up, Bend Down: nothing in the engine
}

void apply_units(SamplerProcessor& proc, uint32_t units) {
  SamplerEngine& e = proc.engine;
  const std::span<const double> values = proc.values;
  if ((units & kUnitMaster) != 0) e.master_gain = static_cast<float>(values[param::kGain]);
  if ((units & kUnitAmpEg) != 0) e.amp_eg_settings = read_adsr_params(values, param::kAmpAttack);
  if ((units & kUnitFilterEg) != 0) e.filter_eg_settings = read_adsr_params(values, param::kFilterEgAttack);
  for (std::size_t j = 0; j < 4; ++j)
    if ((units & (kUnitEg2 << j)) != 0)
      e.eg_settings[j] = read_adsr_params(values, static_cast<uint16_t>(param::kEg2Attack + 4 * j));
  for (std::size_t slot = 0; slot < 2; ++slot) {
    const uint32_t whole = slot == 0 ? kUnitFilter1 : kUnitFilter2;
    const uint32_t eg = slot == 0 ? kUnitFilter1Eg : kUnitFilter2Eg;
    if ((units & (whole | eg)) == 0) continue;
    const FilterParams read = read_filter_params(values, slot == 0 ? param::kFilter1 : param::kFilter2);
    if ((units & whole) != 0) e.filter_settings[slot] = read;
    if ((units & eg) != 0) e.filter_settings[slot].eg_amount = read.eg_amount;
    for (SamplerVoice& v : e.voices) {
      if (!v.active || (slot == 0 && v.filter_overridden)) continue;
      if ((units & whole) != 0) {
        set_voice_filter(v, slot, read);
      } else {
        v.filters[slot].settings.eg_amount = read.eg_amount;
      }
    }
  }
  for (std::size_t k = 0; k < 6; ++k) {
    if ((units & (kUnitLfo1 << k)) == 0) continue;
    e.lfo_settings[k] = read_lfo_params(values, k);
    for (SamplerVoice& v : e.voices)
      if (v.active && !(k < 4 && v.lfo_overridden[k])) set_voice_lfo(v, k, e.lfo_settings[k]);
  }
  if ((units & kUnitRoutes) != 0) {
    e.global_routes = read_mod_route_params(values);
    for (SamplerVoice& v : e.voices) {
      if (!v.active) continue;
      v.global_routes = e.global_routes;
      refresh_route_flags(v);
    }
  }
}

float level_db(std::span<const float> samples) {
  const float p = dsp::peak_abs(samples);
  const float db = p > 0.0f ? 20.0f * std::log10(p) : -90.0f;
  return std::min(std::max(db, -90.0f), 20.0f);
}

uint8_t velocity_of(double v) {
  const double scaled = std::min(std::max(v * 127.0, 0.0), 255.0);
  return std::isnan(scaled) ? 0 : static_cast<uint8_t>(scaled);
}

void handle_midi(SamplerEngine& e, const clap_event_midi_t& ev) {
  const uint8_t status = ev.data[0];
  // Data bytes as sent: keys and controllers past 127 are ignored further on.
  const uint8_t d1 = ev.data[1];
  const uint8_t d2 = ev.data[2];
  const uint8_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: engine_note_off(e, d1, channel); break;
    case 0x90:
      if (d2 > 0) {
        engine_note_on(e, d1, d2, channel);
      } else {
        engine_note_off(e, d1, channel);
      }
      break;
    case 0xB0: engine_control_change(e, d1, d2); break;
    case 0xE0: engine_pitch_bend(e, static_cast<float>(((d2 << 7) | d1) - 8192) / 8192.0f); break;
    default: break;
  }
}

// One note, expression or MIDI event; parameter events were taken earlier.
void handle_event(SamplerEngine& e, const clap::EventRef& ev) {
  switch (ev.header->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
      if (ev.size != sizeof(clap_event_note_t)) return;
      const auto* n = reinterpret_cast<const clap_event_note_t*>(ev.header);
      const auto channel = static_cast<uint8_t>(n->channel & 0xFF);
      if (ev.header->type == CLAP_EVENT_NOTE_OFF && n->key == -1) {
        // The wildcard key: every note of the instrument.
        engine_all_notes_off(e);
        return;
      }
      if (n->key < 0 || n->key > 127) return;
      const auto key = static_cast<uint8_t>(n->key);
      if (ev.header->type == CLAP_EVENT_NOTE_ON) {
        engine_note_on(e, key, velocity_of(n->velocity), channel);
      } else {
        engine_note_off(e, key, channel);
      }
      return;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
      if (ev.size != sizeof(clap_event_note_expression_t)) return;
      const auto* x = reinterpret_cast<const clap_event_note_expression_t*>(ev.header);
      if (x->expression_id != kExpressionPressure || x->key < 0 || x->key > 127) return;
      engine_key_pressure(e, static_cast<uint8_t>(x->key), static_cast<float>(x->value));
      return;
    }
    case CLAP_EVENT_MIDI: {
      if (ev.size != sizeof(clap_event_midi_t)) return;
      handle_midi(e, *reinterpret_cast<const clap_event_midi_t*>(ev.header));
      return;
    }
    default: return;
  }
}

}  // namespace

std::unique_ptr<SamplerProcessor> sampler_new_processor(SamplerSharedState& shared, double sample_rate,
                                                        uint32_t max_frames) {
  auto proc = std::make_unique<SamplerProcessor>();
  proc->sample_rate = static_cast<float>(sample_rate);
  proc->max_frames = max_frames;
  // What a builder handed over is what this processor starts with.
  std::shared_ptr<SamplerInstrument> instrument;
  if (std::unique_ptr<InstrumentBox> box = shared.instruments.take()) instrument = std::move(box->instrument);
  if (instrument == nullptr) {
    instrument = playable_instrument(shared);
  }
  proc->engine = new_engine(proc->sample_rate, kSamplerVoices, std::move(instrument));
  const uint32_t buses = output_bus_count(shared);
  proc->bus_scratch.resize(buses);
  proc->bus_pairs.resize(buses);
  for (uint32_t b = 0; b < buses; ++b) {
    for (std::vector<float>& ch : proc->bus_scratch[b]) ch.assign(max_frames, 0.0f);
    proc->bus_pairs[b] = {proc->bus_scratch[b][0].data(), proc->bus_scratch[b][1].data()};
  }
  return proc;
}

void sampler_reset(SamplerProcessor& processor) { engine_reset(processor.engine); }

bool apply_host_param_events(SamplerSharedState& shared, const clap::InputEvents& in,
                             std::array<int32_t, kChangeListSize>& changed) {
  changed.fill(-1);
  std::size_t count = 0;
  bool overflow = false;
  apply_param_events(shared.params, in, [&](uint32_t id, bool) {
    shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
    // The stored (quantised) value goes back to the host.
    echo_param_to_host(shared.params, id);
    if (count < kChangeListSize) {
      changed[count++] = static_cast<int32_t>(id);
    } else {
      overflow = true;
    }
  });
  return overflow;
}

void apply_parameter_changes(SamplerProcessor& proc, SamplerSharedState& shared,
                             const std::array<int32_t, kChangeListSize>& changed, bool overflow) {
  const uint64_t c = shared.change_counter.load(std::memory_order_acquire);
  if (c == proc.seen_change_counter) return;
  std::size_t listed = 0;
  while (listed < changed.size() && changed[listed] >= 0) ++listed;
  load_values(shared, proc.values);
  // Incremental only when the host's listed values account for every change
  // since the last block; an editor or worker change beside them needs all.
  const bool incremental =
      listed > 0 && proc.seen_change_counter != 0 && !overflow && c - proc.seen_change_counter == listed;
  if (incremental) {
    uint32_t units = 0;
    for (std::size_t i = 0; i < listed; ++i) units |= unit_of(static_cast<uint32_t>(changed[i]));
    apply_units(proc, units);
  } else {
    apply_units(proc, kUnitAll);
    engine_pitch_bend(proc.engine, 0.0f);
  }
  proc.seen_change_counter = c;
}

void sampler_process(SamplerProcessor& proc, SamplerSharedState& shared, const clap::Process& process) {
  const uint32_t frames = process.frames_count();
  const clap::InputEvents in = process.in_events();
  std::array<int32_t, kChangeListSize> changed;
  const bool overflow = apply_host_param_events(shared, in, changed);
  push_pending_param_events(shared.params, process.out_events());
  apply_parameter_changes(proc, shared, changed, overflow);

  // A new instrument: taken over, the old one parked for the main thread.
  if (shared.instruments.room() > 0) {
    if (std::unique_ptr<InstrumentBox> box = shared.instruments.take()) {
      box->instrument = engine_install(proc.engine, std::move(box->instrument));
      shared.instruments.give_back(box);  // room checked above
      shared.params.notifier.request_callback();
    }
  }

  SamplerEngine& engine = proc.engine;
  if (const uint64_t off = shared.preview_note_off.exchange(0, std::memory_order_acq_rel); off != 0)
    engine_note_off(engine, static_cast<uint8_t>(off & 0x7F), 0);
  if (const uint64_t on = shared.preview_note_on.exchange(0, std::memory_order_acq_rel); on != 0)
    engine_note_on(engine, static_cast<uint8_t>(on & 0x7F), static_cast<uint8_t>((on >> 8) & 0xFF), 0);

  const uint32_t ports = process.audio_outputs_count();
  // One stereo port per bus; a host that splits each bus into two mono
  // ports (left, then right) is served as well.
  const bool split = ports > 0 && process.audio_output(0).channel_count() == 1;
  const std::size_t wanted = std::max<std::size_t>(split ? (ports + 1) / 2 : ports, 1);
  const std::size_t buses = std::min(wanted, proc.bus_pairs.size());
  const std::span<const BusPair> pairs(proc.bus_pairs.data(), buses);
  for (const BusPair& bus : pairs) {
    std::fill_n(bus.left, frames, 0.0f);
    std::fill_n(bus.right, frames, 0.0f);
  }

  // Events act at their frames: the voices render up to each one first.
  uint32_t cursor = 0;
  const uint32_t count = in.len();
  for (uint32_t i = 0; i < count; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    const uint32_t at = std::min(ev.header->time, frames);
    if (at > cursor) {
      render_voices(engine, pairs, cursor, at - cursor);
      cursor = at;
    }
    handle_event(engine, ev);
  }
  if (frames > cursor) render_voices(engine, pairs, cursor, frames - cursor);

  shared.output_peak_db[0].store(level_db({pairs[0].left, frames}), std::memory_order_relaxed);
  shared.output_peak_db[1].store(level_db({pairs[0].right, frames}), std::memory_order_relaxed);

  for (uint32_t p = 0; p < ports; ++p) {
    const clap::AudioBuffer port = process.audio_output(p);
    const uint32_t channels = port.channel_count();
    if (channels == 0) continue;
    const std::size_t bus = split ? p / 2 : p;
    // The bus channels this port carries: both, or the split port's one.
    const uint32_t carried = bus < buses ? (split ? 1u : std::min<uint32_t>(channels, 2)) : 0u;
    for (uint32_t c = 0; c < carried; ++c) {
      const bool left = split ? p % 2 == 0 : c == 0;
      std::copy_n(left ? pairs[bus].left : pairs[bus].right, frames, port.channel_mut(c).begin());
    }
    for (uint32_t c = carried; c < channels; ++c) {
      const std::span<float> rest = port.channel_mut(c);
      std::fill(rest.begin(), rest.end(), 0.0f);
    }
  }
}

}  // namespace orvane::sampler
