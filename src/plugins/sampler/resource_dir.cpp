#include "plugins/sampler/resource_dir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/base/utf8.h"
#include "common/framework/guarded.h"
#include "common/framework/log.h"
#include "common/framework/resource_dir.h"
#include "plugins/sampler/plugin.h"

namespace orvane::sampler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "sampler";

std::optional<std::string> directory_of(SamplerSharedState& shared) {
  std::lock_guard<std::mutex> guard(shared.resource_lock);
  return shared.resource_directory;
}

std::optional<std::string> instrument_path_of(SamplerSharedState& shared) {
  std::lock_guard<std::mutex> guard(shared.load_lock);
  return shared.instrument_path;
}

void set_directory(const clap_plugin_t* plugin, const char* path, bool is_shared) {
  if (plugin == nullptr) return;
  sampler_set_resource_directory(sampler_shared_of(plugin), path, is_shared);
}

// Exporting the bundle needs the SFZ writer, which this build does not have
// yet: collect checks what it can and reports that nothing was exported.
void collect(const clap_plugin_t* plugin, bool all) {
  if (plugin == nullptr) return;
  SamplerSharedState& shared = sampler_shared_of(plugin);
  if (!directory_of(shared)) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: no resource directory set");
    return;
  }
  if (!instrument_path_of(shared)) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: no instrument loaded");
    return;
  }
  if (shared.zone_list()->empty()) {
    emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory collect: current patch has no zones");
    return;
  }
  emit_log(kLogTarget, LogLevel::Warn, "Sampler resource_directory collect: export failed",
           {{"err", "no SFZ writer"}, {"all", all ? "true" : "false"}});
}

uint32_t get_files_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return static_cast<uint32_t>(resource_file_list(sampler_shared_of(plugin)).size());
}

int32_t get_file_path(const clap_plugin_t* plugin, uint32_t index, char* path, uint32_t path_size) {
  if (plugin == nullptr || path == nullptr || path_size == 0) return -1;
  const std::vector<std::string> files = resource_file_list(sampler_shared_of(plugin));
  if (index >= files.size()) return -1;
  const std::string& entry = files[index];
  if (entry.find('\0') != std::string::npos) return -1;
  if (entry.size() + 1 > path_size) return -1;
  std::memcpy(path, entry.c_str(), entry.size() + 1);
  return static_cast<int32_t>(entry.size() + 1);
}

constexpr clap_plugin_resource_directory_t kResourceDirectory = {
    guarded<set_directory>, guarded<collect>, guarded<get_files_count>, guarded<get_file_path>};

}  // namespace

void sampler_set_resource_directory(SamplerSharedState& shared, const char* path, bool is_shared) {
  std::optional<std::string> dir;
  if (path != nullptr && *path != '\0' && is_valid_utf8(path)) dir = std::string(path);
  emit_log(kLogTarget, LogLevel::Info, "Sampler resource_directory set_directory",
           {{"dir", dir ? std::string_view(*dir) : std::string_view()}, {"is_shared", is_shared ? "true" : "false"}});
  std::lock_guard<std::mutex> guard(shared.resource_lock);
  shared.resource_directory = std::move(dir);
}

std::vector<std::string> resource_file_list(SamplerSharedState& shared) {
  const std::optional<std::string> dir = directory_of(shared);
  if (!dir) return {};
  const std::optional<std::string> instrument = instrument_path_of(shared);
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

const clap_plugin_resource_directory_t* sampler_resource_directory_ext() { return &kResourceDirectory; }

}  // namespace orvane::sampler
