// The sample player's shared records: what a reader on another thread can
// see of the load report, the built instrument and the bundle record.
#include "plugins/sampler/shared_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "plugins/sampler/records.h"

namespace orvane::sampler {
namespace {

constexpr uint64_t kSteps = 20000;

LoadStatus loading(uint64_t done) {
  LoadStatus status;
  status.kind = LoadStatus::Kind::LoadingSamples;
  status.done = done;
  status.total = kSteps;
  return status;
}

TEST(SamplerLoadReport, AReaderSeesEachStatusTogetherWithItsLine) {
  LoadReport report;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (uint64_t n = 1; n <= kSteps; ++n) report.set_load_status(loading(n));
    done.store(true);
  });
  uint64_t looks = 0, torn = 0;
  while (!done.load() || looks == 0) {
    report.read([&](const LoadReport::Fields& f) {
      if (f.messages.empty()) return;
      ++looks;
      if (f.messages.back() != load_status_text(f.load_status)) ++torn;
    });
  }
  worker.join();
  EXPECT_EQ(torn, 0u) << "of " << looks << " looks";
  EXPECT_EQ(report.messages().size(), std::min<uint64_t>(kSteps, LoadReport::kMaxMessages))
      << "the last lines are kept";
  EXPECT_EQ(report.load_status().done, kSteps);
}

TEST(SamplerLoadReport, RequestsKeepOrForgetTheFileTheyDoNotRead) {
  LoadReport report;
  report.begin_load("Loading /a.sf2", "/a.sf2", 2);
  report.set_sf2_presets({{"Piano", 0, 0}, {"Organ", 2, 0}}, 2);
  report.fail("bad sample", {"Error: /a.sf2", "bad sample"});
  EXPECT_EQ(report.last_error(), "bad sample");
  EXPECT_EQ(load_status_text(report.load_status()), "Error: bad sample");

  struct Step {
    const char* what;
    void (*act)(LoadReport&);
    std::optional<std::string> path;
    std::optional<uint64_t> preset;
    std::size_t presets;
    std::string line;
  };
  const Step steps[] = {
      {"an import keeps the file and its presets", [](LoadReport& r) { r.begin_import("Importing /b.sfz"); }, "/a.sf2",
       2, 2, "Importing /b.sfz"},
      {"a load names its file; the old presets go",
       [](LoadReport& r) { r.begin_load("Loading /c.sfz", "/c.sfz", std::nullopt); }, "/c.sfz", std::nullopt, 0,
       "Loading /c.sfz"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    report.fail("bad sample");
    s.act(report);
    EXPECT_EQ(report.instrument_path(), s.path);
    EXPECT_EQ(report.sf2_preset(), s.preset);
    EXPECT_EQ(report.sf2_presets().size(), s.presets);
    EXPECT_FALSE(report.last_error()) << "a new request clears the error";
    EXPECT_EQ(report.load_status().kind, LoadStatus::Kind::Parsing);
    EXPECT_EQ(report.messages().back(), s.line) << "the request's line, not the status's";
  }
}

TEST(SamplerBuiltInstrument, TheLatestIsReadDuringABuildTheSettledOneAfterIt) {
  BuiltInstrument built;
  auto first = std::make_shared<const SamplerInstrument>(default_instrument());
  built.take_turn().keep(first);

  auto second = std::make_shared<const SamplerInstrument>(default_instrument());
  std::future<std::shared_ptr<const SamplerInstrument>> settled;
  {
    BuiltInstrument::Turn turn = built.take_turn();
    auto latest = std::async(std::launch::async, [&] { return built.latest(); });
    ASSERT_EQ(latest.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "latest() waited for the build";
    EXPECT_EQ(latest.get(), first);
    settled = std::async(std::launch::async, [&] { return built.settled(); });
    EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    turn.keep(second);
  }
  EXPECT_EQ(settled.get(), second);
  EXPECT_EQ(built.latest(), second);
}

TEST(SamplerBundleRecord, ZoneIdsGoOnlyToTheNextLoadOfTheirBundle) {
  struct Case {
    const char* what;
    const char* loaded_before;  // a load in between, or none
    const char* taken_by;
    bool taken;
  };
  const Case cases[] = {
      {"the bundle's load takes them", nullptr, "/r/keys-1.sfz", true},
      {"another file's load does not", nullptr, "/r/other.sfz", false},
      {"the bundle's own load starting keeps them", "/r/keys-1.sfz", "/r/keys-1.sfz", true},
      {"a load of another file forgets them", "/r/other.sfz", "/r/keys-1.sfz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BundleRecord record;
    record.remember_zone_ids("/r/keys-1.sfz", {7, 8, 9});
    if (c.loaded_before != nullptr) record.forget_zone_ids_unless(c.loaded_before);
    const std::optional<std::vector<uint64_t>> ids = record.take_zone_ids(c.taken_by);
    EXPECT_EQ(ids.has_value(), c.taken);
    if (ids) {
      EXPECT_EQ(*ids, (std::vector<uint64_t>{7, 8, 9}));
      EXPECT_FALSE(record.take_zone_ids(c.taken_by)) << "once only";
    }
  }
  EXPECT_NE(BundleRecord().serial(), BundleRecord().serial());
}

}  // namespace
}  // namespace orvane::sampler
