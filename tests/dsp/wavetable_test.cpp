// Wavetables: level building against a brute-force DFT, interpolated reads,
// binary wavetable files and audio files made here, the built-in bank against
// its formulas, and the retire queue that keeps frees off the audio thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/osc/wavetable.h"
#include "common/dsp/osc/wavetable_bank.h"
#include "common/formats/wavetable_file.h"

namespace orvane::dsp {
namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;

std::unique_ptr<Wavetable> make_table(std::vector<std::vector<float>> frames) {
  auto t = std::make_unique<Wavetable>();
  const uint64_t len = frames.empty() ? 0 : frames[0].size();
  const uint64_t count = frames.size();
  t->frames = std::move(frames);
  t->set_dimensions(len, count);
  wavetable_build_levels(*t);
  return t;
}

std::vector<cd> dft(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<cd> out(n);
  for (size_t k = 0; k < n; ++k) {
    for (size_t m = 0; m < n; ++m)
      out[k] += x[m] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * m) / double(n));
  }
  return out;
}

// Level of `half` samples per frame, straight from the definition: harmonics
// below half/2 kept, the one at half/2 keeps half its cosine part.
std::vector<double> reference_level(const std::vector<float>& frame, size_t half) {
  std::vector<double> x(frame.begin(), frame.end());
  const auto bins = dft(x);
  const double w = double(frame.size());
  std::vector<double> out(half);
  for (size_t n = 0; n < half; ++n) {
    double v = bins[0].real() / w;
    for (size_t k = 1; k < half / 2; ++k) {
      v += 2.0 * (bins[k] * std::polar(1.0, 2.0 * std::numbers::pi * double(k * n) / double(half))).real() / w;
    }
    const size_t q = half / 2;
    v += bins[q].real() * std::cos(std::numbers::pi * double(n)) / w;
    out[n] = v;
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(WavetableLevels, CountAndSizesFollowFrameLength) {
  struct Case {
    uint64_t frame_len;
    std::vector<uint64_t> sizes;
  };
  const Case cases[] = {
      {2, {2}},
      {4, {4, 2}},
      {2048, {2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2}},
      {4096, {4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2}},
  };
  for (const Case& c : cases) {
    auto t = make_table({std::vector<float>(c.frame_len, 0.25f), std::vector<float>(c.frame_len, -0.5f)});
    ASSERT_EQ(t->levels.size(), c.sizes.size()) << c.frame_len;
    for (size_t l = 0; l < c.sizes.size(); ++l) {
      EXPECT_EQ(t->levels[l].frame_len, c.sizes[l]);
      EXPECT_EQ(t->levels[l].samples.size(), 2 * c.sizes[l]);
    }
    EXPECT_EQ(t->level_count(), c.sizes.size());
  }
}

TEST(WavetableLevels, MatchBruteForceBandLimit) {
  // Random 64-sample frames with every harmonic present, two frames so that
  // frame order mistakes show.
  std::vector<std::vector<float>> frames(2, std::vector<float>(64));
  uint32_t s = 12345;
  for (auto& f : frames) {
    for (float& v : f) {
      s = s * 1664525u + 1013904223u;
      v = float(s >> 8) * 0x1p-24f * 2.0f - 1.0f;
    }
  }
  auto t = make_table(frames);
  ASSERT_EQ(t->levels.size(), 6u);
  for (size_t f = 0; f < 2; ++f) {
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(t->levels[0].samples[f * 64 + i], frames[f][i]);
    for (size_t l = 1; l < 6; ++l) {
      const size_t half = 64 >> l;
      const auto ref = reference_level(frames[f], half);
      for (size_t n = 0; n < half; ++n) {
        EXPECT_NEAR(t->levels[l].samples[f * half + n], ref[n], 1e-5) << "frame " << f << " level " << l << " n " << n;
      }
    }
  }
}

TEST(WavetableLevels, SineAndCosineCycles) {
  std::vector<float> sine(2048), cosine(2048);
  for (size_t i = 0; i < 2048; ++i) {
    sine[i] = float(std::sin(2.0 * std::numbers::pi * double(i) / 2048.0));
    cosine[i] = float(std::cos(2.0 * std::numbers::pi * double(i) / 2048.0));
  }
  auto t = make_table({sine, cosine});
  for (size_t l = 0; l + 1 < t->levels.size(); ++l) {
    const size_t n = t->levels[l].frame_len;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(t->levels[l].samples[i], std::sin(2.0 * std::numbers::pi * double(i) / double(n)), 1e-5);
    }
  }
  const auto& four = t->levels[9].samples;
  EXPECT_NEAR(four[0], 0.0f, 1e-6);
  EXPECT_NEAR(four[1], 1.0f, 1e-6);
  EXPECT_NEAR(four[2], 0.0f, 1e-6);
  EXPECT_NEAR(four[3], -1.0f, 1e-6);
  const auto& two = t->levels[10].samples;  // frame 0 sine, frame 1 cosine
  EXPECT_NEAR(two[0], 0.0f, 1e-6);
  EXPECT_NEAR(two[1], 0.0f, 1e-6);
  EXPECT_NEAR(two[2], 0.5f, 1e-6);
  EXPECT_NEAR(two[3], -0.5f, 1e-6);
}

TEST(WavetableLevels, FourSampleFrameHalvesFromItsSpectrum) {
  const std::vector<float> frame = {0.3f, -0.7f, 0.9f, 0.1f};
  const auto x = dft(std::vector<double>(frame.begin(), frame.end()));
  auto t = make_table({frame});
  ASSERT_EQ(t->levels.size(), 2u);
  EXPECT_NEAR(t->levels[1].samples[0], (x[0].real() + x[1].real()) / 4.0, 1e-6);
  EXPECT_NEAR(t->levels[1].samples[1], (x[0].real() - x[1].real()) / 4.0, 1e-6);
}

// ---------------------------------------------------------------------------

// Catmull-Rom through four samples, in double, as a reference.
double catmull(double ym1, double y0, double y1, double y2, double t) {
  return y0 + 0.5 * t * (y1 - ym1) + t * t * (ym1 - 2.5 * y0 + 2 * y1 - 0.5 * y2) +
         t * t * t * (-0.5 * ym1 + 1.5 * y0 - 1.5 * y1 + 0.5 * y2);
}

TEST(WavetableRead, InterpolatesWrapsAndClamps) {
  std::vector<std::vector<float>> frames(3, std::vector<float>(8));
  for (size_t f = 0; f < 3; ++f) {
    for (size_t i = 0; i < 8; ++i) frames[f][i] = float(f * 10 + i * i % 5) * 0.1f;
  }
  auto t = make_table(frames);
  const auto& s = frames[1];
  // At t = 0 the stored sample itself; between samples the cubic, wrapping
  // around the frame at both ends.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wavetable_read(*t, 1, 0, float(i) / 8.0f), s[i]);
  for (float phase : {0.01f, 0.3f, 0.55f, 0.97f}) {
    const float pos = 8.0f * phase;
    const auto i = size_t(pos);
    const double ref = catmull(s[(i + 7) % 8], s[i % 8], s[(i + 1) % 8], s[(i + 2) % 8], pos - float(i));
    EXPECT_NEAR(wavetable_read(*t, 1, 0, phase), ref, 1e-6) << phase;
  }
  struct PhaseCase {
    float a, b;
  };
  for (const PhaseCase& c : {PhaseCase{1.0f, 0.0f}, PhaseCase{-0.25f, 0.25f}, PhaseCase{3.25f, 0.25f}}) {
    EXPECT_EQ(wavetable_read(*t, 2, 1, c.a), wavetable_read(*t, 2, 1, c.b)) << c.a;
  }
  EXPECT_EQ(wavetable_read(*t, 1000, 0, 0.25f), wavetable_read(*t, 2, 0, 0.25f));
  EXPECT_EQ(wavetable_read(*t, 0, 1000, 0.25f), wavetable_read(*t, 0, t->levels.size() - 1, 0.25f));
}

TEST(WavetableRead, OneSampleFrameReadsItsSample) {
  auto t = make_table({{0.625f}});
  for (float phase : {0.0f, 0.3f, 0.999f, -0.7f}) EXPECT_EQ(wavetable_read(*t, 0, 0, phase), 0.625f);
}

// ---------------------------------------------------------------------------

TEST(WavetableReturn, MailboxKeepsOnlyTheNewestPosting) {
  WavetableMailbox box;
  WavetableHandle current;
  EXPECT_FALSE(box.fetch(current));
  auto first = wavetable_share(make_table({std::vector<float>(8, 0.1f)}));
  auto second = wavetable_share(make_table({std::vector<float>(8, 0.2f)}));
  std::weak_ptr<const WavetableSource> first_watch = first;
  box.post(std::move(first));
  box.post(second);
  EXPECT_TRUE(first_watch.expired()) << "an unfetched posting is dropped by the poster";
  ASSERT_TRUE(box.fetch(current));
  EXPECT_EQ(current.get(), second.get());
  EXPECT_FALSE(box.collect()) << "a fetch into an empty handle hands no table back";
  EXPECT_FALSE(box.fetch(current));
  std::weak_ptr<const WavetableSource> second_watch = second;
  second.reset();
  box.post(WavetableHandle());  // "no table"
  ASSERT_TRUE(box.fetch(current));
  EXPECT_FALSE(current);
  EXPECT_FALSE(second_watch.expired()) << "the fetch hands the table it replaces back, it does not free it";
  EXPECT_TRUE(box.collect());
  EXPECT_TRUE(second_watch.expired());
  EXPECT_FALSE(box.collect());
}

TEST(WavetableReturn, MailboxPostDropsTheTableHandedBack) {
  WavetableMailbox box;
  WavetableHandle current = wavetable_share(make_table({std::vector<float>(8, 0.1f)}));
  std::weak_ptr<const WavetableSource> first_watch = current;
  box.post(wavetable_share(make_table({std::vector<float>(8, 0.2f)})));
  ASSERT_TRUE(box.fetch(current));
  EXPECT_FALSE(first_watch.expired());
  // The next posting frees it on the posting thread, so the fetch after it
  // finds room for the table it replaces.
  box.post(wavetable_share(make_table({std::vector<float>(8, 0.3f)})));
  EXPECT_TRUE(first_watch.expired());
  ASSERT_TRUE(box.fetch(current));
  EXPECT_EQ(current->frame_count(), 1u);
}

// ---------------------------------------------------------------------------
// Files made by the tests.

class WavetableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_wt_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }

  static void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  static void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
  }

  // Header plus samples: 16-bit values `i16` or float values `f32`.
  static std::vector<uint8_t> wt(uint32_t len, uint16_t count, uint16_t flags, const std::vector<float>& f32,
                                 const std::vector<int16_t>& i16) {
    std::vector<uint8_t> b = {'v', 'a', 'w', 't'};
    put32(b, len);
    put16(b, count);
    put16(b, flags);
    for (int16_t v : i16) put16(b, uint16_t(v));
    for (float v : f32) put32(b, std::bit_cast<uint32_t>(v));
    return b;
  }

  // A canonical PCM WAV: 16-bit integers, channels interleaved.
  static std::vector<uint8_t> wav16(const std::vector<std::vector<float>>& ch) {
    const uint16_t nc = uint16_t(ch.size());
    const uint32_t frames = uint32_t(ch[0].size());
    const uint32_t data = frames * nc * 2;
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    put32(b, 36 + data);
    for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
    put32(b, 16);
    put16(b, 1);
    put16(b, nc);
    put32(b, 48000);
    put32(b, 48000 * nc * 2);
    put16(b, uint16_t(nc * 2));
    put16(b, 16);
    for (char c : std::string("data")) b.push_back(uint8_t(c));
    put32(b, data);
    b.reserve(b.size() + data);
    for (uint32_t i = 0; i < frames; ++i) {
      for (const auto& c : ch) put16(b, uint16_t(int16_t(std::lround(c[i] * 32767.0f))));
    }
    return b;
  }

  fs::path dir_;
};

TEST_F(WavetableFileTest, BinaryFilesLoad) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t frame_len, frames, levels;
    float first;  // frame 0, sample 0
    float last;   // last frame, last sample
    std::optional<std::string> metadata;
    uint16_t flags;
  };
  std::vector<int16_t> i16(2 * 256, 0);
  i16[0] = 16384;
  i16.back() = -32768;
  std::vector<float> f32(3 * 2048, 0.0f);
  f32[0] = 0.75f;
  f32.back() = -1.5f;
  auto meta = wt(4, 1, 0x10, {1, 2, 3, 4}, {});
  for (char c : std::string("hello")) meta.push_back(uint8_t(c));
  meta.push_back(0);
  meta.push_back('x');
  auto bad_meta = wt(4, 1, 0x10, {1, 2, 3, 4}, {});
  bad_meta.push_back(0xC3);
  bad_meta.push_back(0x28);
  auto trailing = wt(4, 1, 0, {1, 2, 3, 4}, {});
  trailing.push_back('z');  // ignored without flag 0x10
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"int16.wt", wt(256, 2, 0x04, {}, i16), 256, 2, 8, 1.0f, -2.0f, std::nullopt, 0x04},
      {"full.WT", wt(256, 2, 0x0C, {}, i16), 256, 2, 8, 0.5f, -1.0f, std::nullopt, 0x0C},
      {"float.vawt", wt(2048, 3, 0x0203, f32, {}), 2048, 3, 11, 0.75f, -1.5f, std::nullopt, 0x0203},
      {"meta.Vawt", meta, 4, 1, 2, 1.0f, 4.0f, std::string("hello"), 0x10},
      {"badmeta.wt", bad_meta, 4, 1, 2, 1.0f, 4.0f, std::nullopt, 0x10},
      {"trailing.wt", trailing, 4, 1, 2, 1.0f, 4.0f, std::nullopt, 0},
      {"nonfinite.wt", wt(2, 1, 0, {inf, nan}, {}), 2, 1, 1, 0.0f, 0.0f, std::nullopt, 0},
      // Near the float range a sample would overflow the levels and the reads.
      {"huge.wt", wt(4, 1, 0, {-3e38f, 3e38f, 1e30f, 1024.0f}, {}), 4, 1, 2, -1024.0f, 1024.0f, std::nullopt, 0},
      {"above_the_limit.wt", wt(4, 1, 0, {1025.0f, 0, 0, -2000.0f}, {}), 4, 1, 2, 1024.0f, -1024.0f, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = load_wavetable_file(write(c.name, c.bytes));
    ASSERT_TRUE(r.ok()) << r.error().text();
    const auto* t = wavetable_of(*r);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->frame_len(), c.frame_len);
    EXPECT_EQ(t->frame_count(), c.frames);
    EXPECT_EQ(t->levels.size(), c.levels);
    EXPECT_EQ(t->frames[0][0], c.first);
    EXPECT_EQ(t->frames.back().back(), c.last);
    EXPECT_EQ(t->metadata, c.metadata);
    EXPECT_EQ(t->header_flags, c.flags);
    EXPECT_EQ(t->int16_samples, (c.flags & 4) != 0);
    EXPECT_EQ(t->int16_full_range, (c.flags & 8) != 0);
    EXPECT_EQ(t->has_metadata, (c.flags & 16) != 0);
    EXPECT_EQ(t->flag_bit0, (c.flags & 1) != 0);
    EXPECT_EQ(t->flag_bit1, (c.flags & 2) != 0);
    EXPECT_EQ(t->frame_len_log2, uint64_t(std::countr_zero(c.frame_len)));
    for (const auto& level : t->levels) {
      for (float v : level.samples) ASSERT_TRUE(std::isfinite(v));
    }
    for (uint64_t level = 0; level < t->levels.size(); ++level) {
      for (const float phase : {0.0f, 0.1f, 0.6f, 0.99f}) {
        ASSERT_TRUE(std::isfinite(wavetable_read(*t, 0, level, phase))) << "level " << level << " at " << phase;
      }
    }
  }
}

TEST_F(WavetableFileTest, BrokenFilesAreInvalid) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto full = wt(2048, 256, 0, std::vector<float>(2048 * 256, 0.0f), {});
  ASSERT_EQ(full.size(), 2097164u);
  auto short_by_one = full;
  short_by_one.pop_back();
  auto bad_magic = wt(4, 1, 0, {0, 0, 0, 0}, {});
  bad_magic[0] = 'V';
  const Case cases[] = {
      {"count0.wt", wt(4, 0, 0, {}, {})},
      {"len3.wt", wt(3, 1, 0, {0, 0, 0}, {})},
      {"len8192.wt", wt(8192, 1, 0, std::vector<float>(8192), {})},
      {"count513.wt", wt(2, 513, 0, std::vector<float>(2 * 513), {})},
      {"short.wt", short_by_one},
      {"short16.wt", wt(4, 2, 0x04, {}, std::vector<int16_t>(7))},
      {"header.wt", {'v', 'a', 'w', 't', 4, 0, 0, 0, 1, 0, 0}},
      {"magic.vawt", bad_magic},
      {"empty.wt", {}},
  };
  for (const Case& c : cases) {
    const fs::path p = write(c.name, c.bytes);
    auto r = load_wavetable_file(p);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), "invalid wavetable file " + p.string());
  }
  // The full-length file itself is valid.
  auto r = load_wavetable_file(write("full.wt", full));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->frame_count(), 256u);
}

TEST_F(WavetableFileTest, UnreadableWavetableFileGivesOsError) {
  auto r = load_wavetable_file(dir_ / "missing.wt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

// A FIFO (or device) under a wavetable's name is refused at once instead of
// holding the loading thread in open() or read() for good.
TEST_F(WavetableFileTest, AFifoIsRefusedWithoutBlocking) {
  for (const char* name : {"pipe.wt", "pipe.wav"}) {
    const fs::path p = dir_ / name;
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << name;
    auto r = load_wavetable_file(p);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().message(), "Invalid argument (os error 22)") << name;
  }
}

TEST_F(WavetableFileTest, AudioFilesAreCutIntoFrames) {
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 100) / 200.0f - 0.2f;  // peak 0.295
  std::vector<float> long_ramp(4097);
  for (size_t i = 0; i < long_ramp.size(); ++i) long_ramp[i] = float(i % 50) / 100.0f;
  // A ".wt" file name without extension is audio; so is pad.Wav.
  auto r = load_wavetable_file(write("pad.Wav", wav16({ramp})));
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto* t = wavetable_of(*r);
  EXPECT_EQ(t->frame_len(), 2048u);
  EXPECT_EQ(t->frame_count(), 1u);
  EXPECT_EQ(t->levels.size(), 11u);
  EXPECT_TRUE(t->flag_bit1);
  EXPECT_FALSE(t->metadata);
  // Samples 0..999, 0..999 again, then 0..47, normalised to a peak of 1.
  const float peak = std::fabs(float(int16_t(std::lround(0.295f * 32767.0f))) / 32768.0f);
  for (size_t k = 0; k < 2048; ++k) {
    const float src = float(int16_t(std::lround(ramp[k % 1000] * 32767.0f))) / 32768.0f;
    ASSERT_NEAR(t->frames[0][k], src / peak, 1e-6) << k;
  }
  float top = 0.0f;
  for (float v : t->frames[0]) top = std::max(top, std::fabs(v));
  EXPECT_FLOAT_EQ(top, 1.0f);

  auto two = load_wavetable_file(write("long.flacish.wav", wav16({long_ramp})));
  ASSERT_TRUE(two.ok());
  t = wavetable_of(*two);
  EXPECT_EQ(t->frame_len(), 4096u);
  EXPECT_EQ(t->frame_count(), 2u);
  EXPECT_EQ(t->levels.size(), 12u);
  // The second frame is sample 4096 repeated.
  for (float v : t->frames[1]) ASSERT_EQ(v, t->frames[1][0]);
  EXPECT_NEAR(t->frames[1][0], 0.46f / 0.49f, 1e-3);

  auto dotfile = load_wavetable_file(write(".wt", wav16({ramp})));
  ASSERT_TRUE(dotfile.ok()) << ".wt has no extension and is decoded as audio";

  // Left and right cancel: silence loads and stays silence.
  auto silent = load_wavetable_file(
      write("cancel.wav", wav16({std::vector<float>(3000, 0.5f), std::vector<float>(3000, -0.5f)})));
  ASSERT_TRUE(silent.ok());
  for (float v : wavetable_of(*silent)->frames[0]) ASSERT_EQ(v, 0.0f);
}

TEST_F(WavetableFileTest, AudioBeyondLargestTableIsNoAudioData) {
  struct Case {
    const char* name;
    size_t channels, frames;
    bool ok;
  };
  const Case cases[] = {
      {"max_mono.wav", 1, 2097152, true},
      {"over_mono.wav", 1, 2097153, false},
      {"over_stereo.wav", 2, 2097153, false},
      {"triple.wav", 3, 4096, true},  // past the first decoding cap, within the second
  };
  for (const Case& c : cases) {
    auto r = load_wavetable_file(
        write(c.name, wav16(std::vector<std::vector<float>>(c.channels, std::vector<float>(c.frames, 0.25f)))));
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!c.ok) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), AudioLoadError::Kind::NoAudioData);
      EXPECT_EQ(r.error().text(), "sample contains no audio data");
    }
  }
  auto empty = load_wavetable_file(write("garbage.ogg", {1, 2, 3}));
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().kind(), AudioLoadError::Kind::NoAudioData) << "decoder errors pass through unchanged";
}

TEST(WavetableFromAudio, MixesDownAndZeroesNonFinite) {
  AudioFileData audio;
  audio.channels = {{0.2f, std::numeric_limits<float>::infinity(), -0.4f}, {0.2f, 0.0f, 0.0f}};
  auto t = wavetable_from_audio(audio);
  ASSERT_TRUE(t);
  // Mix (0.2, 0 [was inf], -0.2), normalised by the peak 0.2.
  EXPECT_FLOAT_EQ(t->frames[0][0], 1.0f);
  EXPECT_EQ(t->frames[0][1], 0.0f);
  EXPECT_FLOAT_EQ(t->frames[0][2], -1.0f);
  EXPECT_FLOAT_EQ(t->frames[0][3], 1.0f);
  AudioFileData none;
  EXPECT_FALSE(wavetable_from_audio(none));
  none.channels = {{}};
  EXPECT_FALSE(wavetable_from_audio(none));
}

// ---------------------------------------------------------------------------
// The built-in bank against its formulas, evaluated in double.

double reference_builtin(size_t index, size_t i) {
  const double theta = 2.0 * std::numbers::pi * double(i) / 2048.0;
  if (index == 10) {
    const double s = std::sin(theta);
    return (1.5 * s - 0.5 * s * s * s) * 0.8;
  }
  auto amp = [&](int k) -> double {
    switch (index) {
      case 0: return k % 2 ? 1.0 / (k * k) : 0.0;
      case 1: return k % 2 ? 1.0 / k : 0.0;
      case 3: return 1.0 / (k * k);
      case 5: return (k % 4 == 1) ? 2.0 / (k * std::numbers::pi) : 0.0;
      case 7: {
        const double a[] = {1.0, 0.6, 0.35, 0.25, 0.12, 0.08};
        return k <= 6 ? a[k - 1] : 0.05;
      }
      case 8: return 1.0 / std::sqrt(double(k) * k * k);
      default: return 1.0 / k;
    }
  };
  const int top[] = {63, 63, 96, 32, 192, 63, 8, 12, 48, 48};
  double v = 0.0, sum = 0.0;
  for (int k = 1; k <= top[index]; ++k) {
    const double a = amp(k);
    if (a <= 0.0) continue;
    v += a * std::sin(k * theta);
    sum += a;
  }
  return v / sum;
}

TEST(WavetableBank, TablesMatchTheirFormulas) {
  if (!wavetable_bank_ready()) {
    EXPECT_FALSE(builtin_wavetable(0)) << "an unprepared bank hands out no table";
  }
  wavetable_bank_prepare();
  ASSERT_TRUE(wavetable_bank_ready());
  EXPECT_FALSE(builtin_wavetable(11));
  for (size_t index = 0; index < kBuiltinWavetableCount; ++index) {
    SCOPED_TRACE(builtin_wavetable_label(index));
    const WavetableHandle h = builtin_wavetable(index);
    const auto* t = wavetable_of(h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->frame_len(), 2048u);
    EXPECT_EQ(t->frame_count(), 1u);
    EXPECT_EQ(t->frame_len_log2, 11u);
    EXPECT_EQ(t->inv_frame_len, 0x1p-11f);
    EXPECT_EQ(t->levels.size(), 11u);
    EXPECT_EQ(t->header_flags, 0u);
    EXPECT_TRUE(t->flag_bit1);
    EXPECT_FALSE(t->flag_bit0 || t->int16_samples || t->int16_full_range || t->has_metadata || t->metadata);
    if (index == 9) continue;  // non-integer partials, checked below
    for (size_t i = 0; i < 2048; ++i) {
      ASSERT_NEAR(t->frames[0][i], reference_builtin(index, i), 2e-5) << i;
    }
  }
  EXPECT_EQ(builtin_wavetable_label(0), "Triangle");
  EXPECT_EQ(builtin_wavetable_label(10), "Shaped Sine");
  EXPECT_EQ(builtin_wavetable_label(11), "");
}

TEST(WavetableBank, DocumentedSampleValues) {
  wavetable_bank_prepare();
  auto frame = [](size_t index) { return wavetable_of(builtin_wavetable(index))->frames[0]; };
  EXPECT_NEAR(frame(0)[512], 0.747, 0.001);
  EXPECT_NEAR(frame(1)[512], 0.286, 0.001);
  EXPECT_NEAR(frame(10)[512], 0.8f, 1e-6);
  EXPECT_NEAR(frame(10)[1536], -0.8f, 1e-6);
  // Dirty Detuned: peak 1 after its own normalisation.
  float peak = 0.0f;
  for (float v : frame(9)) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 1.0f, 1e-6);
  // Pulse 25: only harmonics 1, 5, 9, ...; Vocal Ahh's fundamental is 1/2.7.
  const auto pulse_frame = frame(5);
  const auto pulse = dft(std::vector<double>(pulse_frame.begin(), pulse_frame.end()));
  for (int k = 1; k <= 63; k += 2) {
    const double mag = std::abs(pulse[size_t(k)]) / 1024.0;
    if (k % 4 == 1) {
      EXPECT_GT(mag, 1e-3) << k;
    } else {
      EXPECT_LT(mag, 1e-5) << k;
    }
  }
  const auto vocal_frame = frame(7);
  const auto vocal = dft(std::vector<double>(vocal_frame.begin(), vocal_frame.end()));
  EXPECT_NEAR(std::abs(vocal[1]) / 1024.0, 1.0 / 2.7, 1e-5);
}

TEST(WavetableBank, BrightSawKeepsAllHarmonicsDownToLevelTwo) {
  wavetable_bank_prepare();
  const auto* t = wavetable_of(builtin_wavetable(4));
  auto harmonic = [&](size_t level, size_t k) {
    const auto& lv = t->levels[level];
    const std::vector<double> x(lv.samples.begin(), lv.samples.end());
    const size_t n = lv.frame_len;
    cd acc;
    for (size_t m = 0; m < n; ++m) acc += x[m] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * m) / double(n));
    return std::abs(acc) * 2.0 / double(n);
  };
  double sum = 0.0;
  for (int k = 1; k <= 192; ++k) sum += 1.0 / k;
  for (size_t level = 0; level <= 2; ++level) EXPECT_NEAR(harmonic(level, 192), (1.0 / 192.0) / sum, 1e-5) << level;
  // Level 3 (256 samples) keeps harmonic 127 and loses 128, a pure sine.
  EXPECT_NEAR(harmonic(3, 127), (1.0 / 127.0) / sum, 1e-5);
  EXPECT_NEAR(harmonic(2, 128), (1.0 / 128.0) / sum, 1e-5);
  EXPECT_LT(harmonic(3, 128), 1e-6);
}

// The bank shares one set of harmonic sines between its tables; every frame
// is still the formula's own, sample for sample, bit for bit.
TEST(WavetableBank, FramesEqualTheFormulaToTheBit) {
  wavetable_bank_prepare();
  std::vector<float> expected(2048);
  for (size_t index = 0; index < kBuiltinWavetableCount; ++index) {
    SCOPED_TRACE(builtin_wavetable_label(index));
    builtin_wavetable_frame(index, expected.data());
    const auto& frame = wavetable_of(builtin_wavetable(index))->frames[0];
    ASSERT_EQ(frame.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(frame[i]), std::bit_cast<uint32_t>(expected[i])) << i;
  }
}

TEST(WavetableBank, ConcurrentPreparationBuildsOnce) {
  std::vector<std::thread> threads;
  std::vector<const WavetableSource*> seen(4);
  for (size_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      wavetable_bank_prepare();
      seen[i] = builtin_wavetable(3).get();
    });
  }
  for (auto& th : threads) th.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
}  // namespace orvane::dsp
