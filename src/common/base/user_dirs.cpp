#include "common/base/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<std::string> password_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// <base variable> when absolute, else <home>/<under home>.
std::optional<fs::path> base_dir(const std::optional<std::string>& variable, const std::optional<fs::path>& home,
                                 const char* under_home) {
  if (std::optional<fs::path> dir = absolute(variable)) return dir;
  if (home) return *home / under_home;
  return std::nullopt;
}

}  // namespace

UserDirs resolve_user_dirs(const UserDirInputs& inputs) {
  UserDirs dirs;
  dirs.home = absolute(inputs.home);
  if (!dirs.home && inputs.password_home && !inputs.password_home->empty()) dirs.home = fs::path(*inputs.password_home);
  dirs.config = base_dir(inputs.config_home, dirs.home, ".config");
  dirs.cache = base_dir(inputs.cache_home, dirs.home, ".cache");
  dirs.data = base_dir(inputs.data_home, dirs.home, ".local/share");
  return dirs;
}

UserDirInputs current_user_dir_inputs() {
  UserDirInputs inputs;
  inputs.home = env("HOME");
  inputs.config_home = env("XDG_CONFIG_HOME");
  inputs.cache_home = env("XDG_CACHE_HOME");
  inputs.data_home = env("XDG_DATA_HOME");
  // The database is asked only when HOME does not answer.
  if (!absolute(inputs.home)) inputs.password_home = password_database_home();
  return inputs;
}

UserDirs user_dirs() { return resolve_user_dirs(current_user_dir_inputs()); }

std::optional<fs::path> user_home() { return user_dirs().home; }
std::optional<fs::path> user_config_dir() { return user_dirs().config; }
std::optional<fs::path> user_cache_dir() { return user_dirs().cache; }
std::optional<fs::path> user_data_dir() { return user_dirs().data; }

std::optional<fs::path> user_base_dir(const char* variable, const char* under_home) {
  const std::optional<std::string> value = env(variable);
  if (std::optional<fs::path> dir = absolute(value)) return dir;
  if (std::optional<fs::path> home = user_home()) return *home / under_home;
  return std::nullopt;
}

}  // namespace orvane
