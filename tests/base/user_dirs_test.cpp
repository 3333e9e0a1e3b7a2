#include "common/base/user_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

// One value of a variable: unset, empty, relative or absolute.
struct Var {
  const char* name;
  Opt value;
};
const Var kValues[] = {{"unset", nullopt}, {"empty", ""}, {"relative", "rel/dir"}, {"absolute", "/abs/dir"}};

Opt text(const std::optional<std::filesystem::path>& p) { return p ? Opt(p->string()) : nullopt; }

// HOME: only an absolute value counts; otherwise the password database, and
// nothing when that has no (or an empty) home.
TEST(UserDirs, HomeIsAnAbsoluteHomeElseThePasswordDatabase) {
  struct Case {
    Opt password_home;
    Opt expected[4];  // per kValues entry of HOME
  };
  const Case cases[] = {
      {"/pw/home", {"/pw/home", "/pw/home", "/pw/home", "/abs/dir"}},
      {"", {nullopt, nullopt, nullopt, "/abs/dir"}},
      {nullopt, {nullopt, nullopt, nullopt, "/abs/dir"}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < std::size(kValues); ++i) {
      SCOPED_TRACE(std::string("HOME ") + kValues[i].name + ", password home " + c.password_home.value_or("(none)"));
      UserDirInputs in;
      in.home = kValues[i].value;
      in.password_home = c.password_home;
      const UserDirs dirs = resolve_user_dirs(in);
      EXPECT_EQ(text(dirs.home), c.expected[i]);
    }
  }
}

// Each base directory: its variable when absolute, else its place under the
// home, else none; the other variables never interfere.
TEST(UserDirs, EachBaseDirectoryIsItsVariableWhenAbsoluteElseUnderTheHome) {
  struct Base {
    const char* name;
    std::optional<std::string> UserDirInputs::*variable;
    std::optional<std::filesystem::path> UserDirs::*dir;
    const char* under_home;
  };
  const Base bases[] = {
      {"config", &UserDirInputs::config_home, &UserDirs::config, "/h/.config"},
      {"cache", &UserDirInputs::cache_home, &UserDirs::cache, "/h/.cache"},
      {"data", &UserDirInputs::data_home, &UserDirs::data, "/h/.local/share"},
  };
  for (const Base& b : bases) {
    for (const Var& v : kValues) {
      for (const bool has_home : {true, false}) {
        SCOPED_TRACE(std::string(b.name) + " variable " + v.name + (has_home ? ", HOME /h" : ", no home"));
        UserDirInputs in;
        if (has_home) in.home = "/h";
        // The other variables hold absolute paths of their own.
        in.config_home = "/other/config";
        in.cache_home = "/other/cache";
        in.data_home = "/other/data";
        in.*b.variable = v.value;
        const UserDirs dirs = resolve_user_dirs(in);
        Opt expected;
        if (v.value && v.value->starts_with('/')) {
          expected = v.value;
        } else if (has_home) {
          expected = b.under_home;
        }
        EXPECT_EQ(text(dirs.*b.dir), expected);
      }
    }
  }
}

// A home with a trailing slash gives no doubled separator.
TEST(UserDirs, ATrailingSlashOnHomeAddsNoSeparator) {
  UserDirInputs in;
  in.home = "/h/";
  EXPECT_EQ(text(resolve_user_dirs(in).config), Opt("/h/.config"));
}

// The process's own environment reaches the rules: each variable by its name.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserDirs, TheEnvironmentIsReadByItsVariables) {
  const ScopedEnv home("HOME", "/e/home");
  const ScopedEnv config("XDG_CONFIG_HOME", "/e/config");
  const ScopedEnv cache("XDG_CACHE_HOME", "relative");
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(text(user_home()), Opt("/e/home"));
  EXPECT_EQ(text(user_config_dir()), Opt("/e/config"));
  EXPECT_EQ(text(user_cache_dir()), Opt("/e/home/.cache"));
  EXPECT_EQ(text(user_data_dir()), Opt("/e/home/.local/share"));
  {
    // Without a usable HOME the password database answers (when it knows
    // this user at all).
    const ScopedEnv relative_home("HOME", "not/absolute");
    const UserDirInputs in = current_user_dir_inputs();
    EXPECT_EQ(in.home, Opt("not/absolute"));
    const std::optional<std::filesystem::path> got = user_home();
    if (got) {
      EXPECT_EQ(got->string(), in.password_home.value_or(""));
    }
  }
}

}  // namespace
}  // namespace orvane
