#pragma once
// A scratch HOME for the stored login's tests: the modeler configuration
// directory and its files land under it. The OAuth base points at a closed
// local port, so a token request that a test does not expect fails at once
// instead of reaching anything. Each test runs in a process of its own, so
// the environment changes stay inside it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::modeler::tone3000 {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LoginHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-login-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("TONE3000_OAUTH_BASE_URL", "https://127.0.0.1:9", 1);
    ::unsetenv("TONE3000_ACCESS_TOKEN");
    ::unsetenv("TONE3000_API_KEY");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path config() const { return home_ / ".config" / "orvane-modeler"; }
  std::filesystem::path session_file() const { return config() / "tone3000_oauth.json"; }

  void write_file(const std::filesystem::path& path, const std::string& text) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::filesystem::path& path) { return file_text(path); }
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  std::filesystem::path dir_;
  std::filesystem::path home_;
};

}  // namespace orvane::modeler::tone3000
