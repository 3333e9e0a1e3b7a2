// ZIP archives written byte by byte by the tests (entries stored, not
// compressed), so that names and checksums can be anything a hostile archive
// might hold: "../x", absolute names, a NUL inside a name, a wrong CRC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit_fixture.h"

namespace orvane::drums::testing {

struct ZipEntry {
  std::string name;  // may hold any byte; a trailing "/" makes a directory
  std::string data;
  bool wrong_crc = false;
};

inline uint32_t crc32_of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const ZipEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = crc32_of(e.data) ^ (e.wrong_crc ? 0x5A5A5A5Au : 0u);
    const auto size = static_cast<uint32_t>(e.data.size());
    const auto name_len = static_cast<uint32_t>(e.name.size());
    out += "PK\x03\x04";
    u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
    u32(out, crc), u32(out, size), u32(out, size), u16(out, name_len), u16(out, 0);
    out += e.name;
    out += e.data;
    directory += "PK\x01\x02";
    u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 0), u16(directory, 0),
        u16(directory, 0x21);
    u32(directory, crc), u32(directory, size), u32(directory, size), u16(directory, name_len);
    u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
    u32(directory, 0), u32(directory, offset);
    directory += e.name;
  }
  const auto cd_offset = static_cast<uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  u16(out, 0), u16(out, 0), u16(out, static_cast<uint32_t>(entries.size())),
      u16(out, static_cast<uint32_t>(entries.size()));
  u32(out, static_cast<uint32_t>(directory.size())), u32(out, cd_offset), u16(out, 0);
  return out;
}

// The files under root as entries named prefix + their path below root.
inline std::vector<ZipEntry> entries_of_tree(const std::filesystem::path& root, const std::string& prefix) {
  std::vector<ZipEntry> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream f(item.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out.push_back({prefix + std::filesystem::relative(item.path(), root).string(), std::move(data)});
  }
  return out;
}

// The catalogue's VUV kit as its archive holds it: the test kit under the
// folder "VUVKit", its kit file named for the variation "full" and its MIDI
// map "Midimap_full.xml". `length` frames per audio file. Without the kit
// XML it is an incomplete archive: every other file, none that names the kit.
inline std::string vuv_kit_zip(uint32_t length = 480, bool with_kit_xml = true) {
  TempDir dir;
  TwoPieceKit kit(dir, length);
  std::vector<ZipEntry> entries = entries_of_tree(dir.path() / "Kit", "VUVKit/");
  for (ZipEntry& e : entries) {
    if (e.name == "VUVKit/kit.xml") e.name = "VUVKit/VUVKit_full.xml";
    if (e.name == "VUVKit/midimap.xml") e.name = "VUVKit/Midimap_full.xml";
  }
  if (!with_kit_xml) std::erase_if(entries, [](const ZipEntry& e) { return e.name == "VUVKit/VUVKit_full.xml"; });
  entries.insert(entries.begin(), ZipEntry{"VUVKit/", ""});
  return zip_bytes(entries);
}

}  // namespace orvane::drums::testing
