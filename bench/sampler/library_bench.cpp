// Instruments at real library size, loaded through the sample player's own
// load worker at a 48 kHz host rate (the instrument, its zone and group
// lists, the cache entry and the engine's copy all held, as in a session):
//   - BM_GmPianoPreset: the grand piano (preset 0) of a General MIDI bank:
//     FluidR3_GM.sf2 where Debian's fluid-soundfont-gm is installed, else a
//     bank of the same size made here from repeated noise. Beside it, in the
//     same run, FluidSynth (when installed) loading the whole bank and
//     rendering one note to a file. Counters: seconds and peak_rss_mb of
//     each (the process's whole peak resident size), and the ratios
//     ours/fluidsynth. Target: both ratios at most 1.
//   - BM_SfzRegionsOnOneWav/N: N regions on one 1 s 44.1 kHz WAV, each its
//     own key; counter peak_rss_mb above the start. Target: 1000 regions
//     below twice the peak of one.
//   - BM_Sf2ZonesOnOneSample/N: N SoundFont zones on one 1 s sample, each
//     its own key and velocity. Target at 30000 zones: under 2 s and 100 MB
//     above the start.
// Besides the peaks, held_mb: the heap in use once the load is done (the
// instrument, its lists, the cache entry and the engine's copy), which shows
// what each zone still costs.
// Every measurement runs in a child process of its own (fixtures are made in
// another), so each peak is its own.
//
// Times: the benchmark's time and "seconds" are the child's wall time of the
// load (which runs on the load worker and a pool, so no one thread's clock
// holds it); "cpu_seconds" is the child's CPU time over the load, every
// thread, the figure to compare on a shared machine (FluidSynth's likewise,
// and cpu_seconds_ratio beside seconds_ratio).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "../../tests/plugins/sampler/formats/fixtures.h"
#include "plugins/sampler/dsp/engine.h"
#include "thread_clock.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/shared_state.h"

namespace {

using namespace orvane::sampler;
using namespace orvane::sampler::fixtures;

constexpr double kHostRate = 48000.0;
constexpr const char* kFluidBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kFluidSynth = "/usr/bin/fluidsynth";

long rss_kb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Measure {
  double seconds = 0.0;
  double cpu_seconds = 0.0;    // the process's CPU time, every thread
  double peak_mb = 0.0;        // the process's whole peak resident size
  double peak_above_mb = 0.0;  // above its resident size when the work began
  double zones = 0.0;
  double samples = 0.0;
  double held_mb = 0.0;  // heap in use when the work ended
  bool ok = false;
};

// Runs `work` (false: it failed) in a child process: its wall time and
// resident sizes.
Measure in_child(const std::function<bool(Measure&)>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Measure m;
    const long base = rss_kb();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = orvane::bench::process_cpu_seconds();
    m.ok = work(m);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu_seconds = orvane::bench::process_cpu_seconds() - cpu0;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.peak_above_mb = static_cast<double>(usage.ru_maxrss - base) / 1024.0;
    if (::write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (pid < 0 || ::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m.ok = false;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return m;
}

// Loads `path` (preset `preset`) as the plug-in does, plays one note on the
// engine's copy, and counts what it holds.
bool load_as_the_plugin(const fs::path& path, std::optional<uint64_t> preset, Measure& m) {
  SamplerSharedState shared;
  shared.params.sample_rate.store(kHostRate, std::memory_order_relaxed);
  start_load(shared, path.string(), preset, false);
  join_worker(shared);
  if (shared.report.load_status().kind != LoadStatus::Kind::Ready) {
    std::fprintf(stderr, "load failed: %s\n", shared.report.last_error().value_or("?").c_str());
    return false;
  }
  std::unique_ptr<InstrumentBox> box = shared.instruments.take();
  if (!box) return false;
  SamplerEngine engine = new_engine(static_cast<float>(kHostRate), 32, box->instrument);
  engine_note_on(engine, 60, 100, 0);
  std::vector<float> left(512), right(512);
  const BusPair bus{left.data(), right.data()};
  render_voices(engine, std::span<const BusPair>(&bus, 1), 0, 512);
  std::vector<const SampleData*> distinct;
  for (const InstrumentLayer& layer : box->instrument->layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) {
        m.zones += 1.0;
        if (std::find(distinct.begin(), distinct.end(), z.sample.get()) == distinct.end())
          distinct.push_back(z.sample.get());
      }
  m.samples = static_cast<double>(distinct.size());
  // In use from the arenas plus the large blocks malloc maps on their own.
  const struct mallinfo2 heap = mallinfo2();
  m.held_mb = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  return true;
}

// ---- fixtures, made in a child of their own ---------------------------------------------

std::vector<int16_t> noise(uint32_t frames, uint32_t seed) {
  std::vector<int16_t> s(frames);
  uint32_t x = seed * 2654435761u + 1;
  for (int16_t& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768) / 4;
  }
  return s;
}

// A General MIDI-sized bank: 128 presets over 128 instruments, each a stereo
// pair per octave of 0.9 s at 44.1 kHz, and a pool of the FluidR3 bank's
// size made of those stretches repeated.
void make_gm_bank(const fs::path& path) {
  Sf2Font f;
  constexpr uint32_t kFrames = 40000;
  const auto stretch = noise(kFrames, 7);
  uint16_t sample = 0;
  while (f.pool.size() * 2 < 148'000'000) {
    const auto start = static_cast<uint32_t>(f.pool.size());
    f.pool.insert(f.pool.end(), stretch.begin(), stretch.end());
    f.pool.resize(f.pool.size() + 46, 0);
    const uint16_t type = (sample % 2 == 0) ? 4 : 2;
    const uint16_t link = (sample % 2 == 0) ? sample + 1 : sample - 1;
    f.samples.push_back(Sf2Sample{"s" + std::to_string(sample), start, start + kFrames, start + 1000,
                                  start + kFrames - 1000, 44100, 60, 0, link, type});
    ++sample;
  }
  const uint16_t pairs = sample / 2;
  for (uint16_t i = 0; i < 128; ++i) {
    Sf2Instrument inst{"Inst" + std::to_string(i), {}};
    for (uint8_t octave = 0; octave < 11; ++octave) {
      const auto pair = static_cast<uint16_t>((i * 11 + octave) % pairs);
      const auto lo = static_cast<uint8_t>(octave * 12), hi = static_cast<uint8_t>(std::min(octave * 12 + 11, 127));
      for (uint16_t half = 0; half < 2; ++half)
        inst.zones.push_back(Sf2Zone{{{kGenKeyRange, range(lo, hi)},
                                      {kGenSampleModes, 1},
                                      {kGenSampleId, static_cast<uint16_t>(2 * pair + half)}},
                                     {}});
    }
    f.instruments.push_back(inst);
    f.presets.push_back(Sf2Preset{"Preset" + std::to_string(i), i, 0, {Sf2Zone{{{kGenInstrument, i}}, {}}}});
  }
  write_file(path, f.bytes());
}

void make_sfz_regions(const fs::path& dir, int regions) {
  write_file(dir / "one.wav", sine_wav(440.0, 44100, 44100));
  std::string text = "<group>\n";
  for (int r = 0; r < regions; ++r)
    text += "<region> sample=one.wav key=" + std::to_string(r % 128) + " lovel=" + std::to_string(r / 128) + "\n";
  write_file(dir / ("regions" + std::to_string(regions) + ".sfz"), text);
}

void make_sf2_zones(const fs::path& path, int zones) {
  Sf2Font f;
  f.pool = sine16(441, 44100);
  f.pool.resize(f.pool.size() + 46, 0);
  f.samples = {Sf2Sample{"one", 0, 44100, 1000, 43000, 44100}};
  Sf2Instrument inst{"Many", {}};
  for (int z = 0; z < zones; ++z) {
    const auto key = static_cast<uint8_t>(z % 128), vel = static_cast<uint8_t>((z / 128) % 128);
    inst.zones.push_back(Sf2Zone{
        {{kGenKeyRange, range(key, key)}, {kGenVelRange, range(vel, vel)}, {kGenSampleModes, 1}, {kGenSampleId, 0}},
        {}});
  }
  f.instruments = {inst};
  f.presets = {Sf2Preset{"Many", 0, 0, {Sf2Zone{{{kGenInstrument, 0}}, {}}}}};
  write_file(path, f.bytes());
}

TempDir& scratch() {
  static TempDir dir;
  return dir;
}

// A fixture made once, in a child process, so the benchmark's own process
// stays as small as it started.
const fs::path& fixture(const std::string& name, const std::function<void(const fs::path&)>& make) {
  static std::map<std::string, fs::path> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const fs::path path = scratch() / name;
  in_child([&](Measure&) {
    make(path);
    return true;
  });
  return made.emplace(name, path).first->second;
}

void counters(benchmark::State& state, const Measure& m) {
  if (!m.ok) state.SkipWithError("the measurement failed");
  state.counters["seconds"] = m.seconds;
  state.counters["cpu_seconds"] = m.cpu_seconds;
  state.counters["peak_rss_mb"] = m.peak_mb;
  state.counters["peak_above_start_mb"] = m.peak_above_mb;
  state.counters["zones"] = m.zones;
  state.counters["samples"] = m.samples;
  state.counters["held_mb"] = m.held_mb;
}

// FluidSynth loading the whole bank and rendering one note to a file.
Measure fluidsynth_one_note(const fs::path& bank) {
  Measure m;
  if (::access(kFluidSynth, X_OK) != 0) return m;
  const fs::path midi = scratch() / "note.mid";
  // Format 0, one track: key 60 at velocity 100 for half a second.
  const std::string track("\x00\x90\x3c\x64\x83\x60\x80\x3c\x00\x00\xff\x2f\x00", 13);
  std::string smf("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk", 18);
  put_u32(smf, 0);
  smf.replace(18, 4, std::string{'\0', '\0', '\0', static_cast<char>(track.size())});
  write_file(midi, smf + track);
  const std::string out = (scratch() / "note.wav").string();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(kFluidSynth, "fluidsynth", "-ni", "-q", "-r", "48000", "-F", out.c_str(), "-T", "wav", bank.c_str(),
            midi.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The list position of bank 0, program 0 (the grand piano of a General MIDI
// bank), found in a child.
uint64_t piano_index(const fs::path& bank) {
  const Measure found = in_child([&](Measure& m) {
    formats::InstrumentCache cache;
    auto loaded = formats::load_instrument_file(bank, 0u, cache, 0.0f);
    if (!loaded) return false;
    for (std::size_t i = 0; i < loaded->sf2_presets.size(); ++i) {
      const formats::Sf2PresetInfo& p = loaded->sf2_presets[i];
      if (p.bank == 0 && p.preset == 0) {
        m.samples = static_cast<double>(i);
        return true;
      }
    }
    return false;
  });
  return found.ok ? static_cast<uint64_t>(found.samples) : 0;
}

void BM_GmPianoPreset(benchmark::State& state) {
  const bool installed = ::access(kFluidBank, R_OK) == 0;
  const fs::path bank = installed ? fs::path(kFluidBank) : fixture("gm.sf2", make_gm_bank);
  const uint64_t piano = piano_index(bank);
  for (auto _ : state) {
    // Alternated in the same minute: FluidSynth, then ours.
    const Measure fluid = fluidsynth_one_note(bank);
    const Measure ours = in_child([&](Measure& m) { return load_as_the_plugin(bank, piano, m); });
    state.SetIterationTime(ours.seconds);
    counters(state, ours);
    state.counters["bank_is_fluidr3"] = installed ? 1.0 : 0.0;
    if (fluid.ok) {
      state.counters["fluidsynth_seconds"] = fluid.seconds;
      state.counters["fluidsynth_cpu_seconds"] = fluid.cpu_seconds;
      state.counters["fluidsynth_peak_rss_mb"] = fluid.peak_mb;
      state.counters["seconds_ratio"] = ours.seconds / fluid.seconds;
      if (fluid.cpu_seconds > 0.0) state.counters["cpu_seconds_ratio"] = ours.cpu_seconds / fluid.cpu_seconds;
      state.counters["peak_ratio"] = ours.peak_mb / fluid.peak_mb;
    }
  }
}

void BM_SfzRegionsOnOneWav(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  const std::string name = "regions" + std::to_string(regions) + ".sfz";
  fixture(name, [&](const fs::path&) { make_sfz_regions(scratch().path, regions); });
  const fs::path sfz = scratch() / name;
  for (auto _ : state) {
    const Measure m = in_child([&](Measure& out) { return load_as_the_plugin(sfz, std::nullopt, out); });
    state.SetIterationTime(m.seconds);
    counters(state, m);
  }
}

void BM_Sf2ZonesOnOneSample(benchmark::State& state) {
  const int zones = static_cast<int>(state.range(0));
  const fs::path& sf2 =
      fixture("zones" + std::to_string(zones) + ".sf2", [&](const fs::path& p) { make_sf2_zones(p, zones); });
  for (auto _ : state) {
    const Measure m = in_child([&](Measure& out) { return load_as_the_plugin(sf2, 0u, out); });
    state.SetIterationTime(m.seconds);
    counters(state, m);
  }
}

BENCHMARK(BM_GmPianoPreset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SfzRegionsOnOneWav)->Arg(1)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sf2ZonesOnOneSample)->Arg(1)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
