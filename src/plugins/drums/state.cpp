#include "plugins/drums/state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/base/file_read.h"
#include "common/base/json.h"
#include "common/framework/preset_files.h"
#include "common/framework/resource_dir.h"
#include "plugins/drums/download.h"

namespace orvane::drums {

namespace {

// A path inside the resource directory is saved relative to it, so a project
// moved together with its directory finds its kit again.
std::string portable_path(const std::optional<std::string>& dir, const std::string& path) {
  if (!dir || path.empty() || path.front() != '/') return path;
  const std::optional<std::string> relative = resource_relative_path(*dir, path);
  if (!relative || relative->empty() || relative->find('/') == std::string::npos) return path;
  if (!resource_join_inside(*dir, *relative)) return path;
  return *relative;
}

// A saved path as a file to open: absolute as it is; relative (holding "/")
// inside the resource directory, never above it; a bare catalogue label
// (kit paths only) as the installed kit of the saved variation. Anything
// else names nothing: a relative path never opens against the host's
// working directory.
std::string resolve_saved_path(const std::optional<std::string>& dir, const std::string& path,
                               const std::string* label_variation) {
  if (path.empty() || path.front() == '/') return path;
  if (path.find('/') == std::string::npos) {
    if (label_variation == nullptr) return {};
    const std::optional<std::filesystem::path> installed = installed_kit_xml_path(path, *label_variation);
    return installed ? path_to_text(*installed) : std::string();
  }
  if (!dir) return {};
  const std::optional<std::filesystem::path> joined = resource_join_inside(*dir, path);
  return joined ? path_to_text(*joined) : std::string();
}

}  // namespace

PluginState capture_state(DrumsShared& shared) {
  PluginState s;
  const std::optional<std::string> dir = shared.resource_dir.get();
  // A bare label picked in the editor is not a kit yet: the kit is the path
  // last handed to the loader.
  std::string kit = shared.kit_path.get();
  if (kit.empty() || kit.front() != '/') kit = shared.loader_path.get();
  s.kit_path = portable_path(dir, kit);
  s.midimap_path = portable_path(dir, shared.midimap_path.get());
  s.variation = shared.variation.get();
  s.state_id = shared.state_id.get();
  s.active_channels = shared.kit_channel_count.load(std::memory_order_relaxed);
  for (const ParamSpec& row : drums_param_table()) s.params.emplace_back(row.id, shared.params.get(row.id));
  return s;
}

void write_plugin_state(json::Writer& w, const PluginState& s) {
  w.begin_object();
  w.key("version");
  w.unsigned_integer(s.version);
  w.key("kit_path");
  w.string(s.kit_path);
  w.key("midimap_path");
  w.string(s.midimap_path);
  w.key("variation");
  w.string(s.variation);
  w.key("state_id");
  w.string(s.state_id);
  w.key("active_channels");
  w.unsigned_integer(s.active_channels);
  w.key("params");
  w.begin_array();
  for (const auto& [id, value] : s.params) {
    w.begin_array();
    w.unsigned_integer(id);
    w.number(value);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

std::string write_state_json(const PluginState& s) {
  std::string out;
  json::Writer w(out);
  write_plugin_state(w, s);
  return out;
}

namespace {

Result<uint32_t> read_u32(const json::Value& v) {
  Result<uint64_t> n = json::as_u64(v, "u32");
  if (!n) return Error{n.error()};
  if (*n > UINT32_MAX) return json::type_error(v, "u32");
  return static_cast<uint32_t>(*n);
}

}  // namespace

Result<std::vector<std::pair<uint16_t, double>>> visit_drums_state_seq(const json::Value& v) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  std::vector<std::pair<uint16_t, double>> out;
  for (const json::Value& pair : v.array) {
    if (pair.type != json::Type::Array || pair.array.size() != 2) return json::type_error(pair, "a pair");
    Result<uint64_t> id = json::as_u64(pair.array[0], "u16");
    if (!id) return Error{id.error()};
    if (*id > UINT16_MAX) return json::type_error(pair.array[0], "u16");
    Result<double> value = json::as_number(pair.array[1], "f64");
    if (!value) return Error{value.error()};
    out.emplace_back(static_cast<uint16_t>(*id), *value);
  }
  return out;
}

Result<PluginState> read_state_json(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return Error{doc.error()};
  return read_plugin_state(*doc);
}

Result<PluginState> read_plugin_state(const json::Value& value) {
  const json::Value* doc = &value;
  PluginState s;
  static constexpr std::array<std::string_view, 7> kFields = {
      "version", "kit_path", "midimap_path", "variation", "state_id", "active_channels", "params"};
  Result<std::vector<bool>> present =
      json::read_record(*doc, kFields, kFields.size(), "struct PluginState",
                        [&](std::size_t field, const json::Value& v) -> Result<bool> {
                          switch (field) {
                            case 0: {
                              Result<uint32_t> n = read_u32(v);
                              if (!n) return Error{n.error()};
                              s.version = *n;
                              break;
                            }
                            case 5: {
                              Result<uint32_t> n = read_u32(v);
                              if (!n) return Error{n.error()};
                              s.active_channels = *n;
                              break;
                            }
                            case 6: {
                              auto params = visit_drums_state_seq(v);
                              if (!params) return Error{params.error()};
                              s.params = std::move(*params);
                              break;
                            }
                            default: {
                              Result<std::string> t = json::as_string(v, "a string");
                              if (!t) return Error{t.error()};
                              std::string* dest[] = {nullptr, &s.kit_path, &s.midimap_path, &s.variation, &s.state_id};
                              *dest[field] = std::move(*t);
                            }
                          }
                          return true;
                        });
  if (!present) return Error{present.error()};
  for (const std::size_t required : {0, 1, 2, 4, 6})
    if (!(*present)[required]) return json::missing_field(kFields[required], doc->pos);
  return s;
}

void apply_state(DrumsShared& shared, const PluginState& saved, bool load) {
  PluginState state = saved;
  const std::optional<std::string> dir = shared.resource_dir.get();
  state.kit_path = resolve_saved_path(dir, saved.kit_path, &saved.variation);
  state.midimap_path = resolve_saved_path(dir, saved.midimap_path, nullptr);
  // A saved kit that names nothing here (a catalogue kit not downloaded, a
  // collected copy whose directory is gone) is kept as saved, so the next
  // save names it again; nothing loads, and the host's log says so.
  const bool kit_unresolved = state.kit_path.empty() && !saved.kit_path.empty();
  if (kit_unresolved) state.kit_path = saved.kit_path;
  // The same for the MIDI map: kept as saved, never opened as it stands.
  const bool map_unresolved = state.midimap_path.empty() && !saved.midimap_path.empty();
  if (map_unresolved) state.midimap_path = saved.midimap_path;
  state.active_channels = std::min<uint32_t>(saved.active_channels, 16);
  for (const auto& [id, value] : state.params) {
    if (id >= kParamCount || !std::isfinite(value)) continue;
    shared.params.store_raw(id, clamp_drum_param(id, value));
  }
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
  shared.variation.set(state.variation);
  shared.kit_channel_count.store(state.active_channels, std::memory_order_relaxed);
  const bool same_kit = shared.kit_path.get() == state.kit_path;
  const bool same_map = shared.midimap_path.get() == state.midimap_path;
  shared.kit_path.set(state.kit_path);
  shared.midimap_path.set(state.midimap_path);
  if (kit_unresolved) {
    shared.loader_path.set(state.kit_path);
    // Nothing loads for it: an editor opened now shows no load running.
    if (!shared.engine->loading.load(std::memory_order_acquire))
      shared.shown_load_progress.store(100, std::memory_order_relaxed);
    if (load && !same_kit) {
      shared.failures.begin();
      report_file_failure(&shared.params.notifier, &shared.failures, "drums", LogLevel::Error, "Kit failed",
                          saved.kit_path, "not found (a kit not downloaded, or outside the resource directory)");
    }
  } else if (load) {
    const bool map_loads = !state.midimap_path.empty() && !map_unresolved;
    if (state.kit_path.empty() || same_kit) {
      if (map_loads && !same_map) apply_midimap(shared, state.midimap_path);
    } else {
      apply_kit_path(shared, state.kit_path);
      if (map_loads) apply_midimap(shared, state.midimap_path);
    }
  }
  shared.state_id.set(state.state_id);
}

std::string drums_save_state(DrumsShared& shared) { return write_state_json(capture_state(shared)); }

bool drums_load_state(DrumsShared& shared, std::span<const uint8_t> bytes) {
  Result<PluginState> state =
      read_state_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!state) return false;
  apply_state(shared, *state, shared.activated.load(std::memory_order_acquire));
  return true;
}

namespace {
constexpr std::string_view kPresetFormat = "orvane-drums-preset";
}  // namespace

std::string drums_preset_text(DrumsShared& shared) {
  const PluginState state = capture_state(shared);
  return preset_file_text_with(kPresetFormat, std::nullopt, [&](json::Writer& w) { write_plugin_state(w, state); });
}

Result<PluginState> drums_preset_parse(std::string_view text, std::string_view where) {
  PluginState state;
  Result<PresetHeader> header =
      read_preset_text_with(text, kPresetFormat, where, [&](const json::Value& v) -> Result<void> {
        Result<PluginState> s = read_plugin_state(v);
        if (!s) return Error{s.error()};
        state = std::move(*s);
        return {};
      });
  if (!header) return Error{header.error()};
  return state;
}

Result<void> drums_preset_save(DrumsShared& shared, const std::filesystem::path& path) {
  Result<void> written = replace_file_atomically(path, drums_preset_text(shared));
  if (!written) return make_error("failed to write " + path_to_text(path) + ": " + written.error());
  return {};
}

// A preset is a JSON document of a few kilobytes; anything near this size is
// not one, and is refused before it is read.
constexpr uint64_t kMaxPresetFileBytes = uint64_t{16} << 20;

Result<void> drums_preset_load(DrumsShared& shared, const std::filesystem::path& path) {
  const std::string place = path_to_text(path);
  Result<std::string> text = read_regular_file(path, kMaxPresetFileBytes);
  if (!text) return make_error("failed to read " + place + ": " + text.error());
  Result<PluginState> state = drums_preset_parse(*text, place);
  if (!state) return Error{state.error()};
  apply_state(shared, *state, true);
  shared.params.notifier.post(HostNotifier::kMarkDirty);
  return {};
}

}  // namespace orvane::drums
