#include "plugins/synth/resource_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/dsp/osc/wavetable.h"
#include "common/formats/wavetable_file.h"
#include "common/framework/resource_dir.h"
#include "plugins/synth/param_store.h"

namespace orvane::synth {

namespace {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Reads at most `limit` bytes; one byte more tells that the file grew past it.
bool read_bounded(int fd, uint64_t limit, std::vector<uint8_t>& out, int& error) {
  out.clear();
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<size_t>(n) > limit) {
      error = EFBIG;
      return false;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
}

bool path_is_inside(const std::string& dir, const std::string& path) {
  return resource_relative_path(dir, path).has_value();
}

}  // namespace

dsp::AudioLoadResult<dsp::WavetableHandle> load_custom_wavetable(const std::filesystem::path& path) {
  using dsp::AudioLoadError;
  const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (raw < 0) return AudioLoadError::decode(os_error_text(errno));
  FdGuard fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return AudioLoadError::decode(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return AudioLoadError::decode("not a regular file");
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxCustomWavetableFileBytes) {
    return AudioLoadError::decode("file too large");
  }
  // Reads go on through the descriptor just checked, so the path cannot be
  // swapped for something else in between.
  const std::string ext = lower_extension(path);
  if (ext == "wt" || ext == "vawt") {
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!read_bounded(fd.get(), kMaxCustomWavetableFileBytes, bytes, error)) {
      return AudioLoadError::decode(os_error_text(error));
    }
    auto table = dsp::parse_wavetable_file(bytes);
    if (!table) return AudioLoadError::decode("invalid wavetable file " + path_to_text(path));
    return dsp::wavetable_share(std::move(table));
  }
  const std::string through_fd = "/proc/self/fd/" + std::to_string(fd.get());
  std::error_code ec;
  if (!std::filesystem::exists(through_fd, ec)) {
    // No /proc: the checked path itself (a regular file a moment ago).
    return dsp::load_wavetable_file(path);
  }
  return dsp::load_wavetable_file(through_fd);
}

void synth_set_resource_directory(SynthSharedState& shared, const char* path, bool /*is_shared*/) {
  std::optional<std::string> dir;
  if (path != nullptr && path[0] != '\0' && is_valid_utf8(path)) dir = std::string(path);
  std::unique_lock lock(shared.resource_directory_lock);
  shared.resource_directory = std::move(dir);
}

std::optional<std::string> synth_resource_directory(SynthSharedState& shared) {
  std::shared_lock lock(shared.resource_directory_lock);
  return shared.resource_directory;
}

namespace {}  // namespace

void synth_collect_resources(SynthSharedState& shared, bool /*all*/) {
  const std::optional<std::string> dir = synth_resource_directory(shared);
  if (!dir) return;
  for (std::size_t slot = 0; slot < kSynthOscCount; ++slot) {
    const std::optional<std::string> source = shared.wavetable_path(slot);
    if (!source || source->empty() || source->front() != '/') continue;
    if (path_is_inside(*dir, *source)) continue;
    const std::filesystem::path source_path(*source);
    const std::string name = source_path.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) continue;
    const std::optional<std::string> chosen = choose_free_file_name(*dir, name, source_path);
    if (!chosen) continue;  // the directory already holds this very file
    const std::filesystem::path destination = std::filesystem::path(*dir) / *chosen;
    std::error_code ec;
    std::filesystem::copy_file(source_path, destination, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) continue;  // the slot keeps its source file
    const std::string new_path = path_to_text(destination);
    auto loaded = load_custom_wavetable(destination);
    if (!loaded.ok()) {
      // The copy stays in the directory; the slot keeps its source.
      log_collect_wavetable_failure(new_path, loaded.error().text());
      continue;
    }
    synth_lock_slot(shared, slot, *loaded, new_path);
  }
}

std::vector<std::string> resource_files(SynthSharedState& shared) {
  std::vector<std::string> files;
  const std::optional<std::string> dir = synth_resource_directory(shared);
  if (!dir) return files;
  for (std::size_t slot = 0; slot < kSynthOscCount; ++slot) {
    const std::optional<std::string> path = shared.wavetable_path(slot);
    if (!path || path->empty() || path->front() != '/') continue;
    if (path_is_inside(*dir, *path)) files.push_back(*path);
  }
  return files;
}

int32_t synth_resource_file_path(SynthSharedState& shared, uint32_t index, char* path, uint32_t path_size) {
  if (path == nullptr || path_size == 0) return -1;
  const std::vector<std::string> files = resource_files(shared);
  if (index >= files.size()) return -1;
  const std::optional<std::string> dir = synth_resource_directory(shared);
  if (!dir) return -1;
  const std::optional<std::string> relative = resource_relative_path(*dir, files[index]);
  if (!relative || relative->find('\0') != std::string::npos) return -1;
  if (relative->size() + 1 > path_size) return -1;
  std::memcpy(path, relative->data(), relative->size());
  path[relative->size()] = '\0';
  return static_cast<int32_t>(relative->size() + 1);
}

std::filesystem::path resolve_wavetable_path(SynthSharedState& shared, std::string_view path) {
  const std::filesystem::path as_given{std::string(path)};
  if (!path.empty() && path.front() == '/') return as_given;
  const std::optional<std::string> dir = synth_resource_directory(shared);
  if (!dir) return as_given;
  const std::optional<std::filesystem::path> candidate = resource_join_inside(*dir, path);
  if (!candidate) return as_given;
  std::error_code ec;
  if (std::filesystem::is_regular_file(*candidate, ec)) return *candidate;
  return as_given;
}

std::string portable_wavetable_path(SynthSharedState& shared, const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  const std::optional<std::string> dir = synth_resource_directory(shared);
  if (!dir) return path;
  std::optional<std::string> relative = resource_relative_path(*dir, path);
  if (!relative || relative->empty()) return path;
  // Only a relative form that resolves back to the same place is worth storing.
  if (!resource_join_inside(*dir, *relative)) return path;
  return *relative;
}

}  // namespace orvane::synth
