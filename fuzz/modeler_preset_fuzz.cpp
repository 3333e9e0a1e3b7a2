// Fuzzes the modeler's preset reader: any text parses or fails; a record that
// parsed writes a preset text that parses back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/modeler/presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::modeler;
  auto state = modeler_preset_parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (!state) return 0;
  const std::string first = modeler_preset_text(*state);
  auto again = modeler_preset_parse(first, "fuzz");
  if (!again || modeler_preset_text(*again) != first) {
    std::fprintf(stderr, "modeler_preset_fuzz: a written preset does not read back the same:\n%s\n", first.c_str());
    std::abort();
  }
  return 0;
}
