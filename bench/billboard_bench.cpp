// Cost of the spectrum step on the audio thread: one block's transform,
// decibel conversion and sequence-locked write into a billboard slot, with an
// editor asking for spectra, for host block lengths of 64, 441, 1024 and
// 4096 frames (441 runs through the chirp-z path). The baseline is the plain
// FFTW route a fixed-length analyser would take: one power-of-two transform of
// the block zero-padded to the next power of two, with magnitudes.
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine. allocs: allocations on that thread.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "common/framework/billboard.h"
#include "block_measure.h"

namespace {

constexpr double kSampleRate = 48000.0;

std::vector<float> noise(uint32_t frames) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> x(frames);
  for (float& v : x) v = dist(rng);
  return x;
}

// A temporary board with one claimed slot and the spectrum request set.
struct Board {
  std::string name = "/orvane-bench-" + std::to_string(getpid());
  orvane::Billboard board;
  std::optional<orvane::BillboardEntry> entry;

  Board() {
    auto attached = orvane::billboard_attach(name);
    if (!attached) throw std::runtime_error(attached.error());
    board = *attached;
    entry = orvane::billboard_claim_slot(&board, 1, 1, orvane::kContentSpectrum, std::nullopt);
    orvane::billboard_set_request_flags(&board, orvane::kRequestSpectrum);
  }
  ~Board() {
    munmap(board.layout, board.length);
    shm_unlink(name.c_str());
  }
};

// Every benchmark here is timed without warm-up blocks (the set-up calls
// before it already reach the steady state).
template <typename Body>
void timed_blocks(benchmark::State& state, double mean_frames, Body&& body) {
  orvane::bench::measure_blocks(state, mean_frames, kSampleRate, std::forward<Body>(body), 0);
}

void BM_PublishBlockSpectrum(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Board b;
  orvane::FftProcessor fft(4096);  // as an instrument activated with 4096 frames
  const std::vector<float> block = noise(frames);
  // The first call of a length prepares its chirp; everything after it is the
  // steady state and must not allocate.
  if (!orvane::publish_block_spectrum(&b.board, b.entry, fft, block.data(), frames)) {
    state.SkipWithError("nothing published");
    return;
  }
  timed_blocks(state, static_cast<double>(frames), [&] {
    benchmark::DoNotOptimize(orvane::publish_block_spectrum(&b.board, b.entry, fft, block.data(), frames));
  });
}

// A host alternating two lengths that are not powers of two: every block
// rebuilds the chirp for its length.
void BM_PublishAlternating441And1000(benchmark::State& state) {
  Board b;
  orvane::FftProcessor fft(4096);
  const std::vector<float> block = noise(1000);
  orvane::publish_block_spectrum(&b.board, b.entry, fft, block.data(), 441);
  uint32_t frames = 441;
  timed_blocks(state, (441.0 + 1000.0) / 2.0, [&] {
    frames = frames == 441 ? 1000 : 441;
    benchmark::DoNotOptimize(orvane::publish_block_spectrum(&b.board, b.entry, fft, block.data(), frames));
  });
}

void BM_BaselinePowerOfTwoFft(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  const uint32_t size = std::bit_ceil(frames);
  auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size));
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(size), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  const std::vector<float> block = noise(frames);
  std::vector<float> magnitudes(std::min(frames, 1024u));
  timed_blocks(state, static_cast<double>(frames), [&] {
    for (uint32_t t = 0; t < size; ++t) {
      in[t][0] = t < frames ? block[t] : 0.0f;
      in[t][1] = 0.0f;
    }
    fftwf_execute(plan);
    for (size_t k = 0; k < magnitudes.size(); ++k) {
      magnitudes[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
    }
    benchmark::DoNotOptimize(magnitudes.data());
  });
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

BENCHMARK(BM_BaselinePowerOfTwoFft)->Arg(64)->Arg(441)->Arg(1024)->Arg(4096);
BENCHMARK(BM_PublishBlockSpectrum)->Arg(64)->Arg(441)->Arg(1024)->Arg(4096);
BENCHMARK(BM_PublishAlternating441And1000);

}  // namespace

BENCHMARK_MAIN();
