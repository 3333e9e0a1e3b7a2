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
inline std::string list(std::string_view type, std::string_view body) {
  return chunk("LIST", std::string(type) + std::string(body));
}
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
inline constexpr uint16_t kGenPan = 17, kGenInstrument = 41, kGenKeyRange = 43, kGenVelRange = 44, kGenAttenuation = 48,
                          kGenCoarseTune = 51, kGenSampleModes = 54, kGenSampleId = 53, kGenModLfoToPitch = 5,
                          kGenStartOffset = 0;

// An SFZ tree as a user would lay it out: 44.1 kHz samples in a folder named
// by default_path, an include with shared settings, defines, comments, every
// header, a curve, controller routes and loops. Returns the SFZ file.
inline fs::path write_sfz_tree(const fs::path& dir) {
  write_file(dir / "samples/sine a.wav", sine_wav(441.0, 44100, 44100));
  write_file(dir / "samples/sine_b.wav", sine_wav(882.0, 22050, 44100));
  write_file(dir / "common/env.sfzh", "#define $REL 0.7\n<control> hint_ui=1\n");
  const fs::path sfz = dir / "piano.sfz";
  write_file(
      sfz,
      "// Test instrument\n"
      "#define $VOL -3\n"
      "#define LOOPMODE loop_continuous\n"
      "<control> default_path=samples/ orvane_param_3=0.25\n"
      "/* a block\n   comment */\n"
      "#include \"common/env.sfzh\"\n"
      "<global> volume=$VOL global_tune=5\n"
      "<master> master_volume=-2 master_pan=50\n"
      "<curve> curve_index=1 v000=0 v127=0.5\n"
      "<group> ampeg_attack=0.1 ampeg_sustain=50 ampeg_release=$REL cutoff=500 volume_oncc7=-6 curvecc7=1 foo=1\n"
      "<region> sample=sine\\ a.wav key=60 loop_mode=LOOPMODE loop_start=4410 loop_end=44099 offset=441\n"
      "<region> sample=missing.wav lokey=61 hikey=70\n"
      "#if UNDEFINED\n<region> sample=never.wav\n#else\n"
      "<region> sample=sine_b.wav key=c5 transpose=1 tune=-5 pan_oncc10=50 loop_mode=loop_sustain "
      "loop_start=100 loop_end=21999 // trailing comment\n"
      "#end\n");
  return sfz;
}

inline std::vector<int16_t> sine16(double cycles, uint32_t frames, double amp = 16000.0) {
  std::vector<int16_t> s(frames);
  for (uint32_t i = 0; i < frames; ++i)
    s[i] = static_cast<int16_t>(std::lround(amp * std::sin(2.0 * std::numbers::pi * cycles * i / frames)));
  return s;
}

// A sound font of two presets at 44.1 kHz. "Piano" layers a looping stereo
// pair (keys 0..59; controller and velocity modulators) with a looping mono
// sample (keys 64..127 after the preset's range; an LFO-to-pitch generator);
// "Other" plays the mono sample alone, 10 dB quieter. `frames` is the length
// of each sample.
inline Sf2Font looping_font(uint32_t frames = 2000) {
  Sf2Font f;
  const auto left = sine16(20, frames), right = sine16(20, frames, 8000.0), mono = sine16(40, frames);
  f.pool.insert(f.pool.end(), left.begin(), left.end());
  f.pool.insert(f.pool.end(), right.begin(), right.end());
  f.pool.insert(f.pool.end(), mono.begin(), mono.end());
  f.pool.resize(f.pool.size() + 46, 0);
  const uint32_t n = frames;
  f.samples = {Sf2Sample{"L", 0, n, n / 10, n * 9 / 10, 44100, 60, 0, 1, 4},
               Sf2Sample{"R", n, 2 * n, n + n / 10, n + n * 9 / 10, 44100, 60, 0, 0, 2},
               Sf2Sample{"M", 2 * n, 3 * n, 2 * n + n / 20, 2 * n + n * 9 / 10, 44100, 69, -3, 0, 1}};
  f.instruments = {Sf2Instrument{"Stereo",
                                 {Sf2Zone{{{kGenKeyRange, range(0, 59)}, {kGenSampleModes, 1}, {kGenSampleId, 0}},
                                          {{2, 48, 960}, {0x81, 6, 50}}},
                                  Sf2Zone{{{kGenKeyRange, range(0, 59)}, {kGenSampleId, 1}}, {}}}},
                   Sf2Instrument{"Mono",
                                 {Sf2Zone{{{kGenPan, 100}}, {}}, Sf2Zone{{{kGenKeyRange, range(60, 127)},
                                                                          {kGenVelRange, range(0, 100)},
                                                                          {kGenCoarseTune, 1},
                                                                          {kGenModLfoToPitch, 50},
                                                                          {kGenSampleModes, 1},
                                                                          {kGenSampleId, 2}},
                                                                         {}}}}};
  f.presets = {Sf2Preset{"Piano",
                         0,
                         0,
                         {Sf2Zone{{{kGenInstrument, 0}}, {}},
                          Sf2Zone{{{kGenKeyRange, range(64, 127)}, {kGenInstrument, 1}}, {}}}},
               Sf2Preset{"Other", 1, 0, {Sf2Zone{{{kGenAttenuation, 100}, {kGenInstrument, 1}}, {}}}}};
  return f;
}

}  // namespace orvane::sampler::fixtures
