// The kick synthesizer's engine: instruments of three layers (two modulated
// oscillators and a noise source behind a filter, a waveshaper and a level),
// a master chain (filter, waveshaper with gain curve, global amplitude curve,
// output gain, peak limiter) and one voice per instrument.
//
// Every time-varying shape is a breakpoint curve over the hit's length, so a
// hit of n samples is defined as a whole; but it is rendered progressively:
// a note-on copies the instrument into its voice's render state (prepared off
// the audio thread, so the copy allocates nothing) and each block renders
// just the samples it plays. Curves are read at k/n of the whole length and
// filters, oscillators and the limiter carry their state, so the samples are
// bit for bit those of the whole-hit render (kick_render). A parameter or
// bank change after the note-on never reaches the started hit.
//
// Threads: the instruments of a KickBank are built and edited on the main
// (or editor) thread; a KickKit, the processor-ready copy of a bank with one
// render state per voice, is built there too and handed to the audio thread
// whole. KickEngine belongs to the audio thread: kick_engine_note and
// kick_engine_render neither allocate, free, lock nor do I/O.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/base/hand_over.h"
#include "common/formats/envelope_json.h"
#include "common/dsp/filters/filter_svf_drive.h"
#include "plugins/kick/dsp/kick_shapes.h"
#include "plugins/kick/dsp/osc_modulated.h"
#include "plugins/kick/dsp/noise.h"

namespace orvane::kick {

inline constexpr size_t kMaxInstruments = 16;
inline constexpr size_t kMaxHitSamples = 768000;
// The engine renders a hit in pieces of at most this many samples.
inline constexpr size_t kRenderChunk = 256;

// One oscillator of a layer. The modulated oscillator plays the kind of the
// waveform (0 sine, 1 square, 2 triangle, 3 saw, 4 sample); the two other
// kinds wait in `spare`, so a waveform change swaps records instead of
// building one, and the sample frames survive a change away and back.
struct KickOsc {
  dsp::ModulatedOscillator mod;
  std::array<dsp::Oscillator, 2> spare;
  float initial_phase = 0.0f;    // radians
  float sample_rate = 48000.0f;  // the rate the sample frames were recorded at
  uint8_t waveform = 0;
  uint8_t filter_type = 0;  // 0 no filter, 1 LP 24, 2 BP 24, 3 HP 24
};

struct KickLayer {
  KickNoise noise;
  dsp::KickDistortion distortion;
  std::array<KickOsc, 2> osc;
  dsp::SvfDriveFilter filter;  // stored cutoff 20000 Hz, Q 0.7
  float amplitude = 1.0f;
  float cutoff = 20000.0f;
  float q = 0.7f;
  std::array<uint8_t, 2> fm_source{0, 0};  // the oscillator modulating oscillator i
  bool enabled = true;
  uint8_t filter_type = 1;
};

struct KickInstrument {
  std::array<KickLayer, 3> layers;
  dsp::KickDistortion master_distortion;
  dsp::Envelope global_amp;  // gain over the hit, cubic
  std::string name;
  dsp::SvfDriveFilter master_filter;  // stored cutoff 20000 Hz, Q 0.7
  float limiter_threshold_db = 0.0f;  // 6 or more: no limiter
  float limiter_release_ms = 50.0f;
  float master_cutoff = 20000.0f;
  float master_q = 0.7f;
  float output_gain_db = 0.0f;
  float length_ms = 300.0f;
  float note_off_decay_ms = 30.0f;
  bool note_off_enabled = true;
  bool pitch_to_note = false;  // kept for the kit; each oscillator has its own flag
  bool muted = false;
  bool soloed = false;
  uint8_t master_filter_type = 1;
  uint8_t key_min = 0;
  uint8_t key_max = 127;
  uint8_t midi_channel = 0;  // 0 any, 1..16 that channel
  float sample_rate = 48000.0f;
};

struct KickBank {
  std::vector<KickInstrument> instruments;  // at most kMaxInstruments
  float humanizer_velocity = 0.0f;
  float humanizer_timing_ms = 0.0f;
  bool any_soloed = false;
};

// ---- construction and editing (main or editor thread; these allocate) ----

KickLayer kick_layer_new(float sample_rate);
KickInstrument kick_instrument_new(float sample_rate);
KickBank kick_bank_new(size_t count, float sample_rate);
KickInstrument clone_kick_instrument(const KickInstrument& inst);
KickOsc clone_modulated_oscillator(const KickOsc& osc);
// Rebuilds what depends on the sample rate (oscillators, filters, limiter) for
// another rate; settings, curves and sample frames stay.
void kick_instrument_set_rate(KickInstrument& inst, float sample_rate);

// Puts the sample frames (recorded at `rate` Hz, at least 1) into the
// oscillator's sample record and makes it play them (waveform 4).
void set_oscillator_sample(KickOsc& osc, std::vector<float> frames, float rate);
// The frames of the oscillator's sample record (empty when it has none).
const std::vector<float>& oscillator_sample(const KickOsc& osc);

// ---- changes that the audio thread also makes (no allocation) ----

// Waveform 0..4 (5 and above count as 0); nothing when unchanged. The phase
// of the new record is set from the initial phase.
void set_oscillator_waveform(KickOsc& osc, uint8_t waveform);
// Filter type 0..3 (above: 1): 0 removes the oscillator's filter, another
// type gives it one carrying the oscillator's cutoff and Q.
void rebuild_oscillator_filter(KickOsc& osc);
void set_oscillator_phase(KickOsc& osc, float radians);

// Ready for a new hit: oscillators at their start phase, filters cleared at
// their stored settings, noise reseeded.
void kick_layer_reset(KickLayer& layer);

// ---- rendering ----

// Lent buffers of a progressive render, kRenderChunk samples each (or the
// length of a whole render): per layer its two oscillators, noise and sum.
struct KickScratch {
  explicit KickScratch(size_t len = kRenderChunk);
  size_t len;
  std::array<std::vector<float>, 3> a, b, noise, layer;
  std::vector<float> env1, env2;
};

// Hit length in samples for a length in ms: at least 1, at most 768,000.
size_t kick_hit_samples(float length_ms, float sample_rate);

// Starts a hit of `total` samples on `inst` (a copy the hit may change):
// layers and master filter reset, every filter's glide set up.
void kick_hit_start(KickInstrument& inst, size_t total);
// Samples first .. first + n − 1 (n <= scratch.len) of the hit into out,
// before velocity and clipping; `limiter` is the limiter's state in dB,
// carried from range to range.
void kick_hit_render(KickInstrument& inst, float* out, size_t first, size_t n, size_t total, uint8_t key,
                     float& limiter, KickScratch& scratch);

// One whole hit of n samples (n <= out_len) into out, as one call: reset,
// render, the limiter continuing from `limiter` (updated). Allocates its
// scratch: for the editor's display and for comparison.
void kick_render(KickInstrument& inst, float* out, size_t out_len, size_t n, uint8_t key, float& limiter);

// ---- the audio thread's engine ----

// The per-voice render state: a copy of the instrument its hit plays.
struct KickHit {
  KickInstrument inst;
};

// A bank ready for the audio thread: the instruments and, per voice, a render
// state shaped like its instrument (same curves, same sample frames), so that
// the note-on copy into it allocates nothing.
struct KickKit {
  KickBank bank;
  std::array<KickHit, kMaxInstruments> hits;
  uint64_t generation = 0;
  // Audio thread only: voices whose hit renders from `hits`.
  uint32_t users = 0;
};

// Builds a kit from a copy of the bank (main thread).
std::unique_ptr<KickKit> kick_kit_new(const KickBank& bank, float sample_rate, uint64_t generation);

// New kits to the audio thread and the kits it is done with back. An engine
// holds at most its current kit and one draining kit per voice; it adopts a
// new kit only while the way back has room for all of them and the new one.
using KickKitHandOver = HandOver<KickKit, 4 * (kMaxInstruments + 2)>;

struct KickVoice {
  KickKit* kit = nullptr;  // where the hit's render state lives
  uint64_t length = 0;
  uint64_t position = 0;
  uint64_t release_start = 0;
  float velocity = 1.0f;  // v' of the note-on
  float limiter = 0.0f;   // limiter state, carried from hit to hit
  uint8_t key = 60;
  bool active = false;
  bool releasing = false;
};

struct KickEngine {
  KickEngine(std::unique_ptr<KickKit> kit, float sample_rate, KickKitHandOver* kits);
  ~KickEngine();
  KickEngine(const KickEngine&) = delete;
  KickEngine& operator=(const KickEngine&) = delete;

  KickKit* kit = nullptr;  // the current kit, owned
  std::array<KickVoice, kMaxInstruments> voices;
  // Replaced kits that voices still play from (at most one per voice).
  std::array<KickKit*, kMaxInstruments> draining{};
  KickScratch scratch;
  std::vector<float> voice_buf;
  float sample_rate;
  KickKitHandOver* kits;  // where the kits it lets go of go back
};

// Whether the way back has room for every kit the engine holds after taking
// one more (audio thread); while it has not, a new kit waits.
bool kick_engine_can_adopt(const KickEngine& engine);
// Takes a new kit (audio thread; kick_engine_can_adopt said yes): voices keep
// playing from the kit they started on, which goes back when the last of them
// ends.
void kick_engine_adopt(KickEngine& engine, KickKit* kit);
// A note-on (velocity > 0) or note-off on channel 0..15 and key 0..127; key
// −1 (as a note-off from CLAP) matches every key.
void kick_engine_note(KickEngine& engine, int channel, int key, float velocity);
// Adds the next n samples of every voice to mix (which it zeroes first).
void kick_engine_render(KickEngine& engine, float* mix, size_t n);
// Silences every voice and retires the kits they held.
void kick_engine_clear(KickEngine& engine);
bool kick_engine_idle(const KickEngine& engine);

}  // namespace orvane::kick
