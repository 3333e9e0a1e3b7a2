// Small drum kits written by the tests themselves: float WAV files, kit,
// instrument and MIDI-map XML files in a fresh temporary directory.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/drums/engine.h"

namespace orvane::drums::testing {

namespace fs = std::filesystem;

// A directory removed with everything in it when the fixture ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-drums-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// 32-bit float WAV, channels interleaved; every channel as long as the first.
inline void write_float_wav(const fs::path& path, uint32_t rate, const std::vector<std::vector<float>>& channels) {
  fs::create_directories(path.parent_path());
  const auto nch = static_cast<uint16_t>(channels.size());
  const auto frames = static_cast<uint32_t>(channels.empty() ? 0 : channels[0].size());
  const uint32_t bytes = frames * nch * 4;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(nch);
  u32(rate);
  u32(rate * nch * 4);
  u16(static_cast<uint16_t>(nch * 4));
  u16(32);
  f.write("data", 4);
  u32(bytes);
  for (uint32_t i = 0; i < frames; ++i)
    for (const auto& ch : channels) f.write(reinterpret_cast<const char*>(&ch[i]), 4);
}

// A constant block of `frames` samples.
inline std::vector<float> constant(uint32_t frames, float value) { return std::vector<float>(frames, value); }

// Waits (at most 20 s) until no load runs.
inline bool wait_for_load(DrumEngine& e) {
  for (int i = 0; i < 2000 && e.loading.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !e.loading.load();
}

// The kit of the tests: Kick and Snare, each with a close microphone and a
// stereo overhead pair (OHL, OHR), two samples (powers 0.5 and 1.0) per
// instrument. The kick's soft sample has its close microphone in a 44.1 kHz
// file; everything else is 48 kHz. Every file holds a constant: close
// microphone 0.5, OHL 0.25, OHR 0.125, so levels show the gains directly.
// Notes: 36 Kick, 38 Snare. `length` frames per file.
struct TwoPieceKit {
  explicit TwoPieceKit(const TempDir& dir, uint32_t length = 4800, bool with_group = false) {
    const fs::path root = dir.path() / "Kit";
    kit = (root / "kit.xml").string();
    midimap = (root / "midimap.xml").string();
    for (const std::string inst : {"Kick", "Snare"}) {
      for (const std::string power : {"soft", "hard"}) {
        const uint32_t rate = inst == "Kick" && power == "soft" ? 44100 : 48000;
        const uint32_t frames = rate == 44100 ? length * 441 / 480 : length;
        write_float_wav(root / inst / (power + "-close.wav"), rate, {constant(frames, 0.5f)});
        write_float_wav(root / inst / (power + "-oh.wav"), 48000, {constant(length, 0.25f), constant(length, 0.125f)});
      }
      std::string xml = "<?xml version=\"1.0\"?>\n<instrument version=\"2.0\" name=\"" + inst + "\"><samples>\n";
      const char* powers[] = {"0.5", "1.0"};
      int k = 0;
      for (const std::string power : {"soft", "hard"}) {
        xml += "<sample name=\"" + power + "\" power=\"" + powers[k++] + "\" normalized=\"true\">";
        xml += "<audiofile channel=\"" + inst + "\" file=\"" + power + "-close.wav\" filechannel=\"1\"/>";
        xml += "<audiofile channel=\"OHL\" file=\"" + power + "-oh.wav\" filechannel=\"1\"/>";
        xml += "<audiofile channel=\"OHR\" file=\"" + power + "-oh.wav\" filechannel=\"2\"/>";
        xml += "</sample>\n";
      }
      xml += "</samples></instrument>\n";
      write_text(root / inst / (inst + ".xml"), xml);
    }
    std::string group = with_group ? " group=\"drums\"" : "";
    write_text(root / "kit.xml",
               "<?xml version=\"1.0\"?>\n<drumkit name=\"Two\" samplerate=\"48000\">\n"
               "<channels><channel name=\"Kick\"/><channel name=\"Snare\"/><channel name=\"OHL\"/>"
               "<channel name=\"OHR\"/></channels>\n<instruments>\n"
               "<instrument name=\"Kick\" file=\"Kick/Kick.xml\"" +
                   group +
                   ">"
                   "<channelmap in=\"Kick\" out=\"Kick\" main=\"true\"/><channelmap in=\"OHL\" out=\"OHL\"/>"
                   "<channelmap in=\"OHR\" out=\"OHR\"/></instrument>\n"
                   "<instrument name=\"Snare\" file=\"Snare/Snare.xml\"" +
                   group +
                   ">"
                   "<channelmap in=\"Snare\" out=\"Snare\" main=\"true\"/><channelmap in=\"OHL\" out=\"OHL\"/>"
                   "<channelmap in=\"OHR\" out=\"OHR\"/></instrument>\n"
                   "</instruments></drumkit>\n");
    write_text(root / "midimap.xml",
               "<?xml version=\"1.0\"?>\n<midimap><map note=\"38\" instr=\"Snare\"/>"
               "<map note=\"36\" instr=\"Kick\"/></midimap>\n");
  }
  std::string kit;
  std::string midimap;
};

}  // namespace orvane::drums::testing
