// The saved state's bytes and the reader's acceptance rules, and a load's
// effect on the values, the change counter and the host.
#include "plugins/equalizer/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/equalizer/params.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {
namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(EqState, AFreshInstanceSavesItsHeaderAndAll526ParametersInNameOrder) {
  EqShared shared;
  const std::string text = eq_state_to_bytes(shared.params);
  ASSERT_TRUE(text.starts_with("orvane-equalizer-state-v0.2.0\n{\"version\":\"0.2.0\",\"params\":{\"Auto Gain\":0.0,"))
      << text.substr(0, 120);
  EXPECT_TRUE(text.ends_with("\"Sidechain Threshold\":-30.0}}")) << text.substr(text.size() - 60);
  // Compact: one line feed, after the header, and no blank outside the names.
  EXPECT_EQ(text.find('\n'), 29u);
  EXPECT_EQ(text.find('\n', 30), std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_EQ(text.find(", "), std::string::npos);
  // Names in byte order: P1 before P10, P9 Q before Phase Invert.
  EXPECT_LT(text.find("\"P1 Freq\""), text.find("\"P10 Dyn\""));
  EXPECT_LT(text.find("\"P9 Type\""), text.find("\"Phase Invert\""));
  EXPECT_NE(text.find("\"P1 Dyn Ratio\":2.5,"), std::string::npos);
  EXPECT_NE(text.find("\"P1 Freq\":1000.0,"), std::string::npos);
  const Result<JsonParamState> back = eq_state_from_bytes(bytes_of(text));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->params.size(), kEqParamCount);
  EXPECT_EQ(back->version, "0.2.0");
}

struct ReadCase {
  const char* what;
  std::string text;
  bool ok;
};

TEST(EqState, TheReaderAcceptsItsFormsAndRefusesEverythingElse) {
  const ReadCase cases[] = {
      {"empty object", "{}", true},
      {"header and empty object", "orvane-equalizer-state-v0.2.0\n{}", true},
      {"another version in the header", "orvane-equalizer-state-v0.1.0\n{\"version\":\"9\",\"params\":{}}", true},
      {"carriage return after the header", "orvane-equalizer-state-v0.2.0\r\n{\"params\":{\"P1 Q\":2}}", true},
      {"white space around tokens", " {\t\"params\" : { \"Bypass\" : 1 } }\n", true},
      {"array form", "[\"0.2.0\",{\"P1 Gain\":3.0}]", true},
      {"array of one", "[\"0.2.0\"]", true},
      {"unknown members skipped", "{\"extra\":[1,{}],\"params\":{}}", true},
      {"a name given twice keeps the last", "{\"params\":{\"Bypass\":0,\"Bypass\":1}}", true},
      {"params as an array", "{\"params\":[1,2,3]}", false},
      {"a string value", "{\"params\":{\"Bypass\":\"1\"}}", false},
      {"a boolean value", "{\"params\":{\"Bypass\":true}}", false},
      {"version twice", "{\"version\":\"a\",\"version\":\"b\"}", false},
      {"params twice", "{\"params\":{},\"params\":{}}", false},
      {"version not a string", "{\"version\":2}", false},
      {"trailing text", "{} x", false},
      {"truncated", "orvane-equalizer-state-v0.2.0\n{\"version\":\"0.2.0\",\"params\":{\"Bypass\":1", false},
      {"another plug-in's state", "orvane-delay-state-v0.1.0\n{}", false},
      {"header without line feed", "orvane-equalizer-state-v0.2.0{}", false},
      {"not UTF-8", std::string("{\"params\":{\"\xff\":1}}"), false},
      {"nothing", "", false},
  };
  for (const ReadCase& c : cases) {
    const Result<JsonParamState> r = eq_state_from_bytes(bytes_of(c.text));
    EXPECT_EQ(r.ok(), c.ok) << c.what << (r.ok() ? "" : ": " + r.error());
  }
  const Result<JsonParamState> twice = eq_state_from_bytes(bytes_of("{\"params\":{\"Bypass\":0,\"Bypass\":1}}"));
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->params.at("Bypass"), 1.0);
}

TEST(EqState, ALoadClampsSnapsAndDefaultsEveryParameter) {
  EqShared shared;
  set_param_from_host(shared.params, pid::freq(4), 555.0);
  const uint64_t counter = shared.change_counter.load();
  const std::string text =
      "{\"params\":{\"P1 Freq\":30000,\"P2 Freq\":1000.25,\"P1 Q\":0.123,\"Channels\":1.6,\"P2 Q\":100,"
      "\"P33 Freq\":50}}";
  ASSERT_TRUE(eq_load_state(shared, bytes_of(text)));
  EXPECT_EQ(shared.params.get(pid::freq(0)), 20000.0);
  EXPECT_EQ(shared.params.get(pid::freq(1)), 1000.0);
  EXPECT_EQ(shared.params.get(pid::q(0)), 0.1 + 0.01 * 2);
  EXPECT_EQ(shared.params.get(pid::q(1)), 24.0);
  EXPECT_EQ(shared.params.get(pid::kChannels), 2.0);
  EXPECT_EQ(shared.params.get(pid::freq(4)), 1000.0) << "a missing name keeps a stale value";
  EXPECT_EQ(shared.change_counter.load(), counter + 1);
}

TEST(EqState, AFailedLoadChangesNothing) {
  EqShared shared;
  set_param_from_host(shared.params, pid::gain(3), 4.5);
  const uint64_t counter = shared.change_counter.load();
  EXPECT_FALSE(eq_load_state(shared, bytes_of("{\"params\":{\"P4 Gain\":1,\"Bypass\":null,\"P1 Q\":[")));
  EXPECT_FALSE(eq_load_state(shared, bytes_of("{\"params\":[0.0]}")));
  EXPECT_EQ(shared.params.get(pid::gain(3)), 4.5);
  EXPECT_EQ(shared.change_counter.load(), counter);
}

// Every value a host can set, saved and loaded into a fresh store, comes back
// bit for bit.
TEST(EqState, ARoundTripReproducesEveryValueExactly) {
  EqShared a, b;
  const ParamTable table = eq_param_table();
  for (const ParamSpec& row : table) {
    set_param_from_host(a.params, row.id, row.min + 0.613 * (row.max - row.min));
  }
  ASSERT_TRUE(eq_load_state(b, bytes_of(eq_state_to_bytes(a.params))));
  for (const ParamSpec& row : table) {
    const double va = a.params.get(row.id), vb = b.params.get(row.id);
    EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0) << row.name;
  }
  EXPECT_EQ(eq_state_to_bytes(b.params), eq_state_to_bytes(a.params));
}

}  // namespace
}  // namespace orvane::equalizer
