// Fuzzes the kit archive unpacking. Any bytes, written to an archive file,
// unpack or fail with a message; whatever happens, nothing lands outside the
// target directory, the progress never leaves 70..100 once an entry counts,
// and the entry and byte caps hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/drums/download.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "drums_unpack_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::drums;
  std::string root_template = (fs::temp_directory_path() / "drums-unpack-fuzz-XXXXXX").string();
  if (::mkdtemp(root_template.data()) == nullptr) return 0;
  const fs::path root = root_template;
  const fs::path archive = root / "a.zip";
  const fs::path target = root / "target";
  fs::create_directory(target);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  DownloadProgress progress{0};
  const ExtractLimits limits{64, 1 << 20};
  orvane::Result<void> r = extract_kit_archive(archive, target, progress, limits);
  if (!r.ok() && r.error().empty()) fail("a failure without a message");
  const uint32_t p = progress.load();
  if (p != 0 && (p < 70 || p > 100)) fail("progress outside 70..100");

  uint64_t files = 0;
  uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    const fs::path& path = e.path();
    if (path == archive || path == target) continue;
    const std::string text = path.string();
    if (text.rfind(target.string() + "/", 0) != 0) fail("an entry outside the target");
    if (e.is_symlink()) fail("a link was created");
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  }
  if (files > limits.max_entries || bytes > limits.max_bytes) fail("a cap did not hold");
  fs::remove_all(root, ec);
  return 0;
}
