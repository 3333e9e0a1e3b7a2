// What the audio file tests and the program that writes their media files
// share: samples on an integer grid (they convert to float and back exactly),
// the comparison of loaded channels, and the files a load without FFmpeg
// still reads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane::testformats {

using Channels = std::vector<std::vector<float>>;

// Deterministic noise on the grid of a bits-wide integer format, starting with
// both extremes: every value converts to float and back exactly.
inline std::vector<float> grid_noise(std::size_t n, int bits, std::uint32_t seed) {
  const std::int64_t full = std::int64_t{1} << (bits - 1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int64_t> dist(-full, full - 1);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t k = i == 0 ? -full : i == 1 ? full - 1 : dist(rng);
    out[i] = static_cast<float>(static_cast<double>(k) / static_cast<double>(full));
  }
  return out;
}

inline Channels grid_channels(std::size_t channels, std::size_t frames, int bits) {
  Channels out;
  for (std::size_t c = 0; c < channels; ++c)
    out.push_back(grid_noise(frames, bits, 17 + static_cast<std::uint32_t>(c)));
  return out;
}

inline void expect_samples(const Channels& actual, const Channels& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t c = 0; c < expected.size(); ++c) {
    ASSERT_EQ(actual[c].size(), expected[c].size()) << "channel " << c;
    for (std::size_t j = 0; j < expected[c].size(); ++j) {
      ASSERT_EQ(actual[c][j], expected[c][j]) << "channel " << c << " sample " << j;
    }
  }
}

// The files of the load without FFmpeg, each the same stereo 44.1 kHz tone
// (kToneGrid): the common files, which the built-in decoders read, written by
// FFmpeg's muxer and encoder with that sample format (lossless ones load
// exactly), and one file only FFmpeg reads.
struct ToneFile {
  const char* name;
  const char* muxer;
  const char* codec;
  const char* sample_format;  // FFmpeg's name of it
  int bits;                   // of the raw samples, 0: the encoder's own
  bool exact;
};
inline constexpr ToneFile kCommonToneFiles[] = {
    {"tone.wav", "wav", "pcm_s16le", "s16", 16, true},   {"tone.aiff", "aiff", "pcm_s16be", "s16", 16, true},
    {"tone.flac", "flac", "flac", "s16", 16, true},      {"tone.ogg", "ogg", "libvorbis", "fltp", 0, false},
    {"tone.mp3", "mp3", "libmp3lame", "fltp", 0, false},
};
inline constexpr ToneFile kFfmpegOnlyToneFile = {"tone.mka", "matroska", "pcm_s16le", "s16", 0, true};
inline Channels tone_grid() { return grid_channels(2, 3000, 16); }
inline constexpr int kToneRate = 44100;

}  // namespace orvane::testformats
