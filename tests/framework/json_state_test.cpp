#include "common/framework/json_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_plugin.h"

namespace orvane {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class JsonStateTest : public ::testing::Test {
 protected:
  JsonStateTest() : store(testing::test_param_table()) {}

  bool load(const std::string& text) { return load_state_json("test", store, bytes_of(text)); }
  std::vector<double> values() const {
    std::vector<double> v;
    for (uint32_t id = 0; id < store.count(); ++id) v.push_back(store.get(id));
    return v;
  }

  ParamStore store;
};

constexpr const char* kDefaults =
    "orvane-test-state-v0.1.0\n"
    R"({"version":"0.1.0","params":{"Dry/Wet":0.5,"Gain":0.0,"Mode":0.0,"Rate":20.0,"Steps":0.75,)"
    R"("Tiny":1e-6,"Wet Gain":4.0}})";

TEST_F(JsonStateTest, SavesHeaderAndCompactJsonInByteOrder) {
  EXPECT_EQ(save_state_json("test", "0.1.0", store), kDefaults);
}

TEST_F(JsonStateTest, NonFiniteValuesAreWrittenAsNullAndReadBackAsDefaults) {
  store.store_raw(2, std::numeric_limits<double>::quiet_NaN());
  store.store_raw(3, -std::numeric_limits<double>::infinity());
  const std::string saved = save_state_json("test", "0.1.0", store);
  EXPECT_NE(saved.find(R"("Gain":null)"), std::string::npos);
  EXPECT_NE(saved.find(R"("Rate":null)"), std::string::npos);

  ParamStore fresh(testing::test_param_table());
  set_param(fresh, 2, 5.0, false);
  ASSERT_TRUE(load_state_json("test", fresh, bytes_of(saved)));
  EXPECT_EQ(fresh.get(2), 0.0);
  EXPECT_EQ(fresh.get(3), 20.0);
}

TEST_F(JsonStateTest, AcceptedForms) {
  struct Case {
    const char* name;
    std::string text;
    double dry_wet;  // value of row 0 after the load
    double mode;     // value of row 1
  };
  const Case cases[] = {
      {"bare json", R"({"params":{"Dry/Wet":0.25}})", 0.25, 0.0},
      {"other version text", "orvane-test-state-v9.9\n{\"params\":{\"Dry/Wet\":0.25}}", 0.25, 0.0},
      {"empty version text", "orvane-test-state-v\n{\"params\":{\"Mode\":2}}", 0.5, 2.0},
      {"carriage return in header", "orvane-test-state-v0.1.0\r\n{\"params\":{\"Mode\":1}}", 0.5, 1.0},
      {"any version string", R"({"version":"7","params":{"Mode":3}})", 0.5, 3.0},
      {"missing params", R"({"version":"0.1.0"})", 0.5, 0.0},
      {"empty object", "{}", 0.5, 0.0},
      {"empty legacy array", R"({"params":[]})", 0.5, 0.0},
      {"short legacy array", R"({"params":[0.2,2]})", 0.2, 2.0},
      {"long legacy array", R"({"params":[0.2,2,0,1,0,0,0,9,9]})", 0.2, 2.0},
      {"clamped and snapped", R"({"params":{"Dry/Wet":2.0,"Mode":2.5}})", 1.0, 3.0},
      {"snapped half up", R"({"params":{"Mode":1.5}})", 0.5, 2.0},
      {"unknown names ignored", R"({"params":{"Nope":1,"Mode":1}})", 0.5, 1.0},
      {"later duplicate wins", R"({"params":{"Mode":1,"Mode":2}})", 0.5, 2.0},
      {"null is the default", R"({"params":{"Dry/Wet":null,"Mode":1}})", 0.5, 1.0},
      {"null legacy element", R"({"params":[null,1]})", 0.5, 1.0},
      {"other members skipped", R"({"extra":[1,{"a":null}],"params":{"Mode":1}})", 0.5, 1.0},
      {"trailing white space", "{\"params\":{\"Mode\":1}}\n \t\r\n", 0.5, 1.0},
  };
  for (const Case& c : cases) {
    set_param(store, 0, 0.9, false);
    set_param(store, 1, 3, false);
    EXPECT_TRUE(load(c.text)) << c.name;
    EXPECT_DOUBLE_EQ(store.get(0), c.dry_wet) << c.name;
    EXPECT_EQ(store.get(1), c.mode) << c.name;
  }
}

TEST_F(JsonStateTest, RefusedFormsChangeNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty stream", ""},
      {"header only", "orvane-test-state-v0.1.0\n"},
      {"not json", "hello"},
      {"trailing text", R"({"params":{}} x)"},
      {"version as number", R"({"version":1,"params":{}})"},
      {"string value", R"({"params":{"Mode":"2"}})"},
      {"top-level array", "[]"},
      {"params as string", R"({"params":"x"})"},
      {"duplicate params", R"({"params":{},"params":{}})"},
      {"duplicate version", R"({"version":"a","version":"b"})"},
      {"white space before header", " orvane-test-state-v0.1.0\n{}"},
      {"another plug-in's header", "orvane-delay-state-v0.1.0\n{}"},
      {"invalid utf-8", "{\"params\":{\"\xff\":1}}"},
      {"truncated", R"({"params":{"Mode":1)"},
  };
  set_param(store, 0, 0.9, false);
  set_param(store, 1, 3, false);
  const std::vector<double> before = values();
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(load(text)) << name;
    EXPECT_EQ(values(), before) << name;
  }
}

TEST_F(JsonStateTest, ParseErrorsCarryTheReasonAndPosition) {
  const std::string text = R"({"version":"0.1.0","version":"x"})";
  Result<JsonParamState> r = parse_state_json("test", bytes_of(text), store.table());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("failed to parse plugin state: duplicate field `version`", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("line 1 column"), std::string::npos) << r.error();
}

TEST(StripStateHeader, FindsTheJsonText) {
  const std::pair<std::string, std::string> cases[] = {
      {"orvane-test-state-v0.1.0\n{}", "{}"},
      {"{}", "{}"},
      {"orvane-test-state\n{}", "orvane-test-state\n{}"},  // shorter than the prefix
      {"orvane-tests-state-v1\n{}", "orvane-tests-state-v1\n{}"},
      {"{\"a\":1}\n", "{\"a\":1}\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_state_header(in, "test"), want) << in;
}

}  // namespace
}  // namespace orvane
