#include "sample_editor/preferences.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <toml++/toml.h>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/framework/preset_files.h"

namespace orvane::sample_editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutputKey = "default_output_device_id";
constexpr std::string_view kInputKey = "default_input_device_id";

const std::vector<uint64_t> kBitDepths{32, 24, 16, 8};
const std::vector<uint32_t> kSampleRates{8000,  11025, 16000, 22050,  32000,  44100,
                                         48000, 88200, 96000, 176400, 192000, 384000};

std::optional<std::string> config_string_value(const toml::table& table, std::string_view key) {
  const toml::node* n = table.get(key);
  if (!n) return std::nullopt;
  const auto* s = n->as_string();
  if (!s) return std::nullopt;
  const std::string& v = s->get();
  if (v.empty() || v == "__auto__") return std::nullopt;
  return v;
}

// A TOML basic string.
std::string toml_quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The bare key a line assigns, when it is one of ours: the name, then blanks,
// then "=" (a longer key such as default_output_device_id_old is not ours).
bool assigns_key(std::string_view line, std::string_view key) {
  line = trim_unicode_white_space(line);
  if (line.substr(0, key.size()) != key) return false;
  std::string_view rest = line.substr(key.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return !rest.empty() && rest.front() == '=';
}

bool is_table_header(std::string_view line) {
  line = trim_unicode_white_space(line);
  return !line.empty() && line.front() == '[';
}

std::optional<std::string> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<fs::path> editor_config_path() {
  auto home = env_dir("HOME");
  if (!home) home = env_dir("USERPROFILE");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".config" / "orvane" / "editor" / "config.toml";
}

EditorConfig parse_editor_config(std::string_view text) {
  try {
    const toml::table table = toml::parse(text);
    return {config_string_value(table, kOutputKey), config_string_value(table, kInputKey)};
  } catch (const toml::parse_error&) {
    return {};
  }
}

AudioDeviceInfo make_device_info(std::string id) {
  AudioDeviceInfo d;
  d.name = id;
  d.id = std::move(id);
  d.bit_depths = kBitDepths;
  d.sample_rates = kSampleRates;
  return d;
}

std::vector<AudioDeviceInfo> output_device_list(bool system) { return {make_device_info(system ? "default" : "jack")}; }

std::vector<AudioDeviceInfo> input_device_list(bool system) {
  if (!system) return {};
  return {make_device_info("default")};
}

std::vector<uint64_t> supported_bit_depths(const AudioPreferences& p) {
  if (p.use_system_devices && p.default_output_device) return p.default_output_device->bit_depths;
  return kBitDepths;
}

std::vector<uint32_t> supported_sample_rates(const AudioPreferences& p) {
  if (p.use_system_devices && p.default_output_device) return p.default_output_device->sample_rates;
  return kSampleRates;
}

uint32_t fit_sample_rate(const AudioPreferences& p) {
  const auto rates = supported_sample_rates(p);
  if (rates.empty()) return 48000;
  uint32_t best = rates.front();
  for (uint32_t r : rates) {
    if (r == p.sample_rate) return r;
    const auto dist = [&](uint32_t x) { return x > p.sample_rate ? x - p.sample_rate : p.sample_rate - x; };
    if (dist(r) < dist(best)) best = r;
  }
  return best;
}

uint64_t fit_bit_depth(const AudioPreferences& p) {
  const auto depths = supported_bit_depths(p);
  if (depths.empty()) return 32;
  for (uint64_t d : depths)
    if (d == p.bit_depth) return d;
  return depths.front();
}

uint64_t fit_buffer_size(const AudioPreferences& p) {
  uint64_t n = 16;
  while (n < p.buffer_size && n < 65536) n *= 2;
  return n;
}

AudioPreferences preferences_from(const EditorConfig& config) {
  AudioPreferences p;
  p.output_devices = output_device_list(true);
  p.input_devices = input_device_list(true);
  const auto pick = [](const std::vector<AudioDeviceInfo>& list,
                       const std::optional<std::string>& id) -> std::optional<AudioDeviceInfo> {
    if (list.empty()) return std::nullopt;
    if (id)
      for (const AudioDeviceInfo& d : list)
        if (d.id == *id) return d;
    return list.front();
  };
  p.default_output_device = pick(p.output_devices, config.default_output_device_id);
  p.default_input_device = pick(p.input_devices, config.default_input_device_id);
  p.sample_rate = fit_sample_rate(p);
  p.bit_depth = fit_bit_depth(p);
  p.buffer_size = fit_buffer_size(p);
  return p;
}

AudioPreferences load_editor_config() {
  EditorConfig config;
  if (const auto path = editor_config_path()) {
    if (auto text = read_regular_file(*path, kConfigFileMax)) config = parse_editor_config(*text);
  }
  return preferences_from(config);
}

std::string edited_config_text(const std::optional<std::string>& old, const EditorConfig& config) {
  std::vector<std::string> lines;
  if (old) {
    size_t start = 0;
    while (start < old->size()) {
      size_t end = old->find('\n', start);
      if (end == std::string::npos) end = old->size();
      std::string line = old->substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      start = end + 1;
    }
  }
  const auto key_line = [](std::string_view key, const std::string& id) {
    return std::string(key) + " = " + toml_quoted(id);
  };
  bool found_output = false, found_input = false;
  size_t first_table = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    // Keys below a table header belong to that table: only top-level ones are ours.
    if (first_table == std::string::npos && is_table_header(line)) first_table = i;
    if (first_table != std::string::npos) continue;
    if (assigns_key(line, kOutputKey)) {
      line = config.default_output_device_id ? key_line(kOutputKey, *config.default_output_device_id) : "";
      found_output = true;
    } else if (assigns_key(line, kInputKey)) {
      line = config.default_input_device_id ? key_line(kInputKey, *config.default_input_device_id) : "";
      found_input = true;
    }
  }
  std::vector<std::string> added;
  if (!found_output && config.default_output_device_id)
    added.push_back(key_line(kOutputKey, *config.default_output_device_id));
  if (!found_input && config.default_input_device_id)
    added.push_back(key_line(kInputKey, *config.default_input_device_id));
  const size_t at = first_table == std::string::npos ? lines.size() : first_table;
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    text += line;
    text += '\n';
  }
  return text;
}

Result<void> save_editor_config(const EditorConfig& config) {
  const auto path = editor_config_path();
  if (!path) return make_error("Could not determine config directory.");
  std::optional<std::string> old;
  struct stat st {};
  if (::lstat(path->c_str(), &st) == 0 || errno != ENOENT) {
    auto text = read_regular_file(*path, kConfigFileMax);
    if (!text) return make_error(text.error());
    old = std::move(*text);
  }
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return make_error(ec.message());
  return replace_file_atomically(*path, edited_config_text(old, config));
}

}  // namespace orvane::sample_editor
