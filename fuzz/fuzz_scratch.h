#pragma once
// A scratch directory of the fuzz program's own: made once, on first use, in
// the system's temporary directory, filled by `fill`, and removed with
// everything in it when the program ends.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orvane::fuzz {

struct ScratchDir {
  std::filesystem::path path;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// `prefix` names the directory ("<prefix>XXXXXX"); each call site (each
// `fill`) has a directory of its own.
template <typename Fill>
const std::filesystem::path& scratch_dir(const char* prefix, Fill fill) {
  static const ScratchDir dir{[&] {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::filesystem::path d = ::mkdtemp(pattern.data());
    fill(d);
    return d;
  }()};
  return dir.path;
}

}  // namespace orvane::fuzz
