// The frame length of custom wavetables made from audio: the length a WAV
// file's "clm " chunk names, a single cycle of a common length as one frame,
// and the 2048/4096 rule for everything else.
#include "common/formats/wavetable_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orvane::dsp {
namespace {

namespace fs = std::filesystem;

AudioFileData mono(std::size_t samples) {
  AudioFileData audio;
  audio.channels.emplace_back(samples);
  for (std::size_t i = 0; i < samples; ++i) audio.channels[0][i] = std::sin(0.01f * static_cast<float>(i));
  return audio;
}

TEST(WavetableFromAudio, FrameLengthFollowsTheNamedLengthThenSingleCyclesThenTheRule) {
  struct Case {
    std::size_t samples;
    std::optional<uint64_t> named;
    uint64_t frame_len, frames;
  };
  const Case cases[] = {
      // Single cycles of the common lengths are one frame.
      {256, std::nullopt, 256, 1},
      {512, std::nullopt, 512, 1},
      {1024, std::nullopt, 1024, 1},
      {2048, std::nullopt, 2048, 1},
      {4096, std::nullopt, 4096, 1},
      // Other lengths: 2048 below 2048 samples, 4096 from there on.
      {128, std::nullopt, 2048, 1},
      {1000, std::nullopt, 2048, 1},
      {3000, std::nullopt, 4096, 1},
      {8192, std::nullopt, 4096, 2},
      {64 * 2048, std::nullopt, 4096, 32},
      // A named length cuts the file into its frames.
      {2048, 2048, 2048, 1},
      {64 * 2048, 2048, 2048, 64},
      {4 * 1024, 1024, 1024, 4},
      {3000, 1024, 1024, 3},
      {512 * 2048, 2048, 2048, 512},
      // More named frames than a table holds: the first 512.
      {600 * 2048, 2048, 2048, 512},
      // A named length no table can have is ignored.
      {64 * 2048, 3000, 4096, 32},
      {64 * 2048, 8192, 4096, 32},
      {2048, 0, 2048, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, named " + (c.named ? std::to_string(*c.named) : "none"));
    auto t = wavetable_from_audio(mono(c.samples), c.named);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->frame_len(), c.frame_len);
    EXPECT_EQ(t->frame_count(), c.frames);
    ASSERT_EQ(t->frames.size(), c.frames);
    // The last frame starts at its multiple of the frame length (the sine
    // reaches its peak of 1 early, so normalising leaves it as it is).
    const std::size_t s = (c.frames - 1) * c.frame_len;
    if (c.samples > 200) {
      EXPECT_NEAR(t->frames[c.frames - 1][0], std::sin(0.01f * static_cast<float>(s)), 1e-3);
    }
  }
}

TEST(ClmChunk, NamesAFrameLength) {
  struct Case {
    std::string text;
    std::optional<uint64_t> length;
  };
  const Case cases[] = {
      {"<!>2048 10000000 wavetable (www.example.com)", 2048},
      {"<!>256", 256},
      {"<!>4096 00000000", 4096},
      {"<!>2 ", 2},
      {"<!>1", std::nullopt},
      {"<!>0", std::nullopt},
      {"<!>3000", std::nullopt},
      {"<!>8192", std::nullopt},
      {"<!>99999999999999999999", std::nullopt},
      {"<!> 2048", std::nullopt},
      {"<!>", std::nullopt},
      {"2048", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clm_frame_length(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size())), c.length);
  }
}

class WavClmFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_clm_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Chunk {
    std::string id;
    std::string data;
    uint32_t declared = 0xFFFFFFFFu;  // the size field; 0xFFFFFFFF: the data's own size
  };

  // A RIFF WAVE file of the chunks, each padded to an even size.
  fs::path write(const std::string& name, const std::vector<Chunk>& chunks, const char* form = "WAVE") {
    std::string body = form;
    for (const Chunk& c : chunks) {
      body += c.id;
      const uint32_t size = c.declared != 0xFFFFFFFFu ? c.declared : static_cast<uint32_t>(c.data.size());
      for (int k = 0; k < 4; ++k) body += static_cast<char>((size >> (8 * k)) & 0xFF);
      body += c.data;
      if (c.data.size() % 2 != 0) body += '\0';
    }
    std::string file = "RIFF";
    const auto size = static_cast<uint32_t>(body.size());
    for (int k = 0; k < 4; ++k) file += static_cast<char>((size >> (8 * k)) & 0xFF);
    file += body;
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return p;
  }

  // A 16-bit mono PCM format chunk and `samples` samples of a sine.
  static Chunk fmt() {
    std::string d;
    auto u16 = [&](uint16_t v) { d += static_cast<char>(v & 0xFF), d += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); };
    u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
    return {"fmt ", d};
  }
  static Chunk data(std::size_t samples) {
    std::string d;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<int16_t>(std::lround(20000.0 * std::sin(0.01 * static_cast<double>(i))));
      d += static_cast<char>(v & 0xFF);
      d += static_cast<char>((v >> 8) & 0xFF);
    }
    return {"data", d};
  }

  fs::path dir_;
};

TEST_F(WavClmFile, TheChunkIsFoundWhereWritersPutIt) {
  const std::string clm = "<!>1024 10000000 wavetable";
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    const char* form;
    std::optional<uint64_t> length;
  };
  const std::vector<Case> cases = {
      {"before the samples", {fmt(), {"clm ", clm}, data(4096)}, "WAVE", 1024},
      {"after the samples", {fmt(), data(4096), {"clm ", clm}}, "WAVE", 1024},
      {"after an odd-sized chunk", {fmt(), {"LIST", "abc"}, {"clm ", clm}, data(4096)}, "WAVE", 1024},
      {"none", {fmt(), data(4096)}, "WAVE", std::nullopt},
      {"cut short", {fmt(), data(4096), {"clm ", "<!>1", 40}}, "WAVE", std::nullopt},
      {"behind a size past the end", {fmt(), {"data", "xx", 0x7FFFFFF0u}, {"clm ", clm}}, "WAVE", std::nullopt},
      {"in another RIFF form", {fmt(), {"clm ", clm}, data(4096)}, "AVI ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wav_clm_frame_length(write("t.wav", c.chunks, c.form)), c.length);
  }
  EXPECT_EQ(wav_clm_frame_length(dir_ / "missing.wav"), std::nullopt);
}

TEST_F(WavClmFile, ALoadedFileIsCutAtTheNamedLength) {
  // 4 × 1024 samples: without the chunk one 4096-sample frame of four cycles.
  const fs::path named = write("named.wav", {fmt(), {"clm ", "<!>1024 10000000"}, data(4096)});
  const fs::path plain = write("plain.wav", {fmt(), data(4096)});
  auto a = load_wavetable_file(named);
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(wavetable_of(*a)->frame_len(), 1024u);
  EXPECT_EQ(wavetable_of(*a)->frame_count(), 4u);
  auto b = load_wavetable_file(plain);
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(wavetable_of(*b)->frame_len(), 4096u);
  EXPECT_EQ(wavetable_of(*b)->frame_count(), 1u);
}

}  // namespace
}  // namespace orvane::dsp
