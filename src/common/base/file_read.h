// Reading a whole file that a user or a project names (presets, scale files):
// opened without blocking, so a FIFO or a device carrying the expected name
// cannot stall the caller in open(), and refused unless it is a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "common/base/result.h"

namespace orvane {

// The file's bytes. Errors: the system's text for a failed open or read,
// "not a regular file" for anything else than a regular file, and "file
// larger than N bytes" for one above max_bytes (nothing of it is read).
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

}  // namespace orvane
