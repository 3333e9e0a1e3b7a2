// Synthesizer preset files: the exact text written, loading with range
// handling and upgrades, the errors that leave the instance untouched, the
// custom wavetables a preset names, and saves that never destroy a preset.
#include "plugins/synth/presets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/base/json.h"
#include "plugins/synth/param_store.h"
#include "plugins/synth/param_table.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/resource_dir.h"
#include "support/unblock.h"
#include "support/wav_file.h"

namespace orvane::synth {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using testsupport::write_sine_wav;

class SynthPresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-synth-preset-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    shared_ = synth_new_shared_state();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::array<double, kSynthParamCount> values() {
    std::array<double, kSynthParamCount> v{};
    shared_->load_values(v);
    return v;
  }
  Result<std::optional<std::string>> load_text(std::string_view text) {
    write_text(dir_ / "p.opreset", text);
    return synth_preset_load(*shared_, dir_ / "p.opreset");
  }
  bool slot_has_table(size_t slot) { return shared_->custom_wavetable(slot) != nullptr; }
  std::optional<std::string> path_of(size_t slot) { return shared_->wavetable_path(slot); }

  fs::path dir_;
  std::shared_ptr<SynthSharedState> shared_;
};

TEST_F(SynthPresetTest, SavedTextHasTheExactLayout) {
  shared_->params.store_raw(32, 1234.5);
  ASSERT_EQ(synth_preset_save(*shared_, dir_ / "My Pad.opreset"), std::nullopt);
  const std::string text = read_text(dir_ / "My Pad.opreset");
  ASSERT_EQ(text.rfind("{\n  \"format\": \"orvane-synth-preset\",\n  \"version\": 1,\n  \"name\": \"My Pad\",\n"
                       "  \"parameters\": {\n    \"",
                       0),
            0u)
      << text.substr(0, 200);
  EXPECT_EQ(text.substr(text.size() - 6), "\n  }\n}") << "no final line break, no custom_wavetables";
  EXPECT_EQ(text.find("custom_wavetables"), std::string::npos);
  EXPECT_NE(text.find("\n    \"F1Cutoff\": 1234.5,\n"), std::string::npos);

  // All 703 keys, in byte order, no reserved or absent ids.
  auto doc = json::parse(text);
  ASSERT_TRUE(doc.ok());
  const json::Value& params = doc->object[3].second;
  ASSERT_EQ(params.object.size(), 703u);
  for (size_t i = 1; i < params.object.size(); ++i) EXPECT_LT(params.object[i - 1].first, params.object[i].first);
  for (const auto& m : params.object) EXPECT_EQ(m.first.rfind("Reserved", 0), std::string::npos) << m.first;

  // A name only when the path has a file stem.
  EXPECT_EQ(preset_name_of_path("/x/.hidden"), ".hidden");
  EXPECT_EQ(preset_name_of_path("/x/a.b.opreset"), "a.b");
  EXPECT_EQ(preset_name_of_path("/x/.."), std::nullopt);
  EXPECT_EQ(preset_name_of_path("/x/"), std::nullopt);
}

TEST_F(SynthPresetTest, SaveThenLoadGivesEveryValueBack) {
  // Distinct in-range values on the step grid of every row.
  for (const ParamSpec& row : synth_param_table()) {
    const double span = row.max - row.min;
    double v = row.min + span * 0.37;
    if (row.step > 0) v = row.min + std::round((v - row.min) / row.step) * row.step;
    shared_->params.store_raw(row.id, std::min(v, row.max));
  }
  shared_->params.store_raw(0, 0.0);  // an oscillator Type of 1 would be upgraded on load
  shared_->params.store_raw(10, 0.0);
  shared_->params.store_raw(20, 0.0);
  const auto saved = values();
  ASSERT_EQ(synth_preset_save(*shared_, dir_ / "all.opreset"), std::nullopt);
  auto fresh = synth_new_shared_state();
  std::swap(shared_, fresh);
  const uint64_t counter = shared_->change_counter.load();
  auto name = synth_preset_load(*shared_, dir_ / "all.opreset");
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(*name, "all");
  const auto loaded = values();
  for (const ParamSpec& row : synth_param_table()) EXPECT_EQ(loaded[row.id], saved[row.id]) << row.id;
  EXPECT_EQ(shared_->change_counter.load(), counter + 1);
}

TEST_F(SynthPresetTest, WrongFormatOrVersionFailsAndChangesNothing) {
  shared_->params.store_raw(1, 2.0);
  const auto before = values();
  const uint64_t counter = shared_->change_counter.load();
  struct Case {
    std::string text;
    std::string error;  // the whole text, or a prefix ending in ": "
  };
  const std::string where = (dir_ / "p.opreset").string();
  const Case cases[] = {
      {R"({"format":"orvane-kick-preset","version":1,"parameters":{}})",
       "unsupported preset format 'orvane-kick-preset': expected 'orvane-synth-preset'"},
      {R"({"format":"orvane-synth-preset","version":2,"parameters":{}})",
       "unsupported preset version 2: current version is 1"},
      {R"({"format":"orvane-synth-preset","version":-1,"parameters":{}})", "failed to parse " + where + ": "},
      {R"({"format":"orvane-synth-preset","version":1})", "failed to parse " + where + ": "},
      {R"({"format":"orvane-synth-preset","version":1,"parameters":{"Volume":null}})",
       "failed to parse " + where + ": "},
      {R"({"format":"orvane-synth-preset","version":1,"version":1,"parameters":{}})",
       "failed to parse " + where + ": "},
      {R"({"format":"orvane-synth-preset","version":1,"parameters":{}} {})", "failed to parse " + where + ": "},
      {"\xff\xfe", "failed to read " + where + ": "},
  };
  for (const Case& c : cases) {
    auto r = load_text(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    if (c.error.back() == ' ') {
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(values(), before) << c.text;
  }
  EXPECT_EQ(shared_->change_counter.load(), counter);
  auto missing = synth_preset_load(*shared_, dir_ / "missing.opreset");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("failed to read ", 0), 0u);
}

TEST_F(SynthPresetTest, ParametersAreClampedSnappedUpgradedAndFilledIn) {
  shared_->params.store_raw(46, 0.11);  // AmpAttack .. AmpRelease, taken by absent Osc EG stages
  shared_->params.store_raw(47, 0.22);
  shared_->params.store_raw(48, 0.33);
  shared_->params.store_raw(49, 0.44);
  shared_->params.store_raw(77, 0.6);  // Volume: not in the preset, kept
  auto r = load_text(R"({"format":"orvane-synth-preset","version":0,"parameters":{
      "Osc1Octave": 2.5, "F1Cutoff": 1e9, "Osc4Type": 3, "osc1octave": -3, "Osc1Type": 1,
      "Osc2EgDecay": 0.5, "Osc2EgDecay": 0.75}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);
  const auto v = values();
  EXPECT_EQ(v[1], 3.0) << "step 1, half away from zero";
  EXPECT_EQ(v[32], synth_param_spec(32)->max);
  EXPECT_EQ(v[0], 0.0) << "legacy Type 1 becomes 0";
  EXPECT_EQ(v[190], 4.0) << "with the Classic sine";
  EXPECT_EQ(v[77], 0.6);
  for (uint32_t id = 720; id <= 731; ++id) {
    const double expected = id == 725 ? 0.75 : std::array{0.11, 0.22, 0.33, 0.44}[(id - 720) % 4];
    EXPECT_EQ(v[id], expected) << id;
  }
}

TEST_F(SynthPresetTest, CustomWavetablesAreReloadedAndUnnamedSlotsCleared) {
  write_sine_wav(dir_ / "pad.wav");
  auto table = load_custom_wavetable(dir_ / "pad.wav");
  ASSERT_TRUE(table.ok());
  for (size_t slot = 0; slot < 3; ++slot) synth_lock_slot(*shared_, slot, *table, "old.wav");
  shared_->params.store_raw(712, 3.0);
  const fs::path fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const std::string text_in = R"({"format":"orvane-synth-preset","version":1,"parameters":{},
      "custom_wavetables":{"osc2":")" +
                              (dir_ / "pad.wav").string() + R"(","osc3":")" + fifo.string() +
                              R"(","OSC1":"x.wav","osc4":"y.wav"}})";
  auto r = testing::call_or_fail_when_blocked([&] { return load_text(text_in); }, {fifo}, "preset load");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(slot_has_table(0));
  EXPECT_EQ(path_of(0), std::nullopt);
  EXPECT_EQ(shared_->params.get(712), 3.0) << "no osc1 entry: Wavetable unchanged";
  EXPECT_TRUE(slot_has_table(1));
  EXPECT_EQ(path_of(1), (dir_ / "pad.wav").string());
  EXPECT_EQ(shared_->params.get(713), 11.0);
  EXPECT_FALSE(slot_has_table(2)) << "a FIFO is not opened as a wavetable";
  EXPECT_EQ(path_of(2), fifo.string()) << "but its path is kept";
  EXPECT_EQ(shared_->params.get(714), 11.0);

  // The path is written back as the slot holds it.
  ASSERT_EQ(synth_preset_save(*shared_, dir_ / "again.opreset"), std::nullopt);
  const std::string text = read_text(dir_ / "again.opreset");
  EXPECT_NE(text.find("  \"custom_wavetables\": {\n    \"osc2\": \"" + (dir_ / "pad.wav").string() +
                      "\",\n    \"osc3\": \"" + fifo.string() + "\"\n  }\n}"),
            std::string::npos)
      << text.substr(text.size() - 120);
}

TEST_F(SynthPresetTest, FailedSaveKeepsTheOldFile) {
  const fs::path path = dir_ / "keep.opreset";
  ASSERT_EQ(synth_preset_save(*shared_, path), std::nullopt);
  const std::string old_text = read_text(path);
  shared_->params.store_raw(77, 0.123);
  // Writes beyond 100 bytes fail (EFBIG) for this process, even for root.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<std::string> error = synth_preset_save(*shared_, path);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("failed to write " + path.string() + ": ", 0), 0u) << *error;
  EXPECT_EQ(read_text(path), old_text) << "the old preset was damaged";
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "keep.opreset") << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace orvane::synth
