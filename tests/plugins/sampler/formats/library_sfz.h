// An SFZ instrument written the way large commercial libraries are: hundreds
// of regions cut from one long WAV with offsets and ends, groups with their
// own envelopes, velocity layers, release triggers gated by the sustain
// pedal, round robins, and <global> and <master> headers above them. Used by
// the load tests (a parse to cancel, an instrument to lose) and the parse
// benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "plugins/sampler/formats/fixtures.h"

namespace orvane::sampler::fixtures {

// The long WAV every region plays a part of: 4 s of a 220 Hz tone, 48 kHz.
inline constexpr uint32_t kLibraryWavFrames = 4 * 48000;

// The text of an instrument of `regions` regions over "long.wav"; 100
// regions to a group, 20 groups to a master.
inline std::string library_sfz_text(uint64_t regions) {
  std::string text;
  text.reserve(regions * 160 + 4096);
  text +=
      "// generated: one long WAV cut into regions\n"
      "<control> default_path=./ set_cc64=0\n"
      "<global> global_volume=-3 ampeg_release=0.4 amp_veltrack=90 bend_up=200 bend_down=-200\n";
  const uint64_t span = kLibraryWavFrames / 512;
  for (uint64_t r = 0; r < regions; ++r) {
    const uint64_t group = r / 100;
    if (r % 2000 == 0) {
      const uint64_t master = r / 2000;
      text += "<master> master_volume=" + std::to_string(-static_cast<int>(master % 7)) +
              " master_tune=" + std::to_string(master % 11) + " master_pan=" + std::to_string(master % 5) + "\n";
    }
    if (r % 100 == 0) {
      const bool release = group % 5 == 4;
      text += "<group> group_label=Layer" + std::to_string(group) + " ampeg_attack=0.00" +
              std::to_string(1 + group % 8) + " ampeg_hold=0.01 ampeg_decay=" + std::to_string(1 + group % 3) +
              " ampeg_sustain=" + std::to_string(40 + group % 50) + " ampeg_release=0." +
              std::to_string(2 + group % 7) + " fil_type=lpf_2p cutoff=" + std::to_string(2000 + 100 * (group % 40)) +
              " fileg_depth=1200 fileg_decay=0.4 lovel=" + std::to_string((group % 4) * 32 + 1) +
              " hivel=" + std::to_string((group % 4) * 32 + 32) +
              " seq_length=2 seq_position=" + std::to_string(1 + group % 2) +
              (release ? " trigger=release locc64=0 hicc64=63 rt_decay=2" : "") +
              " group=" + std::to_string(1 + group % 16) + " off_by=" + std::to_string(1 + (group + 1) % 16) + "\n";
    }
    const uint64_t cut = r % 512;
    const int key = static_cast<int>(21 + r % 88);
    text += "<region> sample=long.wav lokey=" + std::to_string(key) + " hikey=" + std::to_string(key) +
            " pitch_keycenter=" + std::to_string(key) + " offset=" + std::to_string(cut * span) +
            " end=" + std::to_string((cut + 1) * span - 1) + " volume=" + std::to_string(-static_cast<int>(r % 6)) +
            " tune=" + std::to_string(static_cast<int>(r % 9) - 4) + "\n";
  }
  return text;
}

// Writes long.wav and the instrument of `regions` regions as `name` in `dir`.
inline std::filesystem::path write_library_sfz(const std::filesystem::path& dir, uint64_t regions,
                                               const std::string& name = "library.sfz") {
  write_file(dir / "long.wav", sine_wav(220.0, kLibraryWavFrames, 48000));
  const std::filesystem::path sfz = dir / name;
  write_file(sfz, library_sfz_text(regions));
  return sfz;
}

}  // namespace orvane::sampler::fixtures
