// A cancelled load stops inside one SFZ file's sample decoding, not only
// between files: the decodes not yet started are skipped, the load ends
// "load cancelled" and nothing of it is cached.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/jobs.h"
#include "fixtures.h"
#include "plugins/sampler/formats/instrument_loader.h"
#include "plugins/sampler/formats/sfz_reader.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {
namespace {

using namespace orvane::sampler::fixtures;

// Zones that each name a file of their own, holding the silent placeholder
// until decoded.
struct ZoneSet {
  static constexpr uint64_t kDecodedFrames = 64;
  std::vector<EngineZone> zones;
  std::vector<EngineZone*> pointers;
  explicit ZoneSet(std::size_t n) : zones(n, default_engine_zone()) {
    for (std::size_t i = 0; i < n; ++i) {
      zones[i].files = {"zone" + std::to_string(i) + ".wav"};
      zones[i].sample = silent_zone_sample();
      pointers.push_back(&zones[i]);
    }
  }
  std::size_t decoded() const {
    std::size_t n = 0;
    for (const EngineZone& z : zones) n += z.sample->frames == kDecodedFrames ? 1 : 0;
    return n;
  }
};

TEST(SampleDecodingCancel, TheDecodesNotYetStartedAreSkipped) {
  // The source sets the flag itself as its `cancel_at`-th decode starts, so
  // the decodes that follow are those already past their check: at most one
  // per other thread of the pool.
  constexpr std::size_t kZones = 1024;
  // The decode pool's threads and the calling thread.
  const std::size_t pool = decode_pool().max_threads() + 1;
  struct Case {
    const char* name;
    std::optional<std::size_t> cancel_at;
  };
  const Case cases[] = {{"never", std::nullopt}, {"at the first decode", 1}, {"at the 300th decode", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneSet set(kZones);
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> started{0};
    const ZoneSampleSource source = [&](const std::string&) -> dsp::AudioLoadResult<SampleRef> {
      if (started.fetch_add(1) + 1 == c.cancel_at) cancel.store(true);
      return make_sample(std::vector<float>(ZoneSet::kDecodedFrames, 0.25f),
                         std::vector<float>(ZoneSet::kDecodedFrames, 0.25f), 48000.0f);
    };
    const bool whole = load_zone_samples(set.pointers, 48000.0f, &cancel, source);
    if (!c.cancel_at) {
      EXPECT_TRUE(whole);
      EXPECT_EQ(set.decoded(), kZones);
      continue;
    }
    EXPECT_FALSE(whole) << "a cancelled decoding reported itself whole";
    EXPECT_GE(started.load(), *c.cancel_at);
    EXPECT_LE(started.load(), *c.cancel_at + pool - 1) << "decodes kept starting after the cancel";
    EXPECT_EQ(set.decoded(), started.load()) << "a zone not decoded lost its placeholder";
  }
}

// Opens of files in a directory, as inotify reports them.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Waits for an open (at most `timeout_ms`); whether one came.
  bool wait(int timeout_ms) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }
  // The opens reported so far, taken from the queue.
  std::size_t drain() const {
    alignas(inotify_event) char buf[4096];
    std::size_t opens = 0;
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        opens += (ev->mask & IN_OPEN) ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
};

TEST(SampleDecodingCancel, ALoadCancelledWhileItsSamplesDecodeCachesNothing) {
  // 96 zones, each on a 44.1 kHz file of its own that a 48 kHz load converts.
  constexpr int kZones = 96;
  TempDir dir;
  std::string text;
  for (int z = 0; z < kZones; ++z) {
    const std::string name = "s" + std::to_string(z) + ".wav";
    write_file(dir / "samples" / name, sine_wav(110.0 + z, 44100, 44100));
    text += "<region> sample=samples/" + name + " key=" + std::to_string(z) + "\n";
  }
  const fs::path sfz = dir / "large.sfz";
  write_file(sfz, text);
  OpenWatch opens(dir / "samples");
  if (!opens.ok()) GTEST_SKIP() << "no inotify here";

  {
    // A flag set before the decoding starts: not one sample is opened.
    std::atomic<bool> set{true};
    auto parsed = parse_sfz(text, dir.path, sfz, 48000.0f, &set);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, kLoadCancelled);
    EXPECT_EQ(opens.drain(), 0u);
  }

  // Cancelled from another thread once the first sample is opened. On a
  // machine so busy that this thread wakes only after the whole file was
  // read, the cancel came too late to show anything: that attempt is made
  // again.
  std::atomic<bool> cancel{false};
  bool cancelled = false;
  for (int attempt = 0; attempt < 3 && !cancelled; ++attempt) {
    InstrumentCache cache;
    cancel.store(false);
    opens.drain();
    std::optional<Result<LoadedInstrument>> result;
    std::thread loader([&] { result = load_instrument_file(sfz, std::nullopt, cache, 48000.0f, &cancel); });
    opens.wait(60000);
    cancel.store(true);
    loader.join();
    ASSERT_TRUE(result.has_value());
    if (*result) continue;
    cancelled = true;
    EXPECT_EQ(result->error(), kLoadCancelled);
    EXPECT_EQ(cache.size(), 0u) << "a cancelled load left an instrument in the cache";
  }
  EXPECT_TRUE(cancelled) << "no load ended cancelled";

  // The same load not cancelled decodes and converts every zone and keeps it.
  InstrumentCache cache;
  cancel.store(false);
  auto whole = load_instrument_file(sfz, std::nullopt, cache, 48000.0f, &cancel);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->zone_count, static_cast<uint64_t>(kZones));
  for (const InstrumentLayer& layer : whole->instrument->layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones) EXPECT_EQ(z.sample->frames, 48000u) << z.name;
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace orvane::sampler::formats
