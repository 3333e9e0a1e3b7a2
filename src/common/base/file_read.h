// Reading a whole file that a user or a project names (presets, scale files):
// opened without blocking, so a FIFO or a device carrying the expected name
// cannot stall the caller in open(), and refused unless it is a regular file.
// With the same care, a check that a path is a regular file before a decoder
// opens it, and a write that hands a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/base/result.h"

namespace orvane {

// The file's bytes, at most `max_bytes` of them: every caller names the
// largest file its format can sensibly hold, so a huge or endless file never
// fills memory. Errors: the system's text for a failed open or read (a
// directory gives the system's "Is a directory"), "not a regular file" for
// anything else than a regular file, and "file too large" for one above
// max_bytes, found from its size before anything is read (or while reading,
// for a file that grows).
Result<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// True when a regular file is at the path. It is opened without blocking, so a
// FIFO cannot hold the caller, and anything else (devices, directories) gives
// false, as does a path that cannot be opened.
bool is_regular_file_nonblocking(const std::filesystem::path& path);

// Writes all `size` bytes to `fd`, again after a short write or an interrupt.
// On failure returns false with the errno in `error`.
bool write_all(int fd, const void* data, size_t size, int& error);

}  // namespace orvane
