#include "plugins/drums/download.h"

#include <gtest/gtest.h>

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
    if (name.rfind(".drums-", 0) == 0 || name.rfind(".staging-", 0) == 0) return false;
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
    while (d->progress()->load(std::memory_order_acquire) != 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
       .route = test::TlsRoute{.body = zip_bytes({{"../x", "a"}, {"/abs", "b"}, {std::string("VUVKit/a\0b", 10), "c"}})},
       .expected = "No drumkit XML found for VUV (full)"},
      {.what = "too many entries", .max_entries = 3, .expected = "Failed to read zip: too many entries"},
      {.what = "too many bytes", .max_bytes = 1000, .expected = "Failed to extract file: the archive unpacks to more than 1000"},
      {.what = "wrong CRC",
       .route = test::TlsRoute{.body = zip_bytes({{"VUVKit/VUVKit_full.xml", "<drumkit/>", true}})},
       .expected = "Failed to extract file: "},
      {.what = "truncated archive", .route = test::TlsRoute{.body = truncated}, .expected = "Failed to read zip: "},
      {.what = "HTTP 404", .route = test::TlsRoute{.status = 404, .body = "<html/>"}, .expected = "Download failed: HTTP 404"},
      {.what = "plain http", .base_url_override = "http://localhost:1", .expected = "Download failed: not an https address"},
      {.what = "no base URL", .base_url_override = "-",
       .expected = "Download failed: no kit download address is set (ORVANE_KIT_DOWNLOAD_BASE_URL)"},
      {.what = "stalling server", .route = test::TlsRoute{.body = good, .stall_after = 1000}, .expected = "Download failed: "},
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
  std::ofstream(archive, std::ios::binary)
      << zip_bytes({{"top/", ""},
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

}  // namespace
}  // namespace orvane::drums
