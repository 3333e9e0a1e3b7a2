// The static description of one automatable parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "clap/clap.h"

namespace orvane {

// How a parameter's value reads as text, and how typed text reads back
// (param_text.h derives both, for the host and the editor alike).
enum class ValueKind : uint8_t {
  Number,   // the value, then `unit`: "5.0 ms", "375 ms", "0.50"
  Percent,  // a 0..1 value as a percentage, then `unit`: "30%", "50.0 %"
  Choice,   // the name of option round(value): "Off", "Sine"
  Hertz,    // a frequency: below 1 kHz whole hertz ("440 Hz"), from there kilohertz
            // with `decimals` ("1.25 kHz"); `unit` is not used
};

// What a Choice shows for a value whose rounded index names no option (out
// of range, or an empty name).
enum class Unnamed : uint8_t {
  Held,      // the nearest option: below zero the first, past the end the last
  AsNumber,  // the value itself with no decimals ("4.5" shows "4", NaN "NaN")
  Last,      // the last option
};

struct ValueFormat {
  ValueKind kind = ValueKind::Number;
  // Digits after the point; below zero, the shortest text that reads back
  // (for Percent, with the product × 100 rounded to nine decimals first).
  int8_t decimals = -1;
  // Written after the number with its separator (" ms", "%", "\xC2\xB0");
  // typed, it may be left out or written in any ASCII case.
  std::string_view unit = {};
  // Choice: option i's name, typed in any ASCII case; a number is read too.
  std::span<const std::string_view> names = {};
  // The value is shown as the engine keeps it, in single precision.
  bool single_precision = false;
  // Percent: a number typed without "%" is a percentage too (else a 0..1
  // fraction as typed).
  bool bare_percent = false;
  // Number: NaN and the infinities spelled "NaN", "inf" and "-inf" (before
  // the unit) instead of the C library's "nan".
  bool spelled_non_finite = false;
  // Choice: what an index without a name shows.
  Unnamed unnamed = Unnamed::Held;

  constexpr ValueFormat in_single_precision() const {
    ValueFormat f = *this;
    f.single_precision = true;
    return f;
  }
  constexpr ValueFormat spelling_non_finite() const {
    ValueFormat f = *this;
    f.spelled_non_finite = true;
    return f;
  }
  constexpr ValueFormat showing_unnamed(Unnamed how) const {
    ValueFormat f = *this;
    f.unnamed = how;
    return f;
  }
};

// The value formats tables are written with.
namespace value_format {
// format_fixed(value, decimals) + unit ("5.0 ms"; unit "" gives "0.50").
constexpr ValueFormat fixed(int decimals, std::string_view unit = {}) {
  ValueFormat f;
  f.decimals = static_cast<int8_t>(decimals);
  f.unit = unit;
  return f;
}
// The shortest text of the value + unit ("375 ms", "8").
constexpr ValueFormat shortest(std::string_view unit = {}) {
  ValueFormat f;
  f.unit = unit;
  return f;
}
// The percentage of a 0..1 value with the given decimals (below zero: the
// shortest, "12.5%") + unit.
constexpr ValueFormat percent(int decimals = -1, std::string_view unit = "%") {
  ValueFormat f = fixed(decimals, unit);
  f.kind = ValueKind::Percent;
  return f;
}
// percent, with a number typed without "%" read as a percentage ("30" is 0.3).
constexpr ValueFormat percent_typed(int decimals, std::string_view unit = "%") {
  ValueFormat f = percent(decimals, unit);
  f.bare_percent = true;
  return f;
}
// A frequency in Hz or kHz, the kilohertz with the given decimals.
constexpr ValueFormat hertz(int kilohertz_decimals) {
  ValueFormat f = fixed(kilohertz_decimals);
  f.kind = ValueKind::Hertz;
  return f;
}
constexpr ValueFormat choices(std::span<const std::string_view> names) {
  ValueFormat f;
  f.kind = ValueKind::Choice;
  f.names = names;
  return f;
}
}  // namespace value_format

struct ParamSpec {
  // The stable key of the value in saved states and presets: renaming it
  // loses every stored value, so a new display text goes in `label`.
  std::string_view name;
  std::string_view module;  // group shown by hosts ("Band 1", "Global")
  double min;
  double max;                   // never below min
  double default_value;         // need not lie on the step grid
  double step;                  // 0 means continuous
  uint32_t flags;               // CLAP parameter flags
  uint16_t id;                  // CLAP id and index into the store's value array
  ValueFormat format = {};      // value texts (plain shortest numbers when not given)
  std::string_view label = {};  // the name hosts and editors show; `name` when empty
  // The name under the editor's control where the host's is too long for it
  // ("Th" for "Band 1 Threshold"); the display name when empty.
  std::string_view short_label = {};
  // The text an editor shows under its control where it differs from the
  // host's (a bare host number shown with its unit, a shorter option name);
  // `format` when not given.
  std::optional<ValueFormat> editor_format = std::nullopt;

  constexpr std::string_view key() const { return name; }
  constexpr std::string_view display_name() const { return label.empty() ? name : label; }
  constexpr std::string_view editor_label() const { return short_label.empty() ? display_name() : short_label; }
  constexpr const ValueFormat& shown_format() const { return editor_format ? *editor_format : format; }
};

// The rows of a plug-in, in the order the host enumerates them. Ids are unique
// but need not follow the row order or leave no gaps.
using ParamTable = std::span<const ParamSpec>;

// Flags most rows carry.
inline constexpr uint32_t kParamAutomatable = CLAP_PARAM_IS_AUTOMATABLE;
inline constexpr uint32_t kParamStepped = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
inline constexpr uint32_t kParamEnum = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
// A stepped row with a single value (kept in states for their shape): a host
// control over it would have a zero range, so hosts neither show nor set it.
inline constexpr uint32_t kParamSingleValue = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY;

}  // namespace orvane
