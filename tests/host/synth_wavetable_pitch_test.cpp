// Custom wavetables play at the note's pitch, through orvane.clap with files
// made the way wavetable editors and libraries make them: single cycles of
// the common lengths, and multi-frame WAVs whose "clm " chunk names the frame
// length. A4 must sound within 5 cents of 440 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/synth_session.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr clap_id kOsc1Type = 0;
constexpr double kWavetableKind = 3.0;

// A mono 32-bit float WAV of `frames` frames of `frame_len` samples, each one
// cycle of a sine with a second harmonic that grows from frame to frame (a
// morph), with a "clm " chunk naming `clm` when given, before the samples as
// wavetable editors write it.
void write_table_wav(const fs::path& path, uint32_t frame_len, uint32_t frames, std::optional<uint32_t> clm) {
  std::vector<float> data;
  data.reserve(std::size_t{frame_len} * frames);
  for (uint32_t f = 0; f < frames; ++f) {
    const double second = frames > 1 ? 0.3 * f / (frames - 1) : 0.0;
    for (uint32_t i = 0; i < frame_len; ++i) {
      const double x = 2.0 * 3.141592653589793 * i / frame_len;
      data.push_back(static_cast<float>(0.7 * (std::sin(x) + second * std::sin(2.0 * x))));
    }
  }
  std::string chunk;
  if (clm) {
    chunk = "<!>" + std::to_string(*clm) + " 10000000 wavetable (test)";
    if (chunk.size() % 2 != 0) chunk += '\0';
  }
  const uint32_t bytes = static_cast<uint32_t>(data.size() * 4);
  const uint32_t clm_bytes = clm ? static_cast<uint32_t>(8 + chunk.size()) : 0;
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  u32(4 + 24 + clm_bytes + 8 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);  // mono
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(32);
  if (clm) {
    f.write("clm ", 4);
    u32(static_cast<uint32_t>(chunk.size()));
    f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
}

// The frequency of a signal with one rising zero crossing per cycle, from
// the first and last crossing (linearly interpolated) and the cycles between.
double frequency_of(const std::vector<float>& x, double rate) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
  }
  if (crossings.size() < 2) return 0.0;
  return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

class SynthWavetablePitch : public SynthModuleTest {
 protected:
  void SetUp() override {
    SynthModuleTest::SetUp();
    ASSERT_FALSE(dir_.path.empty());
  }
  TempDir dir_{"orvane-synth-wt"};
};

TEST_F(SynthWavetablePitch, AFourPlaysAt440Hz) {
  struct Case {
    const char* what;
    uint32_t frame_len, frames;
    std::optional<uint32_t> clm;
  };
  const Case cases[] = {
      {"single cycle of 256", 256, 1, std::nullopt},
      {"single cycle of 512", 512, 1, std::nullopt},
      {"single cycle of 1024", 1024, 1, std::nullopt},
      {"single cycle of 2048", 2048, 1, std::nullopt},
      {"single cycle of 4096", 4096, 1, std::nullopt},
      {"one 2048 frame with clm", 2048, 1, 2048},
      {"8 x 2048 with clm", 2048, 8, 2048},
      {"64 x 2048 morph with clm", 2048, 64, 2048},
      {"4 x 1024 with clm", 1024, 4, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_.path / (std::to_string(c.frame_len) + "x" + std::to_string(c.frames) + ".wav");
    write_table_wav(file, c.frame_len, c.frames, c.clm);
    const std::string state =
        with_wavetable_paths(synth_state_with(*module_, {{kOsc1Type, kWavetableKind}}), {{0, file}});

    SynthSession s(*module_, kBlock);
    ASSERT_TRUE(s.load_state(state));
    InputQueue on;
    on.push(note_on_event(69, 0.8));
    s.block(kBlock, &on);
    for (int b = 0; b < 20; ++b) s.block(kBlock);  // past the attack
    std::vector<float> left;
    for (int b = 0; b < 188; ++b) s.block(kBlock, nullptr, &left);  // one second
    ASSERT_GT(peak_of(left), 0.05) << "the table plays";
    const double hz = frequency_of(left, kSynthRate);
    ASSERT_GT(hz, 0.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0) << hz << " Hz";
  }
}

}  // namespace
}  // namespace orvane::testhost
