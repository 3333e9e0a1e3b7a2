// The saturator's value texts and preset files: typed texts, bad presets
// failing with their messages and changing nothing, a good one loading.
#include "plugins/saturator/plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/framework/param_store.h"

namespace orvane::saturator {
namespace {

TEST(SaturatorTexts, TwoDecimalsShownAndPlainNumbersRead) {
  EXPECT_EQ(format_param_value(kTriode, 0.5), "0.50");
  EXPECT_EQ(format_param_value(kDryWet, 1.0), "1.00");
  EXPECT_EQ(parse_param_text(kClassB, "0.25"), 0.25);
  EXPECT_EQ(parse_param_text(kClassB, " 0.25"), std::nullopt);
  EXPECT_EQ(parse_param_text(kClassB, "abc"), std::nullopt);
}

class SaturatorPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orvane-saturator-presets-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(SaturatorPresets, BadFilesFailWithTheirMessagesAndChangeNothing) {
  SaturatorShared shared;
  set_param(shared.params, kTriode, 0.4, false);
  const std::string format = "\"format\": \"orvane-saturator-preset\", \"version\": 1";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"missing.opreset", "", "failed to read"},
      {"broken.opreset", "{\"format\": ", "failed to parse"},
      {"truncated.opreset", "{" + format + ", \"state\": {\"Triode\": 0.9", "failed to parse"},
      {"foreign.opreset", "{\"format\": \"orvane-delay-preset\", \"version\": 1, \"state\": {}}",
       "unsupported preset format 'orvane-delay-preset': expected 'orvane-saturator-preset'"},
      {"newer.opreset", "{\"format\": \"orvane-saturator-preset\", \"version\": 2, \"state\": {}}",
       "unsupported preset version 2"},
      {"wrong-type.opreset", "{" + format + ", \"state\": {\"Triode\": \"loud\"}}", "failed to parse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = std::string(c.name) == "missing.opreset" ? dir_ / c.name : write(c.name, c.text);
    const Result<void> r = load_preset(shared, path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    EXPECT_EQ(shared.params.get(kTriode), 0.4);
    EXPECT_EQ(shared.params.get(kDryWet), 1.0);
  }
}

TEST_F(SaturatorPresets, ASavedPresetLoadsBackAndMissingRowsTakeTheirDefaults) {
  SaturatorShared a;
  set_param(a.params, kClassAb, 0.63, false);
  set_param(a.params, kDryWet, 0.2, false);
  ASSERT_TRUE(save_preset(a, dir_ / "p.opreset"));
  SaturatorShared b;
  set_param(b.params, kClassB, 0.9, false);
  ASSERT_TRUE(load_preset(b, dir_ / "p.opreset"));
  EXPECT_EQ(b.params.get(kClassAb), 0.63);
  EXPECT_EQ(b.params.get(kDryWet), 0.2);
  EXPECT_EQ(b.params.get(kClassB), 0.0);

  const auto partial =
      write("partial.opreset", "{\"format\": \"orvane-saturator-preset\", \"version\": 1, \"state\": {\"Triode\": 2}}");
  ASSERT_TRUE(load_preset(b, partial));
  EXPECT_EQ(b.params.get(kTriode), 1.0) << "held to its range";
  EXPECT_EQ(b.params.get(kClassAb), 0.0);
  EXPECT_EQ(b.params.get(kDryWet), 1.0);
}

}  // namespace
}  // namespace orvane::saturator
