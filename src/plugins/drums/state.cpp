#include "plugins/drums/state.h"

#include <array>
#include <cmath>

#include "common/base/json.h"

namespace orvane::drums {

PluginState capture_state(DrumsShared& shared) {
  PluginState s;
  s.kit_path = shared.kit_path.get();
  s.midimap_path = shared.midimap_path.get();
  s.variation = shared.variation.get();
  s.state_id = shared.state_id.get();
  s.active_channels = shared.kit_channel_count.load(std::memory_order_relaxed);
  for (const ParamSpec& row : drums_param_table()) s.params.emplace_back(row.id, shared.params.get(row.id));
  return s;
}

std::string write_state_json(const PluginState& s) {
  std::string out;
  json::Writer w(out);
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
  return out;
}

namespace {

Result<uint32_t> read_u32(const json::Value& v) {
  Result<uint64_t> n = json::as_u64(v, "u32");
  if (!n) return Error{n.error()};
  if (*n > UINT32_MAX) return json::type_error(v, "u32");
  return static_cast<uint32_t>(*n);
}

Result<std::vector<std::pair<uint16_t, double>>> read_params(const json::Value& v) {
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

}  // namespace

Result<PluginState> read_state_json(std::string_view text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc) return Error{doc.error()};
  PluginState s;
  static constexpr std::array<std::string_view, 7> kFields = {"version",  "kit_path",        "midimap_path", "variation",
                                                              "state_id", "active_channels", "params"};
  Result<std::vector<bool>> present = json::read_record(
      *doc, kFields, kFields.size(), "struct PluginState", [&](std::size_t field, const json::Value& v) -> Result<bool> {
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
            auto params = read_params(v);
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

void apply_state(DrumsShared& shared, const PluginState& state, bool load) {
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
  if (load) {
    if (state.kit_path.empty() || same_kit) {
      if (!state.midimap_path.empty() && !same_map) apply_midimap(shared, state.midimap_path);
    } else {
      apply_kit_path(shared, state.kit_path);
      if (!state.midimap_path.empty()) apply_midimap(shared, state.midimap_path);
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

}  // namespace orvane::drums
