// Cost of the VU meter's process body per block at 48 kHz, stereo (two mono
// ports), 64-, 512- and 4096-frame blocks of noise, after one minute and
// after an hour of audio: the integrated loudness's gating costs the same
// however long the session. BM_VuMeterPink: 32- to 2048-frame blocks of
// pink-like noise at -12 dBFS RMS, the material of the comparison with peer
// meters (the short blocks show the fixed cost of a block).
//
// Baseline (BM_LibraryMeters): the library's loudness and true-peak meters
// alone on the same samples (two K-weighting meters, two four-times true-peak
// meters), without copies, RMS, gating or publication.
//
// BM_TruePeakPink: the true peak alone, by how many steps go at once.
//
// Counters: rt_fraction, worst_rt_fraction, ns_per_sample, allocs (on the
// measuring thread, must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "block_measure.h"
#include "pink_noise.h"
#include "common/dsp/analysis/lufs.h"
#include "common/dsp/analysis/true_peak.h"
#include "plugins/vumeter/processor.h"

namespace {

using namespace orvane::vumeter;

constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.1f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<float> pink(size_t n, uint32_t seed) { return orvane::bench::pink_noise(n, seed); }

struct Rig {
  std::unique_ptr<VuShared> shared = std::make_unique<VuShared>();
  std::unique_ptr<VuMeterProcessor> proc;
  uint32_t frames;
  std::vector<float> in_l, in_r, out_l, out_r;
  float* in_ptr[2];
  float* out_ptr[2];
  clap_audio_buffer_t ins[2]{};
  clap_audio_buffer_t outs[2]{};

  explicit Rig(uint32_t block_frames, bool pink_material = false)
      : proc(vumeter_new_processor(kRate, block_frames)),
        frames(block_frames),
        in_l(pink_material ? pink(block_frames, 1) : noise(block_frames, 1)),
        in_r(pink_material ? pink(block_frames, 2) : noise(block_frames, 2)),
        out_l(block_frames),
        out_r(block_frames),
        in_ptr{in_l.data(), in_r.data()},
        out_ptr{out_l.data(), out_r.data()} {
    for (int i = 0; i < 2; ++i) {
      ins[i] = {&in_ptr[i], nullptr, 1, 0, 0};
      outs[i] = {&out_ptr[i], nullptr, 1, 0, 0};
    }
  }
  void block() {
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = ins;
    p.audio_inputs_count = 2;
    p.audio_outputs = outs;
    p.audio_outputs_count = 2;
    process_block(*proc, *shared, orvane::clap::Process(&p));
  }
};

void BM_VuMeter(benchmark::State& state, double seconds_before) {
  const orvane::bench::FlushDenormals ftz;
  Rig rig(static_cast<uint32_t>(state.range(0)));
  // Loud enough that every gating block passes the absolute gate and counts.
  const uint64_t warm_blocks = static_cast<uint64_t>(seconds_before * kRate / rig.frames);
  for (uint64_t b = 0; b < warm_blocks; ++b) rig.block();
  orvane::bench::measure_blocks(state, rig.frames, kRate, [&] {
    rig.block();
    benchmark::DoNotOptimize(rig.out_l.data());
  });
  state.counters["gating_blocks"] = static_cast<double>(rig.proc->loudness.gate().blocks());
}

void BM_LibraryMeters(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> l = noise(frames, 1), r = noise(frames, 2);
  orvane::dsp::LufsMeter ml(kRate), mr(kRate);
  orvane::dsp::TruePeakMeter pl(4), pr(4);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    double peak = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
      ml.k_weight(l[i]);
      mr.k_weight(r[i]);
    }
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, pl.process(l[i]));
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, pr.process(r[i]));
    benchmark::DoNotOptimize(peak);
    benchmark::DoNotOptimize(ml.momentary().sum());
    benchmark::DoNotOptimize(mr.short_term().sum());
  });
}

// The peer comparison's material and block length, each block a fresh
// stretch of a long buffer (a repeated block would meet the same skips).
void BM_VuMeterPink(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  Rig rig(frames, true);
  std::vector<float> l = pink(frames * 256, 3), r = pink(frames * 256, 4);
  size_t at = 0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    rig.in_ptr[0] = l.data() + at;
    rig.in_ptr[1] = r.data() + at;
    at = (at + frames) % l.size();
    rig.block();
    benchmark::DoNotOptimize(rig.out_l.data());
  });
}

// The true peak of both channels alone on the same material, with 1, 8 or 16
// steps interpolated at once (as many as the processor has lanes for; a
// width it lacks is skipped): the one-step form is the baseline.
void BM_TruePeakPink(benchmark::State& state) {
  const orvane::bench::FlushDenormals ftz;
  constexpr uint32_t kFrames = 512;
  const uint32_t width = static_cast<uint32_t>(state.range(0));
  if (width > orvane::dsp::TruePeakMeter::widest_steps()) {
    state.SkipWithError("the processor has no lanes for this width");
    return;
  }
  orvane::dsp::TruePeakMeter left(4, width), right(4, width);
  const std::vector<float> l = pink(kFrames * 256, 3), r = pink(kFrames * 256, 4);
  size_t at = 0;
  orvane::bench::measure_blocks(state, kFrames, kRate, [&] {
    double peak = left.block_peak(std::span(l).subspan(at, kFrames));
    peak = std::max(peak, right.block_peak(std::span(r).subspan(at, kFrames)));
    at = (at + kFrames) % l.size();
    benchmark::DoNotOptimize(peak);
  });
}

BENCHMARK_CAPTURE(BM_VuMeter, after_a_minute, 60.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_VuMeterPink)->Arg(32)->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK(BM_TruePeakPink)->Arg(1)->Arg(8)->Arg(16);
BENCHMARK_CAPTURE(BM_VuMeter, after_an_hour, 3600.0)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LibraryMeters)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
