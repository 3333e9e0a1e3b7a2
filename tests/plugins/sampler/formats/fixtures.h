// Writers of instrument fixtures for the format tests and benchmarks: WAV
// files, SF2 sound fonts built chunk by chunk, and SFZ trees in a scratch
// directory.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sampler::fixtures {

namespace fs = std::filesystem;

// A scratch directory removed with the object.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-formats-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(std::string_view name) const { return path / name; }
};

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put_u16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put_u32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A 16-bit PCM WAV of the interleaved frames.
inline std::string wav16(const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate) {
  std::string out = "RIFF";
  const auto data = static_cast<uint32_t>(interleaved.size() * 2);
  put_u32(out, 36 + data);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, channels);
  put_u32(out, rate);
  put_u32(out, rate * channels * 2);
  put_u16(out, channels * 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data);
  for (int16_t s : interleaved) put_u16(out, static_cast<uint16_t>(s));
  return out;
}

// A mono sine of `frames` frames at `rate`, amplitude 0.5.
inline std::string sine_wav(double freq, uint32_t frames, uint32_t rate) {
  std::vector<int16_t> s(frames);
  for (uint32_t i = 0; i < frames; ++i)
    s[i] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * freq * i / rate)));
  return wav16(s, 1, rate);
}

// ---- SF2 ----

inline std::string chunk(std::string_view id, std::string_view data) {
  std::string out(id);
  put_u32(out, static_cast<uint32_t>(data.size()));
  out += data;
  return out;
}
inline std::string list(std::string_view type, std::string_view body) { return chunk("LIST", std::string(type) + std::string(body)); }
inline std::string name20(std::string_view name) {
  std::string n(name.substr(0, 20));
  n.resize(20, '\0');
  return n;
}

struct Sf2Gen {
  uint16_t op;
  uint16_t amount;
};
inline uint16_t range(uint8_t lo, uint8_t hi) { return static_cast<uint16_t>(lo | (hi << 8)); }
struct Sf2Mod {
  uint16_t source, destination;
  int16_t amount;
};
struct Sf2Zone {
  std::vector<Sf2Gen> gens;
  std::vector<Sf2Mod> mods;
};
struct Sf2Sample {
  std::string name;
  uint32_t start, end, loop_start, loop_end, rate;
  uint8_t pitch = 60;
  int8_t correction = 0;
  uint16_t link = 0, type = 1;
};
struct Sf2Preset {
  std::string name;
  uint16_t preset = 0, bank = 0;
  std::vector<Sf2Zone> zones;
};
struct Sf2Instrument {
  std::string name;
  std::vector<Sf2Zone> zones;
};

// A whole sound font: pool, optional sm24 bytes, presets, instruments and
// sample headers (terminal records added here).
struct Sf2Font {
  std::string bank_name = "Test Bank";
  std::vector<int16_t> pool;
  std::string sm24;
  std::vector<Sf2Preset> presets;
  std::vector<Sf2Instrument> instruments;
  std::vector<Sf2Sample> samples;

  std::string bytes() const {
    std::string phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    auto zones_out = [](const std::vector<Sf2Zone>& zones, std::string& bag, std::string& gen, std::string& mod,
                        uint32_t& gi, uint32_t& mi) {
      for (const Sf2Zone& z : zones) {
        put_u16(bag, gi);
        put_u16(bag, mi);
        for (const Sf2Gen& g : z.gens) {
          put_u16(gen, g.op);
          put_u16(gen, g.amount);
          ++gi;
        }
        for (const Sf2Mod& m : z.mods) {
          put_u16(mod, m.source);
          put_u16(mod, m.destination);
          put_u16(mod, static_cast<uint16_t>(m.amount));
          put_u16(mod, 0);
          put_u16(mod, 0);
          ++mi;
        }
      }
    };
    uint32_t pb = 0, pg = 0, pm = 0, ib = 0, ig = 0, im = 0;
    for (const Sf2Preset& p : presets) {
      phdr += name20(p.name);
      put_u16(phdr, p.preset);
      put_u16(phdr, p.bank);
      put_u16(phdr, pb);
      phdr += std::string(12, '\0');
      zones_out(p.zones, pbag, pgen, pmod, pg, pm);
      pb += static_cast<uint32_t>(p.zones.size());
    }
    phdr += name20("EOP");
    put_u16(phdr, 0);
    put_u16(phdr, 0);
    put_u16(phdr, pb);
    phdr += std::string(12, '\0');
    put_u16(pbag, pg);
    put_u16(pbag, pm);
    pgen += std::string(4, '\0');
    pmod += std::string(10, '\0');
    for (const Sf2Instrument& i : instruments) {
      inst += name20(i.name);
      put_u16(inst, ib);
      zones_out(i.zones, ibag, igen, imod, ig, im);
      ib += static_cast<uint32_t>(i.zones.size());
    }
    inst += name20("EOI");
    put_u16(inst, ib);
    put_u16(ibag, ig);
    put_u16(ibag, im);
    igen += std::string(4, '\0');
    imod += std::string(10, '\0');
    for (const Sf2Sample& s : samples) {
      shdr += name20(s.name);
      for (uint32_t v : {s.start, s.end, s.loop_start, s.loop_end, s.rate}) put_u32(shdr, v);
      shdr.push_back(static_cast<char>(s.pitch));
      shdr.push_back(static_cast<char>(s.correction));
      put_u16(shdr, s.link);
      put_u16(shdr, s.type);
    }
    shdr += name20("EOS") + std::string(26, '\0');
    std::string smpl;
    for (int16_t v : pool) put_u16(smpl, static_cast<uint16_t>(v));
    std::string sdta = chunk("smpl", smpl);
    if (!sm24.empty()) sdta += chunk("sm24", sm24);
    const std::string body = list("INFO", chunk("ifil", std::string("\2\0\1\0", 4)) + chunk("INAM", bank_name + '\0')) +
                             list("sdta", sdta) +
                             list("pdta", chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) +
                                              chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                                              chunk("imod", imod) + chunk("igen", igen) + chunk("shdr", shdr));
    std::string out = "RIFF";
    put_u32(out, static_cast<uint32_t>(4 + body.size()));
    out += "sfbk";
    out += body;
    return out;
  }
};

// Generator numbers used by the fixtures.
inline constexpr uint16_t kGenPan = 17, kGenInstrument = 41, kGenKeyRange = 43, kGenVelRange = 44,
                          kGenAttenuation = 48, kGenCoarseTune = 51, kGenSampleModes = 54, kGenSampleId = 53,
                          kGenModLfoToPitch = 5, kGenStartOffset = 0;

}  // namespace orvane::sampler::fixtures
