#include "plugins/sampler/load_worker.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <utility>

#include "common/base/text.h"
#include "common/framework/log.h"
#include "plugins/sampler/formats/zone_samples.h"
#include "plugins/sampler/instrument_build.h"

namespace orvane::sampler {

namespace {

LoadStatus status_of(LoadStatus::Kind kind) {
  LoadStatus status;
  status.kind = kind;
  return status;
}

std::string path_text(const std::string& path) { return to_valid_utf8(path); }

// The parameter values the file carries, each held to its row; those in
// `kept` stay as a restored state set them.
void apply_file_params(SamplerSharedState& shared, const SamplerInstrument& instrument, const KeptParams& kept) {
  if (instrument.param_values.empty()) return;
  for (const ParamValueEntry& e : instrument.param_values) {
    if (e.index >= kSamplerParamCount || kept.test(e.index)) continue;
    const ParamSpec* spec = shared.params.find(e.index);
    if (spec == nullptr || !std::isfinite(e.value)) continue;
    shared.params.store_raw(e.index, std::clamp(e.value, spec->min, spec->max));
  }
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
}

// The zones of a bundle this instance just wrote take back the identities
// they had when it was written, when the bundle holds as many zones: then a
// copy of the parsed instrument; otherwise the parsed one itself, shared
// with the cache (a large instrument is not held twice).
std::shared_ptr<const SamplerInstrument> with_bundle_zone_ids(SamplerSharedState& shared, const std::string& path,
                                                              std::shared_ptr<const SamplerInstrument> parsed) {
  const std::optional<std::vector<uint64_t>> taken = shared.bundles.take_zone_ids(path);
  if (!taken) return parsed;
  const std::vector<uint64_t>& ids = *taken;
  auto instrument = std::make_shared<SamplerInstrument>(clone_instrument(*parsed));
  std::vector<EngineZone*> zones;
  for (InstrumentLayer& layer : instrument->layers)
    for (InstrumentGroup& group : layer.groups)
      for (EngineZone& zone : group.zones) zones.push_back(&zone);
  if (zones.size() != ids.size()) return parsed;
  for (std::size_t i = 0; i < ids.size(); ++i) zones[i]->zone_id = ids[i];
  return instrument;
}

Result<formats::LoadedInstrument> parse(SamplerSharedState& shared, const std::string& path,
                                        std::optional<uint64_t> sf2_preset, float rate) {
  std::optional<uint32_t> preset;
  if (sf2_preset) preset = static_cast<uint32_t>(std::min<uint64_t>(*sf2_preset, UINT32_MAX));
  if (auto hit = shared.instrument_cache.get(formats::instrument_cache_key(path, preset, rate))) return std::move(*hit);
  shared.report.set_load_status(status_of(LoadStatus::Kind::Parsing));
  return formats::load_instrument_file(path, preset, shared.instrument_cache, rate, shared.loader.cancel_flag());
}

LoadStatus ready_status(const formats::LoadedInstrument& loaded) {
  LoadStatus ready = status_of(LoadStatus::Kind::Ready);
  ready.name = loaded.name;
  ready.samples = loaded.sample_count;
  ready.zones = loaded.zone_count;
  if (loaded.instrument) {
    ready.sample_files = loaded.instrument->sample_files;
    for (const SampleFailure& f : loaded.instrument->failed_samples) ready.failed.push_back(f.name);
  }
  return ready;
}

constexpr std::string_view kLogTarget = "sampler";

// A file the request could not read, in the host's log (once per load); a
// load stopped for a newer request failed nothing.
void report_instrument_failure(SamplerSharedState& shared, const std::string& path, const std::string& reason) {
  if (reason == formats::kLoadCancelled) return;
  report_file_failure(&shared.params.notifier, &shared.failures, kLogTarget, LogLevel::Error, "Instrument failed",
                      path_text(path), reason);
}

// Each sample that did not decode, in the host's log (once per file) and
// the message list.
void report_failed_samples(SamplerSharedState& shared, const formats::LoadedInstrument& loaded) {
  if (!loaded.instrument) return;
  for (const SampleFailure& f : loaded.instrument->failed_samples) {
    const std::string file = path_text(f.path);
    report_file_failure(&shared.params.notifier, &shared.failures, kLogTarget, LogLevel::Warn, "Sample failed", file,
                        f.error);
    shared.report.append_message("Sample failed: " + file + ": " + f.error);
  }
}

// Whether the running request was asked to stop (a new request, a state
// load, the end of the instance): it then ends where it stands and keeps
// nothing.
bool stopping(const SamplerSharedState& shared) { return formats::load_cancelled(shared.loader.cancel_flag()); }

// The instrument's file as it stood before a load request.
struct PreviousInstrument {
  std::optional<std::string> path;
  std::optional<uint64_t> sf2_preset;
  std::vector<Sf2PresetChoice> sf2_presets;
};

// A stopped load ends as failed and leaves the file, preset and presets of
// the instrument that still plays, so a save names what plays.
void end_stopped_load(SamplerSharedState& shared, const std::string& path, PreviousInstrument previous) {
  shared.report.fail(std::string(formats::kLoadCancelled),
                     {"Error: " + path_text(path), std::string(formats::kLoadCancelled)});
  shared.report.restore_instrument(std::move(previous.path), previous.sf2_preset, std::move(previous.sf2_presets));
}

// What plays when the instrument a request names cannot load: nothing. The
// request's file stays the instrument (a save names it again), and what a
// restored state keeps for it (its lists, its zone edits) waits on for the
// file to come back, saved again meanwhile. `notify_dirty`: whether the host
// hears the state changed.
void install_silence(SamplerSharedState& shared, bool notify_dirty) {
  shared.lists.set_file_lists(std::make_shared<const ZoneList>(), std::make_shared<const GroupList>());
  sampler_install_instrument(shared, default_instrument(), ZoneList{}, GroupList{}, notify_dirty);
  request_process(shared);
}

// A load that could not read its file ends silent and says why: in the
// status and messages (the editor), and in the host's log.
void end_failed_load(SamplerSharedState& shared, const std::string& path, const std::string& reason,
                     bool notify_dirty) {
  install_silence(shared, notify_dirty);
  shared.report.fail(reason, {"Error: " + path_text(path), reason});
  report_instrument_failure(shared, path, reason);
}

void load_body(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset, float rate,
               bool notify_dirty, KeptParams kept, PreviousInstrument previous) {
  Result<formats::LoadedInstrument> loaded = parse(shared, path, sf2_preset, rate);
  if (stopping(shared)) {
    end_stopped_load(shared, path, std::move(previous));
    return;
  }
  if (!loaded) {
    end_failed_load(shared, path, loaded.error(), notify_dirty);
    return;
  }
  report_failed_samples(shared, *loaded);
  std::shared_ptr<const SamplerInstrument> instrument = with_bundle_zone_ids(shared, path, loaded->instrument);
  // One copy of the file's lists serves as the lists installed and as the
  // file's own (what a save compares against).
  auto zones = std::make_shared<const ZoneList>(zone_list_of(*instrument));
  auto groups = std::make_shared<const GroupList>(group_list_of(*instrument));
  if (stopping(shared)) {
    end_stopped_load(shared, path, std::move(previous));
    return;
  }
  shared.lists.set_file_lists(zones, groups);
  // The zones and groups a restored state saved take the place of the file's.
  std::optional<AppliedLists> applied;
  if (std::optional<SavedLists> saved = shared.lists.take_restored_lists())
    applied = apply_saved_lists(*saved, *zones, *groups);

  LoadStatus ready = ready_status(*loaded);
  if (applied) ready.unmatched_zones = applied->unmatched;
  shared.report.set_load_status(std::move(ready));
  std::vector<Sf2PresetChoice> presets;
  for (std::size_t i = 0; i < loaded->sf2_presets.size(); ++i) {
    const formats::Sf2PresetInfo& p = loaded->sf2_presets[i];
    presets.push_back({p.name, static_cast<uint32_t>(i), p.bank, p.preset});
  }
  shared.report.set_sf2_presets(std::move(presets), loaded->sf2_preset);
  apply_file_params(shared, *instrument, kept);
  if (applied) {
    SamplerInstrument played = instrument_from_lists(applied->zones, applied->groups, rate, instrument.get());
    sampler_install_instrument(shared, std::move(played), std::move(applied->zones), std::move(applied->groups),
                               notify_dirty);
  } else {
    sampler_install_instrument(shared, std::move(instrument), std::move(zones), std::move(groups), notify_dirty);
  }
  shared.report.clear_error();
  request_process(shared);
}

// `installing` is set once an import begins to replace what plays.
void import_body(SamplerSharedState& shared, std::string path, float rate, bool& installing) {
  Result<formats::LoadedInstrument> loaded = parse(shared, path, std::nullopt, rate);
  if (loaded && stopping(shared)) loaded = make_error(std::string(formats::kLoadCancelled));
  if (!loaded) {
    report_instrument_failure(shared, path, loaded.error());
    shared.report.fail(loaded.error(), {"Import error: " + loaded.error()});
    return;
  }
  report_failed_samples(shared, *loaded);
  shared.report.set_load_status(ready_status(*loaded));
  const std::shared_ptr<const SamplerInstrument> built = shared.built.settled();
  SamplerInstrument current = built ? clone_instrument(*built) : default_instrument();
  // The cache hands the same parsed zones to every request for a file: the
  // imported copies get identities of their own, so a file imported twice,
  // or imported beside its own load, keeps each zone's edits and samples
  // apart.
  SamplerInstrument addition = clone_instrument(*loaded->instrument);
  for (InstrumentLayer& layer : addition.layers)
    for (InstrumentGroup& group : layer.groups)
      for (EngineZone& zone : group.zones) zone.zone_id = next_zone_id();
  SamplerInstrument merged = formats::merge_instruments(current, addition);
  ZoneList zones = zone_list_of(merged);
  GroupList groups = group_list_of(merged);
  if (stopping(shared)) {
    shared.report.fail(std::string(formats::kLoadCancelled), {"Import error: " + std::string(formats::kLoadCancelled)});
    return;
  }
  installing = true;
  sampler_install_instrument(shared, std::move(merged), std::move(zones), std::move(groups), true);
  shared.report.clear_error();
  shared.report.append_message("Imported " + loaded->name + ": " + std::to_string(loaded->sample_count) + " samples, " +
                               std::to_string(loaded->zone_count) + " zones");
  request_process(shared);
}

// The text a request that ended by an exception reports.
std::string exception_reason() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Runs a request's body; one that ends by an exception (memory exhausted, a
// decoding task's error) reports it as a file that failed is reported (the
// status, the messages, the host's log) and leaves a defined instrument:
// silence when the body may have begun to replace what plays
// (`installing`), else what played before. Nothing escapes: each step of
// the reporting may itself fail while memory is short.
template <typename Body>
void run_reporting_exceptions(SamplerSharedState& shared, const std::string& path, bool notify_dirty,
                              const bool& installing, bool import, Body&& body) {
  try {
    body();
    return;
  } catch (...) {
    std::string reason;
    try {
      reason = exception_reason();
    } catch (...) {
    }
    try {
      if (installing) install_silence(shared, notify_dirty);
    } catch (...) {
    }
    try {
      if (import) {
        shared.report.fail(reason, {"Import error: " + reason});
      } else {
        shared.report.fail(reason, {"Error: " + path_text(path), reason});
      }
      report_instrument_failure(shared, path, reason);
    } catch (...) {
    }
  }
}

// Starts `body` as the instance's load job; a thread that cannot start ends
// the request as failed.
void spawn(SamplerSharedState& shared, std::function<void()> body) {
  if (!shared.loader.start(std::move(body)))
    shared.report.fail("failed to spawn thread", {"Error: failed to spawn thread"});
}

float request_rate(const SamplerSharedState& shared) {
  return static_cast<float>(shared.params.sample_rate.load(std::memory_order_relaxed));
}

}  // namespace

void stop_worker(SamplerSharedState& shared) { shared.loader.stop(); }

void join_worker(SamplerSharedState& shared) { shared.loader.join(); }

void start_load(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset, bool notify_dirty,
                KeptParams kept) {
  stop_worker(shared);
  shared.failures.begin();
  shared.bundles.forget_zone_ids_unless(path);
  PreviousInstrument previous = shared.report.read([](const LoadReport::Fields& f) {
    return PreviousInstrument{f.instrument_path, f.sf2_preset, f.sf2_presets};
  });
  shared.report.begin_load("Loading " + path_text(path), path, sf2_preset);
  const float rate = request_rate(shared);
  spawn(shared, [&shared, path = std::move(path), sf2_preset, rate, notify_dirty, kept,
                 previous = std::move(previous)]() mutable {
    // A load that ends by an exception ends silent, as one that failed.
    const bool installing = true;
    run_reporting_exceptions(shared, path, notify_dirty, installing, false, [&] {
      load_body(shared, path, sf2_preset, rate, notify_dirty, kept, std::move(previous));
    });
  });
}

void start_import(SamplerSharedState& shared, std::string path) {
  stop_worker(shared);
  shared.failures.begin();
  shared.report.begin_import("Importing " + path_text(path));
  const float rate = request_rate(shared);
  spawn(shared, [&shared, path = std::move(path), rate]() mutable {
    bool installing = false;
    run_reporting_exceptions(shared, path, true, installing, true,
                             [&] { import_body(shared, path, rate, installing); });
  });
}

void record_unloaded_instrument(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset,
                                const std::string& reason) {
  stop_worker(shared);
  shared.failures.begin();
  shared.report.set_instrument(path, sf2_preset);
  end_failed_load(shared, path, reason, false);
}

namespace {

// The editor asks for the file as it is: what a restored state still had
// waiting for it is dropped.
void forget_restored(SamplerSharedState& shared) {
  shared.lists.clear_zone_edits();
  shared.lists.restore_lists(std::nullopt);
}

}  // namespace

void load_instrument(SamplerSharedState& shared, std::string path) {
  forget_restored(shared);
  start_load(shared, std::move(path), std::nullopt, true);
}

void load_instrument_with_preset(SamplerSharedState& shared, std::string path, uint64_t sf2_preset) {
  forget_restored(shared);
  start_load(shared, std::move(path), sf2_preset, true);
}

void reload_instrument(SamplerSharedState& shared) {
  auto [path, preset] =
      shared.report.read([](const LoadReport::Fields& f) { return std::pair(f.instrument_path, f.sf2_preset); });
  if (!path) return;
  forget_restored(shared);
  start_load(shared, std::move(*path), preset, true);
}

}  // namespace orvane::sampler
