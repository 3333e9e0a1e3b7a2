// The random-note generator's timing and keys: a note, then a pause, then
// the next note, in samples from the tempo and time signature of each block.
// Keys come from the generator's own seeded PCG32, uniform over the range.
//
// Timing keeps the fraction of a sample that the lengths leave, so that over
// any run the note-ons fall on the exact multiples of note plus pause; with
// whole-sample lengths they are spaced exactly.
//
// A reset forgets the counters and starts a new note at the next block; a
// note still sounding gets its note-off there first, so that an instrument
// after the generator does not hold it.
//
// Threads: the audio thread only; no allocation, no lock.
#pragma once

#include <cstdint>

#include "common/dsp/random.h"

namespace orvane::random {

struct Timing {
  double tempo = 120.0;  // quarter notes per minute
  uint32_t tsig_num = 4;
  uint32_t tsig_denom = 4;
};

struct GeneratorSettings {
  uint32_t note_length = 5;
  uint32_t pause_length = 5;
  uint32_t lowest = 48;
  uint32_t highest = 72;
};

// One note event the generator asks for.
struct NoteEvent {
  uint32_t time;  // sample offset in the block
  bool on;
  int16_t key;
};

struct RandomGenerator {
  explicit RandomGenerator(double sample_rate, uint64_t seed);

  double sample_rate;
  dsp::Pcg32 rng;
  // Counters: samples into the current phase, and whether it is a note.
  double elapsed = 0.0;
  bool in_note = false;
  // Flags: a note starts at the next block; the key now sounding (or -1).
  bool start_pending = true;
  int16_t sounding = -1;
  int16_t release_pending = -1;  // a note a reset left sounding
};

// Renders one block of n samples and hands each event to emit(NoteEvent),
// in time order.
template <typename Emit>
void generator_process(RandomGenerator& g, const GeneratorSettings& s, const Timing& t, uint32_t n, Emit&& emit);

// The key for one word of the generator, uniform over [min(a, b), max(a, b)].
int16_t key_in_range(uint32_t word, uint32_t a, uint32_t b);

// The length in samples of a length value at the timing.
double length_in_samples(uint32_t index, const Timing& t, double sample_rate);

void generator_reset(RandomGenerator& g);

}  // namespace orvane::random

#include "plugins/random/generator.inl"
