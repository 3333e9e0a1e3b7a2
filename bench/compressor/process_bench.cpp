// Cost of the compressor's process body per block at 48 kHz, stereo (two mono
// ports), on noise that keeps every band compressing: six Modern bands and
// four Classic bands, both with 5 ms of lookahead, for 64-, 512- and
// 4096-frame blocks. The body includes the parameter check, the input and
// output peaks, the DSP and the spectrum analysis every tenth of a second.
//
// Baseline (BM_PlainLoop): per sample and channel the same number of biquad
// sections in series, and per band and sample the same logarithm, power and
// square root, in a plain loop: the arithmetic the DSP cannot avoid.
//
// Counters: rt_fraction (time of one block over its duration),
// worst_rt_fraction (the slowest block), ns_per_sample, allocs (on the
// measuring thread, must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "plugins/compressor/processor.h"

namespace {

using namespace orvane::compressor;

constexpr double kRate = 48000.0;

struct Topology {
  uint32_t bands;
  uint32_t topology;  // 0 Classic, 1 Modern
  // Biquad sections per channel and sample: detector and audio splits (four
  // each), the lower bands' all-passes, the dry path's all-passes.
  uint32_t sections() const {
    const uint32_t splits = bands - 1;
    return 8 * splits + splits * (splits - 1) / 2 + splits;
  }
};

constexpr Topology kModernSix{6, 1};
constexpr Topology kClassicFour{4, 0};

struct Rig {
  std::unique_ptr<CompressorShared> shared = std::make_unique<CompressorShared>();
  std::unique_ptr<CompressorProcessor> proc;
  uint32_t frames;
  std::vector<std::vector<float>> input;  // one block per entry, cycled
  std::vector<float> in_l, in_r, out_l, out_r;
  float* in_ptr[2] = {nullptr, nullptr};
  float* out_ptr[2] = {nullptr, nullptr};
  clap_audio_buffer_t ins[2]{};
  clap_audio_buffer_t outs[2]{};
  clap_input_events_t no_events{
      nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
      [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
  clap_output_events_t discard{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  size_t next = 0;

  Rig(const Topology& t, uint32_t block_frames) : frames(block_frames) {
    orvane::ParamStore& p = shared->params;
    p.store_raw(kChannels, 2.0);
    p.store_raw(kBandCountId, t.bands);
    p.store_raw(kTopology, t.topology);
    p.store_raw(kLookahead, 5.0);
    for (uint32_t b = 0; b < kBandCount; ++b) p.store_raw(kBandIds[b][0], -30.0);
    shared->layout.change_counter.fetch_add(1);
    proc = compressor_new_processor(kRate, frames);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (int b = 0; b < 16; ++b) {
      std::vector<float> block(2 * frames);
      for (float& x : block) x = noise(rng);
      input.push_back(std::move(block));
    }
    in_l.resize(frames);
    in_r.resize(frames);
    out_l.resize(frames);
    out_r.resize(frames);
    in_ptr[0] = in_l.data();
    in_ptr[1] = in_r.data();
    out_ptr[0] = out_l.data();
    out_ptr[1] = out_r.data();
    for (int i = 0; i < 2; ++i) {
      ins[i] = {&in_ptr[i], nullptr, 1, 0, 0};
      outs[i] = {&out_ptr[i], nullptr, 1, 0, 0};
    }
  }

  void block() {
    const std::vector<float>& src = input[next++ % input.size()];
    std::copy_n(src.begin(), frames, in_l.begin());
    std::copy_n(src.begin() + frames, frames, in_r.begin());
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = ins;
    p.audio_inputs_count = 2;
    p.audio_outputs = outs;
    p.audio_outputs_count = 2;
    p.in_events = &no_events;
    p.out_events = &discard;
    process_block(*proc, *shared, orvane::clap::Process(&p));
  }
};

void BM_Compressor(benchmark::State& state, Topology t) {
  const orvane::bench::FlushDenormals ftz;
  Rig rig(t, static_cast<uint32_t>(state.range(0)));
  orvane::bench::measure_blocks(
      state, rig.frames, kRate,
      [&] {
        rig.block();
        benchmark::DoNotOptimize(rig.out_l.data());
      },
      200);
  state.counters["sections"] = t.sections();
}

// Double precision, as the compressor's crossover sections.
struct PlainSection {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

void BM_PlainLoop(benchmark::State& state, Topology t) {
  const orvane::bench::FlushDenormals ftz;
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  std::vector<std::vector<PlainSection>> chains(
      2, std::vector<PlainSection>(t.sections(), {0.2f, 0.3f, 0.2f, -0.5f, 0.2f}));
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.2f);
  std::vector<float> l(frames), r(frames), out_l(frames), out_r(frames), level(t.bands, 0.1f);
  for (float& x : l) x = noise(rng);
  for (float& x : r) x = noise(rng);
  orvane::bench::measure_blocks(
      state, frames, kRate,
      [&] {
        for (uint32_t i = 0; i < frames; ++i) {
          double y[2] = {l[i], r[i]};
          for (int c = 0; c < 2; ++c) {
            for (PlainSection& s : chains[c]) {
              const double out = s.b0 * y[c] + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
              s.x2 = s.x1;
              s.x1 = y[c];
              s.y2 = s.y1;
              s.y1 = out;
              y[c] = out;
            }
          }
          float gain = 0.0f;
          for (uint32_t b = 0; b < t.bands; ++b) {
            const float db = 20.0f * std::log10(std::sqrt(level[b] + std::fabs(static_cast<float>(y[0]))));
            gain += std::pow(10.0f, db * 0.05f);
          }
          out_l[i] = static_cast<float>(y[0] * gain);
          out_r[i] = static_cast<float>(y[1] * gain);
        }
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
      },
      200);
  state.counters["sections"] = t.sections();
}

BENCHMARK_CAPTURE(BM_Compressor, modern_six_bands, kModernSix)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_PlainLoop, modern_six_bands, kModernSix)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Compressor, classic_four_bands, kClassicFour)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_PlainLoop, classic_four_bands, kClassicFour)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
