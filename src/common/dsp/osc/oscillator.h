// The shared oscillator: the sound source of the synthesizer's three
// oscillator slots per voice, of the kick synthesizer's modulated oscillators
// and of the synthesizer editor's preview. One value holds one of thirteen
// kinds (OscillatorKind) with that kind's state; this front end builds a kind,
// translates the owners' parameters (frequency, shape, skew, formant, unison,
// spread, shared table) into each kind's own settings, and dispatches the
// stereo and mono renders and the two restarts. Audio In, Sample and Off are
// computed here; every other kind lives in its own module (osc_*.h).
//
// Unison law, shared by every kind with unison voices: voice i of N gets the
// frequency ratio 2^(2·(i/(N − 1) − 0.5)·detune/12) and the pan angle
// (i/(N − 1) − 0.5)·spread·π/2 + π/4 with gains cos/√2 and sin/√2; a single
// voice gets 0.5 on both sides. The kinds compute the ratios and gains when
// the voice count, detune or spread change, not per sample.
//
// Lifecycle and real time:
//   - oscillator_new, oscillator_change_kind and oscillator_bank_new
//     allocate (each kind's record with room for its largest settings): call
//     them at set-up, off the audio thread.
//   - An owner that changes kind on the audio thread builds a bank for the
//     oscillator at set-up and changes kind with oscillator_switch_kind: the
//     records move between the oscillator and its bank, so the change neither
//     allocates nor frees, and the record switched in is exactly what
//     oscillator_new builds.
//   - Setters, restarts and renders run on the owner's audio thread; they
//     neither allocate, free, lock nor do I/O.
//   - Tables: Wavetable and Window share a table with their owner. The owner
//     keeps a reference of its own to every table it gives an oscillator
//     for as long as the oscillator may hold it, so an oscillator dropping
//     its reference (a new table, a change of kind) never frees a table.
//   - An oscillator belongs to one thread at a time; only the table it holds
//     is shared, by atomic reference count.
//   - Random phases come from the calling thread's generator (random.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/dsp/osc/osc_alias.h"
#include "common/dsp/osc/osc_classic.h"
#include "common/dsp/osc/osc_fm2.h"
#include "common/dsp/osc/osc_fm3.h"
#include "common/dsp/osc/osc_sh_noise.h"
#include "common/dsp/osc/osc_sine.h"
#include "common/dsp/osc/osc_string.h"
#include "common/dsp/osc/osc_twist.h"
#include "common/dsp/osc/osc_wavetable.h"
#include "common/dsp/osc/osc_window.h"

namespace orvane::dsp {

// The kind byte; 5 is not a kind.
enum class OscillatorKind : uint8_t {
  Classic = 0,
  Sine = 1,
  Fm2 = 2,
  Wavetable = 3,
  Window = 4,
  ShNoise = 6,
  String = 7,
  Fm3 = 8,
  Alias = 9,
  Twist = 10,
  AudioIn = 11,
  Sample = 12,
  Off = 13,
};

// The thirteen kinds in byte order.
inline constexpr OscillatorKind kOscillatorKinds[] = {
    OscillatorKind::Classic, OscillatorKind::Sine,    OscillatorKind::Fm2,     OscillatorKind::Wavetable,
    OscillatorKind::Window,  OscillatorKind::ShNoise, OscillatorKind::String,  OscillatorKind::Fm3,
    OscillatorKind::Alias,   OscillatorKind::Twist,   OscillatorKind::AudioIn, OscillatorKind::Sample,
    OscillatorKind::Off};

// The kind of a byte: 0-4 and 6-13; anything else (5, 14 and up) is none.
std::optional<OscillatorKind> oscillator_kind_from_u8(uint8_t value);
// The display name: "Classic", "Sine", "FM2", "Wavetable", "Window", "ShNoise",
// "String", "FM3", "Alias", "Twist", "Audio In", "Sample", "Off".
std::string_view oscillator_kind_label(OscillatorKind kind);

// The host audio input, gained, high-passed and low-passed by one-pole
// sections. The section coefficients are recomputed by the setters.
struct AudioInSource {
  float sample_rate = 48000.0f;
  float gain = 1.0f;                // 0..4
  float highpass_cutoff = 20.0f;    // Hz, 20..20000
  float lowpass_cutoff = 20000.0f;  // Hz, 20..20000
  float highpass_left = 0.0f;       // one-pole states
  float highpass_right = 0.0f;
  float lowpass_left = 0.0f;
  float lowpass_right = 0.0f;
  float highpass_coeff = 0.0f;  // min(2·sin(π·highpass_cutoff/sample_rate), 1)
  float lowpass_coeff = 0.0f;   // min(2·sin(π·lowpass_cutoff/sample_rate), 1)
};

// A buffer played once with linear interpolation at frequency/sample_rate
// source samples per output sample, then silent.
struct SampleSource {
  std::vector<float> samples;
  float sample_rate = 48000.0f;
  float frequency = 440.0f;        // at least 0.1
  float position = 0.0f;           // in source samples
  float step = 440.0f / 48000.0f;  // frequency / sample_rate
};

// The Off kind: no state.
struct NoSource {};

// `kind` names the alternative `state` holds; both are set together by
// oscillator_new, so owners read them but never write `kind` alone.
struct Oscillator {
  OscillatorKind kind = OscillatorKind::Off;
  float sample_rate = 48000.0f;  // the rate it was built for (used by oscillator_change_kind)
  // String and Alias are large and live on the heap, owned here.
  std::variant<NoSource, ClassicOscillator, SineOscillator, Fm2Oscillator, WavetableOscillator, WindowOscillator,
               ShNoiseOscillator, std::unique_ptr<StringState>, Fm3Oscillator, std::unique_ptr<AliasState>,
               TwistOscillator, AudioInSource, SampleSource>
      state;
};

// A new oscillator of the kind at the sample rate with the kind's defaults.
// Allocates.
Oscillator oscillator_new(OscillatorKind kind, float sample_rate);
// Rebuilds the oscillator as a new one of `kind` at its sample rate (same as
// assigning oscillator_new). Allocates and frees: set-up only.
void oscillator_change_kind(Oscillator& osc, OscillatorKind kind);

// One fresh record of every kind but Off, for one oscillator at one sample
// rate: what lets the oscillator change kind without building a record. The
// record of the kind the oscillator plays is an empty shell while it plays.
// String and Twist, which never play at once, share one pair of long buffers
// (String's delay lines, Twist's rings), the bulk of a bank's memory.
struct OscillatorBank {
  float sample_rate = 0.0f;  // 0: not built (a default bank holds no records)
  // The kind whose record the oscillator has taken (its place here is an
  // empty shell); Off while every place holds a record.
  OscillatorKind lent = OscillatorKind::Off;
  std::tuple<ClassicOscillator, SineOscillator, Fm2Oscillator, WavetableOscillator, WindowOscillator, ShNoiseOscillator,
             std::unique_ptr<StringState>, Fm3Oscillator, std::unique_ptr<AliasState>, TwistOscillator, AudioInSource,
             SampleSource>
      records;
};

// A bank of fresh records at the sample rate. Allocates: set-up only.
OscillatorBank oscillator_bank_new(float sample_rate);

// Changes the oscillator to `kind` (nothing when it has that kind already):
// the record it played goes back into the bank, which puts it back to its
// fresh defaults in place (dropping its table reference), and the bank's
// record of `kind` takes its place, exactly as oscillator_new(kind,
// osc.sample_rate) would build it. Neither allocates nor frees with a bank
// built by oscillator_bank_new at the oscillator's sample rate, as long as
// the oscillator changes kind only through its bank (start it as an Off
// oscillator and switch). With a bank that is not built, built for another
// rate or whose record of `kind` is out, it builds the record as
// oscillator_change_kind does.
void oscillator_switch_kind(Oscillator& osc, OscillatorBank& bank, OscillatorKind kind);

// One stereo sample. fm goes to the kind's renderer (phase modulation;
// String, Alias, Audio In and Sample ignore it); in_left and in_right are
// the host's audio input, read only by Audio In.
std::pair<float, float> oscillator_process(Oscillator& osc, float fm, float in_left, float in_right);
// One mono sample: Classic and Sine render their voices unpanned, Sample
// returns its sample, every other kind left + right of oscillator_process.
float oscillator_process_mono(Oscillator& osc, float fm, float in_left, float in_right);

// Restart with fresh random state (new random phases; String re-excites).
void oscillator_reset(Oscillator& osc);
// Restart from phase zero (String re-excites, Twist fully restarts).
void oscillator_retrigger(Oscillator& osc);

// The owner's parameters; kinds without the parameter ignore the call.
// Frequency: Hz, at least 0.1 (20 for String, no floor for Twist); NaN
// gives the floor.
void oscillator_set_frequency(Oscillator& osc, float hz);
// Shape: Classic pulse width (0.01..0.99); Sine, Wavetable, Window, String
// 0..1; FM2 ratio; FM3 algorithm; Alias bit depth; Twist engine; Audio In gain.
void oscillator_set_shape(Oscillator& osc, float x);
// Skew: Classic morph (0..1); Sine, FM2, String 0..1; FM3 second ratio;
// Wavetable -1..1; Alias hold; Twist controls a and b; Audio In high-pass.
void oscillator_set_skew(Oscillator& osc, float x);
// Formant: FM3 third ratio; Wavetable, Window 0.25..4; String, Alias, Twist
// 0..1; Audio In low-pass.
void oscillator_set_formant(Oscillator& osc, float x);
// Unison spread 0..1.
void oscillator_set_spread(Oscillator& osc, float x);
// Unison voice count (0 gives 1, above 16 gives 16) and detune (0..1).
void oscillator_set_unison(Oscillator& osc, uint64_t voices, float detune);

// Classic-only settings (other kinds ignore them).
void oscillator_set_waveform(Oscillator& osc, uint8_t shape);  // ClassicShape 0..4
void oscillator_set_sub_level(Oscillator& osc, float level);
void oscillator_set_sub_width(Oscillator& osc, float width);
void oscillator_set_sub_octave(Oscillator& osc, int octave);
void oscillator_set_sync_semitones(Oscillator& osc, float semitones);

// The shared table of Wavetable and Window (none allowed: silence); the
// other kinds hold no table and take no reference. Giving the table the
// oscillator holds already changes nothing; another one replaces it and
// drops the old reference, which the owner still holds (see above).
void oscillator_set_shared_data(Oscillator& osc, const WavetableHandle& table);

// Sample only: the source samples (allocation moves in; call at set-up).
void oscillator_set_samples(Oscillator& osc, std::vector<float> samples);

}  // namespace orvane::dsp
