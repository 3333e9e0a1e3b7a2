// Loads that end badly, as the editor shows them: a load that runs out of
// memory (an allocation refused on the load's own thread) ends as an error
// the status panel names, with nothing playing, instead of "Loading..." for
// ever; and the SFZ parse of a large library sees a cancel while it reads,
// not only between its samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "formats/fixtures.h"
#include "formats/library_sfz.h"
#include "host/refused_allocations.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/formats/sfz_reader.h"
#include "plugins/sampler/formats/zone_samples.h"
#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/load_worker.h"
#include "plugins/sampler/shared_state.h"

namespace orvane::sampler {
namespace {

using testhost::RefusedAllocations;

std::size_t zones_of(const SamplerInstrument& instrument) {
  std::size_t n = 0;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& g : layer.groups) n += g.zones.size();
  return n;
}

TEST(SamplerLoadFaults, ALoadOutOfMemoryEndsAsAnErrorTheEditorShowsWithNothingPlaying) {
  if (!RefusedAllocations::available()) GTEST_SKIP() << "this build cannot refuse allocations";
  fixtures::TempDir dir;
  const fixtures::fs::path library = fixtures::write_library_sfz(dir.path, 2000);
  const std::string path = library.string();
  // The load's allocations of 16 KiB and more, counted on a load that works.
  std::size_t large = 0;
  {
    SamplerSharedState shared;
    RefusedAllocations count("sampler-load", 16 * 1024, SIZE_MAX);
    start_load(shared, path, std::nullopt, false);
    join_worker(shared);
    large = RefusedAllocations::counted();
    ASSERT_EQ(shared.report.load_status().kind, LoadStatus::Kind::Ready);
  }
  ASSERT_GT(large, 2u);
  for (std::size_t at : {std::size_t{0}, large / 3, 2 * large / 3, large - 1}) {
    SCOPED_TRACE(at);
    SamplerSharedState shared;
    {
      RefusedAllocations refuse("sampler-load", 16 * 1024, at);
      start_load(shared, path, std::nullopt, false);
      join_worker(shared);
      EXPECT_EQ(RefusedAllocations::refused(), 1u);
    }
    const editor::StatusLine line = editor::status_line(shared.report.load_status(), shared.report.instrument_path());
    EXPECT_EQ(line.title, "Load error");
    EXPECT_EQ(line.detail, path + ": out of memory");
    EXPECT_FALSE(line.busy);
    EXPECT_TRUE(line.error);
    EXPECT_EQ(shared.report.last_error(), "out of memory");
    EXPECT_EQ(shared.report.instrument_path(), path);
    EXPECT_TRUE(shared.zone_list()->empty());
    const auto built = sampler_built_instrument(shared);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(zones_of(*built), 0u);
    // Nothing of the failed request is left running or half done: the
    // same file loads in full once memory is back.
    start_load(shared, path, std::nullopt, false);
    join_worker(shared);
    EXPECT_EQ(shared.report.load_status().kind, LoadStatus::Kind::Ready);
    EXPECT_EQ(shared.zone_list()->size(), 2000u);
  }
}

TEST(SamplerLoadFaults, TheSfzParseOfALargeLibrarySeesACancelWhileItReads) {
  fixtures::TempDir dir;
  fixtures::write_library_sfz(dir.path, 1);
  const std::string text = fixtures::library_sfz_text(100000);
  struct Case {
    const char* what;
    int cancel_after_ms;
  };
  const std::vector<Case> cases = {{"cancelled before", 0}, {"after 20 ms", 20}, {"after 200 ms", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> cancel{c.cancel_after_ms == 0};
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
      if (c.cancel_after_ms == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.cancel_after_ms));
      asked = std::chrono::steady_clock::now();
      cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    auto parsed = formats::parse_sfz(text, dir.path, std::nullopt, 48000.0f, &cancel);
    const auto end = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(parsed) << "the parse ran to its end";
    EXPECT_EQ(parsed.error().message, formats::kLoadCancelled);
    const auto from = c.cancel_after_ms == 0 ? start : asked;
    const double ms = std::chrono::duration<double, std::milli>(end - from).count();
    // Wall time under the sanitizers on a shared machine: generous, yet far
    // below the whole parse.
    EXPECT_LT(ms, 500.0) << c.what;
  }
}

}  // namespace
}  // namespace orvane::sampler
