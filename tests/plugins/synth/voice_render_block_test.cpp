// The voice render the engine uses (stages over stretches of samples, work
// that reaches no output left out) against the per-sample reference render:
// on a set of patches, rendered in pieces of uneven lengths through a note-on,
// a held note (on some patches changed while it holds) and a release, both
// give the same samples, one voice alone or two rendered together, and the voices end in
// the same state (the next piece is the same too, and the voice ends at the
// same time).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/dsp/random.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/voice_render_reference.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;
using Values = std::array<double, kSynthParamCount>;

struct Patch {
  const char* name;
  std::function<void(Values&)> edit;
  // A change made while the note holds (none when empty).
  std::function<void(Values&, SynthVoice&)> mid_note = {};
};

const Patch kPatches[] = {
    {"default", [](Values&) {}},
    {"one saw through a 2 kHz low-pass", [](Values& v) { v[32] = 2000; }},
    {"one saw without oversampling", [](Values& v) { v[32] = 2000, v[715] = 0; }},
    {"FM, Osc1 into Osc2", [](Values& v) { v[133] = 1, v[17] = 1, v[16] = 0.8, v[32] = 6000; }},
    {"wavetable", [](Values& v) { v[0] = 3, v[32] = 5000; }},
    {"both filters with drive, split routes",
     [](Values& v) {
       v[32] = 1500, v[33] = 3.0, v[36] = 0.6;           // Filter1 cutoff, resonance, drive
       v[44] = 1, v[38] = 4, v[39] = 3000, v[43] = 0.5;  // Filter2 on: a ladder with drive
       v[704] = 0, v[17] = 1, v[705] = 2;                // Osc1 to bus 1, Osc2 on to bus 2
     }},
    {"unison 8 with detune", [](Values& v) { v[8] = 7, v[9] = 0.3, v[32] = 3000; }},
    {"noise with unison and a long amp release", [](Values& v) { v[125] = 1, v[120] = 0.4, v[732] = 4, v[49] = 0.3; }},
    {"stereo noise fading out under a held saw",
     [](Values& v) { v[125] = 1, v[120] = 0.5, v[592] = 1, v[47] = 0.02, v[48] = 0, v[32] = 3000; }},
    // The two channels carry the same samples again (the low-cut memories
    // made equal too) while the oversampling filters still hold the stereo
    // past.
    {"stereo noise switched off under a held saw", [](Values& v) { v[125] = 1, v[120] = 0.5, v[592] = 1; },
     [](Values& v, SynthVoice& voice) {
       v[125] = 0;
       std::copy_n(voice.lowcut_state.begin(), 4, voice.lowcut_state.begin() + 4);
     }},
    // Everything before the output's half-band filters made equal: only they
    // hold the stereo past.
    {"stereo noise switched off, only the output filters remember it",
     [](Values& v) { v[125] = 1, v[120] = 0.5, v[592] = 1; },
     [](Values& v, SynthVoice& voice) {
       v[125] = 0;
       std::copy_n(voice.lowcut_state.begin(), 4, voice.lowcut_state.begin() + 4);
       voice.interpolators[1] = voice.interpolators[0];
       voice.filter1_right = voice.filter1_left;
     }},
    {"unison spread switched off under a held saw", [](Values& v) { v[8] = 3, v[9] = 0.2, v[32] = 2500; },
     [](Values& v, SynthVoice&) { v[8] = 0; }},
    {"LFO1 on the filter cutoff", [](Values& v) { v[61] = 7, v[63] = 0.8, v[73] = 0.5, v[32] = 2500; }},
    {"an active modulation route",
     [](Values& v) { v[83] = 5, v[84] = 15, v[85] = 0.4, v[61] = 5, v[63] = 0.7, v[32] = 2500; }},
    {"glide", [](Values& v) { v[81] = 0.05, v[32] = 4000; }},
};

Values patch_values(const Patch& p) {
  Values v = default_param_values();
  p.edit(v);
  return v;
}

using Render = void (*)(SynthVoice&, std::span<float>, std::span<float>, std::span<const float>, std::span<const float>,
                        const std::array<std::span<const float>, kSynthLfoCount>&);

struct Take {
  std::vector<float> left, right;
  bool in_use_at_end = false;
};

// A note, a second key gliding in, a release: pieces of uneven lengths (a
// 1-frame piece, pieces across the 64-sample stretch borders) as the engine
// cuts blocks at events.
std::unique_ptr<SynthVoice> configured_voice(const Values& values) {
  auto voice = synth_voice_new(kRate);
  const SynthParams params = map_all_settings(values);
  voice_apply_params(*voice, params);
  // The built-in tables, as the engine hands them out.
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    voice->osc_tables[k] = dsp::builtin_wavetable(params.osc[k].wavetable);
    dsp::oscillator_set_shared_data(voice->osc[k], voice->osc_tables[k]);
  }
  return voice;
}

Take play(const Patch& patch, Render render) {
  Values values = patch_values(patch);
  dsp::seed_thread_random(1234);
  auto voice = configured_voice(values);
  synth_voice_start(*voice, 57, 0.8f);
  const std::vector<float> zeros(1024, 0.0f);
  std::array<std::span<const float>, kSynthLfoCount> scene;
  scene.fill(std::span<const float>(zeros));
  Take t;
  const auto piece = [&](std::size_t n) {
    std::vector<float> l(n), r(n);
    render(*voice, l, r, {}, {}, scene);
    t.left.insert(t.left.end(), l.begin(), l.end());
    t.right.insert(t.right.end(), r.begin(), r.end());
  };
  for (const std::size_t n : {512u, 1u, 63u}) piece(n);
  if (patch.mid_note) {
    patch.mid_note(values, *voice);
    voice_apply_params(*voice, map_all_settings(values));
  }
  for (const std::size_t n : {130u, 512u, 700u}) piece(n);
  synth_voice_release(*voice);
  for (const std::size_t n : {77u, 512u, 512u, 512u}) piece(n);
  for (int i = 0; i < 40 && voice->in_use; ++i) piece(512);
  t.in_use_at_end = voice->in_use;
  return t;
}

// Two voices (keys 57 and 64) through the same script, each rendered by the
// reference one after the other, or both by voice_render_two (a voice that has
// ended is no longer rendered, the other then alone), as the engine renders
// its pool.
std::array<Take, 2> play_two(const Patch& patch, bool together) {
  Values values = patch_values(patch);
  dsp::seed_thread_random(1234);
  std::array<std::unique_ptr<SynthVoice>, 2> voices = {configured_voice(values), configured_voice(values)};
  synth_voice_start(*voices[0], 57, 0.8f);
  synth_voice_start(*voices[1], 64, 0.6f);
  const std::vector<float> zeros(1024, 0.0f);
  std::array<std::span<const float>, kSynthLfoCount> scene;
  scene.fill(std::span<const float>(zeros));
  std::array<Take, 2> takes;
  const auto piece = [&](std::size_t n) {
    std::array<std::vector<float>, 2> l = {std::vector<float>(n), std::vector<float>(n)};
    std::array<std::vector<float>, 2> r = l;
    const bool both = voices[0]->in_use && voices[1]->in_use;
    if (together && both) {
      if (!voice_render_two(*voices[0], l[0], r[0], *voices[1], l[1], r[1], {}, {}, scene))
        voice_render(*voices[1], l[1], r[1], {}, {}, scene);
    } else {
      for (std::size_t v = 0; v < 2; ++v) {
        if (!voices[v]->in_use) continue;
        if (together) {
          voice_render(*voices[v], l[v], r[v], {}, {}, scene);
        } else {
          voice_render_reference(*voices[v], l[v], r[v], {}, {}, scene);
        }
      }
    }
    for (std::size_t v = 0; v < 2; ++v) {
      takes[v].left.insert(takes[v].left.end(), l[v].begin(), l[v].end());
      takes[v].right.insert(takes[v].right.end(), r[v].begin(), r[v].end());
    }
  };
  for (const std::size_t n : {512u, 1u, 63u}) piece(n);
  if (patch.mid_note) {
    for (auto& voice : voices) {
      Values changed = values;
      patch.mid_note(changed, *voice);
      voice_apply_params(*voice, map_all_settings(changed));
    }
  }
  for (const std::size_t n : {130u, 512u, 700u}) piece(n);
  synth_voice_release(*voices[0]);
  for (const std::size_t n : {77u, 512u}) piece(n);
  synth_voice_release(*voices[1]);
  for (const std::size_t n : {512u, 512u}) piece(n);
  for (int i = 0; i < 40 && (voices[0]->in_use || voices[1]->in_use); ++i) piece(512);
  for (std::size_t v = 0; v < 2; ++v) takes[v].in_use_at_end = voices[v]->in_use;
  return takes;
}

TEST(VoiceBlockRender, TwoVoicesTogetherGiveTheReferenceSamplesOnEveryPatch) {
  dsp::wavetable_bank_prepare();
  for (const Patch& p : kPatches) {
    SCOPED_TRACE(p.name);
    const std::array<Take, 2> reference = play_two(p, false);
    const std::array<Take, 2> together = play_two(p, true);
    for (std::size_t v = 0; v < 2; ++v) {
      SCOPED_TRACE(v == 0 ? "first voice" : "second voice");
      ASSERT_EQ(together[v].left.size(), reference[v].left.size());
      EXPECT_EQ(together[v].in_use_at_end, reference[v].in_use_at_end);
      std::size_t differing = 0;
      for (std::size_t i = 0; i < reference[v].left.size(); ++i) {
        differing += together[v].left[i] != reference[v].left[i] || together[v].right[i] != reference[v].right[i];
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

TEST(VoiceBlockRender, GivesTheReferenceSamplesOnEveryPatch) {
  dsp::wavetable_bank_prepare();
  for (const Patch& p : kPatches) {
    SCOPED_TRACE(p.name);
    const Take reference = play(p, &voice_render_reference);
    const Take block = play(p, &voice_render);
    ASSERT_EQ(block.left.size(), reference.left.size()) << "the voice ends at the same piece";
    EXPECT_EQ(block.in_use_at_end, reference.in_use_at_end);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < reference.left.size(); ++i) {
      differing += block.left[i] != reference.left[i] || block.right[i] != reference.right[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    const bool sounds = std::any_of(reference.left.begin(), reference.left.end(), [](float x) { return x != 0.0f; });
    EXPECT_TRUE(sounds) << "the patch plays something";
  }
}

}  // namespace
}  // namespace orvane::synth
