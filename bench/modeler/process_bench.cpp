// Cost of the amp modeler at 48 kHz, mono.
//
// BM_CommonWaveNet: the model of the common size (two layer arrays of ten
// kernel-3 layers, dilations 1 to 512, 16 then 8 channels: about 13,300
// multiply-adds per sample) in blocks of 64, 512 and 4096 frames.
// BM_EigenBound: those multiply-adds per second of audio at the rate Eigen
// reaches on one 16x16 by 16x512 matrix product, in the same run: the bound
// the model is measured against (target: within 3x).
// BM_PerWeight: the same model run one multiply-add at a time (the
// baseline).
// BM_Chain: the whole processor (gate, model, tone stack, an 8192-tap
// impulse response, DC blocker, gains) in 512-frame blocks.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "block_measure.h"
#include "event_list.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/processor.h"
#include "plugins/modeler/reference_model.h"

namespace {

using namespace orvane::modeler;
constexpr double kRate = 48000.0;

std::string common_model() {
  testing::ModelWriter w(1, 0.1f);
  testing::WaveNetArraySpec first, second;
  first.channels = 16;
  first.head_size = 8;
  first.kernel_size = 3;
  first.dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
  first.head_bias = false;
  second = first;
  second.input_size = 16;
  second.channels = 8;
  second.head_size = 1;
  second.head_bias = true;
  return w.wavenet({first, second});
}

std::unique_ptr<NamModel> build_common() {
  auto built = model_from_bytes(common_model());
  return std::move(*built);
}

std::vector<float> guitar(std::size_t n) {
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0.0f, 0.05f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.3f * std::sin(0.013f * static_cast<float>(i)) + d(rng);
  return x;
}

void BM_CommonWaveNet(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  auto model = build_common();
  const std::vector<float> in = guitar(frames);
  std::vector<float> out(frames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    model_process(*model, in, out);
    benchmark::DoNotOptimize(out.data());
  });
  state.counters["macs_per_sample"] = static_cast<double>(model_macs_per_sample(*model));
}

void BM_EigenBound(benchmark::State& state) {
  using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const uint32_t frames = 512;
  const double macs = static_cast<double>(model_macs_per_sample(*build_common()));
  RowMatrix w = RowMatrix::Random(16, 16), x = RowMatrix::Random(16, frames), y = RowMatrix::Zero(16, frames);
  // One product of 16 x 16 x 512 multiply-adds; the counters scale it to the
  // model's multiply-adds per block of 512.
  const double per_product = 16.0 * 16.0 * frames;
  const double products_per_block = macs * frames / per_product;
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames / products_per_block, kRate, [&] {
    y.noalias() += w.lazyProduct(x);
    benchmark::DoNotOptimize(y.data());
  });
}

void BM_PerWeight(benchmark::State& state) {
  const uint32_t frames = 512;
  auto model = build_common();
  testing::ReferenceModel reference(*model);
  const std::vector<float> in = guitar(frames);
  std::vector<float> out(frames);
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    reference.process(in, out);
    benchmark::DoNotOptimize(out.data());
  }, 1);
}

void BM_Chain(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ModelerShared shared;
  auto runner = runner_new(build_common(), static_cast<float>(kRate));
  std::vector<float> ir_samples(9000);
  for (std::size_t i = 0; i < ir_samples.size(); ++i) ir_samples[i] = std::exp(-0.001f * static_cast<float>(i)) * std::sin(0.3f * static_cast<float>(i));
  shared.pending_model.store(runner.release());
  shared.pending_ir.store(make_impulse_response(ir_samples, 48000.0f, 48000.0f, frames).release());
  auto proc = modeler_new_processor(shared, kRate, frames);
  std::vector<float> in = guitar(frames), out(frames);
  float* in_ptr = in.data();
  float* out_ptr = out.data();
  clap_audio_buffer_t in_buf{&in_ptr, nullptr, 1, 0, 0};
  clap_audio_buffer_t out_buf{&out_ptr, nullptr, 1, 0, 0};
  orvane::bench::EventList<clap_event_param_value_t> events;
  clap_output_events_t out_events{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  clap_process_t process{};
  process.frames_count = frames;
  process.audio_inputs = &in_buf;
  process.audio_inputs_count = 1;
  process.audio_outputs = &out_buf;
  process.audio_outputs_count = 1;
  process.in_events = &events.list;
  process.out_events = &out_events;
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    modeler_process(*proc, shared, orvane::clap::Process(&process));
    benchmark::DoNotOptimize(out.data());
  });
}

BENCHMARK(BM_CommonWaveNet)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenBound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerWeight)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_Chain)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
