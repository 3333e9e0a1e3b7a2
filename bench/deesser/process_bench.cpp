// Cost of the de-esser's process body per block at 48 kHz, stereo (two mono
// ports), 64-, 512- and 4096-frame blocks of speech-like material (a voiced
// tone with sibilant noise bursts), at the default settings (a window of 20
// samples) and at Sharpness 1 (the longest window, 40 samples).
//
// BM_DeesserKernel: the detector alone at Sharpness 0.5 and 1, with the ring
// histories the plug-in runs (rings) and the plain form that shifts them every
// sample (shifting), side by side: the old kernel as the new one's baseline.
//
// Baseline (BM_ArithmeticBound): the detector's unavoidable arithmetic per
// sample and channel, looped plainly: three passes over 40 history entries
// (the shift, the slopes, the sense product) and one base-2 logarithm.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (on the
// measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "block_measure.h"
#include "common/framework/param_store.h"
#include "plugins/deesser/params.h"
#include "plugins/deesser/processor.h"

namespace {

using namespace orvane::deesser;

constexpr double kRate = 48000.0;
constexpr size_t kMaterialFrames = 2 * 48000;  // two seconds, looped

// A 140 Hz voiced tone with harmonics, and every 300 ms a 100 ms burst of
// noise (sibilance); peaks near -6 dBFS.
std::vector<float> speech(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  std::vector<float> x(kMaterialFrames);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += 0.08 / h * std::sin(2.0 * std::numbers::pi * 140.0 * h * t);
    if (std::fmod(t, 0.3) < 0.1) v += 0.2 * white(rng);
    x[i] = static_cast<float>(v);
  }
  return x;
}

struct Rig {
  orvane::ParamStore store{deesser_param_table()};
  std::unique_ptr<DeesserProcessor> proc;
  uint32_t frames;
  std::vector<float> src_l, src_r;
  size_t at = 0;
  std::vector<float> out_l, out_r;
  float* in_ptr[2]{};
  float* out_ptr[2];
  clap_audio_buffer_t ins[2]{};
  clap_audio_buffer_t outs[2]{};

  explicit Rig(uint32_t block_frames)
      : proc(deesser_new_processor(kRate, block_frames)),
        frames(block_frames),
        src_l(speech(1)),
        src_r(speech(2)),
        out_l(block_frames),
        out_r(block_frames),
        out_ptr{out_l.data(), out_r.data()} {
    for (int i = 0; i < 2; ++i) {
      ins[i] = {&in_ptr[i], nullptr, 1, 0, 0};
      outs[i] = {&out_ptr[i], nullptr, 1, 0, 0};
    }
  }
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
    process_block(*proc, store, orvane::clap::Process(&p));
  }
};

void BM_Deesser(benchmark::State& state, double sharpness) {
  const orvane::bench::FlushDenormals ftz;
  Rig rig(static_cast<uint32_t>(state.range(0)));
  rig.store.store_raw(kSharpness, sharpness);
  orvane::bench::measure_blocks(state, rig.frames, kRate, [&] {
    rig.block();
    benchmark::DoNotOptimize(rig.out_l.data());
    benchmark::DoNotOptimize(rig.out_r.data());
  });
}

void BM_DeesserKernel(benchmark::State& state, double sharpness, bool shifting) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> l = speech(1), r = speech(2);
  std::vector<float> bl(frames), br(frames);
  DeesserDsp dsp = new_dsp_defaults();
  DeesserParams params;
  params.sharpness = sharpness;
  size_t at = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    if (at + frames > l.size()) at = 0;
    std::copy_n(l.begin() + static_cast<std::ptrdiff_t>(at), frames, bl.begin());
    std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(at), frames, br.begin());
    at += frames;
    if (shifting) {
      dsp.process_shifting(bl, br, params);
    } else {
      dsp.process(bl, br, params);
    }
    benchmark::DoNotOptimize(bl.data());
    benchmark::DoNotOptimize(br.data());
  });
}

// Three 40-entry passes and one log2 per sample and channel, in double
// precision like the detector.
void BM_ArithmeticBound(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> l = speech(1), r = speech(2);
  constexpr uint32_t n = 40;
  struct History {
    std::array<double, n + 2> samples{};
    std::array<double, n + 2> slopes{};
  };
  std::array<History, 2> h{};
  size_t at = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    if (at + frames > l.size()) at = 0;
    double acc = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < 2; ++c) {
        History& ch = h[c];
        ch.samples[0] = static_cast<double>((c == 0 ? l : r)[at + i]);
        for (uint32_t j = n; j >= 1; --j) ch.samples[j] = ch.samples[j - 1];
        for (uint32_t j = n - 1; j >= 1; --j)
          ch.slopes[j] = (ch.samples[j] - ch.samples[j + 1]) / 1.3 * (ch.samples[j + 1] - ch.samples[j + 2]);
        double s = 1.0;
        for (uint32_t j = n - 1; j >= 1; --j) s *= std::fabs(ch.slopes[j] - ch.slopes[j + 1]) * 1600.0;
        acc += s + std::floor(std::log2(std::fabs(ch.samples[1]) + 1e-30));
      }
    }
    at += frames;
    benchmark::DoNotOptimize(acc);
  });
}

BENCHMARK_CAPTURE(BM_Deesser, defaults, 0.5)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Deesser, sharpness_1, 1.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ArithmeticBound)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_DeesserKernel, defaults_rings, 0.5, false)->Arg(512);
BENCHMARK_CAPTURE(BM_DeesserKernel, defaults_shifting, 0.5, true)->Arg(512);
BENCHMARK_CAPTURE(BM_DeesserKernel, sharpness_1_rings, 1.0, false)->Arg(512);
BENCHMARK_CAPTURE(BM_DeesserKernel, sharpness_1_shifting, 1.0, true)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
