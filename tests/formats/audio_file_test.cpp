// Loading sample files, through the built-in decoders and through FFmpeg
// alone: every PCM sample format converts exactly, lossless codecs in their
// containers load bit-exact, the track choice, channel selection, levels, the
// error texts, and the limits that keep a loader thread alive (the sample cap,
// read errors, decoders that change the channel count). Fixtures are written by
// the tests: WAVs byte by byte, everything else with FFmpeg's own encoders and
// muxers. Loading where FFmpeg cannot be opened is tested by a program that
// does not link it (audio_file_without_ffmpeg_test.cpp).
#include "common/formats/audio_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "common/base/text.h"
#include "sample_files.h"
#include "test_muxer.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using dsp::AudioFileData;
using dsp::AudioLoadError;
using testformats::Channels;
using testformats::expect_samples;
using testformats::grid_channels;
using testformats::grid_noise;
using testformats::TestMuxer;
using Bytes = std::vector<std::uint8_t>;

// A directory of its own per test, removed afterwards.
class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "orvane_audio_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
};

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

void put_le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A canonical WAV file: "fmt " with the given tag, then "data". declared_data
// overrides the data size in the header (for files cut short).
Bytes wav_file(std::uint16_t format_tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
               const Bytes& data, std::optional<std::uint32_t> declared_data = std::nullopt) {
  const std::uint32_t data_size = declared_data.value_or(static_cast<std::uint32_t>(data.size()));
  const std::uint16_t block_align = static_cast<std::uint16_t>(channels * bits / 8);
  Bytes out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_le(out, 36 + data_size, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, format_tag, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, std::uint64_t{rate} * block_align, 4);
  put_le(out, block_align, 2);
  put_le(out, bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_size, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Interleaved 16-bit PCM of the channels (samples on the 16-bit grid).
Bytes pcm16(const Channels& channels) {
  Bytes out;
  for (std::size_t j = 0; j < channels[0].size(); ++j) {
    for (const auto& c : channels)
      put_le(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(c[j] * 32768.0f)), 2);
  }
  return out;
}

// The two ways a file can be decoded: the built-in decoders where they read
// the file (else FFmpeg), and FFmpeg alone.
struct Decoder {
  const char* name;
  bool ffmpeg_only;
};
constexpr Decoder kDecoders[] = {{"built-in", false}, {"FFmpeg", true}};

dsp::AudioLoadResult<AudioFileData> load_with(const Decoder& decoder, const fs::path& path,
                                              dsp::detail::AudioLoadOptions options = {}) {
  options.ffmpeg_only = decoder.ffmpeg_only;
  return dsp::detail::load_audio_file(path, std::nullopt, options);
}

std::vector<std::size_t> iota_indices(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Every PCM sample format of WAV, stereo: integer formats scale by
// 2^-(bits-1) exactly, floats pass unchanged except non-finite values (0).
TEST_F(AudioFileTest, WavSampleFormatsConvertExactly) {
  struct Sample {
    std::uint64_t code;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto f32 = [](float x) { return std::uint64_t{std::bit_cast<std::uint32_t>(x)}; };
  const auto f64 = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  struct Case {
    const char* name;
    std::uint16_t tag;
    std::uint16_t bits;
    std::vector<Sample> samples;  // left; right holds them in reverse
  };
  const std::vector<Case> cases = {
      {"u8", 1, 8, {{0x00, -1.0f}, {0x80, 0.0f}, {0xFF, 127.0f / 128.0f}, {0x40, -0.5f}}},
      {"s16", 1, 16, {{0x8000, -1.0f}, {0x7FFF, 32767.0f / 32768.0f}, {0x0001, 0x1p-15f}, {0xC000, -0.5f}}},
      {"s24",
       1,
       24,
       {{0x800000, -1.0f}, {0x7FFFFF, 8388607.0f / 8388608.0f}, {0x000001, 0x1p-23f}, {0xFFFFFF, -0x1p-23f}}},
      {"s32", 1, 32, {{0x80000000, -1.0f}, {0x7FFFFFFF, 1.0f}, {0x00000100, 0x1p-23f}, {0x00000001, 0x1p-31f}}},
      {"f32",
       3,
       32,
       {{f32(0.25f), 0.25f}, {f32(-1.5f), -1.5f}, {f32(nan), 0.0f}, {f32(-inf), 0.0f}, {f32(1e-40f), 1e-40f}}},
      {"f64",
       3,
       64,
       {{f64(0.1), static_cast<float>(0.1)}, {f64(-0.75), -0.75f}, {f64(1e300), 0.0f}, {f64(-1e-3), -1e-3f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    const std::size_t n = c.samples.size();
    for (std::size_t j = 0; j < n; ++j) {
      put_le(data, c.samples[j].code, c.bits / 8);
      put_le(data, c.samples[n - 1 - j].code, c.bits / 8);
    }
    const fs::path path = file(std::string(c.name) + ".wav");
    write_file(path, wav_file(c.tag, c.bits, 2, 44100, data));

    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      auto loaded = load_with(decoder, path);
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      Channels expected(2);
      for (std::size_t j = 0; j < n; ++j) {
        expected[0].push_back(c.samples[j].expected);
        expected[1].push_back(c.samples[n - 1 - j].expected);
      }
      expect_samples(loaded->channels, expected);
      EXPECT_EQ(loaded->channel_indices, (std::vector<std::size_t>{0, 1}));
      EXPECT_EQ(loaded->sample_rate, 44100.0f);
      EXPECT_EQ(loaded->source_sample_rate, 44100.0f);
      EXPECT_EQ(loaded->path, path.string());
    }
  }
}

// Lossless codecs in their containers, through FFmpeg's encoders: every
// sample back bit for bit, the exact length, the rate and channel order.
TEST_F(AudioFileTest, LosslessFilesLoadExactly) {
  struct Case {
    const char* name;
    const char* muxer;
    const char* codec;
    AVSampleFormat format;
    int bits;
    int channels;
    int rate;
  };
  const Case cases[] = {
      {"flac16.flac", "flac", "flac", AV_SAMPLE_FMT_S16, 16, 2, 44100},
      {"flac24_3ch.flac", "flac", "flac", AV_SAMPLE_FMT_S32, 24, 3, 96000},
      {"flac_mono.oga", "ogg", "flac", AV_SAMPLE_FMT_S16, 16, 1, 22050},
      {"alac16.m4a", "ipod", "alac", AV_SAMPLE_FMT_S16P, 16, 2, 44100},
      {"alac24.mp4", "mp4", "alac", AV_SAMPLE_FMT_S32P, 24, 2, 48000},
      {"pcm24.mkv", "matroska", "pcm_s24le", AV_SAMPLE_FMT_S32, 24, 2, 48000},
      {"flac16.mka", "matroska", "flac", AV_SAMPLE_FMT_S16, 16, 2, 32000},
      {"pcm16.aiff", "aiff", "pcm_s16be", AV_SAMPLE_FMT_S16, 16, 2, 44100},
      {"pcm24_mono.aif", "aiff", "pcm_s24be", AV_SAMPLE_FMT_S32, 24, 1, 88200},
  };
  constexpr std::size_t kFrames = 10007;  // a whole number of no codec's frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Channels signal = grid_channels(static_cast<std::size_t>(c.channels), kFrames, c.bits);
    const fs::path path = file(c.name);
    {
      TestMuxer mux(path, c.muxer);
      const int s = mux.add_audio(c.codec, c.format, c.channels, c.rate, c.bits);
      mux.write_audio(s, signal);
      mux.finish();
    }
    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      auto loaded = load_with(decoder, path);
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      expect_samples(loaded->channels, signal);
      EXPECT_EQ(loaded->channel_indices, iota_indices(static_cast<std::size_t>(c.channels)));
      EXPECT_EQ(loaded->sample_rate, static_cast<float>(c.rate));
      EXPECT_EQ(loaded->peak, 1.0f);  // the grid noise starts with -1.0
    }
  }
}

// Lossy codecs: the decoded sound stays close to the input, channel by
// channel. Where the container records the encoder's priming (Ogg, MP4's edit
// list) it lines up from the first sample; FFmpeg leaves MP3 and raw ADTS
// delayed by part of it, so only their shape is checked. Encoders may pad or
// trim the last block.
TEST_F(AudioFileTest, LossyFilesLoadCloseToTheirSource) {
  struct Case {
    const char* name;
    const char* muxer;
    const char* codec;
    AVSampleFormat format;
    bool aligned;
  };
  const Case cases[] = {
      {"tone.ogg", "ogg", "libvorbis", AV_SAMPLE_FMT_FLTP, true},
      {"tone.mp3", "mp3", "libmp3lame", AV_SAMPLE_FMT_FLTP, false},
      {"tone.m4a", "ipod", "aac", AV_SAMPLE_FMT_FLTP, true},
      {"tone.aac", "adts", "aac", AV_SAMPLE_FMT_FLTP, false},
      {"tone.opus", "ogg", "libopus", AV_SAMPLE_FMT_FLT, true},
  };
  constexpr std::size_t kFrames = 48000;
  Channels signal(2, std::vector<float>(kFrames));
  for (std::size_t j = 0; j < kFrames; ++j) {
    const double t = static_cast<double>(j) / 48000.0;
    // Chirps (200 Hz to 1.2 kHz and 300 Hz to 1.8 kHz): no period to line up with.
    signal[0][j] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (200.0 * t + 500.0 * t * t)));
    signal[1][j] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * (300.0 * t + 750.0 * t * t)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = file(c.name);
    {
      TestMuxer mux(path, c.muxer);
      const int s = mux.add_audio(c.codec, c.format, 2, 48000);
      mux.write_audio(s, signal);
      mux.finish();
    }
    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      auto loaded = load_with(decoder, path);
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      ASSERT_EQ(loaded->channels.size(), 2u);
      EXPECT_EQ(loaded->sample_rate, 48000.0f);
      const std::size_t frames = loaded->channels[0].size();
      EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(kFrames), 2048.0);
      EXPECT_NEAR(loaded->rms, std::sqrt((0.125 + 0.03125) / 2.0), 0.03);
      if (!c.aligned) continue;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(loaded->channels[ch].size(), frames);
        double error = 0.0, power = 0.0;
        for (std::size_t j = 0; j < std::min(frames, kFrames); ++j) {
          const double d = loaded->channels[ch][j] - signal[ch][j];
          error += d * d;
          power += static_cast<double>(signal[ch][j]) * signal[ch][j];
        }
        EXPECT_GT(10.0 * std::log10(power / error), 10.0) << "channel " << ch;  // SNR in dB
      }
    }
  }
}

// A Matroska file whose first track is a subtitle track and that has a
// second audio track: the first audio track is read, the other packets skipped.
TEST_F(AudioFileTest, FirstAudioTrackIsReadAndOtherTracksSkipped) {
  const Channels first = grid_channels(2, 4000, 16);
  const Channels second = {grid_noise(4000, 16, 99)};
  const fs::path path = file("tracks.mkv");
  {
    TestMuxer mux(path, "matroska");
    const int text = mux.add_subtitle();
    const int a = mux.add_audio("pcm_s16le", AV_SAMPLE_FMT_S16, 2, 8000);
    const int b = mux.add_audio("pcm_s16le", AV_SAMPLE_FMT_S16, 1, 8000);
    mux.write_subtitle(text, 0, "one");
    mux.write_subtitle(text, 200, "two");
    mux.write_audio(a, first);
    mux.write_audio(b, second);
    mux.finish();
  }
  auto loaded = dsp::load_audio_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  expect_samples(loaded->channels, first);
  EXPECT_EQ(loaded->sample_rate, 8000.0f);
}

// Channel selection on a three-channel file: file order without a list; the
// listed channels in list order with repeats; an empty list gives no vectors;
// the first index out of range is named in the error.
TEST_F(AudioFileTest, ChannelSelection) {
  const Channels signal = {{0.5f, -0.5f, 0.25f}, {-0.25f, 0.125f, 0.75f}, {1.0f / 1024, 0.0f, -1.0f}};
  const fs::path path = file("three.wav");
  write_file(path, wav_file(1, 16, 3, 48000, pcm16(signal)));
  struct Case {
    std::optional<std::vector<std::size_t>> selection;
    std::vector<std::size_t> indices;  // expected channel_indices
    const char* error;                 // or the expected error text
  };
  const Case cases[] = {
      {std::nullopt, {0, 1, 2}, nullptr},
      {std::vector<std::size_t>{1}, {1}, nullptr},
      {std::vector<std::size_t>{2, 0, 2}, {2, 0, 2}, nullptr},
      {std::vector<std::size_t>{}, {}, nullptr},
      {std::vector<std::size_t>{3}, {}, "decode error: channel 3 out of range (file has 3 channels)"},
      {std::vector<std::size_t>{0, 7, 9}, {}, "decode error: channel 7 out of range (file has 3 channels)"},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const std::size_t>> selection;
    if (c.selection) selection = std::span<const std::size_t>(*c.selection);
    auto loaded = dsp::load_audio_file(path, selection);
    if (c.error != nullptr) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().kind(), AudioLoadError::Kind::Decode);
      EXPECT_EQ(loaded.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->channel_indices, c.indices);
    Channels expected;
    for (const std::size_t i : c.indices) expected.push_back(signal[i]);
    expect_samples(loaded->channels, expected);
    float peak = 0.0f;
    for (const auto& ch : expected) {
      for (const float x : ch) peak = std::max(peak, std::fabs(x));
    }
    EXPECT_EQ(loaded->peak, peak);  // over the kept channels only
  }
}

// Peak and RMS over all kept samples: squares summed in double, the root of
// the quotient taken in single precision.
TEST_F(AudioFileTest, PeakAndRms) {
  struct Case {
    const char* name;
    Channels signal;
    float peak;
    float rms;
  };
  const Case cases[] = {
      {"alternating", {{1.0f, -1.0f, 1.0f, -1.0f}, {-1.0f, 1.0f, -1.0f, 1.0f}}, 1.0f, 1.0f},
      {"mixed",
       {{0.5f, -0.25f, 0.0f}, {0.75f, -0.125f, 0.0f}},
       0.75f,
       std::sqrt(static_cast<float>((0.25 + 0.0625 + 0.5625 + 0.015625) / 6.0))},
      {"silence", {{0.0f, 0.0f}}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    for (std::size_t j = 0; j < c.signal[0].size(); ++j) {
      for (const auto& ch : c.signal) put_le(data, std::bit_cast<std::uint32_t>(ch[j]), 4);
    }
    const fs::path path = file(std::string(c.name) + ".wav");
    write_file(path, wav_file(3, 32, static_cast<std::uint16_t>(c.signal.size()), 48000, data));
    auto loaded = dsp::load_audio_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->peak, c.peak);
    EXPECT_EQ(loaded->rms, c.rms);
  }
}

// The failures and their texts, both as an AudioLoadError and through
// decode_sample.
TEST_F(AudioFileTest, FailuresAndTheirTexts) {
  write_file(file("notes.wav"), Bytes{'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't', '\n'});
  write_file(file("empty.wav"), wav_file(1, 16, 2, 44100, {}));
  write_file(file("no_channels.wav"), wav_file(1, 16, 0, 44100, Bytes(64, 0)));
  fs::create_directory(file("folder.wav"));
  {
    TestMuxer mux(file("subtitles.mkv"), "matroska");
    const int text = mux.add_subtitle();
    mux.write_subtitle(text, 0, "no audio here");
    mux.finish();
  }
  {
    TestMuxer mux(file("silent_track.flac"), "flac");
    mux.add_audio("flac", AV_SAMPLE_FMT_S16, 2, 44100, 16);
    mux.finish();
  }
  struct Case {
    const char* file;
    AudioLoadError::Kind kind;
    std::string text;
    bool prefix_only;
  };
  const Case cases[] = {
      {"missing.wav", AudioLoadError::Kind::Decode, "decode error: " + os_error_text(ENOENT), false},
      {"notes.wav", AudioLoadError::Kind::Decode, "decode error: probe error: ", true},
      {"folder.wav", AudioLoadError::Kind::Decode, "decode error: read error: " + os_error_text(EISDIR), false},
      {"empty.wav", AudioLoadError::Kind::NoAudioData, "sample contains no audio data", false},
      {"silent_track.flac", AudioLoadError::Kind::NoAudioData, "sample contains no audio data", false},
      {"subtitles.mkv", AudioLoadError::Kind::NoAudioStream, "no audio stream found", false},
      {"no_channels.wav", AudioLoadError::Kind::NoAudioStream, "no audio stream found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto loaded = dsp::load_audio_file(file(c.file));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), c.kind);
    if (c.prefix_only) {
      EXPECT_EQ(loaded.error().text().rfind(c.text, 0), 0u) << loaded.error().text();
      EXPECT_GT(loaded.error().text().size(), c.text.size());
    } else {
      EXPECT_EQ(loaded.error().text(), c.text);
    }
    auto decoded = dsp::decode_sample(file(c.file));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), loaded.error().text());
  }
}

// A path that is not valid UTF-8 loads (the file is probed by its content)
// and is reported with U+FFFD in place of the bad byte.
TEST_F(AudioFileTest, PathWithInvalidUtf8) {
  const fs::path path = file("tone.w\xFFv");
  write_file(path, wav_file(1, 16, 1, 48000, pcm16({{0.5f, -0.5f}})));
  auto loaded = dsp::load_audio_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->path, (dir_ / "tone.w\xEF\xBF\xBDv").string());
  expect_samples(loaded->channels, {{0.5f, -0.5f}});
}

// The sample cap counts decoded samples of all file channels; past it the load
// stops with "file too large", long before the whole file has been read.
TEST_F(AudioFileTest, SampleCapStopsEarly) {
  constexpr std::size_t kFrames = 1000000;  // 4 MB of stereo 16-bit
  const fs::path path = file("long.wav");
  write_file(path, wav_file(1, 16, 2, 48000, pcm16(grid_channels(2, kFrames, 16))));
  struct Case {
    std::size_t cap;
    bool loads;
  };
  const Case cases[] = {{2 * kFrames, true}, {2 * kFrames - 1, false}, {10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    std::size_t bytes_read = 0;
    dsp::detail::AudioLoadOptions options;
    options.max_samples = c.cap;
    options.read = [&](int fd, void* buffer, std::size_t size) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n > 0) bytes_read += static_cast<std::size_t>(n);
      return n;
    };
    // The selection keeps one channel; the cap still counts both.
    const std::vector<std::size_t> left = {0};
    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      bytes_read = 0;
      options.ffmpeg_only = decoder.ffmpeg_only;
      auto loaded = dsp::detail::load_audio_file(path, std::span<const std::size_t>(left), options);
      if (c.loads) {
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        EXPECT_EQ(loaded->channels[0].size(), kFrames);
      } else {
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().text(), "decode error: file too large");
      }
      if (c.cap == 10000) {
        EXPECT_LT(bytes_read, fs::file_size(path) / 4);
      }
    }
  }
}

// A failing read is an error wherever it happens; only the end of the file,
// also one that comes too early, ends the load quietly.
TEST_F(AudioFileTest, ReadErrorsFailAndTruncationLoadsWhatIsThere) {
  constexpr std::size_t kFrames = 100000;
  const Channels signal = grid_channels(2, kFrames, 16);
  const Bytes data = pcm16(signal);
  const fs::path path = file("whole.wav");
  write_file(path, wav_file(1, 16, 2, 44100, data));

  for (const off_t fail_at : {off_t{0}, off_t{44}, off_t{200000}}) {
    SCOPED_TRACE(fail_at);
    dsp::detail::AudioLoadOptions options;
    options.read = [fail_at](int fd, void* buffer, std::size_t size) -> ssize_t {
      const off_t position = ::lseek(fd, 0, SEEK_CUR);
      if (position >= fail_at) {
        errno = EIO;
        return -1;
      }
      return ::read(fd, buffer, std::min(size, static_cast<std::size_t>(fail_at - position)));
    };
    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      auto loaded = load_with(decoder, path, options);
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().text(), "decode error: read error: " + os_error_text(EIO));
    }
  }

  // The header promises all frames; the file holds fewer, cut at a frame
  // boundary or inside a frame (the partial frame is dropped).
  for (const std::size_t kept_bytes : {std::size_t{4 * 30000}, std::size_t{4 * 30000 + 3}}) {
    SCOPED_TRACE(kept_bytes);
    const fs::path cut = file("cut.wav");
    write_file(cut,
               wav_file(1, 16, 2, 44100, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept_bytes)),
                        static_cast<std::uint32_t>(data.size())));
    for (const Decoder& decoder : kDecoders) {
      SCOPED_TRACE(decoder.name);
      auto loaded = load_with(decoder, cut);
      ASSERT_TRUE(loaded.ok()) << loaded.error().text();
      const Channels expected = {std::vector<float>(signal[0].begin(), signal[0].begin() + 30000),
                                 std::vector<float>(signal[1].begin(), signal[1].begin() + 30000)};
      expect_samples(loaded->channels, expected);
    }
  }
}

// A decoder that starts delivering another channel count than the track
// declares (here FLAC frames that turn from mono to stereo) fails the load
// instead of interleaving the new frames as the old channel count.
TEST_F(AudioFileTest, ChannelCountChangeIsADecodeError) {
  const fs::path path = file("mono_then_stereo.mka");
  {
    TestMuxer mux(path, "matroska");
    const int s = mux.add_audio("flac", AV_SAMPLE_FMT_S16, 1, 44100, 16);
    mux.write_audio(s, {grid_noise(8192, 16, 1)});
    mux.write_audio(s, grid_channels(2, 8192, 16));
    mux.finish();
  }
  auto loaded = dsp::load_audio_file(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), AudioLoadError::Kind::Decode);
  EXPECT_EQ(loaded.error().text(), "decode error: decode error: channel count changed from 1 to 2");
}

AudioFileData record(Channels channels) {
  AudioFileData audio;
  audio.path = "sample.wav";
  audio.channels = std::move(channels);
  audio.channel_indices = iota_indices(audio.channels.size());
  audio.sample_rate = 44100.0f;
  audio.source_sample_rate = 22050.0f;
  return audio;
}

TEST(IntoStereoTest, ChannelCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Channels in;
    Channels out;  // expected channels when it succeeds
    float peak;
    float rms;
    const char* error;
  };
  const Case cases[] = {
      {"mono", {{0.5f, -1.0f}}, {{0.5f, -1.0f}, {0.5f, -1.0f}}, 1.0f, std::sqrt(0.625f), nullptr},
      {"stereo", {{0.5f}, {-0.25f}}, {{0.5f}, {-0.25f}}, 0.5f, std::sqrt(static_cast<float>(0.3125 / 2)), nullptr},
      {"empty stereo", {{}, {}}, {{}, {}}, 0.0f, 0.0f, nullptr},
      {"none", {}, {}, 0, 0, "sample contains no audio data"},
      {"six", Channels(6, {0.1f}), {}, 0, 0, "decode error: into_stereo called with 6 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stereo = dsp::into_stereo(record(c.in));
    if (c.error != nullptr) {
      ASSERT_FALSE(stereo.ok());
      EXPECT_EQ(stereo.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(stereo.ok()) << stereo.error().text();
    expect_samples(stereo->channels, c.out);
    EXPECT_EQ(stereo->channel_indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(stereo->peak, c.peak);
    EXPECT_EQ(stereo->rms, c.rms);
    EXPECT_EQ(stereo->path, "sample.wav");
    EXPECT_EQ(stereo->sample_rate, 44100.0f);
    EXPECT_EQ(stereo->source_sample_rate, 22050.0f);
  }
  // A NaN sample never raises the peak.
  auto with_nan = dsp::into_stereo(record({{0.25f, nan, -0.5f}}));
  ASSERT_TRUE(with_nan.ok());
  EXPECT_EQ(with_nan->peak, 0.5f);
}

TEST(IntoStereoTest, TakeStereoChannels) {
  auto [left, right] = dsp::take_stereo_channels(record({{1.0f, 2.0f}, {3.0f}}));
  EXPECT_EQ(left, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(right, (std::vector<float>{3.0f}));
  EXPECT_DEATH(dsp::take_stereo_channels(record({{1.0f}})), "expected stereo file");
}

TEST(DecoderErrorTextTest, PrefixesTheDecodersText) {
  EXPECT_EQ(dsp::decoder_init_error_text(AVERROR_DECODER_NOT_FOUND), "decoder init error: Decoder not found");
  EXPECT_EQ(dsp::decode_error_text(AVERROR_INVALIDDATA), "decode error: Invalid data found when processing input");
}

}  // namespace
}  // namespace orvane
