#include "plugins/sampler/resource_dir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "common/base/utf8.h"
#include "common/framework/log.h"
#include "common/framework/resource_dir.h"
#include "plugins/sampler/formats/sfz_export.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"

namespace orvane::sampler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "sampler";

// The instrument file's stem made safe for a file name; "sampler" when the
// path has no stem that is text.
std::string bundle_base_name(const std::string& instrument_path) {
  const std::string stem = fs::path(instrument_path).stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return "sampler";
  return sanitize_file_stem(stem);
}

// Whether anything, a dangling link included, stands at `path`; a path that
// cannot be examined counts as taken.
bool taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// "{base}-{n}" for the first n from the instance's serial up whose .sfz file
// and samples folder are both free, or that is a bundle this instance wrote:
// a directory that several projects share, or a project's directory reused
// in another session, keeps every bundle some other instance wrote.
std::optional<std::string> choose_bundle_stem(SamplerSharedState& shared, const fs::path& dir,
                                              const std::string& base) {
  const std::set<std::string> own = shared.bundles.own_bundles();
  const uint64_t serial = shared.bundles.serial();
  constexpr uint64_t kTries = 10000;
  for (uint64_t n = serial; n - serial < kTries; ++n) {
    const std::string stem = base + "-" + std::to_string(n);
    const fs::path sfz = dir / (stem + ".sfz");
    if (own.count(sfz.string()) != 0) return stem;
    if (!taken(sfz) && !taken(dir / (stem + "_samples"))) return stem;
  }
  return std::nullopt;
}

// The identities of the exported zones in the order the bundle holds them.
std::vector<uint64_t> zone_ids_of(const SamplerInstrument& instrument) {
  std::vector<uint64_t> ids;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& group : layer.groups)
      for (const EngineZone& zone : group.zones) ids.push_back(zone.zone_id);
  return ids;
}

}  // namespace

void sampler_collect_resources(SamplerSharedState& shared, bool all) {
  const std::optional<std::string> dir = shared.bundles.directory();
  if (!dir) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: no resource directory set");
    return;
  }
  // A load or import still running decides what the instrument is: the
  // bundle waits for it rather than stopping it.
  join_worker(shared);
  const std::optional<std::string> instrument = shared.report.instrument_path();
  if (!instrument) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: no instrument loaded");
    return;
  }
  if (shared.zone_list()->empty()) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: current patch has no zones");
    return;
  }
  const std::optional<std::string> stem = choose_bundle_stem(shared, *dir, bundle_base_name(*instrument));
  if (!stem) {
    emit_log(kLogTarget, LogLevel::Warn, "Sampler resource_directory collect: no free bundle name", {{"dir", *dir}});
    return;
  }
  const fs::path bundle = fs::path(*dir) / (*stem + ".sfz");
  const fs::path samples = fs::path(*dir) / (*stem + "_samples");
  const std::string bundle_text = path_to_text(bundle);

  const SamplerInstrument exported = instrument_for_export(shared);
  std::error_code ec;
  if (taken(samples)) {
    fs::remove_all(samples, ec);
    if (ec) {
      emit_log(kLogTarget, LogLevel::Warn,
               "Sampler resource_directory collect: failed to clear previous samples directory",
               {{"samples_dir", path_to_text(samples)}, {"err", ec.message()}});
      return;
    }
  }
  // Written, or half written: either way the bundle is this instance's to
  // replace next time.
  shared.bundles.add_own_bundle(bundle.string());
  if (Result<void> written = formats::export_sfz(bundle, exported); !written) {
    emit_log(kLogTarget, LogLevel::Warn, "Sampler resource_directory collect: export failed",
             {{"bundle_path", bundle_text}, {"err", written.error()}});
    return;
  }
  emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: exported bundle",
           {{"bundle_path", bundle_text}, {"all", all ? "true" : "false"}});
  shared.bundles.remember_zone_ids(bundle.string(), zone_ids_of(exported));
  start_load(shared, bundle.string(), std::nullopt, false);
}

int32_t sampler_resource_file_path(SamplerSharedState& shared, uint32_t index, char* path, uint32_t path_size) {
  if (path == nullptr || path_size == 0) return -1;
  const std::vector<std::string> files = resource_file_list(shared);
  if (index >= files.size()) return -1;
  const std::string& entry = files[index];
  if (entry.find('\0') != std::string::npos) return -1;
  if (entry.size() + 1 > path_size) return -1;
  std::memcpy(path, entry.c_str(), entry.size() + 1);
  return static_cast<int32_t>(entry.size() + 1);
}

void sampler_set_resource_directory(SamplerSharedState& shared, const char* path, bool is_shared) {
  std::optional<std::string> dir;
  if (path != nullptr && *path != '\0' && is_valid_utf8(path)) dir = std::string(path);
  emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory set_directory",
           {{"dir", dir ? std::string_view(*dir) : std::string_view()}, {"is_shared", is_shared ? "true" : "false"}});
  const bool has_dir = dir.has_value();
  shared.bundles.set_directory(std::move(dir));
  // A restored state whose instrument lies in the directory may come first.
  auto [waiting, preset] = shared.report.read([](const LoadReport::Fields& f) {
    const bool relative = f.instrument_path && !f.instrument_path->starts_with('/');
    return std::pair(relative ? f.instrument_path : std::nullopt, f.sf2_preset);
  });
  // The bundle there was written with the values the state holds; the
  // state's stay.
  if (has_dir && waiting) load_saved_instrument(shared, std::move(*waiting), preset, KeptParams().set());
}

std::string portable_instrument_path(SamplerSharedState& shared, const std::string& path) {
  if (!path.starts_with('/')) return path;
  const std::optional<std::string> dir = shared.bundles.directory();
  if (!dir) return path;
  const std::optional<std::string> relative = resource_relative_path(*dir, path);
  if (!relative || relative->empty() || !resource_join_inside(*dir, *relative)) return path;
  return *relative;
}

void load_saved_instrument(SamplerSharedState& shared, std::string path, std::optional<uint64_t> sf2_preset,
                           KeptParams kept) {
  if (path.starts_with('/')) {
    start_load(shared, std::move(path), sf2_preset, false, kept);
    return;
  }
  const std::optional<std::string> dir = shared.bundles.directory();
  if (!dir) {
    record_unloaded_instrument(shared, std::move(path), sf2_preset,
                               "instrument path is relative and no resource directory is set");
    return;
  }
  const std::optional<fs::path> joined = resource_join_inside(*dir, path);
  if (!joined) {
    record_unloaded_instrument(shared, std::move(path), sf2_preset, "instrument path leaves the resource directory");
    return;
  }
  start_load(shared, joined->string(), sf2_preset, false, kept);
}

std::vector<std::string> resource_file_list(SamplerSharedState& shared) {
  const std::optional<std::string> dir = shared.bundles.directory();
  if (!dir) return {};
  const std::optional<std::string> instrument = shared.report.instrument_path();
  if (!instrument || instrument->empty() || instrument->front() != '/') return {};
  const fs::path file(*instrument);
  if (!resource_relative_path(*dir, file)) return {};
  const std::string name = file.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return {};
  std::string stem = name;
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".sfz") == 0) stem.resize(stem.size() - 4);

  std::vector<std::string> entries;
  std::error_code ec;
  fs::directory_iterator it(file.parent_path() / (stem + "_samples"), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (is_valid_utf8(entry)) entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> out{name};
  for (const std::string& entry : entries) out.push_back(stem + "_samples/" + entry);
  return out;
}

}  // namespace orvane::sampler
