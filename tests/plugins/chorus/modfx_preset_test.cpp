// Presets of the chorus, phaser, wah and flanger: every value comes back bit
// for bit, and a file that cannot be used fails with its message and changes
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/framework/param_store.h"
#include "plugins/chorus/plugin.h"
#include "plugins/chorus/processor.h"
#include "plugins/flanger/plugin.h"
#include "plugins/flanger/processor.h"
#include "plugins/phaser/plugin.h"
#include "plugins/phaser/processor.h"
#include "plugins/wah/plugin.h"
#include "plugins/wah/processor.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// One plug-in's preset functions over its shared state.
struct Kind {
  const char* key;
  std::function<std::shared_ptr<void>()> make;
  std::function<ParamStore&(void*)> store;
  std::function<Result<void>(void*, const fs::path&)> save;
  std::function<Result<void>(void*, const fs::path&)> load;
};

template <typename Shared>
Kind kind(const char* key, Result<void> (*save)(const ParamStore&, const fs::path&),
          Result<void> (*load)(ParamStore&, const fs::path&)) {
  return {key, [] { return std::static_pointer_cast<void>(std::make_shared<Shared>()); },
          [](void* s) -> ParamStore& { return static_cast<Shared*>(s)->params; },
          [save](void* s, const fs::path& p) { return save(static_cast<Shared*>(s)->params, p); },
          [load](void* s, const fs::path& p) { return load(static_cast<Shared*>(s)->params, p); }};
}

std::vector<Kind> kinds() {
  return {
      kind<chorus::ChorusShared>("chorus", chorus::Chorus::save_preset, chorus::Chorus::load_preset),
      kind<phaser::PhaserShared>("phaser", phaser::Phaser::save_preset, phaser::Phaser::load_preset),
      kind<wah::WahShared>("wah", wah::Wah::save_preset, wah::Wah::load_preset),
      {"flanger", [] { return std::static_pointer_cast<void>(std::make_shared<flanger::FlangerShared>()); },
       [](void* s) -> ParamStore& { return static_cast<flanger::FlangerShared*>(s)->params; },
       [](void* s, const fs::path& p) { return flanger::save_preset(*static_cast<flanger::FlangerShared*>(s), p); },
       [](void* s, const fs::path& p) { return flanger::load_preset(*static_cast<flanger::FlangerShared*>(s), p); }},
  };
}

class ModFxPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane-modfx-presets-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  fs::path dir_;
};

std::vector<double> values_of(const ParamStore& store) {
  std::vector<double> v;
  for (const ParamSpec& spec : store.table()) v.push_back(store.get(spec.id));
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ModFxPresets, ValuesComeBackBitForBit) {
  std::mt19937 rng(11);
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.key);
    auto a = k.make();
    ParamStore& store = k.store(a.get());
    for (const ParamSpec& spec : store.table())
      set_param(store, spec.id, std::uniform_real_distribution<double>(spec.min, spec.max)(rng), false);
    const std::vector<double> saved = values_of(store);
    const fs::path path = dir_ / (std::string(k.key) + ".opreset");
    ASSERT_TRUE(k.save(a.get(), path));
    EXPECT_NE(read(path).find("\"orvane-" + std::string(k.key) + "-preset\""), std::string::npos);

    auto b = k.make();
    ASSERT_TRUE(k.load(b.get(), path));
    EXPECT_TRUE(same_bits(values_of(k.store(b.get())), saved));
  }
}

TEST_F(ModFxPresets, AFileThatCannotBeUsedFailsWithItsMessageAndChangesNothing) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.key);
    auto a = k.make();
    ParamStore& store = k.store(a.get());
    // A good preset to cut and twist.
    const fs::path good = dir_ / "good.opreset";
    ASSERT_TRUE(k.save(a.get(), good));
    const std::string text = read(good);
    const std::string format = "orvane-" + std::string(k.key) + "-preset";
    const std::string foreign_format = std::string(k.key) == "wah" ? "orvane-chorus-preset" : "orvane-wah-preset";
    std::string foreign = text;
    foreign.replace(foreign.find(format), format.size(), foreign_format);
    std::string newer = text;
    newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 2");

    struct Case {
      std::string name;
      std::string text;
      std::string message_start;
    };
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() / 2), "failed to parse "},
        {"not json", "preset", "failed to parse "},
        {"foreign", foreign, "unsupported preset format '" + foreign_format + "': expected '" + format + "'"},
        {"newer", newer, "unsupported preset version 2: current version is 1"},
        {"no state", "{\"format\": \"" + format + "\", \"version\": 1}", "failed to parse "},
    };
    // Values other than the defaults, so that a partial load would show.
    for (const ParamSpec& spec : store.table()) set_param(store, spec.id, spec.max, false);
    const std::vector<double> before = values_of(store);
    for (const Case& c : cases) {
      const Result<void> r = k.load(a.get(), write(c.name + ".opreset", c.text));
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().rfind(c.message_start, 0), 0u) << c.name << ": " << r.error();
      EXPECT_TRUE(same_bits(values_of(store), before)) << c.name;
    }
    const Result<void> missing = k.load(a.get(), dir_ / "missing.opreset");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("failed to read ", 0), 0u) << missing.error();
    EXPECT_TRUE(same_bits(values_of(store), before));
  }
}

// The flanger's ports follow "Stereo" through a preset as through the host.
TEST_F(ModFxPresets, AFlangerPresetSetsTheChannelCount) {
  flanger::FlangerShared shared;
  set_param(shared.params, flanger::kStereo, 0.0, false);
  const fs::path mono = dir_ / "mono.opreset";
  ASSERT_TRUE(flanger::save_preset(shared, mono));
  flanger::FlangerShared other;
  ASSERT_EQ(other.channel_count.load(), 2u);
  ASSERT_TRUE(flanger::load_preset(other, mono));
  EXPECT_EQ(other.channel_count.load(), 1u);
}

}  // namespace
}  // namespace orvane
