// Loading one large SoundFont preset at a 48 kHz host rate: wall time and
// peak resident memory of the load, beside reading the same file and
// converting the preset's samples alone.
//   - BM_LoadLargeSf2Preset: load_instrument_file of a 100 MB sound font whose
//     one preset plays every sample of its pool (64 zones of 16-bit audio at
//     44.1 kHz, made here from one repeated stretch of noise).
//   - BM_ConvertLargeSf2Samples: the file read whole, each zone's frames
//     turned into floats and converted to 48 kHz on the same pool; nothing
//     else.
// Each measurement runs in a child process of its own, so its peak resident
// size is its own. The benchmark's time is the child's wall time of the
// work (it runs on a pool, so no one thread's clock holds it); counters
// cpu_seconds (the child's CPU time over the work, every thread),
// peak_rss_mb (the child's peak above what it started with), converted_mb
// (both channels of every converted sample, as the engine holds them) and
// peak_per_converted. Targets: the load's peak at
// most 1.5 times converted_mb, its wall time at most twice the conversion's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/plugins/sampler/formats/fixtures.h"
#include "common/base/file_read.h"
#include "thread_clock.h"
#include "common/dsp/resample.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace {

using namespace orvane::sampler;
using namespace orvane::sampler::fixtures;

constexpr int kZones = 64;
constexpr uint32_t kFileRate = 44100;
constexpr uint32_t kZoneFrames = 50'000'000 / kZones;  // 100 MB of 16-bit frames in all
constexpr float kHostRate = 48000.0f;

struct LargeFont {
  TempDir dir;
  fs::path path = dir / "large.sf2";
  LargeFont() {
    std::vector<int16_t> stretch(kFileRate);
    uint32_t x = 12345;
    for (int16_t& v : stretch) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<int16_t>(x >> 18);
    }
    Sf2Font f;
    f.pool.reserve(static_cast<std::size_t>(kZones) * (kZoneFrames + 46));
    Sf2Instrument inst{"Large", {}};
    for (int z = 0; z < kZones; ++z) {
      const auto start = static_cast<uint32_t>(f.pool.size());
      for (uint32_t i = 0; i < kZoneFrames; ++i)
        f.pool.push_back(stretch[(i + static_cast<uint32_t>(z) * 997) % kFileRate]);
      f.pool.resize(f.pool.size() + 46, 0);
      f.samples.push_back(Sf2Sample{"z" + std::to_string(z), start, start + kZoneFrames, start + 1000,
                                    start + kZoneFrames - 1000, kFileRate});
      const auto key = static_cast<uint8_t>(z + 32);
      inst.zones.push_back(Sf2Zone{
          {{kGenKeyRange, range(key, key)}, {kGenSampleModes, 1}, {kGenSampleId, static_cast<uint16_t>(z)}}, {}});
    }
    f.instruments = {inst};
    f.presets = {Sf2Preset{"Large", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
    write_file(path, f.bytes());
  }
};

LargeFont& font_once() {
  static LargeFont f;
  return f;
}

long rss_kb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct ChildResult {
  double seconds = 0.0;
  double cpu_seconds = 0.0;   // the child's CPU time, every thread
  double peak_mb = 0.0;       // above the child's resident size at its start
  double converted_mb = 0.0;  // the samples' floats
  bool ok = false;
};

// Runs `work` (which returns the converted bytes it holds at its end) in a
// child process and reports its wall time and peak resident size.
template <typename Work>
ChildResult in_child(Work&& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const long base = rss_kb();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = orvane::bench::process_cpu_seconds();
    const double converted = work();
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = orvane::bench::process_cpu_seconds();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    ChildResult r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.cpu_seconds = cpu1 - cpu0;
    r.peak_mb = static_cast<double>(usage.ru_maxrss - base) / 1024.0;
    r.converted_mb = converted / (1024.0 * 1024.0);
    r.ok = converted > 0.0;
    if (::write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult r;
  if (pid < 0 || ::read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.ok = false;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return r;
}

void report(benchmark::State& state, const ChildResult& r) {
  if (!r.ok) state.SkipWithError("the measurement failed");
  state.counters["cpu_seconds"] = r.cpu_seconds;
  state.counters["peak_rss_mb"] = r.peak_mb;
  state.counters["converted_mb"] = r.converted_mb;
  state.counters["peak_per_converted"] = r.converted_mb > 0.0 ? r.peak_mb / r.converted_mb : 0.0;
}

double converted_bytes(const SamplerInstrument& inst) {
  double bytes = 0.0;
  for (const InstrumentLayer& layer : inst.layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones)
        bytes += static_cast<double>(z.sample->left.capacity() + z.sample->right.capacity()) * sizeof(float);
  return bytes;
}

void BM_LoadLargeSf2Preset(benchmark::State& state) {
  const fs::path path = font_once().path;
  for (auto _ : state) {
    const ChildResult r = in_child([&] {
      formats::InstrumentCache cache;
      auto loaded = formats::load_instrument_file(path, 0u, cache, kHostRate);
      return loaded ? converted_bytes(*loaded->instrument) : 0.0;
    });
    state.SetIterationTime(r.seconds);
    report(state, r);
  }
}

void BM_ConvertLargeSf2Samples(benchmark::State& state) {
  const fs::path path = font_once().path;
  for (auto _ : state) {
    const ChildResult r = in_child([&] {
      auto bytes = orvane::read_regular_file(path, uint64_t{1} << 30);  // the made font is about 100 MB
      if (!bytes) return 0.0;
      const std::size_t pool_at = bytes->find("smpl") + 8;
      std::vector<std::vector<float>> out(kZones);
      formats::run_parallel(kZones, [&](std::size_t z) {
        std::vector<float> frames(kZoneFrames);
        const std::size_t first = pool_at + 2 * z * (kZoneFrames + 46);
        for (uint32_t i = 0; i < kZoneFrames; ++i) {
          int16_t v;
          std::memcpy(&v, bytes->data() + first + 2 * i, 2);
          frames[i] = static_cast<float>(v) / 32768.0f;
        }
        out[z] = orvane::dsp::resample_audio(frames, true, kFileRate, kHostRate);
      });
      double total = 0.0;
      for (const auto& v : out) total += static_cast<double>(v.size()) * 2.0 * sizeof(float);
      return total;
    });
    state.SetIterationTime(r.seconds);
    report(state, r);
  }
}

BENCHMARK(BM_ConvertLargeSf2Samples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLargeSf2Preset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
