#include "plugins/stereo/shared_state.h"

#include <algorithm>
#include <cmath>

#include "common/base/file_read.h"
#include "common/base/utf8.h"
#include "common/framework/json_state.h"
#include "common/framework/preset_files.h"

namespace orvane::stereo {

namespace {

constexpr std::string_view kKey = "stereo";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kStateFields[] = {"version", "params", "sections"};
constexpr std::string_view kSwitchFields[] = {"gain", "delay", "character"};
constexpr std::string_view kEnvelopeFields[] = {"format", "version", "name", "state"};

void write_record(json::Writer& w, const StereoShared& shared) {
  const SectionSwitches s = shared.switches();
  w.begin_object();
  w.key("version");
  w.string(kVersion);
  serialize_params_field(w, params_to_name_map(shared.params));
  w.key("sections");
  w.begin_object();
  w.key("gain");
  w.boolean(s.gain);
  w.key("delay");
  w.boolean(s.delay);
  w.key("character");
  w.boolean(s.character);
  w.end_object();
  w.end_object();
}

// X2 never stays below X1: raised to it within X2's range and grid.
void keep_crossovers_in_order(ParamStore& store) {
  if (store.get(kX1) > store.get(kX2)) set_param(store, kX2, store.get(kX1), false);
}

}  // namespace

SectionSwitches StereoShared::switches() const {
  return {gain_on.load(std::memory_order_relaxed), delay_on.load(std::memory_order_relaxed),
          character_on.load(std::memory_order_relaxed)};
}

void StereoShared::set_switches(const SectionSwitches& s) {
  gain_on.store(s.gain, std::memory_order_relaxed);
  delay_on.store(s.delay, std::memory_order_relaxed);
  character_on.store(s.character, std::memory_order_relaxed);
}

void write_scope(ScopeSnapshot& scope, const float* left, const float* right, uint32_t frames) {
  const uint64_t seq = scope.sequence.load(std::memory_order_relaxed);
  scope.sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const uint32_t count = std::min(frames, kScopePoints);
  const uint32_t step = std::max<uint32_t>(1, count == 0 ? 1 : frames / count);
  float peak = 0.0f;
  for (uint32_t i = 0; i < kScopePoints; ++i) {
    float l = 0.0f, r = 0.0f;
    if (i < count) {
      const uint32_t at = std::min(i * step, frames - 1);
      l = std::isfinite(left[at]) ? std::clamp(left[at], -1.0f, 1.0f) : 0.0f;
      r = std::isfinite(right[at]) ? std::clamp(right[at], -1.0f, 1.0f) : 0.0f;
      peak = std::max({peak, std::abs(l), std::abs(r)});
    }
    scope.left[i].store(l, std::memory_order_relaxed);
    scope.right[i].store(r, std::memory_order_relaxed);
  }
  scope.count.store(count, std::memory_order_relaxed);
  scope.peak.store(peak, std::memory_order_relaxed);
  scope.sequence.store(seq + 2, std::memory_order_release);
}

bool read_scope(const ScopeSnapshot& scope, ScopeData& out, int attempts) {
  for (int a = 0; a < attempts; ++a) {
    const uint64_t before = scope.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    out.count = static_cast<uint32_t>(scope.count.load(std::memory_order_relaxed));
    out.peak = scope.peak.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < kScopePoints; ++i) {
      out.left[i] = scope.left[i].load(std::memory_order_relaxed);
      out.right[i] = scope.right[i].load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (scope.sequence.load(std::memory_order_relaxed) == before) {
      out.sequence = before;
      return true;
    }
  }
  return false;
}

Result<SectionSwitches> deserialize_section_switches(const json::Value& v) {
  SectionSwitches s;
  bool* fields[] = {&s.gain, &s.delay, &s.character};
  Result<std::vector<bool>> read = json::read_record(v, kSwitchFields, 0, "struct SectionSwitches",
                                                     [&](size_t i, const json::Value& item) -> Result<bool> {
                                                       Result<bool> b = json::as_bool(item, "a boolean");
                                                       if (!b) return Error{b.error()};
                                                       *fields[i] = *b;
                                                       return true;
                                                     });
  if (!read) return Error{read.error()};
  return s;
}

Result<StereoPluginState> deserialize_stereo_plugin_state(const json::Value& v) {
  StereoPluginState state;
  Result<std::vector<bool>> read = json::read_record(
      v, kStateFields, 0, "struct PluginState", [&](size_t i, const json::Value& item) -> Result<bool> {
        if (i == 0) {
          Result<std::string> version = json::as_string(item, "a string");
          if (!version) return Error{version.error()};
          state.version = std::move(*version);
        } else if (i == 1) {
          Result<ParamMap> map = deserialize_param_map(item, stereo_param_table());
          if (!map) return Error{map.error()};
          state.params = std::move(*map);
        } else {
          Result<SectionSwitches> switches = deserialize_section_switches(item);
          if (!switches) return Error{switches.error()};
          state.sections = *switches;
        }
        return true;
      });
  if (!read) return Error{read.error()};
  return state;
}

std::string stereo_save_state(const StereoShared& shared) {
  std::string out = state_header_prefix(kKey);
  out += kVersion;
  out += '\n';
  json::Writer w(out);
  write_record(w, shared);
  return out;
}

bool stereo_load_state(StereoShared& shared, std::span<const uint8_t> bytes) {
  Result<json::Value> doc = parse_state_document(kKey, bytes);
  if (!doc) return false;
  Result<StereoPluginState> state = deserialize_stereo_plugin_state(*doc);
  if (!state) return false;
  apply_param_name_map(state->params, shared.params);
  shared.set_switches(state->sections);
  return true;
}

Result<void> stereo_preset_save(const StereoShared& shared, const std::filesystem::path& path) {
  const std::string out =
      preset_file_text_with(kPresetFormat, std::nullopt, [&](json::Writer& w) { write_record(w, shared); });
  Result<void> written = replace_file_atomically(path, out);
  if (!written) return make_error("failed to write " + path.string() + ": " + written.error());
  return {};
}

// A preset is a JSON document of a few kilobytes; anything near this size is
// not one, and is refused before it is read.
constexpr uint64_t kMaxPresetFileBytes = uint64_t{16} << 20;

Result<void> stereo_preset_load(StereoShared& shared, const std::filesystem::path& path) {
  const std::string where = path.string();
  Result<std::string> text = read_regular_file(path, kMaxPresetFileBytes);
  if (!text) return make_error("failed to read " + where + ": " + text.error());
  if (!is_valid_utf8(*text)) return make_error("failed to read " + where + ": stream did not contain valid UTF-8");
  Result<json::Value> doc = json::parse(*text);
  if (!doc) return make_error("failed to parse " + where + ": " + doc.error());

  std::string format;
  uint64_t version = 0;
  StereoPluginState state;
  Result<std::vector<bool>> read = json::read_record(
      *doc, kEnvelopeFields, 4, "struct PresetEnvelope", [&](size_t i, const json::Value& item) -> Result<bool> {
        switch (i) {
          case 0: {
            Result<std::string> s = json::as_string(item, "a string");
            if (!s) return Error{s.error()};
            format = std::move(*s);
            break;
          }
          case 1: {
            Result<uint64_t> n = json::as_u64(item, "u32");
            if (!n) return Error{n.error()};
            version = *n;
            break;
          }
          case 2:
            if (item.type != json::Type::Null && item.type != json::Type::String) {
              return json::type_error(item, "option");
            }
            break;
          default: {
            Result<StereoPluginState> s = deserialize_stereo_plugin_state(item);
            if (!s) return Error{s.error()};
            state = std::move(*s);
          }
        }
        return true;
      });
  if (!read) return make_error("failed to parse " + where + ": " + read.error());
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    if (!(*read)[i])
      return make_error("failed to parse " + where + ": missing field `" + std::string(kEnvelopeFields[i]) + "`");
  }
  if (format != kPresetFormat) {
    return make_error("unsupported preset format '" + format + "': expected '" + std::string(kPresetFormat) + "'");
  }
  if (version > 1) {
    return make_error("unsupported preset version " + std::to_string(version) + ": current version is 1");
  }
  apply_param_name_map(state.params, shared.params);
  keep_crossovers_in_order(shared.params);
  shared.set_switches(state.sections);
  notify_values_reloaded(shared.params);
  return {};
}

}  // namespace orvane::stereo
