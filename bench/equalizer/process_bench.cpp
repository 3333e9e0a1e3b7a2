// Cost of the equalizer's process body (eq_process_block: the parameter
// and glide reads, the bands, and the metering while an editor is open) at
// 48 kHz on two mono ports of noise, per processing mode and patch.
//
// What the numbers are: every case is timed by block_measure.h on the
// benchmark's own thread, one host block per iteration, and given as a
// fraction of real time, the time a block takes over the block's duration
// (512 frames last 10.7 ms), so 0.01 is 1% of one core. rt_fraction (mean),
// worst_rt_fraction (slowest block) and ns_per_sample are wall time, which
// on a shared machine also counts the time the scheduler gave other
// processes; cpu_rt_fraction is the mean by the thread's CPU time, the figure
// to compare there. allocs counts allocations on that thread (must be 0).
//
//   BM_Eq/<mode>/<patch>/<frames>   mode 0 Zero Latency, 1 Natural Phase,
//                                   2 Linear Phase; patch 0: 8 bells, 1: 32
//                                   bells at slope 4 (8 sections each),
//                                   2: 4 bells with spectral dynamics, 3: the
//                                   defaults (no band on), as peers are
//                                   measured by lv2bench.
//
// Baselines in the same run:
//   BM_PlainSections/<sections>/<frames>  as many direct-form-I sections as
//       the Zero Latency path runs (per channel), looped over both channels:
//       the floor of any recursive equalizer.
//   BM_PairedSections/<sections>/<frames>  the same sections with both
//       channels in one interleaved pass (run_cascade_pair):
//       BM_PlainSections is its one-channel-at-a-time baseline.
//   BM_TwoTransforms/<frames>  a forward and an inverse 8192-point complex
//       FFTW transform per 1024 samples for each of the two channels: plain
//       FFT convolution with a 4096-tap kernel. It is not the Linear Phase
//       engine's floor: that engine runs both channels as one complex signal
//       through one 2048-point pair per 1024 samples (linear_phase_bench).
//
// BM_EqBandByBand/<patch>/<frames>: "Zero Latency" with the bands run one
// after the other over the block instead of as one wavefront of sections
// (the same output bit for bit): the baseline of BM_Eq/0/<patch>/<frames>.
//
// BM_EqRebuilds/<frames>: Linear Phase with the 32-band patch while the host
// sends one band's gain, +6 and -6 dB in turn, in every block, so a new
// kernel is wanted at every block and built as often as the engine allows
// (in slices over the blocks a rebuild spans, then a hold-off of about
// 85 ms). Its rt_fraction is the mean over rebuilding and held blocks; its
// worst_rt_fraction the slowest block by the wall clock, which on a loaded
// machine may be an interruption rather than a rebuild's slice.
//
// BM_EqEditor/<open>/512: 8 bells in "Zero Latency" with the editor closed
// (0) or open (1): open, every block also meters its input and output peaks,
// feeds the display analysers (input and output, each a stereo pair in one
// transform) and publishes the four spectra ten times a second.
// BM_AnalysisFloor/512 is the floor of that added work in the same run: four
// 4096-point real FFTW transforms ten times a second (about the work of the
// editor's two stereo-pair transforms) plus the peak kernel over the block's
// four channels (input and output, left and right). The editor's added cost
// is BM_EqEditor/1 minus BM_EqEditor/0, against the floor.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "event_list.h"
#include "common/dsp/analysis/complex_fft.h"
#include "common/dsp/kernels.h"
#include "plugins/equalizer/coefficients.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/processor.h"

namespace {

using namespace orvane::equalizer;

constexpr double kRate = 48000.0;

using EventList = orvane::bench::EventList<clap_event_param_value_t>;

clap_event_param_value_t value_event(uint16_t id, double v) {
  clap_event_param_value_t ev{};
  ev.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = id;
  ev.note_id = ev.port_index = ev.channel = ev.key = -1;
  ev.value = v;
  return ev;
}

void set(EqShared& shared, uint16_t id, double v) { orvane::set_param_from_host(shared.params, id, v); }

// Bells spread over the spectrum, alternating boosts and cuts.
void patch(EqShared& shared, int which) {
  set(shared, pid::kChannels, 2);
  const int bands = which == 0 ? 8 : which == 1 ? 32 : which == 2 ? 4 : 0;
  for (int b = 0; b < bands; ++b) {
    set(shared, pid::of(pid::kOn, b), 1);
    set(shared, pid::freq(b), 40.0 * std::pow(400.0, b / double(bands)));
    set(shared, pid::gain(b), b % 2 == 0 ? 4.0 : -3.0);
    set(shared, pid::q(b), 1.2);
    if (which == 1) set(shared, pid::of(pid::kSlope, b), 4);
    if (which == 2) {
      set(shared, pid::of(pid::kDyn, b), 1);  // a dynamic bell runs spectrally
      set(shared, pid::of(pid::kDynThreshold, b), -30);
    }
  }
  shared.change_counter.fetch_add(1);
}

struct Rig {
  EqShared shared;
  std::unique_ptr<EqProcessor> proc;
  uint32_t frames;
  std::array<std::vector<float>, 4> audio;
  std::array<float*, 4> pointers{};
  std::array<clap_audio_buffer_t, 2> inputs{}, outputs{};
  EventList events;
  clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  Rig(int mode, int which, uint32_t n) : frames(n) {
    patch(shared, which);
    set(shared, pid::kProcessingMode, mode);
    proc = eq_new_processor(kRate, frames);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (size_t i = 0; i < audio.size(); ++i) {
      audio[i].resize(frames);
      for (float& v : audio[i]) v = d(rng);
      pointers[i] = audio[i].data();
    }
    for (int c = 0; c < 2; ++c) {
      inputs[c] = {&pointers[c], nullptr, 1, 0, 0};
      outputs[c] = {&pointers[2 + c], nullptr, 1, 0, 0};
    }
  }

  void block() {
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_inputs = inputs.data();
    p.audio_inputs_count = 2;
    p.audio_outputs = outputs.data();
    p.audio_outputs_count = 2;
    p.in_events = &events.list;
    p.out_events = &out;
    eq_process_block(*proc, shared, orvane::clap::Process(&p));
  }
};

// Times the rig's blocks after a warm-up long enough for glides to settle and
// the linear-phase kernel to be built.
void measure_rig(benchmark::State& state, Rig& rig) {
  orvane::bench::measure_blocks(
      state, rig.frames, kRate,
      [&] {
        rig.block();
        benchmark::DoNotOptimize(rig.audio[2].data());
      },
      static_cast<int>(96000 / rig.frames) + 8);
}

void BM_Eq(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<uint32_t>(state.range(2)));
  measure_rig(state, rig);
}

void BM_EqBandByBand(benchmark::State& state) {
  Rig rig(0, static_cast<int>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  rig.proc->bank.lanes_enabled = false;
  measure_rig(state, rig);
}

void BM_EqRebuilds(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig rig(2, 1, frames);
  uint64_t n = 0;
  rig.events.events.push_back(value_event(pid::gain(5), 0.0));
  orvane::bench::measure_blocks(
      state, frames, kRate,
      [&] {
        rig.events.events[0].value = (n++ % 2 == 0) ? 6.0 : -6.0;
        rig.block();
        benchmark::DoNotOptimize(rig.audio[2].data());
      },
      static_cast<int>(96000 / frames) + 8);
}

void BM_PlainSections(benchmark::State& state) {
  const auto sections = static_cast<uint32_t>(state.range(0));
  const auto frames = static_cast<uint32_t>(state.range(1));
  std::vector<BiquadSection> left(sections), right(sections);
  for (uint32_t i = 0; i < sections; ++i) {
    left[i] = right[i] = eq_band_coefficients(1, 0, 48000.0f, 100.0f + 50.0f * i, 1.2f, 3.0f).sections[0];
  }
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> noise_l(frames), noise_r(frames), l(frames), r(frames);
  for (float& v : noise_l) v = d(rng);
  for (float& v : noise_r) v = d(rng);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    std::copy(noise_l.begin(), noise_l.end(), l.begin());
    std::copy(noise_r.begin(), noise_r.end(), r.begin());
    for (BiquadSection& s : left) run_section(s, l.data(), frames);
    for (BiquadSection& s : right) run_section(s, r.data(), frames);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  });
}

void BM_PairedSections(benchmark::State& state) {
  const auto sections = static_cast<uint32_t>(state.range(0));
  const auto frames = static_cast<uint32_t>(state.range(1));
  std::vector<BiquadCascade> left(sections), right(sections);
  for (uint32_t i = 0; i < sections; ++i) {
    left[i] = right[i] = eq_band_coefficients(1, 0, 48000.0f, 100.0f + 50.0f * i, 1.2f, 3.0f);
  }
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> noise_l(frames), noise_r(frames), l(frames), r(frames);
  for (float& v : noise_l) v = d(rng);
  for (float& v : noise_r) v = d(rng);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    std::copy(noise_l.begin(), noise_l.end(), l.begin());
    std::copy(noise_r.begin(), noise_r.end(), r.begin());
    for (uint32_t i = 0; i < sections; ++i) run_cascade_pair(left[i], right[i], l.data(), r.data(), frames);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  });
}

void BM_TwoTransforms(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  orvane::dsp::ComplexFft fft(8192);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (auto& v : fft.input()) v = {d(rng), 0.0f};
  // Two channels, a forward and an inverse transform per 1024 samples each.
  double owed = 0.0;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    owed += 2.0 * frames / 1024.0;
    while (owed >= 1.0) {
      fft.forward();
      fft.inverse();
      owed -= 1.0;
    }
    benchmark::DoNotOptimize(fft.output().data());
  });
}

void BM_EqEditor(benchmark::State& state) {
  Rig rig(0, 0, static_cast<uint32_t>(state.range(1)));
  rig.shared.editor_open.store(state.range(0) != 0);
  rig.shared.display_band.store(0);
  measure_rig(state, rig);
}

void BM_AnalysisFloor(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kSize = 4096;
  constexpr uint64_t kInterval = 4800;  // a tenth of a second at 48 kHz
  float* ring = fftwf_alloc_real(kSize);
  fftwf_complex* bins = fftwf_alloc_complex(kSize / 2 + 1);
  const fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kSize), ring, bins, FFTW_ESTIMATE);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (uint32_t i = 0; i < kSize; ++i) ring[i] = d(rng);
  std::array<std::vector<float>, 4> channels;
  for (auto& c : channels) {
    c.resize(frames);
    for (float& v : c) v = d(rng);
  }
  uint64_t since = 0;
  float peak = 0.0f;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    for (const auto& c : channels) peak = std::max(peak, orvane::dsp::peak_abs(c));
    since += frames;
    if (since >= kInterval) {
      since = 0;
      for (int t = 0; t < 4; ++t) fftwf_execute(plan);
    }
    benchmark::DoNotOptimize(bins);
    benchmark::DoNotOptimize(peak);
  });
  fftwf_destroy_plan(plan);
  fftwf_free(bins);
  fftwf_free(ring);
}

void modes(benchmark::internal::Benchmark* b) {
  for (int mode = 0; mode < 3; ++mode)
    for (int which = 0; which < 4; ++which) b->Args({mode, which, 512});
  for (int mode = 0; mode < 3; ++mode)
    for (const int frames : {64, 4096}) b->Args({mode, 1, frames});
}

BENCHMARK(BM_Eq)->Apply(modes);
BENCHMARK(BM_EqBandByBand)->Args({0, 512})->Args({1, 512})->Args({0, 64})->Args({0, 4096});
BENCHMARK(BM_EqRebuilds)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PlainSections)->Args({8, 512})->Args({256, 512})->Args({256, 64})->Args({256, 4096});
BENCHMARK(BM_PairedSections)->Args({8, 512})->Args({256, 512});
BENCHMARK(BM_TwoTransforms)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_EqEditor)->Args({0, 512})->Args({1, 512});
BENCHMARK(BM_AnalysisFloor)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
