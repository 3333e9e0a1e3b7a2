#include "common/framework/param_text.h"

#include <cmath>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/value_text.h"

namespace orvane {

namespace {

std::string choice_text(const ValueFormat& f, double value) {
  if (f.unnamed == Unnamed::Held)
    return std::string(f.names[choice_index(value, static_cast<uint32_t>(f.names.size() - 1))]);
  const int32_t n = saturating_round<int32_t>(value);
  if (n >= 0 && static_cast<size_t>(n) < f.names.size() && !f.names[static_cast<size_t>(n)].empty())
    return std::string(f.names[static_cast<size_t>(n)]);
  return f.unnamed == Unnamed::Last ? std::string(f.names.back()) : format_number(value, 0);
}

std::string number_text(const ValueFormat& f, double v) {
  if (f.spelled_non_finite && !std::isfinite(v)) return format_number(v, 0);
  return f.decimals < 0 ? format_shortest(v) : format_fixed(v, f.decimals);
}

}  // namespace

std::string format_value_text(const ValueFormat& f, double value) {
  const double v = f.single_precision ? static_cast<double>(static_cast<float>(value)) : value;
  switch (f.kind) {
    case ValueKind::Choice:
      if (f.names.empty()) break;
      return choice_text(f, value);
    case ValueKind::Percent:
      if (f.decimals < 0) {
        std::string text = format_percent(v);
        text.pop_back();  // its "%": the unit follows
        return text + std::string(f.unit);
      }
      return format_fixed(v * 100.0, f.decimals) + std::string(f.unit);
    case ValueKind::Hertz:
      // The kilohertz are divided at the value's own precision, as it is shown.
      if (!(std::fabs(v) < 1000.0)) {
        const double khz = f.single_precision ? static_cast<double>(static_cast<float>(v) / 1000.0f) : v / 1000.0;
        return format_fixed(khz, f.decimals) + " kHz";
      }
      return format_fixed(v, 0) + " Hz";
    case ValueKind::Number: break;
  }
  return number_text(f, v) + std::string(f.unit);
}

std::string param_value_text(const ParamSpec& spec, double value) { return format_value_text(spec.format, value); }

std::string param_display_text(const ParamSpec& spec, double value) {
  return format_value_text(spec.shown_format(), value);
}

std::vector<std::string> param_option_labels(const ParamSpec& spec) {
  const ValueFormat& f = spec.shown_format();
  if (f.kind != ValueKind::Choice) return {};
  return std::vector<std::string>(f.names.begin(), f.names.end());
}

std::optional<double> param_text_value(const ParamSpec& spec, std::string_view text) {
  const ValueFormat& f = spec.format;
  const std::string_view unit = trim_unicode_white_space(f.unit);
  switch (f.kind) {
    case ValueKind::Choice: return parse_choice_text(text, f.names);
    case ValueKind::Percent: {
      const std::optional<double> number = parse_number_with_unit(text, unit);
      if (!number) return std::nullopt;
      const bool typed_percent = f.bare_percent || trim_unicode_white_space(text).ends_with(unit);
      return typed_percent ? *number / 100.0 : *number;
    }
    case ValueKind::Hertz: {
      const std::string_view trimmed = trim_unicode_white_space(text);
      if (ascii_lower(trimmed).ends_with("khz")) {
        const std::optional<double> khz = parse_number_with_unit(trimmed, "kHz");
        if (khz) return *khz * 1000.0;
        return std::nullopt;
      }
      return parse_number_with_unit(trimmed, "Hz");
    }
    case ValueKind::Number: break;
  }
  return parse_number_with_unit(text, unit);
}

std::optional<double> param_text_value_exact(const ParamSpec& spec, std::string_view text) {
  text = trim_unicode_white_space(text);
  const std::string_view unit = trim_unicode_white_space(spec.format.unit);
  const std::string lower = ascii_lower(unit);
  if (lower != unit) text = strip_suffixes(text, lower);
  return parse_decimal(trim_unicode_white_space(strip_suffixes(text, unit)), false);
}

const ParamSpec* find_param_row(ParamTable table, uint32_t id) {
  if (id < table.size() && table[id].id == id) return &table[id];
  for (const ParamSpec& spec : table)
    if (spec.id == id) return &spec;
  return nullptr;
}

std::string table_value_text(ParamTable table, uint32_t id, double value) {
  if (const ParamSpec* spec = find_param_row(table, id)) return param_value_text(*spec, value);
  return format_shortest(value);
}

std::optional<double> table_text_value(ParamTable table, uint32_t id, std::string_view text) {
  if (const ParamSpec* spec = find_param_row(table, id)) return param_text_value(*spec, text);
  return parse_number_with_unit(text, "");
}

}  // namespace orvane
