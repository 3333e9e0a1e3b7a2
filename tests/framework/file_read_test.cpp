// Reading a whole named file: the size cap every caller gives, and what is
// refused without reading (or waiting on) anything.
#include "common/base/file_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace orvane {
namespace {

namespace fs = std::filesystem;

class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-read-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path file_of(size_t bytes) {
    const fs::path p = dir_ / ("f" + std::to_string(bytes));
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }
  fs::path dir_;
};

TEST_F(FileReadTest, ReadsUpToTheCapAndRefusesLargerFilesAndNonFiles) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path path;
    uint64_t cap;
    std::optional<size_t> bytes;  // read this many; else the error
    std::string error;
  };
  const Case cases[] = {
      {"empty file, cap 0", file_of(0), 0, 0, ""},
      {"exactly the cap", file_of(70000), 70000, 70000, ""},
      {"one byte over", file_of(70001), 70000, std::nullopt, "file too large"},
      {"far over a small cap", file_of(1 << 20), 16, std::nullopt, "file too large"},
      // Neither waits for a writer nor reads forever.
      {"a FIFO", fifo, 1 << 20, std::nullopt, "not a regular file"},
      {"a device", "/dev/zero", 1 << 20, std::nullopt, "not a regular file"},
      {"a directory", dir_, 1 << 20, std::nullopt, "Is a directory (os error 21)"},
      {"missing", dir_ / "none", 1 << 20, std::nullopt, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> got = read_regular_file(c.path, c.cap);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, std::string(*c.bytes, 'x'));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace orvane
