#include "plugins/drums/download.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <set>
#include <thread>

#include "download_fixture.h"
#include "host/alloc_watch.h"

namespace orvane::drums {
namespace {

using testing::DownloadWorld;
using testing::TempDir;
using testing::ZipEntry;
using testing::zip_bytes;

TEST(KitCatalogue, LookupsTakeTheIdInAnyCaseAndTheVariationByteForByte) {
  struct Case {
    const char* kit;
    const char* variation;
    const char* folder;
    std::optional<std::string> xml;
    std::optional<std::string> midimap;
  };
  const Case cases[] = {
      {"radozud", "small", "RadozudKit", "RadozudKit_small.xml", "Midimap_small.xml"},
      {"Radozud", "huge", "RadozudKit", std::nullopt, std::nullopt},
      {"VUV", "no_whiskers", "VUVKit", "VUVKit_no_whiskers.xml", "Midimap_no_whiskers.xml"},
      {"vuv", "Full", "VUVKit", std::nullopt, std::nullopt},
      {"Tarnveld", "anything", "TarnveldKit3", "TarnveldKit3.xml", "Midimap.xml"},
      {"brennhollow", "minimal", "brennhollow2", "brennhollow-minimal.xml", "midimap-minimal.xml"},
      {"Brennhollow", "full", "brennhollow2", "brennhollow.xml", "midimap.xml"},
      {"daruva", "Jazz", "DaruvaKit", "DaruvaKit.xml", "midimap.xml"},
      {"MyKit", "full", "MyKit", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kit) + "/" + c.variation);
    EXPECT_EQ(kit_folder_name(c.kit), c.folder);
    EXPECT_EQ(kit_xml_file(c.kit, c.variation), c.xml);
    EXPECT_EQ(kit_midimap_file(c.kit, c.variation), c.midimap);
  }
  EXPECT_EQ(kit_download_url("VUV", "https://h"), "https://h/kits/VUVKit/VUVKit2_1.zip");
  EXPECT_EQ(kit_download_url("crocell", "https://h"), std::nullopt);
  EXPECT_EQ(kit_variations("daruva"), kit_variations("unknown"));
  EXPECT_EQ(kit_variations("VUV").front(), "full");
}

TEST(KitCatalogue, TheKitsDirectoryFollowsTheCacheHomeElseTheHomeNeverTmp) {
  TempDir dir;
  ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(kits_dir(), dir.path() / "drums");
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(kits_dir(), dir.path() / ".cache" / "drums");
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  const std::optional<std::filesystem::path> from_passwd = kits_dir();
  if (from_passwd) {
    EXPECT_NE(from_passwd->string().rfind("/tmp", 0), 0u);
    EXPECT_EQ(from_passwd->filename(), "drums");
  }
}

// Every value the progress cell took, as seen by a watcher.
std::vector<uint32_t> watch_download(DownloadWorld& world, const std::string& kit, DownloadOutcome& outcome) {
  auto progress = std::make_shared<DownloadProgress>(0);
  auto slot = std::make_shared<DownloadSlot>();
  std::vector<uint32_t> seen;
  std::thread job([&] { download_kit_job(kit, "full", progress, slot, world.settings); });
  for (;;) {
    const uint32_t p = progress->load(std::memory_order_acquire);
    if (seen.empty() || seen.back() != p) seen.push_back(p);
    if (p == 200) break;
    std::this_thread::yield();
  }
  job.join();
  outcome = slot->take().value_or(DownloadOutcome{false, "no outcome"});
  return seen;
}

bool no_temporaries(const std::filesystem::path& kits) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kits, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".drums-", 0) == 0 || name.rfind(".staging-", 0) == 0 || name.rfind(".stale-", 0) == 0) return false;
  }
  return true;
}

TEST(KitDownloadJob, AKitLandsInTheCacheWithProgressThroughItsStages) {
  for (const bool omit_length : {false, true}) {
    SCOPED_TRACE(omit_length ? "without Content-Length" : "with Content-Length");
    DownloadWorld world;
    world.server->set_route(testing::kVuvArchive, {.body = testing::vuv_kit_zip(), .omit_length = omit_length});
    DownloadOutcome outcome;
    const std::vector<uint32_t> seen = watch_download(world, "VUV", outcome);
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, (world.kits() / "VUVKit" / "VUVKit_full.xml").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(world.kits() / "VUVKit" / "Midimap_full.xml"));
    EXPECT_TRUE(no_temporaries(world.kits()));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A watcher may miss short-lived values; what it sees is in order.
    EXPECT_EQ(seen.back(), 200u);
    for (uint32_t p : seen) {
      if (omit_length && p != 0 && p < 70) {
        EXPECT_EQ(p, 35u);
      }
      EXPECT_TRUE(p <= 100 || p == 200) << p;
    }

    // Installed now: the next request answers from the disk.
    const int requests = world.server->request_count();
    const std::vector<uint32_t> again = watch_download(world, "vuv", outcome);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(world.server->request_count(), requests);
    EXPECT_EQ(again.back(), 200u);
  }
}

TEST(KitDownloadJob, TwoInstancesFetchingOneKitBothEndInstalled) {
  DownloadWorld world;
  std::vector<std::unique_ptr<KitDownload>> downloads;
  for (int i = 0; i < 2; ++i) downloads.push_back(std::make_unique<KitDownload>("VUV", "full", world.settings));
  for (auto& d : downloads) {
    while (d->progress()->load(std::memory_order_acquire) != 200)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::optional<DownloadOutcome> outcome = d->slot()->take();
    ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->text : "none");
    EXPECT_TRUE(std::filesystem::is_regular_file(outcome->text));
  }
  EXPECT_TRUE(no_temporaries(world.kits()));
}

TEST(KitDownloadJob, BadInputEndsWithItsFailureLeavesNothingAndALaterDownloadSucceeds) {
  const std::string good = testing::vuv_kit_zip();
  std::string truncated = good.substr(0, good.size() / 2);
  struct Case {
    const char* what;
    std::string kit = "VUV";
    std::optional<test::TlsRoute> route{};
    std::string base_url_override{};  // "-": none
    uint64_t max_entries = 100000;
    uint64_t max_bytes = uint64_t{1} << 30;
    std::string expected;  // the message's beginning
  };
  const std::vector<Case> cases = {
      {.what = "names that leave the target are skipped",
       .route =
           test::TlsRoute{.body = zip_bytes({{"../x", "a"}, {"/abs", "b"}, {std::string("VUVKit/a\0b", 10), "c"}})},
       .expected = "No drumkit XML found for VUV (full)"},
      {.what = "too many entries", .max_entries = 3, .expected = "Failed to read zip: too many entries"},
      {.what = "too many bytes",
       .max_bytes = 1000,
       .expected = "Failed to extract file: the archive unpacks to more than 1000"},
      {.what = "wrong CRC",
       .route = test::TlsRoute{.body = zip_bytes({{"VUVKit/VUVKit_full.xml", "<drumkit/>", true}})},
       .expected = "Failed to extract file: "},
      {.what = "truncated archive", .route = test::TlsRoute{.body = truncated}, .expected = "Failed to read zip: "},
      {.what = "HTTP 404",
       .route = test::TlsRoute{.status = 404, .body = "<html/>"},
       .expected = "Download failed: HTTP 404"},
      {.what = "plain http",
       .base_url_override = "http://localhost:1",
       .expected = "Download failed: not an https address"},
      {.what = "no base URL",
       .base_url_override = "-",
       .expected = "Download failed: no kit download address is set (ORVANE_KIT_DOWNLOAD_BASE_URL)"},
      {.what = "stalling server",
       .route = test::TlsRoute{.body = good, .stall_after = 1000},
       .expected = "Download failed: "},
      // Five bytes a second passes the stall rule but never brings the body.
      {.what = "dripping server",
       .route = test::TlsRoute{.body = good, .drip_interval = std::chrono::milliseconds(200)},
       .expected = "Download failed: no progress: less than 64 KiB arrived in 1 s"},
      {.what = "unknown kit", .kit = "crocell", .expected = "No download URL for kit: crocell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadWorld world;
    if (c.route) world.server->set_route(testing::kVuvArchive, *c.route);
    if (c.base_url_override == "-") {
      world.settings.base_url.clear();
    } else if (!c.base_url_override.empty()) {
      world.settings.base_url = c.base_url_override;
    }
    world.settings.limits.max_entries = c.max_entries;
    world.settings.limits.max_bytes = c.max_bytes;
    const DownloadOutcome bad = world.run(c.kit, "full");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind(c.expected, 0), 0u) << bad.text;
    EXPECT_TRUE(no_temporaries(world.kits()));
    EXPECT_FALSE(std::filesystem::exists(world.kits() / "VUVKit" / "VUVKit_full.xml"));
    EXPECT_FALSE(std::filesystem::exists(world.cache.path() / "x"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));

    DownloadWorld later;
    const DownloadOutcome ok = later.run("VUV", "full");
    EXPECT_TRUE(ok.ok) << ok.text;
  }
}

TEST(KitArchive, EntriesInsideTheTargetLandAndProgressCountsThemFrom70) {
  TempDir dir;
  const std::filesystem::path archive = dir.path() / "a.zip";
  std::ofstream(archive, std::ios::binary) << zip_bytes({{"top/", ""},
                                                         {"top/sub/../f.txt", "one"},
                                                         {"..\\up.txt", "no"},
                                                         {std::string("top/n\0ul", 8), "no"},
                                                         {"top/g.txt", "two"}});
  DownloadProgress progress{0};
  const std::filesystem::path target = dir.path() / "out";
  std::filesystem::create_directory(target);
  ASSERT_TRUE(extract_kit_archive(archive, target, progress).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(target / "top" / "f.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(target / "top" / "g.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "up.txt"));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(target)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);  // the name holding a NUL is skipped, not cut short
  EXPECT_EQ(progress.load(), 100u);
}

// An end-of-directory record whose sizes lie: a decoy record in the archive
// comment or the only record claiming a 4 GiB directory. Nothing the size of
// the claim is allocated, and the entries come out as the real directory has
// them (the name holding a NUL still skipped).
TEST(KitArchive, ALyingEndRecordAllocatesNothingItClaims) {
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  // An end record with the given directory size and offset and no comment.
  auto end_record = [&](uint32_t entries, uint32_t cd_size, uint32_t cd_offset) {
    std::string r = "PK\x05\x06";
    u16(r, 0), u16(r, 0), u16(r, entries), u16(r, entries), u32(r, cd_size), u32(r, cd_offset), u16(r, 0);
    return r;
  };
  const std::string real = zip_bytes({{"top/a.txt", "one"}, {std::string("top/n\0ul", 8), "no"}});
  // The real record, its comment holding a decoy.
  auto with_comment_decoy = [&](uint32_t cd_size, uint32_t cd_offset) {
    const std::string decoy = end_record(2, cd_size, cd_offset);
    std::string out = real.substr(0, real.size() - 2);
    u16(out, static_cast<uint32_t>(decoy.size()));
    return out + decoy;
  };
  auto with_lying_size = [&] {
    std::string out = real.substr(0, real.size() - 10);  // up to the directory size
    u32(out, 0xFFFFFFFFu);
    return out + real.substr(real.size() - 6);
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool unpacks;
  };
  const Case cases[] = {
      {"decoy claiming 4 GiB", with_comment_decoy(0xFFFFFFFFu, 0), true},
      {"decoy claiming 4 GiB at the end", with_comment_decoy(0xFFFFFFF0u, 0x10), true},
      {"decoy claiming 60 MiB", with_comment_decoy(60u << 20, 0), true},
      {"decoy claiming a directory past the end", with_comment_decoy(16, 0x7FFFFFF0u), true},
      {"only record claiming 4 GiB", with_lying_size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path archive = dir.path() / "a.zip";
    std::ofstream(archive, std::ios::binary) << c.bytes;
    const std::filesystem::path target = dir.path() / "out";
    std::filesystem::create_directory(target);
    DownloadProgress progress{0};
    testhost::AllocWatch::begin_counting();
    const Result<void> r = extract_kit_archive(archive, target, progress);
    testhost::AllocWatch::end_counting();
    EXPECT_LT(testhost::AllocWatch::largest_allocation(), std::size_t{1} << 20);
    ASSERT_EQ(r.ok(), c.unpacks) << (r.ok() ? "" : r.error());
    if (!c.unpacks) continue;
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(target / "top" / "a.txt"));
  }
}

// One stored-name entry holding `megabytes` MiB of zeros, deflated, and
// `records` central-directory records that all point at it (one record: an
// ordinary archive whose entry takes a while to unpack; many: the
// overlapping archive that claims records × the entry's size).
std::string zero_entry_zip(uint32_t megabytes, uint32_t records) {
  static std::string deflated;
  static uint32_t crc = 0;
  static uint32_t made_for = 0;
  const uint64_t size = uint64_t{megabytes} << 20;
  if (made_for != megabytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    deflated.clear();
    crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    for (uint32_t m = 0; m < megabytes; ++m) {
      crc = static_cast<uint32_t>(crc32(crc, zeros.data(), static_cast<uInt>(zeros.size())));
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      const int flush = m + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
      int r = Z_OK;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = deflate(&z, flush);
        deflated.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
      } while (z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
    }
    deflateEnd(&z);
    made_for = megabytes;
  }
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  const std::string name = "VUVKit/big.wav";
  std::string out = "PK\x03\x04";
  u16(out, 20), u16(out, 0), u16(out, 8), u16(out, 0), u16(out, 0x21);
  u32(out, crc), u32(out, static_cast<uint32_t>(deflated.size())), u32(out, static_cast<uint32_t>(size));
  u16(out, static_cast<uint32_t>(name.size())), u16(out, 0);
  out += name;
  out += deflated;
  std::string directory;
  for (uint32_t k = 0; k < records; ++k) {
    const std::string record_name = records == 1 ? name : "VUVKit/big" + std::to_string(k) + ".wav";
    directory += "PK\x01\x02";
    u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 8), u16(directory, 0),
        u16(directory, 0x21);
    u32(directory, crc), u32(directory, static_cast<uint32_t>(deflated.size())),
        u32(directory, static_cast<uint32_t>(size));
    u16(directory, static_cast<uint32_t>(record_name.size()));
    u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
    u32(directory, 0), u32(directory, 0);
    directory += record_name;
  }
  const auto cd_offset = static_cast<uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  u16(out, 0), u16(out, 0), u16(out, records), u16(out, records);
  u32(out, static_cast<uint32_t>(directory.size())), u32(out, cd_offset), u16(out, 0);
  return out;
}

std::size_t files_under(const std::filesystem::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    n += it->is_regular_file() ? 1 : 0;
  return n;
}

// An archive whose 40 directory records share one 256 MiB stream would
// unpack 10 GiB from half a megabyte: it is refused before anything is
// written, at once, whether it is unpacked alone or downloaded.
TEST(KitArchive, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
  const std::string overlapping = zero_entry_zip(256, 40);
  ASSERT_LT(overlapping.size(), std::size_t{1} << 20);
  {
    TempDir dir;
    const std::filesystem::path archive = dir.path() / "a.zip";
    std::ofstream(archive, std::ios::binary) << overlapping;
    const std::filesystem::path target = dir.path() / "out";
    std::filesystem::create_directory(target);
    DownloadProgress progress{0};
    const auto start = std::chrono::steady_clock::now();
    const Result<void> r = extract_kit_archive(archive, target, progress);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to read zip: entries overlap", 0), 0u) << r.error();
    EXPECT_EQ(files_under(target), 0u);
  }
  DownloadWorld world;
  world.server->set_route(testing::kVuvArchive, {.body = overlapping});
  const DownloadOutcome outcome = world.run("VUV", "full");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text.rfind("Failed to read zip: entries overlap", 0), 0u) << outcome.text;
  EXPECT_TRUE(no_temporaries(world.kits()));
}

// Removing the instance mid-unpack (the download's destructor cancels)
// ends the unpacking of a large entry within 100 ms, not after it, and
// leaves nothing behind.
TEST(KitDownloadJob, ACancelStopsTheUnpackingWithin100Ms) {
  DownloadWorld world;
  world.server->set_route(testing::kVuvArchive, {.body = zero_entry_zip(256, 1)});
  auto download = std::make_unique<KitDownload>("VUV", "full", world.settings);
  const std::shared_ptr<DownloadSlot> slot = download->slot();
  // Unpacking: the archive is in, and the entry's file has begun to grow.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool unpacking = false;
  while (!unpacking && std::chrono::steady_clock::now() < give_up) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(world.kits(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == "big.wav" && it->file_size(ec) > 0) unpacking = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(unpacking);
  ASSERT_LT(download->progress()->load(), 100u);
  const auto start = std::chrono::steady_clock::now();
  download.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  const std::optional<DownloadOutcome> outcome = slot->take();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->text, "Download cancelled");
  EXPECT_TRUE(no_temporaries(world.kits()));
  EXPECT_FALSE(std::filesystem::exists(world.kits() / "VUVKit"));
}

}  // namespace
}  // namespace orvane::drums
