// The Classic unison oscillator: the "Classic" kind of the shared Oscillator.
//
// Five shapes (0 Saw, 1 Square, 2 Pulse, 3 Triangle, 4 Sine), each blended
// toward the next one by `morph`; edges are smoothed with the two-sample
// polynomial band-limited step (polyBLEP). Up to 16 unison voices, detuned
// over ±detune semitones and panned over the stereo field by `spread`, each
// with its own hard-sync master running `sync_semitones` above it; a phase
// modulation input; a square sub-oscillator at 2^sub_octave × frequency.
//
// What the Oscillator front end calls, and when:
//   - classic_oscillator_new(sample_rate) when the slot becomes this kind.
//   - classic_set_unison(osc, count, detune) for the voice count and detune.
//   - classic_set_frequency / classic_set_spread for the note frequency and
//     the stereo spread; both lay the voices out again.
//   - the setters below for pulse width, morph, sub level, sub width, sub
//     octave, sync semitones and shape.
//   - classic_reset (random restart), classic_retrigger (restart from 0).
//   - classic_process_stereo / classic_process_mono once per sample.
//
// Cost: the per-voice detune ratios and pan gains, the sync ratio and the sub
// ratio are computed when their settings change; a frequency change (every
// sample in the kick synthesizer) is one multiply per voice.
//
// Real time: the record holds fixed arrays for 16 voices and owns no heap
// memory, so nothing here allocates, locks or does I/O. Random phases come
// from the calling thread's generator (random.h). A record belongs to one
// thread at a time.
//
// Phases are in cycles and kept in [0, 1) by wrap_phase, also when the phase
// modulation runs backwards or a setting is not finite.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace orvane::dsp {

inline constexpr uint64_t kClassicMaxVoices = 16;

enum class ClassicShape : uint8_t { Saw = 0, Square = 1, Pulse = 2, Triangle = 3, Sine = 4 };
inline constexpr uint8_t kClassicShapeCount = 5;

struct ClassicVoice {
  float phase = 0.0f;      // cycles, in [0, 1)
  float increment = 0.0f;  // cycles per sample
  float gain_left = 0.5f;
  float gain_right = 0.5f;
  float correction = 0.0f;  // pending hard-sync correction for the next sample
};

struct ClassicOscillator {
  std::array<ClassicVoice, kClassicMaxVoices> voices{};  // the first voice_count are live
  std::array<float, kClassicMaxVoices> sync_phases{};    // hard-sync master phase per voice
  uint64_t voice_count = 1;                              // 1..16
  float sample_rate = 48000.0f;                          // Hz, fixed at construction
  float frequency = 440.0f;                              // Hz, at least 0.1
  float pulse_width = 0.5f;                              // width of the Pulse shape
  float sub_level = 0.0f;                                // sub-oscillator level; 0 turns it off
  float sub_phase = 0.0f;                                // cycles
  float morph = 0.0f;                                    // 0..1 blend toward the next shape
  float sub_width = 0.5f;                                // duty cycle of the sub square
  float detune = 0.0f;                                   // 0..1 semitones at the outermost voices
  float spread = 1.0f;                                   // 0..1 stereo width
  float sync_semitones = 0.0f;                           // master pitch above each voice; <= 0 turns sync off
  uint8_t shape = 0;                                     // ClassicShape, 0..4
  int8_t sub_octave = -1;                                // sub-oscillator octave relative to frequency

  // Cached from the settings above.
  std::array<float, kClassicMaxVoices> detune_ratio{};  // 2^(2·j·detune/12) per voice
  float sync_ratio = 1.0f;                              // 2^(sync_semitones/12)
  float sub_ratio = 0.5f;                               // 2^sub_octave
  float voice_norm = 1.0f;                              // sqrt(voice_count)
};

// One voice at phase 0 and increment 0 (silent until the first frequency or
// unison change), gains 0.5/0.5, 440 Hz, the defaults listed in the record.
ClassicOscillator classic_oscillator_new(float sample_rate);

// count 0 gives 1 voice, above 16 gives 16; detune clamped to [0, 1]. New
// voices start at random phases with zero correction; new sync phases at 0.
// Then the voices are laid out again.
void classic_set_unison(ClassicOscillator& osc, uint64_t count, float detune);
// frequency = max(hz, 0.1) (NaN gives 0.1, so no NaN reaches a phase), then
// the voices are laid out again.
void classic_set_frequency(ClassicOscillator& osc, float hz);
// spread = clamp(v, 0, 1), then the voices are laid out again.
void classic_set_spread(ClassicOscillator& osc, float spread);

// Voice v of N: increment = frequency/sample_rate × 2^(2·j·detune/12) with
// j = v/(N − 1) − 0.5, pan angle j·spread·π/2 + π/4, gains cos/√2, sin/√2; a
// single voice gets the base increment and 0.5 on both sides. Phases stay.
void classic_layout_voices(ClassicOscillator& osc);

void classic_set_pulse_width(ClassicOscillator& osc, float width);         // clamp(0.01, 0.99)
void classic_set_morph(ClassicOscillator& osc, float morph);               // clamp(0, 1)
void classic_set_sub_level(ClassicOscillator& osc, float level);           // at least 0
void classic_set_sub_width(ClassicOscillator& osc, float width);           // clamp(0, 1)
void classic_set_sub_octave(ClassicOscillator& osc, int octave);           // clamp(-8, 8)
void classic_set_sync_semitones(ClassicOscillator& osc, float semitones);  // <= 0 or NaN: off
void classic_set_shape(ClassicOscillator& osc, uint8_t shape);             // above 4 gives 4

// Random restart: every voice phase and every sync phase gets a fresh value
// from the thread's generator. Corrections and the sub phase stay.
void classic_reset(ClassicOscillator& osc);
// Restart from zero: every voice phase and every sync phase becomes 0.
void classic_retrigger(ClassicOscillator& osc);

// The next stereo sample; pm is the phase modulation (0.05 × pm cycles).
std::pair<float, float> classic_process_stereo(ClassicOscillator& osc, float pm);
// The next mono sample: the voices unpanned; the same state advance.
float classic_process_mono(ClassicOscillator& osc, float pm);

// One band-limited waveform value of `shape` at phase t in [0, 1) with
// increment dt and pulse width pw.
float classic_waveform(uint8_t shape, float t, float dt, float pw);

// The polyBLEP residual of a unit step at phase 0 for phase t and increment dt.
float classic_blep(float t, float dt);

}  // namespace orvane::dsp
