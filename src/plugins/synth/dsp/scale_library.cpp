#include "plugins/synth/dsp/scale_library.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/base/file_read.h"
#include "common/base/user_dirs.h"
#include "common/base/utf8.h"
#include "common/framework/preset_files.h"

namespace orvane::synth {

namespace fs = std::filesystem;

namespace {

// A Scala file lists a scale's notes, one short line each; a megabyte holds
// far more notes than any tuning uses.
constexpr uint64_t kMaxScaleFileBytes = uint64_t{1} << 20;

std::shared_ptr<const dsp::TuningScale> load_scale(const fs::path& path) {
  // Opened without blocking and refused unless regular, so a FIFO or a
  // device carrying a .scl name cannot stall activation.
  Result<std::string> text = read_regular_file(path, kMaxScaleFileBytes);
  if (!text.ok() || !is_valid_utf8(*text)) return nullptr;
  Result<dsp::TuningScale> scale = dsp::parse_scala_scale(*text);
  if (!scale.ok()) return nullptr;
  return std::make_shared<const dsp::TuningScale>(std::move(scale).value());
}

}  // namespace

ScaleLibrary::ScaleLibrary(const fs::path& directory) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // A name whose only dot is its first character has no extension.
      if (it->path().extension() == ".scl") files_.push_back(it->path());
    }
  }
  std::sort(files_.begin(), files_.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });

  const std::size_t reachable = std::min(files_.size(), kMaxSelection);
  scales_.reserve(reachable);
  for (std::size_t i = 0; i < reachable; ++i) scales_.push_back(load_scale(files_[i]));
}

ScaleLibrary ScaleLibrary::from_user_config() {
  const std::optional<fs::path> config = user_config_dir();
  if (!config) return ScaleLibrary();
  return ScaleLibrary(*config / "orvane" / "scales");
}

std::shared_ptr<const dsp::TuningScale> ScaleLibrary::scale_for_file(uint8_t selection) const {
  if (selection == 0) return nullptr;
  const std::size_t index = selection - 1u;
  if (index >= scales_.size()) return nullptr;
  return scales_[index];
}

}  // namespace orvane::synth
