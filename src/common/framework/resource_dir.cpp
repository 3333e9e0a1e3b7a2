#include "common/framework/resource_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "common/base/file_read.h"
#include "common/base/text.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// Directories already entered during one copy or listing, by (device, inode):
// a symbolic link that leads back to one of them (a cycle, or a second way into
// the same tree) is not followed again.
using DirIds = std::set<std::pair<dev_t, ino_t>>;

bool remember_dir(const struct stat& st, DirIds& seen) { return seen.emplace(st.st_dev, st.st_ino).second; }

// The entry names of a directory ("." and ".." left out) in the order the system
// returns them, and the errno that stopped the reading (0 at the normal end).
// The names are read before any of them is handled so that no directory stream
// stays open while the walk descends, and entries the walk itself creates are
// not picked up.
struct DirNames {
  std::vector<std::string> names;
  int error = 0;
};

DirNames read_dir_names(const fs::path& dir) {
  DirNames result;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    result.error = errno;
    return result;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      result.error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    result.names.emplace_back(name);
  }
  ::closedir(stream);
  return result;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and returns the errno of close (0 on success): a failed close
  // can be the first report of a failed write.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// mkdir -p with mode 0777 (less the umask). An existing directory, or a link to
// one, is fine; an existing non-directory gives the error of mkdir.
int create_dir_all(const fs::path& dir) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      if (const int parent_error = create_dir_all(parent)) return parent_error;
      if (::mkdir(dir.c_str(), 0777) == 0) return 0;
      error = errno;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return error;
}

// Copies the contents of one file, creating or truncating the target, and gives
// the target the source's permission bits. Returns 0 or an errno.
int copy_file_contents(const fs::path& from, const fs::path& to) {
  // O_NONBLOCK so that a FIFO cannot hang the host's main thread in open; only
  // regular files are copied (a FIFO or device could block or never end).
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat in_st;
  if (::fstat(in.get(), &in_st) != 0) return errno;
  if (!S_ISREG(in_st.st_mode)) return EINVAL;

  // Not O_TRUNC: when the target is the source itself (the tree copied onto
  // itself, or a hard link), truncating it would destroy the data.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (out.get() < 0) return errno;
  struct stat out_st;
  if (::fstat(out.get(), &out_st) != 0) return errno;
  if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) return 0;
  if (::ftruncate(out.get(), 0) != 0) return errno;

  std::vector<char> buffer(size_t{1} << 17);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    int error = 0;
    if (!write_all(out.get(), buffer.data(), static_cast<size_t>(n), error)) return error;
  }
  if (::fchmod(out.get(), in_st.st_mode & 0777) != 0) return errno;
  return out.close();
}

// Copies the tree under src into dst; returns 0 or the errno of the first
// failure.
int copy_tree(const fs::path& src, const fs::path& dst, DirIds& seen) {
  if (const int error = create_dir_all(dst)) return error;
  // The destination counts as entered: when dst lies inside src (or a link in
  // src leads to it), the walk must not descend into what it is writing.
  struct stat dst_st;
  if (::stat(dst.c_str(), &dst_st) != 0) return errno;
  remember_dir(dst_st, seen);

  const DirNames listing = read_dir_names(src);
  for (const std::string& name : listing.names) {
    const fs::path from = src / name;
    const fs::path to = dst / name;
    struct stat st;
    if (::stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!remember_dir(st, seen)) continue;
      if (const int error = copy_tree(from, to, seen)) return error;
    } else if (const int error = copy_file_contents(from, to)) {
      return error;
    }
  }
  return listing.error;
}

void list_tree(const fs::path& base, const fs::path& dir, DirIds& seen, std::vector<std::string>& out) {
  const DirNames listing = read_dir_names(dir);
  for (const std::string& name : listing.names) {
    const fs::path path = dir / name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (remember_dir(st, seen)) list_tree(base, path, seen, out);
    } else if (auto relative = resource_relative_path(base, path)) {
      out.push_back(std::move(*relative));
    }
  }
}

// The components of a path for a lexical prefix test: "/" for an absolute path,
// then every name; empty components (repeated or trailing "/") and "." are left
// out.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (!path.empty() && path.front() == '/') components.push_back("/");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  return components;
}

// Whether the entry can be examined. lstat, not stat: a dangling symbolic link
// occupies its name, and copying onto it would write wherever it points.
bool can_examine(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string path_to_text(const fs::path& path) { return to_valid_utf8(path.native()); }

Result<void> resource_copy_dir(const fs::path& src, const fs::path& dst) {
  DirIds seen;
  struct stat st;
  if (::stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remember_dir(st, seen);
  if (const int error = copy_tree(src, dst, seen)) return make_error(os_error_text(error));
  return {};
}

void resource_list_files(const fs::path& base, const fs::path& dir, std::vector<std::string>& out) {
  DirIds seen;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remember_dir(st, seen);
  list_tree(base, dir, seen, out);
}

std::optional<std::string> resource_relative_path(const fs::path& base, const fs::path& path) {
  const std::vector<std::string_view> prefix = path_components(base.native());
  const std::vector<std::string_view> whole = path_components(path.native());
  if (whole.size() < prefix.size()) return std::nullopt;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return std::nullopt;
  }
  std::string rest;
  for (size_t i = prefix.size(); i < whole.size(); ++i) {
    if (!rest.empty() && rest.back() != '/') rest += '/';  // after a leading "/" (base "")
    rest += whole[i];
  }
  return to_valid_utf8(rest);
}

std::string sanitize_file_stem(std::string_view name) {
  // A run of unsafe characters stands for one "_", written only when the run
  // ends at a safe character and no "_" is already on either side of it: so
  // "a b" and "a!?b" give "a_b", "a_ b" gives "a_b", "a __b" keeps its "__" as
  // "a__b", and "_" the name itself holds are never removed in the middle.
  // Byte by byte: every byte of a multi-byte character is unsafe, so this is
  // the same as walking whole characters (and stays defined for invalid UTF-8).
  std::string stem;
  stem.reserve(name.size());
  bool unsafe_run = false;
  for (const char ch : name) {
    const bool safe =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!safe) {
      unsafe_run = true;
      continue;
    }
    if (unsafe_run && ch != '_' && !stem.empty() && stem.back() != '_') stem += '_';
    unsafe_run = false;
    stem += ch;
  }
  const size_t first = stem.find_first_not_of('_');
  if (first == std::string::npos) return "sample";
  const size_t last = stem.find_last_not_of('_');
  return stem.substr(first, last - first + 1);
}

std::optional<std::string> choose_free_file_name(const fs::path& dir, std::string_view name, const fs::path& source) {
  const fs::path path = dir / fs::path(name);
  if (!can_examine(path)) return std::string(name);

  std::error_code path_error;
  std::error_code source_error;
  const fs::path canonical_path = fs::canonical(path, path_error);
  const fs::path canonical_source = fs::canonical(source, source_error);
  if (!path_error && !source_error && canonical_path == canonical_source) return std::nullopt;

  // Checked again: the name may have been freed while the paths were resolved.
  if (!can_examine(path)) return std::string(name);

  const fs::path name_path{name};
  const std::string stem = path_to_text(name_path.stem());
  const std::string extension = path_to_text(name_path.extension());  // with its "."
  for (uint32_t i = 1; i < UINT32_MAX; ++i) {
    std::string candidate = stem + "-" + std::to_string(i) + extension;
    if (!can_examine(dir / candidate)) return candidate;
  }
  return std::string(name);
}

std::optional<std::filesystem::path> resource_join_inside(const std::filesystem::path& dir, std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  const std::filesystem::path rel{std::string(relative)};
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return dir / rel;
}

}  // namespace orvane
