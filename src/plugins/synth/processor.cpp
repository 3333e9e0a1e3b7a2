#include "plugins/synth/processor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>

#include "common/base/numeric.h"
#include "plugins/synth/dsp/mts_esp.h"
#include "common/dsp/osc/wavetable.h"
#include "common/dsp/zeroed_buffer.h"
#include "common/framework/params_ext.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {

namespace {

constexpr uint32_t kIdPolyphony = 80;
constexpr uint32_t kIdStealMode = 271;
constexpr uint32_t kIdSclFile = 393;

// CLAP note expression ids.
enum : int32_t { kExprVolume = 0, kExprPan = 1, kExprTuning = 2, kExprBrightness = 5, kExprPressure = 6 };

// Below this many events an insertion sort beats the merge.
constexpr std::size_t kInsertionSortLimit = 21;

// The smallest positive 32-bit float is 2^-149: a 64-bit value must exceed
// 2^-150 to stay positive once narrowed.
constexpr double kPositiveAsFloat = 7.006492321624085e-46;

// ---- Parameter refresh -------------------------------------------------------------

// The whole snapshot from the values. The live controllers are what the host
// and the player set, not parameters: they carry into the new snapshot, so a
// load keeps the wheel, pressure, breath and expression where they are, and
// a pedal held across it still releases its notes when it lifts (the release
// follows a down-to-up move of the stored pedal value). The pitch bend lives
// in the engine and its voices and is not touched here.
void full_rebuild(SynthProcessor& proc) {
  SynthEngine& engine = proc.engine;
  SynthParams fresh = map_all_settings(proc.values);
  if (proc.last_scl_file != 0) fresh.custom_scale = proc.scales.scale_for_file(proc.last_scl_file);
  fresh.mod_wheel = engine.params.mod_wheel;
  fresh.channel_pressure = engine.params.channel_pressure;
  fresh.breath = engine.params.breath;
  fresh.expression = engine.params.expression;
  fresh.sustain_pedal = engine.params.sustain_pedal;
  // The scale library keeps every scale alive, so the reference released
  // here never frees memory on the audio thread.
  engine.params = std::move(fresh);
  apply_synth_settings(engine);
}

// Each changed section mapped once, however many of its values changed in
// the block, then followed up in the engine: the pool's voices at once, the
// reserve's as they join the pool.
void incremental_refresh(SynthProcessor& proc, SynthSections sections) {
  SynthEngine& engine = proc.engine;
  SynthParams& params = engine.params;
  for (unsigned g = 0; g < 32; ++g) {
    if ((sections >> g & 1u) != 0) map_group_settings(params, proc.values, static_cast<SynthParamGroup>(g));
  }

  // The chosen scale file is looked at in every refresh: the SCL File
  // parameter belongs to no section. The voices' scales are rebuilt only when
  // the tuning section or the scale itself changed: rebuilding an unchanged
  // scale gives the same voices but touches every voice at every knob move.
  const dsp::TuningScale* const previous = params.custom_scale.get();
  if (proc.last_scl_file != 0) {
    if (auto scale = proc.scales.scale_for_file(proc.last_scl_file)) params.custom_scale = std::move(scale);
  } else {
    params.custom_scale.reset();
  }
  if (params.custom_scale.get() != previous) sections |= synth_section_bit(SynthParamGroup::Tuning);

  engine_apply_sections(engine, sections);
}

// Host events, editor changes, output events and, when the counter moved,
// the refresh of the engine's snapshot.
void refresh_params(SynthProcessor& proc, SynthSharedState& shared, const clap::InputEvents& in,
                    const clap::OutputEvents& out) {
  SynthChangeList changes;  // built empty (every id 0xFFFF)
  SynthSections sections = 0;
  apply_synth_param_events(shared, in, changes, &sections);

  // The editor's changes (and the flush's): their sections join the host's.
  bool listed = change_list_count(changes) != 0;
  for (std::size_t w = 0; w < shared.audio_dirty.words(); ++w) {
    if (shared.audio_dirty.load_word(w) == 0) continue;
    const uint64_t marked = shared.audio_dirty.take_word(w);
    for (uint32_t b = 0; b < 64; ++b) {
      if (((marked >> b) & 1u) == 0) continue;
      sections |= synth_section_bit(synth_param_group(static_cast<uint32_t>(w * 64 + b)));
      listed = true;
    }
  }

  push_pending_param_events(shared.params, out);

  // The change counter first: a load moves the load counter before it, so a
  // counter that shows a load's change comes with the load's count.
  const uint64_t counter = shared.change_counter.load();
  const uint64_t loads = shared.load_counter.load();
  if (counter == proc.last_change_counter && loads == proc.last_load_counter) return;
  shared.load_values(proc.values);
  SynthEngine& engine = proc.engine;

  proc.last_scl_file = synth_value_byte(proc.values[kIdSclFile]);

  const uint64_t polyphony = saturating_cast<uint64_t>(proc.values[kIdPolyphony]);
  if (polyphony != proc.last_polyphony) {
    const std::size_t before = engine.voices.size();
    engine_set_polyphony(engine, polyphony);
    // New voices follow the current bend.
    for (std::size_t i = before; i < engine.voices.size(); ++i) engine.voices[i]->bend = engine.pitch_bend;
    proc.last_polyphony = polyphony;
  }

  const uint8_t steal = synth_value_byte(proc.values[kIdStealMode]);
  if (steal != proc.last_steal_mode) {
    engine.steal_mode = steal != 0;
    proc.last_steal_mode = steal;
  }

  // A state or preset load replaced every value: the whole snapshot is
  // rebuilt even when the block lists host or editor changes of its own
  // (they are in the values already, so they apply on top of the load). A
  // counter move without a listed change is rebuilt whole as well. A
  // processor's first refresh is always whole: its engine starts from the
  // snapshot's initial values, not from the stored ones, so refreshing only
  // the sections that the first block happens to list would leave the rest
  // of a loaded state unheard.
  const bool first = proc.last_change_counter == 0;
  const bool loaded = loads != proc.last_load_counter;
  if (!listed || first || loaded) {
    full_rebuild(proc);
  } else {
    incremental_refresh(proc, sections);
  }
  proc.last_change_counter = counter;
  proc.last_load_counter = loads;
}

// Custom wavetables left by the editor or a load, taken from the slots'
// hand-overs without their locks: the audio thread never waits for the editor.
// A box holds a copy of the reference; the slot keeps its own, so the table
// outlives this processor (a reactivation starts with it).
//
// The engine's reference to the table a new one replaces is the last one once
// every voice has moved to the new table, so it goes back in the box to the
// main thread, after the voices moved, and the host is asked for the main-
// thread callback that drops it. A box that brought a table where there was
// none stays with the processor as the slot's spare (a second one goes back).
// A slot with a box still on its way back leaves its new table waiting until
// the main thread has collected it.
void install_wavetables(SynthProcessor& proc, SynthSharedState& shared) {
  std::array<std::unique_ptr<dsp::WavetableBox>, kSynthOscCount> boxes;
  bool changed = false;
  for (std::size_t s = 0; s < kSynthOscCount; ++s) {
    dsp::WavetableHandOver& hand_over = shared.wavetable_slots[s].hand_over;
    if (hand_over.room() == 0 || !(boxes[s] = hand_over.take())) continue;
    if (boxes[s]->table == proc.engine.user_wavetables[s]) continue;
    std::swap(boxes[s]->table, proc.engine.user_wavetables[s]);
    changed = true;
  }
  if (changed) apply_wavetables(proc.engine);
  bool returned = false;
  for (std::size_t s = 0; s < kSynthOscCount; ++s) {
    if (!boxes[s]) continue;
    if (!boxes[s]->table && !proc.spare_wavetable_boxes[s]) {
      proc.spare_wavetable_boxes[s] = std::move(boxes[s]);
      continue;
    }
    shared.wavetable_slots[s].hand_over.give_back(boxes[s]);  // room checked above
    returned = true;
  }
  if (returned) shared.params.notifier.request_callback();
}

// ---- Events --------------------------------------------------------------------------

void sort_events(std::vector<SynthTimedEvent>& events, std::vector<SynthTimedEvent>& scratch) {
  const std::size_t n = events.size();
  if (n < 2) return;
  const auto earlier = [](const SynthTimedEvent& a, const SynthTimedEvent& b) { return a.time < b.time; };
  if (n < kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      SynthTimedEvent e = events[i];
      std::size_t j = i;
      while (j > 0 && earlier(e, events[j - 1])) {
        events[j] = events[j - 1];
        --j;
      }
      events[j] = e;
    }
    return;
  }
  // Bottom-up merge sort into scratch storage that construction sized for a
  // full list; std::stable_sort would allocate its own buffer.
  SynthTimedEvent* from = events.data();
  SynthTimedEvent* to = scratch.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, earlier);
    }
    std::swap(from, to);
  }
  if (from != events.data()) std::copy(from, from + n, events.data());
}

// Fills the event list, which never grows, from the host's event `first` on,
// sorted by time, and returns the index of the first event it had no room
// for (`count` once every event is in).
uint32_t collect_events(SynthProcessor& proc, const clap::InputEvents& in, uint32_t first, uint32_t count) {
  proc.events.clear();
  const bool mpe = proc.engine.params.mpe_enabled;
  uint32_t i = first;
  for (; i < count; ++i) {
    if (proc.events.size() == kSynthEventCapacity) break;
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    SynthTimedEvent t;
    t.time = ev.header->time;
    switch (ev.header->type) {
      case CLAP_EVENT_NOTE_ON:
      case CLAP_EVENT_NOTE_OFF:
      case CLAP_EVENT_NOTE_CHOKE: {
        if (ev.size != sizeof(clap_event_note_t)) continue;
        const auto* note = reinterpret_cast<const clap_event_note_t*>(ev.header);
        const float velocity = static_cast<float>(note->velocity);
        t.key = note->key;
        if (ev.header->type == CLAP_EVENT_NOTE_ON) {
          // Velocity 0 neither starts nor releases a note. A note-on needs a
          // real key: the wildcard and keys past 127 name no note to start.
          if (!(velocity > 0.0f) || !std::isfinite(velocity)) continue;
          if (note->key < 0 || note->key > 127) continue;
          t.kind = SynthTimedEvent::kNoteOn;
          t.velocity = velocity;
        } else if (ev.header->type == CLAP_EVENT_NOTE_OFF) {
          t.kind = SynthTimedEvent::kNoteOff;
          t.velocity = std::isfinite(velocity) ? velocity : 0.0f;
        } else {
          t.kind = SynthTimedEvent::kChoke;
        }
        break;
      }
      case CLAP_EVENT_NOTE_EXPRESSION: {
        if (!mpe || ev.size != sizeof(clap_event_note_expression_t)) continue;
        const auto* expr = reinterpret_cast<const clap_event_note_expression_t*>(ev.header);
        const float value = static_cast<float>(expr->value);
        if (!std::isfinite(value)) continue;
        t.kind = SynthTimedEvent::kExpression;
        t.key = expr->key;
        t.expression_id = expr->expression_id;
        t.expression_value = value;
        break;
      }
      case CLAP_EVENT_MIDI: {
        if (ev.size != sizeof(clap_event_midi_t)) continue;
        const auto* midi = reinterpret_cast<const clap_event_midi_t*>(ev.header);
        const uint8_t status = midi->data[0] & 0xF0;
        const uint8_t key = midi->data[1] & 0x7F;
        const uint8_t velocity = midi->data[2] & 0x7F;
        // Note messages play like CLAP notes; a note-on of velocity 0 is the
        // running-status form of a note-off.
        if (status == 0x90 && velocity > 0) {
          t.kind = SynthTimedEvent::kNoteOn;
          t.key = key;
          t.velocity = static_cast<float>(velocity) / 127.0f;
        } else if (status == 0x80 || status == 0x90) {
          t.kind = SynthTimedEvent::kNoteOff;
          t.key = key;
          t.velocity = status == 0x80 ? static_cast<float>(velocity) / 127.0f : 0.0f;
        } else {
          t.kind = SynthTimedEvent::kMidi;
          t.midi = {midi->data[0], midi->data[1], midi->data[2]};
        }
        break;
      }
      default: continue;
    }
    proc.events.push_back(t);
  }
  sort_events(proc.events, proc.sort_scratch);
  return i;
}

// A controller value for the engine's snapshot and every voice's copy.
template <typename Field>
void set_controller(SynthEngine& engine, Field field, float value) {
  engine.params.*field = value;
  engine_for_each_voice(engine, [&](SynthVoice& v) { v.settings.*field = value; });
}

void apply_expression(SynthEngine& engine, const SynthTimedEvent& e) {
  if (e.expression_id < 0 || e.expression_id > 6) return;
  const float range = std::max(engine.params.pitch_bend_range, 0.01f);
  for (auto& vp : engine.voices) {
    SynthVoice& v = *vp;
    // The wildcard key reaches every sounding voice.
    if (e.key >= 0 && v.note != e.key) continue;
    if (!voice_is_sounding(v)) continue;
    switch (e.expression_id) {
      case kExprVolume: v.settings.note_volume = std::clamp(e.expression_value, 0.0f, 1.0f); break;
      case kExprPan: v.settings.note_pan = std::clamp(2.0f * e.expression_value - 1.0f, -1.0f, 1.0f); break;
      case kExprTuning: v.bend = e.expression_value / range; break;
      case kExprBrightness: v.settings.note_brightness = std::clamp(e.expression_value, 0.0f, 1.0f); break;
      case kExprPressure: v.settings.note_pressure = std::clamp(e.expression_value, 0.0f, 1.0f); break;
      default:  // vibrato, expression
        break;
    }
  }
}

void apply_midi(SynthEngine& engine, const std::array<uint8_t, 3>& m) {
  const uint8_t status = m[0] & 0xF0;
  const float d1 = static_cast<float>(m[1]);
  const float d2 = static_cast<float>(m[2]);
  if (status == 0xB0) {
    const float capped = std::min(d2 / 127.0f, 1.0f);
    switch (m[1]) {
      case 1: set_controller(engine, &SynthParams::mod_wheel, capped); break;
      case 2: set_controller(engine, &SynthParams::breath, capped); break;
      case 11: set_controller(engine, &SynthParams::expression, capped); break;
      case 64: set_sustain_pedal(engine, d2 / 127.0f); break;
      default: break;
    }
  } else if (status == 0xD0) {
    set_controller(engine, &SynthParams::channel_pressure, std::min(d1 / 127.0f, 1.0f));
  } else if (status == 0xE0) {
    set_engine_pitch_bend(engine, (d1 + 128.0f * d2) / 8192.0f - 1.0f);
  }
}

void apply_event(SynthEngine& engine, const SynthTimedEvent& e) {
  switch (e.kind) {
    case SynthTimedEvent::kNoteOn: engine_note_on(engine, static_cast<uint8_t>(e.key), e.velocity); break;
    case SynthTimedEvent::kNoteOff: engine_note_off_match(engine, e.key, e.velocity); break;
    case SynthTimedEvent::kChoke: engine_note_choke(engine, e.key); break;
    case SynthTimedEvent::kExpression: apply_expression(engine, e); break;
    case SynthTimedEvent::kMidi: apply_midi(engine, e.midi); break;
    default: break;
  }
}

}  // namespace

std::unique_ptr<SynthProcessor> synth_new_processor(double sample_rate, uint32_t max_frames,
                                                    const std::optional<BillboardEntry>& billboard) {
  auto proc = std::make_unique<SynthProcessor>(SynthProcessor{
      .billboard = billboard,
      .spectrum = SpectrumPublisher(billboard, max_frames),
      .engine = new_synth_voices(8, static_cast<float>(sample_rate), max_frames),
      .left = std::vector<float>(max_frames, 0.0f),
      .right = std::vector<float>(max_frames, 0.0f),
      .scales = ScaleLibrary::from_user_config(),
      .last_polyphony = 8,
      .last_change_counter = 0,
      .last_load_counter = 0,
      .last_steal_mode = 0,
      .last_scl_file = 0,
      .display_silent = false,
      .events = {},
      .sort_scratch = {},
      .values = {},
      .spare_wavetable_boxes = {},
  });
  // Without the MTS-ESP library there is no client and voices use their scales.
  proc->engine.tuning = dsp::mts_client_new();
  proc->events.reserve(kSynthEventCapacity);
  dsp::make_reserved_room_resident(proc->events);  // filled on the audio thread
  proc->sort_scratch.resize(kSynthEventCapacity);
  return proc;
}

void synth_adopt_wavetables(SynthProcessor& proc, SynthSharedState& shared) {
  for (std::size_t s = 0; s < kSynthOscCount; ++s) {
    std::lock_guard<std::mutex> guard(shared.wavetable_slots[s].lock);
    proc.engine.user_wavetables[s] = shared.wavetable_slots[s].table;
    // What waits is already in the slot (main thread: dropped here).
    shared.wavetable_slots[s].hand_over.take();
  }
  apply_wavetables(proc.engine);
}

void synth_reset(SynthProcessor& proc) {
  SynthEngine& engine = proc.engine;
  engine.held_notes.clear();
  engine.pedal_notes.clear();
  engine_for_each_voice(engine, [](SynthVoice& v) { voice_clear(v); });
}

namespace {

// A block that can only be silence: nothing renders, the scene LFOs keep
// their timing, and the display values are published once as zeros.
void silent_block(SynthProcessor& proc, SynthSharedState& shared, const clap::Process& process, uint32_t frames) {
  render_engine_silent(proc.engine, frames);
  if (!proc.display_silent) {
    for (std::size_t i = 0; i < kSynthDisplayValues; ++i)
      shared.display_values[i].store(proc.engine.mod_display[i], std::memory_order_relaxed);
    proc.display_silent = true;
    // The editor draws the zeros once; further silence shows nothing new.
    shared.redraw.raise();
  }

  if (process.audio_outputs_count() >= 1) {
    const clap::AudioBuffer output = process.audio_output(0);
    const uint32_t channels = std::min<uint32_t>(output.channel_count(), 2);
    for (uint32_t c = 0; c < channels; ++c) std::fill_n(output.channel_mut(c).begin(), frames, 0.0f);
  }
  if (proc.spectrum.wanted(frames)) {
    std::fill_n(proc.spectrum.mono(), frames, 0.0f);
    proc.spectrum.publish(frames);
  }
}

}  // namespace

clap_process_status process_block(SynthProcessor& proc, SynthSharedState& shared, const clap::Process& process) {
  const clap::InputEvents in = process.in_events();
  SynthEngine& engine = proc.engine;

  refresh_params(proc, shared, in, process.out_events());
  install_wavetables(proc, shared);

  // Transport fields count only where the host's flags say they hold
  // something: a stopped or minimal host leaves them zero or stale.
  if (const clap_event_transport_t* transport = process.transport()) {
    if ((transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && transport->tempo > kPositiveAsFloat)
      set_engine_tempo(engine, static_cast<float>(transport->tempo));
    if ((transport->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
      const double beats = static_cast<double>(transport->song_pos_beats) * 0x1p-31;
      engine_for_each_voice(engine, [&](SynthVoice& v) {
        for (dsp::Lfo& lfo : v.lfo) lfo.song_position = beats;
      });
    }
  }

  const uint32_t event_count = in.len();
  uint32_t next_event = collect_events(proc, in, 0, event_count);

  const uint32_t frames = process.frames_count();
  // Without a voice sounding, only a note or MIDI event could make a sound.
  if (proc.events.empty() && engine_is_silent(engine)) {
    silent_block(proc, shared, process, frames);
    return in.len() == 0 ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
  }
  std::fill_n(proc.left.begin(), frames, 0.0f);
  std::fill_n(proc.right.begin(), frames, 0.0f);

  std::span<const float> in_left;
  std::span<const float> in_right;
  if (process.audio_inputs_count() >= 1) {
    const clap::AudioBuffer input = process.audio_input(0);
    const uint32_t channels = input.channel_count();
    if (channels >= 1) {
      in_left = input.channel(0);
      in_right = channels >= 2 ? input.channel(1) : input.channel(0);
    }
  }

  const auto render = [&](uint32_t from, uint32_t to) {
    const std::size_t len = to - from;
    render_engine(engine, std::span<float>(proc.left.data() + from, len),
                  std::span<float>(proc.right.data() + from, len),
                  in_left.empty() ? std::span<const float>() : in_left.subspan(from, len),
                  in_right.empty() ? std::span<const float>() : in_right.subspan(from, len));
  };

  // A block with more events than the list holds plays in parts: the audio up
  // to the event where the list filled, then the next list from that event on.
  uint32_t pos = 0;
  for (;;) {
    for (const SynthTimedEvent& e : proc.events) {
      const uint32_t end = std::min(e.time, frames);
      if (end > pos) {
        render(pos, end);
        pos = end;
      }
      apply_event(engine, e);
    }
    if (next_event >= event_count) break;
    next_event = collect_events(proc, in, next_event, event_count);
  }
  if (pos < frames) render(pos, frames);

  // Zeros the shared values already hold are not written again; the editor
  // redraws when a display value moved.
  bool moved = false;
  if (!(engine.mod_display_zero && proc.display_silent)) {
    for (std::size_t i = 0; i < kSynthDisplayValues; ++i) {
      moved = moved || shared.display_values[i].load(std::memory_order_relaxed) != engine.mod_display[i];
      shared.display_values[i].store(engine.mod_display[i], std::memory_order_relaxed);
    }
  }
  proc.display_silent = engine.mod_display_zero;
  if (moved) shared.redraw.raise();

  if (process.audio_outputs_count() >= 1) {
    const clap::AudioBuffer output = process.audio_output(0);
    const uint32_t channels = output.channel_count();
    if (channels >= 1) std::copy_n(proc.left.begin(), frames, output.channel_mut(0).begin());
    if (channels >= 2) std::copy_n(proc.right.begin(), frames, output.channel_mut(1).begin());
  }

  // Only an instance that claimed a slot publishes, and only while a reader
  // asks for spectra.
  if (proc.spectrum.wanted(frames)) {
    float* mono = proc.spectrum.mono();
    for (uint32_t i = 0; i < frames; ++i) mono[i] = 0.5f * (proc.left[i] + proc.right[i]);
    proc.spectrum.publish(frames);
  }
  return CLAP_PROCESS_CONTINUE;
}

}  // namespace orvane::synth
