// Fuzzes the kick's preset reader: any text gives a kit state or one of the
// editor's error texts, never a crash.
#include <cstdint>
#include <string_view>

#include "plugins/kick/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvane::kick::kick_preset_parse(text, "fuzz.opreset");
  return 0;
}
