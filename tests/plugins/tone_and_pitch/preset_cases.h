// Preset-file cases every plug-in of this family must meet: bad files fail
// with their messages and change nothing, a saved preset loads back, a
// preset without some rows gives them their defaults. Each plug-in's test
// calls these with its own shared state and preset functions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/base/result.h"
#include "common/framework/param_store.h"

namespace orvane::testing_presets {

class PresetDir {
 public:
  explicit PresetDir(const std::string& key) {
    dir_ = std::filesystem::temp_directory_path() / ("orvane-" + key + "-presets-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~PresetDir() { std::filesystem::remove_all(dir_); }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

 private:
  std::filesystem::path dir_;
};

// Shared: a plug-in's shared state with `params`; load(shared, path).
template <typename Shared, typename Load>
void bad_presets_fail_and_change_nothing(const std::string& key, Shared& shared, Load&& load) {
  PresetDir dir(key);
  const std::string format = "orvane-" + key + "-preset";
  const std::string first = std::string(shared.params.table()[0].name);
  std::vector<double> before;
  for (const ParamSpec& row : shared.params.table()) before.push_back(shared.params.get(row.id));
  struct Case {
    std::string name, text, message;
  };
  const std::vector<Case> cases = {
      {"missing", "", "failed to read"},
      {"broken", "{\"format\": ", "failed to parse"},
      {"truncated", "{\"format\": \"" + format + "\", \"version\": 1, \"state\": {\"" + first + "\": 1",
       "failed to parse"},
      {"foreign", "{\"format\": \"orvane-delay-preset\", \"version\": 1, \"state\": {}}",
       "unsupported preset format 'orvane-delay-preset': expected '" + format + "'"},
      {"newer", "{\"format\": \"" + format + "\", \"version\": 2, \"state\": {}}", "unsupported preset version 2"},
      {"wrong type", "{\"format\": \"" + format + "\", \"version\": 1, \"state\": {\"" + first + "\": \"x\"}}",
       "failed to parse"},
      {"not UTF-8", "{\"format\": \"\xff\"}", "valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.name == "missing" ? dir.path("missing.opreset") : dir.write(c.name + ".opreset", c.text);
    const Result<void> r = load(shared, path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(shared.params.get(shared.params.table()[i].id), before[i]) << shared.params.table()[i].name;
  }
}

// Moves every row to 0.3 of its range in `a`, saves, loads into `b` (whose
// values differ) and expects a's values; then a preset naming one row only
// leaves every other row at its default.
template <typename Shared, typename Save, typename Load>
void presets_round_trip(const std::string& key, Save&& save, Load&& load) {
  PresetDir dir(key);
  Shared a, b;
  for (const ParamSpec& row : a.params.table()) {
    set_param(a.params, row.id, row.min + 0.3 * (row.max - row.min), false);
    set_param(b.params, row.id, row.max, false);
  }
  ASSERT_TRUE(save(a, dir.path("p.opreset")));
  ASSERT_TRUE(load(b, dir.path("p.opreset")));
  for (const ParamSpec& row : a.params.table()) EXPECT_EQ(b.params.get(row.id), a.params.get(row.id)) << row.name;

  const ParamSpec& first = a.params.table()[0];
  const auto partial =
      dir.write("partial.opreset", "{\"format\": \"orvane-" + key + "-preset\", \"version\": 1, \"state\": {\"" +
                                       std::string(first.name) + "\": 1e9}}");
  ASSERT_TRUE(load(b, partial));
  EXPECT_EQ(b.params.get(first.id), first.max) << "held to its range";
  for (const ParamSpec& row : a.params.table()) {
    if (row.id != first.id) {
      EXPECT_EQ(b.params.get(row.id), normalize_param(row, row.default_value, b.params.rule())) << row.name;
    }
  }
}

}  // namespace orvane::testing_presets
