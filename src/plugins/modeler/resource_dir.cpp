#include "plugins/modeler/resource_dir.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/framework/guarded.h"
#include "common/framework/log.h"
#include "common/framework/resource_dir.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler {

namespace fs = std::filesystem;

namespace {

std::array<std::string, 4> candidates(ModelerShared& shared) {
  return {shared.model_path.get(), shared.ir_path.get(), shared.model_picture_path.get(), shared.ir_picture_path.get()};
}

bool inside(const std::string& dir, const std::string& path) {
  return !path.empty() && path.front() == '/' && resource_relative_path(dir, path).has_value();
}

std::array<std::string*, 4> path_members(PluginState& s) {
  return {&s.nam_path, &s.ir_path, &s.nam_picture_path, &s.ir_picture_path};
}

void set_directory(const clap_plugin_t* plugin, const char* path, bool is_shared) {
  if (plugin == nullptr) return;
  std::optional<std::string> dir;
  if (path != nullptr && *path != '\0' && is_valid_utf8(path)) dir = std::string(path);
  emit_log(kModelerLogTarget, LogLevel::Info, "OrvaneModeler resource_directory set_directory",
           {{"dir", dir ? std::string_view(*dir) : std::string_view()}, {"is_shared", is_shared ? "true" : "false"}});
  modeler_shared_of(plugin).resource_directory.set(std::move(dir));
}

void collect(const clap_plugin_t* plugin, bool all) {
  if (plugin == nullptr) return;
  modeler_collect_resources(modeler_shared_of(plugin), all);
}

uint32_t get_files_count(const clap_plugin_t* plugin) {
  if (plugin == nullptr) return 0;
  return static_cast<uint32_t>(resource_file_list(modeler_shared_of(plugin)).size());
}

int32_t get_file_path(const clap_plugin_t* plugin, uint32_t index, char* path, uint32_t path_size) {
  if (plugin == nullptr || path == nullptr || path_size == 0) return -1;
  ModelerShared& shared = modeler_shared_of(plugin);
  const std::vector<std::string> files = resource_file_list(shared);
  const std::optional<std::string> dir = shared.resource_directory.get();
  if (index >= files.size() || !dir) return -1;
  const std::optional<std::string> relative = resource_relative_path(*dir, files[index]);
  if (!relative) return -1;
  const std::string text = to_valid_utf8(*relative);
  if (text.find('\0') != std::string::npos || text.size() + 1 > path_size) return -1;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size() + 1);
}

constexpr clap_plugin_resource_directory_t kResourceDirectory = {guarded<set_directory>, guarded<collect>,
                                                                 guarded<get_files_count>, guarded<get_file_path>};

}  // namespace

const clap_plugin_resource_directory_t* modeler_resource_directory_ext() { return &kResourceDirectory; }

std::vector<std::string> resource_file_list(ModelerShared& shared) {
  const std::optional<std::string> dir = shared.resource_directory.get();
  if (!dir) return {};
  std::vector<std::string> out;
  for (std::string& path : candidates(shared))
    if (inside(*dir, path)) out.push_back(std::move(path));
  return out;
}

void modeler_collect_resources(ModelerShared& shared, bool all) {
  const std::optional<std::string> dir = shared.resource_directory.get();
  if (!dir) return;
  const std::array<std::string, 4> sources = candidates(shared);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    if (source.empty() || source.front() != '/' || inside(*dir, source)) continue;
    const fs::path source_path(source);
    const std::string name = source_path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) continue;
    const std::optional<std::string> chosen = choose_free_file_name(*dir, name, source_path);
    if (!chosen) {
      emit_log(kModelerLogTarget, LogLevel::Info,
               "OrvaneModeler resource_directory collect: file already in resource directory", {{"source", source}});
      continue;
    }
    const fs::path destination = fs::path(*dir) / *chosen;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    ec.clear();
    fs::copy_file(source_path, destination, fs::copy_options::none, ec);
    if (ec) {
      emit_log(kModelerLogTarget, LogLevel::Warn, "OrvaneModeler resource_directory collect: copy failed",
               {{"source", source}, {"destination", path_to_text(destination)}, {"err", ec.message()}});
      continue;
    }
    const std::string new_path = destination.string();
    emit_log(kModelerLogTarget, LogLevel::Info, "OrvaneModeler resource_directory collect: copied file",
             {{"source", source}, {"new_path", new_path}, {"all", all ? "true" : "false"}});
    switch (i) {
      case 0:
        reload_model(shared, new_path, shared.model_display_name.get(), shared.model_picture_path.get(),
                     shared.model_tone3000_ref.get(), shared.model_tone3000_name.get());
        break;
      case 1:
        reload_ir(shared, new_path, shared.ir_display_name.get(), shared.ir_picture_path.get(),
                  shared.ir_tone3000_ref.get(), shared.ir_tone3000_name.get());
        break;
      case 2: set_model_picture_path(shared, new_path); break;
      default: set_ir_picture_path(shared, new_path); break;
    }
  }
}

void make_paths_relative(PluginState& state, const std::optional<std::string>& directory) {
  if (!directory) return;
  for (std::string* path : path_members(state)) {
    if (!inside(*directory, *path)) continue;
    const std::optional<std::string> relative = resource_relative_path(*directory, *path);
    // Only a path that reads back to a file inside the directory is shortened.
    if (relative && resource_join_inside(*directory, *relative)) *path = *relative;
  }
}

void resolve_relative_paths(PluginState& state, const std::optional<std::string>& directory) {
  if (!directory) return;
  for (std::string* path : path_members(state)) {
    if (path->empty() || path->front() == '/') continue;
    if (const std::optional<fs::path> joined = resource_join_inside(*directory, *path)) *path = joined->string();
  }
}

}  // namespace orvane::modeler
