#include "plugins/random/plugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/base/json.h"
#include "common/framework/json_state.h"
#include "common/framework/param_text.h"
#include "common/framework/preset_actions.h"
#include "common/framework/unit_text.h"
#include "common/framework/value_text.h"

namespace orvane::random {

namespace {

// Enumerations for the host, so stepped; the store keeps whole numbers. The
// lengths are named options; the notes' names are written and read in code
// (format_param_value, parse_param_text).
constexpr ParamSpec kRows[] = {
    {"Note length", "Random", 0.0, 7.0, 5.0, 0.0, kParamEnum, kNoteLength, value_format::choices(kLengthNames)},
    {"Pause length", "Random", 0.0, 7.0, 5.0, 0.0, kParamEnum, kPauseLength, value_format::choices(kLengthNames)},
    {"Lowest note", "Random", 0.0, 127.0, 48.0, 0.0, kParamEnum, kLowestNote},
    {"Highest note", "Random", 0.0, 127.0, 72.0, 0.0, kParamEnum, kHighestNote},
};

constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

ParamTable random_param_table() { return kRows; }

std::string note_name(double value) {
  const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 255.0);
  const auto n = static_cast<int>(clamped);
  return std::string(kNoteNames[n % 12]) + std::to_string(n / 12 - 1);
}

std::string format_param_value(uint32_t id, double v) {
  if (id == kNoteLength || id == kPauseLength) return table_value_text(kRows, id, v);
  return note_name(v);
}

namespace {

// "C#4", "c4", "Db3", "C-1": a letter, an optional sharp or flat, a signed
// octave; none when outside 0..127.
std::optional<double> parse_note_name(std::string_view s) {
  if (s.empty()) return std::nullopt;
  static constexpr int kLetter[] = {9, 11, 0, 2, 4, 5, 7};  // a..g
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  if (c < 'a' || c > 'g') return std::nullopt;
  int pitch = kLetter[c - 'a'];
  s.remove_prefix(1);
  if (!s.empty() && s[0] == '#') {
    ++pitch;
    s.remove_prefix(1);
  } else if (!s.empty() && (s[0] == 'b' || s[0] == 'B') && s.size() > 1) {
    --pitch;
    s.remove_prefix(1);
  }
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 2) return std::nullopt;
  int octave = 0;
  for (char d : s) {
    if (d < '0' || d > '9') return std::nullopt;
    octave = octave * 10 + (d - '0');
  }
  if (negative) octave = -octave;
  const int note = (octave + 1) * 12 + pitch;
  if (note < 0 || note > 127) return std::nullopt;
  return static_cast<double>(note);
}

}  // namespace

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  if (id == kNoteLength || id == kPauseLength) return table_text_value(kRows, id, text);
  const std::string_view t = trim_text(text);
  if (auto note = parse_note_name(t)) return note;
  return parse_number_with_unit(t);
}

std::string save_state(const RandomShared& shared) { return save_state_json(kKey, "0.1.0", shared.params); }

bool load_state(RandomShared& shared, std::span<const uint8_t> bytes) {
  Result<json::Value> doc = parse_state_document(kKey, bytes);
  if (!doc || doc->type != json::Type::Object) return false;
  // Its own form only: "params" is an object of names, never the array of
  // values by row that older plug-ins wrote.
  for (const json::Member& m : doc->object)
    if (m.first == "params" && m.second.type != json::Type::Object) return false;
  Result<JsonParamState> state = read_json_param_state(*doc, shared.params.table());
  if (!state) return false;
  apply_param_name_map(state->params, shared.params);
  return true;
}

Result<void> save_preset(const RandomShared& shared, const std::filesystem::path& path) {
  return save_param_preset(shared.params, kPresetFormat, path);
}

Result<void> load_preset(RandomShared& shared, const std::filesystem::path& path) {
  return load_param_preset(shared.params, kPresetFormat, path);
}

}  // namespace orvane::random
