// Kit loading: one loader job per load, decoding on the shared decode pool,
// MIDI maps, the note table and sample-rate changes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

namespace {

struct FileItem {
  std::string path;
  std::vector<std::size_t> channels;  // ascending, no repeats
};

}  // namespace

// What the loader reaches inside the engine.
struct LoaderAccess {
  static bool current(DrumEngine& e, uint64_t job) {
    return e.load_generation.load(std::memory_order_acquire) == job;
  }

  // Runs `write` as one step with the job's check against start_kit_load.
  template <typename F>
  static bool if_current(DrumEngine& e, uint64_t job, F&& write) {
    std::lock_guard lock(e.job_lock_);
    if (!current(e, job)) return false;
    write();
    return true;
  }

  // Under the job lock (if_current).
  static void end_failed(DrumEngine& e, std::string text) {
    e.converting_ = false;
    e.set_load_error(std::move(text));
    e.load_progress.store(100, std::memory_order_release);
    e.loading.store(false, std::memory_order_release);
  }

  // Replaces the main thread's view of the kit or the store; the old one is
  // freed by the next main-thread collection.
  template <typename T>
  static void replace_shared(DrumEngine& e, std::shared_ptr<const T>& slot, std::shared_ptr<const T> fresh) {
    std::shared_ptr<const T> old;
    {
      std::lock_guard lock(e.kit_lock_);
      old = std::exchange(slot, std::move(fresh));
    }
    std::lock_guard lock(e.publish_lock_);
    e.retire(std::const_pointer_cast<T>(std::move(old)), 0);
  }
  static void publish_kit(DrumEngine& e, std::shared_ptr<const DrumKit> kit) { replace_shared(e, e.kit_, std::move(kit)); }
  static void publish_samples(DrumEngine& e, std::shared_ptr<const SampleStore> store) {
    replace_shared(e, e.samples_, std::move(store));
  }

  // Decodes every file on the pool; the number stored.
  static Result<std::size_t> decode_kit_files(DrumEngine& e, const std::vector<FileItem>& items, SampleStore& store,
                                              uint64_t job, float rate) {
    if (items.empty()) return std::size_t{0};
    std::atomic<std::size_t> done{0};
    const std::size_t total = items.size();
    Result<void> ran = parallel_for(decode_pool(), "drums-decode", items.size(), [&](std::size_t i) {
      if (!current(e, job)) return;
      const FileItem& item = items[i];
      if (!is_regular_file_nonblocking(item.path)) return;
      Result<dsp::LoadedAudio> decoded = dsp::decode_sample(item.path, std::span<const std::size_t>(item.channels));
      if (!decoded) return;
      dsp::LoadedAudio audio = std::move(*decoded);
      if (std::fabs(audio.source_sample_rate - rate) > 0.1f) {
        for (std::vector<float>& ch : audio.channels)
          ch = dsp::resample_audio(ch, false, audio.source_sample_rate, rate);
        audio.sample_rate = rate;
      }
      SampleSlot& slot = store.slots[i];
      slot.audio = std::move(audio);
      slot.ready.store(true, std::memory_order_release);
      const std::size_t now = done.fetch_add(1) + 1;
      if (current(e, job)) {
        e.load_progress.store(static_cast<uint8_t>(20 + std::min<std::size_t>(80 * now / total, 80)),
                              std::memory_order_release);
      }
    });
    if (!ran) return make_error("Failed to decode the kit's audio files");
    return done.load();
  }

  static void load_kit_job(DrumEngine& e, const std::string& path, uint64_t job) {
    KitResult<DrumKit> parsed = parse_kit(path);
    if (!parsed) {
      if_current(e, job, [&] { end_failed(e, "Failed to parse kit: " + parsed.error().text()); });
      return;
    }
    auto kit = std::make_shared<const DrumKit>(std::move(*parsed));
    if (!if_current(e, job, [&] {
          publish_kit(e, kit);
          e.load_progress.store(10, std::memory_order_release);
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
    const float rate = e.host_sample_rate.load(std::memory_order_acquire);
    auto store = std::make_shared<SampleStore>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) store->index.emplace(items[i].path, i);
    if (!if_current(e, job, [&] {
          publish_samples(e, store);
          e.load_progress.store(20, std::memory_order_release);
        }))
      return;

    Result<std::size_t> stored = decode_kit_files(e, items, *store, job, rate);
    if (!stored) {
      if_current(e, job, [&] { end_failed(e, stored.error()); });
      return;
    }
    std::unique_ptr<PlayKit> play = build_play_kit(kit, store);
    if_current(e, job, [&] {
      if (*stored != items.size())
        e.set_load_error("Loaded " + std::to_string(*stored) + "/" + std::to_string(items.size()) + " audio files");
      e.publish_play(std::move(play));
      build_note_table(e);
      e.loaded.store(true, std::memory_order_release);
      e.load_progress.store(100, std::memory_order_release);
      e.loading.store(false, std::memory_order_release);
    });
  }

  static void start(DrumEngine& e, const std::string& path) {
    e.loaded.store(false, std::memory_order_release);
    e.loading.store(true, std::memory_order_release);
    e.load_progress.store(1, std::memory_order_release);
    uint64_t job = 0;
    {
      std::lock_guard lock(e.job_lock_);
      e.set_load_error(std::nullopt);
      job = e.load_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
      e.load_path_ = path;
      e.converting_ = false;
    }
    spawn(e, job, [&e, path, job] { load_kit_job(e, path, job); });
  }

  // Runs a job on the engine's loader pool, which the engine joins.
  template <typename Job>
  static void spawn(DrumEngine& e, uint64_t job, Job&& work) {
    Result<JobHandle> started = e.loader_pool_.submit("drums-loader", [&e, work = std::forward<Job>(work)](const CancelToken&) {
      work();
      if (e.notify_) e.notify_();
    });
    if (!started) {
      if_current(e, job, [&] { end_failed(e, "Failed to start load thread"); });
      return;
    }
    std::lock_guard lock(e.loaders_lock_);
    e.loaders_.push_back({std::move(*started)});
  }

  static void cancel_and_join(DrumEngine& e) {
    {
      std::lock_guard lock(e.job_lock_);
      e.load_generation.fetch_add(1, std::memory_order_acq_rel);
    }
    std::vector<DrumEngine::Loader> loaders;
    {
      std::lock_guard lock(e.loaders_lock_);
      loaders.swap(e.loaders_);
    }
    for (DrumEngine::Loader& l : loaders) (void)l.job.join();
  }

  static void build_note_table(DrumEngine& e) {
    std::shared_lock lock(e.midimap_lock_);
    const std::shared_ptr<const DrumKit> kit = e.kit();
    e.publish_notes(std::make_unique<NoteTable>(make_note_table(e.midimap_, kit.get())));
  }

  static KitResult<bool> load_midimap(DrumEngine& e, const std::string& path) {
    KitResult<MidiMap> map = read_midimap(path);
    if (!map) return map.error();
    {
      std::unique_lock lock(e.midimap_lock_);
      e.midimap_ = std::move(*map);
    }
    build_note_table(e);
    return true;
  }

  static MidiMap midimap(DrumEngine& e) {
    std::shared_lock lock(e.midimap_lock_);
    return e.midimap_;
  }

  // One stored file's audio converted from the rate it holds to `rate`, with
  // its peak and RMS measured again.
  static dsp::LoadedAudio converted(const dsp::LoadedAudio& r, float rate) {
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

  // Converts the published store to `rate` on the decoding pool and publishes
  // it with its PlayKit, unless a later load or rate change superseded the job.
  static void convert_job(DrumEngine& e, uint64_t job, float rate) {
    const std::shared_ptr<const DrumKit> kit = e.kit();
    const std::shared_ptr<const SampleStore> store = e.samples();
    if (kit == nullptr || store == nullptr) {
      if_current(e, job, [&] { end_failed(e, "No kit to convert"); });
      return;
    }
    auto fresh = std::make_shared<SampleStore>(store->slots.size());
    fresh->index = store->index;
    const std::size_t total = std::max<std::size_t>(store->slots.size(), 1);
    std::atomic<std::size_t> done{0};
    Result<void> ran = parallel_for(decode_pool(), "drums-convert", store->slots.size(), [&](std::size_t i) {
      if (!current(e, job)) return;
      const SampleSlot& from = store->slots[i];
      if (!from.ready.load(std::memory_order_acquire) || !from.audio) return;
      fresh->slots[i].audio = converted(*from.audio, rate);
      fresh->slots[i].ready.store(true, std::memory_order_release);
      const std::size_t now = done.fetch_add(1) + 1;
      if (current(e, job))
        e.load_progress.store(static_cast<uint8_t>(std::min<std::size_t>(99 * now / total, 99)),
                              std::memory_order_release);
    });
    if (!ran) {
      if_current(e, job, [&] { end_failed(e, "Failed to convert the kit's audio files"); });
      return;
    }
    if (!current(e, job)) return;
    std::unique_ptr<PlayKit> play = build_play_kit(kit, fresh);
    if_current(e, job, [&] {
      publish_samples(e, fresh);
      e.publish_play(std::move(play));
      e.converting_ = false;
      e.loaded.store(true, std::memory_order_release);
      e.load_progress.store(100, std::memory_order_release);
      e.loading.store(false, std::memory_order_release);
    });
  }

  // Starts converting the loaded kit to `rate` on a loader thread. Until it
  // is done the kit does not play: silence rather than the old rate's pitch.
  static void start_conversion(DrumEngine& e, float rate) {
    e.loaded.store(false, std::memory_order_release);
    e.loading.store(true, std::memory_order_release);
    e.load_progress.store(1, std::memory_order_release);
    uint64_t job = 0;
    {
      std::lock_guard lock(e.job_lock_);
      job = e.load_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
      e.converting_ = true;
    }
    spawn(e, job, [&e, job, rate] { convert_job(e, job, rate); });
  }

  static void resample(DrumEngine& e, float new_rate) {
    const float old = e.host_sample_rate.exchange(new_rate, std::memory_order_acq_rel);
    e.latency_samples.store(saturating_cast<uint32_t>(kTimingLimitMs / 1000.0f * new_rate),
                            std::memory_order_relaxed);
    if (!(new_rate > 0.0f) || !(std::fabs(new_rate - old) > 0.1f)) return;
    std::string path;
    bool reload = false;
    {
      std::lock_guard lock(e.job_lock_);
      // A load from the file converts to the rate it read when it started:
      // load again at the new one. A conversion still running is replaced
      // by one to the new rate.
      reload = e.loading.load(std::memory_order_acquire) && !e.converting_;
      path = e.load_path_;
    }
    if (reload) {
      start(e, path);
      return;
    }
    // Only a kit that plays needs converting; any later load decodes at the
    // new rate.
    if (!e.loaded.load(std::memory_order_acquire) && !e.loading.load(std::memory_order_acquire)) return;
    start_conversion(e, new_rate);
  }
};

DrumEngine::~DrumEngine() { LoaderAccess::cancel_and_join(*this); }

void start_kit_load(DrumEngine& engine, const std::string& path) { LoaderAccess::start(engine, path); }

KitResult<bool> load_midimap(DrumEngine& engine, const std::string& path) {
  return LoaderAccess::load_midimap(engine, path);
}

MidiMap installed_midimap(DrumEngine& engine) { return LoaderAccess::midimap(engine); }

void build_note_table(DrumEngine& engine) { LoaderAccess::build_note_table(engine); }

void resample_kit_samples(DrumEngine& engine, float new_rate) { LoaderAccess::resample(engine, new_rate); }

}  // namespace orvane::drums
