// The sample editor's audio preferences: the built-in device lists, the
// stream settings fitted to the chosen output device, and the two default
// device ids stored in config.toml under the user's home directory.
//
// The file is outside input: it is opened without blocking, read only when it
// is a regular file of at most 1 MiB, parsed with toml++; anything wrong
// counts as no preference. Saving keeps every other line of the file, puts
// new keys before the first table header (a key below one belongs to that
// table) and replaces the file atomically, so a failed write leaves the old
// one whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvane::sample_editor {

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  std::vector<uint64_t> bit_depths;
  std::vector<uint32_t> sample_rates;
  bool supports_input = true;
  bool supports_output = true;
  bool operator==(const AudioDeviceInfo&) const = default;
};

struct EditorConfig {
  std::optional<std::string> default_output_device_id;
  std::optional<std::string> default_input_device_id;
};

struct AudioPreferences {
  std::vector<AudioDeviceInfo> output_devices;
  std::vector<AudioDeviceInfo> input_devices;
  std::optional<AudioDeviceInfo> default_output_device;
  std::optional<AudioDeviceInfo> default_input_device;
  uint64_t bit_depth = 32;
  uint64_t buffer_size = 1024;
  uint64_t buffer_count = 2;
  uint32_t sample_rate = 48000;
  bool use_system_devices = true;
  bool reserved_flag_1 = true;
  bool reserved_flag_2 = true;
};

struct PreferencesDialog {
  std::vector<AudioDeviceInfo> output_devices;
  std::vector<AudioDeviceInfo> input_devices;
  std::optional<AudioDeviceInfo> selected_output;
  std::optional<AudioDeviceInfo> selected_input;
};

inline constexpr uint64_t kConfigFileMax = 1 << 20;

// $HOME/.config/orvane/editor/config.toml (USERPROFILE when HOME is unset or
// empty); none without either.
std::optional<std::filesystem::path> editor_config_path();
AudioPreferences load_editor_config();
Result<void> save_editor_config(const EditorConfig& config);
// The stored ids of a config text: a top-level string that is neither empty
// nor "__auto__"; none for a text that does not parse.
EditorConfig parse_editor_config(std::string_view text);
// The text a save of `config` makes of the file text `old` (none: no file).
std::string edited_config_text(const std::optional<std::string>& old, const EditorConfig& config);

AudioDeviceInfo make_device_info(std::string id);
std::vector<AudioDeviceInfo> output_device_list(bool use_system_devices);
std::vector<AudioDeviceInfo> input_device_list(bool use_system_devices);
std::vector<uint64_t> supported_bit_depths(const AudioPreferences& p);
std::vector<uint32_t> supported_sample_rates(const AudioPreferences& p);
uint32_t fit_sample_rate(const AudioPreferences& p);
uint64_t fit_bit_depth(const AudioPreferences& p);
uint64_t fit_buffer_size(const AudioPreferences& p);
// The preferences with these stored ids (defaults where absent or unknown).
AudioPreferences preferences_from(const EditorConfig& config);

}  // namespace orvane::sample_editor
