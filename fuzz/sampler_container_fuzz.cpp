// Fuzzes the XML container of SFZ slots: the input is written as a container
// file beside two small SFZ files and loaded through the instrument loader.
// Any input gives an instrument or one of the loader's container errors; the
// slots' outputs stay within the bus range.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "plugins/sampler/formats/instrument_loader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sampler_container_fuzz: %s\n", what);
  std::abort();
}

const std::filesystem::path& scratch() {
  return orvane::fuzz::scratch_dir("orvane-ariax-fuzz-", [](const std::filesystem::path& d) {
    std::ofstream(d / "a.sfz") << "<group> <region> sample=*silence key=60\n";
    std::ofstream(d / "b.sfz") << "<group> <region> sample=*silence\n<region> sample=*silence\n";
    std::ofstream(d / "bad.sfz") << "#else\n";
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::sampler;
  const std::filesystem::path path = scratch() / "in.ariax";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  formats::InstrumentCache cache;
  auto loaded = formats::load_instrument_file(path, std::nullopt, cache, 48000.0f);
  if (!loaded) {
    const std::string& e = loaded.error();
    const bool known = e.starts_with("parse .ariax: ") || e.starts_with("read .ariax: ") ||
                       e == "No SFZ slots found in .ariax" || e == "Failed to load any SFZ slot from .ariax";
    if (!known) fail("an error the container does not give");
    return 0;
  }
  for (const InstrumentLayer& layer : loaded->instrument->layers)
    for (const InstrumentGroup& g : layer.groups) {
      if (g.output > 1023) fail("output bus out of range");
      for (const EngineZone& z : g.zones)
        if (z.output != g.output) fail("a zone's output differs from its slot's");
    }
  return 0;
}
