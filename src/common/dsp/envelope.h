// The voice envelope of the synthesizer and the sample player: delay, attack,
// hold, decay, sustain and release between a start and an end level, with
// times in seconds or in beats of the host tempo, three curves per moving
// stage, an exponential ("analog") mode and a release tail that speeds up once
// the level is low.
//
// (Not the breakpoint curves of envelope_json.h: those are drawn shapes stored
// in state; this is the per-voice stage machine.)
//
// Use, per voice, all on the audio thread:
//   EnvelopeGenerator env(sample_rate);        // at activate; starts Idle
//   env.set_params(p);                          // whenever a parameter changes
//   env.set_tempo(bpm);                         // per block, from the transport
//   envelope_note_on(env);                      // note starts (or retriggers)
//   float gain = envelope_step(env);            // once per sample
//   envelope_note_off(env);                     // note ends
// Nothing here allocates, locks or makes a system call; every call is constant
// time. Per-stage rates and exponential factors depend on the parameters, the
// tempo and the sample rate only, so the setters compute them (divisions and
// exponentials) and envelope_step only reads them; its output is exactly what
// computing them on every sample would give.
//
// Non-finite input never stalls a voice: a time that is NaN or infinite (also
// after conversion from beats) counts as 0, a non-finite level as 0, and a
// sample rate that is not a finite number of at least 1 Hz as 48000 Hz. Every
// timed stage ends after finitely many samples, even where the progress
// increment of a very long stage is too small to move a 32-bit progress value
// (the progress then moves to the next larger float instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::dsp {

// The stages in the order a note walks them. The numbers are the stored and
// displayed stage bytes.
enum class EnvelopeStage : uint8_t {
  Delay = 0,    // holds start_level
  Attack = 1,   // rises from start_level to 1
  Hold = 2,     // holds 1
  Decay = 3,    // falls from 1 to sustain
  Sustain = 4,  // follows sustain while the gate is open
  Release = 5,  // falls from the level reached to end_level
  Idle = 6,     // holds end_level; the voice may be freed
};

// Shape of the linear-mode attack over its progress x in [0, 1]:
// level = start + (1 − start)·curve(x). Stored as a byte; any other byte value
// behaves as Linear.
enum class AttackCurve : uint8_t {
  Sqrt = 0,    // √x: fast start, the classic "convex" attack
  Linear = 1,  // x
  Square = 2,  // x²: slow start
};

// Shape of the linear-mode decay and release over their progress x:
// decay level = sustain + (1 − sustain)·(1 − curve(x)),
// release level = from + (end − from)·curve(x). Any other byte value behaves as
// Linear.
enum class FallCurve : uint8_t {
  Linear = 0,  // x
  Square = 1,  // x²: slow start, fast end
  Cube = 2,    // x³
};

// What the owner copies in from its parameters. Times are seconds, or beats
// when tempo_sync is set; levels are nominally 0 to 1 (not clamped).
struct EnvelopeParams {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float release = 0.0f;
  float delay = 0.0f;
  float hold = 0.0f;
  float start_level = 0.0f;  // level during the delay and at the start of the attack
  float end_level = 0.0f;    // level the release ends at and idle holds
  // Above 0 the release runs 1 + 9·release_tail times faster once its level is
  // below 10 % of the level it started from.
  float release_tail = 0.0f;
  AttackCurve attack_curve = AttackCurve::Sqrt;
  FallCurve decay_curve = FallCurve::Linear;
  FallCurve release_curve = FallCurve::Linear;
  // Exponential stages: attack, decay and release approach their targets by a
  // constant factor per sample instead of following the progress curves.
  bool analog = false;
  // 1: a note-on while the level is above start_level continues the attack
  // from the current level instead of jumping to start_level. Other values
  // always restart from start_level.
  uint8_t retrigger_mode = 0;
  bool tempo_sync = false;  // the five times are in beats of the tempo
  bool steep = false;       // exponential constant 7 instead of 5
  // The owner's note-off only closes the gate; the next envelope_step moves
  // to the release. Otherwise envelope_note_off enters the release at once.
  bool gated_release = false;
};

class EnvelopeGenerator {
 public:
  // Idle at level 0, gate closed, default parameters, 120 bpm.
  explicit EnvelopeGenerator(float sample_rate = 48000.0f);

  // Each setter stores its value (cleaned as the header comment says) and
  // recomputes the derived rates; the running stage and level stay, so a
  // change takes effect on the next step. No allocation, no lock.
  void set_sample_rate(float hz);
  void set_tempo(float bpm);  // does nothing when the tempo is unchanged
  void set_params(const EnvelopeParams& params);

  // Back to the state after construction (Idle, level 0, gate closed); the
  // parameters, tempo and sample rate stay.
  void reset();

  const EnvelopeParams& params() const { return params_; }
  float sample_rate() const { return sample_rate_; }
  float tempo_bpm() const { return tempo_bpm_; }

  float level() const { return level_; }
  EnvelopeStage stage() const { return stage_; }
  bool gate() const { return gate_; }
  bool idle() const { return stage_ == EnvelopeStage::Idle; }
  // 0 to 1 through the attack; the delay counts its progress here as well.
  float attack_progress() const { return attack_progress_; }
  float hold_progress() const { return hold_progress_; }
  float decay_progress() const { return decay_progress_; }
  float release_progress() const { return release_progress_; }
  // The level at the moment the release began.
  float release_start_level() const { return release_start_level_; }

 private:
  friend void envelope_note_on(EnvelopeGenerator& env);
  friend void envelope_note_off(EnvelopeGenerator& env);
  friend float envelope_step(EnvelopeGenerator& env);
  friend void envelope_advance(EnvelopeGenerator& env, uint64_t steps);
  friend std::size_t envelope_run(EnvelopeGenerator& env, float* out, std::size_t n);

  void update_derived();
  void enter_release();

  EnvelopeParams params_;
  float sample_rate_;
  float tempo_bpm_ = 120.0f;

  // Derived from params_, tempo and sample rate by update_derived().
  float delay_time_ = 0.0f;  // effective seconds; 0 when non-finite
  float attack_time_ = 0.0f;
  float hold_time_ = 0.0f;
  float decay_time_ = 0.0f;
  float release_time_ = 0.0f;
  float delay_rate_ = 0.0f;  // progress per sample
  float attack_rate_ = 0.0f;
  float hold_rate_ = 0.0f;
  float decay_rate_ = 1.0f;
  float release_rate_ = 0.0f;
  float release_tail_rate_ = 0.0f;    // release_rate_ times the tail factor
  float attack_target_ = 1.0f;        // exponential attack aims at max(start_level, 1)
  float attack_coef_ = 0.0f;          // 1 − e^(−k/(attack·fs))
  float decay_factor_ = 0.0f;         // e^(−k·decay_rate)
  float release_factor_ = 0.0f;       // e^(−k·release_rate)
  float release_tail_factor_ = 0.0f;  // e^(−k·release_rate·tail factor)

  // Running state.
  float attack_progress_ = 0.0f;
  float hold_progress_ = 0.0f;
  float decay_progress_ = 0.0f;
  float release_progress_ = 0.0f;
  float level_ = 0.0f;
  float release_start_level_ = 0.0f;
  EnvelopeStage stage_ = EnvelopeStage::Idle;
  bool gate_ = false;
};

// Starts (or restarts) a note from any stage: opens the gate, rewinds every
// progress, picks the level the attack begins from (start_level, or with
// retrigger_mode 1 the current level when it is above start_level and the
// attack time is above 0, with the attack progress set to match), then passes
// at once over the leading stages of length 0 — delay, attack (level 1), hold,
// decay (level sustain) — so that the next step already belongs to the first
// stage with a length. Ends in Delay, Attack, Hold, Decay or Sustain.
void envelope_note_on(EnvelopeGenerator& env);

// Ends the note: closes the gate and, unless gated_release is set or the
// generator is already in Release or Idle, enters the release at once from
// the current level.
void envelope_note_off(EnvelopeGenerator& env);

// Fills `out` with consecutive envelope_step values. The steady stages
// (Sustain with the gate open, Idle) take one step for the rest of the view:
// the values and the generator's state are those of stepping every sample.
void envelope_process_block(EnvelopeGenerator& env, std::span<float> out);

// Whether every further envelope_step returns level() and changes nothing:
// Sustain with the gate open, or Idle, at the level the stage holds.
bool envelope_holds(const EnvelopeGenerator& env);

// Advances `steps` samples: the state is that of calling envelope_step that
// many times; a stage that holds ends the stepping at once.
void envelope_advance(EnvelopeGenerator& env, uint64_t steps);

// Writes the levels of up to `n` consecutive envelope_step calls to `out`,
// stopping after the first that changes the stage, and returns how many it
// wrote: every level but the last belongs to the stage the run began in.
std::size_t envelope_run(EnvelopeGenerator& env, float* out, std::size_t n);

// Advances one sample and returns the new level. A stage that completes on
// this sample already returns its target level; a closed gate moves any of the
// first five stages to the release, which starts from the level this call
// returns.
float envelope_step(EnvelopeGenerator& env);

}  // namespace orvane::dsp
