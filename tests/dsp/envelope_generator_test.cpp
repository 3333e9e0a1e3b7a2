#include "common/dsp/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvane::dsp {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Stage = EnvelopeStage;

class EnvelopeGeneratorTest : public ::testing::Test {
 protected:
  EnvelopeGenerator env{48000.0f};

  void start(const EnvelopeParams& p) {
    env.set_params(p);
    envelope_note_on(env);
  }

  // Steps while the generator is in `stage` (at most `limit` times) and
  // returns how many steps began in it.
  int steps_in(Stage stage, int limit = 10'000'000) {
    int n = 0;
    while (env.stage() == stage && n < limit) {
      envelope_step(env);
      ++n;
    }
    return n;
  }

  std::vector<float> run(int n) {
    std::vector<float> out(static_cast<size_t>(n));
    for (float& v : out) v = envelope_step(env);
    return out;
  }
};

TEST_F(EnvelopeGeneratorTest, LinearAttackRisesByItsRateAndEndsOnItsLastSample) {
  EnvelopeParams p;
  p.attack = 0.01f;  // 480 samples at 48 kHz
  p.attack_curve = AttackCurve::Linear;
  p.hold = 1.0f;
  start(p);
  ASSERT_EQ(env.stage(), Stage::Attack);
  for (int i = 1; i < 480; ++i) {
    const float level = envelope_step(env);
    ASSERT_NEAR(level, i / 480.0f, 1e-5f) << i;
    ASSERT_EQ(env.stage(), Stage::Attack) << i;
  }
  EXPECT_EQ(envelope_step(env), 1.0f);
  EXPECT_EQ(env.stage(), Stage::Hold);
}

TEST_F(EnvelopeGeneratorTest, WalksEveryStageForItsTimeAtItsLevelThenGoesIdle) {
  EnvelopeParams p;
  p.delay = 0.01f;   // 480 samples
  p.attack = 0.02f;  // 960
  p.hold = 0.005f;   // 240
  p.decay = 0.03f;   // 1440
  p.release = 0.1f;  // 4800
  p.sustain = 0.5f;
  p.start_level = 0.1f;
  p.end_level = 0.05f;
  p.attack_curve = AttackCurve::Linear;
  start(p);

  struct Span {
    Stage stage;
    int samples;
  };
  const Span spans[] = {{Stage::Delay, 480}, {Stage::Attack, 960}, {Stage::Hold, 240}, {Stage::Decay, 1440}};
  float previous = p.start_level;
  for (const auto& span : spans) {
    ASSERT_EQ(env.stage(), span.stage);
    int n = 0;
    while (env.stage() == span.stage && n < 100'000) {
      const float level = envelope_step(env);
      ++n;
      switch (span.stage) {
        case Stage::Delay: ASSERT_EQ(level, p.start_level); break;
        case Stage::Hold: ASSERT_EQ(level, 1.0f); break;
        case Stage::Attack: ASSERT_GT(level, previous); break;
        default: ASSERT_LT(level, previous); break;
      }
      previous = level;
    }
    EXPECT_NEAR(n, span.samples, 1) << static_cast<int>(span.stage);
  }
  EXPECT_EQ(previous, p.sustain);  // the decay's last sample already gives sustain

  ASSERT_EQ(env.stage(), Stage::Sustain);
  for (float v : run(1000)) ASSERT_EQ(v, p.sustain);
  EXPECT_EQ(env.stage(), Stage::Sustain);

  envelope_note_off(env);
  const int release = steps_in(Stage::Release);
  EXPECT_NEAR(release, 4800, 1);
  EXPECT_EQ(env.level(), p.end_level);
  for (float v : run(1000)) ASSERT_EQ(v, p.end_level);
  EXPECT_TRUE(env.idle());
}

// Linear-mode curves at a quarter of each stage (fs 1000 Hz, 1 s stages, so
// 250 samples): attack from 0.2 to 1, decay from 1 to 0.2, release from 0.8 to
// 0.2. A byte beyond the enumeration behaves as the linear curve.
TEST_F(EnvelopeGeneratorTest, LinearModeFollowsEachStagesCurve) {
  struct Case {
    Stage stage;
    uint8_t curve;
    float expected;
  };
  const Case cases[] = {
      {Stage::Attack, 0, 0.6f},     {Stage::Attack, 1, 0.4f},       {Stage::Attack, 2, 0.25f},
      {Stage::Attack, 7, 0.4f},     {Stage::Decay, 0, 0.8f},        {Stage::Decay, 1, 0.95f},
      {Stage::Decay, 2, 0.9875f},   {Stage::Decay, 9, 0.8f},        {Stage::Release, 0, 0.65f},
      {Stage::Release, 1, 0.7625f}, {Stage::Release, 2, 0.790625f}, {Stage::Release, 200, 0.65f},
  };
  for (const auto& c : cases) {
    env.set_sample_rate(1000.0f);
    EnvelopeParams p;
    switch (c.stage) {
      case Stage::Attack:
        p.attack = 1.0f;
        p.start_level = 0.2f;
        p.attack_curve = static_cast<AttackCurve>(c.curve);
        break;
      case Stage::Decay:
        p.decay = 1.0f;
        p.sustain = 0.2f;
        p.decay_curve = static_cast<FallCurve>(c.curve);
        break;
      default:
        p.sustain = 0.8f;
        p.release = 1.0f;
        p.end_level = 0.2f;
        p.release_curve = static_cast<FallCurve>(c.curve);
        break;
    }
    start(p);
    if (c.stage == Stage::Release) envelope_note_off(env);
    ASSERT_EQ(env.stage(), c.stage);
    run(249);
    EXPECT_NEAR(envelope_step(env), c.expected, 2e-5f)
        << "stage " << static_cast<int>(c.stage) << " curve " << int{c.curve};
  }
}

// Exponential mode: each stage closes on its target by the factor
// e^(−k/(time·fs)) per sample and ends once within 0.001 of it (the attack at
// 0.999), landing exactly on the target. The sample counts come from that law.
TEST_F(EnvelopeGeneratorTest, AnalogStagesApproachTheirTargetsExponentially) {
  struct Case {
    Stage stage;
    bool steep;
    double from, to;
  };
  const Case cases[] = {
      {Stage::Attack, false, 0.0, 1.0},  {Stage::Attack, true, 0.0, 1.0},  {Stage::Attack, false, 0.5, 1.0},
      {Stage::Decay, false, 1.0, 0.5},   {Stage::Decay, true, 1.0, 0.5},   {Stage::Decay, false, 1.0, 0.0},
      {Stage::Release, false, 0.8, 0.1}, {Stage::Release, true, 0.8, 0.1},
  };
  for (const auto& c : cases) {
    env.set_sample_rate(1000.0f);
    EnvelopeParams p;
    p.analog = true;
    p.steep = c.steep;
    p.hold = 1.0f;
    if (c.stage == Stage::Attack) {
      p.attack = 1.0f;
      p.start_level = static_cast<float>(c.from);
    } else if (c.stage == Stage::Decay) {
      p.hold = 0.0f;
      p.decay = 1.0f;
      p.sustain = static_cast<float>(c.to);
    } else {
      p.hold = 0.0f;
      p.sustain = static_cast<float>(c.from);
      p.release = 1.0f;
      p.end_level = static_cast<float>(c.to);
    }
    start(p);
    if (c.stage == Stage::Release) envelope_note_off(env);
    ASSERT_EQ(env.stage(), c.stage);

    const double k = c.steep ? 7.0 : 5.0;
    const double per_sample = std::exp(-k / 1000.0);
    const double gap = std::fabs(c.to - c.from);
    const int expected = static_cast<int>(std::ceil(std::log(gap / 0.001) / (k / 1000.0)));
    const std::string what = "stage " + std::to_string(static_cast<int>(c.stage)) + (c.steep ? " steep" : "");

    const float tenth = run(100).back();
    EXPECT_NEAR(tenth, c.to + (c.from - c.to) * std::pow(per_sample, 100), 1e-4) << what;
    const int n = 100 + steps_in(c.stage);
    EXPECT_NEAR(n, expected, 1) << what;
    const float target = c.stage == Stage::Attack ? 1.0f : static_cast<float>(c.to);
    EXPECT_EQ(env.level(), target) << what;
    for (float v : run(10)) ASSERT_EQ(v, target) << what;
  }
}

// With tempo sync the five times are beats of the tempo; without it, or with
// no usable tempo, seconds. A tempo change re-times the rest of a running stage.
TEST_F(EnvelopeGeneratorTest, TempoSyncReadsTimesInBeats) {
  struct Case {
    bool sync;
    float bpm;
    int samples;  // of a linear attack of 1 (beat or second) at 48 kHz
  };
  const Case cases[] = {
      {true, 120.0f, 24000}, {true, 60.0f, 48000}, {true, 0.0f, 48000},
      {true, -90.0f, 48000}, {true, kNaN, 48000},  {false, 120.0f, 48000},
  };
  for (const auto& c : cases) {
    EnvelopeParams p;
    p.attack = 1.0f;
    p.hold = 1.0f;
    p.tempo_sync = c.sync;
    env.set_tempo(c.bpm);
    start(p);
    // Summing the float increment drifts by up to 0.1 % over a long stage.
    EXPECT_NEAR(steps_in(Stage::Attack), c.samples, c.samples / 1000) << c.sync << " " << c.bpm;
  }

  // A delay of half a beat at 120 bpm: a quarter of a second.
  EnvelopeParams p;
  p.delay = 0.5f;
  p.attack = 1.0f;
  p.tempo_sync = true;
  env.set_tempo(120.0f);
  start(p);
  EXPECT_NEAR(steps_in(Stage::Delay), 12000, 1);

  // Half of a one-beat attack at 120 bpm, then the other half at 60 bpm.
  start(p);
  steps_in(Stage::Delay);
  run(12000);
  env.set_tempo(60.0f);
  EXPECT_NEAR(12000 + steps_in(Stage::Attack), 36000, 36);
}

// The note-on walk, from a generator releasing at level 0.75 (or sustaining at
// 0.75 with the gate still open).
TEST_F(EnvelopeGeneratorTest, NoteOnRestartsFromTheDocumentedStageAndLevel) {
  enum Prior { ReleasingAt075, SustainingAt075 };
  struct Case {
    const char* name;
    EnvelopeParams params;
    Prior prior;
    Stage stage;
    float level;
    float attack_progress;
  };
  const auto params = [](auto&& edit) {
    EnvelopeParams p;
    edit(p);
    return p;
  };
  const Case cases[] = {
      {"all times zero", params([](auto& p) { p.sustain = 0.6f; }), ReleasingAt075, Stage::Sustain, 0.6f, 0.0f},
      {"only a decay", params([](auto& p) { p.decay = 0.5f; }), ReleasingAt075, Stage::Decay, 1.0f, 0.0f},
      {"restart", params([](auto& p) { p.attack = 0.2f; }), ReleasingAt075, Stage::Attack, 0.0f, 0.0f},
      {"continue", params([](auto& p) { p.attack = 0.2f, p.retrigger_mode = 1; }), ReleasingAt075, Stage::Attack, 0.75f,
       0.75f},
      {"continue from start 0.5", params([](auto& p) { p.attack = 0.2f, p.retrigger_mode = 1, p.start_level = 0.5f; }),
       ReleasingAt075, Stage::Attack, 0.75f, 0.5f},
      {"continue below start", params([](auto& p) { p.attack = 0.2f, p.retrigger_mode = 1, p.start_level = 0.8f; }),
       ReleasingAt075, Stage::Attack, 0.8f, 0.0f},
      {"continue without attack", params([](auto& p) { p.hold = 0.1f, p.retrigger_mode = 1; }), ReleasingAt075,
       Stage::Hold, 1.0f, 0.0f},
      {"continue into a delay", params([](auto& p) { p.delay = 0.1f, p.attack = 0.2f, p.retrigger_mode = 1; }),
       ReleasingAt075, Stage::Delay, 0.75f, 0.75f},
      {"other retrigger value", params([](auto& p) { p.attack = 0.2f, p.retrigger_mode = 2; }), ReleasingAt075,
       Stage::Attack, 0.0f, 0.0f},
      {"synced delay", params([](auto& p) { p.delay = 0.5f, p.tempo_sync = true; }), ReleasingAt075, Stage::Delay, 0.0f,
       0.0f},
      {"NaN attack counts as none", params([](auto& p) { p.attack = kNaN, p.hold = 0.1f, p.retrigger_mode = 1; }),
       ReleasingAt075, Stage::Hold, 1.0f, 0.0f},
      {"infinite delay counts as none", params([](auto& p) { p.delay = kInf, p.attack = 0.2f; }), ReleasingAt075,
       Stage::Attack, 0.0f, 0.0f},
      {"retrigger while held", params([](auto& p) { p.attack = 0.2f; }), SustainingAt075, Stage::Attack, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    env.reset();
    env.set_tempo(120.0f);
    EnvelopeParams before;
    before.sustain = 0.75f;
    before.release = 1.0f;
    start(before);
    if (c.prior == ReleasingAt075) {
      envelope_note_off(env);
      ASSERT_EQ(env.stage(), Stage::Release);
    }
    ASSERT_EQ(env.level(), 0.75f) << c.name;

    start(c.params);
    EXPECT_TRUE(env.gate()) << c.name;
    EXPECT_EQ(env.stage(), c.stage) << c.name;
    EXPECT_FLOAT_EQ(env.level(), c.level) << c.name;
    EXPECT_FLOAT_EQ(env.attack_progress(), c.attack_progress) << c.name;
    EXPECT_EQ(env.hold_progress(), 0.0f) << c.name;
    EXPECT_EQ(env.decay_progress(), 0.0f) << c.name;
    EXPECT_EQ(env.release_progress(), 0.0f) << c.name;
  }
}

TEST_F(EnvelopeGeneratorTest, FirstSampleAfterANoteOnBelongsToTheFirstStageWithALength) {
  EnvelopeParams p;
  p.sustain = 0.6f;
  start(p);
  EXPECT_EQ(envelope_step(env), 0.6f);

  // A carried level in the delay: the delay holds start_level, is shortened by
  // the carried fraction, and the attack after it starts from progress 0.
  p = {};
  p.delay = 0.01f;  // 480 samples
  p.attack = 0.01f;
  p.attack_curve = AttackCurve::Linear;
  p.hold = 1.0f;
  p.retrigger_mode = 1;
  p.sustain = 0.75f;
  env.set_params(p);
  env.reset();
  EnvelopeParams held;
  held.sustain = 0.75f;
  start(held);
  start(p);
  ASSERT_EQ(env.attack_progress(), 0.75f);
  EXPECT_EQ(envelope_step(env), 0.0f);
  EXPECT_NEAR(1 + steps_in(Stage::Delay), 120, 1);
  EXPECT_EQ(env.attack_progress(), 0.0f);
  EXPECT_NEAR(envelope_step(env), 1.0f / 480.0f, 1e-6f);
}

// Closing the gate in any of the first five stages starts the release from
// the level reached: at once by envelope_note_off, or on the next step with
// gated_release. The release then falls to end_level and goes idle.
TEST_F(EnvelopeGeneratorTest, ReleasesFromAnyStageFromTheLevelReached) {
  const Stage stages[] = {Stage::Delay, Stage::Attack, Stage::Hold, Stage::Decay, Stage::Sustain};
  for (bool analog : {false, true}) {
    for (bool gated : {false, true}) {
      for (Stage stage : stages) {
        const std::string what =
            "stage " + std::to_string(static_cast<int>(stage)) + (gated ? " gated" : "") + (analog ? " analog" : "");
        EnvelopeParams p;
        p.delay = p.attack = p.hold = p.decay = 0.01f;  // 480 samples each
        p.sustain = 0.5f;
        p.start_level = 0.1f;
        p.release = 0.02f;  // 960
        p.end_level = 0.0f;
        p.analog = analog;
        p.gated_release = gated;
        start(p);
        for (int n = 0; env.stage() != stage && n < 100'000; ++n) envelope_step(env);
        ASSERT_EQ(env.stage(), stage) << what << ": never reached";
        run(200);
        ASSERT_EQ(env.stage(), stage) << what;
        float reached = env.level();
        if (stage == Stage::Attack) {
          EXPECT_LT(reached, 0.95f) << what;
        }

        envelope_note_off(env);
        EXPECT_FALSE(env.gate()) << what;
        if (gated) {
          EXPECT_EQ(env.stage(), stage) << what;
          reached = envelope_step(env);
        }
        ASSERT_EQ(env.stage(), Stage::Release) << what;
        EXPECT_EQ(env.release_start_level(), reached) << what;

        float previous = reached;
        int n = 0;
        while (env.stage() == Stage::Release && n < 10'000) {
          const float level = envelope_step(env);
          ASSERT_LE(level, previous) << what << " sample " << n;
          previous = level;
          ++n;
        }
        EXPECT_LE(n, analog ? 1327 : 961) << what;  // e^(−5n/960) below 0.001/reached, or 960 samples
        EXPECT_TRUE(env.idle()) << what;
        EXPECT_EQ(env.level(), 0.0f) << what;

        // A second note-off changes nothing.
        envelope_note_off(env);
        EXPECT_TRUE(env.idle()) << what;
      }
    }
  }
}

TEST_F(EnvelopeGeneratorTest, ReleaseEndsAtOnceWhenEndLevelIsNotBelowTheLevel) {
  for (float end : {0.3f, 0.2f}) {
    EnvelopeParams p;
    p.sustain = 0.2f;
    p.release = 1.0f;
    p.end_level = end;
    start(p);
    envelope_note_off(env);
    EXPECT_EQ(envelope_step(env), end);
    EXPECT_TRUE(env.idle());
  }
  // Without a release time the release ends on its first sample too.
  EnvelopeParams p;
  p.sustain = 0.7f;
  p.end_level = 0.1f;
  start(p);
  envelope_note_off(env);
  EXPECT_EQ(envelope_step(env), 0.1f);
  EXPECT_TRUE(env.idle());
}

// release_tail a: once the level is below a tenth of where the release began,
// the release runs 1 + 9a times faster (fs 1000 Hz, 1 s release from 1 to 0).
TEST_F(EnvelopeGeneratorTest, ReleaseTailSpeedsUpTheLastTenth) {
  struct Case {
    bool analog;
    float tail;
    int samples;
  };
  const Case cases[] = {
      // linear: 900 samples to 0.1, then the last 0.1 at rate 0.001·(1 + 9a)
      {false, 0.0f, 1000},
      {false, 1.0f, 911},
      {false, 0.5f, 919},
      // exponential, k = 5: ln(10)/0.005 samples to 0.1, then ln(100)/(0.005·(1 + 9a))
      {true, 0.0f, 1382},
      {true, 1.0f, 553},
  };
  for (const auto& c : cases) {
    env.set_sample_rate(1000.0f);
    EnvelopeParams p;
    p.release = 1.0f;
    p.release_tail = c.tail;
    p.analog = c.analog;
    start(p);
    envelope_note_off(env);
    EXPECT_NEAR(steps_in(Stage::Release), c.samples, 2) << c.analog << " " << c.tail;
  }
}

// The voice must go idle whatever the times: a NaN or infinite time (also one
// made infinite by the beat conversion) counts as 0, and an unusable sample
// rate as 48 kHz.
TEST_F(EnvelopeGeneratorTest, NonFiniteTimesNeverKeepAVoiceFromGoingIdle) {
  float EnvelopeParams::*const fields[] = {&EnvelopeParams::delay, &EnvelopeParams::attack, &EnvelopeParams::hold,
                                           &EnvelopeParams::decay, &EnvelopeParams::release};
  for (bool analog : {false, true}) {
    for (auto field : fields) {
      for (float bad : {kNaN, kInf, -kInf}) {
        EnvelopeParams p;
        p.delay = p.attack = p.hold = p.decay = p.release = 0.01f;
        p.sustain = 0.5f;
        p.analog = analog;
        p.*field = bad;
        start(p);
        for (float v : run(3000)) ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(env.stage(), Stage::Sustain) << bad;
        envelope_note_off(env);
        steps_in(Stage::Release, 48000);
        EXPECT_TRUE(env.idle()) << analog << " " << bad;
      }
    }
  }

  EnvelopeParams synced;
  synced.release = 1e30f;
  synced.tempo_sync = true;
  env.set_tempo(1e-30f);
  start(synced);
  envelope_note_off(env);
  EXPECT_EQ(steps_in(Stage::Release, 10), 1);

  for (float rate : {kNaN, kInf, 0.0f, -44100.0f}) {
    EnvelopeGenerator e(rate);
    EnvelopeParams p;
    p.attack = 0.01f;
    p.attack_curve = AttackCurve::Linear;
    p.hold = 1.0f;
    e.set_params(p);
    envelope_note_on(e);
    int n = 0;
    while (e.stage() == Stage::Attack && n < 1000) {
      envelope_step(e);
      ++n;
    }
    EXPECT_EQ(n, 480) << rate;
  }
}

// Stages so long that a 32-bit progress (or an exponential factor rounded to
// 1) would stop moving still end: 400 s linear and 1000 s exponential releases
// at 192 kHz.
TEST_F(EnvelopeGeneratorTest, VeryLongStagesStillEnd) {
  env.set_sample_rate(192000.0f);
  EnvelopeParams p;
  p.release = 400.0f;
  start(p);
  envelope_note_off(env);
  EXPECT_LE(steps_in(Stage::Release, 80'000'000), 400 * 192000);
  EXPECT_TRUE(env.idle());

  p.release = 1000.0f;
  p.analog = true;
  p.end_level = 0.5f;
  start(p);
  envelope_note_off(env);
  steps_in(Stage::Release, 20'000'000);
  EXPECT_TRUE(env.idle());
  EXPECT_EQ(env.level(), 0.5f);
}

// The per-sample formulas with every rate, tempo conversion and exponential
// computed afresh on each sample: the generator, which computes them only when
// a setting changes, must give the same levels bit for bit, through random
// settings, setting changes in the middle of stages, tempo changes and gates.
struct ReferenceEnvelope {
  EnvelopeParams p;
  float fs = 48000.0f, bpm = 120.0f;
  float ap = 0, hp = 0, dp = 0, rp = 0, level = 0, rsl = 0;
  Stage stage = Stage::Idle;
  bool gate = false;

  float time(float t) const {
    if (!std::isfinite(t)) return 0.0f;
    if (p.tempo_sync && bpm > 0.0f) t = t * (60.0f / bpm);
    return std::isfinite(t) ? t : 0.0f;
  }
  static float attack_curve(AttackCurve c, float x) {
    return c == AttackCurve::Sqrt ? std::sqrt(x) : c == AttackCurve::Square ? x * x : x;
  }
  static float fall_curve(FallCurve c, float x) {
    return c == FallCurve::Square ? x * x : c == FallCurve::Cube ? x * x * x : x;
  }
  static float e(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
  void release() {
    rsl = level;
    rp = 0;
    stage = Stage::Release;
  }
  void note_on() {
    gate = true;
    stage = Stage::Delay;
    ap = hp = dp = rp = 0;
    if (p.retrigger_mode == 1 && level > p.start_level && p.attack > 0.0f) {
      ap = std::min(1.0f, std::max(0.0f, (level - p.start_level) / (1.0f - p.start_level)));
    } else {
      level = p.start_level;
    }
    if (time(p.delay) > 0) return;
    stage = Stage::Attack;
    if (time(p.attack) > 0) return;
    level = 1;
    stage = Stage::Hold;
    if (time(p.hold) > 0) return;
    stage = Stage::Decay;
    if (time(p.decay) > 0) return;
    level = p.sustain;
    stage = Stage::Sustain;
  }
  void note_off() {
    gate = false;
    if (!p.gated_release && stage != Stage::Release && stage != Stage::Idle) release();
  }
  float step() {
    const float k = p.steep ? 7.0f : 5.0f;
    const float delay = time(p.delay), attack = time(p.attack), hold = time(p.hold), decay = time(p.decay),
                rel = time(p.release);
    switch (stage) {
      case Stage::Delay:
        level = p.start_level;
        if (!gate) {
          release();
        } else if (delay > 0) {
          ap += 1.0f / (fs * delay);
          if (ap >= 1) ap = 0, stage = Stage::Attack;
        } else {
          stage = Stage::Attack;
        }
        break;
      case Stage::Attack:
        if (!gate) {
          release();
        } else if (attack <= 0) {
          ap = 1, level = 1, stage = Stage::Hold;
        } else if (!p.analog) {
          ap += 1.0f / (attack * fs);
          if (ap >= 1) {
            level = 1, stage = Stage::Hold;
          } else {
            level = p.start_level + (1.0f - p.start_level) * attack_curve(p.attack_curve, std::max(ap, 0.0f));
          }
        } else {
          level += (std::max(p.start_level, 1.0f) - level) * (1.0f - e(-k / (attack * fs)));
          if (level >= 0.999f) level = 1, ap = 1, stage = Stage::Hold;
        }
        break;
      case Stage::Hold:
        level = 1;
        if (!gate) {
          release();
        } else if (hold > 0) {
          hp += 1.0f / (fs * hold);
          if (hp >= 1) hp = 1, stage = Stage::Decay;
        } else {
          stage = Stage::Decay;
        }
        break;
      case Stage::Decay: {
        if (!gate) {
          release();
          break;
        }
        const float rate = decay > 0 ? 1.0f / (decay * fs) : 1.0f;
        if (!p.analog) {
          dp += rate;
          if (dp >= 1) {
            level = p.sustain, stage = Stage::Sustain;
          } else {
            level = p.sustain + (1.0f - p.sustain) * (1.0f - fall_curve(p.decay_curve, std::max(dp, 0.0f)));
          }
        } else {
          level = p.sustain + (level - p.sustain) * e(-k * rate);
          if (std::fabs(level - p.sustain) < 0.001f) level = p.sustain, stage = Stage::Sustain;
        }
        break;
      }
      case Stage::Sustain:
        level = p.sustain;
        if (!gate) release();
        break;
      case Stage::Release: {
        if (rel <= 0 || p.end_level >= level) {
          level = p.end_level, stage = Stage::Idle;
          break;
        }
        const float rate = 1.0f / (rel * fs);
        const bool tail = p.release_tail > 0 && level < 0.1f * rsl;
        const float a = 1.0f + 9.0f * p.release_tail;
        if (!p.analog) {
          rp += tail ? rate * a : rate;
          if (rp >= 1) {
            level = p.end_level, stage = Stage::Idle;
          } else {
            level = rsl + (p.end_level - rsl) * fall_curve(p.release_curve, std::max(rp, 0.0f));
          }
        } else {
          level = p.end_level + (level - p.end_level) * (tail ? e(-k * rate * a) : e(-k * rate));
          if (std::fabs(level - p.end_level) < 0.001f) level = p.end_level, stage = Stage::Idle;
        }
        break;
      }
      case Stage::Idle: level = p.end_level; break;
    }
    return level;
  }
};

// The block form gives the levels and leaves the generator as stepping every
// sample does, through every stage and across the steady ones (a sustain
// whose level moved under it, an idle end level, a release after the block).
TEST(EnvelopeProcessBlock, MatchesStepByStep) {
  struct Case {
    const char* what;
    EnvelopeParams p;
    float sustain_later;  // written while the envelope sustains
  };
  EnvelopeParams linear;
  linear.attack = 0.002f, linear.decay = 0.003f, linear.sustain = 0.6f, linear.release = 0.004f;
  EnvelopeParams analog = linear;
  analog.analog = true;
  EnvelopeParams shaped = linear;
  shaped.delay = 0.001f, shaped.hold = 0.001f, shaped.start_level = 0.1f, shaped.end_level = 0.05f;
  shaped.release_tail = 0.5f, shaped.attack_curve = AttackCurve::Linear;
  const Case cases[] = {{"linear", linear, 0.6f},
                        {"linear, sustain moved", linear, 0.3f},
                        {"analog, sustain moved", analog, 0.9f},
                        {"delay, hold, end level, release tail", shaped, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvelopeGenerator stepped(48000.0f), block(48000.0f);
    for (EnvelopeGenerator* e : {&stepped, &block}) {
      e->set_params(c.p);
      envelope_note_on(*e);
    }
    std::vector<float> want, got;
    const auto run = [&](std::size_t n) {
      std::vector<float> out(n);
      envelope_process_block(block, out);
      got.insert(got.end(), out.begin(), out.end());
      for (std::size_t i = 0; i < n; ++i) want.push_back(envelope_step(stepped));
    };
    for (const std::size_t n : {64u, 1u, 37u, 200u, 64u}) run(n);
    EnvelopeParams later = c.p;
    later.sustain = c.sustain_later;
    stepped.set_params(later);
    block.set_params(later);
    for (const std::size_t n : {64u, 64u, 300u}) run(n);
    envelope_note_off(stepped);
    envelope_note_off(block);
    for (const std::size_t n : {50u, 64u, 64u, 200u, 64u}) run(n);
    EXPECT_EQ(got, want);
    EXPECT_EQ(block.stage(), stepped.stage());
    EXPECT_EQ(block.level(), stepped.level());
  }
}

// Settings through every stage and shape: linear and analog, delay and
// hold, an end level, a release tail, sustain 0, all times 0 (straight to
// sustain, straight to idle), a decay whose progress steps near a float's
// last place.
struct EnvelopeCase {
  const char* what;
  EnvelopeParams p;
};
std::vector<EnvelopeCase> stage_walk_cases() {
  EnvelopeParams linear;
  linear.attack = 0.002f, linear.decay = 0.003f, linear.sustain = 0.6f, linear.release = 0.004f;
  EnvelopeParams shaped = linear;
  shaped.delay = 0.001f, shaped.hold = 0.0015f, shaped.start_level = 0.1f, shaped.end_level = 0.05f;
  shaped.attack_curve = AttackCurve::Square, shaped.decay_curve = FallCurve::Cube;
  shaped.release_curve = FallCurve::Square;
  EnvelopeParams analog = shaped;
  analog.analog = true;
  EnvelopeParams tail = linear;
  tail.release_tail = 0.5f, tail.attack_curve = AttackCurve::Linear;
  EnvelopeParams zero_sustain = linear;
  zero_sustain.sustain = 0.0f, zero_sustain.decay_curve = FallCurve::Square;
  EnvelopeParams long_decay = linear;
  long_decay.decay = 1000.0f;
  return {{"linear", linear},
          {"delay, hold, shapes, end level", shaped},
          {"analog", analog},
          {"release tail", tail},
          {"sustain 0", zero_sustain},
          {"all times 0", EnvelopeParams{}},
          {"very long decay", long_decay}};
}

// Advancing by a count leaves the generator as stepping that many samples
// does (stage, level, every progress), through every stage and shape, with
// the gate closed at any point, at counts that end inside a stage, on its
// last sample and across several; envelope_holds says true exactly where
// further steps change nothing.
TEST(EnvelopeAdvance, LeavesTheStateOfSteppingEverySample) {
  std::mt19937 rng(11);
  for (const EnvelopeCase& c : stage_walk_cases()) {
    for (int seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      EnvelopeGenerator stepped(48000.0f), advanced(48000.0f);
      for (EnvelopeGenerator* e : {&stepped, &advanced}) {
        e->set_params(c.p);
        envelope_note_on(*e);
      }
      // The note-off after 0 to 500 samples, then counts of 0 to 120.
      const uint64_t off_at = rng() % 500;
      uint64_t done = 0;
      bool off = false;
      for (int run = 0; run < 60; ++run) {
        const uint64_t n = rng() % 121;
        for (uint64_t i = 0; i < n; ++i) envelope_step(stepped);
        envelope_advance(advanced, n);
        done += n;
        ASSERT_EQ(advanced.stage(), stepped.stage()) << "after " << done;
        ASSERT_EQ(advanced.level(), stepped.level()) << "after " << done;
        ASSERT_EQ(advanced.attack_progress(), stepped.attack_progress());
        ASSERT_EQ(advanced.hold_progress(), stepped.hold_progress());
        ASSERT_EQ(advanced.decay_progress(), stepped.decay_progress());
        ASSERT_EQ(advanced.release_progress(), stepped.release_progress());
        // Holding: the next step returns the level and leaves every field.
        EnvelopeGenerator probe = stepped;
        const float next = envelope_step(probe);
        const bool still = next == stepped.level() && probe.stage() == stepped.stage() &&
                           probe.attack_progress() == stepped.attack_progress() &&
                           probe.hold_progress() == stepped.hold_progress() &&
                           probe.decay_progress() == stepped.decay_progress() &&
                           probe.release_progress() == stepped.release_progress();
        if (envelope_holds(stepped)) {
          EXPECT_TRUE(still) << "after " << done;
        }
        const bool steady = (stepped.stage() == Stage::Sustain && stepped.gate()) || stepped.stage() == Stage::Idle;
        if (steady && stepped.level() == next) {
          EXPECT_TRUE(envelope_holds(stepped)) << "after " << done;
        }
        if (!off && done >= off_at) {
          envelope_note_off(stepped);
          envelope_note_off(advanced);
          off = true;
        }
      }
    }
  }
}

// A run writes the levels stepping writes and leaves the same state; it
// stops right after the step that changes the stage and nowhere else.
TEST(EnvelopeRun, WritesTheLevelsOfSteppingAndStopsAtEachStageChange) {
  std::mt19937 rng(5);
  for (const EnvelopeCase& c : stage_walk_cases()) {
    for (int seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      EnvelopeGenerator stepped(48000.0f), run(48000.0f);
      for (EnvelopeGenerator* e : {&stepped, &run}) {
        e->set_params(c.p);
        envelope_note_on(*e);
      }
      const uint64_t off_at = rng() % 500;
      uint64_t done = 0;
      bool off = false;
      for (int r = 0; r < 80; ++r) {
        const std::size_t n = 1 + rng() % 100;
        const Stage stage = run.stage();
        std::vector<float> got(n, -1.0f);
        const std::size_t wrote = envelope_run(run, got.data(), n);
        ASSERT_GE(wrote, 1u);
        ASSERT_LE(wrote, n);
        for (std::size_t i = 0; i < wrote; ++i) {
          const float want = envelope_step(stepped);
          ASSERT_EQ(got[i], want) << "step " << done + i;
          if (i + 1 < wrote) {
            ASSERT_EQ(stepped.stage(), stage) << "step " << done + i;
          }
        }
        if (wrote < n) {
          EXPECT_NE(run.stage(), stage);
        }
        done += wrote;
        ASSERT_EQ(run.stage(), stepped.stage());
        ASSERT_EQ(run.level(), stepped.level());
        ASSERT_EQ(run.attack_progress(), stepped.attack_progress());
        ASSERT_EQ(run.decay_progress(), stepped.decay_progress());
        ASSERT_EQ(run.release_progress(), stepped.release_progress());
        if (!off && done >= off_at) {
          envelope_note_off(stepped);
          envelope_note_off(run);
          off = true;
        }
      }
    }
  }
}

TEST(EnvelopeGeneratorReference, MatchesThePerSampleFormulasExactly) {
  std::mt19937 rng(20240611);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  const auto a_time = [&] { return chance(0.25) ? 0.0f : uniform(0.0005f, 0.05f); };
  const auto random_params = [&] {
    EnvelopeParams p;
    p.delay = a_time();
    p.attack = a_time();
    p.hold = a_time();
    p.decay = a_time();
    p.release = a_time();
    p.sustain = uniform(0.0f, 1.0f);
    p.start_level = chance(0.5) ? 0.0f : uniform(0.0f, 0.9f);
    p.end_level = chance(0.5) ? 0.0f : uniform(0.0f, 0.3f);
    p.release_tail = chance(0.5) ? 0.0f : uniform(0.0f, 1.0f);
    p.attack_curve = static_cast<AttackCurve>(rng() % 3);
    p.decay_curve = static_cast<FallCurve>(rng() % 3);
    p.release_curve = static_cast<FallCurve>(rng() % 3);
    p.analog = chance(0.5);
    p.retrigger_mode = static_cast<uint8_t>(rng() % 3);
    p.tempo_sync = chance(0.3);
    p.steep = chance(0.5);
    p.gated_release = chance(0.3);
    return p;
  };

  int compared = 0;
  for (int patch = 0; patch < 200; ++patch) {
    const float fs = chance(0.5) ? 48000.0f : 44100.0f;
    EnvelopeGenerator env(fs);
    ReferenceEnvelope ref;
    ref.fs = fs;
    ref.p = random_params();
    env.set_params(ref.p);
    for (int sample = 0; sample < 6000; ++sample) {
      if (sample % 64 == 0) {  // block boundary: events and tempo
        if (chance(0.05)) {
          ref.bpm = uniform(60.0f, 180.0f);
          env.set_tempo(ref.bpm);
        }
        if (chance(0.03)) {
          ref.p = random_params();
          env.set_params(ref.p);
        }
        if (chance(0.08)) {
          ref.note_on();
          envelope_note_on(env);
        } else if (chance(0.06)) {
          ref.note_off();
          envelope_note_off(env);
        }
      }
      const float want = ref.step();
      const float got = envelope_step(env);
      ASSERT_EQ(got, want) << "patch " << patch << " sample " << sample;
      ASSERT_EQ(env.stage(), ref.stage) << "patch " << patch << " sample " << sample;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 200 * 6000);
}

}  // namespace
}  // namespace orvane::dsp
