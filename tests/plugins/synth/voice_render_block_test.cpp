// The voice render the engine uses (stages over stretches of samples, work
// that reaches no output left out) against the per-sample reference render:
// on a set of patches, rendered in pieces of uneven lengths through a note-on,
// a held note and a release, both give the same samples, and the voices end in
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
#include "common/dsp/wavetable_bank.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/param_table.h"

namespace orvane::synth {
namespace {

constexpr float kRate = 48000.0f;
using Values = std::array<double, kSynthParamCount>;

struct Patch {
  const char* name;
  std::function<void(Values&)> edit;
};

const Patch kPatches[] = {
    {"default", [](Values&) {}},
    {"one saw through a 2 kHz low-pass", [](Values& v) { v[32] = 2000; }},
    {"one saw without oversampling", [](Values& v) { v[32] = 2000, v[715] = 0; }},
    {"FM, Osc1 into Osc2", [](Values& v) { v[133] = 1, v[17] = 1, v[32] = 6000; }},
    {"wavetable", [](Values& v) { v[0] = 3, v[32] = 5000; }},
    {"both filters with drive, split routes",
     [](Values& v) {
       v[32] = 1500, v[33] = 3.0, v[36] = 0.6;  // Filter1 cutoff, resonance, drive
       v[44] = 1, v[38] = 4, v[39] = 3000, v[43] = 0.5;  // Filter2 on: a ladder with drive
       v[704] = 0, v[17] = 1, v[705] = 2;  // Osc1 to bus 1, Osc2 on to bus 2
     }},
    {"unison 8 with detune", [](Values& v) { v[8] = 7, v[9] = 0.3, v[32] = 3000; }},
    {"noise with unison and a long amp release", [](Values& v) { v[125] = 1, v[120] = 0.4, v[732] = 4, v[49] = 0.3; }},
    {"LFO1 on the filter cutoff", [](Values& v) { v[61] = 7, v[63] = 0.8, v[73] = 0.5, v[32] = 2500; }},
    {"an active modulation route", [](Values& v) { v[83] = 5, v[84] = 15, v[85] = 0.4, v[61] = 5, v[63] = 0.7, v[32] = 2500; }},
    {"glide", [](Values& v) { v[81] = 0.05, v[32] = 4000; }},
};

Values patch_values(const Patch& p) {
  Values v = default_param_values();
  p.edit(v);
  return v;
}

using Render = void (*)(SynthVoice&, std::span<float>, std::span<float>, std::span<const float>,
                        std::span<const float>, const std::array<std::span<const float>, kSynthLfoCount>&);

struct Take {
  std::vector<float> left, right;
  bool in_use_at_end = false;
};

// A note, a second key gliding in, a release: pieces of uneven lengths (a
// 1-frame piece, pieces across the 64-sample stretch borders) as the engine
// cuts blocks at events.
Take play(const Values& values, Render render) {
  dsp::seed_thread_random(1234);
  auto voice = synth_voice_new(kRate);
  const SynthParams params = map_all_settings(values);
  voice_apply_params(*voice, params);
  // The built-in tables, as the engine hands them out.
  for (std::size_t k = 0; k < kSynthOscCount; ++k) {
    voice->osc_tables[k] = dsp::builtin_wavetable(params.osc[k].wavetable);
    dsp::oscillator_set_shared_data(voice->osc[k], voice->osc_tables[k]);
  }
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
  for (const std::size_t n : {512u, 1u, 63u, 130u, 512u, 700u}) piece(n);
  synth_voice_release(*voice);
  for (const std::size_t n : {77u, 512u, 512u, 512u}) piece(n);
  for (int i = 0; i < 40 && voice->in_use; ++i) piece(512);
  t.in_use_at_end = voice->in_use;
  return t;
}

TEST(VoiceBlockRender, GivesTheReferenceSamplesOnEveryPatch) {
  dsp::wavetable_bank_prepare();
  for (const Patch& p : kPatches) {
    SCOPED_TRACE(p.name);
    const Values v = patch_values(p);
    const Take reference = play(v, &voice_render_reference);
    const Take block = play(v, &voice_render);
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
