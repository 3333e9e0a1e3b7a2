// Cost of the reverb's renderer per block at 48 kHz, stereo: the default
// Concert Hall (16 lines, no modulation), the same with Depth 50 (every read
// interpolated), and the 8-line Room; for 64-, 512- and 4096-frame blocks.
//
// Baseline (BM_BareNetwork): the same 16 lines (the Concert Hall's lengths,
// rings of the same size) in a plain loop: per sample 16 reads, one gain
// each, the Hadamard mix, 16 writes and a stereo input and output: the
// network without diffusion, early reflections, decay filters, modulation,
// wet filters or ramps. BM_ConcertHallVsBareNetwork runs the two block for
// block and gives their ratio directly, all three figures by the thread's
// CPU time (hall_rt_fraction, bare_rt_fraction, hall_over_bare).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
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

// The bare network: the hall's 16 lines and its Hadamard mix, nothing else.
class BareNetwork {
 public:
  explicit BareNetwork(const ReverbProcessor& hall) {
    const size_t size = std::bit_ceil(hall.line[0].max_delay() + 2);
    mask_ = size - 1;
    for (size_t i = 0; i < 16; ++i) {
      lines_[i].assign(size, 0.0f);
      length_[i] = static_cast<size_t>(hall.target_length[i]);
    }
  }

  void render(const float* in_l, const float* in_r, float* out_l, float* out_r, uint32_t frames) {
    for (uint32_t s = 0; s < frames; ++s) {
      std::array<float, 16> v;
      float l = 0.0f, r = 0.0f;
      for (size_t i = 0; i < 16; ++i) {
        v[i] = 0.97f * lines_[i][(pos_ - length_[i]) & mask_];
        (i & 1 ? r : l) += v[i];
      }
      for (size_t h = 1; h < 16; h *= 2)
        for (size_t i = 0; i < 16; i += 2 * h)
          for (size_t j = i; j < i + h; ++j) {
            const float a = v[j], b = v[j + h];
            v[j] = a + b;
            v[j + h] = a - b;
          }
      for (size_t i = 0; i < 16; ++i) lines_[i][pos_] = 0.25f * v[i] + (i & 1 ? in_r[s] : in_l[s]);
      pos_ = (pos_ + 1) & mask_;
      out_l[s] = l;
      out_r[s] = r;
    }
  }

 private:
  std::array<std::vector<float>, 16> lines_;
  std::array<size_t, 16> length_{};
  size_t pos_ = 0;
  size_t mask_ = 0;
};

void BM_BareNetwork(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ReverbShared shared;
  BareNetwork bare(*reverb_new_processor(shared, kRate, frames));
  const std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
  std::vector<float> out_l(frames), out_r(frames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    bare.render(in_l.data(), in_r.data(), out_l.data(), out_r.data(), frames);
    benchmark::DoNotOptimize(out_l.data());
  });
}

// The stereo Concert Hall and the bare network block for block, alternating,
// each timed in this thread's CPU time: the two costs in the same conditions
// even on a busy machine. Counters: each one's fraction of real time and
// their ratio.
void BM_ConcertHallVsBareNetwork(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ReverbShared shared;
  shared.params.store_raw(kChannels, 2);
  auto proc = reverb_new_processor(shared, kRate, frames);
  BareNetwork bare(*proc);
  const std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
  std::vector<float> out_l(frames), out_r(frames);
  const float* ins[2] = {in_l.data(), in_r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  orvane::bench::FlushDenormals ftz;
  double hall_seconds = 0.0, bare_seconds = 0.0;
  for (auto _ : state) {
    const double t0 = orvane::bench::thread_cpu_seconds();
    reverb_configure(*proc, shared.params, false);
    reverb_render(*proc, ins, outs, 2, frames);
    benchmark::DoNotOptimize(out_l.data());
    const double t1 = orvane::bench::thread_cpu_seconds();
    bare.render(in_l.data(), in_r.data(), out_l.data(), out_r.data(), frames);
    benchmark::DoNotOptimize(out_l.data());
    const double t2 = orvane::bench::thread_cpu_seconds();
    hall_seconds += t1 - t0;
    bare_seconds += t2 - t1;
  }
  const double audio_seconds = static_cast<double>(state.iterations()) * frames / kRate;
  state.counters["hall_rt_fraction"] = hall_seconds / audio_seconds;
  state.counters["bare_rt_fraction"] = bare_seconds / audio_seconds;
  state.counters["hall_over_bare"] = bare_seconds > 0.0 ? hall_seconds / bare_seconds : 0.0;
}

BENCHMARK(BM_ConcertHall)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ConcertHallModulated)->Arg(512);
BENCHMARK(BM_Room)->Arg(512);
BENCHMARK(BM_BareNetwork)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ConcertHallVsBareNetwork)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
