// Cost of the linear-phase engine alone at 48 kHz, stereo, as a fraction of
// real time (time per block over the block's duration; see Timing below),
// with the kernel of 8 bells spread over the spectrum:
//
//   BM_LinearPhase/<frames>        the engine: partitioned convolution, four
//                                  2048-point spectra per kernel.
//   BM_OverlapAdd8192/<frames>     baseline in the same run: the same kernel
//                                  applied to each 1024-sample block by one
//                                  8192-point overlap-add (a forward and an
//                                  inverse 8192-point transform of both
//                                  channels as one complex signal), the
//                                  engine's earlier form.
//   BM_LinearPhaseRebuilds/<frames> the engine while a band's gain toggles
//                                  every host block, so a rebuild runs
//                                  whenever the engine allows one (each
//                                  rebuild in slices over the blocks it
//                                  spans, then a hold-off of about 85 ms);
//                                  worst_rt_fraction is the slowest block by
//                                  the wall clock, which on a loaded machine
//                                  may be an interruption, not a slice.
//
// The whole equalizer in "Linear Phase" is BM_Eq/2/... of process_bench.
// allocs counts allocations on the measuring thread (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "block_measure.h"
#include "common/dsp/analysis/complex_fft.h"
#include "plugins/equalizer/linear_phase.h"

namespace {

using orvane::equalizer::EqBandShape;
using orvane::equalizer::LinearPhaseEngine;

constexpr float kRate = 48000.0f;

// 8 bells from 40 Hz up, alternating +4 and -3 dB, Q 1.2.
std::array<EqBandShape, 32> bells(float boost = 4.0f) {
  std::array<EqBandShape, 32> s{};
  for (int b = 0; b < 8; ++b) {
    s[b] = {static_cast<float>(40.0 * std::pow(400.0, b / 8.0)), 1.2f, b % 2 == 0 ? boost : -3.0f, 1, 0, true};
  }
  return s;
}

struct Noise {
  std::vector<float> l, r;
  explicit Noise(uint32_t frames) : l(frames), r(frames) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& v : l) v = d(rng);
    for (float& v : r) v = d(rng);
  }
};

// An engine with the bells' kernel in use.
void settle(LinearPhaseEngine& e) {
  e.set_bands(bells(), kRate);
  std::vector<float> l(1024), r(1024);
  for (int i = 0; i < 16; ++i) e.process_stereo(l, r, false);
}

// Times `run` on blocks of `frames`, each a fresh copy of the same noise.
template <class Run>
void time_on_noise(benchmark::State& state, uint32_t frames, Run run) {
  Noise in(frames);
  std::vector<float> l(frames), r(frames);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    std::copy(in.l.begin(), in.l.end(), l.begin());
    std::copy(in.r.begin(), in.r.end(), r.begin());
    run(l, r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  });
}

void BM_LinearPhase(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  LinearPhaseEngine e(kRate);
  settle(e);
  time_on_noise(state, frames, [&](std::vector<float>& l, std::vector<float>& r) { e.process_stereo(l, r, false); });
}

void BM_LinearPhaseRebuilds(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  LinearPhaseEngine e(kRate);
  settle(e);
  const std::array<EqBandShape, 32> shapes[2] = {bells(4.0f), bells(6.0f)};
  uint64_t n = 0;
  time_on_noise(state, frames, [&](std::vector<float>& l, std::vector<float>& r) {
    e.set_bands(shapes[n++ % 2], kRate);
    e.process_stereo(l, r, false);
  });
}

// One 8192-point overlap-add per 1024-sample block, both channels as one
// complex signal, streamed sample by sample as the engine streams.
class OverlapAdd8192 {
 public:
  static constexpr uint32_t kSize = 8192, kBlock = 1024, kTaps = 4096;

  OverlapAdd8192()
      : fwd_(kSize), inv_(kSize), kernel_(kSize), in_a_(kSize), in_b_(kSize), out_a_(kSize), out_b_(kSize) {
    // Any kernel of 4096 taps costs the same; a windowed sinc.
    auto taps = fwd_.input();
    for (uint32_t n = 0; n < kTaps; ++n) {
      const double t = (static_cast<double>(n) - 2048.0) * 0.3;
      const double w = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * n / (kTaps - 1.0));
      taps[n] = {static_cast<float>((t == 0.0 ? 1.0 : std::sin(t) / t) * w / kSize), 0.0f};
    }
    fwd_.forward();
    std::copy(fwd_.output().begin(), fwd_.output().end(), kernel_.begin());
    std::fill(fwd_.input().begin(), fwd_.input().end(), std::complex<float>{});
  }

  void process(float* a, float* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t slot = static_cast<uint32_t>(pos_ % kSize);
      in_a_[slot] = a[i];
      in_b_[slot] = b[i];
      ++pos_;
      if (pos_ % kBlock == 0) convolve();
      const uint32_t r = static_cast<uint32_t>(read_ % kSize);
      a[i] = out_a_[r];
      b[i] = out_b_[r];
      out_a_[r] = out_b_[r] = 0.0f;
      ++read_;
    }
  }

 private:
  void convolve() {
    const uint32_t slot = static_cast<uint32_t>((pos_ - kBlock) % kSize);
    auto in = fwd_.input();
    for (uint32_t i = 0; i < kBlock; ++i) in[i] = {in_a_[slot + i], in_b_[slot + i]};
    fwd_.forward();
    auto x = fwd_.output();
    auto p = inv_.input();
    for (uint32_t k = 0; k < kSize; ++k) p[k] = x[k] * kernel_[k];
    inv_.inverse();
    auto y = inv_.output();
    for (uint32_t j = 0; j < kBlock + kTaps - 1; ++j) {
      const uint32_t s = (slot + j) % kSize;
      out_a_[s] += y[j].real() / kSize;
      out_b_[s] += y[j].imag() / kSize;
    }
  }

  orvane::dsp::ComplexFft fwd_, inv_;
  std::vector<std::complex<float>> kernel_;
  std::vector<float> in_a_, in_b_, out_a_, out_b_;
  uint64_t pos_ = 0, read_ = 0;
};

void BM_OverlapAdd8192(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  OverlapAdd8192 conv;
  time_on_noise(state, frames,
                [&](std::vector<float>& l, std::vector<float>& r) { conv.process(l.data(), r.data(), frames); });
}

BENCHMARK(BM_LinearPhase)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_OverlapAdd8192)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LinearPhaseRebuilds)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
