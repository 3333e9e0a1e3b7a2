#include "plugins/synth/state.h"

#include <array>
#include <limits>

#include "common/base/json.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/resource_dir.h"

namespace orvane::synth {

namespace {

constexpr std::array<std::string_view, 9> kStateFields = {
    "version",           "params",           "wavetable_paths",   "sampler_zones",        "sampler_groups",
    "sampler_instrument_path", "sampler_sf2_preset", "sampler_zone_edits", "sampler_output_names",
};

Result<uint32_t> read_version(const json::Value& v) {
  Result<uint64_t> n = json::as_u64(v, "u32");
  if (!n) return make_error(n.error());
  if (*n > std::numeric_limits<uint32_t>::max()) {
    return json::error_at("invalid value: integer `" + std::to_string(*n) + "`, expected u32", v.pos);
  }
  return static_cast<uint32_t>(*n);
}

Result<std::vector<std::optional<double>>> read_params(const json::Value& v) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  std::vector<std::optional<double>> out;
  out.reserve(v.array.size());
  for (const json::Value& e : v.array) {
    if (e.type == json::Type::Null) {
      out.emplace_back(std::nullopt);
      continue;
    }
    Result<double> n = json::as_number(e, "f64");
    if (!n) return make_error(n.error());
    out.emplace_back(*n);
  }
  return out;
}

Result<std::vector<std::pair<uint8_t, std::string>>> read_paths(const json::Value& v) {
  if (v.type != json::Type::Array) return json::type_error(v, "a sequence");
  std::vector<std::pair<uint8_t, std::string>> out;
  for (const json::Value& e : v.array) {
    if (e.type != json::Type::Array) return json::type_error(e, "a tuple of size 2");
    if (e.array.size() != 2) {
      return json::error_at("invalid length " + std::to_string(e.array.size()) + ", expected a tuple of size 2",
                            e.pos);
    }
    Result<uint64_t> slot = json::as_u64(e.array[0], "u8");
    if (!slot) return make_error(slot.error());
    if (*slot > 255) {
      return json::error_at("invalid value: integer `" + std::to_string(*slot) + "`, expected u8", e.array[0].pos);
    }
    Result<std::string> path = json::as_string(e.array[1], "a string");
    if (!path) return make_error(path.error());
    out.emplace_back(static_cast<uint8_t>(*slot), std::move(*path));
  }
  return out;
}

// One field by its index in kStateFields. The sample player's fields are not
// the synthesizer's to interpret and are skipped whatever they hold.
Result<bool> read_field(size_t index, const json::Value& v, SynthPluginState& state) {
  switch (index) {
    case 0: {
      Result<uint32_t> version = read_version(v);
      if (!version) return make_error(version.error());
      state.version = *version;
      return true;
    }
    case 1: {
      auto params = read_params(v);
      if (!params) return make_error(params.error());
      state.params = std::move(*params);
      return true;
    }
    case 2: {
      auto paths = read_paths(v);
      if (!paths) return make_error(paths.error());
      state.wavetable_paths = std::move(*paths);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

Result<SynthPluginState> read_plugin_state(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return make_error(doc.error());
  const json::Value& v = *doc;
  SynthPluginState state;
  Result<std::vector<bool>> seen = json::read_record(
      v, kStateFields, 2, kPluginStateExpectation,
      [&](size_t index, const json::Value& field) { return read_field(index, field, state); });
  if (!seen) return make_error(seen.error());
  if (!(*seen)[0]) return json::missing_field("version", v.pos);
  if (!(*seen)[1]) return json::missing_field("params", v.pos);
  return state;
}

std::string write_plugin_state(const SynthPluginState& state) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.unsigned_integer(state.version);
  w.key("params");
  w.begin_array();
  for (const std::optional<double>& p : state.params) {
    if (p) {
      w.number(*p);
    } else {
      w.null();
    }
  }
  w.end_array();
  if (!state.wavetable_paths.empty()) {
    w.key("wavetable_paths");
    w.begin_array();
    for (const auto& [slot, path] : state.wavetable_paths) {
      w.begin_array();
      w.unsigned_integer(slot);
      w.string(path);
      w.end_array();
    }
    w.end_array();
  }
  w.end_object();
  return out;
}

void store_loaded_values(SynthSharedState& shared, const std::array<double, kSynthParamCount>& values) {
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    if (synth_param_slot(id) == kSynthNoSlot) continue;
    // A row's value is held to its range (and a stepped row's to its steps):
    // get_value never reports what the host could not have set. Reserved ids
    // keep theirs.
    const ParamSpec* spec = shared.params.find(id);
    shared.params.store_raw(id, spec != nullptr ? load_param_value(*spec, values[id]) : values[id]);
  }
}

std::string synth_state_save(SynthSharedState& shared) {
  SynthPluginState state;
  state.version = 1;
  state.params.resize(kSynthParamCount);
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    state.params[id] = synth_param_slot(id) != kSynthNoSlot ? shared.params.get(id) : 0.0;
  }
  for (size_t slot = 0; slot < kSynthOscCount; ++slot) {
    const std::optional<std::string> path = shared.wavetable_path(slot);
    if (path) state.wavetable_paths.emplace_back(static_cast<uint8_t>(slot), portable_wavetable_path(shared, *path));
  }
  return write_plugin_state(state);
}

bool synth_state_load(SynthSharedState& shared, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Result<SynthPluginState> parsed = read_plugin_state(text);
  if (!parsed) return false;
  const SynthPluginState& state = *parsed;

  std::array<double, kSynthParamCount> values{};
  shared.load_values(values);
  const std::array<double, kSynthParamCount> defaults = default_param_values();
  const size_t given = state.params.size();
  for (size_t id = 0; id < given && id < kSynthParamCount; ++id) {
    if (synth_param_slot(static_cast<uint32_t>(id)) == kSynthNoSlot) continue;
    values[id] = state.params[id].value_or(defaults[id]);
  }
  // States from before the oscillator envelopes existed: each starts as a
  // copy of the amplifier envelope.
  for (size_t id = 720; id <= 731; ++id) {
    if (id >= given) values[id] = values[46 + (id - 720) % 4];
  }
  migrate_osc_types(values);
  store_loaded_values(shared, values);

  for (size_t slot = 0; slot < kSynthOscCount; ++slot) synth_lock_slot(shared, slot, nullptr, std::nullopt);
  load_custom_wavetables(shared, state.wavetable_paths);
  shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

std::vector<std::pair<std::string, std::string>> custom_wavetable_entries(
    std::span<const std::pair<uint8_t, std::string>> entries) {
  static constexpr std::array<std::string_view, kSynthOscCount> kKeys = {"osc1", "osc2", "osc3"};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [slot, path] : entries) {
    if (slot < kSynthOscCount) out.emplace_back(std::string(kKeys[slot]), path);
  }
  return out;
}

void load_custom_wavetables(SynthSharedState& shared, std::span<const std::pair<uint8_t, std::string>> entries) {
  for (const auto& [slot, path] : entries) {
    if (slot >= kSynthOscCount) continue;
    auto loaded = load_custom_wavetable(resolve_wavetable_path(shared, path));
    if (loaded.ok()) {
      // The path as the state or preset gives it, not the resolved one.
      synth_lock_slot(shared, slot, *loaded, path);
    }
    shared.params.store_raw(static_cast<uint32_t>(kOscWavetableId + slot), kCustomWavetableValue);
  }
}

}  // namespace orvane::synth
