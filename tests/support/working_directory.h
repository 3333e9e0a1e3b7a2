// A test's working directory for a while: code under test that lists or
// opens relative paths (the sample player's browser opens on it) sees the
// test's own directory, and the previous one comes back at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace orvane::testsupport {

class WorkingDirectory {
 public:
  WorkingDirectory() = default;
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() { leave(); }

  // Moves into `dir`; false (and nothing changed) when that fails.
  bool enter(const std::filesystem::path& dir) {
    leave();
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(dir.c_str()) != 0) return false;
    previous_ = cwd;
    return true;
  }
  // Back to where enter() was called; nothing when not entered.
  void leave() {
    if (previous_.empty()) return;
    (void)::chdir(previous_.c_str());
    previous_.clear();
  }

 private:
  std::string previous_;
};

}  // namespace orvane::testsupport
