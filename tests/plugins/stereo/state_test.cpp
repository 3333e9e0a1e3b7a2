// The stereo processor's state and presets: the section switches beside the
// parameters, and loads that either apply whole or change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "plugins/stereo/shared_state.h"

namespace orvane::stereo {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

bool same(const SectionSwitches& a, const SectionSwitches& b) {
  return a.gain == b.gain && a.delay == b.delay && a.character == b.character;
}

TEST(StereoState, SectionsInEitherFormAndFailuresChangeNothing) {
  const std::tuple<std::string, bool, SectionSwitches> cases[] = {
      {R"({"params":{"X1":500},"sections":[false]})", true, {false, true, true}},
      {R"({"sections":{"delay":false}})", true, {true, false, true}},
      {R"({"sections":{"Gain":false}})", true, {true, true, true}},  // keys are case-sensitive
      {R"({"params":{}})", true, {true, true, true}},
      {R"([])", true, {true, true, true}},
      {R"(["0.1.0",{"X1":500},[true,false,false]])", true, {true, false, false}},
      {R"({"sections":[true,true,true,true]})", false, {}},
      {R"({"sections":{"gain":1}})", false, {}},
      {R"({"sections":null})", false, {}},
      {R"({"sections":{"gain":true,"gain":false}})", false, {}},
      {R"({"version":1})", false, {}},
      {R"("text")", false, {}},
  };
  for (const auto& [text, loads, want] : cases) {
    StereoShared shared;
    shared.params.store_raw(kVolume, -6.0);
    shared.set_switches({false, false, false});
    EXPECT_EQ(stereo_load_state(shared, bytes_of(text)), loads) << text;
    if (loads) {
      EXPECT_TRUE(same(shared.switches(), want)) << text;
      EXPECT_EQ(shared.params.get(kVolume), 0.0) << text;  // absent: the default
    } else {
      EXPECT_TRUE(same(shared.switches(), {false, false, false})) << text;
      EXPECT_EQ(shared.params.get(kVolume), -6.0) << text;
    }
  }
}

TEST(StereoState, SavedStateLoadsBackWhole) {
  StereoShared a;
  a.params.store_raw(kLowGain, 12.0);
  a.set_switches({true, false, true});
  const std::string text = stereo_save_state(a);
  EXPECT_EQ(text.rfind("orvane-stereo-state-v0.1.0\n{\"version\":\"0.1.0\",\"params\":{", 0), 0u);
  EXPECT_NE(text.find(R"("sections":{"gain":true,"delay":false,"character":true}})"), std::string::npos);
  StereoShared b;
  ASSERT_TRUE(stereo_load_state(b, bytes_of(text)));
  EXPECT_EQ(b.params.get(kLowGain), 12.0);
  EXPECT_TRUE(same(b.switches(), {true, false, true}));
}

class StereoPreset : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvane-stereo-preset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(StereoPreset, RoundTripsAndRaisesX2ToX1) {
  StereoShared a;
  a.params.store_raw(kAmount, 0.25);
  a.set_switches({false, true, false});
  const auto path = dir_ / "a.opreset";
  ASSERT_TRUE(stereo_preset_save(a, path));
  StereoShared b;
  ASSERT_TRUE(stereo_preset_load(b, path));
  EXPECT_EQ(b.params.get(kAmount), 0.25);
  EXPECT_TRUE(same(b.switches(), {false, true, false}));

  // X1 above X2 cannot come from the ranges but can from a file.
  const auto crossed = write(
      "crossed.opreset", R"({"format":"orvane-stereo-preset","version":1,"state":{"params":{"X1":1000,"X2":500}}})");
  ASSERT_TRUE(stereo_preset_load(b, crossed));
  EXPECT_EQ(b.params.get(kX1), 1000.0);
  EXPECT_EQ(b.params.get(kX2), 1000.0);
}

TEST_F(StereoPreset, RefusalsNameThePathAndChangeNothing) {
  const auto delay = write("delay.opreset", R"({"format":"orvane-delay-preset","version":1,"state":{"Feedback":0.5}})");
  const auto future = write("future.opreset", R"({"format":"orvane-stereo-preset","version":2,"state":{}})");
  const auto broken =
      write("broken.opreset", R"({"format":"orvane-stereo-preset","version":1,"state":{"sections":[1]}})");
  const auto no_state = write("nostate.opreset", R"({"format":"orvane-stereo-preset","version":1})");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {delay, "unsupported preset format 'orvane-delay-preset': expected 'orvane-stereo-preset'"},
      {future, "unsupported preset version 2: current version is 1"},
      {broken, "failed to parse " + broken.string() + ": "},
      {no_state, "failed to parse " + no_state.string() + ": missing field `state`"},
      {dir_ / "missing.opreset", "failed to read " + (dir_ / "missing.opreset").string() + ": "},
  };
  for (const auto& [path, message] : cases) {
    StereoShared shared;
    shared.params.store_raw(kVolume, -3.0);
    shared.set_switches({false, false, false});
    Result<void> r = stereo_preset_load(shared, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().rfind(message, 0), 0u) << r.error();
    EXPECT_EQ(shared.params.get(kVolume), -3.0);
    EXPECT_TRUE(same(shared.switches(), {false, false, false}));
  }
}

}  // namespace
}  // namespace orvane::stereo
