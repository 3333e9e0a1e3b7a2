// The library's low-frequency modulation source.
//
// An `Lfo` produces one value per lfo_process call, normally once per audio
// sample: one of ten shapes, multiplied by its own delay/attack/hold/sustain/
// release envelope (which is also one of the shapes), by a delay and fade-in
// stage and by `amount`, optionally mapped to [0, 1]. Besides the periodic
// shapes it has a 16-step sequencer and a multi-segment shape of up to 128
// nodes (lfo_shapes.h).
//
// Lifecycle: lfo_new builds a record at a sample rate. The owner writes the
// parameter fields directly (there are no setters) and calls lfo_process for
// every value, lfo_reset when a note starts or the owner itself is reset, and
// lfo_release at note-off. A record is used by one thread (the owner's audio
// thread, or an editor thread for a display) and nothing here allocates,
// locks or does I/O; the random shapes and the random start draw from the
// calling thread's generator (random.h).
//
// Owners keep the documented ranges (rate ≥ 0.001 Hz, amount in [0, 1],
// deform in [−1, 1], start phase in [0, 1], positive sample rate). Indexes
// past their tables (shape, tempo division, segment curves, sequencer loop,
// MSEG nodes) act as the last valid entry, so nothing reads outside the
// record whatever the owner stores.
//
// Running phases are summed in double precision and `phase` and
// `mseg_phase` hold their float values: a float sum drifts by a sample or two
// per cycle (a 2 Hz LFO at 48 kHz would last about 24001.6 samples instead of
// 24000) and stalls outright once the increment falls below half a unit in
// the last place (0.001 Hz at 48 kHz stops at phase 0.5). Writing either
// field restarts the sum from the value written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "common/dsp/osc/lfo_shapes.h"

namespace orvane::dsp {

enum class LfoShape : uint8_t { Sine, Triangle, Saw, Ramp, Square, SampleHold, Noise, Envelope, StepSeq, Mseg };
inline constexpr std::size_t kLfoShapeCount = 10;

// What lfo_reset does to the phase. Values above Random act as Random.
enum class LfoTrigger : uint8_t {
  FreeRun,     // keep the running phase
  KeyTrigger,  // restart at start_phase
  Random,      // restart at a uniform random phase
};

// Tempo makes a FreeRun LFO follow the song position (see lfo_process); the
// owner also sets `rate` from the tempo (lfo_tempo_rate) so that the other
// trigger modes and the shapes that run on the increment follow the tempo.
// Values other than Tempo act as Free.
enum class LfoSyncMode : uint8_t { Free, Tempo };

enum class LfoEnvStage : uint8_t { Delay, Attack, Hold, Sustain, Release, Done };

// Loop modes of the multi-segment shape. Values above LoopWhileGate act as it.
enum class MsegLoopMode : uint8_t {
  Loop,           // wrap from the end back to the start
  OneShot,        // run to the end and stay there
  LoopWhileGate,  // loop while the note is held, then run once to the end
};

inline constexpr std::size_t kMsegNodes = 128;
inline constexpr std::size_t kMsegSegments = kMsegNodes - 1;
// Rows of the tempo division table.
inline constexpr std::size_t kLfoSyncDivisions = 17;

// LFO cycles per beat of a tempo division row: 4, 2, 1, 1/2, 1/4, 1/8, 1/16
// (sixteenth to 16 beats), 6, 3, 3/2, 3/4, 3/8 (triplets), 8/3, 4/3, 2/3, 1/3,
// 1/6 (dotted sixteenth to dotted whole). Rows past the table act as the
// last row.
float lfo_cycles_per_beat(uint8_t sync_division);

// The rate a tempo-synced owner writes: max(tempo / 60 · cycles per beat of
// the row, 0.001) Hz (NaN gives 0.001).
float lfo_tempo_rate(float tempo, uint8_t sync_division);

namespace lfo_detail {

// A quotient that is recomputed only when one of its inputs changes
// (compared bit for bit, so the value is always exactly num / den).
struct Quotient {
  uint32_t num_bits = 0x7fc00000u;  // NaN
  uint32_t den_bits = 0x7fc00000u;
  float value = std::numeric_limits<float>::quiet_NaN();

  float get(float num, float den);
};

// A running phase summed in double precision, whose float view is a field of
// the record. When the field no longer holds the view last stored, the owner
// wrote it and the sum restarts from it.
struct RunningPhase {
  double exact = 0.0;
  float view = 0.0f;

  double load(float field);
  void store(float& field, double new_exact, float new_view);
};

// Values derived from the fields between calls; never written by owners.
struct Derived {
  Quotient inc;           // rate / sample_rate
  Quotient dt;            // 1 / sample_rate
  Quotient delay_step;    // dt / delay
  Quotient fade_step;     // dt / fade
  Quotient beat_seconds;  // 60 / tempo
  Quotient stage_step;    // dt / the current envelope stage's time
  RunningPhase phase;
  RunningPhase mseg_phase;
};

}  // namespace lfo_detail

struct Lfo {
  // Multi-segment shape: segment i runs from node i to node i + 1 with curve
  // mseg_curves[i]; nodes mseg_loop_start to mseg_loop_end are played.
  std::array<float, kMsegNodes> mseg_nodes{};
  uint64_t mseg_loop_start = 0;
  uint64_t mseg_loop_end = 127;  // values above 127 act as 127
  std::array<MsegCurve, kMsegSegments> mseg_curves{};
  MsegLoopMode mseg_loop_mode = MsegLoopMode::Loop;
  double song_position = 0.0;  // host song position in beats, written by the owner once per block
  uint64_t mseg_segment = 0;   // segment evaluated on the last Mseg step

  StepSequencer step_sequence;

  float sample_rate = 48000.0f;  // Hz
  float phase = 0.0f;            // running phase, [0, 1)
  float rate = 1.0f;             // Hz
  float amount = 0.0f;           // output gain
  float start_phase = 0.0f;      // phase of a KeyTrigger reset; offset of the song-position lock
  float deform = 0.0f;           // shape parameter k
  float held_value = 0.0f;       // SampleHold
  float noise_value = 0.0f;      // Noise: smoothed value
  float noise_target = 0.0f;     // Noise: value glided toward
  float noise_countdown = 0.0f;  // Noise: cycles left to the next target (scaled by speed)
  float env_progress = 0.0f;     // 0..1 inside the current envelope stage
  float env_delay = 0.0f;        // envelope times: seconds, or beats with env_tempo_sync
  float env_attack = 0.01f;
  float env_hold = 0.0f;
  float env_decay = 0.2f;    // carried for the owner; the envelope has no decay stage
  float env_sustain = 1.0f;  // carried for the owner; the envelope sustains at 1
  float env_release = 0.3f;
  float env_release_level = 0.0f;  // level the release falls from
  float phase_offset = 0.0f;       // added to the phase to form the shape phase
  float tempo = 120.0f;            // beats per minute, for beat-based envelope times
  float mseg_phase = 0.0f;         // position along the multi-segment shape, [0, 1]
  float delay = 0.0f;              // seconds of silence after a reset
  float fade = 0.0f;               // seconds of fade-in after the delay
  float delay_progress = 0.0f;
  float fade_progress = 0.0f;

  uint8_t deform_type = 0;    // 0, 1 or 2: which deform formula; larger values act as 0
  uint8_t sync_division = 2;  // tempo division row
  LfoShape shape = LfoShape::Sine;
  LfoEnvStage env_stage = LfoEnvStage::Done;
  LfoTrigger trigger = LfoTrigger::KeyTrigger;
  LfoSyncMode sync_mode = LfoSyncMode::Free;
  bool unipolar = false;         // map the output from [−1, 1] to [0, 1]
  bool gate = false;             // the note is held
  bool step_changed = false;     // output: the last StepSeq step entered a new step
  bool env_tempo_sync = false;   // envelope times are in beats
  bool segment_changed = false;  // output: the last Mseg step entered a new segment

  lfo_detail::Derived derived;
};

// A record with the defaults above at `sample_rate`. Its envelope is Done
// until the first lfo_reset, so it outputs 0 (times amount) until then.
Lfo lfo_new(float sample_rate);

// Advances the LFO by one sample and returns its value:
//   shape(p) · envelope · delay/fade · amount, then (x + 1)/2 when unipolar,
// where p is the phase plus phase_offset, wrapped into [0, 1). A FreeRun LFO
// synced to Tempo takes its phase from the song position,
// frac(song_position · cycles per beat + start_phase), computed in double
// precision; every other combination advances by rate / sample_rate. The MSEG
// runs on rate / sample_rate alone. Leaves step_changed after StepSeq steps
// and segment_changed after Mseg steps.
float lfo_process(Lfo& lfo);

// Fills `out` with consecutive lfo_process values (for owners that render
// whole blocks with fixed parameters).
void lfo_process_block(Lfo& lfo, std::span<float> out);

// Whether a step draws from the calling thread's random generator: the
// sample-and-hold and noise shapes, and the envelope shape with its random
// deform (deform type 2, |deform| above 0.001).
bool lfo_draws_random(const Lfo& lfo);

// Advances the LFO by `steps` steps, leaving it as that many lfo_process calls
// would (the same phase, envelope, delay and fade, MSEG position and flags),
// without computing their values: an owner whose LFO reaches nothing for a
// while (an amount of 0) keeps its timing for when it is heard again at the
// cost of a few operations. The step sequence and the shapes that draw random
// values (sample-and-hold, noise, an envelope with the random deform) are
// stepped one by one, so the generator sees the same draws.
void lfo_skip(Lfo& lfo, std::size_t steps);

// The note-on restart: the phase by `trigger`, then the envelope back to its
// delay stage with the gate set, the phase offset, delay, fade-in, sequencer
// position and MSEG position cleared. Sample-and-hold and noise values and the
// MSEG segment index are kept.
void lfo_reset(Lfo& lfo);

// The note-off: clears the gate and, unless the envelope is Done, starts its
// release from the level reached.
void lfo_release(Lfo& lfo);

// Advances the envelope by one sample. lfo_process calls it exactly once per
// step; owners do not.
void lfo_advance_envelope(Lfo& lfo);

// The envelope's current level (0 in Delay and Done).
float lfo_envelope_value(const Lfo& lfo);

}  // namespace orvane::dsp
