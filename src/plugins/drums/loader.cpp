// Kit loading: one loader job per load, decoding on the shared decode pool,
// MIDI maps, the note table and sample-rate changes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <cmath>
#include <string>
#include <thread>

#include "common/base/file_read.h"
#include "common/base/jobs.h"
#include "common/base/numeric.h"
#include "common/dsp/resample.h"
#include "plugins/drums/engine.h"

namespace orvane::drums {

// One audio file of a kit to decode, with every file channel an entry names.
struct KitLoader::FileItem {
  std::string path;
  std::vector<std::size_t> channels;  // ascending, no repeats
};

bool KitLoader::current(uint64_t job) const { return engine_.load_generation.load(std::memory_order_acquire) == job; }

// Runs `write` as one step with the job's check against start.
template <typename F>
bool KitLoader::if_current(uint64_t job, F&& write) {
  std::lock_guard lock(job_lock_);
  if (!current(job)) return false;
  write();
  return true;
}

// Under the job lock (if_current).
void KitLoader::end_failed(std::string text) {
  converting_ = false;
  engine_.set_load_error(std::move(text));
  engine_.load_progress.store(100, std::memory_order_release);
  engine_.loading.store(false, std::memory_order_release);
}

// A file of the job's load that could not be read, for the host's log; a
// superseded job reports nothing.
void KitLoader::failed(uint64_t job, std::string_view message, const std::string& file, const std::string& reason) {
  if (engine_.file_failure_ && current(job)) engine_.file_failure_(message, file, reason);
}

// Decodes every file on the pool; the number stored.
Result<std::size_t> KitLoader::decode_kit_files(const std::vector<FileItem>& items, SampleStore& store, uint64_t job,
                                                float rate) {
  if (items.empty()) return std::size_t{0};
  std::atomic<std::size_t> done{0};
  const std::size_t total = items.size();
  Result<void> ran = parallel_for(decode_pool(), "drums-decode", items.size(), [&](std::size_t i) {
    if (!current(job)) return;
    const FileItem& item = items[i];
    if (!is_regular_file_nonblocking(item.path)) {
      failed(job, "Sample failed", item.path, "no such file");
      return;
    }
    Result<dsp::LoadedAudio> decoded = dsp::decode_sample(item.path, std::span<const std::size_t>(item.channels));
    if (!decoded) {
      failed(job, "Sample failed", item.path, decoded.error());
      return;
    }
    dsp::LoadedAudio audio = std::move(*decoded);
    if (std::fabs(audio.source_sample_rate - rate) > 0.1f) {
      for (std::vector<float>& ch : audio.channels) ch = dsp::resample_audio(ch, false, audio.source_sample_rate, rate);
      audio.sample_rate = rate;
    }
    SampleSlot& slot = store.slots[i];
    slot.audio = std::move(audio);
    slot.ready.store(true, std::memory_order_release);
    const std::size_t now = done.fetch_add(1) + 1;
    if (current(job)) {
      engine_.load_progress.store(static_cast<uint8_t>(20 + std::min<std::size_t>(80 * now / total, 80)),
                                  std::memory_order_release);
    }
  });
  if (!ran) return make_error("Failed to decode the kit's audio files");
  return done.load();
}

void KitLoader::load_kit_job(const std::string& path, uint64_t job) {
  KitResult<DrumKit> parsed = parse_kit(path);
  if (!parsed) {
    failed(job, "Kit failed", path, parsed.error().text());
    if_current(job, [&] { end_failed("Failed to parse kit: " + parsed.error().text()); });
    return;
  }
  auto kit = std::make_shared<const DrumKit>(std::move(*parsed));
  if (!if_current(job, [&] {
        engine_.publish_kit(kit);
        engine_.load_progress.store(10, std::memory_order_release);
      }))
    return;

  // Each distinct path once, with every file channel any entry names.
  std::map<std::string, std::vector<std::size_t>, std::less<>> table;
  for (const KitInstrument& inst : kit->instruments)
    for (const KitSample& s : inst.samples)
      for (const KitAudioFile& a : s.audio_files) table[a.path].push_back(a.file_channel);
  std::vector<FileItem> items;
  for (auto& [file, channels] : table) {
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    items.push_back({file, channels});
  }
  const float rate = engine_.host_sample_rate.load(std::memory_order_acquire);
  auto store = std::make_shared<SampleStore>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) store->index.emplace(items[i].path, i);
  if (!if_current(job, [&] {
        engine_.publish_samples(store);
        engine_.load_progress.store(20, std::memory_order_release);
      }))
    return;

  Result<std::size_t> stored = decode_kit_files(items, *store, job, rate);
  if (!stored) {
    if_current(job, [&] { end_failed(stored.error()); });
    return;
  }
  std::unique_ptr<PlayKit> play = build_play_kit(kit, store);
  if_current(job, [&] {
    if (*stored != items.size())
      engine_.set_load_error("Loaded " + std::to_string(*stored) + "/" + std::to_string(items.size()) + " audio files");
    engine_.publish_play(std::move(play));
    build_note_table();
    engine_.loaded.store(true, std::memory_order_release);
    engine_.load_progress.store(100, std::memory_order_release);
    engine_.loading.store(false, std::memory_order_release);
  });
}

void KitLoader::start(const std::string& path) {
  engine_.loaded.store(false, std::memory_order_release);
  engine_.loading.store(true, std::memory_order_release);
  engine_.load_progress.store(1, std::memory_order_release);
  uint64_t job = 0;
  {
    std::lock_guard lock(job_lock_);
    engine_.set_load_error(std::nullopt);
    job = engine_.load_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    load_path_ = path;
    converting_ = false;
  }
  spawn(job, [this, path, job] { load_kit_job(path, job); });
}

// Runs a job on the loader's pool; every job is joined before the loader goes.
template <typename Job>
void KitLoader::spawn(uint64_t job, Job&& work) {
  Result<JobHandle> started = pool_.submit("drums-loader", [this, work = std::forward<Job>(work)](const CancelToken&) {
    work();
    if (engine_.notify_) engine_.notify_();
  });
  if (!started) {
    if_current(job, [&] { end_failed("Failed to start load thread"); });
    return;
  }
  std::lock_guard lock(jobs_lock_);
  jobs_.push_back(std::move(*started));
}

void KitLoader::cancel_and_join() {
  {
    std::lock_guard lock(job_lock_);
    engine_.load_generation.fetch_add(1, std::memory_order_acq_rel);
  }
  std::vector<JobHandle> jobs;
  {
    std::lock_guard lock(jobs_lock_);
    jobs.swap(jobs_);
  }
  for (JobHandle& job : jobs) (void)job.join();
}

void KitLoader::join_finished() {
  std::vector<JobHandle> finished;
  {
    std::lock_guard lock(jobs_lock_);
    auto keep = std::stable_partition(jobs_.begin(), jobs_.end(), [](const JobHandle& job) { return !job.finished(); });
    std::move(keep, jobs_.end(), std::back_inserter(finished));
    jobs_.erase(keep, jobs_.end());
  }
  for (JobHandle& job : finished) (void)job.join();
}

void KitLoader::build_note_table() {
  std::shared_lock lock(midimap_lock_);
  const std::shared_ptr<const DrumKit> kit = engine_.kit();
  engine_.publish_notes(std::make_unique<NoteTable>(make_note_table(midimap_, kit.get())));
}

KitResult<bool> KitLoader::load_midimap(const std::string& path) {
  KitResult<MidiMap> map = read_midimap(path);
  if (!map) return map.error();
  {
    std::unique_lock lock(midimap_lock_);
    midimap_ = std::move(*map);
  }
  build_note_table();
  return true;
}

MidiMap KitLoader::midimap() const {
  std::shared_lock lock(midimap_lock_);
  return midimap_;
}

namespace {

// One stored file's audio converted from the rate it holds to `rate`, with
// its peak and RMS measured again.
dsp::LoadedAudio converted(const dsp::LoadedAudio& r, float rate) {
  dsp::LoadedAudio a;
  a.path = r.path;
  a.channel_indices = r.channel_indices;
  a.sample_rate = rate;
  a.source_sample_rate = r.source_sample_rate;
  double sum = 0.0;
  std::size_t count = 0;
  for (const std::vector<float>& ch : r.channels) {
    a.channels.push_back(dsp::resample_audio(ch, false, r.sample_rate, rate));
    for (const float x : a.channels.back()) {
      a.peak = std::max(a.peak, std::fabs(x));
      sum += static_cast<double>(x) * x;
    }
    count += a.channels.back().size();
  }
  a.rms = count == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
  return a;
}

}  // namespace

// Converts the published store to `rate` on the decoding pool and publishes
// it with its PlayKit, unless a later load or rate change superseded the job.
void KitLoader::convert_job(uint64_t job, float rate) {
  const std::shared_ptr<const DrumKit> kit = engine_.kit();
  const std::shared_ptr<const SampleStore> store = engine_.samples();
  if (kit == nullptr || store == nullptr) {
    if_current(job, [&] { end_failed("No kit to convert"); });
    return;
  }
  auto fresh = std::make_shared<SampleStore>(store->slots.size());
  fresh->index = store->index;
  const std::size_t total = std::max<std::size_t>(store->slots.size(), 1);
  std::atomic<std::size_t> done{0};
  Result<void> ran = parallel_for(decode_pool(), "drums-convert", store->slots.size(), [&](std::size_t i) {
    if (!current(job)) return;
    const SampleSlot& from = store->slots[i];
    if (!from.ready.load(std::memory_order_acquire) || !from.audio) return;
    fresh->slots[i].audio = converted(*from.audio, rate);
    fresh->slots[i].ready.store(true, std::memory_order_release);
    const std::size_t now = done.fetch_add(1) + 1;
    if (current(job))
      engine_.load_progress.store(static_cast<uint8_t>(std::min<std::size_t>(99 * now / total, 99)),
                                  std::memory_order_release);
  });
  if (!ran) {
    if_current(job, [&] { end_failed("Failed to convert the kit's audio files"); });
    return;
  }
  if (!current(job)) return;
  std::unique_ptr<PlayKit> play = build_play_kit(kit, fresh);
  if_current(job, [&] {
    engine_.publish_samples(fresh);
    engine_.publish_play(std::move(play));
    converting_ = false;
    engine_.loaded.store(true, std::memory_order_release);
    engine_.load_progress.store(100, std::memory_order_release);
    engine_.loading.store(false, std::memory_order_release);
  });
}

// Starts converting the loaded kit to `rate` on a loader thread. Until it
// is done the kit does not play: silence rather than the old rate's pitch.
void KitLoader::start_conversion(float rate) {
  engine_.loaded.store(false, std::memory_order_release);
  engine_.loading.store(true, std::memory_order_release);
  engine_.load_progress.store(1, std::memory_order_release);
  uint64_t job = 0;
  {
    std::lock_guard lock(job_lock_);
    job = engine_.load_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    converting_ = true;
  }
  spawn(job, [this, job, rate] { convert_job(job, rate); });
}

void KitLoader::resample(float new_rate) {
  const float old = engine_.host_sample_rate.exchange(new_rate, std::memory_order_acq_rel);
  engine_.latency_samples.store(saturating_cast<uint32_t>(kTimingLimitMs / 1000.0f * new_rate),
                                std::memory_order_relaxed);
  if (!(new_rate > 0.0f) || !(std::fabs(new_rate - old) > 0.1f)) return;
  std::string path;
  bool reload = false;
  {
    std::lock_guard lock(job_lock_);
    // A load from the file converts to the rate it read when it started:
    // load again at the new one. A conversion still running is replaced
    // by one to the new rate.
    reload = engine_.loading.load(std::memory_order_acquire) && !converting_;
    path = load_path_;
  }
  if (reload) {
    start(path);
    return;
  }
  // Only a kit that plays needs converting; any later load decodes at the
  // new rate.
  if (!engine_.loaded.load(std::memory_order_acquire) && !engine_.loading.load(std::memory_order_acquire)) return;
  start_conversion(new_rate);
}

KitLoader::~KitLoader() { cancel_and_join(); }

}  // namespace orvane::drums
