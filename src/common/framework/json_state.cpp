#include "common/framework/json_state.h"

#include <optional>

#include "common/base/utf8.h"

namespace orvane {

namespace {

constexpr std::string_view kParamMapExpectation =
    "an array of f64 values (legacy index-based) or a map of parameter names to f64 values";

// A parameter value: a number, or null for "absent" (the writer's form for a
// value that was not finite).
Result<std::optional<double>> read_param_value(const json::Value& v) {
  if (v.type == json::Type::Null) return std::optional<double>{};
  Result<double> n = json::as_number(v, "f64");
  if (!n) return Error{n.error()};
  return std::optional<double>{*n};
}

Result<ParamMap> read_object_map(const json::Value& v) {
  ParamMap map;
  for (const json::Member& m : v.object) {
    Result<std::optional<double>> value = read_param_value(m.second);
    if (!value) return Error{value.error()};
    if (value->has_value()) {
      map.insert_or_assign(m.first, **value);
    } else {
      map.erase(m.first);
    }
  }
  return map;
}

}  // namespace

std::string state_header_prefix(std::string_view key) {
  std::string prefix = "orvane-";
  prefix += key;
  prefix += "-state-v";
  return prefix;
}

std::string_view strip_state_header(std::string_view text, std::string_view key) {
  const size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  const std::string prefix = state_header_prefix(key);
  if (text.substr(0, lf).starts_with(prefix)) return text.substr(lf + 1);
  return text;
}

Result<ParamMap> deserialize_param_map(const json::Value& v, ParamTable table) {
  if (v.type == json::Type::Object) return read_object_map(v);
  if (v.type == json::Type::Array) {
    ParamMap map;
    for (size_t i = 0; i < v.array.size(); ++i) {
      Result<std::optional<double>> value = read_param_value(v.array[i]);
      if (!value) return Error{value.error()};
      if (i < table.size() && value->has_value()) map.insert_or_assign(std::string(table[i].key()), **value);
    }
    return map;
  }
  return json::type_error(v, kParamMapExpectation);
}

Result<ParamMap> deserialize_plain_param_map(const json::Value& v) {
  if (v.type != json::Type::Object) return json::type_error(v, "a map");
  return read_object_map(v);
}

void serialize_params_field(json::Writer& writer, const ParamMap& map) {
  writer.key("params");
  writer.begin_object();
  for (const auto& [name, value] : map) {
    writer.key(name);
    writer.number(value);
  }
  writer.end_object();
}

Result<JsonParamState> read_json_param_state(const json::Value& v, ParamTable table, std::string_view expectation) {
  if (v.type != json::Type::Object) return json::type_error(v, expectation);
  JsonParamState state;
  bool have_version = false;
  bool have_params = false;
  for (const json::Member& m : v.object) {
    if (m.first == "version") {
      if (have_version) return json::duplicate_field("version", m.second.pos);
      Result<std::string> s = json::as_string(m.second, "a string");
      if (!s) return Error{s.error()};
      state.version = std::move(*s);
      have_version = true;
    } else if (m.first == "params") {
      if (have_params) return json::duplicate_field("params", m.second.pos);
      Result<ParamMap> map = deserialize_param_map(m.second, table);
      if (!map) return Error{map.error()};
      state.params = std::move(*map);
      have_params = true;
    }
  }
  return state;
}

std::string save_state_json(std::string_view key, std::string_view version, const ParamStore& store) {
  std::string out = state_header_prefix(key);
  out += version;
  out += '\n';
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(version);
  serialize_params_field(w, params_to_name_map(store));
  w.end_object();
  return out;
}

Result<json::Value> parse_state_document(std::string_view key, std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return make_error("state is not valid UTF-8");
  Result<json::Value> doc = json::parse(strip_state_header(text, key));
  if (!doc) return make_error("failed to parse plugin state: " + doc.error());
  return doc;
}

Result<JsonParamState> parse_state_json(std::string_view key, std::span<const uint8_t> bytes, ParamTable table) {
  Result<json::Value> doc = parse_state_document(key, bytes);
  if (!doc) return Error{doc.error()};
  Result<JsonParamState> state = read_json_param_state(*doc, table);
  if (!state) return make_error("failed to parse plugin state: " + state.error());
  return state;
}

bool load_state_json(std::string_view key, ParamStore& store, std::span<const uint8_t> bytes) {
  Result<JsonParamState> state = parse_state_json(key, bytes, store.table());
  if (!state) return false;
  apply_param_name_map(state->params, store);
  return true;
}

}  // namespace orvane
