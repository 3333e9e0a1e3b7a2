// The sample player's engine on instruments built in memory: which zone and
// voice a note takes (round robin, stacks, stealing, keyswitches, exclusive
// groups), loops, slow envelopes and per-channel filters, plus the records'
// rules (edit gains, group conditions, reads between frames).
#include "plugins/sampler/dsp/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "common/dsp/random.h"
#include "plugins/sampler/dsp/voice_internal.h"

namespace orvane::sampler {
namespace {

constexpr float kRate = 48000.0f;

SampleRef sine(float freq, uint64_t frames, float amp_left = 0.5f, float amp_right = 0.5f, float rate = kRate) {
  std::vector<float> l(frames), r(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    const float s = std::sin(2.0f * std::numbers::pi_v<float> * freq * static_cast<float>(i) / rate);
    l[i] = amp_left * s;
    r[i] = amp_right * s;
  }
  return make_sample(std::move(l), std::move(r), rate);
}

EngineZone zone(std::string name, SampleRef sample, uint8_t lo = 0, uint8_t hi = 127) {
  EngineZone z = new_engine_zone(std::move(name), std::move(sample), 60, lo, hi, 0, 127, {});
  z.seq_length = 0;
  return z;
}

// An engine and its bus; the instrument is given as groups of one layer.
struct Rig {
  SamplerEngine engine = new_engine(kRate, 32);
  std::vector<float> left = std::vector<float>(48000 * 3);
  std::vector<float> right = std::vector<float>(48000 * 3);

  void play(std::vector<InstrumentGroup> groups) {
    auto inst = std::make_shared<SamplerInstrument>(default_instrument());
    inst->layers.front().groups = std::move(groups);
    prepare_instrument(*inst);
    engine_install(engine, inst);
  }
  // Renders n frames from the start of the buffers (cleared first).
  void render(uint32_t n) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const BusPair bus{left.data(), right.data()};
    render_voices(engine, {&bus, 1}, 0, n);
  }
  std::vector<const SamplerVoice*> active() const {
    std::vector<const SamplerVoice*> out;
    for (const SamplerVoice& v : engine.voices)
      if (v.active) out.push_back(&v);
    return out;
  }
  // Plays key 60 alone and names the zone that sounds ("" for none).
  std::string sounding_zone(uint8_t key = 60) {
    engine_control_change(engine, 120, 0);
    engine_note_on(engine, key, 100, 0);
    const auto voices = active();
    return voices.empty() ? std::string() : voices.front()->zone->name;
  }
};

InstrumentGroup group_of(std::vector<EngineZone> zones) {
  InstrumentGroup g;
  g.zones = std::move(zones);
  return g;
}

float rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

struct NoteCase {
  const char* name;
  std::function<void(Rig&)> run;
};

const NoteCase kNoteCases[] = {
    {"seq_length 2 alternates between its two zones",
     [](Rig& rig) {
       EngineZone a = zone("A", sine(440, 48000)), b = zone("B", sine(440, 48000));
       a.seq_length = b.seq_length = 2;
       a.seq_position = 1;
       b.seq_position = 2;
       rig.play({group_of({a, b})});
       std::string order;
       for (int n = 0; n < 5; ++n) order += rig.sounding_zone();
       EXPECT_EQ(order, "ABABA");
     }},
    {"three Stack variants start three voices at one gain and pan",
     [](Rig& rig) {
       EngineZone z = zone("stack", sine(440, 48000));
       z.variants = {sine(220, 48000), sine(330, 48000), sine(440, 48000)};
       z.variant_mode = kVariantStack;
       rig.play({group_of({z})});
       engine_note_on(rig.engine, 60, 100, 0);
       const auto voices = rig.active();
       ASSERT_EQ(voices.size(), 3u);
       EXPECT_NE(voices[0]->sample, voices[1]->sample);
       EXPECT_NE(voices[1]->sample, voices[2]->sample);
       for (const SamplerVoice* v : voices) {
         EXPECT_EQ(v->gain, voices[0]->gain);
         EXPECT_EQ(v->pan_left, voices[0]->pan_left);
       }
     }},
    {"the 33rd note takes voice 0",
     [](Rig& rig) {
       rig.play({group_of({zone("all", sine(440, 48000))})});
       for (uint8_t k = 0; k < 33; ++k) engine_note_on(rig.engine, static_cast<uint8_t>(40 + k), 100, 0);
       EXPECT_EQ(rig.active().size(), 32u);
       EXPECT_EQ(rig.engine.voices[0].key, 72);
       EXPECT_EQ(rig.engine.voices[1].key, 41);
     }},
    {"a keyswitch makes its group playable and never sounds",
     [](Rig& rig) {
       InstrumentGroup g = group_of({zone("switched", sine(440, 48000))});
       g.sw_last = 36;
       rig.play({g});
       EXPECT_EQ(rig.sounding_zone(60), "");
       EXPECT_EQ(rig.sounding_zone(36), "");
       EXPECT_EQ(rig.engine.instrument->layers[0].last_keyswitch, std::optional<uint8_t>(36));
       EXPECT_EQ(rig.sounding_zone(60), "switched");
     }},
    {"a keyswitch default holds from the start",
     [](Rig& rig) {
       InstrumentGroup a = group_of({zone("a", sine(440, 48000))});
       InstrumentGroup b = group_of({zone("b", sine(440, 48000))});
       a.sw_last = 36;
       b.sw_last = 37;
       a.sw_default = 36;
       rig.play({a, b});
       EXPECT_EQ(rig.sounding_zone(60), "a");
       EXPECT_EQ(rig.sounding_zone(37), "");
       EXPECT_EQ(rig.sounding_zone(60), "b");
     }},
    {"an exclusive group releases its earlier voice",
     [](Rig& rig) {
       InstrumentGroup g = group_of({zone("hat", sine(440, 48000))});
       g.exclusive_group = 1;
       rig.play({g});
       engine_note_on(rig.engine, 60, 100, 0);
       engine_note_on(rig.engine, 62, 100, 0);
       const auto voices = rig.active();
       ASSERT_EQ(voices.size(), 2u);
       EXPECT_TRUE(voices[0]->released);
       EXPECT_FALSE(voices[1]->released);
     }},
    {"an off_by zone in Fast mode silences the group at once",
     [](Rig& rig) {
       InstrumentGroup open = group_of({zone("open", sine(440, 48000), 0, 59)});
       open.exclusive_group = 1;
       EngineZone closing = zone("closed", sine(440, 48000), 60, 127);
       closing.off_by = 1;
       rig.play({open, group_of({closing})});
       engine_note_on(rig.engine, 50, 100, 0);
       engine_note_on(rig.engine, 70, 100, 0);
       const auto voices = rig.active();
       ASSERT_EQ(voices.size(), 1u);
       EXPECT_EQ(voices[0]->zone->name, "closed");
     }},
    {"a 2 s linear attack after a 0.5 s envelope delay is heard",
     [](Rig& rig) {
       InstrumentGroup g = group_of({zone("slow", sine(440, 48000 * 4))});
       AdsrParams slow;
       slow.delay = 0.5f;
       slow.attack = 2.0f;
       slow.attack_shape = 1;  // linear: its first frames lie below the silence floor
       g.voice_overrides.amp_eg = slow;
       rig.play({g});
       engine_note_on(rig.engine, 60, 127, 0);
       rig.render(48000 * 2);
       ASSERT_EQ(rig.active().size(), 1u) << "the voice ended in its delay or attack";
       EXPECT_EQ(rms(rig.left, 0, 24000), 0.0f) << "heard during the delay";
       EXPECT_GT(rms(rig.left, 90000, 96000), 4.0f * rms(rig.left, 30000, 36000)) << "no rise over the attack";
     }},
    {"a zone's start delay is silence, then the note",
     [](Rig& rig) {
       EngineZone z = zone("late", sine(440, 48000));
       z.delay = 0.5f;
       rig.play({group_of({z})});
       engine_note_on(rig.engine, 60, 127, 0);
       rig.render(36000);
       EXPECT_EQ(rms(rig.left, 0, 24000), 0.0f);
       EXPECT_GT(rms(rig.left, 26000, 36000), 0.1f);
     }},
    {"a held note ends with its sample unless the sample loops",
     [](Rig&) {
       // A sample whose every frame, the last included, is 0.5.
       const SampleRef flat = make_sample(std::vector<float>(4800, 0.5f), std::vector<float>(4800, 0.5f), kRate);
       struct Ends {
         const char* what;
         uint8_t loop_mode;
         bool reverse;
         bool ends;
       };
       for (const Ends& e : {Ends{"no loop", kNoLoop, false, true}, Ends{"no loop, reversed", kNoLoop, true, true},
                             Ends{"a continuous loop", kLoopContinuous, false, false},
                             Ends{"a sustain loop, key held", kLoopSustain, false, false}}) {
         SCOPED_TRACE(e.what);
         Rig rig;
         EngineZone z = zone("flat", flat);
         z.loop_mode = e.loop_mode;
         z.loop_start = 1000;
         z.loop_end = 2000;
         z.reverse = e.reverse;
         rig.play({group_of({z})});
         engine_note_on(rig.engine, 60, 127, 0);
         rig.render(9600);
         EXPECT_EQ(rig.active().empty(), e.ends);
         EXPECT_EQ(rms(rig.left, 6000, 9600) == 0.0f, e.ends) << "after the sample's end";
       }
     }},
    {"a left-only sample through a filter leaves the right channel silent",
     [](Rig& rig) {
       rig.play({group_of({zone("left", sine(3000, 48000, 0.8f, 0.0f))})});
       FilterParams f;
       f.enabled = true;
       f.cutoff = 1000.0f;
       f.resonance = 4.0f;
       f.drive = 0.5f;
       f.subtype = 2;
       rig.engine.filter_settings[0] = f;
       rig.engine.filter_settings[1] = f;
       engine_note_on(rig.engine, 60, 127, 0);
       rig.render(4800);
       EXPECT_GT(rms(rig.left, 0, 4800), 0.001f);
       for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(rig.right[i], 0.0f) << "frame " << i;
     }},
    {"layered zones sound beside the first match; unmarked ones do not",
     [](Rig& rig) {
       EngineZone first = zone("first", sine(440, 48000)), plain = zone("plain", sine(440, 48000));
       EngineZone left = zone("left", sine(440, 48000)), right = zone("right", sine(440, 48000), 0, 50);
       left.layered = right.layered = true;
       rig.play({group_of({first, plain, left}), group_of({right})});
       engine_note_on(rig.engine, 40, 100, 0);
       std::string names;
       for (const SamplerVoice* v : rig.active()) names += v->zone->name + " ";
       EXPECT_EQ(names, "first left right ");
       engine_control_change(rig.engine, 120, 0);
       engine_note_on(rig.engine, 60, 100, 0);  // above the right zone's keys
       EXPECT_EQ(rig.active().size(), 2u);
     }},
    {"a zone's class cuts other notes of the class, never its own note's layers",
     [](Rig& rig) {
       EngineZone l = zone("l", sine(440, 48000)), r = zone("r", sine(440, 48000));
       EngineZone other = zone("other", sine(440, 48000));
       l.layered = r.layered = other.layered = true;
       l.exclusive_class = r.exclusive_class = 3;
       l.off_mode = r.off_mode = kOffNormal;
       rig.play({group_of({l, r}), group_of({other})});
       engine_note_on(rig.engine, 60, 100, 0);
       for (const SamplerVoice* v : rig.active()) EXPECT_FALSE(v->released) << v->zone->name;
       engine_note_on(rig.engine, 62, 100, 0);
       int released = 0;
       for (const SamplerVoice* v : rig.active()) released += v->released ? 1 : 0;
       EXPECT_EQ(released, 2) << "the first note's pair is released, its unclassed layer plays on";
     }},
    {"SFZ off_by: the closed hat silences the open one, not the other way",
     [](Rig& rig) {
       EngineZone closed = zone("closed", sine(440, 48000), 42, 42), open = zone("open", sine(440, 48000), 46, 46);
       closed.layered = open.layered = true;
       closed.exclusive_class = 1;
       closed.silenced_by = 0;
       open.exclusive_class = 2;
       open.silenced_by = 1;
       rig.play({group_of({closed, open})});
       engine_note_on(rig.engine, 42, 100, 0);
       engine_note_on(rig.engine, 46, 100, 0);
       EXPECT_EQ(rig.active().size(), 2u) << "the open hat cut the closed one";
       engine_note_on(rig.engine, 42, 100, 0);
       std::string names;
       for (const SamplerVoice* v : rig.active()) names += v->zone->name + " ";
       EXPECT_EQ(names, "closed closed ");
     }},
    {"a zone's own envelope overrides its group's",
     [](Rig& rig) {
       EngineZone own = zone("own", sine(440, 48000), 0, 59), plain = zone("plain", sine(440, 48000), 60, 127);
       AdsrParams slow;
       slow.attack = 1.5f;
       own.amp_eg = slow;
       InstrumentGroup g = group_of({own, plain});
       AdsrParams quick;
       quick.attack = 0.0f;
       g.voice_overrides.amp_eg = quick;
       rig.play({g});
       engine_note_on(rig.engine, 50, 100, 0);
       engine_note_on(rig.engine, 70, 100, 0);
       const auto voices = rig.active();
       ASSERT_EQ(voices.size(), 2u);
       EXPECT_EQ(voices[0]->amp_eg_settings.attack, 1.5f);
       EXPECT_EQ(voices[1]->amp_eg_settings.attack, 0.0f);
     }},
    {"controllers not sent stand at MIDI's defaults: pan centred",
     [](Rig& rig) {
       EXPECT_EQ(rig.engine.controllers[7], 100);
       EXPECT_EQ(rig.engine.controllers[10], 64);
       EXPECT_EQ(rig.engine.controllers[11], 127);
       EXPECT_EQ(rig.engine.controllers[1], 0);
       EngineZone z = zone("pan", sine(440, 48000));
       z.mod_routes[0].source = 30;  // controller-10 pan
       z.mod_routes[0].target = kTargetPan;
       z.mod_routes[0].depth = 1.0f;
       z.mod_routes[0].active = true;
       rig.play({group_of({z})});
       engine_note_on(rig.engine, 60, 127, 0);
       rig.render(4800);
       EXPECT_NEAR(rms(rig.left, 1000, 4800), rms(rig.right, 1000, 4800), 1e-6f);
       for (uint8_t value : {0, 127}) {
         engine_control_change(rig.engine, 10, value);
         engine_control_change(rig.engine, 120, 0);
         engine_note_on(rig.engine, 60, 127, 0);
         rig.render(4800);
         const float quiet = value == 0 ? rms(rig.right, 1000, 4800) : rms(rig.left, 1000, 4800);
         EXPECT_LT(quiet, 1e-6f) << "controller 10 at " << int(value);
       }
     }},
};

TEST(SamplerEngine, NoteCases) {
  dsp::seed_thread_random(7);
  for (const NoteCase& c : kNoteCases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.run(rig);
  }
}

// A loop of whole cycles played far below its root, at two sample rates and
// every interpolation: the wrap is no larger a step than the sine's own.
TEST(SamplerEngine, LoopWrapsCarryNoStep) {
  for (uint8_t interpolation : {1, 2}) {
    for (float rate : {48000.0f, 22050.0f}) {
      SCOPED_TRACE(std::to_string(interpolation) + " at " + std::to_string(rate));
      Rig rig;
      // 4 cycles in 169 frames, loop [100, 269); silence after the loop, as
      // a sample's tail after its loop differs from the loop's start.
      const SampleRef wave = sine(4.0f * rate / 169.0f, 600, 0.5f, 0.5f, rate);
      std::vector<float> frames(wave->left.begin(), wave->left.end());
      std::fill(frames.begin() + 269, frames.end(), 0.0f);
      EngineZone z = zone("loop", make_sample(frames, frames, rate));
      z.loop_mode = kLoopContinuous;
      z.loop_start = 100;
      z.loop_end = 269;
      rig.play({group_of({z})});
      engine_note_on(rig.engine, 43, 127, 0);  // 17 keys down
      for (SamplerVoice& v : rig.engine.voices) v.interpolation = interpolation;
      rig.render(48000);
      const double f = 4.0 * rate / 169.0 * std::exp2(-17.0 / 12.0);
      float peak = 0.0f, step = 0.0f;
      for (std::size_t i = 12000; i < 48000; ++i) {
        peak = std::max(peak, std::fabs(rig.left[i]));
        step = std::max(step, std::fabs(rig.left[i] - rig.left[i - 1]));
      }
      ASSERT_GT(peak, 0.1f);
      EXPECT_LT(step, peak * 2.0f * std::sin(std::numbers::pi_v<float> * static_cast<float>(f) / kRate) * 1.05f);
    }
  }
}

// A voice placed just before a loop's end, one frame at unit step.
TEST(SamplerEngine, LoopsWrapByTheirDirection) {
  struct Case {
    uint8_t direction;
    double expect_position;
    bool expect_forward;
  };
  for (const Case& c : {Case{kLoopForward, 100.25, true}, Case{kLoopAlternate, 198.75, false}}) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    Rig rig;
    EngineZone z = zone("loop", sine(440, 1000));
    z.loop_mode = kLoopContinuous;
    z.loop_direction = c.direction;
    z.loop_start = 100;
    z.loop_end = 200;
    rig.play({group_of({z})});
    engine_note_on(rig.engine, 60, 127, 0);
    SamplerVoice& v = rig.engine.voices[0];
    ASSERT_TRUE(v.active);
    v.position = static_cast<uint64_t>(199.25 * 4294967296.0);
    v.step = int64_t{1} << 32;
    rig.render(1);
    EXPECT_DOUBLE_EQ(static_cast<double>(v.position) / 4294967296.0, c.expect_position);
    EXPECT_EQ(v.forward, c.expect_forward);
  }
}

// A route that moves every frame but at depth 0 changes nothing: a voice
// with one (a position route on the level) renders bit for bit as the same
// voice without it, across loops of every mode and length, sample ends,
// starts past the loop, widths, pitches, rates, envelopes that end the
// voice (and stop where it ended), and calls of any length.
TEST(SamplerEngine, AZeroDepthRouteLeavesEveryFrameAsItWas) {
  struct Case {
    const char* name;
    std::function<EngineZone()> make;
    uint8_t key;
    AdsrParams amp;
    int release_at;  // the call before which the key is let go; -1: held
  };
  const SampleRef mono = sine(440, 3000);
  const SampleRef stereo = sine(440, 3000, 0.5f, 0.3f);
  AdsrParams amp;
  amp.attack = 0.002f, amp.decay = 0.01f, amp.sustain = 0.7f, amp.release = 0.02f;
  AdsrParams fading = amp;
  fading.sustain = 0.0f;  // the voice ends in its decay
  AdsrParams long_release = amp;
  long_release.release = 1.0f;
  auto looped = [](SampleRef s, uint8_t mode, uint64_t start, uint64_t end) {
    return [=] {
      EngineZone z = zone("z", s);
      z.loop_mode = mode;
      z.loop_start = start;
      z.loop_end = end;
      return z;
    };
  };
  const Case cases[] = {
      {"unlooped mono sample ending inside a call", [&] { return zone("z", mono); }, 60, amp, -1},
      {"unlooped stereo sample, a fifth up", [&] { return zone("z", stereo); }, 67, amp, -1},
      {"forward loop, held", looped(stereo, kLoopContinuous, 300, 1100), 67, amp, -1},
      {"forward loop, released to silence", looped(mono, kLoopContinuous, 300, 1100), 60, amp, 9},
      {"sustain loop left at the release", looped(stereo, kLoopSustain, 500, 900), 62, long_release, 6},
      {"loop to the sample's last frame", looped(mono, kLoopContinuous, 100, 3000), 72, amp, -1},
      {"loop of one frame", looped(mono, kLoopContinuous, 1000, 1001), 60, amp, -1},
      {"loop of two frames, a tritone up", looped(stereo, kLoopContinuous, 1000, 1002), 66, amp, -1},
      {"counted loop of three passes",
       [&] {
         EngineZone z = looped(stereo, kLoopCounted, 200, 700)();
         z.loop_count = 3;
         return z;
       },
       60, long_release, -1},
      {"start past the loop's end",
       [&] {
         EngineZone z = looped(mono, kLoopContinuous, 200, 1000)();
         z.start_offset = 1500;
         return z;
       },
       60, amp, -1},
      {"width 0.4, panned",
       [&] {
         EngineZone z = looped(stereo, kLoopContinuous, 300, 1100)();
         z.width = 0.4f;
         z.pan = 0.3f;
         return z;
       },
       60, amp, -1},
      {"two octaves down", looped(stereo, kLoopContinuous, 300, 1100), 36, amp, 12},
      {"a 22.05 kHz sample an octave up", looped(sine(300, 2000, 0.5f, 0.5f, 22050.0f), kLoopContinuous, 400, 1500), 72,
       amp, -1},
      {"decay to silence while looping", looped(stereo, kLoopContinuous, 300, 1100), 60, fading, -1},
      {"a start delay",
       [&] {
         EngineZone z = zone("z", stereo);
         z.delay = 0.004f;
         return z;
       },
       60, amp, -1},
  };
  // Calls of these lengths in turn, one frame to longer than a host block.
  const uint32_t sizes[] = {512, 1, 37, 256, 3, 700, 64, 129};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out[2][2];
    uint64_t position[2] = {};
    bool active[2] = {};
    float envelope[2] = {};
    for (int moving = 0; moving < 2; ++moving) {
      Rig rig;
      rig.engine.amp_eg_settings = c.amp;
      rig.play({group_of({c.make()})});
      if (moving == 1) {
        ModRouteTable routes = new_mod_route_table();
        routes[0] = ModRoute{routes[0].curve, 0.0f, 0, 21, kTargetAmplitude, true};  // position → level
        rig.engine.global_routes = routes;
      }
      engine_note_on(rig.engine, c.key, 100, 0);
      for (int call = 0; call < 40; ++call) {
        if (call == c.release_at) engine_note_off(rig.engine, c.key, 0);
        const uint32_t n = sizes[call % std::size(sizes)];
        rig.render(n);
        out[moving][0].insert(out[moving][0].end(), rig.left.begin(), rig.left.begin() + n);
        out[moving][1].insert(out[moving][1].end(), rig.right.begin(), rig.right.begin() + n);
      }
      position[moving] = rig.engine.voices[0].position;
      active[moving] = rig.engine.voices[0].active;
      envelope[moving] = rig.engine.voices[0].amp_env.level();
    }
    ASSERT_GT(rms(out[0][0], 0, 2000), 0.01f);
    EXPECT_EQ(out[0][0], out[1][0]);
    EXPECT_EQ(out[0][1], out[1][1]);
    EXPECT_EQ(position[0], position[1]);
    EXPECT_EQ(active[0], active[1]);
    EXPECT_EQ(envelope[0], envelope[1]);  // where the voice ended, if it did
  }
}

// The modulation envelopes run on while no route reads them: a route on
// envelope 2 that arrives while a note sounds (in its attack, its decay,
// its release, after it ended) hears the envelope where it would be had
// the route been there from the note's start.
TEST(SamplerEngine, ARouteArrivingMidNoteReadsItsEnvelopeWhereItWouldBe) {
  struct Case {
    const char* name;
    int route_at;    // the call before which the route arrives
    int release_at;  // the call before which the key is let go
  };
  const Case cases[] = {{"in the envelope's attack", 2, 30},
                        {"in its decay", 12, 30},
                        {"sustaining", 25, 30},
                        {"released while it decays, arriving in its release", 20, 14},
                        {"released in its attack, arriving in its release", 16, 3},
                        {"arriving when it has ended", 45, 10}};
  AdsrParams eg2;
  eg2.attack = 0.03f, eg2.decay = 0.06f, eg2.sustain = 0.4f, eg2.release = 0.05f;
  eg2.decay_shape = 1;
  AdsrParams amp;
  amp.attack = 0.001f, amp.decay = 0.01f, amp.sustain = 1.0f, amp.release = 0.5f;
  ModRouteTable routes = new_mod_route_table();
  routes[0] = ModRoute{routes[0].curve, -0.8f, 0, 14, kTargetAmplitude, true};  // envelope 2 → level
  const uint32_t sizes[] = {256, 1, 100, 512, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out[2];
    for (int late = 0; late < 2; ++late) {
      Rig rig;
      rig.engine.amp_eg_settings = amp;
      rig.engine.eg_settings[0] = eg2;
      EngineZone z = zone("z", sine(440, 48000, 0.5f, 0.4f));
      z.loop_mode = kLoopContinuous;
      z.loop_start = 1000;
      z.loop_end = 40000;
      rig.play({group_of({z})});
      if (late == 0) rig.engine.global_routes = routes;
      engine_note_on(rig.engine, 60, 100, 0);
      for (int call = 0; call < 60; ++call) {
        if (call == c.release_at) engine_note_off(rig.engine, 60, 0);
        if (late == 1 && call == c.route_at) {
          rig.engine.global_routes = routes;
          for (SamplerVoice& v : rig.engine.voices) {
            v.global_routes = routes;
            refresh_route_flags(v);
          }
        }
        const uint32_t n = sizes[call % std::size(sizes)];
        rig.render(n);
        if (call >= c.route_at) out[late].insert(out[late].end(), rig.left.begin(), rig.left.begin() + n);
      }
    }
    ASSERT_GT(rms(out[0], 0, out[0].size()), 0.01f);
    EXPECT_EQ(out[0], out[1]);
  }
}

TEST(SamplerEngine, PlaysEveryKeyAtItsPitchAndEverySampleAtItsRate) {
  struct Case {
    uint8_t key;
    float sample_rate;
    float expect_hz;
  };
  for (const Case& c : {Case{72, 48000.0f, 880.0f}, Case{60, 44100.0f, 440.0f}, Case{48, 48000.0f, 220.0f}}) {
    SCOPED_TRACE(::testing::Message() << "key " << int(c.key) << " at " << c.sample_rate);
    Rig rig;
    rig.play({group_of({zone("sine", sine(440, 100000, 0.5f, 0.5f, c.sample_rate))})});
    engine_note_on(rig.engine, c.key, 127, 0);
    rig.render(48000);
    // Upward zero crossings over the second half second.
    int crossings = 0;
    for (std::size_t i = 24001; i < 48000; ++i) crossings += rig.left[i - 1] < 0.0f && rig.left[i] >= 0.0f;
    EXPECT_NEAR(crossings * 2.0f, c.expect_hz, 4.0f);
  }
}

TEST(SamplerRecords, EditGainFollowsEachEditKind) {
  using K = EditKind;
  struct Case {
    std::vector<AudioEditAction> edits;
    uint64_t index;
    uint64_t limit;
    float expect;
  };
  const std::vector<Case> cases = {
      {{}, 5, 10, 1.0f},
      {{{K::FadeIn, 100, 100}}, 100, 1000, 0.0f},
      {{{K::FadeIn, 100, 100}}, 150, 1000, 0.5f},
      {{{K::FadeIn, 100, 100}}, 200, 1000, 1.0f},
      {{{K::FadeOut, 100, 100}}, 100, 1000, 0.99f},
      {{{K::FadeOut, 100, 100}}, 199, 1000, 0.0f},
      {{{K::FadeOut, 100, 100}}, 100, 150, 0.49f},
      {{{K::GainDb, 0, 10, -20.0f}}, 5, 10, 0.1f},
      {{{K::GainDb, 0, 10, -20.0f}}, 10, 100, 1.0f},
      {{{K::FadeIn, 0, 10}, {K::GainDb, 0, 10, -20.0f}}, 5, 10, 0.05f},
      {{{K::Delete, 0, 10}, {K::GainDb, 0, 10, 6.0f}}, 5, 10, 0.0f},
      {{{K::ReplaceWithSilence, 0, 10}}, 9, 10, 0.0f},
      {{{K::Reverse}}, 3, 10, 1.0f},
      {{{K::Delete, 4, 0}}, 4, 10, 1.0f},
      {{{K::Delete, 0, 100}}, 10, 10, 1.0f},
      {{{K::Delete, 5, UINT64_MAX}}, 9, 10, 0.0f},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(edit_gain_at(cases[i].edits, cases[i].index, cases[i].limit), cases[i].expect, 1e-6f);
  }
}

TEST(SamplerRecords, GroupConditionsFollowKeyswitchesAndControllers) {
  struct Case {
    std::function<void(InstrumentGroup&)> set;
    std::optional<uint8_t> last;
    std::optional<uint8_t> previous;
    std::function<void(std::array<uint8_t, 128>&, std::array<bool, 128>&)> state;
    bool expect;
  };
  auto none = [](std::array<uint8_t, 128>&, std::array<bool, 128>&) {};
  const std::vector<Case> cases = {
      {[](InstrumentGroup&) {}, std::nullopt, std::nullopt, none, true},
      {[](InstrumentGroup& g) { g.sw_last = 36; }, std::nullopt, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_last = 36; }, 36, std::nullopt, none, true},
      {[](InstrumentGroup& g) { g.sw_last = 36; }, 37, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_lolast = 36; }, 127, std::nullopt, none, true},
      {[](InstrumentGroup& g) { g.sw_lolast = 36; }, 35, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_down = 24; }, std::nullopt, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_down = 24; }, std::nullopt, std::nullopt,
       [](std::array<uint8_t, 128>&, std::array<bool, 128>& keys) { keys[24] = true; }, true},
      {[](InstrumentGroup& g) { g.sw_up = 24; }, std::nullopt, std::nullopt,
       [](std::array<uint8_t, 128>&, std::array<bool, 128>& keys) { keys[24] = true; }, false},
      {[](InstrumentGroup& g) { g.sw_down = 200; }, std::nullopt, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_previous = 60; }, std::nullopt, std::nullopt, none, false},
      {[](InstrumentGroup& g) { g.sw_previous = 60; }, std::nullopt, 60, none, true},
      {[](InstrumentGroup& g) {
         g.cc_gates.enabled = true;
         g.cc_gates.conditions[0] = {64, 64};
       },
       std::nullopt, std::nullopt, [](std::array<uint8_t, 128>& cc, std::array<bool, 128>&) { cc[64] = 63; }, false},
      {[](InstrumentGroup& g) {
         g.cc_gates.enabled = true;
         g.cc_gates.conditions[0] = {192, 64};  // controller 64, modulo 128
       },
       std::nullopt, std::nullopt, [](std::array<uint8_t, 128>& cc, std::array<bool, 128>&) { cc[64] = 64; }, true},
      {[](InstrumentGroup& g) {
         g.cc_gates.enabled = true;
         g.cc_gates.modes = {2, 0, 0};  // C1 and not C2, both true
       },
       std::nullopt, std::nullopt, none, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    InstrumentGroup g;
    cases[i].set(g);
    std::array<uint8_t, 128> cc{};
    std::array<bool, 128> keys{};
    cases[i].state(cc, keys);
    EXPECT_EQ(zone_conditions_met(g, cases[i].last, cases[i].previous, cc, keys), cases[i].expect);
  }
}

TEST(SamplerRecords, ReadsBetweenFrames) {
  std::vector<float> ramp(20);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  const SampleRef s = make_sample(ramp, ramp, kRate);
  EXPECT_FLOAT_EQ(read_frame(*s, 1, 10.25, 1.0).first, 10.25f);
  EXPECT_FLOAT_EQ(read_frame(*s, 1, 19.0, 1.0).first, 19.0f);
  EXPECT_FLOAT_EQ(read_frame(*s, 0, 10.5, 1.0).first, 11.0f);
  EXPECT_FLOAT_EQ(read_frame(*s, 0, 10.0, 2.5).first, 11.0f);  // frames 10, 11, 12 averaged
  // The sinc kernel at the start uses only taps inside the sample.
  EXPECT_NEAR(read_frame(*s, 2, 0.0, 1.0).first, 0.0f, 1e-6f);
  EXPECT_NEAR(read_frame(*s, 2, 10.0, 1.0).first, 10.0f, 1e-4f);
}

TEST(SamplerRecords, NewZonesTakeTheMiddleKeyAndAFreshIdentity) {
  const SamplerZone a = new_zone("a", {}, 60, 72, 0, 127, "");
  const SamplerZone b = new_zone("b", {}, 126, 200, 0, 127, "");
  EXPECT_EQ(a.root_key, 66);
  EXPECT_EQ(b.root_key, 127);
  EXPECT_NE(a.zone_id, b.zone_id);
  const SamplerZone copy = a;
  EXPECT_EQ(copy.zone_id, a.zone_id) << "an editor's copy keeps the identity";
}

}  // namespace
}  // namespace orvane::sampler

namespace orvane::sampler {
namespace {

TEST(SamplerModMatrix, RoutesAddUpByTarget) {
  ModSources sources{};
  sources[64] = 64.0f / 127.0f;  // controller 64
  sources[src::kVelocity] = 1.0f;
  ModRouteTable table = new_mod_route_table();
  auto route = [&](std::size_t slot, uint8_t source, uint8_t target, float depth, uint8_t cc = 0) {
    table[slot].source = source;
    table[slot].target = target;
    table[slot].depth = depth;
    table[slot].cc = cc;
    table[slot].active = true;
  };
  EXPECT_EQ(evaluate_routes(table, kTargetAmplitude, sources), 0.0f);
  route(0, 1, kTargetAmplitude, 0.5f);
  route(1, 1, kTargetAmplitude, 0.25f);
  route(2, 31, kTargetPan, 0.5f, 64);
  route(3, 1, kTargetPitch, 1.0f);
  table[3].active = false;
  EXPECT_FLOAT_EQ(evaluate_routes(table, kTargetAmplitude, sources), 0.75f);
  EXPECT_FLOAT_EQ(evaluate_routes(table, kTargetPan, sources), 64.0f / 127.0f * 0.5f);
  EXPECT_EQ(evaluate_routes(table, kTargetPitch, sources), 0.0f);
}

// A route moves a sounding voice frame by frame: full pan to the right
// silences the left channel; a global start-offset route does nothing.
TEST(SamplerModMatrix, GlobalRoutesReachTheRender) {
  Rig rig;
  rig.play({group_of({zone("panned", sine(440, 48000))})});
  ModRouteTable global = new_mod_route_table();
  global[0] = ModRoute{global[0].curve, 1.0f, 0, 1, kTargetPan, true};          // velocity → pan
  global[1] = ModRoute{global[1].curve, 1.0f, 0, 1, kTargetStartOffset, true};  // zone-only target
  rig.engine.global_routes = global;
  engine_note_on(rig.engine, 60, 127, 0);
  ASSERT_EQ(rig.engine.voices[0].position, 0u);
  rig.render(4800);
  EXPECT_LT(rms(rig.left, 0, 4800), 1e-6f);
  EXPECT_GT(rms(rig.right, 0, 4800), 0.1f);
}

// Velocity tracking at every setting a file can give, against the format's
// response: from 1 down towards the curve c for t > 0, towards 1 - c for
// t < 0, so -100 silences velocity 127 and no setting plays a velocity
// above the zone's own level (-100 used to give 2 - c: velocity 127 at full
// level, soft notes 6 dB above it).
TEST(SamplerZoneAmplitude, VelocityTrackingFollowsTheFormatAtEverySign) {
  struct Case {
    uint8_t curve;
    float track;
  };
  const std::vector<Case> cases = {{kCurveSquared, -100.0f}, {kCurveSquared, -50.0f}, {kCurveSquared, -1.0f},
                                   {kCurveSquared, 0.0f},    {kCurveSquared, 30.0f},  {kCurveSquared, 100.0f},
                                   {kCurveLinear, -100.0f},  {kCurveLinear, 100.0f}};
  for (const Case& c : cases) {
    EngineZone z = zone("tracked", sine(440, 16));
    z.velocity_curve = c.curve;
    z.amp_veltrack = c.track;
    z.gain_db = -6.0f;
    const float level = std::pow(10.0f, -6.0f / 20.0f);
    for (int v = 0; v <= 127; ++v) {
      SCOPED_TRACE(::testing::Message() << "curve " << int{c.curve} << ", track " << c.track << ", velocity " << v);
      const float x = static_cast<float>(v) / 127.0f;
      const float shaped = c.curve == kCurveSquared ? x * x : x;
      const float t = c.track / 100.0f;
      const float expected = t >= 0.0f ? 1.0f + t * (shaped - 1.0f) : 1.0f + t * shaped;
      const float gain = zone_amplitude(z, 60, static_cast<uint8_t>(v));
      EXPECT_NEAR(gain, level * expected, 1e-6f);
      EXPECT_LE(gain, level * (1.0f + 1e-6f));
      EXPECT_GE(gain, 0.0f);
    }
    if (c.track == -100.0f) {
      EXPECT_EQ(zone_amplitude(z, 60, 127), 0.0f);
    }
  }
}

}  // namespace
}  // namespace orvane::sampler
