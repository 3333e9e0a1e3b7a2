// File operations behind the CLAP resource-directory extension, shared by every
// plug-in that offers it: copy a tree into the host's resource directory, list
// the files there relative to it, and pick safe, free names for files copied in.
//
// Paths are the operating system's byte strings; where one becomes text (for the
// host or a log), invalid UTF-8 is replaced by U+FFFD. Nothing here holds state
// or takes a lock: the functions run on the calling thread (the host's main
// thread for the extension's callbacks).
//
// Symbolic links to directories are followed. Copying and listing remember the
// (device, inode) of every directory they have entered during the call and skip
// a directory met again, so a link cycle ends and a directory reachable along
// several paths is copied or listed once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane {

// The path's bytes as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// Copies the tree under src into dst. dst and its missing parents are created
// (mode 0777 less the umask); an existing dst is fine. Files of the same name
// are overwritten and get the source's permission bits; files dst has and src
// lacks are left alone. The first failure ends the copy and is returned as
// "{system text} (os error {n})"; what was copied before it stays.
Result<void> resource_copy_dir(const std::filesystem::path& src, const std::filesystem::path& dst);

// Appends the files under dir, as paths relative to base (see
// resource_relative_path), depth first in directory order (unsorted).
// Directories themselves are never appended, nor files whose path does not lie
// under base. Unreadable directories and entries are skipped silently.
void resource_list_files(const std::filesystem::path& base, const std::filesystem::path& dir,
                         std::vector<std::string>& out);

// The part of path after base, without a leading "/", when path begins with
// base component by component (repeated "/", a trailing "/" and "." components
// do not count; ".." is not resolved); none otherwise. path == base gives "".
std::optional<std::string> resource_relative_path(const std::filesystem::path& base, const std::filesystem::path& path);

// dir joined with a relative path that stays inside it: none for an empty or
// absolute path or one with a ".." component.
std::optional<std::filesystem::path> resource_join_inside(const std::filesystem::path& dir, std::string_view relative);

// A file-name stem of ASCII letters, digits, "-" and "_": a run of any other
// characters becomes one "_" (none next to a "_" of the name), "_" is trimmed
// at both ends, and an empty result becomes "sample".
std::string sanitize_file_stem(std::string_view name);

// The name under which source should be copied into dir: name itself when
// dir/name is free, none when dir/name already is source (same canonical
// path), otherwise "{stem}-{i}{.ext}" for the first free i >= 1. Any failure
// to examine a path counts as free; a path that cannot be resolved counts as a
// different file.
std::optional<std::string> choose_free_file_name(const std::filesystem::path& dir, std::string_view name,
                                                 const std::filesystem::path& source);

}  // namespace orvane
