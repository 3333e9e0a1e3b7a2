// Writes small test recordings: a mono 16-bit PCM WAV at 48 kHz holding one
// sine cycle per 2048 samples, as the loaders of audio files and wavetables
// take them.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orvane::testsupport {

inline void write_sine_wav(const std::filesystem::path& path, uint32_t samples = 2048) {
  std::vector<int16_t> data(samples);
  for (uint32_t i = 0; i < samples; ++i) {
    data[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * 3.141592653589793 * i / 2048.0));
  }
  const uint32_t bytes = samples * 2;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);     // format chunk size
  u16(1);      // PCM
  u16(1);      // mono
  u32(48000);  // frames per second
  u32(96000);  // bytes per second
  u16(2);      // bytes per frame
  u16(16);     // bits per sample
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
}

}  // namespace orvane::testsupport
