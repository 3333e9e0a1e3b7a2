// An empty preset directory for an editor under test: XDG_CONFIG_HOME points
// into the test's temporary directory, so a preset row lists nothing of the
// user's and nothing a test saves outlives it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvane::testsupport {

struct PresetHome {
  std::filesystem::path root;
  // One per process and tag: ctest runs the cases of a file side by side.
  explicit PresetHome(const std::string& tag)
      : root(std::filesystem::path(::testing::TempDir()) / (tag + "_presets_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  ~PresetHome() {
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  PresetHome(const PresetHome&) = delete;
  PresetHome& operator=(const PresetHome&) = delete;
};

}  // namespace orvane::testsupport
