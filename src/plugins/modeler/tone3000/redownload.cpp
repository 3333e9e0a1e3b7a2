#include "plugins/modeler/tone3000/redownload.h"

#include <mutex>
#include <set>
#include <utility>

#include "common/base/text.h"
#include "common/framework/log.h"
#include "common/net/https_get.h"
#include "plugins/modeler/job_pools.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

namespace {

using RegistryKey = std::pair<AssetKind, std::string>;

struct Registry {
  std::mutex lock;
  std::set<RegistryKey> in_flight;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: workers may end during static destruction
  return *r;
}

void unregister(const RegistryKey& key) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.in_flight.erase(key);
}

struct RedownloadJob {
  std::string reference;
  RegistryKey registry_key;
  std::optional<std::string> display_name;
  std::optional<std::string> picture_path;
  std::optional<std::string> tone3000_name;
  std::shared_ptr<ModelerShared> shared;
  AssetKind kind = AssetKind::Nam;
  net::CancelFlag cancel;
  std::shared_ptr<InstanceJobs> instance;
  InstanceJobs::Ticket ticket = 0;
};

void redownload_worker(RedownloadJob& job) {
  const std::string kind(debug_name(job.kind));
  Result<std::filesystem::path> path = download_to_cache(job.kind, job.reference, &job.cancel);
  if (path) {
    const std::string path_text = to_valid_utf8(path->string());
    emit_log(kModelerLogTarget, LogLevel::Info, "Tone3000 re-download finished, loading",
             {{"kind", kind}, {"path_str", path_text}});
    const auto loader = job.kind == AssetKind::Nam ? &load_model : &load_ir;
    if (!loader(*job.shared, path_text, false, std::move(job.display_name), std::move(job.picture_path), job.reference,
                std::move(job.tone3000_name)))
      emit_log(kModelerLogTarget, LogLevel::Warn, "Tone3000 re-downloaded file failed to load", {{"kind", kind}});
  } else {
    // The host's log hears of it too: the user whose project names the asset
    // may never open the editor that shows the status line.
    emit_log(&job.shared->params.notifier, kModelerLogTarget, LogLevel::Warn, "Tone3000 re-download failed",
             {{"kind", kind}, {"reference", job.reference}, {"err", path.error()}});
    job.shared->status_text.set("Failed to re-download Tone3000 asset: " + path.error());
  }
  // Last, so a further restore of this asset is refused until the load is done.
  unregister(job.registry_key);
  // The job's record outlives the body until its pool lets go of it; the
  // modeler's state must not.
  job.shared.reset();
  job.instance->leave(job.ticket);
}

}  // namespace

bool redownload_allowed(std::string_view reference) {
  if (!is_address_reference(reference)) return true;
  return credential_allowed(reference);
}

bool redownload_in_flight(AssetKind kind, std::string_view reference) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.in_flight.count({kind, std::string(reference)}) != 0;
}

bool start_redownload(const std::shared_ptr<ModelerShared>& shared, AssetKind kind, std::string reference,
                      std::optional<std::string> display_name, std::optional<std::string> picture_path,
                      std::optional<std::string> tone3000_name) {
  RegistryKey key{kind, reference};
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.in_flight.insert(key).second) {
      emit_log(kModelerLogTarget, LogLevel::Info, "Tone3000 re-download already in flight",
               {{"kind", debug_name(kind)}, {"reference", reference}});
      return false;
    }
  }
  auto job = std::make_shared<RedownloadJob>();
  job->reference = std::move(reference);
  job->registry_key = key;
  job->display_name = std::move(display_name);
  job->picture_path = std::move(picture_path);
  job->tone3000_name = std::move(tone3000_name);
  job->shared = shared;
  job->kind = kind;
  job->instance = shared->jobs;
  std::optional<InstanceJobs::Ticket> ticket = job->instance->enter([job] { job->cancel.cancel(); });
  if (!ticket) {  // the instance is being destroyed
    unregister(key);
    return false;
  }
  job->ticket = *ticket;
  Result<JobHandle> started = redownload_pool().submit(
      "orvane-fetch", [job](const CancelToken&) { redownload_worker(*job); }, [job] { job->cancel.cancel(); });
  if (!started) {
    job->instance->leave(job->ticket);
    unregister(key);
    shared->status_text.set("Failed to re-download Tone3000 asset: failed to spawn thread: " + started.error());
    return false;
  }
  return true;
}

void redownload_missing_asset(ModelerShared& shared, AssetKind kind, const std::string& path,
                              const std::optional<std::string>& tone3000_ref,
                              const std::optional<std::string>& display_name,
                              const std::optional<std::string>& picture_path,
                              const std::optional<std::string>& tone3000_name) {
  if (!tone3000_ref || !redownload_allowed(*tone3000_ref)) return;
  std::shared_ptr<ModelerShared> owner = shared.weak_from_this().lock();
  if (!owner) return;
  const std::string what = kind == AssetKind::Nam ? "NAM model file '" : "IR file '";
  shared.status_text.set(what + to_valid_utf8(path) + "' is missing; re-downloading it from Tone3000.");
  start_redownload(owner, kind, *tone3000_ref, display_name, picture_path, tone3000_name);
}

}  // namespace orvane::modeler::tone3000
