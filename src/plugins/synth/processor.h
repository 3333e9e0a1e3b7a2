// The synthesizer's processor: what the audio thread needs to render one
// instance, built at activation, and the process body that runs each block.
//
// A block: apply the host's parameter events and take the editor's changes,
// send the editor's pending events to the host, bring the engine's parameter
// snapshot up to date when the change counter moved (only the sections that
// changed, or all of them), install pending custom wavetables, follow the
// transport, then render the engine in pieces cut at the event times and apply
// each note, expression and MIDI event between two pieces; finally publish
// the modulation display, raise the editor's redraw flag, write the output
// and, while a billboard reader asks, the output spectrum. A silent block with
// nothing to start a voice skips the render (see process_block).
//
// Threads: synth_new_processor allocates and runs on the main thread at
// activation. process_block runs on the audio thread: everything it may use
// is sized and built at activation, so it neither allocates nor frees, for
// any parameter value, and it never waits for a lock: the wavetable slots are
// only try-locked and the redraw flag is raised without a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clap/process.h"
#include "common/dsp/osc/wavetable_return.h"
#include "common/framework/billboard.h"
#include "plugins/synth/dsp/engine.h"
#include "plugins/synth/dsp/scale_library.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/shared_state.h"

namespace orvane::synth {

// One note, note-expression or MIDI event of a block, in arrival order until
// sorted by time.
struct SynthTimedEvent {
  enum Kind : uint8_t { kNoteOn = 0, kNoteOff = 1, kExpression = 2, kMidi = 3, kChoke = 4 };
  uint32_t time = 0;
  uint8_t kind = kNoteOn;
  int16_t key = 0;  // CLAP key; −1 is the wildcard of note-off, choke and expression
  std::array<uint8_t, 3> midi{};
  float velocity = 0.0f;          // note on / off
  int32_t expression_id = 0;      // expression
  float expression_value = 0.0f;  // expression
};

// Events the list holds; a block with more plays in parts of this many.
inline constexpr std::size_t kSynthEventCapacity = 2048;

struct SynthProcessor {
  std::optional<BillboardEntry> billboard;  // absent when the instance holds no slot
  SpectrumPublisher spectrum;               // FFT and mono buffer; inert without a slot
  SynthEngine engine;
  std::vector<float> left;  // scratch output, max_frames long
  std::vector<float> right;
  ScaleLibrary scales;  // the user's Scala files, parsed at activation

  // The parameter refresh's memory between blocks.
  uint64_t last_polyphony = 8;
  uint64_t last_change_counter = 0;
  uint64_t last_load_counter = 0;  // the shared load counter the last refresh saw
  uint8_t last_steal_mode = 0;
  uint8_t last_scl_file = 0;
  // The shared display values hold zeros (a silent block's, or a block whose
  // voices route no LFO), so zeros need not be written again.
  bool display_silent = false;

  // Per-block working storage, sized at construction.
  std::vector<SynthTimedEvent> events;
  std::vector<SynthTimedEvent> sort_scratch;
  std::array<double, kSynthParamCount> values{};  // the shared values as the refresh read them
  // Per oscillator slot, an empty box a custom wavetable came in (it replaced
  // no table), kept rather than freed on the audio thread or sent back for
  // nothing; freed with the processor.
  std::array<std::unique_ptr<dsp::WavetableBox>, kSynthOscCount> spare_wavetable_boxes;
};

// Builds the processor for one activation: the engine with 8 voices at
// `sample_rate`, the MTS-ESP client when the library is present, the user's
// scale files, scratch buffers of `max_frames` and the spectrum publisher of
// the instance's billboard entry. Main thread; allocates; never fails.
std::unique_ptr<SynthProcessor> synth_new_processor(double sample_rate, uint32_t max_frames,
                                                    const std::optional<BillboardEntry>& billboard);

// Starts a new processor with the instance's custom wavetables (activation,
// main thread; no process call runs).
void synth_adopt_wavetables(SynthProcessor& processor, SynthSharedState& shared);

// The host's reset: every voice silenced and freed, with its envelopes,
// filters, oscillators, noise, LFOs and feedback memory cleared; held and
// pedal-held keys forgotten. Audio thread; no allocation.
void synth_reset(SynthProcessor& processor);

// The process body of one block. Audio thread; the caller has checked that
// every audio buffer with channels has channel data.
//
// A block in which no voice sounds and no note, expression or MIDI event
// arrives writes silence without rendering: the scene LFOs only keep their
// timing. Returns CLAP_PROCESS_SLEEP when such a block also had no input event
// at all (the host wakes the instance with the next event), otherwise
// CLAP_PROCESS_CONTINUE; a release still running keeps the instance awake
// until its voice ends.
clap_process_status process_block(SynthProcessor& processor, SynthSharedState& shared, const clap::Process& process);

}  // namespace orvane::synth
