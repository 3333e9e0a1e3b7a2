// Cost of one synthesizer voice per sample at 48 kHz, rendered in blocks of
// 512 frames the way the engine renders a sounding voice:
//   - the default patch (one Classic saw, Filter1 "LP 24" at 20 kHz,
//     oversampling on);
//   - a heavy patch: all three oscillators on with 16 unison voices, the
//     noise with 8 units, both filters enabled (serial routing, Filter2 a
//     ladder), feedback, and oversampling.
// Counters, on the benchmark's own thread (block_measure.h): ns_per_sample
// (per voice) and rt_fraction (one voice's share of one core in real time:
// a block's time over its duration) by the wall clock; cpu_rt_fraction, the
// same by the thread's CPU time, which leaves out the time a shared
// machine's scheduler gave other processes; from it voices_per_core (how
// many such voices one core renders) and default_32_voices_core_fraction
// (the default patch's cost of 32 voices as a fraction of one core); allocs
// (after set-up; must be 0).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "block_measure.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "plugins/synth/dsp/synth_params.h"
#include "plugins/synth/dsp/voice.h"
#include "plugins/synth/param_table.h"

namespace {

using namespace orvane::synth;

constexpr double kRate = 48000.0;
constexpr size_t kFrames = 512;

std::array<double, kSynthParamCount> default_patch() { return default_param_values(); }

std::array<double, kSynthParamCount> heavy_patch() {
  auto v = default_param_values();
  v[7] = 1;  // Enabled
  v[17] = 1;
  v[28] = 1;
  v[16] = 0.7;  // Osc2 Level
  v[27] = 0.7;  // Osc3 Level
  v[8] = 15;    // Unison 16 on every oscillator
  v[18] = 15;
  v[29] = 15;
  v[9] = 0.3;  // Unison Detune
  v[19] = 0.3;
  v[30] = 0.3;
  v[125] = 1;    // Noise Enabled
  v[120] = 0.3;  // Noise Level
  v[732] = 8;    // Noise Unison
  v[37] = 1;     // Filter1 Enabled
  v[44] = 1;     // Filter2 Enabled
  v[38] = 4;     // Filter2 Type: a ladder
  v[32] = 2000;  // Filter1 Cutoff
  v[39] = 4000;  // Filter2 Cutoff
  v[614] = 0.3;  // Filter Feedback
  v[715] = 1;    // Oversample
  return v;
}

void voice_bench(benchmark::State& state, const std::array<double, kSynthParamCount>& values, bool report_32) {
  orvane::dsp::wavetable_bank_prepare();
  auto voice = synth_voice_new(static_cast<float>(kRate));
  voice_apply_params(*voice, map_all_settings(values));
  synth_voice_start(*voice, 57, 0.9f);
  std::vector<float> left(kFrames), right(kFrames), zeros(kFrames, 0.0f);
  std::array<std::span<const float>, kSynthLfoCount> scene;
  scene.fill(std::span<const float>(zeros));
  orvane::bench::measure_blocks(state, static_cast<double>(kFrames), kRate, [&] {
    voice_render(*voice, left, right, {}, {}, scene);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  });
  const double fraction = state.counters["cpu_rt_fraction"];
  state.counters["voices_per_core"] = fraction > 0.0 ? 1.0 / fraction : 0.0;
  if (report_32) state.counters["default_32_voices_core_fraction"] = 32.0 * fraction;
}

void BM_VoiceDefaultPatch(benchmark::State& state) { voice_bench(state, default_patch(), true); }
void BM_VoiceHeavyPatch(benchmark::State& state) { voice_bench(state, heavy_patch(), false); }

BENCHMARK(BM_VoiceDefaultPatch);
BENCHMARK(BM_VoiceHeavyPatch);

}  // namespace

BENCHMARK_MAIN();
