// The catalogue of downloadable kits, the kits directory in the user's cache,
// and the download job that fetches a kit archive over HTTPS and unpacks it.
//
// A kit counts as installed exactly when the kit XML file of the requested
// variation exists under kits directory / kit folder. Downloads never leave a
// half-written kit behind: the archive goes to a private temporary file, is
// unpacked into a private staging directory, and only a completely unpacked
// kit folder that holds the variation's kit XML is renamed into place; the
// temporaries are removed on every path. A folder already in the way that
// lacks the kit XML (left half installed) is replaced; two instances
// fetching the same kit at once both end installed (the second rename finds
// the kit there and takes it as installed).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/jobs.h"
#include "common/base/result.h"
#include "common/net/https_get.h"

namespace orvane::drums {

// Environment settings: the HTTPS server the catalogue's archives are fetched
// from, and a CA file to trust instead of the system's store.
inline constexpr const char* kKitDownloadBaseUrlVariable = "ORVANE_KIT_DOWNLOAD_BASE_URL";
inline constexpr const char* kCaFileVariable = "ORVANE_CA_FILE";

struct CatalogueKit {
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> variations;  // first = default
  std::string_view folder;
  std::string_view archive_path;
};

// The five kits, in the order of the editor's list.
const std::vector<CatalogueKit>& kit_catalogue();

// Lookups take the kit id in any case ("VUV" and "vuv" are one kit); the
// variation is compared byte for byte.
std::optional<std::string> kit_download_url(std::string_view kit, std::string_view base_url);
std::string kit_folder_name(std::string_view kit);
std::vector<std::string> kit_variations(std::string_view kit);
// The kit XML and MIDI-map file names of a variation; none when the table
// names no file.
std::optional<std::string> kit_xml_file(std::string_view kit, std::string_view variation);
std::optional<std::string> kit_midimap_file(std::string_view kit, std::string_view variation);

// $XDG_CACHE_HOME/drums when that is absolute, else <home>/.cache/drums with
// the home from HOME or the password database; none without a home. Creates
// nothing.
std::optional<std::filesystem::path> kits_dir();

// kits directory / kit folder / file when the table names the file and
// something exists there.
std::optional<std::filesystem::path> installed_kit_xml_path(std::string_view kit, std::string_view variation);
std::optional<std::filesystem::path> installed_midimap_path(std::string_view kit, std::string_view variation);

// 0..70 while the archive arrives (35 throughout without a declared length),
// 70..100 while it is unpacked, 100 once the kit is on disk, 200 once the
// outcome is in the slot (stored with release ordering after the slot was
// unlocked).
using DownloadProgress = std::atomic<uint32_t>;

struct DownloadOutcome {
  bool ok = false;
  std::string text;  // the installed kit XML path, or the failure message
};

class DownloadSlot {
 public:
  void post(DownloadOutcome outcome) {
    std::lock_guard lock(lock_);
    outcome_ = std::move(outcome);
  }
  std::optional<DownloadOutcome> take() {
    std::lock_guard lock(lock_);
    return std::exchange(outcome_, std::nullopt);
  }

 private:
  std::mutex lock_;
  std::optional<DownloadOutcome> outcome_;
};

// The largest catalogue kit unpacks to under 2 GiB; 8 GiB leaves room for a
// kit several times that while a hostile archive cannot fill the user's
// cache.
struct ExtractLimits {
  uint64_t max_entries = 100000;
  uint64_t max_bytes = uint64_t{8} << 30;
};

struct DownloadSettings {
  std::string base_url;
  net::HttpsOptions https;
  ExtractLimits limits;
};

// The base URL and CA file from the environment, the client's timeouts, and
// an archive cap of 8 GiB.
DownloadSettings download_settings_from_env();

// Unpacks every entry whose name stays inside target (names that are
// absolute, hold a NUL or climb out with ".." are skipped). Refuses an
// archive whose entries overlap in the file. Stops at the first error, when
// the archive has more entries or unpacks to more bytes than the limits
// allow, or within one 8 KiB buffer of `cancel` being set ("Download
// cancelled"). Progress goes from 70 to 100 with the entries.
Result<void> extract_kit_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                                 DownloadProgress& progress, const ExtractLimits& limits = {},
                                 const net::CancelFlag* cancel = nullptr);

// Tells the host's log of a download that failed: the kit and variation
// ("VUV (full)") and the failure message. Any thread but the audio thread.
using DownloadFailureReport = std::function<void(const std::string& kit, const std::string& message)>;

// Fetches and installs (kit, variation) unless already installed, posts the
// outcome in the slot, then sets progress to 200. Runs on the calling thread.
// A failure other than a cancel goes to `report` first.
void download_kit_job(std::string kit, std::string variation, const std::shared_ptr<DownloadProgress>& progress,
                      const std::shared_ptr<DownloadSlot>& slot, const DownloadSettings& settings,
                      const net::CancelFlag* cancel = nullptr, const DownloadFailureReport& report = {});

// Starts the thread a download runs on (start_thread unless a test injects
// one that refuses); an error when the system cannot start one.
using ThreadStarter = JobPool::ThreadStarter;

// One download, a job on a pool of its own. The destructor cancels a
// transfer still running and waits for the job. A failure other than a
// cancel goes to `report` once, on the job's thread; `on_done` runs there
// after the outcome is stored. Throws std::system_error when the thread
// cannot be started.
class KitDownload {
 public:
  KitDownload(std::string kit, std::string variation, DownloadSettings settings, std::function<void()> on_done = {},
              const ThreadStarter& start = {}, DownloadFailureReport report = {});
  ~KitDownload();
  KitDownload(const KitDownload&) = delete;
  KitDownload& operator=(const KitDownload&) = delete;

  const std::shared_ptr<DownloadProgress>& progress() const { return progress_; }
  const std::shared_ptr<DownloadSlot>& slot() const { return slot_; }
  // Stops the transfer or the unpacking from any thread; the job then posts
  // "Download cancelled" (or the failure it met first).
  const std::shared_ptr<net::CancelFlag>& cancel_flag() const { return cancel_; }
  // The outcome is stored: the thread ends at once, a join does not wait.
  bool finished() const { return progress_->load(std::memory_order_acquire) >= 200; }

 private:
  std::shared_ptr<DownloadProgress> progress_;
  std::shared_ptr<DownloadSlot> slot_;
  std::shared_ptr<net::CancelFlag> cancel_;
  JobPool pool_;
  JobHandle job_;
};

// What an editor keeps of a download it started: where the progress and the
// outcome appear. The thread itself belongs to the instance (KitDownloads).
struct DownloadHandles {
  std::shared_ptr<DownloadProgress> progress;
  std::shared_ptr<DownloadSlot> slot;
  // The user's Cancel.
  std::shared_ptr<net::CancelFlag> cancel;
};

// The instance's kit downloads. The threads belong to the instance, not to
// an editor window, so a window closed mid-download neither waits for its
// download nor leaves the thread behind: a finished thread is joined at the
// next start or by reap() (the thread asks for the main-thread callback that
// calls it), and the ones still running are cancelled and joined when the
// instance goes.
class KitDownloads {
 public:
  KitDownloads() = default;
  ~KitDownloads();
  KitDownloads(const KitDownloads&) = delete;
  KitDownloads& operator=(const KitDownloads&) = delete;

  // Starts fetching (kit, variation); `on_done` runs on the download's thread
  // once its outcome is stored. A thread that cannot be started is an error
  // whose text says so ("Download failed: ..."). Every failure but a cancel,
  // that one included, reaches the failure report once.
  Result<DownloadHandles> start(std::string kit, std::string variation, DownloadSettings settings,
                                std::function<void()> on_done = {});
  // Joins the downloads that have finished.
  void reap();
  // Downloads whose threads have not been joined yet.
  size_t count() const;
  // How threads are started (tests start none, to see the failure path).
  void set_thread_starter(ThreadStarter start);
  // Where failures are told (the instance's host log); set before the first
  // start.
  void set_failure_report(DownloadFailureReport report);

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<KitDownload>> downloads_;
  ThreadStarter start_;
  DownloadFailureReport report_;
};

}  // namespace orvane::drums
