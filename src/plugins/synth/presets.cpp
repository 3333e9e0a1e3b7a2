#include "plugins/synth/presets.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/utf8.h"
#include "common/framework/host_notifier.h"
#include "common/base/json.h"
#include "common/framework/preset_files.h"
#include "common/framework/resource_dir.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/state.h"

namespace orvane::synth {

namespace {

constexpr std::array<std::string_view, 5> kPresetFields = {"format", "version", "name", "parameters",
                                                           "custom_wavetables"};

struct ParsedPreset {
  std::string format;
  uint32_t version = 0;
  std::optional<std::string> name;
  std::map<std::string, double> parameters;       // byte order; a repeated key keeps its later value
  std::map<std::string, std::string> wavetables;  // likewise
};

Result<bool> read_preset_field(size_t index, const json::Value& v, ParsedPreset& p) {
  switch (index) {
    case 0: {
      Result<std::string> s = json::as_string(v, "a string");
      if (!s) return make_error(s.error());
      p.format = std::move(*s);
      return true;
    }
    case 1: {
      Result<uint64_t> n = json::as_u64(v, "u32");
      if (!n) return make_error(n.error());
      if (*n > 0xFFFFFFFFu) {
        return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected u32", v.pos);
      }
      p.version = static_cast<uint32_t>(*n);
      return true;
    }
    case 2: {
      if (v.type == json::Type::Null) {
        p.name.reset();
        return true;
      }
      Result<std::string> s = json::as_string(v, "a string");
      if (!s) return make_error(s.error());
      p.name = std::move(*s);
      return true;
    }
    case 3: {
      if (v.type != json::Type::Object) return json::type_error(v, "a map");
      p.parameters.clear();
      for (const json::Member& m : v.object) {
        Result<double> n = json::as_number(m.second, "f64");
        if (!n) return make_error(n.error());
        p.parameters[m.first] = *n;
      }
      return true;
    }
    case 4: {
      if (v.type != json::Type::Object) return json::type_error(v, "a map");
      p.wavetables.clear();
      for (const json::Member& m : v.object) {
        Result<std::string> s = json::as_string(m.second, "a string");
        if (!s) return make_error(s.error());
        p.wavetables[m.first] = std::move(*s);
      }
      return true;
    }
    default: return true;
  }
}

Result<ParsedPreset> parse_synth_preset(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return make_error(doc.error());
  const json::Value& v = *doc;
  ParsedPreset p;
  Result<std::vector<bool>> seen =
      json::read_record(v, kPresetFields, 4, kSynthPresetExpectation,
                        [&](size_t index, const json::Value& field) { return read_preset_field(index, field, p); });
  if (!seen) return make_error(seen.error());
  for (size_t k : {size_t{0}, size_t{1}, size_t{3}}) {
    if (!(*seen)[k]) return json::missing_field(kPresetFields[k], v.pos);
  }
  return p;
}

}  // namespace

std::optional<std::string> preset_name_of_path(const std::filesystem::path& path) {
  const std::filesystem::path file = path.filename();
  if (file.empty() || file == "." || file == "..") return std::nullopt;
  return to_valid_utf8(file.stem().string());
}

std::string synth_preset_text(SynthSharedState& shared, const std::optional<std::string>& name) {
  std::vector<std::pair<uint8_t, std::string>> paths;
  for (size_t slot = 0; slot < kSynthOscCount; ++slot) {
    if (std::optional<std::string> path = shared.wavetable_path(slot))
      paths.emplace_back(static_cast<uint8_t>(slot), *path);
  }
  std::vector<std::pair<std::string_view, double>> params;
  params.reserve(kSynthRowCount);
  for (const ParamSpec& row : synth_param_table()) {
    params.emplace_back(synth_param_key(row.id), shared.params.get(row.id));
  }
  std::sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  w.key("format");
  w.string(kSynthPresetFormat);
  w.key("version");
  w.unsigned_integer(kSynthPresetVersion);
  if (name) {
    w.key("name");
    w.string(*name);
  }
  w.key("parameters");
  w.begin_object();
  for (const auto& [key, value] : params) {
    w.key(key);
    w.number(value);
  }
  w.end_object();
  const auto wavetables = custom_wavetable_entries(paths);
  if (!wavetables.empty()) {
    w.key("custom_wavetables");
    w.begin_object();
    for (const auto& [key, path] : wavetables) {
      w.key(key);
      w.string(path);
    }
    w.end_object();
  }
  w.end_object();
  return out;
}

std::optional<std::string> synth_preset_save(SynthSharedState& shared, const std::filesystem::path& path) {
  const std::string text = synth_preset_text(shared, preset_name_of_path(path));
  Result<void> written = replace_file_atomically(path, text);
  if (!written) return "failed to write " + path_to_text(path) + ": " + written.error();
  return std::nullopt;
}

// A preset is a JSON document of a few kilobytes; anything near this size is
// not one, and is refused before it is read.
constexpr uint64_t kMaxPresetFileBytes = uint64_t{16} << 20;

Result<std::optional<std::string>> synth_preset_load(SynthSharedState& shared, const std::filesystem::path& path) {
  const std::string where = path_to_text(path);
  Result<std::string> text = read_regular_file(path, kMaxPresetFileBytes);
  if (!text) return make_error("failed to read " + where + ": " + text.error());
  if (!is_valid_utf8(*text)) return make_error("failed to read " + where + ": stream did not contain valid UTF-8");
  Result<ParsedPreset> parsed = parse_synth_preset(*text);
  if (!parsed) return make_error("failed to parse " + where + ": " + parsed.error());
  ParsedPreset& preset = *parsed;
  if (preset.format != kSynthPresetFormat) {
    return make_error("unsupported preset format '" + preset.format + "': expected '" +
                      std::string(kSynthPresetFormat) + "'");
  }
  if (preset.version > kSynthPresetVersion) {
    return make_error("unsupported preset version " + std::to_string(preset.version) + ": current version is " +
                      std::to_string(kSynthPresetVersion));
  }

  std::array<double, kSynthParamCount> values{};
  shared.load_values(values);
  for (const auto& [key, value] : preset.parameters) {
    const std::optional<uint32_t> id = synth_param_id_of_key(key);
    if (!id || *id >= kSynthParamCount) continue;
    values[*id] = synth_clamp_quantize(*id, value);
  }
  // Oscillator envelope stages the preset does not give start as the
  // amplifier envelope's.
  for (uint32_t id = 720; id <= 731; ++id) {
    if (preset.parameters.find(std::string(synth_param_key(id))) == preset.parameters.end()) {
      values[id] = values[46 + (id - 720) % 4];
    }
  }
  migrate_osc_types(values);
  store_loaded_values(shared, values);

  for (size_t slot = 0; slot < kSynthOscCount; ++slot) synth_lock_slot(shared, slot, nullptr, std::nullopt);
  static constexpr std::array<std::string_view, kSynthOscCount> kKeys = {"osc1", "osc2", "osc3"};
  std::vector<std::pair<uint8_t, std::string>> entries;
  for (const auto& [key, file] : preset.wavetables) {
    const auto it = std::find(kKeys.begin(), kKeys.end(), key);
    if (it != kKeys.end()) entries.emplace_back(static_cast<uint8_t>(it - kKeys.begin()), file);
  }
  load_custom_wavetables(shared, entries);

  shared.mark_loaded();
  notify_values_reloaded(shared.params);
  return std::move(preset.name);
}

}  // namespace orvane::synth
