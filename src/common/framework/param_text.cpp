#include "common/framework/param_text.h"

#include "common/base/text.h"
#include "common/framework/value_text.h"

namespace orvane {

std::string param_value_text(const ParamSpec& spec, double value) {
  const ValueFormat& f = spec.format;
  const double v = f.single_precision ? static_cast<double>(static_cast<float>(value)) : value;
  switch (f.kind) {
    case ValueKind::Choice:
      if (f.names.empty()) break;
      return std::string(f.names[choice_index(value, static_cast<uint32_t>(f.names.size() - 1))]);
    case ValueKind::Percent:
      if (f.decimals < 0) {
        std::string text = format_percent(v);
        text.pop_back();  // its "%": the unit follows
        return text + std::string(f.unit);
      }
      return format_fixed(v * 100.0, f.decimals) + std::string(f.unit);
    case ValueKind::Number: break;
  }
  return (f.decimals < 0 ? format_shortest(v) : format_fixed(v, f.decimals)) + std::string(f.unit);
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
    case ValueKind::Number: break;
  }
  return parse_number_with_unit(text, unit);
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
