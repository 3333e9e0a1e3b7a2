// Fuzzes the equalizer's preset load on file contents (everything
// eq_preset_load does after reading the bytes). Any input: the reader's error
// with every value and the change counter untouched, or a preset whose load
// leaves every value finite and inside its row; a preset written from those
// values loads back to the same values bit for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/preset_files.h"
#include "plugins/equalizer/params.h"
#include "plugins/equalizer/presets.h"

namespace {

using namespace orvane::equalizer;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "eq_preset_fuzz: %s\n", what);
  std::abort();
}

bool same_values(const EqShared& a, const EqShared& b) {
  for (const orvane::ParamSpec& row : eq_param_table()) {
    if (std::bit_cast<std::uint64_t>(a.params.get(row.id)) != std::bit_cast<std::uint64_t>(b.params.get(row.id))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto preset = orvane::read_preset_text(text, kEqPresetFormat, "fuzz input");
  if (!preset.ok()) {
    if (preset.error().empty()) fail("an empty error message");
    return 0;
  }
  EqShared loaded;
  eq_apply_preset(loaded, *preset);
  if (loaded.change_counter.load() != 2) fail("a load did not move the change counter once");
  for (const orvane::ParamSpec& row : eq_param_table()) {
    const double v = loaded.params.get(row.id);
    if (!std::isfinite(v) || v < row.min || v > row.max) fail("a loaded value lies outside its row");
  }
  const std::string written = eq_preset_text(loaded);
  auto again = orvane::read_preset_text(written, kEqPresetFormat, "written preset");
  if (!again.ok()) fail("a written preset does not read");
  if (again->name.has_value() || again->state.size() != kEqParamCount) fail("a written preset is not all 526 values");
  EqShared reloaded;
  eq_apply_preset(reloaded, *again);
  if (!same_values(loaded, reloaded)) fail("a written preset loads back different");
  return 0;
}
