// The synthesizer engine: construction, the block render (mix, saturation,
// scene LFOs, key-range values, modulation display, pruning), note handling
// by play mode and priority, the sustain pedal, voice stealing from the
// pre-built reserve, host wildcards, and the propagation of settings.
//
// Most cases put voices into a known state by hand (a voice "sounds" when it
// is in use with an open amplitude envelope) and check the engine's own
// decisions: which voice starts, glides, is released (the engine writes the
// release velocity into the voice before releasing it) or is stolen.
#include "plugins/synth/dsp/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dsp/filters/filter.h"
#include "common/dsp/osc/wavetable.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "host/alloc_watch.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;

// Puts a voice into the state of a note on `key`: in use, note set, the Amp
// EG open (and released again when the key is up).
// A voice playing Osc1 through its envelope (and the Amp EG beside it): a
// voice is heard through the envelopes of the sources that play.
void sound(SynthVoice& v, uint8_t key, bool gate = true, uint64_t note_count = 1) {
  v.in_use = true;
  v.gate = gate;
  v.note = key;
  v.note_count = note_count;
  v.settings.osc[0].enabled = true;
  for (const std::size_t k : {kAmpEnv, kOsc1Env}) {
    dsp::envelope_note_on(v.env[k]);
    if (!gate) dsp::envelope_note_off(v.env[k]);
  }
}

bool started_on(const SynthVoice& v, uint8_t key) { return v.in_use && v.gate && v.note == key; }

// Marks every voice's stored release velocity, so that a release by the
// engine shows as the event's velocity replacing the mark.
constexpr float kMark = -7.0f;
void mark_release(SynthEngine& e) {
  for (auto& v : e.voices) v->settings.release_velocity = kMark;
}
bool released(const SynthVoice& v) { return v.settings.release_velocity != kMark; }

struct Engine : ::testing::Test {
  SynthEngine e = new_synth_voices(8, kRate);
  SynthVoice& voice(std::size_t i) { return *e.voices.at(i); }
  void press(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) engine_note_on(e, k, 0.8f);
  }
  void render(std::size_t n) {
    std::vector<float> l(n), r(n);
    render_engine(e, l, r);
  }
};

// ---- Construction ----

TEST(EngineConstruction, PoolReserveAndInitialState) {
  SynthEngine e = new_synth_voices(8, kRate);
  EXPECT_EQ(e.voices.size(), 8u);
  EXPECT_EQ(e.voices.size() + e.reserve.size(), kSynthVoiceCap);
  EXPECT_EQ(e.voice_limit, 8u);
  EXPECT_TRUE(e.held_notes.empty());
  EXPECT_TRUE(e.pedal_notes.empty());
  EXPECT_TRUE(e.voice_left.empty());
  for (const auto& b : e.scene_lfo_buffers) EXPECT_TRUE(b.empty());
  EXPECT_TRUE(std::all_of(e.mod_display.begin(), e.mod_display.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(e.sample_rate, kRate);
  EXPECT_EQ(e.pitch_bend, 0.0f);
  EXPECT_FALSE(e.steal_mode);
  EXPECT_EQ(e.last_note, 0);
  EXPECT_FALSE(e.tuning);
  for (const auto& lfo : e.scene_lfo_states) {
    EXPECT_EQ(lfo.rate, 1.0f);
    EXPECT_EQ(lfo.phase, 0.0f);
    EXPECT_EQ(lfo.tempo, 120.0f);
    EXPECT_EQ(lfo.sync_division, 2);
    EXPECT_TRUE(lfo.gate);  // restarted
  }
  // The held-key lists never reallocate on the audio thread.
  EXPECT_GE(e.held_notes.capacity(), 256u);
  EXPECT_GE(e.pedal_notes.capacity(), 256u);
}

TEST(EngineConstruction, CountsAtTheEdges) {
  SynthEngine empty = new_synth_voices(0, kRate);
  EXPECT_TRUE(empty.voices.empty());
  EXPECT_EQ(empty.voice_limit, 0u);
  SynthEngine huge = new_synth_voices(1000, kRate);
  EXPECT_EQ(huge.voices.size(), kSynthVoiceCap);
  EXPECT_TRUE(huge.reserve.empty());
}

// ---- Render ----

TEST_F(Engine, SilenceIsExactZeroOverWholeViewsAndEmptyPieceChangesNothing) {
  std::vector<float> l(64, 5.0f), r(40, 5.0f);
  e.mod_display.fill(3.0f);
  render_engine(e, std::span<float>(l.data(), 0), r);
  EXPECT_EQ(l[0], 5.0f);
  EXPECT_EQ(e.mod_display[0], 3.0f);

  render_engine(e, l, r);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float x) { return x == 0.0f; }));
  EXPECT_TRUE(std::all_of(e.mod_display.begin(), e.mod_display.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(e.voice_left.size(), 40u);  // only n = min of the two lengths
}

// The scene LFOs advance once per frame. While a route of a sounding voice
// reads them, their buffers hold the frames' values (a shorter piece rewrites
// only its prefix); while nothing reads them they only keep time, so the
// values are the frames' values again once a route listens.
TEST_F(Engine, SceneLfosAdvanceOncePerFrameAndShortPiecesRewriteOnlyTheirPrefix) {
  e.params.scene_lfos[0].amount = 1.0f;
  e.params.scene_lfos[0].rate = 37.0f;
  apply_scene_lfo_settings(e, 0);
  dsp::Lfo reference = e.scene_lfo_states[0];
  std::vector<float> expected(512 + 4 + 512 + 4);
  for (float& x : expected) x = dsp::lfo_process(reference);

  SynthVoice& listener = voice(0);
  sound(listener, 60);
  listener.settings.mod_routes[0] = SynthModRoute{0.5f, 15, 36, 0, true};  // Scene LFO1 to Filter1 cutoff
  render(512);
  render(4);
  const auto& buffer = e.scene_lfo_buffers[0];
  ASSERT_EQ(buffer.size(), 512u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], expected[512 + i]) << i;
  for (std::size_t i = 4; i < 512; ++i) ASSERT_EQ(buffer[i], expected[i]) << i;
  EXPECT_EQ(e.scene_lfo_buffers[5].size(), 512u);

  listener.settings.mod_routes[0].active = false;
  render(512);
  listener.settings.mod_routes[0].active = true;
  render(4);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], expected[1028 + i]) << i;
}

TEST_F(Engine, KeyRangeValuesReachSoundingVoices) {
  struct Case {
    std::vector<uint8_t> held, pedal;
    uint8_t last;
    float low, high, last_value;
  };
  const Case cases[] = {
      {{}, {}, 0, 0.0f, 0.0f, -1.0f},
      {{}, {}, 90, 0.0f, 0.0f, 0.5f},
      {{48, 72}, {}, 72, -0.2f, 0.2f, 0.2f},
      {{72}, {48}, 60, -0.2f, 0.2f, 0.0f},
  };
  for (const Case& c : cases) {
    e.held_notes = c.held;
    e.pedal_notes = c.pedal;
    e.last_note = c.last;
    const EngineKeyRange range = engine_key_range(e);
    EXPECT_FLOAT_EQ(range.key_low, c.low);
    EXPECT_FLOAT_EQ(range.key_high, c.high);
    EXPECT_FLOAT_EQ(range.key_last, c.last_value);
  }
  // A sounding voice gets them at the render, a silent one is not touched.
  sound(voice(2), 60);
  voice(3).key_low = 9.0f;
  render(16);
  EXPECT_FLOAT_EQ(voice(2).key_low, -0.2f);
  EXPECT_FLOAT_EQ(voice(2).key_high, 0.2f);
  EXPECT_FLOAT_EQ(voice(2).key_last, 0.0f);
  EXPECT_EQ(voice(3).key_low, 9.0f);
}

TEST_F(Engine, ModDisplayAveragesTheRenderedVoices) {
  for (int count : {1, 3}) {
    SynthEngine fresh = new_synth_voices(8, kRate);
    for (int i = 0; i < count; ++i) sound(*fresh.voices[i], 60 + i);
    std::vector<float> l(32), r(32);
    render_engine(fresh, l, r);
    std::array<float, kLfoMatrixSize> sum{}, m{};
    for (int i = 0; i < count; ++i) {
      voice_lfo_modulation_matrix(*fresh.voices[i], m);
      for (std::size_t j = 0; j < m.size(); ++j) sum[j] += m[j];
    }
    const float scale = count >= 2 ? 1.0f / static_cast<float>(count) : 1.0f;
    for (std::size_t j = 0; j < sum.size(); ++j) ASSERT_EQ(fresh.mod_display[j], sum[j] * scale) << count << " " << j;
  }
}

TEST(EnginePrune, RemovesOnlySilentVoicesDownToTheLimit) {
  struct Case {
    std::size_t pool, limit;
    std::vector<std::size_t> silent;
    std::size_t expected_pool;
  };
  const Case cases[] = {
      {10, 8, {3, 7}, 8},
      {10, 8, {9}, 9},
      {10, 8, {0, 1, 2, 3}, 8},  // first come, first removed: 0 and 1
      {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
  };
  for (const Case& c : cases) {
    SynthEngine e = new_synth_voices(c.pool, kRate);
    e.voice_limit = c.limit;
    std::vector<SynthVoice*> before;
    for (std::size_t i = 0; i < c.pool; ++i) {
      before.push_back(e.voices[i].get());
      if (std::find(c.silent.begin(), c.silent.end(), i) == c.silent.end()) sound(*e.voices[i], 60);
    }
    const std::size_t reserve_before = e.reserve.size();
    prune_voices(e);
    ASSERT_EQ(e.voices.size(), c.expected_pool);
    EXPECT_EQ(e.reserve.size(), reserve_before + (c.pool - c.expected_pool));
    // The kept voices keep their order.
    std::vector<SynthVoice*> kept;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < c.pool; ++i) {
      const bool is_silent = std::find(c.silent.begin(), c.silent.end(), i) != c.silent.end();
      if (is_silent && removed < c.pool - c.expected_pool) {
        ++removed;
        continue;
      }
      kept.push_back(before[i]);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(e.voices[i].get(), kept[i]);
  }
}

// ---- Note on by play mode ----

TEST_F(Engine, PolyModesStartTheFirstSilentVoice) {
  for (uint8_t mode : {0, 6, 7, 12}) {
    SynthEngine fresh = new_synth_voices(4, kRate);
    fresh.params.play_mode = mode;
    sound(*fresh.voices[0], 50);
    engine_note_on(fresh, 60, 0.5f);
    EXPECT_TRUE(started_on(*fresh.voices[1], 60)) << int(mode);
    EXPECT_EQ(fresh.voices.size(), 4u);
    EXPECT_EQ(fresh.last_note, 60);
    EXPECT_EQ(fresh.held_notes, std::vector<uint8_t>{60});
  }
}

TEST_F(Engine, Mode0RepeatKeyRestartsOrSteals) {
  for (bool repeat : {false, true}) {
    SynthEngine fresh = new_synth_voices(2, kRate);
    fresh.params.repeat_key_mode = repeat;
    sound(*fresh.voices[0], 60, true, 3);
    sound(*fresh.voices[1], 64, true, 3);
    engine_note_on(fresh, 60, 0.5f);
    if (!repeat) {
      EXPECT_EQ(fresh.voices.size(), 2u);
      EXPECT_FALSE(fresh.voices[0]->stolen);
      EXPECT_EQ(fresh.voices[0]->note_count, 4u);  // the same voice restarted
    } else {
      ASSERT_EQ(fresh.voices.size(), 3u);
      EXPECT_TRUE(fresh.voices[0]->stolen);  // smallest count, first in pool order
      EXPECT_FALSE(fresh.voices[0]->gate);
      EXPECT_TRUE(started_on(*fresh.voices[2], 60));
    }
  }
}

TEST_F(Engine, Mode6PrefersTheVoiceHoldingTheKey) {
  e.params.play_mode = 6;
  sound(voice(3), 60, true, 2);
  engine_note_on(e, 60, 0.5f);
  EXPECT_EQ(voice(3).note_count, 3u);
  EXPECT_FALSE(voice(0).in_use);
}

TEST_F(Engine, Mode0SecondPressOfAHeldKeyTakesASecondVoiceAndOneNoteOffReleasesBoth) {
  sound(voice(0), 60);
  sound(voice(1), 60);
  sound(voice(2), 64);
  mark_release(e);
  e.held_notes = {60, 64};
  engine_note_off(e, 60, 0.3f);
  EXPECT_EQ(voice(0).settings.release_velocity, 0.3f);
  EXPECT_EQ(voice(1).settings.release_velocity, 0.3f);
  EXPECT_FALSE(released(voice(2)));
  EXPECT_EQ(e.held_notes, std::vector<uint8_t>{64});
}

TEST_F(Engine, Mode7ReleasesOnlyTheLastVoiceHoldingTheKey) {
  e.params.play_mode = 7;
  sound(voice(1), 60);
  sound(voice(4), 60);
  mark_release(e);
  engine_note_off(e, 60, 0.4f);
  EXPECT_FALSE(released(voice(1)));
  EXPECT_TRUE(released(voice(4)));
}

TEST_F(Engine, MonoModesUseTheFirstVoice) {
  // Mode 1: every note restarts voice 0; a note-off releases it whatever its key.
  e.params.play_mode = 1;
  press({60, 64});
  EXPECT_TRUE(started_on(voice(0), 64));
  EXPECT_FALSE(voice(1).in_use);
  sound(voice(0), 64);
  mark_release(e);
  engine_note_off(e, 60, 0.2f);
  EXPECT_TRUE(released(voice(0)));
}

TEST_F(Engine, LegatoModesGlideInsteadOfRestarting) {
  for (uint8_t mode : {2, 3, 4, 5}) {
    SynthEngine fresh = new_synth_voices(4, kRate);
    fresh.params.play_mode = mode;
    sound(*fresh.voices[0], 60, true, 1);
    fresh.held_notes = {60};
    engine_note_on(fresh, 67, 0.25f);
    const SynthVoice& v = *fresh.voices[0];
    EXPECT_EQ(v.note, 67) << int(mode);
    EXPECT_EQ(v.velocity, 0.25f);
    EXPECT_EQ(v.note_count, 1u);  // not restarted
    EXPECT_EQ(v.target_freq, dsp::note_to_frequency(*v.scale, v.scale_root, 67));
  }
}

TEST_F(Engine, NextHeldNoteByPriority) {
  e.held_notes = {60, 67, 64};
  const uint8_t expected[] = {64, 67, 60, 64, 67, 60, 67, 67};
  for (uint8_t p = 0; p < 8; ++p) {
    e.params.priority = p;
    EXPECT_EQ(next_held_note(e), expected[p]) << int(p);
  }
  e.held_notes.clear();
  e.last_note = 42;
  EXPECT_EQ(next_held_note(e), 42);
}

TEST_F(Engine, GlideBackToTheKeyThePriorityChooses) {
  struct Case {
    uint8_t mode, priority, expected;
  };
  // Keys 60, 67, 64 pressed, 64 released: the latest remaining is 67.
  for (const Case c : {Case{2, 0, 67}, Case{2, 2, 60}, Case{4, 1, 67}, Case{4, 2, 60}, Case{5, 3, 67}}) {
    SynthEngine fresh = new_synth_voices(4, kRate);
    fresh.params.play_mode = c.mode;
    fresh.params.priority = c.priority;
    sound(*fresh.voices[0], 64);
    fresh.held_notes = {60, 67, 64};
    mark_release(fresh);
    engine_note_off(fresh, 64, 0.5f);
    EXPECT_EQ(fresh.voices[0]->note, c.expected) << int(c.mode) << "/" << int(c.priority);
    EXPECT_FALSE(released(*fresh.voices[0]));
  }
}

TEST_F(Engine, Mode3ReleasesOnlyWhenNoKeyRemains) {
  e.params.play_mode = 3;
  sound(voice(0), 64);
  e.held_notes = {60, 64};
  mark_release(e);
  engine_note_off(e, 64, 0.5f);
  EXPECT_FALSE(released(voice(0)));
  engine_note_off(e, 60, 0.5f);
  EXPECT_TRUE(released(voice(0)));
}

// ---- Sustain pedal ----

TEST_F(Engine, PedalHoldsReleasedKeysUntilItGoesUp) {
  sound(voice(0), 60);
  e.held_notes = {60};
  set_sustain_pedal(e, 1.0f);
  mark_release(e);
  engine_note_off(e, 60, 0.7f);
  EXPECT_FALSE(released(voice(0)));
  EXPECT_EQ(e.pedal_notes, std::vector<uint8_t>{60});
  EXPECT_EQ(voice(5).settings.sustain_pedal, 1.0f);
  set_sustain_pedal(e, 0.3f);
  EXPECT_EQ(voice(0).settings.release_velocity, 0.0f);
  EXPECT_TRUE(e.pedal_notes.empty());
}

TEST_F(Engine, PedalUpThreshold) {
  struct Case {
    float from, to;
    bool releases;
  };
  for (const Case c : {Case{0.6f, 0.5f, true}, Case{0.5f, 0.4f, false}, Case{1.0f, 0.9f, false}}) {
    SynthEngine fresh = new_synth_voices(4, kRate);
    sound(*fresh.voices[0], 60);
    fresh.params.sustain_pedal = c.from;
    fresh.pedal_notes = {60};
    mark_release(fresh);
    set_sustain_pedal(fresh, c.to);
    EXPECT_EQ(released(*fresh.voices[0]), c.releases) << c.from << "->" << c.to;
  }
}

TEST_F(Engine, MonoPedalModeGlidesBackUnderThePedal) {
  for (bool pedal_mode : {true, false}) {
    SynthEngine fresh = new_synth_voices(4, kRate);
    fresh.params.play_mode = 4;
    fresh.params.pedal_mode = pedal_mode;
    set_sustain_pedal(fresh, 1.0f);
    sound(*fresh.voices[0], 64);
    fresh.held_notes = {60, 64};
    engine_note_off(fresh, 64, 0.5f);
    if (pedal_mode) {
      EXPECT_EQ(fresh.voices[0]->note, 60);
      EXPECT_TRUE(fresh.pedal_notes.empty());
    } else {
      EXPECT_EQ(fresh.voices[0]->note, 64);
      EXPECT_EQ(fresh.pedal_notes, std::vector<uint8_t>{64});
    }
  }
}

// ---- Stealing ----

TEST(EngineSteal, VictimByStealModeAndCount) {
  struct Case {
    bool steal_mode;
    uint64_t count_a, count_b;
    std::size_t victim;
  };
  // A: released but still sounding; B: key held.
  for (const Case c : {Case{true, 5, 2, 0}, Case{false, 5, 2, 1}, Case{false, 3, 3, 0}}) {
    SynthEngine e = new_synth_voices(2, kRate);
    e.steal_mode = c.steal_mode;
    e.params.play_mode = 7;
    sound(*e.voices[0], 50, false, c.count_a);
    sound(*e.voices[1], 52, true, c.count_b);
    engine_note_on(e, 70, 0.9f);
    ASSERT_EQ(e.voices.size(), 3u);
    EXPECT_TRUE(e.voices[c.victim]->stolen);
    EXPECT_FALSE(e.voices[c.victim]->gate);
    EXPECT_EQ(e.voices[c.victim]->steal_fade, 1.0f);
    EXPECT_FALSE(e.voices[1 - c.victim]->stolen);
    EXPECT_FALSE(e.voices[c.victim]->env[kAmpEnv].gate());
    EXPECT_TRUE(started_on(*e.voices[2], 70));
  }
}

// A voice already fading out frees nothing when it is taken again, so a steal
// passes over it while another voice sounds, even one that started more
// notes; only when every voice fades does the first of them restart its fade.
TEST(EngineSteal, AVoiceAlreadyFadingIsTakenAgainOnlyWhenAllAre) {
  for (const bool both_fading : {false, true}) {
    SCOPED_TRACE(both_fading);
    SynthEngine e = new_synth_voices(2, kRate);
    e.params.play_mode = 7;
    sound(*e.voices[0], 50, false, 1);
    e.voices[0]->stolen = true;
    e.voices[0]->steal_fade = 0.3f;
    sound(*e.voices[1], 52, true, 5);
    e.voices[1]->stolen = both_fading;
    e.voices[1]->steal_fade = 0.6f;
    engine_note_on(e, 70, 0.9f);
    const std::size_t victim = both_fading ? 0 : 1;
    EXPECT_TRUE(e.voices[victim]->stolen);
    EXPECT_EQ(e.voices[victim]->steal_fade, 1.0f);
    EXPECT_EQ(e.voices[1 - victim]->steal_fade, 1 - victim == 0 ? 0.3f : 0.6f) << "the other fade goes on";
    EXPECT_TRUE(started_on(*e.voices.back(), 70));
  }
}

// Notes struck together, before any fade ends: each steal takes a voice that
// still sounds, so the keys that sound after the fades are exactly as many as
// the polyphony, the last ones struck.
TEST(EngineSteal, NotesStruckTogetherSoundNoMoreKeysThanThePolyphony) {
  for (const uint64_t polyphony : {8u, 15u, 31u}) {
    for (const bool steal_mode : {false, true}) {
      SCOPED_TRACE(testing::Message() << "polyphony " << polyphony << " steal mode " << steal_mode);
      SynthEngine e = new_synth_voices(polyphony, kRate, 512);
      e.steal_mode = steal_mode;
      apply_synth_settings(e);
      for (int k = 0; k < 32; ++k) engine_note_on(e, static_cast<uint8_t>(40 + k), 0.8f);
      std::vector<float> l(512), r(512);
      render_engine(e, l, r);  // the 5 ms fades end within the piece
      std::vector<int> keys;
      for (const auto& v : e.voices)
        if (voice_is_sounding(*v)) keys.push_back(v->note);
      std::sort(keys.begin(), keys.end());
      std::vector<int> last;
      for (uint64_t k = 32 - polyphony; k < 32; ++k) last.push_back(static_cast<int>(40 + k));
      EXPECT_EQ(keys, last);
    }
  }
}

TEST(EngineSteal, NewVoiceTakesEngineBendTempoAndSettings) {
  SynthEngine e = new_synth_voices(1, kRate);
  e.params.play_mode = 7;
  set_engine_tempo(e, 90.0f);
  e.params.lfos[0].sync_mode = true;
  e.reserve.back()->lfo[0].sync_mode = dsp::LfoSyncMode::Tempo;
  set_engine_pitch_bend(e, 0.5f);
  e.reserve.back()->bend = 0.0f;
  e.reserve.back()->note_count = 17;  // a recycled voice starts its count afresh
  sound(*e.voices[0], 40);
  engine_note_on(e, 41, 1.0f);
  ASSERT_EQ(e.voices.size(), 2u);
  const SynthVoice& v = *e.voices[1];
  EXPECT_EQ(v.bend, 0.5f);
  EXPECT_EQ(v.tempo, 90.0f);
  EXPECT_EQ(v.env[kAmpEnv].tempo_bpm(), 90.0f);
  EXPECT_EQ(v.lfo[0].tempo, 90.0f);
  EXPECT_EQ(v.note_count, 1u);
}

TEST(EngineSteal, FullCapRestartsTheVictimInPlace) {
  SynthEngine e = new_synth_voices(kSynthVoiceCap, kRate);
  e.params.play_mode = 7;
  for (std::size_t i = 0; i < e.voices.size(); ++i) sound(*e.voices[i], 30 + i, true, i == 5 ? 1 : 9);
  engine_note_on(e, 100, 1.0f);
  EXPECT_EQ(e.voices.size(), kSynthVoiceCap);
  for (const auto& v : e.voices) EXPECT_FALSE(v->stolen);
  EXPECT_TRUE(started_on(*e.voices[5], 100));
}

TEST(EngineSteal, StealsAndRenderDoNotAllocateAfterConstruction) {
  SynthEngine e = new_synth_voices(2, kRate, 256);
  e.params.play_mode = 7;
  apply_synth_settings(e);
  std::vector<float> l(256), r(256);
  testhost::AllocWatch::begin_counting();
  for (int round = 0; round < 200; ++round) {
    for (auto& v : e.voices)
      if (!v->stolen) sound(*v, 40);
    engine_note_on(e, static_cast<uint8_t>(40 + round % 50), 0.5f);
    engine_note_off(e, static_cast<uint8_t>(40 + round % 50), 0.5f);
    // Let the stolen voices finish their fade, as the voice render does.
    for (auto& v : e.voices)
      if (v->stolen) v->in_use = false;
    render_engine(e, l, r);
  }
  const std::size_t allocations = testhost::AllocWatch::end_counting();
  EXPECT_EQ(allocations, 0u);
  EXPECT_LE(e.voices.size() + e.reserve.size(), kSynthVoiceCap);
}

// ---- Real time ----

// Every value of every parameter that selects a state, one change per block,
// propagated into the voices the way the processor's refresh propagates it:
// each oscillator's Type through all thirteen kinds, every Tuning Scale and
// Root Note and a Scala scale in and out, every type of both filters and of
// the noise filter (the combs too), oversampling on and off, the wavetable
// selectors and the custom wavetable in and out, the pool growing from the
// reserve and a full reconfiguration. All 64 voices are built, 8 notes are
// held and the rest of the voices wait in the reserve, which every change
// reaches too. Nothing allocates or frees on the way, not even the first
// time a value is chosen.
TEST(EngineRealTime, NoParameterValueAllocatesOrFrees) {
  SynthEngine e = new_synth_voices(8, kRate, 128);
  ASSERT_EQ(e.voices.size() + e.reserve.size(), kSynthVoiceCap);
  // What the processor keeps alive for the voices: a Scala file's scale (the
  // scale library) and a custom wavetable (the engine's user table).
  auto scala = std::make_shared<const dsp::TuningScale>(dsp::TuningScale{"scala", {0.0f, 350.0f, 700.0f, 1200.0f}, 57});
  auto custom = std::make_unique<dsp::Wavetable>();
  custom->set_dimensions(256, 4);
  for (int f = 0; f < 4; ++f) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::sin(0.0245f * (f + 1) * static_cast<float>(i));
    custom->frames.push_back(frame);
  }
  dsp::wavetable_build_levels(*custom);
  e.user_wavetables[2] = dsp::wavetable_share(std::move(custom));

  SynthParams& p = e.params;
  p.filter1.enabled = true;
  p.filter2.enabled = true;
  p.filter1.cutoff = 800.0f;
  p.filter2.cutoff = 3000.0f;
  p.noise.enabled = true;
  p.noise.level = 0.3f;
  p.noise.filter_on = true;
  p.noise.unison = 8;
  for (auto& o : p.osc) o.unison_voices = 16;
  apply_synth_settings(e);
  for (uint8_t k : {48, 52, 55, 59, 62, 65, 69, 72}) engine_note_on(e, k, 0.9f);

  const auto oscillators = [](SynthEngine& en) {
    engine_for_each_voice(en, [&](SynthVoice& v) { voice_update_oscillators(v, en.params); });
    apply_wavetables(en);
  };
  const auto tuning = [](SynthEngine& en) {
    engine_for_each_voice(en, [&](SynthVoice& v) { voice_update_tuning(v, en.params); });
  };
  // The changes, made before counting (a std::function may allocate when it
  // is built, never when it is called).
  std::vector<std::pair<std::string, std::function<void(SynthEngine&)>>> changes;
  const auto add = [&](std::string name, std::function<void(SynthEngine&)> f) {
    changes.emplace_back(std::move(name), std::move(f));
  };
  for (std::size_t n = 0; n < kSynthOscCount; ++n) {
    for (dsp::OscillatorKind kind : dsp::kOscillatorKinds) {
      add("osc" + std::to_string(n + 1) + " " + std::string(dsp::oscillator_kind_label(kind)), [=](SynthEngine& en) {
        en.params.osc[n].kind = static_cast<uint8_t>(kind);
        oscillators(en);
      });
    }
    for (uint8_t selector : {11, 3, 11, 0}) {  // the custom wavetable in and out
      add("osc" + std::to_string(n + 1) + " wavetable " + std::to_string(selector), [=](SynthEngine& en) {
        en.params.osc[n].kind =
            static_cast<uint8_t>(n == 1 ? dsp::OscillatorKind::Window : dsp::OscillatorKind::Wavetable);
        en.params.osc[n].wavetable = selector;
        oscillators(en);
      });
    }
  }
  for (uint8_t scale = 0; scale <= 11; ++scale) {
    add("tuning scale " + std::to_string(scale), [=](SynthEngine& en) {
      en.params.tuning_scale = scale;
      en.params.root_note = static_cast<uint8_t>(55 + scale);
      tuning(en);
    });
  }
  add("scala scale in", [=](SynthEngine& en) {
    en.params.custom_scale = scala;
    tuning(en);
  });
  add("scala scale out", [=](SynthEngine& en) {
    en.params.custom_scale.reset();
    tuning(en);
  });
  const std::size_t type_count = dsp::kFilterTypeCodes.size();
  for (std::size_t t = 0; t < type_count; ++t) {
    // Filter 2 and the noise filter walk the list in other orders, so every
    // pair of neighbouring types meets in some filter.
    const auto code1 = static_cast<uint8_t>(dsp::kFilterTypeCodes[t]);
    const auto code2 = static_cast<uint8_t>(dsp::kFilterTypeCodes[type_count - 1 - t]);
    const auto code3 = static_cast<uint8_t>(dsp::kFilterTypeCodes[(7 * t) % type_count]);
    add("filter types " + std::to_string(code1) + " " + std::to_string(code2) + " " + std::to_string(code3),
        [=](SynthEngine& en) {
          en.params.filter1.filter_type = code1;
          en.params.filter2.filter_type = code2;
          en.params.noise.filter_type = code3;
          engine_for_each_voice(en, [&](SynthVoice& v) {
            apply_filter1_settings(v, en.params);
            apply_filter2_settings(v, en.params);
          });
          apply_noise_settings(en);
        });
    for (bool oversample : {false, true}) {
      add("oversample " + std::to_string(oversample), [=](SynthEngine& en) {
        en.params.oversample = oversample;
        engine_for_each_voice(en, [&](SynthVoice& v) { v.settings.oversample = oversample; });
      });
    }
  }
  add("polyphony 32", [](SynthEngine& en) { engine_set_polyphony(en, 32); });
  add("full reconfiguration", [](SynthEngine& en) {
    en.params.osc[0].kind = static_cast<uint8_t>(dsp::OscillatorKind::String);
    en.params.osc[1].kind = static_cast<uint8_t>(dsp::OscillatorKind::Alias);
    en.params.filter1.filter_type = static_cast<uint8_t>(dsp::FilterTypeCode::CombPlus);
    en.params.tuning_scale = 5;
    apply_synth_settings(en);
  });

  std::vector<float> l(128), r(128);
  render_engine(e, l, r);  // warm-up: one block
  float peak = 0.0f;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [name, change] : changes) {
      testhost::AllocWatch::begin_counting();
      change(e);
      render_engine(e, l, r);
      testhost::AllocWatch::end_counting();
      ASSERT_EQ(testhost::AllocWatch::allocations(), 0u) << name << " (" << testhost::AllocWatch::mechanism() << ")";
      ASSERT_EQ(testhost::AllocWatch::frees(), 0u) << name << " (" << testhost::AllocWatch::mechanism() << ")";
      for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << name;
        peak = std::max(peak, std::fabs(l[i]));
      }
    }
  }
  EXPECT_GT(peak, 0.0f);
  EXPECT_EQ(e.voices.size() + e.reserve.size(), kSynthVoiceCap);
}

// ---- Host wildcards ----

TEST_F(Engine, WildcardNoteOffReleasesEveryVoice) {
  sound(voice(0), 60);
  sound(voice(1), 64);
  sound(voice(2), 67);
  sound(voice(3), 70);  // a voice whose key left the list already
  e.held_notes = {60, 64, 67};
  mark_release(e);
  engine_note_off_match(e, kAnyKey, 0.25f);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(voice(i).settings.release_velocity, 0.25f) << i;
  EXPECT_TRUE(e.held_notes.empty());

  // Under the pedal every key waits for the pedal instead.
  SynthEngine held = new_synth_voices(4, kRate);
  sound(*held.voices[0], 60);
  held.held_notes = {60, 62};
  set_sustain_pedal(held, 1.0f);
  mark_release(held);
  engine_note_off_match(held, kAnyKey, 0.25f);
  EXPECT_FALSE(released(*held.voices[0]));
  EXPECT_EQ(held.pedal_notes, (std::vector<uint8_t>{60, 62}));
}

TEST_F(Engine, ChokeFadesOutMatchingVoices) {
  sound(voice(0), 60);
  sound(voice(1), 64);
  e.held_notes = {60, 64};
  e.pedal_notes = {64};
  engine_note_choke(e, 64);
  EXPECT_FALSE(voice(0).stolen);
  EXPECT_TRUE(voice(1).stolen);
  EXPECT_EQ(e.held_notes, std::vector<uint8_t>{60});
  EXPECT_TRUE(e.pedal_notes.empty());
  engine_note_choke(e, kAnyKey);
  EXPECT_TRUE(voice(0).stolen);
  EXPECT_FALSE(voice(0).gate);
  EXPECT_TRUE(e.held_notes.empty());
  EXPECT_FALSE(voice(2).stolen);  // silent voices are left alone
}

// ---- Propagation ----

TEST_F(Engine, FlavorTypeSelectsTheFilterOfEveryVoice) {
  for (const auto& row : {std::pair{2, 3}, std::pair{3, 1}}) {
    const int type = row.first, filter = row.second;  // captured below: no structured binding
    e.params.flavor_type = static_cast<uint8_t>(type);
    e.params.flavor_cutoff = 1234.0f;
    apply_flavor_settings(e);
    engine_for_each_voice(e, [&](SynthVoice& v) {
      EXPECT_EQ(v.settings.flavor_type, type);
      for (const auto& stage : v.flavor) {
        EXPECT_EQ(static_cast<int>(dsp::filter_type(stage.left)), filter);
        EXPECT_EQ(static_cast<int>(dsp::filter_type(stage.right)), filter);
        EXPECT_EQ(stage.cutoff, 1234.0f);
        EXPECT_EQ(stage.mode, type);
      }
    });
  }
}

TEST_F(Engine, SceneLfoSettingsAreClamped) {
  SynthLfoParams& p = e.params.scene_lfos[2];
  p.rate = 0.0005f;
  p.deform = 1.5f;
  p.start_phase = -0.2f;
  p.amount = 0.4f;
  e.scene_lfo_states[2].phase = 0.3f;
  apply_synth_settings(e);
  const dsp::Lfo& lfo = e.scene_lfo_states[2];
  EXPECT_EQ(lfo.rate, 0.001f);
  EXPECT_EQ(lfo.deform, 1.0f);
  EXPECT_EQ(lfo.start_phase, 0.0f);
  EXPECT_EQ(lfo.amount, 0.4f);
  EXPECT_EQ(lfo.phase, 0.3f);  // running state untouched
}

TEST_F(Engine, TempoResyncsVoiceLfosButNotSceneLfos) {
  voice(0).lfo[0].sync_mode = dsp::LfoSyncMode::Tempo;
  voice(0).lfo[0].sync_division = 2;
  voice(0).lfo[1].sync_mode = dsp::LfoSyncMode::Tempo;
  voice(0).lfo[1].sync_division = 6;
  voice(0).lfo[2].rate = 3.0f;  // free-running: rate kept
  set_engine_tempo(e, 90.0f);
  EXPECT_FLOAT_EQ(voice(0).lfo[0].rate, 1.5f);
  EXPECT_EQ(voice(0).lfo[2].rate, 3.0f);
  EXPECT_EQ(voice(7).env[kFilterEnv].tempo_bpm(), 90.0f);
  EXPECT_EQ(e.scene_lfo_states[0].tempo, 120.0f);
  set_engine_tempo(e, 0.5f);
  EXPECT_EQ(voice(0).lfo[1].rate, 0.001f);
}

TEST_F(Engine, WavetableSelection) {
  e.params.osc[0].wavetable = 11;  // user slot, empty
  e.params.osc[1].wavetable = 0;
  e.params.osc[2].wavetable = 11;
  e.user_wavetables[2] = dsp::builtin_wavetable(4);
  apply_wavetables(e);
  engine_for_each_voice(e, [&](SynthVoice& v) {
    EXPECT_FALSE(v.osc_tables[0]);
    EXPECT_EQ(v.osc_tables[1], dsp::builtin_wavetable(0));
    EXPECT_EQ(v.osc_tables[2], e.user_wavetables[2]);
  });
  EXPECT_TRUE(dsp::wavetable_bank_ready());  // prepared at construction
}

TEST_F(Engine, PolyphonyGrowsFromTheReserveAndNeverShrinks) {
  set_engine_pitch_bend(e, -0.25f);
  EXPECT_FALSE(engine_set_polyphony(e, 0));
  EXPECT_EQ(e.voice_limit, 1u);
  EXPECT_EQ(e.voices.size(), 8u);
  EXPECT_TRUE(engine_set_polyphony(e, 31));
  EXPECT_EQ(e.voices.size(), 31u);
  EXPECT_EQ(e.voices.size() + e.reserve.size(), kSynthVoiceCap);
  EXPECT_EQ(voice(30).bend, -0.25f);
  EXPECT_FALSE(engine_set_polyphony(e, 4));
  EXPECT_EQ(e.voice_limit, 4u);
  EXPECT_EQ(e.voices.size(), 31u);
  engine_set_polyphony(e, 500);
  EXPECT_EQ(e.voice_limit, kSynthMaxPolyphony);
}

// ---- Audible behaviour ----

TEST_F(Engine, ANoteSoundsAndTheMixStaysWithinUnity) {
  apply_synth_settings(e);
  for (uint8_t k : {48, 52, 55, 60, 64, 67, 72, 76}) engine_note_on(e, k, 1.0f);
  std::vector<float> l(4096), r(4096);
  render_engine(e, l, r);
  float peak = 0.0f;
  for (std::size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
  EXPECT_GT(peak, 0.0f);
  EXPECT_LE(peak, 1.0f);
  for (uint8_t k : {48, 52, 55, 60, 64, 67, 72, 76}) engine_note_off(e, k, 0.0f);
  for (int i = 0; i < 200; ++i) render_engine(e, l, r);
  EXPECT_TRUE(std::all_of(e.voices.begin(), e.voices.end(), [](const auto& v) { return voice_is_silent(*v); }));
}

}  // namespace
}  // namespace orvane::synth
