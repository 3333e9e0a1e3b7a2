#include "plugins/kick/processor.h"

#include <algorithm>
#include <cmath>

#include "clap/events.h"
#include "common/dsp/kernels.h"
#include "common/dsp/random.h"
#include "common/framework/params_ext.h"
#include "plugins/kick/params.h"

namespace orvane::kick {

namespace {

std::unique_ptr<KickKit> current_kit(KickSharedState& shared, float sample_rate) {
  std::lock_guard lock(shared.bank_lock);
  return kick_kit_new(shared.bank, sample_rate, shared.bank_generation.load(std::memory_order_acquire));
}

uint32_t next_random(uint32_t& s) {
  // xorshift32: the timing humanizer's own generator on the audio thread.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

void note(KickProcessor& proc, const KickBank& bank, int channel, int key, float velocity) {
  const float timing_ms = bank.humanizer_timing_ms;
  if (velocity > 0.0f && timing_ms > 0.0f) {
    // Humanizer timing: the hit starts late by a random 0 to timing_ms.
    const float u = dsp::unit_from_word(next_random(proc.random_state));
    const auto delay = static_cast<uint64_t>(u * std::min(timing_ms, 50.0f) * 0.001f * proc.sample_rate);
    if (delay > 0) {
      for (DelayedNote& d : proc.delayed) {
        if (!d.pending) {
          d = DelayedNote{delay, channel, key, velocity, true};
          return;
        }
      }
    }
  }
  kick_engine_note(proc.engine, channel, key, velocity);
}

// A note event of the host, or nothing.
struct NoteEvent {
  int channel = 0;
  int key = 0;
  float velocity = 0.0f;  // 0: note-off
};

std::optional<NoteEvent> note_of(const clap::EventRef& ev, bool bank_empty) {
  const clap_event_header_t* h = ev.header;
  if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
  switch (h->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
      if (ev.size != sizeof(clap_event_note_t)) return std::nullopt;
      const auto* n = reinterpret_cast<const clap_event_note_t*>(h);
      if (h->type == CLAP_EVENT_NOTE_OFF) {
        if (bank_empty) return std::nullopt;
        // −1 is CLAP's wildcard: every channel, every key.
        const int channel = n->channel < 0 ? -1 : (n->channel & 0xFF);
        const int key = n->key < 0 ? -1 : (n->key & 0xFF);
        return NoteEvent{channel, key, 0.0f};
      }
      if (n->key < 0 || (n->key & 0xFF) > 127) return std::nullopt;
      const double v = n->velocity;
      if (!std::isfinite(v)) return std::nullopt;
      return NoteEvent{n->channel < 0 ? 0 : (n->channel & 0xFF), n->key & 0xFF, static_cast<float>(v)};
    }
    case CLAP_EVENT_MIDI: {
      if (ev.size < sizeof(clap_event_midi_t)) return std::nullopt;
      const auto* m = reinterpret_cast<const clap_event_midi_t*>(h);
      const uint8_t status = m->data[0] & 0xF0;
      const int channel = m->data[0] & 0x0F;
      const int key = m->data[1] & 0x7F;
      if (status == 0x80) {
        if (bank_empty) return std::nullopt;
        return NoteEvent{channel, key, 0.0f};
      }
      if (status == 0x90) return NoteEvent{channel, key, static_cast<float>(m->data[2] & 0x7F) / 127.0f};
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

void render_span(KickProcessor& proc, uint32_t from, uint32_t to) {
  if (to > from) kick_engine_render(proc.engine, proc.mix.data() + from, to - from);
}

// The frames until the earliest delayed note (UINT64_MAX when none).
uint64_t next_delayed(const KickProcessor& proc) {
  uint64_t due = UINT64_MAX;
  for (const DelayedNote& d : proc.delayed)
    if (d.pending) due = std::min(due, d.due);
  return due;
}

// Moves time on by `frames` and starts the delayed notes that fall due.
void advance_delayed(KickProcessor& proc, uint64_t frames) {
  for (DelayedNote& d : proc.delayed) {
    if (!d.pending) continue;
    d.due = d.due > frames ? d.due - frames : 0;
  }
  for (DelayedNote& d : proc.delayed) {
    if (d.pending && d.due == 0) {
      d.pending = false;
      kick_engine_note(proc.engine, d.channel, d.key, d.velocity);
    }
  }
}

}  // namespace

KickProcessor::KickProcessor(KickSharedState& shared, double rate, uint32_t max_frames,
                             const std::optional<BillboardEntry>& billboard)
    : engine(current_kit(shared, static_cast<float>(rate)), static_cast<float>(rate), &shared.kits),
      mix(max_frames),
      spectrum(billboard, max_frames),
      sample_rate(static_cast<float>(rate)) {}

std::unique_ptr<KickProcessor> kick_new_processor(KickSharedState& shared, double sample_rate, uint32_t max_frames,
                                                  const std::optional<BillboardEntry>& billboard) {
  // The new processor starts from the current bank; a kit waiting for an
  // earlier processor (perhaps at another rate) is of no use any more.
  shared.kits.publish(nullptr);
  shared.kits.collect();
  return std::make_unique<KickProcessor>(shared, sample_rate, max_frames, billboard);
}

void apply_kick_param_events(KickSharedState& shared, const clap::InputEvents& in, RecordedChanges* changes) {
  apply_param_events(shared.params, in, [&](uint32_t id, bool) {
    const double v = shared.params.get(id);
    shared.param_generation.fetch_add(1, std::memory_order_acq_rel);
    const uint32_t row = id % kRowsPerInstrument;
    if (row == kRowKeyMin || row == kRowKeyMax || row == kRowMidiChannel)
      shared.params.notifier.post(HostNotifier::kNoteNameChanged);
    if (changes == nullptr) return;
    if (changes->count < RecordedChanges::kCapacity) {
      changes->entries[changes->count++] = {id, v};
    } else {
      changes->overflow = true;
    }
  });
}

void kick_reset(KickProcessor& proc) {
  kick_engine_clear(proc.engine);
  for (DelayedNote& d : proc.delayed) d = DelayedNote{};
  proc.last_param_generation = 0;
}

void process_block(KickProcessor& proc, KickSharedState& shared, const clap::Process& process) {
  const uint32_t frames = std::min<uint32_t>(process.frames_count(), static_cast<uint32_t>(proc.mix.size()));

  // 1. A bank published since the last block.
  // It waits while the way back lacks room for what adopting it may let go
  // of.
  std::unique_ptr<KickKit> kit = kick_engine_can_adopt(proc.engine) ? shared.kits.take() : nullptr;
  if (kit) {
    kick_engine_adopt(proc.engine, kit.release());
    proc.last_param_generation = 0;
    shared.params.notifier.request_callback();  // the main thread frees what was retired
  }

  // 2. Host parameter events, then the editor's pending changes.
  const uint64_t before = shared.param_generation.load(std::memory_order_acquire);
  proc.changes.count = 0;
  proc.changes.overflow = false;
  const clap::InputEvents in = process.in_events();
  apply_kick_param_events(shared, in, &proc.changes);
  push_pending_param_events(shared.params, process.out_events());

  // 3. Values into the bank: the recorded rows when they are all that moved.
  KickBank& bank = proc.engine.kit->bank;
  const uint64_t now = shared.param_generation.load(std::memory_order_acquire);
  if (now != proc.last_param_generation) {
    bool full = proc.last_param_generation == 0 || proc.changes.overflow || proc.changes.count == 0 ||
                before != proc.last_param_generation || now != before + proc.changes.count;
    if (!full) {
      for (size_t i = 0; i < proc.changes.count; ++i) {
        const auto& [id, v] = proc.changes.entries[i];
        if (!apply_kick_param_row(bank, id, v)) {
          full = true;
          break;
        }
      }
    }
    if (full) {
      // Frequencies first, so a relative curve keeps its frequencies here
      // as it does for a single change.
      follow_kick_frequencies(bank, shared.params);
      apply_kick_params(bank, shared.params);
    }
    proc.last_param_generation = now;
  }

  // 4. Notes at their frames, the voices rendered between them.
  const bool bank_empty = bank.instruments.empty();
  uint32_t pos = 0;
  const uint32_t count = in.len();
  for (uint32_t i = 0; i <= count; ++i) {
    std::optional<NoteEvent> ev;
    uint32_t at = frames;
    if (i < count) {
      const clap::EventRef ref = in.get_unchecked(i);
      ev = note_of(ref, bank_empty);
      if (!ev) continue;
      at = std::clamp<uint32_t>(ref.header->time, pos, frames);
    }
    // Delayed notes that fall due before this event.
    for (uint64_t due = next_delayed(proc); due != UINT64_MAX && due <= at - pos; due = next_delayed(proc)) {
      const auto d = static_cast<uint32_t>(due);
      render_span(proc, pos, pos + d);
      pos += d;
      advance_delayed(proc, d);
    }
    render_span(proc, pos, at);
    advance_delayed(proc, at - pos);
    pos = at;
    if (ev) note(proc, bank, ev->channel, ev->key, ev->velocity);
  }

  // 5. Output: the mono mix on the first channel of the first port.
  for (uint32_t p = 0; p < process.audio_outputs_count(); ++p) {
    const clap_audio_buffer_t& out = process.raw()->audio_outputs[p];
    for (uint32_t c = 0; c < out.channel_count; ++c) std::fill_n(out.data32[c], process.frames_count(), 0.0f);
  }
  if (process.audio_outputs_count() > 0 && process.raw()->audio_outputs[0].channel_count > 0)
    std::copy_n(proc.mix.data(), frames, process.raw()->audio_outputs[0].data32[0]);

  // 6. The editor's meter: rises at once, falls by at most 60 dB a second.
  const float peak = dsp::peak_abs(std::span<const float>(proc.mix.data(), frames));
  const float level = peak > 1e-12f ? 20.0f * std::log10(peak) : -90.0f;
  const float stored = shared.output_level_db.load(std::memory_order_relaxed);
  const float decayed = stored - 60.0f * static_cast<float>(frames) / proc.sample_rate;
  const float shown = level >= stored ? level : std::max(level, decayed);
  shared.output_level_db.store(shown, std::memory_order_relaxed);
  // An open editor's output meter follows; a level at rest asks for nothing.
  if (std::fabs(shown - stored) >= 0.05f) shared.params.editor_redraw.raise();

  // 7. The spectrum for editors that ask for it.
  if (frames > 0 && proc.spectrum.wanted(frames)) {
    std::copy_n(proc.mix.data(), frames, proc.spectrum.mono());
    proc.spectrum.publish(frames);
  }
}

}  // namespace orvane::kick
