// Fuzzes the RIFF LIST walkers and the byte reader under them. Any input:
// both walkers return a value or one of their error texts; a name is valid
// UTF-8 and no longer than 256 bytes could make; samples never outnumber half
// the body. The byte reader, driven by the input's own bytes, moves only
// forward, by exactly what a read returns, and a failed read moves nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/base/utf8.h"
#include "common/formats/byte_reader.h"
#include "common/formats/riff.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "riff_fuzz: %s\n", what);
  std::abort();
}

void check_walk_error(const std::string& error) {
  if (error != "Unexpected EOF" && error != "Unexpected EOF reading fourcc") fail("unknown walk error");
}

void fuzz_walkers(std::span<const std::uint8_t> body) {
  auto name = orvane::dsp::read_info_name(body);
  if (name.ok()) {
    if (!orvane::is_valid_utf8(*name)) fail("name is not valid UTF-8");
    if (name->size() > 256 * 3) fail("name longer than 256 replaced bytes");  // U+FFFD is 3 bytes
  } else {
    check_walk_error(name.error());
  }
  auto samples = orvane::dsp::read_smpl_samples(body);
  if (samples.ok()) {
    if (samples->size() > body.size() / 2) fail("more samples than bytes allow");
  } else {
    check_walk_error(samples.error());
  }
}

void fuzz_reader(std::span<const std::uint8_t> data) {
  orvane::dsp::ByteReader reader(data);
  // Each input byte is one read: the low two bits choose the kind, the rest a
  // length for the byte and string reads.
  for (const std::uint8_t op : data) {
    const std::size_t before = reader.position();
    const std::size_t n = op >> 2;
    std::size_t wanted = 0;
    bool ok = false;
    switch (op & 3) {
      case 0: {
        auto r = reader.read_u16_le();
        wanted = 2;
        ok = r.ok();
        if (!ok && r.error() != "Unexpected EOF") fail("u16 error text");
        break;
      }
      case 1: {
        auto r = reader.read_u32_le();
        wanted = 4;
        ok = r.ok();
        if (!ok && r.error() != "Unexpected EOF") fail("u32 error text");
        break;
      }
      case 2: {
        auto r = reader.read_bytes(n);
        wanted = n;
        ok = r.ok();
        if (ok && (r->size() != n || r->data() != data.data() + before)) fail("read_bytes view");
        if (!ok && r.error() != "Unexpected EOF") fail("read_bytes error text");
        break;
      }
      default: {
        auto r = reader.read_fixed_string(n);
        wanted = n;
        ok = r.ok();
        if (ok && (!orvane::is_valid_utf8(*r) || r->find('\0') != std::string::npos)) fail("fixed string text");
        if (!ok && r.error() != "Unexpected EOF") fail("read_fixed_string error text");
        break;
      }
    }
    const std::size_t remaining = data.size() - before;
    if (ok != (wanted <= remaining)) fail("read outcome does not match the bytes left");
    if (reader.position() != (ok ? before + wanted : before)) fail("position after a read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  fuzz_walkers(bytes);
  fuzz_reader(bytes);
  return 0;
}
