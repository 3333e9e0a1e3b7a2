// Preset files: one JSON PresetEnvelope per preset, named after the preset
// (extension "opreset"), in orvane/presets/<key> under the user's
// configuration directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/framework/param_store.h"

namespace orvane {

// {format, version, name, state}; the state here is a parameter map.
struct PresetEnvelope {
  std::string format;
  uint32_t version = 1;
  std::optional<std::string> name;
  ParamMap state;
};

// The envelope's own members, for presets whose state a plug-in reads itself.
struct PresetHeader {
  std::string format;
  uint32_t version = 1;
  std::optional<std::string> name;
};

// Reads the "state" member's value (its error becomes the parse error).
using PresetStateReader = std::function<Result<void>(const json::Value& state)>;

// "orvane-<key>-preset"
std::string preset_format_tag(std::string_view preset_key);

// XDG_CONFIG_HOME when absolute, else ~/.config (HOME, then the password
// database); none when neither is known.
std::optional<std::filesystem::path> user_config_dir();

// The same rule for any XDG base directory: the variable when it holds an
// absolute path, else home_subdir under the home (HOME, then the password
// database); none when neither is known.
std::optional<std::filesystem::path> user_xdg_dir(const char* variable, const char* home_subdir);

// The preset directory of a key, created (with its parents) when missing;
// creation failures are ignored.
std::filesystem::path preset_dir(std::string_view preset_key);

// The file of a preset name (not sanitised here: callers pass a sanitised name
// or one taken from the listing).
std::filesystem::path preset_path(std::string_view preset_key, std::string_view name);

// The preset names in the key's directory, in byte order.
std::vector<std::string> list_presets(std::string_view preset_key);

// Unicode letters and numbers, space, '-' and '_' pass; every other character
// becomes '_'. Same number of characters out as in.
std::string sanitize_preset_name(std::string_view name);

// Reads and checks a preset file against the expected format tag: the file's
// bytes go through read_preset_text, with the path naming the source.
Result<PresetEnvelope> read_preset_file(const std::filesystem::path& path, std::string_view expected_format);

// The checks of read_preset_file on a preset file's contents held in memory:
// valid UTF-8, the JSON envelope (parse_preset_text), the expected format tag
// and a version no newer than 1. `where` names the source in messages.
Result<PresetEnvelope> read_preset_text(std::string_view text, std::string_view expected_format,
                                        std::string_view where);

// Parses a preset text (the JSON part of read_preset_file); `where` names the
// source in messages.
Result<PresetEnvelope> parse_preset_text(std::string_view text, std::string_view where);

// The same reading and checks for a preset whose state is not a parameter
// map: read_state gets the "state" member.
Result<PresetHeader> parse_preset_text_with(std::string_view text, std::string_view where,
                                            const PresetStateReader& read_state);
Result<PresetHeader> read_preset_text_with(std::string_view text, std::string_view expected_format,
                                           std::string_view where, const PresetStateReader& read_state);

// The exact text of a preset file (pretty layout, no final line break).
std::string preset_file_text(std::string_view format, const std::optional<std::string>& name, const ParamMap& state);
// The same envelope ("format", version 1, the optional "name") around a
// "state" member that `write_state` writes as one JSON value.
std::string preset_file_text_with(std::string_view format, const std::optional<std::string>& name,
                                  const std::function<void(json::Writer&)>& write_state);

// Writes a preset file. The new text goes to a temporary file in the same
// directory, is flushed to disk and renamed over the old one, so a failed save
// never destroys an existing preset.
Result<void> write_preset_file(const std::filesystem::path& path, std::string_view format,
                               const std::optional<std::string>& name, const ParamMap& state);

// Replaces a file atomically with the given bytes (temporary file, fsync,
// rename). The temporary file is created with `mode` (before the umask), so a
// file holding secrets is never readable by others, not even for a moment.
// Errors are the system's texts.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0666);

}  // namespace orvane
