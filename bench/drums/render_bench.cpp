// Cost of the drum engine's rendering at 48 kHz: 32 voices of a kit with 13
// microphones (416 channel streams: close microphones in the centre, stereo
// pairs left and right, all at the bleed level), for 64-, 512- and 4096-frame
// blocks, voices retriggered as they end so that 32 always sound.
//
// Baseline (BM_FixedGainStreams): the same 416 streams read from the same
// buffers and added into one output with fixed gains, in a plain loop: the
// memory traffic any sampler of this kit pays. Target: within 2× of it.
//
// BM_DrumVoicesWhileDownloading: the same 512-frame blocks, the benchmark
// thread pinned to the last core, while another instance, on threads of its
// own (free to use every other core), downloads a kit over loopback HTTPS,
// unpacks it and loads it, again and again. Target: within 1.1× of
// BM_DrumVoicesPinned/512, the same blocks pinned alike with nothing else
// running (the audio thread waits for none of the download's work). Run it
// without taskset.
//
// Counters: rt_fraction (time of one block over its duration),
// worst_rt_fraction, ns_per_sample, allocs (must be 0).
//
// Timing (block_measure.h), on the benchmark's own thread, as fractions of
// real time (time per block over the block's duration; 1.0 is one core
// fully used): rt_fraction, worst_rt_fraction and ns_per_sample by the wall
// clock, cpu_rt_fraction the mean by the thread's CPU time, the figure to
// compare on a shared machine.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <thread>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "block_measure.h"
#include "plugins/drums/engine.h"
#include "plugins/drums/download_fixture.h"
#include "plugins/drums/kit_fixture.h"

namespace {

using namespace orvane::drums;

constexpr double kRate = 48000.0;
constexpr uint32_t kMics = 13;
constexpr uint32_t kVoices = 32;
constexpr uint32_t kSampleFrames = 48000 * 4;

const char* const kMicNames[kMics] = {"Kick", "Snare", "SnareBottom", "HiHat", "Tom1",  "Tom2", "Floor",
                                      "Ride", "OHL",   "OHR",         "RoomL", "RoomR", "Mono"};

// One instrument whose one sample has a 4-second file per microphone.
struct Rig {
  Rig() {
    const auto root = dir.path();
    std::string inst = "<instrument name=\"Snare\"><samples><sample name=\"s\" power=\"1\">";
    std::string maps;
    for (uint32_t m = 0; m < kMics; ++m) {
      std::vector<float> data(kSampleFrames);
      for (uint32_t i = 0; i < kSampleFrames; ++i) data[i] = 0.001f * static_cast<float>((i * (m + 3)) % 997) - 0.5f;
      const std::string file = std::string(kMicNames[m]) + ".wav";
      testing::write_float_wav(root / file, 48000, {data});
      inst += "<audiofile channel=\"" + std::string(kMicNames[m]) + "\" file=\"" + file + "\" filechannel=\"1\"/>";
      maps += "<channelmap in=\"" + std::string(kMicNames[m]) + "\" out=\"x\"/>";
    }
    inst += "</sample></samples></instrument>";
    testing::write_text(root / "snare.xml", inst);
    testing::write_text(root / "kit.xml",
                        "<drumkit name=\"B\"><channels/><instruments><instrument name=\"Snare\" "
                        "file=\"snare.xml\">" +
                            maps + "</instrument></instruments></drumkit>");
    engine.loader().resample(48000.0f);
    engine.loader().start((root / "kit.xml").string());
    testing::wait_for_load(engine);
    engine.voice_limit_max = 128;
    engine.humanize_amount = 0.0f;
    engine.bleed_amount = 0.7f;
    engine.begin_block();
    // Staggered starts: voice v has played v/32 of its sample.
    for (uint32_t v = 0; v < kVoices; ++v) {
      trigger_note(engine, {0, 0, 1.0f, false});
      PlayKit& play = *engine.audio.play;
      DrumVoice& voice = play.voice(play.voice_count - 1);
      for (uint32_t c = 0; c < voice.channel_count; ++c) {
        voice.channels[c].start_delay = 0;
        voice.channels[c].position = uint64_t{kSampleFrames} * v / kVoices;
      }
    }
  }

  void render(uint32_t frames) {
    for (auto& o : out) o.assign(frames, 0.0f);
    std::array<std::span<float>, 16> spans;
    for (size_t i = 0; i < 16; ++i) spans[i] = out[i];
    engine.begin_block();
    render_voices(engine, frames, spans);
    // Keep 32 sounding: a voice that ended comes back at once.
    PlayKit& play = *engine.audio.play;
    while (play.voice_count < kVoices) {
      trigger_note(engine, {0, 0, 1.0f, false});
      DrumVoice& voice = play.voice(play.voice_count - 1);
      for (uint32_t c = 0; c < voice.channel_count; ++c) voice.channels[c].start_delay = 0;
    }
    benchmark::DoNotOptimize(out[2].data());
  }

  testing::TempDir dir;
  DrumEngine engine;
  std::array<std::vector<float>, 16> out;
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_DrumVoices(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig& r = rig();
  for (auto& o : r.out) o.reserve(4096);
  const orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] { r.render(frames); });
}
BENCHMARK(BM_DrumVoices)->Arg(64)->Arg(512)->Arg(4096);

void BM_FixedGainStreams(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig& r = rig();
  // The same buffers the voices read, at the same spread of positions.
  std::vector<const float*> streams;
  std::vector<uint64_t> positions;
  const PlayKit& play = *r.engine.audio.play;
  for (uint32_t v = 0; v < kVoices; ++v)
    for (uint32_t c = 0; c < play.channels.size(); ++c) {
      streams.push_back(play.channels[c].samples);
      positions.push_back(uint64_t{kSampleFrames} * v / kVoices);
    }
  std::vector<float> out(frames);
  const orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] {
    std::fill(out.begin(), out.end(), 0.0f);
    for (size_t s = 0; s < streams.size(); ++s) {
      if (positions[s] + frames > kSampleFrames) positions[s] = 0;
      const float* x = streams[s] + positions[s];
      for (uint32_t j = 0; j < frames; ++j) out[j] += x[j] * 0.7f;
      positions[s] += frames;
    }
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_FixedGainStreams)->Arg(64)->Arg(512)->Arg(4096);

// Keeps the calling thread on one core (the last) for its lifetime; threads
// started before keep the whole machine, so the other instance's work runs
// beside the audio thread rather than on its core.
class PinnedToLastCore {
 public:
  // keep_last: pinned to the last core; otherwise to every core but it.
  explicit PinnedToLastCore(bool keep_last = true) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) last = c;
    if (keep_last) {
      CPU_SET(last, &one);
    } else {
      one = saved_;
      if (CPU_COUNT(&one) > 1) CPU_CLR(last, &one);
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~PinnedToLastCore() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_{};
};

// Another instance's kit traffic: download (a kit of 8 two-second files),
// unpack, load; the kit folder is removed after each round so the next one
// downloads again.
class OtherInstance {
 public:
  // Its threads (server, download, loader) start off the last core.
  OtherInstance() {
    const PinnedToLastCore elsewhere(false);
    world_ = std::make_unique<testing::DownloadWorld>();
    world_->server->set_route(testing::kVuvArchive, {.body = testing::vuv_kit_zip(96000)});
    thread_ = std::thread([this] { run(); });
  }
  ~OtherInstance() {
    stop_.store(true);
    thread_.join();
  }
  uint64_t rounds() const { return rounds_.load(); }

 private:
  void run() {
    while (!stop_.load()) {
      std::error_code ec;
      std::filesystem::remove_all(world_->kits() / "VUVKit", ec);
      KitDownload download("VUV", "full", world_->settings);
      while (download.progress()->load(std::memory_order_acquire) != 200 && !stop_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::optional<DownloadOutcome> outcome = download.slot()->take();
      if (!outcome || !outcome->ok) continue;
      DrumEngine engine;
      engine.loader().resample(48000.0f);
      engine.loader().start(outcome->text);
      testing::wait_for_load(engine);
      rounds_.fetch_add(1);
    }
  }

  std::unique_ptr<testing::DownloadWorld> world_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rounds_{0};
  std::thread thread_;
};

void BM_DrumVoicesPinned(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig& r = rig();
  for (auto& o : r.out) o.reserve(4096);
  const PinnedToLastCore pinned;
  const orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] { r.render(frames); });
}
BENCHMARK(BM_DrumVoicesPinned)->Arg(512)->MinTime(3.0);

void BM_DrumVoicesWhileDownloading(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Rig& r = rig();
  for (auto& o : r.out) o.reserve(4096);
  OtherInstance other;
  const PinnedToLastCore pinned;
  const orvane::bench::FlushDenormals ftz;
  orvane::bench::measure_blocks(state, frames, kRate, [&] { r.render(frames); });
  state.counters["other_rounds"] = static_cast<double>(other.rounds());
}
BENCHMARK(BM_DrumVoicesWhileDownloading)->Arg(512)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
