#include "plugins/drums/resource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/base/utf8.h"
#include "common/framework/log.h"
#include "common/framework/resource_dir.h"

namespace orvane::drums {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "drums";

void info(std::string_view message, std::initializer_list<LogField> fields = {}) {
  emit_log(kTarget, LogLevel::Info, message, fields);
}
void warn(std::string_view message, std::initializer_list<LogField> fields = {}) {
  emit_log(kTarget, LogLevel::Warn, message, fields);
}

std::string collected_folder_stem(const fs::path& source) {
  const std::string name = source.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return "kit";
  return sanitize_file_stem(name);
}

}  // namespace

void drums_set_resource_directory(DrumsShared& shared, const char* path, bool is_shared) {
  std::optional<std::string> dir;
  if (path != nullptr) {
    std::string text(path);
    if (!text.empty() && is_valid_utf8(text)) dir = std::move(text);
  }
  info("Drums resource_directory set_directory",
       {{"dir", dir.value_or("")}, {"is_shared", is_shared ? "true" : "false"}});
  shared.resource_dir.set(std::move(dir));
}

void drums_collect(DrumsShared& shared, bool all) {
  const std::optional<std::string> dir = shared.resource_dir.get();
  if (!dir) return info("Drums resource_directory collect: no resource directory set");
  const std::string kit = shared.kit_path.get();
  if (kit.empty()) return info("Drums resource_directory collect: no kit loaded");
  if (kit.front() != '/')
    return info("Drums resource_directory collect: kit path is not absolute", {{"kit_path", kit}});
  const fs::path kit_file(kit);
  const fs::path source = kit_file.parent_path();
  if (source.empty() || !kit_file.has_filename())
    return info("Drums resource_directory collect: invalid kit path", {{"kit_path", kit}});

  // A folder of the name already there may belong to another instance or to
  // a project saved earlier: it is left alone and the copy takes the next
  // free number.
  const std::string stem = collected_folder_stem(source);
  fs::path target;
  std::error_code ec;
  for (uint64_t n = shared.instance_number;; ++n) {
    target = fs::path(*dir) / (stem + "-" + std::to_string(n));
    if (!fs::exists(fs::symlink_status(target, ec))) break;
  }
  const std::string target_text = path_to_text(target);
  if (Result<void> copied = resource_copy_dir(source, target); !copied) {
    warn("Drums resource_directory collect: kit copy failed",
         {{"source_kit_dir", path_to_text(source)}, {"target_kit_dir", target_text}, {"err", copied.error()}});
    fs::remove_all(target, ec);
    return;
  }
  const std::string midimap = shared.midimap_path.get();
  if (!midimap.empty()) {
    const std::optional<std::string> inside =
        midimap.front() == '/' ? resource_relative_path(source, midimap) : std::nullopt;
    if (inside && !inside->empty()) {
      const std::string moved = path_to_text(target / *inside);
      info("Drums resource_directory collect: relocated midimap into kit directory",
           {{"midimap_path", midimap}, {"new_midimap", moved}});
      shared.midimap_path.set(moved);
    } else {
      warn("Drums resource_directory collect: midimap is outside the kit directory and is not collected",
           {{"midimap_path", midimap}});
    }
  }
  const std::string new_kit = path_to_text(target / kit_file.filename());
  info("Drums resource_directory collect: switching kit to collected copy",
       {{"new_kit_path", new_kit}, {"all", all ? "true" : "false"}});
  apply_kit_path(shared, new_kit);
}

std::vector<std::string> collected_kit_files(DrumsShared& shared) {
  std::vector<std::string> files;
  const std::optional<std::string> dir = shared.resource_dir.get();
  if (!dir) return files;
  const std::string kit = shared.kit_path.get();
  if (kit.empty() || kit.front() != '/' || !resource_relative_path(*dir, kit)) return files;
  const fs::path folder = fs::path(kit).parent_path();
  if (folder.empty()) return files;
  resource_list_files(*dir, folder, files);
  std::sort(files.begin(), files.end());
  return files;
}

int32_t drums_resource_file_path(DrumsShared& shared, uint32_t index, char* path, uint32_t path_size) {
  if (path == nullptr || path_size == 0) return -1;
  const std::vector<std::string> files = collected_kit_files(shared);
  if (index >= files.size()) return -1;
  const std::string& entry = files[index];
  if (entry.find('\0') != std::string::npos || entry.size() + 1 > path_size) return -1;
  std::memcpy(path, entry.data(), entry.size());
  path[entry.size()] = '\0';
  return static_cast<int32_t>(entry.size() + 1);
}

}  // namespace orvane::drums
