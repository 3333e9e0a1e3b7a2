// Fuzzes the preset reader on file contents (everything read_preset_file does
// after reading the bytes) and the preset name sanitiser. Any input: a preset
// or an error; a preset has the expected format and a version no newer than
// 1, and writes out as a file text that reads back to the same preset (values
// bit for bit). A sanitised name is valid UTF-8 and sanitises to itself.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base/utf8.h"
#include "common/framework/preset_files.h"

namespace {

constexpr std::string_view kFormat = "orvane-fuzzed-preset";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "preset_fuzz: %s\n", what);
  std::abort();
}

bool same(const orvane::ParamMap& a, const orvane::ParamMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || std::bit_cast<std::uint64_t>(i->second) != std::bit_cast<std::uint64_t>(j->second)) {
      return false;
    }
  }
  return true;
}

void fuzz_preset(std::string_view text) {
  auto preset = orvane::read_preset_text(text, kFormat, "fuzz input");
  if (!preset.ok()) {
    if (preset.error().empty()) fail("an empty error message");
    return;
  }
  if (preset->format != kFormat) fail("a preset of another format");
  if (preset->version > 1) fail("a preset of a newer version");
  const std::string written = orvane::preset_file_text(preset->format, preset->name, preset->state);
  auto again = orvane::read_preset_text(written, kFormat, "written preset");
  if (!again.ok()) fail("a written preset does not read back");
  if (again->name != preset->name || !same(again->state, preset->state)) fail("a written preset reads back different");
}

void fuzz_name(std::string_view text) {
  const std::string name = orvane::sanitize_preset_name(text);
  if (!orvane::is_valid_utf8(name)) fail("a sanitised name is not valid UTF-8");
  if (orvane::sanitize_preset_name(name) != name) fail("a sanitised name changes when sanitised again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz_preset(text);
  fuzz_name(text);
  return 0;
}
