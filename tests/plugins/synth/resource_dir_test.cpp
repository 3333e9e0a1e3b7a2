// The synthesizer's resource directory: collecting custom wavetable files into
// the host's directory, listing them relative to it, resolving stored relative
// paths inside it (and nowhere else), and opening wavetable files safely.
#include "plugins/synth/resource_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/framework/resource_dir.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/state.h"
#include "host/test_host.h"
#include "support/unblock.h"
#include "support/wav_file.h"

namespace orvane::synth {
namespace {

namespace fs = std::filesystem;
using testhost::Host;

using testsupport::write_sine_wav;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

class SynthResourceDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-synth-res-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "project";
    src_ = root_ / "library";
    fs::create_directories(dir_);
    fs::create_directories(src_);
    shared_ = synth_new_shared_state();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Puts a loaded wavetable of `file` into `slot` under `path_text`.
  void put(size_t slot, const fs::path& file, const std::string& path_text) {
    auto table = load_custom_wavetable(file);
    ASSERT_TRUE(table.ok()) << file << ": " << table.error().text();
    synth_lock_slot(*shared_, slot, *table, path_text);
  }
  std::optional<std::string> path_of(size_t slot) { return shared_->wavetable_path(slot); }
  void set_dir(const fs::path& dir) { synth_set_resource_directory(*shared_, dir.c_str(), false); }

  fs::path root_, dir_, src_;
  std::shared_ptr<SynthSharedState> shared_;
};

TEST_F(SynthResourceDirTest, SetDirectoryTakesOnlyNonEmptyUtf8Text) {
  write_sine_wav(src_ / "a.wav");
  put(0, src_ / "a.wav", (src_ / "a.wav").string());
  for (const char* cleared : {static_cast<const char*>(nullptr), "", "\xff\xfe"}) {
    set_dir(dir_);
    ASSERT_TRUE(synth_resource_directory(*shared_));
    synth_set_resource_directory(*shared_, cleared, true);
    EXPECT_FALSE(synth_resource_directory(*shared_));
    synth_collect_resources(*shared_, true);
    EXPECT_TRUE(resource_files(*shared_).empty());
    EXPECT_TRUE(fs::is_empty(dir_)) << "collect without a directory copied something";
  }
}

TEST_F(SynthResourceDirTest, CollectCopiesUnderFreeNamesOnce) {
  write_sine_wav(src_ / "pad.wav");
  fs::create_directories(src_ / "other");
  write_sine_wav(src_ / "other" / "pad.wav", 4096);
  write_sine_wav(src_ / "noext");
  // The directory already has a different file called pad.wav and pad-1.wav.
  write_text(dir_ / "pad.wav", "someone else's");
  write_text(dir_ / "pad-1.wav", "someone else's too");
  write_text(dir_ / "noext", "taken");
  put(0, src_ / "pad.wav", (src_ / "pad.wav").string());
  put(1, src_ / "other" / "pad.wav", (src_ / "other" / "pad.wav").string());
  put(2, src_ / "noext", (src_ / "noext").string());
  set_dir(dir_);

  synth_collect_resources(*shared_, false);
  EXPECT_EQ(path_of(0), (dir_ / "pad-2.wav").string());
  EXPECT_EQ(path_of(1), (dir_ / "pad-3.wav").string());
  EXPECT_EQ(path_of(2), (dir_ / "noext-1").string());
  EXPECT_EQ(resource_files(*shared_).size(), 3u);

  // A second collect finds everything inside already.
  const auto count = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  synth_collect_resources(*shared_, true);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), count);
  EXPECT_EQ(path_of(0), (dir_ / "pad-2.wav").string());
}

TEST_F(SynthResourceDirTest, RelativeAndUnloadableSlotsAreNotCounted) {
  write_sine_wav(src_ / "ok.wav");
  write_text(src_ / "broken.wav", "not audio");
  put(0, src_ / "ok.wav", "ok.wav");  // relative: neither copied nor counted
  synth_lock_slot(*shared_, 1, nullptr, (src_ / "broken.wav").string());
  set_dir(dir_);
  synth_collect_resources(*shared_, true);
  EXPECT_FALSE(fs::exists(dir_ / "ok.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "broken.wav")) << "the copy stays";
  EXPECT_EQ(path_of(1), (src_ / "broken.wav").string()) << "the slot keeps its source";
  EXPECT_TRUE(resource_files(*shared_).empty());
}

TEST_F(SynthResourceDirTest, FilePathIsRelativeAndMustFit) {
  fs::create_directories(dir_ / "a");
  write_sine_wav(dir_ / "a" / "b.wav");
  put(1, dir_ / "a" / "b.wav", (dir_ / "a" / "b.wav").string());
  set_dir(dir_);
  ASSERT_EQ(resource_files(*shared_).size(), 1u);

  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(synth_resource_file_path(*shared_, 0, buffer, 8), 8);
  EXPECT_STREQ(buffer, "a/b.wav");

  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(synth_resource_file_path(*shared_, 0, buffer, 7), -1);
  EXPECT_EQ(buffer[0], 'x') << "a refused answer leaves the buffer alone";
  EXPECT_EQ(synth_resource_file_path(*shared_, 1, buffer, 16), -1);
  EXPECT_EQ(synth_resource_file_path(*shared_, 0, nullptr, 16), -1);
  EXPECT_EQ(synth_resource_file_path(*shared_, 0, buffer, 0), -1);

  // The same through the host's extension table.
  Host host;
  const clap_plugin_t* plugin = create_instance(host.clap(), "com.orvane.synth");
  ASSERT_NE(plugin, nullptr);
  const auto* ext =
      static_cast<const clap_plugin_resource_directory_t*>(plugin->get_extension(plugin, CLAP_EXT_RESOURCE_DIRECTORY));
  ASSERT_NE(ext, nullptr);
  ext->set_directory(plugin, dir_.c_str(), false);
  synth_lock_slot(synth_shared_of(plugin), 2, shared_->custom_wavetable(1), (dir_ / "a" / "b.wav").string());
  EXPECT_EQ(ext->get_files_count(plugin), 1u);
  EXPECT_EQ(ext->get_file_path(plugin, 0, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "a/b.wav");
  plugin->destroy(plugin);
}

TEST_F(SynthResourceDirTest, RelativePathsResolveOnlyInsideTheDirectory) {
  write_sine_wav(dir_ / "in.wav");
  write_sine_wav(root_ / "outside.wav");
  fs::create_directories(dir_ / "sub");
  set_dir(dir_);
  struct Case {
    std::string path;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {"in.wav", (dir_ / "in.wav").string()},
      {"missing.wav", "missing.wav"},
      {"../outside.wav", "../outside.wav"},  // not joined: it would leave the directory
      {"sub/../../outside.wav", "sub/../../outside.wav"},
      {"sub", "sub"},  // a directory, not a file
      {(root_ / "outside.wav").string(), (root_ / "outside.wav").string()},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_wavetable_path(*shared_, c.path).string(), c.resolved) << c.path;
  EXPECT_FALSE(resource_join_inside(dir_, "/etc/passwd"));
  EXPECT_FALSE(resource_join_inside(dir_, ".."));
  EXPECT_FALSE(resource_join_inside(dir_, ""));
  EXPECT_EQ(resource_join_inside(dir_, "a/b.wav"), dir_ / "a/b.wav");
}

TEST_F(SynthResourceDirTest, CollectedPathsAreSavedRelativeSoAMovedProjectKeepsThem) {
  write_sine_wav(src_ / "lead.wav");
  put(2, src_ / "lead.wav", (src_ / "lead.wav").string());
  set_dir(dir_);
  synth_collect_resources(*shared_, false);
  ASSERT_EQ(path_of(2), (dir_ / "lead.wav").string());
  const std::string saved = synth_state_save(*shared_);
  EXPECT_NE(saved.find("\"wavetable_paths\":[[2,\"lead.wav\"]]"), std::string::npos) << saved.substr(saved.size() - 80);

  // The project moves; the library file goes away.
  const fs::path moved = root_ / "moved";
  fs::rename(dir_, moved);
  fs::remove_all(src_);
  auto other = synth_new_shared_state();
  synth_set_resource_directory(*other, moved.c_str(), false);
  ASSERT_TRUE(synth_state_load(*other, std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size())));
  EXPECT_NE(other->custom_wavetable(2), nullptr) << "the wavetable was not found in the moved directory";
  EXPECT_EQ(other->params.get(714), 11.0);
}

TEST_F(SynthResourceDirTest, WavetableFilesOpenWithoutBlockingAndOnlyWhenRegular) {
  const fs::path fifo = root_ / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = testing::call_or_fail_when_blocked([&] { return load_custom_wavetable(fifo); }, {fifo}, "fifo");
  EXPECT_FALSE(from_fifo.ok());
  EXPECT_FALSE(load_custom_wavetable(root_).ok()) << "a directory";
  EXPECT_FALSE(load_custom_wavetable(root_ / "missing.wav").ok());
  write_text(root_ / "bad.wt", "vawt but not really");
  EXPECT_FALSE(load_custom_wavetable(root_ / "bad.wt").ok());
  write_sine_wav(root_ / "good.wav");
  EXPECT_TRUE(load_custom_wavetable(root_ / "good.wav").ok());
}

}  // namespace
}  // namespace orvane::synth
