#include "plugins/synth/dsp/scale_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/unblock.h"

namespace orvane::synth {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class ScaleLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-scales-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A valid one-degree scale whose description is `name`.
  static std::string scale_text(const std::string& name) { return name + "\n1\n2/1\n"; }

  static std::vector<std::string> names(const ScaleLibrary& library) {
    std::vector<std::string> out;
    for (const auto& path : library.scale_files()) out.push_back(path.filename().string());
    return out;
  }
  static std::optional<std::string> scale_name(const ScaleLibrary& library, uint8_t selection) {
    const auto scale = library.scale_for_file(selection);
    if (!scale) return std::nullopt;
    return scale->name;
  }

  fs::path root_;
};

TEST_F(ScaleLibraryTest, ListsEntriesWithTheSclExtensionInByteOrder) {
  for (const char* name : {"b.scl", "A.scl", "c.SCL", "d.scl.txt", ".scl", "x.y.scl", "scl"}) {
    write(root_ / name, scale_text(name));
  }
  // A directory named like a scale file is listed (it then loads no scale);
  // its contents are not.
  write(root_ / "e.scl" / "inner.scl", scale_text("inner"));

  const ScaleLibrary library(root_);
  EXPECT_EQ(names(library), (std::vector<std::string>{"A.scl", "b.scl", "e.scl", "x.y.scl"}));
  EXPECT_EQ(library.scale_files()[0], root_ / "A.scl");
  EXPECT_EQ(scale_name(library, 0), std::nullopt);
  EXPECT_EQ(scale_name(library, 1), "A.scl");
  EXPECT_EQ(scale_name(library, 2), "b.scl");
  EXPECT_EQ(scale_name(library, 3), std::nullopt);
  EXPECT_EQ(scale_name(library, 4), "x.y.scl");
  for (int selection = 5; selection <= 255; ++selection) {
    ASSERT_EQ(library.scale_for_file(static_cast<uint8_t>(selection)), nullptr) << selection;
  }
}

TEST_F(ScaleLibraryTest, NoDirectoryGivesNoScales) {
  for (const fs::path& dir : {root_ / "missing", root_ / "file.scl"}) {
    write(root_ / "file.scl", scale_text("not a directory"));
    const ScaleLibrary library(dir);
    EXPECT_TRUE(library.scale_files().empty()) << dir;
    for (int selection = 0; selection <= 255; ++selection) {
      ASSERT_EQ(library.scale_for_file(static_cast<uint8_t>(selection)), nullptr) << selection;
    }
  }
  EXPECT_TRUE(ScaleLibrary().scale_files().empty());
  EXPECT_EQ(ScaleLibrary().scale_for_file(1), nullptr);
}

// Everything is read while the library is built: later changes on disk,
// including a broken file being mended, change nothing, and a failed file is
// not read again.
TEST_F(ScaleLibraryTest, FilesAreReadOnceWhenTheLibraryIsBuilt) {
  write(root_ / "1-good.scl", scale_text("good"));
  write(root_ / "2-bad-ratio.scl", "bad\n1\n0/1\n");
  write(root_ / "3-not-utf8.scl", "name \xff\xfe\n1\n2/1\n");
  write(root_ / "4-empty.scl", "");
  ASSERT_EQ(::mkfifo((root_ / "5-fifo.scl").c_str(), 0600), 0);  // must not block construction

  const ScaleLibrary library = testing::call_or_fail_when_blocked([&] { return ScaleLibrary(root_); },
                                                                  {root_ / "5-fifo.scl"}, "building the library");
  ASSERT_EQ(library.scale_files().size(), 5u);

  fs::remove(root_ / "1-good.scl");
  write(root_ / "2-bad-ratio.scl", scale_text("mended"));

  const auto first = library.scale_for_file(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "good");
  EXPECT_EQ(first->cents, (std::vector<float>{0.0f, 1200.0f}));
  EXPECT_EQ(first->root_note, 60);
  EXPECT_EQ(library.scale_for_file(1).get(), first.get());  // one shared scale
  for (uint8_t selection = 2; selection <= 5; ++selection) {
    EXPECT_EQ(library.scale_for_file(selection), nullptr) << int{selection};
  }
}

// The selection parameter counts 0..63, so only the first 63 files are read.
TEST_F(ScaleLibraryTest, OnlyTheFirst63FilesAreReachable) {
  for (int i = 0; i < 70; ++i) {
    const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
    write(root_ / (name + ".scl"), scale_text(name));
  }
  const ScaleLibrary library(root_);
  EXPECT_EQ(library.scale_files().size(), 70u);
  EXPECT_EQ(scale_name(library, 1), "f00");
  EXPECT_EQ(scale_name(library, 63), "f62");
  for (int selection = 64; selection <= 71; ++selection) {
    EXPECT_EQ(library.scale_for_file(static_cast<uint8_t>(selection)), nullptr) << selection;
  }
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(ScaleLibraryTest, UserLibraryLivesInOrvaneScalesOfTheConfigDirectory) {
  write(root_ / "xdg" / "orvane" / "scales" / "x.scl", scale_text("from xdg"));
  write(root_ / "home" / ".config" / "orvane" / "scales" / "h.scl", scale_text("from home"));
  const std::string xdg = (root_ / "xdg").string();
  const std::string home = (root_ / "home").string();
  struct Case {
    const char* xdg;
    const char* want;
  };
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME.
  const Case cases[] = {{xdg.c_str(), "from xdg"}, {"relative/dir", "from home"}, {nullptr, "from home"}};
  for (const auto& c : cases) {
    ScopedEnv set_xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv set_home("HOME", home.c_str());
    const ScaleLibrary library = ScaleLibrary::from_user_config();
    ASSERT_EQ(library.scale_files().size(), 1u) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(scale_name(library, 1), c.want);
  }
}

}  // namespace
}  // namespace orvane::synth
