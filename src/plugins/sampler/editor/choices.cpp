#include "plugins/sampler/editor/choices.h"

#include "common/dsp/filters/filter_types.h"

namespace orvane::sampler::editor {

std::vector<std::string> choice_labels(std::span<const Choice> list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Choice& c : list) out.emplace_back(c.label);
  return out;
}

std::optional<std::size_t> choice_position(std::span<const Choice> list, uint8_t code) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].code == code) return i;
  return std::nullopt;
}

std::optional<uint8_t> choice_code(std::span<const Choice> list, std::size_t position) {
  if (position >= list.size()) return std::nullopt;
  return list[position].code;
}

std::string_view choice_label(std::span<const Choice> list, uint8_t code) {
  const std::optional<std::size_t> i = choice_position(list, code);
  return i ? list[*i].label : std::string_view();
}

std::string_view mod_source_label(uint8_t code) { return code < kModSourceLabels.size() ? kModSourceLabels[code] : ""; }

std::string filter_type_text(uint8_t code) {
  return std::string(dsp::filter_type_label(dsp::filter_type_from_u8(code)));
}

}  // namespace orvane::sampler::editor
