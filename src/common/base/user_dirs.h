// The user's directories, found by one rule set for the whole library:
//
//   home:   HOME when it holds an absolute path, else the home directory of
//           the user's entry in the password database (by the real user id);
//           none when that is empty or missing.
//   config: XDG_CONFIG_HOME when absolute, else <home>/.config
//   cache:  XDG_CACHE_HOME when absolute, else <home>/.cache
//   data:   XDG_DATA_HOME when absolute, else <home>/.local/share
//
// An unset, empty or relative variable counts as absent (a relative one would
// name a different place for every working directory). Nothing is created or
// tested for existence. Any thread; each call reads the environment again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// What the rules read, as read: a variable that is unset is none.
struct UserDirInputs {
  std::optional<std::string> home;           // HOME
  std::optional<std::string> config_home;    // XDG_CONFIG_HOME
  std::optional<std::string> cache_home;     // XDG_CACHE_HOME
  std::optional<std::string> data_home;      // XDG_DATA_HOME
  std::optional<std::string> password_home;  // the password database's home
};

struct UserDirs {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> data;
};

// The rules applied to `inputs`.
UserDirs resolve_user_dirs(const UserDirInputs& inputs);

// The environment and password database of this process, and the rules
// applied to them.
UserDirInputs current_user_dir_inputs();
UserDirs user_dirs();

std::optional<std::filesystem::path> user_home();
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_cache_dir();
std::optional<std::filesystem::path> user_data_dir();

// The same rule for a base directory named by `variable`: its value when
// absolute, else `under_home` below user_home().
std::optional<std::filesystem::path> user_base_dir(const char* variable, const char* under_home);

}  // namespace orvane
