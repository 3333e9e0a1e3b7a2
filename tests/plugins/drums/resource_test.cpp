#include "plugins/drums/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "common/framework/log.h"
#include "kit_fixture.h"
#include "plugins/drums/processor.h"
#include "plugins/drums/state.h"

namespace orvane::drums {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TwoPieceKit;

std::mutex g_log_lock;
std::vector<std::string> g_messages;
void record_log(const LogRecord& r) {
  std::lock_guard lock(g_log_lock);
  g_messages.emplace_back(r.message);
}

// The test kit in a folder named like the catalogue's VUV kit.
struct VuvKitFolder {
  VuvKitFolder() {
    TwoPieceKit kit(dir, 480);
    fs::rename(dir.path() / "Kit", dir.path() / "VUVKit");
    kit_path = (dir.path() / "VUVKit" / "kit.xml").string();
    midimap_path = (dir.path() / "VUVKit" / "midimap.xml").string();
  }
  TempDir dir;
  std::string kit_path;
  std::string midimap_path;
};

std::vector<std::string> listed(DrumsShared& shared) {
  std::vector<std::string> out;
  char buffer[512];
  for (uint32_t i = 0;; ++i) {
    const int32_t n = drums_resource_file_path(shared, i, buffer, sizeof buffer);
    if (n < 0) break;
    out.emplace_back(buffer, static_cast<std::size_t>(n - 1));
  }
  return out;
}

TEST(DrumsResourceDirectory, CollectCopiesSwitchesAndListsWithoutTouchingFoldersNotOurs) {
  VuvKitFolder source;
  TempDir resources;
  auto shared = std::make_shared<DrumsShared>();
  apply_kit_path(*shared, source.kit_path);
  apply_midimap(*shared, source.midimap_path);
  drums_set_resource_directory(*shared, resources.path().c_str(), false);
  EXPECT_EQ(collected_kit_files(*shared).size(), 0u);  // the kit lives elsewhere

  // A folder of our name that another instance or an earlier run left.
  const std::string ours = "VUVKit-" + std::to_string(shared->instance_number);
  testing::write_text(resources.path() / ours / "kit.xml", "theirs");

  drums_collect(*shared, true);
  const std::string copy = "VUVKit-" + std::to_string(shared->instance_number + 1);
  EXPECT_EQ(shared->kit_path.get(), (resources.path() / copy / "kit.xml").string());
  EXPECT_EQ(shared->midimap_path.get(), (resources.path() / copy / "midimap.xml").string());
  std::ifstream theirs(resources.path() / ours / "kit.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
  ASSERT_TRUE(testing::wait_for_load(*shared->engine));
  EXPECT_TRUE(shared->engine->loaded.load());

  const std::vector<std::string> files = listed(*shared);
  EXPECT_EQ(files.size(), 12u);  // kit, map, two instrument files, eight WAV files
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  for (const std::string& f : files) EXPECT_EQ(f.rfind(copy + "/", 0), 0u) << f;
  EXPECT_EQ(collected_kit_files(*shared).size(), files.size());
}

TEST(DrumsResourceDirectory, AProjectMovedWithItsDirectoryReloadsItsKit) {
  VuvKitFolder source;
  TempDir project;
  const fs::path before = project.path() / "before";
  fs::create_directory(before);
  auto shared = std::make_shared<DrumsShared>();
  apply_kit_path(*shared, source.kit_path);
  apply_midimap(*shared, source.midimap_path);
  drums_set_resource_directory(*shared, before.c_str(), false);
  drums_collect(*shared, false);
  ASSERT_TRUE(testing::wait_for_load(*shared->engine));
  const std::string saved = drums_save_state(*shared);
  const std::string folder = "VUVKit-" + std::to_string(shared->instance_number);
  EXPECT_NE(saved.find("\"kit_path\":\"" + folder + "/kit.xml\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"midimap_path\":\"" + folder + "/midimap.xml\""), std::string::npos) << saved;

  const fs::path after = project.path() / "after";
  fs::rename(before, after);
  fs::remove_all(source.dir.path() / "VUVKit");
  auto moved = std::make_shared<DrumsShared>();
  drums_set_resource_directory(*moved, after.c_str(), false);
  ASSERT_TRUE(drums_load_state(*moved, {reinterpret_cast<const uint8_t*>(saved.data()), saved.size()}));
  EXPECT_EQ(moved->kit_path.get(), (after / folder / "kit.xml").string());
  auto processor = drums_new_processor(*moved, ActivateArgs{48000.0, 512, std::nullopt});
  ASSERT_TRUE(testing::wait_for_load(*moved->engine));
  EXPECT_TRUE(moved->engine->loaded.load());
  EXPECT_EQ(moved->status_message.get(), std::nullopt);
}

TEST(DrumsResourceDirectory, NothingIsCopiedWithoutAnAbsoluteKitAndBadArgumentsAnswerMinusOne) {
  set_log_subscriber(&record_log);
  TempDir resources;
  DrumsShared shared;
  shared.kit_path.set("VUV");  // picked in the editor, not loaded
  drums_set_resource_directory(shared, resources.path().c_str(), false);
  drums_collect(shared, true);
  EXPECT_TRUE(fs::is_empty(resources.path()));
  {
    std::lock_guard lock(g_log_lock);
    EXPECT_NE(
        std::find(g_messages.begin(), g_messages.end(), "Drums resource_directory collect: kit path is not absolute"),
        g_messages.end());
  }
  set_log_subscriber(nullptr);

  for (const char* cleared : {static_cast<const char*>(nullptr), "", "\xff\xfe"}) {
    drums_set_resource_directory(shared, resources.path().c_str(), false);
    drums_set_resource_directory(shared, cleared, false);
    EXPECT_EQ(shared.resource_dir.get(), std::nullopt);
  }

  // Room for the entry but not its NUL: -1 and nothing written.
  const fs::path file = resources.path() / "K" / "kit.xml";
  testing::write_text(file, "x");
  drums_set_resource_directory(shared, resources.path().c_str(), false);
  shared.kit_path.set(file.string());
  char buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  EXPECT_EQ(drums_resource_file_path(shared, 0, buffer, 9), -1);  // "K/kit.xml" is 9 bytes
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(drums_resource_file_path(shared, 0, buffer, 10), 10);
  EXPECT_STREQ(buffer, "K/kit.xml");
  EXPECT_EQ(drums_resource_file_path(shared, 1, buffer, 16), -1);
  EXPECT_EQ(drums_resource_file_path(shared, 0, nullptr, 16), -1);
}

}  // namespace
}  // namespace orvane::drums
