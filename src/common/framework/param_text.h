// A parameter's value texts derived from its row's ValueFormat: what the host
// shows, what an editor writes under its control, and what typed text means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/framework/param_spec.h"

namespace orvane {

// "5.0 ms", "30%", "50.0 %", "Sine": the value as a format writes it.
std::string format_value_text(const ValueFormat& format, double value);

// The value as the row's format writes it: the host's text.
std::string param_value_text(const ParamSpec& spec, double value);

// The value as an editor shows it under its control: the row's editor
// format where it has one, else the host's text.
std::string param_display_text(const ParamSpec& spec, double value);

// The option names an editor's selector shows for a choice row (its editor
// format's, else the host's); empty for other rows.
std::vector<std::string> param_option_labels(const ParamSpec& spec);

// The value typed text stands for: white space trimmed, the row's unit
// dropped (any ASCII case, white space before it allowed), a percentage read
// as its fraction, an option's name as its index. Not clamped or snapped.
std::optional<double> param_text_value(const ParamSpec& spec, std::string_view text);

// A number typed with the row's unit in the exact letter case it is shown in
// (its lower-case spelling, "db" or "hz", taken off first), each typed any
// number of times, with white space before it: "-3 dB", "-3dBdB", "120 hz".
// Other spellings ("-3 DB") read nothing. Not clamped or snapped.
std::optional<double> param_text_value_exact(const ParamSpec& spec, std::string_view text);

// The row of `id` in a table, or none.
const ParamSpec* find_param_row(ParamTable table, uint32_t id);

// param_value_text and param_text_value of the row of `id` (a plain shortest
// number, or a number read back, for an id the table lacks).
std::string table_value_text(ParamTable table, uint32_t id, double value);
std::optional<double> table_text_value(ParamTable table, uint32_t id, std::string_view text);

}  // namespace orvane
