// Fuzzes the drum sampler's three XML readers (kit, instrument, MIDI map) on
// one text: the first byte picks the reader, the rest is the file's text as
// read_xml_text would give it. Any input gives records or an error; a kit's
// channels are numbered in order and every audio path is valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base/text.h"
#include "common/base/utf8.h"
#include "plugins/drums/kit_files.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "drums_xml_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::drums;
  if (size == 0) return 0;
  const std::string text = orvane::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  switch (data[0] % 3) {
    case 0: {
      KitResult<DrumKit> kit = read_kit_text(text);
      if (!kit) {
        if (kit.error().kind != KitLoadError::Kind::Xml) fail("a text error that is not an XML error");
        break;
      }
      for (std::size_t i = 0; i < kit->channels.size(); ++i)
        if (kit->channels[i].index != i) fail("channel numbered out of order");
      break;
    }
    case 1: {
      KitResult<std::vector<KitSample>> samples = read_instrument_text(text, "/kits/Demo/Kick/kick.xml", "/kits/Demo");
      if (!samples) {
        if (!samples.error().message.starts_with("/kits/Demo/Kick/kick.xml: ")) fail("error without the path");
        break;
      }
      for (const KitSample& s : *samples)
        for (const KitAudioFile& a : s.audio_files)
          if (!orvane::is_valid_utf8(a.path)) fail("audio path not UTF-8");
      break;
    }
    default: (void)read_midimap_text(text); break;
  }
  return 0;
}
