// The SFZ text stage before tokenizing: comments removed, #if/#else/#end
// blocks resolved, #define names substituted and #include lines replaced by
// the expanded text of the named file.
//
// Includes are bounded: a file already being included (itself, directly or
// through others) is refused, as is nesting deeper than kMaxIncludeDepth,
// more than kMaxIncludes includes in one parse, expanded text longer than
// kMaxExpandedBytes, and anything but a regular file (opened without
// blocking), so no input can recurse, grow or wait without end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane::sampler::formats {

// A failure of SFZ reading: message, line (from 1, within the file at fault)
// and column.
struct SfzError {
  std::string message;
  uint32_t line = 0;
  uint32_t column = 0;
};

using SfzDefines = std::map<std::string, std::string, std::less<>>;

inline constexpr std::size_t kMaxIncludeDepth = 16;
inline constexpr std::size_t kMaxIncludes = 4096;
inline constexpr std::size_t kMaxExpandedBytes = std::size_t{64} << 20;

// The expanded text of `text` (the file's content), includes resolved first
// against `base_dir`, then `root_dir`. `file`, when given, is the path of the
// text itself, so that including it again is refused. A set `cancel` is
// looked at all along (every 64 KiB of text, every thousand lines) and
// fails the expansion with "load cancelled".
Result<std::string, SfzError> preprocess_sfz(std::string_view text, const std::filesystem::path& base_dir,
                                             const std::filesystem::path& root_dir, SfzDefines& defines,
                                             const std::optional<std::filesystem::path>& file = std::nullopt,
                                             const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::sampler::formats
