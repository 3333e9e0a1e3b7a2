// The kick through the real orvane.clap, driven like a DAW drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "plugins/kick/shared_state.h"
#include "plugins/kick/state.h"

namespace orvane::testhost {
namespace {

constexpr uint32_t kBlock = 256;

struct Kick {
  std::unique_ptr<Module> module;
  Host host;
  std::unique_ptr<Instance> inst;
  std::vector<Channels> ins, outs{Channels(1, std::vector<float>(4096))};

  Kick() {
    auto m = Module::load(ORVANE_MODULE_PATH);
    EXPECT_TRUE(m) << m.error();
    module = std::move(*m);
    inst = Instance::create(*module, host, "com.orvane.kick");
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(48000.0, 1, 4096));
    EXPECT_TRUE(inst->start_processing());
  }

  // Renders `blocks` blocks, the events going to the first one.
  std::vector<float> play(size_t blocks, const InputQueue* events = nullptr, uint32_t frames = kBlock) {
    std::vector<float> out;
    for (size_t b = 0; b < blocks; ++b) {
      inst->process_block(frames, ins, outs, b == 0 ? events : nullptr);
      out.insert(out.end(), outs[0][0].begin(), outs[0][0].begin() + frames);
    }
    return out;
  }

  std::string save() {
    OutStream out;
    EXPECT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    return {out.bytes().begin(), out.bytes().end()};
  }
  bool load(const std::string& text) {
    InStream in(text);
    return inst->state()->load(inst->plugin(), in.clap());
  }
};

size_t first_sound(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != 0.0f) return i;
  return x.size();
}
size_t last_sound(const std::vector<float>& x) {
  for (size_t i = x.size(); i > 0; --i)
    if (x[i - 1] != 0.0f) return i - 1;
  return 0;
}

// A hit starts at its event's frame, whatever the block size, and the default
// instrument plays 300 ms: 14,400 samples at 48 kHz.
TEST(KickHost, NoteStartsAtItsFrameAndPlaysItsLength) {
  Kick k;
  InputQueue in;
  in.push(note_on_event(36, 1.0, 100));
  const std::vector<float> out = k.play(70, &in);
  EXPECT_GE(first_sound(out), 100u);
  EXPECT_LE(first_sound(out), 101u);  // a sine from phase 0 starts at 0
  EXPECT_LT(last_sound(out), 100u + 14400u);
  EXPECT_GT(last_sound(out), 100u + 14400u - 100u);

  // The same note in 64-frame blocks lands on the same sample.
  Kick small;
  InputQueue later;
  later.push(note_on_event(36, 1.0, 36));  // frame 100 = block 1, frame 36
  std::vector<float> out2 = small.play(1, nullptr, 64);
  const std::vector<float> rest = small.play(300, &later, 64);
  out2.insert(out2.end(), rest.begin(), rest.end());
  for (size_t i = 0; i < 14600; ++i) ASSERT_EQ(out[i], out2[i]) << i;
}

// A note-off fades the hit linearly over 30 ms (1,440 samples at 48 kHz); a
// MIDI note-on of velocity 0 is a note-off too, and so is a CLAP note-off
// for key −1 (every key).
TEST(KickHost, NoteOffFadesOverTheDecay) {
  Kick ref;
  InputQueue on;
  on.push(note_on_event(36, 1.0, 0));
  const std::vector<float> full = ref.play(40, &on);

  enum class Off { clap, clap_wildcard, midi_velocity_0 };
  for (const Off kind : {Off::clap, Off::clap_wildcard, Off::midi_velocity_0}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Kick k;
    InputQueue first, off;
    first.push(note_on_event(36, 1.0, 0));
    const uint32_t at = 2000 - 7 * kBlock;
    if (kind == Off::midi_velocity_0) {
      off.push(midi_event(0x90, 36, 0, at));
    } else if (kind == Off::clap_wildcard) {
      off.push(note_off_event(-1, 0.0, at, -1));  // key and channel −1: every note
    } else {
      off.push(note_off_event(36, 0.0, at));
    }
    std::vector<float> out = k.play(7, &first);
    const std::vector<float> rest = k.play(33, &off);
    out.insert(out.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], full[i]) << i;
    for (size_t j = 0; j < 1440; ++j) {
      const float gain = 1.0f - static_cast<float>(j) / 1440.0f;
      ASSERT_EQ(out[2000 + j], full[2000 + j] * gain) << j;
    }
    for (size_t i = 2000 + 1440; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
}

// Humanizer Timing holds each hit back by a random 0 to its value in ms.
TEST(KickHost, HumanizerTimingDelaysHitsWithinItsRange) {
  Kick k;
  InputQueue timing;
  timing.push(param_value_event(1, 20.0));  // 20 ms = 960 samples
  k.play(1, &timing);
  std::vector<size_t> onsets;
  for (int hit = 0; hit < 6; ++hit) {
    InputQueue note;
    note.push(note_on_event(36, 1.0, 0));
    const std::vector<float> out = k.play(8, &note);
    // The previous hit (300 ms) ended long before: 8 blocks of 256 are 2,048.
    onsets.push_back(first_sound(out));
    k.play(60);
  }
  for (size_t o : onsets) {
    EXPECT_LE(o, 961u);
  }
  EXPECT_GT(*std::max_element(onsets.begin(), onsets.end()), *std::min_element(onsets.begin(), onsets.end()));
}

// Key Min, Key Max and MIDI Channel name the notes: a host change of one
// reaches the host's note-name `changed` on its main thread, never on the
// audio thread; a Length change does not.
TEST(KickHost, KeyRangeEventTellsTheHostOnItsMainThread) {
  Kick k;
  k.inst->pump_main_thread();
  k.host.clear_calls();
  InputQueue length;
  length.push(param_value_event(124 * 2 + 3, 120.0));
  k.play(1, &length);
  k.inst->pump_main_thread();
  EXPECT_TRUE(k.host.calls_of(HostCallKind::note_name_changed).empty());

  InputQueue key_max;
  key_max.push(param_value_event(124 * 2 + 9, 40.0));  // Inst 2 Key Max
  k.play(1, &key_max);
  EXPECT_TRUE(k.host.calls_of(HostCallKind::note_name_changed).empty());
  k.inst->pump_main_thread();
  EXPECT_EQ(k.host.calls_of(HostCallKind::note_name_changed).size(), 1u);
  EXPECT_TRUE(k.host.all_on_main_thread({HostCallKind::note_name_changed}));
}

// A kit with drawn curves and a sample survives a load, the bank copy into
// the audio thread, more host events than a block records (so every value is
// applied again) and a save, to the byte.
TEST(KickHost, DrawnKitSurvivesLoadPlayAndSave) {
  kick::KickSharedState source;
  {
    std::lock_guard lock(source.bank_lock);
    kick::KickInstrument& inst = source.bank.instruments[0];
    inst.name = "Drawn";
    inst.global_amp = dsp::Envelope{{{0.0f, 1.0f}, {0.3f, 0.4f, 0.33f, 0.2f}, {1.0f, 0.0f}}};
    inst.layers[0].noise.amp_env = dsp::Envelope{{{0.0f, 1.0f}, {0.05f, 0.0f}}};
    kick::set_oscillator_sample(inst.layers[0].osc[1], {0.5f, 0.25f, -1.0f, 0.0f}, 96000.0f);
    kick::kick_publish_bank_locked(source);
  }
  kick::kick_set_param(source, 124 * 0 + 46, false, 0.5);  // Osc 1 Amp
  kick::kick_set_param(source, 124 * 0 + 44, false, 4.0);  // Osc 1 Waveform: the sample
  const std::string text = kick::kick_state_save(source);

  Kick k;
  ASSERT_TRUE(k.load(text));
  InputQueue notes;
  notes.push(note_on_event(36, 1.0, 0));
  const std::vector<float> out = k.play(4, &notes);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f);
  InputQueue many;
  for (uint32_t id = 0; id < 33; ++id) {
    double v = 0.0;
    ASSERT_TRUE(k.inst->params()->get_value(k.inst->plugin(), id, &v));
    many.push(param_value_event(id, v));
  }
  k.play(2, &many);
  EXPECT_EQ(k.save(), text);

  // Malformed, duplicate and trailing texts fail and change nothing.
  for (const char* bad : {"{\"kit\":", "{\"kit\":{},\"kit\":{}}", "{\"kit\":{}}{}"}) {
    EXPECT_FALSE(k.load(bad)) << bad;
    EXPECT_EQ(k.save(), text) << bad;
  }
}

}  // namespace
}  // namespace orvane::testhost
