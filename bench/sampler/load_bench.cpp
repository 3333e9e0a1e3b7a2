// Cost of loading instrument files at a 48 kHz host rate, as CPU seconds per
// second of loaded audio (counter cpu_per_audio_second), against decoding and
// converting the same samples alone in the same run:
//   - BM_LoadSfz: an SFZ file of 16 regions, each its own 2 s stereo 16-bit
//     WAV at 44.1 kHz (text stage, reading, decoding and conversion on the
//     pool); BM_DecodeConvertWavs: the same 16 files decoded and converted to
//     48 kHz on the same pool, no SFZ involved.
//   - BM_LoadSf2: a sound font whose chosen preset plays 16 zones of 2 s at
//     44.1 kHz (file reading, tables, slices and conversion);
//     BM_ConvertSf2Samples: the same 16 ranges of the file's pool turned into
//     floats and converted to 48 kHz on the pool.
// Every load uses a fresh cache, so nothing is skipped. Target: each load
// within 1.2 times its baseline.
//
// Timing: the Time column is wall time per load; the loads decode and
// convert on the pool's threads, so the CPU figures are the whole process's
// CPU time (MeasureProcessCPUTime), every thread included, and
// cpu_per_audio_second divides that CPU time by the seconds of audio loaded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/plugins/sampler/formats/fixtures.h"
#include "common/base/file_read.h"
#include "common/formats/audio_file.h"
#include "common/dsp/resample.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace {

using namespace orvane::sampler;
using namespace orvane::sampler::fixtures;

constexpr int kZones = 16;
constexpr uint32_t kFileRate = 44100;
constexpr uint32_t kFrames = kFileRate * 2;
constexpr float kHostRate = 48000.0f;
constexpr double kAudioSeconds = kZones * 2.0;

std::vector<int16_t> stereo_noise(uint32_t seed) {
  std::vector<int16_t> s(kFrames * 2);
  uint32_t x = seed * 2654435761u + 1;
  for (int16_t& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(x >> 17);
  }
  return s;
}

struct Fixtures {
  TempDir dir;
  fs::path sfz = dir / "bench.sfz";
  fs::path sf2 = dir / "bench.sf2";
  std::vector<fs::path> wavs;
  Fixtures() {
    std::string text = "<group>\n";
    for (int z = 0; z < kZones; ++z) {
      const std::string name = "s" + std::to_string(z) + ".wav";
      write_file(dir / name, wav16(stereo_noise(static_cast<uint32_t>(z)), 2, kFileRate));
      wavs.push_back(dir / name);
      text += "<region> sample=" + name + " key=" + std::to_string(36 + z) +
              " loop_mode=loop_continuous loop_start=100 loop_end=80000\n";
    }
    write_file(sfz, text);
    Sf2Font f;
    Sf2Instrument inst{"Bench", {}};
    for (int z = 0; z < kZones; ++z) {
      const auto mono = stereo_noise(static_cast<uint32_t>(z + 100));
      const auto start = static_cast<uint32_t>(f.pool.size());
      f.pool.insert(f.pool.end(), mono.begin(), mono.begin() + kFrames);
      f.pool.resize(f.pool.size() + 46, 0);
      f.samples.push_back(
          Sf2Sample{"z" + std::to_string(z), start, start + kFrames, start + 100, start + 80000, kFileRate});
      inst.zones.push_back(Sf2Zone{{{kGenKeyRange, range(static_cast<uint8_t>(36 + z), static_cast<uint8_t>(36 + z))},
                                    {kGenSampleModes, 1},
                                    {kGenSampleId, static_cast<uint16_t>(z)}},
                                   {}});
    }
    f.instruments = {inst};
    f.presets = {Sf2Preset{"Bench", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
    write_file(sf2, f.bytes());
  }
};

Fixtures& fixtures_once() {
  static Fixtures f;
  return f;
}

void report(benchmark::State& state) {
  state.counters["cpu_per_audio_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kAudioSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoadSfz(benchmark::State& state) {
  Fixtures& f = fixtures_once();
  for (auto _ : state) {
    formats::InstrumentCache cache;
    auto loaded = formats::load_instrument_file(f.sfz, std::nullopt, cache, kHostRate);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  report(state);
}

void BM_DecodeConvertWavs(benchmark::State& state) {
  Fixtures& f = fixtures_once();
  for (auto _ : state) {
    std::vector<std::vector<float>> out(f.wavs.size() * 2);
    formats::run_parallel(f.wavs.size(), [&](std::size_t i) {
      auto audio = orvane::dsp::load_audio_file(f.wavs[i]);
      if (!audio) return;
      for (std::size_t c = 0; c < 2; ++c)
        out[2 * i + c] = orvane::dsp::resample_audio(audio->channels[c], true, audio->sample_rate, kHostRate);
    });
    benchmark::DoNotOptimize(out);
  }
  report(state);
}

void BM_LoadSf2(benchmark::State& state) {
  Fixtures& f = fixtures_once();
  for (auto _ : state) {
    formats::InstrumentCache cache;
    auto loaded = formats::load_instrument_file(f.sf2, std::nullopt, cache, kHostRate);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  report(state);
}

void BM_ConvertSf2Samples(benchmark::State& state) {
  Fixtures& f = fixtures_once();
  for (auto _ : state) {
    auto bytes = orvane::read_regular_file(f.sf2, uint64_t{1} << 30);  // the fixture is a few megabytes
    const std::size_t smpl = bytes->find("smpl") + 8;
    std::vector<std::vector<float>> out(kZones);
    formats::run_parallel(kZones, [&](std::size_t z) {
      std::vector<float> frames(kFrames);
      const std::size_t start = smpl + 2 * z * (kFrames + 46);
      for (uint32_t i = 0; i < kFrames; ++i) {
        int16_t v;
        std::memcpy(&v, bytes->data() + start + 2 * i, 2);
        frames[i] = static_cast<float>(v) / 32768.0f;
      }
      // A mono zone is converted once; its right channel is a copy.
      out[z] = orvane::dsp::resample_audio(frames, true, kFileRate, kHostRate);
      std::vector<float> right = out[z];
      benchmark::DoNotOptimize(right);
    });
    benchmark::DoNotOptimize(out);
  }
  report(state);
}

BENCHMARK(BM_LoadSfz)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeConvertWavs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadSf2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConvertSf2Samples)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
