#include "common/framework/param_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>
#include <limits>

#include "clap/events.h"
#include "common/framework/params_ext.h"
#include "host/event_queues.h"
#include "support/test_plugin.h"

namespace orvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NormalizeCase {
  double min, max, step, in, want;
};

TEST(NormalizeParam, ClampsSnapsWithHalvesUpAndClampsAgain) {
  const NormalizeCase cases[] = {
      {0, 1, 0.01, 0.123, 0.12},
      {0, 1, 0.01, 0.125, 0.13},
      {0, 1, 0.01, 0.005, 0.01},
      {0, 1, 1, 0.5, 1.0},
      {1, 2, 1, 1.5, 2.0},
      {1, 2, 1, 7.0, 2.0},
      {1, 2, 1, -3.0, 1.0},
      {0, 1, 0, 0.3337, 0.3337},
      {-24, 24, 0, kInf, 24.0},
      {-24, 24, 0, -kInf, -24.0},
      {0, 1, 1.0 / 15.0, 0.75, 11.0 / 15.0},
      // A step that does not divide the range: the nearest grid point lies
      // above max and is clamped back.
      {0, 1, 0.4, 1.0, 1.0},
  };
  for (const NormalizeCase& c : cases) {
    const ParamSpec spec{"p", "", c.min, c.max, c.min, c.step, 0, 0};
    EXPECT_NEAR(normalize_param(spec, c.in), c.want, 1e-12) << c.in << " in [" << c.min << ", " << c.max << "]";
  }
}

TEST(NormalizeParam, NaNTakesTheDefaultUnderEitherRule) {
  const ParamSpec spec{"Gain", "", -24, 24, 3, 0, 0, 0};
  EXPECT_EQ(normalize_param(spec, kNaN), 3.0);
  EXPECT_EQ(normalize_param(spec, kNaN, ParamRule::WholeNumbers), 3.0);
  EXPECT_EQ(load_param_value(spec, kNaN), 3.0);
}

TEST(LoadParamValue, HoldsToTheRangeAndSnapsOnlySteppedRows) {
  const ParamSpec continuous{"Res", "", 0.01, 10, 0.7, 0.01, kParamAutomatable, 0};
  const ParamSpec stepped{"Mode", "", 0, 3, 0, 1, kParamEnum, 1};
  EXPECT_EQ(load_param_value(continuous, 0.7), 0.7) << "a default off the float grid loads as saved";
  EXPECT_EQ(load_param_value(continuous, 0.123456), 0.123456);
  EXPECT_EQ(load_param_value(continuous, 30.0), 10.0);
  EXPECT_EQ(load_param_value(stepped, 2.5), 3.0);
  EXPECT_EQ(load_param_value(stepped, -4.0), 0.0);
  EXPECT_EQ(load_param_value(stepped, kNaN), 0.0);
  EXPECT_EQ(load_param_value(continuous, 2.5, ParamRule::WholeNumbers), 3.0);
}

TEST(NormalizeParam, WholeNumberRuleTakesDefaultForNonFinite) {
  const ParamSpec spec{"Note", "", 0, 127, 60, 0, 0, 0};
  EXPECT_EQ(normalize_param(spec, kNaN, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, kInf, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, -kInf, ParamRule::WholeNumbers), 60.0);
  EXPECT_EQ(normalize_param(spec, 5.5, ParamRule::WholeNumbers), 6.0);
  EXPECT_EQ(normalize_param(spec, 200.0, ParamRule::WholeNumbers), 127.0);
}

TEST(ParamStore, StartsAtTableDefaultsUnnormalised) {
  ParamStore store(testing::test_param_table());
  EXPECT_EQ(store.get(4), 4.0);   // default outside the range stays as given
  EXPECT_EQ(store.get(6), 0.75);  // default off the step grid stays as given
  EXPECT_EQ(store.sample_rate.load(), 48000.0);
  set_param(store, 6, 0.75, false);
  EXPECT_DOUBLE_EQ(store.get(6), 11.0 / 15.0);
}

TEST(ParamStore, GestureEndWithoutBeginOnlySetsEndBit) {
  ParamStore store(testing::test_param_table());
  param_gesture_end(store, 3);
  EXPECT_EQ(store.gesture_end().load_word(0), AtomicBits::mask(3));
  EXPECT_EQ(store.gesture_active().load_word(0), 0u);
  EXPECT_EQ(store.gesture_begin().load_word(0), 0u);
}

TEST(ParamStore, EditorGesturesLeftOpenAreEndedOnce) {
  ParamStore store(testing::test_param_table());
  param_gesture_begin(store, 1);
  param_gesture_begin(store, 2);
  param_gesture_end(store, 2);
  testhost::OutputQueue first;
  push_pending_param_events(store, clap::OutputEvents(first.clap()));
  end_editor_gestures(store);
  EXPECT_EQ(store.gesture_end().load_word(0), AtomicBits::mask(1));
  EXPECT_EQ(store.gesture_active().load_word(0), 0u);
  testhost::OutputQueue second;
  push_pending_param_events(store, clap::OutputEvents(second.clap()));
  end_editor_gestures(store);
  EXPECT_EQ(store.gesture_end().load_word(0), 0u);
}

// Editor gesture sequences with host flushes between them, as the host hears
// them: "B1" begin, "V1" value, "E1" end of id 1, "|" the end of a flush.
TEST(ParamStore, HostHearsBalancedOrderedGestures) {
  enum class Op { Begin, Value, End, EndAll, Whole, Flush };
  struct Step {
    Op op;
    uint32_t id = 0;
    int accept = -1;  // Flush: how many events the host's queue takes (-1: all)
  };
  const auto B = [](uint32_t id) { return Step{Op::Begin, id}; };
  const auto V = [](uint32_t id) { return Step{Op::Value, id}; };
  const auto E = [](uint32_t id) { return Step{Op::End, id}; };
  const auto F = [](int accept = -1) { return Step{Op::Flush, 0, accept}; };
  const auto W = [](uint32_t id) { return Step{Op::Whole, id}; };  // a one-step choice
  const Step end_all{Op::EndAll};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* heard;
  };
  const Case cases[] = {
      {"a click in one flush", {B(0), V(0), E(0), F()}, "B0 V0 E0 |"},
      {"a drag over three flushes", {B(0), V(0), F(), V(0), F(), E(0), F()}, "B0 V0 | V0 | E0 |"},
      {"a drag's last value goes before its end", {B(0), V(0), F(), V(0), E(0), F()}, "B0 V0 | V0 E0 |"},
      {"end and begin again between flushes",
       {B(0), V(0), F(), E(0), B(0), V(0), F(), E(0), F()},
       "B0 V0 | E0 B0 V0 | E0 |"},
      {"end and begin again before the first flush", {B(0), V(0), E(0), B(0), V(0), F(), E(0), F()}, "B0 V0 | E0 |"},
      {"end, begin, end between flushes", {B(0), F(), E(0), B(0), V(0), E(0), F()}, "B0 | E0 B0 V0 E0 |"},
      {"a second begin opens nothing", {B(0), F(), B(0), V(0), F(), E(0), F()}, "B0 | V0 | E0 |"},
      {"an end without a begin says nothing", {E(0), F()}, "|"},
      {"a value without a gesture", {V(0), F()}, "V0 |"},
      {"ids keep their own gestures", {B(0), B(1), V(0), V(1), F(), E(0), F(), E(1), F()}, "B0 V0 B1 V1 | E0 | E1 |"},
      {"the editor goes away mid-drag", {B(0), V(0), F(), end_all, F()}, "B0 V0 | E0 |"},
      {"the host refuses everything, then takes it", {B(0), V(0), E(0), F(0), F()}, "| B0 V0 E0 |"},
      {"a refused value keeps its end behind it", {B(0), V(0), E(0), F(1), F()}, "B0 | V0 E0 |"},
      {"a refused end of a closed gesture goes later", {B(0), V(0), F(), E(0), F(0), F()}, "B0 V0 | | E0 |"},
      {"a refused end keeps the new begin behind it",
       {B(0), F(), E(0), B(0), V(0), F(0), F(), E(0), F()},
       "B0 | | E0 B0 V0 | E0 |"},
      {"a refused begin after an end", {B(0), F(), E(0), B(0), V(0), F(1), F(), E(0), F()}, "B0 | E0 | B0 V0 | E0 |"},
      {"a refused end reaches the host before the next drag",
       {B(0), F(), E(0), F(0), B(0), V(0), F(), E(0), F()},
       "B0 | | E0 B0 V0 | E0 |"},
      {"a choice goes out whole in one flush", {W(0), F()}, "B0 V0 E0 |"},
      {"two choices before a flush are one gesture", {W(0), W(0), F()}, "B0 V0 E0 |"},
      {"a choice during a drag of the same id stays inside it",
       {B(0), V(0), F(), W(0), F(), E(0), F()},
       "B0 V0 | V0 | E0 |"},
      {"a choice beside a drag of another id", {B(1), F(), W(0), F(), E(1), F()}, "B1 | B0 V0 E0 | E1 |"},
      {"a choice cut by a full queue ends after its value", {W(0), F(1), F()}, "B0 | V0 E0 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamStore store(testing::test_param_table());
    std::string heard;
    std::array<bool, 8> host_open{};
    double v = 0.1;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Op::Begin: param_gesture_begin(store, s.id); break;
        case Op::End: param_gesture_end(store, s.id); break;
        case Op::EndAll: end_editor_gestures(store); break;
        case Op::Whole:
          param_whole_gesture(store, s.id, v);
          v += 0.1;
          break;
        case Op::Value:
          set_param(store, s.id, v, true);
          v += 0.1;
          break;
        case Op::Flush: {
          testhost::OutputQueue out;
          if (s.accept >= 0) out.accept_first(static_cast<size_t>(s.accept));
          push_pending_param_events(store, clap::OutputEvents(out.clap()));
          for (size_t i = 0; i < out.size(); ++i) {
            const uint16_t type = out.header(i).type;
            if (type == CLAP_EVENT_PARAM_VALUE) {
              heard += "V" + std::to_string(out.param_value(i)->param_id) + " ";
              continue;
            }
            const uint32_t id = out.gesture(i)->param_id;
            const bool begin = type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
            EXPECT_NE(host_open[id], begin) << (begin ? "begin inside an open gesture" : "end without a begin");
            host_open[id] = begin;
            heard += (begin ? "B" : "E") + std::to_string(id) + " ";
          }
          heard += "|";
          if (&s != &c.steps.back()) heard += " ";
          break;
        }
      }
    }
    EXPECT_EQ(heard, c.heard);
    for (bool open : host_open) EXPECT_FALSE(open) << "every gesture the host heard begin ends";
    EXPECT_FALSE(store.gesture_begin().any() || store.gesture_end().any() || store.changed().any() ||
                 store.whole_gesture().any())
        << "nothing is left pending";
  }
}

TEST(ParamStore, HostValuesMarkNothing) {
  ParamStore store(testing::test_param_table());
  set_param_from_host(store, 0, 0.333);
  EXPECT_DOUBLE_EQ(store.get(0), 0.33);
  EXPECT_EQ(store.changed().load_word(0), 0u);
  set_param(store, 0, 0.7, true);
  EXPECT_EQ(store.changed().load_word(0), AtomicBits::mask(0));
}

TEST(ParamNameMap, RoundTripsAndResetsMissingNamesToDefaults) {
  ParamStore store(testing::test_param_table());
  set_param(store, 0, 0.9, false);
  set_param(store, 1, 2, false);
  const ParamMap map = params_to_name_map(store);
  ASSERT_EQ(map.size(), 7u);
  EXPECT_EQ(map.begin()->first, "Dry/Wet");  // byte order: upper case first
  EXPECT_EQ(map.rbegin()->first, "Wet Gain");

  ParamStore other(testing::test_param_table());
  apply_param_name_map(map, other);
  for (uint32_t id = 0; id < store.count(); ++id) {
    if (id == 4 || id == 6) continue;
    EXPECT_EQ(other.get(id), store.get(id)) << id;
  }
  // A default off the range comes back held to it; one off the grid comes
  // back as saved, so a session restores exactly.
  EXPECT_EQ(other.get(4), 1.0);
  EXPECT_EQ(other.get(6), 0.75);
  EXPECT_EQ(params_to_name_map(other).at("Steps"), 0.75);

  // Empty and foreign maps reset every parameter to its unnormalised default.
  for (const ParamMap& m : {ParamMap{}, ParamMap{{"Nope", 1.0}}}) {
    apply_param_name_map(m, other);
    EXPECT_EQ(other.get(0), 0.5);
    EXPECT_EQ(other.get(4), 4.0);
    EXPECT_EQ(other.get(6), 0.75);
  }
}

TEST(DefaultParamValues, FillsRowsByIdAndZerosTheRest) {
  const std::vector<double> v = default_param_values(testing::test_param_table(), 10);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[3], 20.0);
  EXPECT_EQ(v[4], 4.0);
  EXPECT_EQ(v[9], 0.0);
}

TEST(ChannelCount, RoundsAndClampsToOneOrTwo) {
  const std::pair<double, uint32_t> cases[] = {{0.0, 1}, {0.4, 1},  {1.0, 1},  {1.5, 2}, {2.0, 2},
                                               {7.0, 2}, {-3.0, 1}, {kNaN, 1}, {kInf, 2}};
  for (auto [in, want] : cases) EXPECT_EQ(channel_count_from_value(in), want) << in;
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Ids in host order, not id order, with gaps and ids far past 64.
constexpr std::array<ParamSpec, 5> kSparse = {{
    {"Late", "", 0, 1, 0.25, 0, kParamAutomatable, 130},
    {"Early", "", 0, 1, 0.5, 0, kParamAutomatable, 3},
    {"Middle", "", 0, 1, 0.75, 0, kParamAutomatable, 67},
    {"Zero", "", 0, 1, 1.0, 0, kParamAutomatable, 0},
    {"Next", "", 0, 1, 0.0, 0, kParamAutomatable, 4},
}};

TEST(ParamStoreSparse, RowsAreFoundByIdAndGapsHoldNoParameter) {
  ParamStore store(kSparse, ParamRule::Standard, 140);
  EXPECT_EQ(store.count(), 5u);
  EXPECT_EQ(store.id_limit(), 140u);
  for (const ParamSpec& row : kSparse) {
    ASSERT_EQ(store.find(row.id), &row);
    EXPECT_EQ(store.get(row.id), row.default_value);
  }
  for (uint32_t id : {1u, 66u, 131u, 139u, 140u, 100000u}) EXPECT_EQ(store.find(id), nullptr) << id;
  EXPECT_EQ(store.get(139), 0.0);   // a value without a row
  set_param(store, 66, 0.5, true);  // no row: nothing happens
  EXPECT_FALSE(store.changed().any());
  EXPECT_FALSE(set_param_from_host(store, 66, 0.5));
}

TEST(ParamStoreSparse, MarksOfIdsSixtyFourApartStayApart) {
  // A gesture on id 3 once shared its mask bit with id 67 and blocked the
  // host's automation of it.
  ParamStore store(kSparse);
  param_gesture_begin(store, 3);
  testhost::InputQueue q;
  q.push(testhost::param_value_event(67, 0.1)).push(testhost::param_value_event(3, 0.9));
  q.push(testhost::param_value_event(130, 0.2));
  apply_param_events(store, clap::InputEvents(q.clap()));
  EXPECT_EQ(store.get(67), 0.1);
  EXPECT_EQ(store.get(130), 0.2);
  EXPECT_EQ(store.get(3), 0.5) << "dragged in the editor";

  // Pending events go out id by id, whatever the word they live in.
  set_param(store, 130, 0.6, true);
  set_param(store, 67, 0.7, true);
  param_gesture_end(store, 3);
  testhost::OutputQueue out;
  push_pending_param_events(store, clap::OutputEvents(out.clap()));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_END,
                                                CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE}));
  EXPECT_EQ(out.param_value(2)->param_id, 67u);
  EXPECT_EQ(out.param_value(3)->param_id, 130u);
  EXPECT_FALSE(store.changed().any());
  EXPECT_FALSE(store.gesture_begin().any());
  EXPECT_FALSE(store.gesture_end().any());
}

TEST(ParamStoreSparse, StateRoundTripsThroughNames) {
  ParamStore store(kSparse);
  set_param(store, 130, 0.125, false);
  set_param(store, 67, 0.375, false);
  ParamStore other(kSparse);
  apply_param_name_map(params_to_name_map(store), other);
  for (const ParamSpec& row : kSparse) EXPECT_EQ(other.get(row.id), store.get(row.id)) << row.name;
}

}  // namespace
}  // namespace orvane
