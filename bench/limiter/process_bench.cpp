// Cost of the limiter's process body per block at 48 kHz, stereo (two mono
// ports), 64-, 512- and 4096-frame blocks:
//
// - BM_LimiterMusic: music-like material (bass, chords, kick and hi-hat
//   bursts peaking at -0.9 dBFS) at Gain +6 dB, the other settings at their
//   defaults, True Peak off, 2x, 4x and 8x. The ceiling is crossed many times a
//   second, so windows are written all along.
// - BM_LimiterLoudNoise: white noise at Gain +20 dB with 8x true peak, where
//   nearly every sample writes a window: the worst case, read its
//   worst_rt_fraction.
//
// - BM_LimiterDefaultsOnSilence: every setting at its default on silence,
//   the case lv2bench runs LV2 peers in, for a figure beside theirs.
// - BM_LimiterDefaultsOnPinkNoise: every setting at its default on stereo
//   pink noise at -12 dBFS RMS, the material the side-by-side runs with an
//   LV2 peer use: its peaks reach the ceiling now and then. 32- to 2048-frame
//   blocks: the short ones show the fixed cost of a block.
//
// - BM_LimiterKernel: the DSP alone on the loud-noise and music cases, with
//   the kept-window reduction the plug-in runs (kept) and the plain one that
//   writes every window whole into the gain rings (ring), side by side: the
//   old kernel as the baseline of the new one.
//
// Baseline (BM_PerSampleFloor): what the limiter cannot avoid per sample and
// channel, looped plainly over the same material: the true-peak meter of the
// same factor, two logarithms and two powers.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (on the
// measuring thread, must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "block_measure.h"
#include "pink_noise.h"
#include "common/dsp/analysis/true_peak.h"
#include "plugins/limiter/processor.h"

namespace {

using namespace orvane::limiter;

constexpr double kRate = 48000.0;
constexpr size_t kMaterialFrames = 4 * 48000;  // four seconds, looped

// A deterministic stand-in for a mix: a 55 Hz bass, a three-note chord, a
// kick (a falling sine burst) every half second and a hi-hat (a noise burst)
// every eighth of a second, scaled to a peak of 0.9 (-0.9 dBFS), as a mix
// bound for mastering would be.
std::vector<float> music(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  std::vector<double> x(kMaterialFrames);
  const double two_pi = 2.0 * std::numbers::pi;
  double kick_phase = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.3 * std::sin(two_pi * 55.0 * t);
    for (const double f : {261.63, 329.63, 392.0}) v += 0.1 * std::sin(two_pi * f * t + f);
    const double since_kick = std::fmod(t, 0.5);
    const double kick_freq = 50.0 + 150.0 * std::exp(-since_kick * 30.0);
    kick_phase = since_kick == 0.0 ? 0.0 : kick_phase + two_pi * kick_freq / kRate;
    v += 0.8 * std::exp(-since_kick * 12.0) * std::sin(kick_phase);
    const double since_hat = std::fmod(t, 0.125);
    v += 0.25 * std::exp(-since_hat * 80.0) * white(rng);
    x[i] = v;
  }
  double peak = 0.0;
  for (const double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<float> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(x[i] * 0.9 / peak);
  return out;
}

std::vector<float> noise(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(kMaterialFrames);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<float> pink_noise(uint32_t seed) { return orvane::bench::pink_noise(kMaterialFrames, seed); }

// The limiter's processor behind a host-like block of two mono ports that
// walks through the material.
struct Rig {
  std::unique_ptr<LimiterShared> shared = std::make_unique<LimiterShared>();
  std::unique_ptr<LimiterProcessor> proc;
  uint32_t frames;
  std::vector<float> src_l, src_r;
  size_t at = 0;
  std::vector<float> out_l, out_r;
  float* in_ptr[2]{};
  float* out_ptr[2];
  clap_audio_buffer_t ins[2]{};
  clap_audio_buffer_t outs[2]{};

  Rig(uint32_t block_frames, std::vector<float> left, std::vector<float> right)
      : proc(limiter_new_processor(kRate, block_frames)),
        frames(block_frames),
        src_l(std::move(left)),
        src_r(std::move(right)),
        out_l(block_frames),
        out_r(block_frames),
        out_ptr{out_l.data(), out_r.data()} {
    shared->params.sample_rate.store(kRate);
    for (int i = 0; i < 2; ++i) {
      ins[i] = {&in_ptr[i], nullptr, 1, 0, 0};
      outs[i] = {&out_ptr[i], nullptr, 1, 0, 0};
    }
  }
  void set(uint32_t id, double v) { shared->params.store_raw(id, v); }
  void block() {
    if (at + frames > src_l.size()) at = 0;
    in_ptr[0] = src_l.data() + at;
    in_ptr[1] = src_r.data() + at;
    at += frames;
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = ins;
    p.audio_inputs_count = 2;
    p.audio_outputs = outs;
    p.audio_outputs_count = 2;
    process_block(*proc, *shared, orvane::clap::Process(&p));
  }
};

void run(benchmark::State& state, Rig& rig) {
  const orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, rig.frames, kRate, [&] {
    rig.block();
    benchmark::DoNotOptimize(rig.out_l.data());
    benchmark::DoNotOptimize(rig.out_r.data());
  });
  state.counters["reduction_db"] = rig.proc->dsp.gain_reduction_db[0];
}

void BM_LimiterMusic(benchmark::State& state, double true_peak) {
  Rig rig(static_cast<uint32_t>(state.range(0)), music(1), music(2));
  rig.set(kGain, 6.0);
  rig.set(kTruePeak, true_peak);
  run(state, rig);
}

void BM_LimiterLoudNoise(benchmark::State& state) {
  Rig rig(static_cast<uint32_t>(state.range(0)), noise(1), noise(2));
  rig.set(kGain, 20.0);
  rig.set(kTruePeak, 3.0);
  run(state, rig);
}

void BM_LimiterDefaultsOnSilence(benchmark::State& state) {
  Rig rig(static_cast<uint32_t>(state.range(0)), std::vector<float>(kMaterialFrames),
          std::vector<float>(kMaterialFrames));
  run(state, rig);
}

void BM_LimiterDefaultsOnPinkNoise(benchmark::State& state) {
  Rig rig(static_cast<uint32_t>(state.range(0)), pink_noise(1), pink_noise(2));
  run(state, rig);
}

void BM_LimiterKernel(benchmark::State& state, bool ring, bool loud_noise) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> l = loud_noise ? noise(1) : music(1);
  const std::vector<float> r = loud_noise ? noise(2) : music(2);
  std::vector<float> bl(frames), br(frames);
  LimiterDsp dsp(kRate);
  LimiterSettings s;
  s.gain_db = loud_noise ? 20.0 : 6.0;
  s.true_peak = 3.0;
  size_t at = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    if (at + frames > l.size()) at = 0;
    std::copy_n(l.begin() + static_cast<std::ptrdiff_t>(at), frames, bl.begin());
    std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(at), frames, br.begin());
    at += frames;
    if (ring) {
      limiter_process_ring(dsp, bl, br, s);
    } else {
      limiter_process(dsp, bl, br, s);
    }
    benchmark::DoNotOptimize(bl.data());
    benchmark::DoNotOptimize(br.data());
  });
}

// Per sample and channel: the true-peak meter, two logarithms and two powers,
// over the same material at the same gain.
void BM_PerSampleFloor(benchmark::State& state, uint32_t factor) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> l = music(1), r = music(2);
  orvane::dsp::TruePeakMeter ml(factor), mr(factor);
  size_t at = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    if (at + frames > l.size()) at = 0;
    double acc = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
      const float xl = l[at + i] * 2.0f;
      const float xr = r[at + i] * 2.0f;
      const double pl = ml.process(xl);
      const double pr = mr.process(xr);
      const double dl = 20.0 * std::log10(std::max(pl, 1e-12));
      const double dr = 20.0 * std::log10(std::max(pr, 1e-12));
      acc += std::pow(10.0, -dl / 400.0) + std::pow(10.0, -dr / 400.0);
    }
    at += frames;
    benchmark::DoNotOptimize(acc);
  });
}

BENCHMARK_CAPTURE(BM_LimiterMusic, true_peak_off, 0.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_LimiterMusic, true_peak_2x, 1.0)->Arg(512);
BENCHMARK_CAPTURE(BM_LimiterMusic, true_peak_4x, 2.0)->Arg(512);
BENCHMARK_CAPTURE(BM_LimiterMusic, true_peak_8x, 3.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LimiterLoudNoise)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LimiterDefaultsOnSilence)->Arg(512);
BENCHMARK(BM_LimiterDefaultsOnPinkNoise)->Arg(32)->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK_CAPTURE(BM_LimiterKernel, noise_8x_kept, false, true)->Arg(512);
BENCHMARK_CAPTURE(BM_LimiterKernel, noise_8x_ring, true, true)->Arg(512);
BENCHMARK_CAPTURE(BM_LimiterKernel, music_8x_kept, false, false)->Arg(512);
BENCHMARK_CAPTURE(BM_LimiterKernel, music_8x_ring, true, false)->Arg(512);
BENCHMARK_CAPTURE(BM_PerSampleFloor, true_peak_off, 1u)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_PerSampleFloor, true_peak_8x, 8u)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
