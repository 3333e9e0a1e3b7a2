// Cost of the amp modeler at 48 kHz, mono.
//
// BM_CommonWaveNet: the model of the common size (two layer arrays of ten
// kernel-3 layers, dilations 1 to 512, 16 then 8 channels: about 13,300
// multiply-adds per sample) in blocks of 64, 512, 557, 560, 1000 and 4096
// frames (557 and 1000 are no multiple of the vector width: their cost per
// frame should match 560's).
// Target: at most 0.08 of real time at 48 kHz on one core.
//
// BM_WaveNetAtHostRate: that model (a 48 kHz model) run through the
// converters at a host rate of 44.1, 48, 96 and 192 kHz, in 512-frame
// blocks; rt_fraction is against the host's time. Target: at every rate at
// most 1.3 times the 48 kHz figure.
//
// BM_RestoreModel: a state restore naming that model, the time the host's
// thread spends in it (built_in_caller 0: the model is built on a worker)
// beside the same load built in the calling thread (built_in_caller 1).
// BM_EigenBound: those multiply-adds per second of audio at the rate Eigen
// reaches on one 16x16 by 16x512 matrix product, in the same run: the bound
// the model is measured against (target: within 1.3x).
// BM_PerWeight: the same model run one multiply-add at a time (the
// baseline).
// BM_Chain: the whole processor (gate, model, tone stack, an 8192-tap
// impulse response, DC blocker, gains) in 512-frame blocks.
// BM_ChainSlots/changing:1: that processor at 512 frames on a model and an
// impulse response loaded from files, while another thread, acting as the
// editor and the main thread, loads or clears one slot every 10 blocks (in
// turn: a second model, a second response, no model, the first model, no
// response, the first response) and frees what the audio side handed back;
// /changing:0 is the same rig with nothing changing, the steady run. Block
// times are CPU times (swap_measure.h). Target: the worst block within 1.2
// times the steady run's, read on worst_rt_fraction and, since one
// interruption of a shared machine's CPU can decide a worst block alone, on
// p99_rt_fraction; allocs and frees 0. swap_rt_fraction and
// swap_worst_rt_fraction are the blocks that took a model or a response, or
// dropped one. Run it under taskset with two CPUs or more: the measuring
// thread then has the first to itself, as a host's audio thread has, and the
// loading thread the others.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <Eigen/Core>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "block_measure.h"
#include "event_list.h"
#include "swap_measure.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/processor.h"
#include "plugins/modeler/state.h"
#include "plugins/modeler/reference_model.h"

namespace {

using namespace orvane::modeler;
constexpr double kRate = 48000.0;

std::string common_model(uint32_t seed = 1) {
  testing::ModelWriter w(seed, 0.1f);
  return w.wavenet(testing::standard_wavenet_arrays());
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

// A cabinet-like response of 9000 samples: a sine dying away.
std::vector<float> decaying_response(float decay) {
  std::vector<float> ir(9000);
  for (std::size_t i = 0; i < ir.size(); ++i)
    ir[i] = std::exp(-decay * static_cast<float>(i)) * std::sin(0.3f * static_cast<float>(i));
  return ir;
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

void BM_WaveNetAtHostRate(benchmark::State& state) {
  constexpr uint32_t kFrames = 512;
  const auto host_rate = static_cast<double>(state.range(0));
  auto runner = runner_new(build_common(), static_cast<float>(host_rate));
  const std::vector<float> in = guitar(kFrames);
  std::vector<float> out(kFrames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, kFrames, host_rate, [&] {
    runner_process(*runner, in, out);
    benchmark::DoNotOptimize(out.data());
  });
  state.counters["latency"] = static_cast<double>(runner->runner_latency);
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
  orvane::bench::measure_blocks(
      state, frames, kRate,
      [&] {
        reference.process(in, out);
        benchmark::DoNotOptimize(out.data());
      },
      1);
}

// One mono block through the processor: a guitar-like input, an output,
// no parameter events.
struct MonoBlock {
  std::vector<float> in, out;
  float* in_ptr;
  float* out_ptr;
  clap_audio_buffer_t in_buf{&in_ptr, nullptr, 1, 0, 0};
  clap_audio_buffer_t out_buf{&out_ptr, nullptr, 1, 0, 0};
  orvane::bench::EventList<clap_event_param_value_t> events;
  clap_output_events_t out_events{nullptr,
                                  [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
  clap_process_t process{};

  explicit MonoBlock(uint32_t frames) : in(guitar(frames)), out(frames), in_ptr(in.data()), out_ptr(out.data()) {
    process.frames_count = frames;
    process.audio_inputs = &in_buf;
    process.audio_inputs_count = 1;
    process.audio_outputs = &out_buf;
    process.audio_outputs_count = 1;
    process.in_events = &events.list;
    process.out_events = &out_events;
  }
  MonoBlock(const MonoBlock&) = delete;
  MonoBlock& operator=(const MonoBlock&) = delete;

  void run(ModelerProcessor& proc, ModelerShared& shared) {
    modeler_process(proc, shared, orvane::clap::Process(&process));
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_Chain(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  ModelerShared shared;
  auto runner = runner_new(build_common(), static_cast<float>(kRate));
  shared.model_hand_over.publish(std::move(runner));
  shared.ir_hand_over.publish(make_impulse_response(decaying_response(0.001f), 48000.0f, 48000.0f, frames));
  auto proc = modeler_new_processor(shared, kRate, frames);
  MonoBlock block(frames);
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] { block.run(*proc, shared); });
}

// Two model files of the common size and two responses, in a scratch
// directory removed with the object.
struct SlotFiles {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvane-modeler-bench-" + std::to_string(::getpid()));
  std::string models[2], responses[2];
  SlotFiles() {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 2; ++i) {
      models[i] = (dir / ("amp" + std::to_string(i) + ".nam")).string();
      std::ofstream(models[i], std::ios::binary) << common_model(static_cast<uint32_t>(i + 1));
      responses[i] = (dir / ("cab" + std::to_string(i) + ".wav")).string();
      testing::write_float_wav(responses[i], decaying_response(i == 0 ? 0.001f : 0.002f), 48000);
    }
  }
  ~SlotFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  SlotFiles(const SlotFiles&) = delete;
  SlotFiles& operator=(const SlotFiles&) = delete;
};

// The editor's turn `k` (from 1): one load or clear.
void change_slot(ModelerShared& shared, const SlotFiles& files, uint32_t k) {
  switch (k % 6) {
    case 1: load_model(shared, files.models[1], true); break;
    case 2: load_ir(shared, files.responses[1], true); break;
    case 3: clear_model(shared, true); break;
    case 4: load_model(shared, files.models[0], true); break;
    case 5: clear_ir(shared, true); break;
    default: load_ir(shared, files.responses[0], true); break;
  }
}

void BM_ChainSlots(benchmark::State& state) {
  constexpr uint32_t kFrames = 512;
  const bool changing = state.range(0) != 0;
  orvane::bench::pin_measuring_thread();
  const SlotFiles files;
  ModelerShared shared;
  shared.params.sample_rate.store(kRate);
  auto proc = modeler_new_processor(shared, kRate, kFrames);
  if (!load_model(shared, files.models[0], false) || !load_ir(shared, files.responses[0], false)) {
    state.SkipWithError("the bench's files did not load");
    return;
  }
  MonoBlock block(kFrames);

  // Turn k is asked for at block 10 k; a turn not done by the next one's
  // block is waited for there, outside the timed block.
  std::atomic<uint32_t> requested{0}, done{0};
  std::atomic<bool> stop{false};
  std::thread editor;
  if (changing) {
    editor = std::thread([&] {
      orvane::bench::pin_other_threads();
      for (uint32_t k = 0;;) {
        for (uint32_t r; (r = requested.load()) == k && !stop.load();) requested.wait(r);
        if (stop.load()) break;
        k = requested.load();
        modeler_collect_returns(shared);
        change_slot(shared, files, k);
        done.store(k);
        done.notify_one();
      }
    });
  }
  uint64_t blocks = 0;
  orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_swap_blocks(
      state, kFrames, kRate,
      [&] {
        if (changing && blocks++ % 10 == 0) {
          const uint32_t r = requested.load();
          for (uint32_t d; (d = done.load()) != r;) done.wait(d);
          requested.store(r + 1);
          requested.notify_one();
        }
      },
      [&] {
        const ModelRunner* runner = proc->runner.get();
        const ImpulseResponse* ir = proc->ir.get();
        block.run(*proc, shared);
        return proc->runner.get() != runner || proc->ir.get() != ir;
      });
  if (editor.joinable()) {
    stop.store(true);
    requested.fetch_add(1);
    requested.notify_one();
    editor.join();
  }
  modeler_collect_returns(shared);
}

// A state restore naming a standard WaveNet model: the time the host's
// thread spends in the restore (the model is then built on a worker; each
// iteration waits for it outside the timing), beside the baseline of loading
// the same file in the calling thread, which the restore did before.
void BM_RestoreModel(benchmark::State& state) {
  const bool in_caller = state.range(0) != 0;
  SlotFiles files;
  auto shared = modeler_new_shared_state();
  PluginState saved;
  saved.nam_path = files.models[0];
  for (auto _ : state) {
    if (in_caller) {
      benchmark::DoNotOptimize(load_model(*shared, files.models[0], false));
    } else {
      apply_state(*shared, saved);
      state.PauseTiming();
      while (shared->model_order.builds_running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state.ResumeTiming();
    }
  }
  if (!shared->model_hand_over.has_pending()) state.SkipWithError("no model was published");
}

BENCHMARK(BM_RestoreModel)->ArgName("built_in_caller")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CommonWaveNet)->Arg(64)->Arg(512)->Arg(557)->Arg(560)->Arg(1000)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveNetAtHostRate)
    ->ArgName("host_rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenBound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerWeight)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_Chain)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChainSlots)->ArgName("changing")->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
