// Reading a whole file that a user or a project names (presets, scale files):
// opened without blocking, so a FIFO or a device carrying the expected name
// cannot stall the caller in open(), and refused unless it is a regular file.
#pragma once

#include <filesystem>
#include <string>

#include "common/base/result.h"

namespace orvane {

// The file's bytes. Errors: the system's text for a failed open or read,
// "not a regular file" for anything else than a regular file.
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace orvane
