#include "plugins/sampler/editor/browser.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/formats/audio_file.h"

namespace orvane::sampler::editor {

namespace fs = std::filesystem;

namespace {

// The text after the last dot of the final component, when there is one.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool audio_extension(const fs::path& path) {
  const std::optional<std::string> ext = extension_of(path);
  if (!ext || !is_valid_utf8(*ext)) return false;
  static constexpr std::array<std::string_view, 9> kAudio = {"wav", "wave", "aif", "aiff", "flac",
                                                             "ogg", "mp3",  "m4a", "aac"};
  const std::string lower = ascii_lower(*ext);
  return std::find(kAudio.begin(), kAudio.end(), lower) != kAudio.end();
}

bool usable_audio(const fs::path& path) {
  const std::optional<uint32_t> channels = dsp::probe_audio_channels(path);
  return channels && (*channels == 1 || *channels == 2);
}

void sort_by_name(std::vector<BrowserEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const BrowserEntry& a, const BrowserEntry& b) {
    return ascii_lower(a.name) < ascii_lower(b.name);
  });
}

}  // namespace

std::optional<InstrumentKind> instrument_kind(const fs::path& path) {
  const std::optional<std::string> ext = extension_of(path);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  if (*ext == "sfz" || *ext == "SFZ") return InstrumentKind::Sfz;
  if (*ext == "sf2" || *ext == "SF2") return InstrumentKind::Sf2;
  if (*ext == "ariax" || *ext == "ARIAX") return InstrumentKind::XmlContainer;
  return std::nullopt;
}

std::vector<BrowserEntry> list_browser_directory(const fs::path& dir) {
  std::vector<BrowserEntry> result;
  // "a/b/" names the directory b, whose parent is a.
  fs::path own = dir;
  if (!own.has_filename() && own.has_relative_path()) own = own.parent_path();
  const fs::path parent = own.has_relative_path() ? own.parent_path() : own;
  result.push_back({"..", parent.empty() ? own : parent, BrowserEntryKind::Directory});

  std::vector<BrowserEntry> dirs, files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return result;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    const std::string name = to_valid_utf8(path.filename().native());
    // The entry's own type: a link to a directory is no directory here.
    struct stat st {};
    const bool is_dir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) {
      dirs.push_back({name, path, BrowserEntryKind::Directory});
    } else if (audio_extension(path) && usable_audio(path)) {
      files.push_back({name, path, BrowserEntryKind::Audio});
    } else if (instrument_kind(path)) {
      files.push_back({name, path, BrowserEntryKind::Instrument});
    }
  }
  sort_by_name(dirs);
  sort_by_name(files);
  result.insert(result.end(), dirs.begin(), dirs.end());
  result.insert(result.end(), files.begin(), files.end());
  return result;
}

}  // namespace orvane::sampler::editor
