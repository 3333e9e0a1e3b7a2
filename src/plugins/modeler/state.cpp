#include "plugins/modeler/state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/base/utf8.h"
#include "common/framework/json_state.h"
#include "common/framework/log.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::modeler {

namespace {

constexpr std::array<std::string_view, 12> kKeys = {
    "version",       "params",        "NAMPath",        "IRPath",        "NAMDisplayName",  "NAMPicturePath",
    "IRDisplayName", "IRPicturePath", "NAMTone3000Ref", "IRTone3000Ref", "NAMTone3000Name", "IRTone3000Name",
};

template <typename S>
auto text_member(S& s, std::size_t index) -> decltype(&s.version) {
  switch (index) {
    case 0: return &s.version;
    case 2: return &s.nam_path;
    case 3: return &s.ir_path;
    case 4: return &s.nam_display_name;
    case 5: return &s.nam_picture_path;
    case 6: return &s.ir_display_name;
    case 7: return &s.ir_picture_path;
    default: return nullptr;
  }
}

template <typename S>
auto optional_member(S& s, std::size_t index) -> decltype(&s.ir_tone3000_ref) {
  switch (index) {
    case 8: return &s.nam_tone3000_ref;
    case 9: return &s.ir_tone3000_ref;
    case 10: return &s.nam_tone3000_name;
    case 11: return &s.ir_tone3000_name;
    default: return nullptr;
  }
}

// Clamped, put on the row's grid (halves away from zero), clamped again.
double on_grid(const ParamSpec& spec, double v) {
  v = std::clamp(v, spec.min, spec.max);
  if (spec.step > 0.0) v = spec.min + std::round((v - spec.min) / spec.step) * spec.step;
  return std::clamp(v, spec.min, spec.max);
}

}  // namespace

PluginState capture_state(ModelerShared& shared) {
  PluginState s;
  // Each slot's record is read whole: a load finishing on a worker meanwhile
  // shows in the saved state entirely or not at all.
  SlotRecord model = shared.model_record.get();
  SlotRecord ir = shared.ir_record.get();
  s.nam_path = std::move(model.path);
  s.ir_path = std::move(ir.path);
  s.nam_display_name = std::move(model.display_name);
  s.nam_picture_path = std::move(model.picture_path);
  s.ir_display_name = std::move(ir.display_name);
  s.ir_picture_path = std::move(ir.picture_path);
  s.nam_tone3000_ref = std::move(model.tone3000_ref);
  s.ir_tone3000_ref = std::move(ir.tone3000_ref);
  s.nam_tone3000_name = std::move(model.tone3000_name);
  s.ir_tone3000_name = std::move(ir.tone3000_name);
  for (const ParamSpec& spec : shared.params.table()) s.params[std::string(spec.name)] = shared.params.get(spec.id);
  return s;
}

void apply_state(ModelerShared& shared, PluginState state) {
  for (const ParamSpec& spec : shared.params.table()) {
    const auto it = state.params.find(spec.name);
    shared.params.store_raw(spec.id, it != state.params.end() ? on_grid(spec, it->second) : spec.default_value);
  }
  if (!state.nam_path.empty()) {
    reload_model(shared, state.nam_path, std::move(state.nam_display_name), std::move(state.nam_picture_path),
                 std::move(state.nam_tone3000_ref), std::move(state.nam_tone3000_name));
  } else {
    clear_model(shared, false);
  }
  if (!state.ir_path.empty()) {
    reload_ir(shared, state.ir_path, std::move(state.ir_display_name), std::move(state.ir_picture_path),
              std::move(state.ir_tone3000_ref), std::move(state.ir_tone3000_name));
  } else {
    // Clearing an empty slot must not wipe what the model's restore reported.
    std::optional<std::string> model_notice = shared.status_text.get();
    clear_ir(shared, false);
    if (model_notice) shared.status_text.set(std::move(model_notice));
  }
}

void write_state_members(json::Writer& w, const PluginState& s) {
  // Always the writer's own version, whatever version a record was read with.
  w.key("version");
  w.string(kModelerStateVersion);
  serialize_params_field(w, s.params);
  for (std::size_t i = 2; i < kKeys.size(); ++i) {
    if (const auto* text = text_member(s, i)) {
      w.key(kKeys[i]);
      w.string(*text);
    } else {
      json::write_optional_string_entry(w, kKeys[i], *optional_member(s, i));
    }
  }
}

Result<PluginState> read_state_value(const json::Value& value) {
  PluginState s;
  Result<std::vector<bool>> seen = json::read_record(
      value, kKeys, 0, "struct PluginState", [&](std::size_t i, const json::Value& v) -> Result<bool> {
        if (i == 1) {
          Result<ParamMap> map = deserialize_param_map(v, modeler_param_table());
          if (!map) return Error{map.error()};
          s.params = std::move(*map);
        } else if (auto* text = text_member(s, i)) {
          Result<std::string> t = json::as_string(v, "a string");
          if (!t) return Error{t.error()};
          *text = std::move(*t);
        } else if (v.type != json::Type::Null) {
          Result<std::string> t = json::as_string(v, "a string or null");
          if (!t) return Error{t.error()};
          *optional_member(s, i) = std::move(*t);
        }
        return true;
      });
  if (!seen) return Error{seen.error()};
  return s;
}

std::string state_stream_bytes(const PluginState& state) {
  std::string out(kModelerStateMagic);
  out += kModelerStateVersion;
  out += '\n';
  json::Writer w(out);
  w.begin_object();
  write_state_members(w, state);
  w.end_object();
  return out;
}

Result<PluginState> parse_state_stream(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return make_error("state is not valid UTF-8: invalid UTF-8 sequence");
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && text.substr(0, lf).starts_with(kModelerStateMagic)) text.remove_prefix(lf + 1);
  Result<json::Value> doc = json::parse(text);
  if (!doc) return make_error("failed to parse plugin state: " + doc.error());
  Result<PluginState> state = read_state_value(*doc);
  if (!state) return make_error("failed to parse plugin state: " + state.error());
  return state;
}

}  // namespace orvane::modeler
