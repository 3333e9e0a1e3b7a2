// The sample player's file browser listing: one directory as the way up, its
// subdirectories and the files the player can use (audio files of one or two
// channels and instrument files), and the instrument kind of a path.
//
// Listing reads headers only: every audio candidate is opened without
// blocking, only regular files are probed (a FIFO named x.wav is skipped
// rather than waited on), and no audio is decoded. It still touches the disk,
// so the editor runs it as a task, never on the window thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sampler::editor {

enum class BrowserEntryKind : uint8_t { Directory = 0, Audio = 1, Instrument = 2 };

struct BrowserEntry {
  std::string name;  // UTF-8, invalid sequences replaced by U+FFFD; ".." for the way up
  std::filesystem::path path;
  BrowserEntryKind kind = BrowserEntryKind::Directory;
  bool operator==(const BrowserEntry&) const = default;
};

enum class InstrumentKind : uint8_t { Sfz, Sf2, XmlContainer };

// By the extension after the last dot of the final component: "sfz"/"SFZ",
// "sf2"/"SF2", "ariax"/"ARIAX"; any other spelling, none or a non-UTF-8 one
// gives none.
std::optional<InstrumentKind> instrument_kind(const std::filesystem::path& path);

// "..", the directories, then the usable files, each sorted by ASCII
// lower-case name (ties keep the directory's order). Never fails: an
// unreadable directory lists only "..", an unreadable entry is left out.
std::vector<BrowserEntry> list_browser_directory(const std::filesystem::path& dir);

}  // namespace orvane::sampler::editor
