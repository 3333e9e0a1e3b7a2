#include "plugins/limiter/state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace orvane::limiter {
namespace {

constexpr std::array<ParamSpec, 3> kTable = {{
    {"Gain", "", 0, 24, 0, 0.1, kParamAutomatable, 0},
    {"Ceiling", "", -12, 0, -0.3, 0.1, kParamAutomatable, 1},
    {"Release", "", 1, 1000, 100, 1, kParamAutomatable, 2},
}};

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(LimiterState, RecordFormsAndTheOldGainName) {
  struct Case {
    std::string text;
    bool ok;
    double gain;
  };
  const Case cases[] = {
      {R"({"params":{"Boost":6.0}})", true, 6.0},
      {R"({"params":{"Boost":6.0,"Gain":3.0}})", true, 3.0},
      {R"(["0.1.0",{"Gain":2.0}])", true, 2.0},
      {R"(["0.1.0",[4.0]])", true, 4.0},
      {R"(["0.1.0"])", true, 0.0},
      {R"([])", true, 0.0},
      {"orvane-limiter-state-v0.1.0\n[\"0.1.0\",{\"Gain\":5.0}]", true, 5.0},
      {R"(["0.1.0",{"Gain":2.0},1])", false, 9.9},
      {R"([1,{"Gain":2.0}])", false, 9.9},
      {R"("x")", false, 9.9},
  };
  for (const Case& c : cases) {
    ParamStore store(kTable);
    store.store_raw(0, 9.9);
    EXPECT_EQ(load_limiter_state(store, bytes_of(c.text)), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(store.get(0), c.gain) << c.text;
  }
}

TEST(LimiterState, ErrorsNameTheRecord) {
  Result<JsonParamState> r = parse_limiter_state(bytes_of("true"), kTable);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("struct PluginState"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace orvane::limiter
