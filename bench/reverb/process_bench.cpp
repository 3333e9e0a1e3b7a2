// Cost of the reverb's renderer per block at 48 kHz, stereo: the default
// Concert Hall (16 lines, no modulation), the same with Depth 50 (every read
// interpolated), and the 8-line Room; for 64-, 512- and 4096-frame blocks.
//
// Baseline (BM_BareNetwork): the same 16 lines (the Concert Hall's lengths,
// rings of the same size) in a plain loop: per sample 16 reads, one gain
// each, the Hadamard mix, 16 writes and a stereo input and output: the
// network without diffusion, early reflections, decay filters, modulation,
// wet filters or ramps.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "plugins/reverb/processor.h"

namespace {

using namespace orvane::reverb;
constexpr double kRate = 48000.0;

std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

void run(benchmark::State& state, double mode, double depth) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ReverbShared shared;
  shared.params.store_raw(kChannels, 2);
  shared.params.store_raw(kMode, mode);
  shared.params.store_raw(kDepth, depth);
  auto proc = reverb_new_processor(shared, kRate, frames);
  const std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
  std::vector<float> out_l(frames), out_r(frames);
  const float* ins[2] = {in_l.data(), in_r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    reverb_configure(*proc, shared.params, false);
    reverb_render(*proc, ins, outs, 2, frames);
    benchmark::DoNotOptimize(out_l.data());
  });
}

void BM_ConcertHall(benchmark::State& state) { run(state, 0, 0); }
void BM_ConcertHallModulated(benchmark::State& state) { run(state, 0, 50); }
void BM_Room(benchmark::State& state) { run(state, 2, 0); }

void BM_BareNetwork(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ReverbShared shared;
  const auto hall = reverb_new_processor(shared, kRate, frames);
  const size_t size = std::bit_ceil(hall->line[0].max_delay() + 2), mask = size - 1;
  std::array<std::vector<float>, 16> lines;
  std::array<size_t, 16> length;
  for (size_t i = 0; i < 16; ++i) {
    lines[i].assign(size, 0.0f);
    length[i] = static_cast<size_t>(hall->target_length[i]);
  }
  size_t pos = 0;
  const std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
  std::vector<float> out_l(frames), out_r(frames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (uint32_t s = 0; s < frames; ++s) {
      std::array<float, 16> v;
      float l = 0.0f, r = 0.0f;
      for (size_t i = 0; i < 16; ++i) {
        v[i] = 0.97f * lines[i][(pos - length[i]) & mask];
        (i & 1 ? r : l) += v[i];
      }
      for (size_t h = 1; h < 16; h *= 2)
        for (size_t i = 0; i < 16; i += 2 * h)
          for (size_t j = i; j < i + h; ++j) {
            const float a = v[j], b = v[j + h];
            v[j] = a + b;
            v[j + h] = a - b;
          }
      for (size_t i = 0; i < 16; ++i) lines[i][pos] = 0.25f * v[i] + (i & 1 ? in_r[s] : in_l[s]);
      pos = (pos + 1) & mask;
      out_l[s] = l;
      out_r[s] = r;
    }
    benchmark::DoNotOptimize(out_l.data());
  });
}

BENCHMARK(BM_ConcertHall)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ConcertHallModulated)->Arg(512);
BENCHMARK(BM_Room)->Arg(512);
BENCHMARK(BM_BareNetwork)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
