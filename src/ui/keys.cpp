#include "ui/keys.h"

#include <cstddef>

namespace orvane::ui {

namespace {

#define ORVANE_NAME_ENTRY(name) #name,
constexpr std::string_view kCodeNames[] = {ORVANE_KEY_CODES(ORVANE_NAME_ENTRY)};
constexpr std::string_view kNamedKeyNames[] = {ORVANE_NAMED_KEYS(ORVANE_NAME_ENTRY)};
#undef ORVANE_NAME_ENTRY

}  // namespace

std::string_view code_name(Code code) { return kCodeNames[static_cast<size_t>(code)]; }
std::string_view named_key_name(NamedKey key) { return kNamedKeyNames[static_cast<size_t>(key)]; }

}  // namespace orvane::ui
