// The shared-memory billboard: the binary layout as another process sees it,
// attaching and refusing objects, slot claims and releases, the sequence-locked
// sections read back from another process, the listings, and the whole path
// through orvane.clap (init attaches, create claims, process publishes,
// destroy releases).
//
// Every test works on objects of its own (/orvane-test-<pid>-<n>), unlinked at
// teardown. What touches the process-wide board (billboard_init, the module's
// entry) runs in a forked child, so no test sees another's board.
#include "common/framework/billboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/analysis/fft.h"
#include "host/test_host.h"

namespace orvane {
namespace {

std::string unique_name() {
  static int counter = 0;
  return "/orvane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The child's side of expect_in_child: runs body, prints the failed checks to
// stderr (where the parent shows them) and exits 1 after any failure.
[[noreturn]] void run_as_child(const std::function<void()>& body) {
  body();
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
  }
  std::fflush(nullptr);
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs body in a forked child, for what touches the process-wide board.
void expect_in_child(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(run_as_child(body), ::testing::ExitedWithCode(0), "");
}

template <typename T>
T raw_at(const Billboard& b, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(b.layout) + offset, sizeof v);
  return v;
}

bool all_zero(const Billboard& b, size_t from, size_t to) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.layout);
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

std::vector<unsigned char> snapshot(const Billboard& b) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.layout);
  return std::vector<unsigned char>(bytes, bytes + kBillboardSize);
}

bool is_neutral(const CurveBand& band) {
  return band.freq == 1000.0f && band.gain == 0.0f && band.q == 1.0f && band.enabled == 0 && band.type == 0 &&
         band.slope == 0 && band.reserved == 0;
}

std::vector<uint32_t> slot_indices(const std::vector<BillboardEntry>& entries) {
  std::vector<uint32_t> out;
  for (const BillboardEntry& e : entries) out.push_back(e.slot_index);
  return out;
}

std::vector<float> sine(uint32_t frames, double bin, float amplitude) {
  std::vector<float> x(frames);
  for (uint32_t t = 0; t < frames; ++t) {
    x[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * t / frames));
  }
  return x;
}

class BillboardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const Billboard& b : boards_) munmap(b.layout, b.length);
    for (const std::string& n : names_) shm_unlink(n.c_str());
  }

  std::string make_name() {
    names_.push_back(unique_name());
    return names_.back();
  }

  Billboard attach(const std::string& name) {
    Result<Billboard> b = billboard_attach(name);
    EXPECT_TRUE(b.ok()) << b.error();
    if (!b) return {};
    boards_.push_back(*b);
    return *b;
  }
  Billboard fresh() { return attach(make_name()); }

  // A raw object of `size` bytes, its first two words as given.
  void write_object(const std::string& name, size_t size, uint32_t magic, uint32_t version) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    const uint32_t words[2] = {magic, version};
    if (size >= sizeof words) {
      ASSERT_EQ(pwrite(fd, words, sizeof words, 0), static_cast<ssize_t>(sizeof words));
    }
    close(fd);
  }

  struct stat stat_of(const std::string& name) {
    struct stat st {};
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) {
      EXPECT_EQ(fstat(fd, &st), 0);
      close(fd);
    }
    return st;
  }

  std::vector<std::string> names_;
  std::vector<Billboard> boards_;
};

// ---- attaching ---------------------------------------------------------------------

TEST_F(BillboardTest, FreshObjectHasTheHeaderSizeAndMode) {
  const std::string name = make_name();
  const Billboard b = attach(name);
  ASSERT_NE(b.layout, nullptr);
  EXPECT_EQ(std::memcmp(b.layout, "ZORV", 4), 0);
  EXPECT_EQ(raw_at<uint32_t>(b, 0), 0x56524f5au);
  EXPECT_EQ(raw_at<uint32_t>(b, 4), 1u);   // version
  EXPECT_EQ(raw_at<uint32_t>(b, 8), 64u);  // capacity
  EXPECT_EQ(raw_at<uint32_t>(b, 16), 0u);  // request flags
  EXPECT_EQ(raw_at<uint64_t>(b, 24), 0u);  // generation
  EXPECT_TRUE(all_zero(b, 12, 256));
  EXPECT_TRUE(all_zero(b, 256, kBillboardSize));  // every slot

  const struct stat st = stat_of(name);
  EXPECT_EQ(st.st_size, 335616);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BillboardTest, AttachingToAnExistingBoardKeepsItsSlots) {
  const std::string name = make_name();
  const Billboard first = attach(name);
  const auto entry = billboard_claim_slot(&first, 7, 1, kContentSpectrum, std::nullopt);
  ASSERT_TRUE(entry);
  billboard_set_request_flags(&first, kRequestSpectrum);
  const float values[] = {-3.0f, -6.0f, -9.0f};
  ASSERT_TRUE(billboard_publish_spectrum(&first, *entry, values));
  const std::vector<unsigned char> before = snapshot(first);

  const Billboard second = attach(name);
  ASSERT_NE(second.layout, first.layout);  // a mapping of its own
  EXPECT_EQ(snapshot(second), before);
  EXPECT_EQ(snapshot(first), before);
  // Both map the same object.
  billboard_clear_request_flags(&second, kRequestSpectrum);
  EXPECT_EQ(billboard_request_flags(&first), 0u);
}

struct RefusedCase {
  const char* what;
  size_t size;  // 0 with magic 0: no object is made
  uint32_t magic;
  uint32_t version;
  const char* error;
  bool nul_in_name = false;
};

class RefusedObjects : public BillboardTest, public ::testing::WithParamInterface<RefusedCase> {};

// A board the process cannot use leaves it without one, changes nothing of
// the object, and still counts as the process's one attempt.
TEST_P(RefusedObjects, LeaveTheProcessWithoutABoard) {
  const RefusedCase c = GetParam();
  std::string name = make_name();
  if (c.nul_in_name) {
    name = name.substr(0, 7) + std::string(1, '\0') + name.substr(7);
  } else {
    write_object(name, c.size, c.magic, c.version);
  }
  const std::string other = make_name();

  expect_in_child([&] {
    const Result<void> r = billboard_init(name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(billboard_attached(), nullptr);
    EXPECT_FALSE(billboard_claim_slot(billboard_attached(), 1, 0, 3, CurveSection{}));
    EXPECT_FALSE(billboard_list_slots(billboard_attached()));
    const Result<void> again = billboard_init(other);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "billboard already initialised");
  });

  if (!c.nul_in_name) {
    const struct stat st = stat_of(name);
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.size);
    if (c.size >= 8) {
      const int fd = shm_open(name.c_str(), O_RDONLY, 0);
      uint32_t words[2] = {};
      EXPECT_EQ(pread(fd, words, sizeof words, 0), static_cast<ssize_t>(sizeof words));
      close(fd);
      EXPECT_EQ(words[0], c.magic);
      EXPECT_EQ(words[1], c.version);
    }
  }
  EXPECT_LT(shm_open(other.c_str(), O_RDONLY, 0), 0) << "the second attempt attached";
}

INSTANTIATE_TEST_SUITE_P(
    Billboard, RefusedObjects,
    ::testing::Values(
        RefusedCase{"short", 1000, kBillboardMagic, 1, "billboard object too small: expected 335616 bytes, got 1000"},
        RefusedCase{"empty", 0, 0, 0, "billboard object too small: expected 335616 bytes, got 0"},
        RefusedCase{"foreign_magic", kBillboardSize, 0xdeadbeef, 1,
                    "billboard magic mismatch: expected 56524f5a, got deadbeef"},
        RefusedCase{"zero_magic", kBillboardSize, 0, 1, "billboard magic mismatch: expected 56524f5a, got 00000000"},
        RefusedCase{"wrong_version", kBillboardSize, kBillboardMagic, 2,
                    "billboard version mismatch: expected 1, got 2"},
        RefusedCase{"nul_in_name", 0, 0, 0, "nul byte found in provided data at position: 7", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BillboardTest, InitAttachesOncePerProcess) {
  const std::string name = make_name();
  const std::string other = make_name();
  expect_in_child([&] {
    ASSERT_EQ(billboard_attached(), nullptr);
    const Result<void> r = billboard_init(name);
    ASSERT_TRUE(r.ok()) << r.error();
    const Billboard* board = billboard_attached();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->name, name);
    EXPECT_EQ(board->length, kBillboardSize);
    for (const std::string& n : {name, other}) {
      const Result<void> again = billboard_init(n);
      ASSERT_FALSE(again.ok());
      EXPECT_EQ(again.error(), "billboard already initialised");
    }
    EXPECT_EQ(billboard_attached(), board);
  });
  EXPECT_EQ(stat_of(name).st_size, 335616);  // the object outlives the process
}

// ---- claims and releases ---------------------------------------------------------------

struct ClaimCase {
  const char* what;
  uint8_t kind;
  uint32_t flags;
  bool initial_curve;
};

class Claims : public BillboardTest, public ::testing::WithParamInterface<ClaimCase> {};

// A slot's previous owner left a spectrum and a curve behind: a claim resets
// the spectrum, replaces the curve only when it brings one, and the release
// frees the slot without clearing it.
TEST_P(Claims, ClaimAndReleaseMoveTheGenerationByTwoAndKeepTheSlot) {
  const ClaimCase c = GetParam();
  const Billboard b = fresh();
  BillboardSlot& slot = b.layout->slots[0];
  slot.spectrum.count = 3;
  slot.spectrum.values[2] = -12.0f;
  slot.curve.count = 1;
  slot.curve.bands[0] = make_curve_band(440.0, 3.0, 0.7, 2.0, 1.0);
  slot.curve_seq = 10;
  const uint64_t spectrum_seq = slot.spectrum_seq;

  const auto entry = billboard_claim_slot(&b, 42, c.kind, c.flags,
                                          c.initial_curve ? std::optional<CurveSection>(CurveSection{}) : std::nullopt);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->slot_index, 0u);
  EXPECT_EQ(entry->kind, c.kind);
  EXPECT_EQ(entry->content_flags, c.flags);
  EXPECT_EQ(entry->reserved, 0u);
  ASSERT_TRUE(entry->spectrum);
  EXPECT_EQ(entry->spectrum->count, 0u);
  EXPECT_FALSE(entry->band_values);
  EXPECT_EQ(entry->curve.has_value(), c.initial_curve);

  EXPECT_EQ(raw_at<uint64_t>(b, 24), 1u);
  EXPECT_EQ(slot.in_use, 1u);
  EXPECT_EQ(slot.instance_id, 42u);
  EXPECT_EQ(slot.kind, c.kind);
  EXPECT_EQ(slot.reserved_word, 0u);
  EXPECT_EQ(slot.content_flags, c.flags);
  EXPECT_EQ(slot.spectrum_seq, spectrum_seq + 2);
  EXPECT_EQ(slot.spectrum.count, 0u);
  EXPECT_EQ(slot.spectrum.values[2], 0.0f);
  if (c.initial_curve) {
    EXPECT_EQ(slot.curve_seq, 12u);
    EXPECT_EQ(slot.curve.count, 0u);
    for (const CurveBand& band : slot.curve.bands) EXPECT_TRUE(is_neutral(band));
  } else {
    EXPECT_EQ(slot.curve_seq, 10u);
    EXPECT_EQ(slot.curve.count, 1u);
    EXPECT_EQ(slot.curve.bands[0].freq, 440.0f);
  }

  const std::vector<unsigned char> claimed = snapshot(b);
  billboard_release_slot(&b, *entry, 42);
  EXPECT_EQ(raw_at<uint64_t>(b, 24), 2u);
  EXPECT_EQ(slot.in_use, 0u);
  // Nothing but in_use and the generation changed.
  std::vector<unsigned char> released = snapshot(b);
  std::memcpy(released.data() + 24, claimed.data() + 24, 8);
  std::memcpy(released.data() + 256, claimed.data() + 256, 4);
  EXPECT_EQ(released, claimed);
}

INSTANTIATE_TEST_SUITE_P(Billboard, Claims,
                         ::testing::Values(ClaimCase{"equalizer", 0, 3, true}, ClaimCase{"drums", 1, 1, false},
                                           ClaimCase{"kick", 9, 1, false}, ClaimCase{"synth", 11, 1, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(BillboardTest, SixtyFifthClaimGetsNoSlotAndTouchesNothing) {
  const Billboard b = fresh();
  billboard_set_request_flags(&b, kRequestSpectrum);
  for (uint64_t id = 1; id <= 64; ++id) {
    const auto e = billboard_claim_slot(&b, id, 1, kContentSpectrum, std::nullopt);
    ASSERT_TRUE(e) << id;
    ASSERT_EQ(e->slot_index, id - 1);
    const float value = static_cast<float>(id);
    ASSERT_TRUE(billboard_publish_spectrum(&b, *e, std::span<const float>(&value, 1)));
  }
  const std::vector<unsigned char> full = snapshot(b);
  EXPECT_FALSE(billboard_claim_slot(&b, 65, 1, kContentSpectrum, std::nullopt));
  EXPECT_EQ(snapshot(b), full);

  // Without an entry the spectrum step does nothing.
  FftProcessor fft(64);
  const std::vector<float> block(64, 0.5f);
  EXPECT_FALSE(publish_block_spectrum(&b, std::nullopt, fft, block.data(), 64));
  EXPECT_EQ(snapshot(b), full);
}

// Releases go by the recorded slot and the id in it, never by searching for
// the id: ids repeat across processes.
TEST_F(BillboardTest, ReleaseFreesOnlyItsOwnClaim) {
  {
    SCOPED_TRACE("slot claimed again by another instance");
    const Billboard b = fresh();
    const auto stale = billboard_claim_slot(&b, 1, 1, 1, std::nullopt);
    billboard_release_slot(&b, *stale, 1);
    const auto now = billboard_claim_slot(&b, 2, 9, 1, std::nullopt);
    ASSERT_EQ(now->slot_index, stale->slot_index);
    const uint64_t generation = billboard_generation(&b);
    billboard_release_slot(&b, *stale, 1);
    EXPECT_EQ(billboard_generation(&b), generation);
    EXPECT_EQ(b.layout->slots[0].in_use, 1u);
    EXPECT_EQ(b.layout->slots[0].instance_id, 2u);
  }
  {
    SCOPED_TRACE("the same id in an earlier slot (another process's instance)");
    const Billboard b = fresh();
    const auto theirs = billboard_claim_slot(&b, 5, 11, 1, std::nullopt);
    const auto ours = billboard_claim_slot(&b, 5, 11, 1, std::nullopt);
    ASSERT_EQ(theirs->slot_index, 0u);
    ASSERT_EQ(ours->slot_index, 1u);
    billboard_release_slot(&b, *ours, 5);
    EXPECT_EQ(b.layout->slots[0].in_use, 1u);
    EXPECT_EQ(b.layout->slots[1].in_use, 0u);
  }
  {
    SCOPED_TRACE("another id, a second release, an index past the board");
    const Billboard b = fresh();
    auto entry = billboard_claim_slot(&b, 3, 1, 1, std::nullopt);
    billboard_release_slot(&b, *entry, 4);
    EXPECT_EQ(b.layout->slots[0].in_use, 1u);
    EXPECT_EQ(billboard_generation(&b), 1u);
    billboard_release_slot(&b, *entry, 3);
    billboard_release_slot(&b, *entry, 3);
    EXPECT_EQ(billboard_generation(&b), 2u);
    entry->slot_index = kBillboardSlotCount;
    billboard_release_slot(&b, *entry, 3);
    EXPECT_EQ(billboard_generation(&b), 2u);
  }
}

// ---- spectra -----------------------------------------------------------------------------

TEST_F(BillboardTest, SpectrumIsWrittenOnlyWhenRequestedAndOffered) {
  const Billboard b = fresh();
  const auto drums = billboard_claim_slot(&b, 1, 1, kContentSpectrum, std::nullopt);
  const auto curve_only = billboard_claim_slot(&b, 2, 0, kContentCurve, std::nullopt);
  ASSERT_TRUE(drums && curve_only);
  FftProcessor fft(512);
  const std::vector<float> block = sine(512, 5, 1.0f);
  auto seq = [&](uint32_t slot) { return b.layout->slots[slot].spectrum_seq; };
  const uint64_t drums_seq = seq(0), other_seq = seq(1);

  // Editors of other kinds want other things: only bit 0 asks for spectra.
  billboard_set_request_flags(&b, kRequestCompressorEditor | kRequestBandValues);
  EXPECT_FALSE(publish_block_spectrum(&b, drums, fft, block.data(), 512));
  EXPECT_FALSE(billboard_publish_spectrum(&b, *drums, block));
  EXPECT_EQ(seq(0), drums_seq);

  billboard_set_request_flags(&b, kRequestSpectrum);
  EXPECT_EQ(billboard_request_flags(&b), kRequestSpectrum | kRequestCompressorEditor | kRequestBandValues);
  EXPECT_FALSE(publish_block_spectrum(&b, curve_only, fft, block.data(), 512));  // no spectrum content bit
  EXPECT_EQ(seq(1), other_seq);
  EXPECT_FALSE(publish_block_spectrum(nullptr, drums, fft, block.data(), 512));  // no board
  EXPECT_FALSE(publish_block_spectrum(&b, drums, fft, block.data(), 0));         // nothing rendered
  EXPECT_FALSE(publish_block_spectrum(&b, drums, fft, block.data(), 513));       // longer than promised
  EXPECT_EQ(seq(0), drums_seq);

  EXPECT_TRUE(publish_block_spectrum(&b, drums, fft, block.data(), 512));
  EXPECT_EQ(seq(0), drums_seq + 2);

  billboard_clear_request_flags(&b, kRequestSpectrum);
  EXPECT_EQ(billboard_request_flags(&b), kRequestCompressorEditor | kRequestBandValues);
  EXPECT_FALSE(publish_block_spectrum(&b, drums, fft, block.data(), 512));
  EXPECT_EQ(seq(0), drums_seq + 2);
}

struct SpectrumCase {
  const char* what;
  uint32_t frames;
  double bin;       // of a sine; 0: silence
  float amplitude;  // the bin's magnitude is amplitude * frames / 2
  uint64_t count;
};

class PublishedSpectra : public BillboardTest, public ::testing::WithParamInterface<SpectrumCase> {};

// Written by this process, read by another through its own mapping under the
// sequence counter.
TEST_P(PublishedSpectra, AreReadBackByAnotherProcess) {
  const SpectrumCase c = GetParam();
  const std::string name = make_name();
  const Billboard b = attach(name);
  const auto entry = billboard_claim_slot(&b, 1, 11, kContentSpectrum, std::nullopt);
  billboard_set_request_flags(&b, kRequestSpectrum);
  FftProcessor fft(4096);
  const std::vector<float> block = c.bin > 0 ? sine(c.frames, c.bin, c.amplitude) : std::vector<float>(c.frames, 0.0f);
  ASSERT_TRUE(publish_block_spectrum(&b, entry, fft, block.data(), c.frames));

  expect_in_child([&] {
    const Result<Billboard> mine = billboard_open(name, kBillboardSize);
    ASSERT_TRUE(mine.ok()) << mine.error();
    const auto section = billboard_read_spectrum(&*mine, entry->slot_index);
    ASSERT_TRUE(section);
    ASSERT_EQ(section->count, c.count);
    const size_t peak = static_cast<size_t>(c.bin);
    const float peak_db = c.bin > 0 ? static_cast<float>(20.0 * std::log10(c.amplitude * c.frames / 2.0)) : -90.0f;
    for (size_t k = 0; k < c.count; ++k) {
      const float v = section->values[k];
      if (c.bin == 0) {
        ASSERT_EQ(v, -90.0f) << k;
      } else if (k == peak || k == c.frames - peak) {
        EXPECT_NEAR(v, peak_db, 0.01) << k;
      } else {
        ASSERT_LT(v, peak_db - 60.0f) << k;
        ASSERT_GE(v, -90.0f) << k;
      }
    }
    for (size_t k = c.count; k < kSpectrumCapacity; ++k) ASSERT_EQ(section->values[k], 0.0f);
  });
}

INSTANTIATE_TEST_SUITE_P(Billboard, PublishedSpectra,
                         ::testing::Values(SpectrumCase{"frames4096", 4096, 64, 0.5f, 1024},
                                           SpectrumCase{"frames256", 256, 8, 1.0f, 256},
                                           SpectrumCase{"frames441", 441, 21, 0.25f, 441},
                                           SpectrumCase{"silence", 1024, 0, 0.0f, 1024}),
                         [](const auto& info) { return std::string(info.param.what); });

// A writer publishing as fast as it can and a reader in another process: every
// copy the reader accepts is one whole publication.
TEST_F(BillboardTest, ReadersNeverAcceptATornSpectrum) {
  const std::string name = make_name();
  const Billboard b = attach(name);
  const auto entry = billboard_claim_slot(&b, 1, 1, kContentSpectrum, std::nullopt);
  billboard_set_request_flags(&b, kRequestSpectrum);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<float> values(kSpectrumCapacity);
    // Publication k: 1 + k % 1024 values, all equal to k % 1024.
    for (uint32_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      std::fill(values.begin(), values.end(), static_cast<float>(k % kSpectrumCapacity));
      billboard_publish_spectrum(&b, *entry, std::span<const float>(values.data(), 1 + k % kSpectrumCapacity));
    }
  });

  expect_in_child([&] {
    const Result<Billboard> mine = billboard_open(name, kBillboardSize);
    ASSERT_TRUE(mine.ok()) << mine.error();
    int accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto now = start; now < start + std::chrono::seconds(20); now = std::chrono::steady_clock::now()) {
      if (now > start + std::chrono::milliseconds(300) && accepted >= 20) break;
      const auto s = billboard_read_spectrum(&*mine, entry->slot_index);
      if (!s || s->count == 0) continue;
      ++accepted;
      const float first = s->values[0];
      ASSERT_EQ(s->count, 1 + static_cast<uint64_t>(first)) << "count of another publication";
      for (size_t i = 1; i < s->count; ++i) ASSERT_EQ(s->values[i], first) << "torn at " << i;
    }
    EXPECT_GE(accepted, 20);
  });
  stop = true;
  writer.join();
}

// ---- curves ------------------------------------------------------------------------------

TEST(CurveBands, TypeAndSlopeAreClampedAndTruncated) {
  struct Row {
    double type, slope;
    uint8_t want_type, want_slope;
  };
  const Row rows[] = {
      {3.0, 1.0, 3, 1},
      {7.9, 0.2, 7, 0},
      {300.0, -4.0, 255, 0},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0, 255},
  };
  for (const Row& r : rows) {
    const CurveBand band = make_curve_band(120.0, -3.5, 0.71, r.type, r.slope);
    EXPECT_EQ(band.type, r.want_type) << r.type;
    EXPECT_EQ(band.slope, r.want_slope) << r.slope;
    EXPECT_EQ(band.enabled, 1);
    EXPECT_EQ(band.freq, 120.0f);
    EXPECT_EQ(band.gain, -3.5f);
    EXPECT_EQ(band.q, 0.71f);
  }
}

TEST_F(BillboardTest, CurvePublishPacksTheEnabledBands) {
  const Billboard b = fresh();
  const auto eq = billboard_claim_slot(&b, 1, 0, kContentSpectrum | kContentCurve, CurveSection{});
  const auto drums = billboard_claim_slot(&b, 2, 1, kContentSpectrum, std::nullopt);
  ASSERT_TRUE(eq && drums);

  // 32 bands, 2 and 5 switched on; no editor is open (curves ignore requests).
  std::vector<CurveBand> bands(32);
  for (uint32_t i = 0; i < 32; ++i) {
    bands[i] = make_curve_band(100.0 * (i + 1), 0.5 * i, 0.5 + i, i, 2 * i);
    bands[i].enabled = (i == 2 || i == 5) ? 1 : 0;
  }
  ASSERT_TRUE(billboard_publish_curve(&b, *eq, bands));
  auto curve = billboard_read_curve(&b, eq->slot_index);
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->count, 2u);
  for (uint32_t record = 0; record < 2; ++record) {
    const CurveBand& got = b.layout->slots[eq->slot_index].curve.bands[record];
    const CurveBand& want = bands[record == 0 ? 2 : 5];
    EXPECT_EQ(got.freq, want.freq);
    EXPECT_EQ(got.gain, want.gain);
    EXPECT_EQ(got.q, want.q);
    EXPECT_EQ(got.enabled, 1);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.slope, want.slope);
  }
  for (uint32_t record = 2; record < kCurveCapacity; ++record) {
    EXPECT_TRUE(is_neutral(b.layout->slots[eq->slot_index].curve.bands[record])) << record;
  }

  // More than 64 switched on: the first 64 are published.
  std::vector<CurveBand> many(70, make_curve_band(50.0, 0.0, 1.0, 0.0, 0.0));
  many[64].freq = 99.0f;
  ASSERT_TRUE(billboard_publish_curve(&b, *eq, many));
  curve = billboard_read_curve(&b, eq->slot_index);
  EXPECT_EQ(curve->count, 64u);
  EXPECT_EQ(curve->bands[63].freq, 50.0f);

  // A slot without the curve content bit takes no curve.
  const uint64_t seq = b.layout->slots[drums->slot_index].curve_seq;
  EXPECT_FALSE(billboard_publish_curve(&b, *drums, bands));
  EXPECT_EQ(b.layout->slots[drums->slot_index].curve_seq, seq);
}

// ---- listings and reads ----------------------------------------------------------------------

TEST_F(BillboardTest, ListingsGroupClaimedSlotsByKind) {
  const Billboard b = fresh();
  struct Claim {
    uint8_t kind;
    uint32_t flags;
  };
  // Slots 0..7 in this order; the kick (slot 2) is released again.
  const Claim claims[] = {{0, 3}, {1, 1}, {9, 1}, {11, 1}, {2, 5}, {10, 1}, {200, 0}, {0, 3}};
  std::vector<BillboardEntry> entries;
  for (uint64_t i = 0; i < std::size(claims); ++i) {
    entries.push_back(
        *billboard_claim_slot(&b, 100 + i, claims[i].kind, claims[i].flags,
                              claims[i].flags & kContentCurve ? std::optional(CurveSection{}) : std::nullopt));
  }
  billboard_release_slot(&b, entries[2], 102);

  const auto instruments = billboard_list_slots(&b);
  ASSERT_TRUE(instruments);
  EXPECT_EQ(slot_indices(*instruments), (std::vector<uint32_t>{1, 4, 5}));
  const uint8_t kinds[] = {1, 2, 10};
  const uint32_t flags[] = {1, 5, 1};
  for (size_t i = 0; i < instruments->size(); ++i) {
    const BillboardEntry& e = (*instruments)[i];
    EXPECT_EQ(e.kind, kinds[i]);
    EXPECT_EQ(e.content_flags, flags[i]);
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_FALSE(e.spectrum || e.curve || e.band_values);
  }

  const auto peers = billboard_list_peer_slots(&b, 0);
  ASSERT_TRUE(peers);
  EXPECT_EQ(slot_indices(*peers), (std::vector<uint32_t>{3, 6, 7}));
  for (const BillboardEntry& e : *peers) EXPECT_EQ(e.kind, 0);
  const auto all_peers = billboard_list_peer_slots(&b, kNoBillboardSlot);
  ASSERT_TRUE(all_peers);
  EXPECT_EQ(slot_indices(*all_peers), (std::vector<uint32_t>{0, 3, 6, 7}));

  // Curve counts: slot 0 publishes three bands; the synth (slot 3) has junk
  // in its curve section but no curve content bit; slot 7 is being written.
  std::vector<CurveBand> three(3, make_curve_band(1000.0, 1.0, 1.0, 0.0, 0.0));
  ASSERT_TRUE(billboard_publish_curve(&b, entries[0], three));
  b.layout->slots[3].curve.count = 9;
  b.layout->slots[7].curve_seq += 1;
  const auto counts = billboard_peer_curve_counts(&b, *all_peers);
  const std::vector<std::pair<uint32_t, uint64_t>> want = {{0, 3}, {3, 0}, {6, 0}, {7, 0}};
  EXPECT_EQ(counts, want);
  b.layout->slots[7].curve_seq += 1;
  b.layout->slots[7].curve.count = 1000;  // another process's junk: clamped
  EXPECT_EQ(billboard_peer_curve_counts(&b, *all_peers)[3], (std::pair<uint32_t, uint64_t>{7, 64}));

  // No board: no lists, no counts.
  EXPECT_FALSE(billboard_list_slots(nullptr));
  EXPECT_FALSE(billboard_list_peer_slots(nullptr, kNoBillboardSlot));
  EXPECT_EQ(billboard_peer_curve_counts(nullptr, *all_peers)[0], (std::pair<uint32_t, uint64_t>{0, 0}));
}

// Counts come from other processes and may be anything; sections being written
// are skipped, not waited for.
TEST_F(BillboardTest, ReadsClampCountsAndSkipSectionsBeingWritten) {
  const Billboard b = fresh();
  BillboardSlot& slot = b.layout->slots[4];
  slot.spectrum.count = 5000;
  slot.spectrum.values[1023] = -1.0f;
  slot.curve.count = 1000;
  slot.curve.bands[63].freq = 5.0f;
  slot.band_values.count = 9;
  slot.band_values.values[7] = 0.25f;

  const auto spectrum = billboard_read_spectrum(&b, 4);
  const auto curve = billboard_read_curve(&b, 4);
  const auto values = billboard_read_band_values(&b, 4);
  ASSERT_TRUE(spectrum && curve && values);
  EXPECT_EQ(spectrum->count, 1024u);
  EXPECT_EQ(spectrum->values[1023], -1.0f);
  EXPECT_EQ(curve->count, 64u);
  EXPECT_EQ(curve->bands[63].freq, 5.0f);
  EXPECT_EQ(values->count, 8u);
  EXPECT_EQ(values->values[7], 0.25f);

  slot.spectrum_seq = 1;
  slot.curve_seq = 3;
  slot.band_values_seq = 5;
  EXPECT_FALSE(billboard_read_spectrum(&b, 4));
  EXPECT_FALSE(billboard_read_curve(&b, 4));
  EXPECT_FALSE(billboard_read_band_values(&b, 4));
  EXPECT_FALSE(billboard_read_spectrum(&b, kBillboardSlotCount));
  EXPECT_FALSE(billboard_read_spectrum(nullptr, 0));
}

// A writer that died mid-write leaves its sections' counters odd. The slot's
// next owner publishes over them, and readers accept the sections again.
TEST_F(BillboardTest, PublishingOverSectionsLeftMidWriteMakesThemReadableAgain) {
  const Billboard b = fresh();
  BillboardSlot& slot = b.layout->slots[0];
  slot.spectrum_seq = 7;
  slot.curve_seq = 9;
  billboard_set_request_flags(&b, kRequestSpectrum);
  const auto entry = billboard_claim_slot(&b, 5, 0, kContentSpectrum | kContentCurve, CurveSection{});
  ASSERT_TRUE(entry);
  EXPECT_TRUE(billboard_read_spectrum(&b, 0)) << "the claim's empty spectrum";
  EXPECT_TRUE(billboard_read_curve(&b, 0)) << "the claim's initial curve";

  const float values[] = {-6.0f, -12.0f};
  ASSERT_TRUE(billboard_publish_spectrum(&b, *entry, values));
  const CurveBand band = make_curve_band(440.0, 3.0, 0.7, 2.0, 1.0);
  ASSERT_TRUE(billboard_publish_curve(&b, *entry, std::span<const CurveBand>(&band, 1)));
  const auto spectrum = billboard_read_spectrum(&b, 0);
  const auto curve = billboard_read_curve(&b, 0);
  ASSERT_TRUE(spectrum && curve);
  EXPECT_EQ(spectrum->count, 2u);
  EXPECT_EQ(spectrum->values[1], -12.0f);
  EXPECT_EQ(curve->count, 1u);
  EXPECT_EQ(curve->bands[0].freq, 440.0f);
}

// ---- through orvane.clap ------------------------------------------------------------------------

struct ModuleClaim {
  const char* plugin_id;
  uint32_t kind;
  uint32_t flags;
  bool publishes;
};

// init with ORVANE_BILLBOARD_NAME attaches; each claiming plug-in takes the
// next slot at create; instruments publish their (silent) output's spectrum
// while requested, without allocating; destroy frees the slot.
TEST_F(BillboardTest, ModuleAttachesAtInitAndInstancesClaimPublishAndRelease) {
  const std::string name = make_name();
  expect_in_child([&] {
    ASSERT_EQ(setenv("ORVANE_BILLBOARD_NAME", name.c_str(), 1), 0);
    auto module = testhost::Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(module.ok()) << module.error();
    const Result<Billboard> view = billboard_open(name, kBillboardSize);
    ASSERT_TRUE(view.ok()) << view.error();
    const Billboard* b = &*view;
    EXPECT_EQ(billboard_generation(b), 0u);

    const ModuleClaim rows[] = {
        {"com.orvane.equalizer", 0, 3, false}, {"com.orvane.drums", 1, 1, true},       {"com.orvane.kick", 9, 1, true},
        {"com.orvane.synth", 11, 1, true},     {"com.orvane.compressor", 2, 4, false},  // its bands' gain reductions
    };
    std::vector<std::unique_ptr<testhost::Host>> hosts;
    std::vector<std::unique_ptr<testhost::Instance>> instances;
    for (const ModuleClaim& row : rows) {
      hosts.push_back(std::make_unique<testhost::Host>());
      instances.push_back(testhost::Instance::create(**module, *hosts.back(), row.plugin_id));
      ASSERT_NE(instances.back(), nullptr) << row.plugin_id;
      ASSERT_TRUE(instances.back()->init());
    }
    EXPECT_EQ(billboard_generation(b), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
      const BillboardSlot& slot = b->layout->slots[i];
      SCOPED_TRACE(rows[i].plugin_id);
      EXPECT_EQ(slot.in_use, 1u);
      EXPECT_EQ(slot.kind, rows[i].kind);
      EXPECT_EQ(slot.content_flags, rows[i].flags);
    }
    EXPECT_EQ(b->layout->slots[5].in_use, 0u);
    const auto eq_curve = billboard_read_curve(b, 0);
    ASSERT_TRUE(eq_curve);
    EXPECT_EQ(eq_curve->count, 0u);
    EXPECT_EQ(b->layout->slots[0].curve_seq, 2u);
    for (const CurveBand& band : b->layout->slots[0].curve.bands) EXPECT_TRUE(is_neutral(band));

    for (uint32_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(rows[i].plugin_id);
      testhost::Instance& inst = *instances[i];
      BillboardSlot& slot = b->layout->slots[i];
      ASSERT_TRUE(inst.activate(48000.0, 1, 4096));
      ASSERT_TRUE(inst.start_processing());
      inst.expect_no_alloc_after_warmup(1);
      const uint32_t channels = i == 2 ? 1 : 2;  // the kick is mono
      std::vector<testhost::Channels> none;
      std::vector<testhost::Channels> out = {testhost::Channels(channels, std::vector<float>(4096, 1.0f))};

      const uint64_t idle = slot.spectrum_seq;
      inst.process_block(4096, none, out);
      EXPECT_EQ(slot.spectrum_seq, idle) << "published while nobody asked";

      billboard_set_request_flags(b, kRequestSpectrum);
      for (const uint32_t frames : {4096u, 256u, 441u}) {
        const uint64_t before = slot.spectrum_seq;
        inst.process_block(frames, none, out);
        EXPECT_EQ(slot.spectrum_seq, before + 2) << frames;
        const auto s = billboard_read_spectrum(b, i);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->count, std::min(frames, 1024u));
        for (uint64_t k = 0; k < s->count; ++k) ASSERT_EQ(s->values[k], -90.0f) << k;
      }
      billboard_clear_request_flags(b, kRequestSpectrum);
      inst.stop_processing();
      inst.deactivate();
    }

    instances[0]->destroy();
    EXPECT_EQ(b->layout->slots[0].in_use, 0u);
    EXPECT_EQ(billboard_generation(b), 6u);
    instances.clear();
    for (uint32_t i = 0; i < kBillboardSlotCount; ++i) EXPECT_EQ(b->layout->slots[i].in_use, 0u) << i;
    EXPECT_EQ(billboard_generation(b), 10u);
    munmap(view->layout, view->length);
  });
}

TEST_F(BillboardTest, ModuleWithoutAUsableNameRunsWithoutABoard) {
  const std::string valid = make_name();
  const std::string invalid = valid + "\xff";
  names_.push_back(invalid);
  expect_in_child([&] {
    ASSERT_EQ(setenv("ORVANE_BILLBOARD_NAME", invalid.c_str(), 1), 0);
    auto module = testhost::Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(module.ok()) << module.error();  // init still succeeds
    testhost::Host host;
    auto inst = testhost::Instance::create(**module, host, "com.orvane.equalizer");
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->init());
  });
  EXPECT_LT(shm_open(invalid.c_str(), O_RDONLY, 0), 0);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace orvane
