// The synthesizer's id space: host rows in enumeration order, value slots,
// preset keys, defaults and the range handling of incoming values.
#include "plugins/synth/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvane::synth {
namespace {

// Ids that hold no value at all.
const std::set<uint32_t> kAbsent = {56,  57,  58,  59,  60,  126, 127, 128, 129, 270,
                                    284, 287, 320, 325, 662, 663, 664, 678, 681};
// Ids that hold a value and a key but are never shown to the host.
const std::set<uint32_t> kReserved = {134, 135, 136, 137, 257, 258, 259, 260, 716, 717, 718, 719};

// The order in which hosts enumerate the rows, as inclusive runs of ids. Hosts
// and saved automation depend on it, so it is spelled out independently here.
const std::vector<std::pair<uint32_t, uint32_t>> kHostOrder = {
    {720, 731}, {0, 9},     {184, 184}, {10, 19},   {185, 185}, {20, 30},   {186, 186}, {31, 55},   {61, 118},
    {293, 319}, {321, 321}, {323, 324}, {322, 322}, {326, 327}, {393, 393}, {119, 120}, {732, 733}, {121, 125},
    {130, 133}, {187, 187}, {138, 183}, {188, 256}, {261, 269}, {271, 283}, {285, 286}, {288, 292}, {328, 359},
    {394, 489}, {360, 390}, {490, 585}, {391, 392}, {586, 661}, {665, 677}, {679, 680}, {682, 715}};

TEST(SynthParamTable, CountsAndFlagClasses) {
  const auto table = synth_param_table();
  ASSERT_EQ(table.size(), 703u);
  int continuous = 0, stepped = 0, enums = 0, single = 0;
  std::set<uint32_t> ids;
  for (const ParamSpec& row : table) {
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id " << row.id;
    EXPECT_LT(row.id, kSynthParamCount);
    EXPECT_LE(row.min, row.max) << row.id;
    EXPECT_TRUE(row.min <= row.default_value && row.default_value <= row.max) << row.id;
    EXPECT_GE(row.step, 0.0) << row.id;
    EXPECT_FALSE(row.name.empty()) << row.id;
    EXPECT_FALSE(row.module.empty()) << row.id;
    switch (row.flags) {
      case 0x8020: ++continuous; break;
      case 0x8021: ++stepped; break;
      case 0x18021: ++enums; break;
      case 0x800D: ++single; break;  // one value: hidden and read-only
      default: ADD_FAILURE() << "id " << row.id << " flags " << row.flags;
    }
  }
  EXPECT_EQ(continuous, 377);
  EXPECT_EQ(stepped, 57);
  EXPECT_EQ(enums, 267);
  EXPECT_EQ(single, 2);

  int slots = 0, reserved = 0;
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    const bool has_slot = synth_param_slot(id) != kSynthNoSlot;
    slots += has_slot ? 1 : 0;
    if (has_slot && synth_param_spec(id) == nullptr) {
      ++reserved;
      EXPECT_TRUE(kReserved.count(id)) << id;
    }
    EXPECT_EQ(has_slot, !kAbsent.count(id)) << id;
    EXPECT_EQ(ids.count(id) == 1, has_slot && !kReserved.count(id)) << id;
  }
  EXPECT_EQ(slots, 715);
  EXPECT_EQ(reserved, 12);
}

TEST(SynthParamTable, HostEnumerationOrder) {
  std::vector<uint32_t> expected;
  for (auto [first, last] : kHostOrder) {
    for (uint32_t id = first; id <= last; ++id) expected.push_back(id);
  }
  const auto table = synth_param_table();
  ASSERT_EQ(expected.size(), table.size());
  for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(table[k].id, expected[k]) << "row " << k;

  EXPECT_EQ(table[0].module, "Osc1EG");
  EXPECT_EQ(table[0].name, "Attack");
  EXPECT_EQ(table[702].id, 715u);
  EXPECT_EQ(table[702].module, "Global");
  EXPECT_EQ(table[702].name, "Oversample");
  // synth_param_spec finds each row by its id.
  for (const ParamSpec& row : table) EXPECT_EQ(synth_param_spec(row.id), &row);
}

// A sample of rows across the families, field by field.
TEST(SynthParamTable, RowsOfTheFamilies) {
  struct Row {
    uint32_t id;
    const char* module;
    const char* name;
    double min, max, def, step;
    uint32_t flags;
  };
  const Row rows[] = {
      {0, "Osc1", "Type", 0, 13, 0, 1, kSynthParamEnum},
      {20, "Osc3", "Type", 0, 13, 2, 1, kSynthParamEnum},
      {21, "Osc3", "Octave", 0, 6, 2, 1, kSynthParamEnum},
      {26, "Osc3", "Formant", 0.25, 4, 1, 0.01, kSynthParamContinuous},
      {16, "Osc2", "Level", 0, 1, 0, 0.01, kSynthParamContinuous},
      {7, "Osc1", "Enabled", 0, 1, 1, 1, kSynthParamStepped},
      {29, "Osc3", "Unison", 0, 15, 0, 1, kSynthParamEnum},
      {73, "Mod", "LFO1\u2192F1", 0, 1, 0, 0.01, kSynthParamContinuous},
      {118, "Mod12", "Depth", -1, 1, 0, 0.01, kSynthParamContinuous},
      {186, "Osc3", "Sync", 0, 60, 0, 0, kSynthParamContinuous},
      {191, "Osc2", "Waveform", 0, 15, 4, 1, kSynthParamEnum},
      {199, "LFO3", "Amount", 0, 1, 0, 0.01, kSynthParamContinuous},
      {254, "LFO6EG", "Release", 0, 10, 0.3, 0.001, kSynthParamContinuous},
      {175, "StepSeq", "Step 16", -1, 1, 0, 0.01, kSynthParamContinuous},
      {327, "Tuning", "Root Note", 0, 1215, 60, 1, kSynthParamContinuous},
      {359, "MSEG", "Node 32", -1, 1, 0, 0.01, kSynthParamContinuous},
      {394, "MSEG", "Node 33", -1, 1, 0, 0.01, kSynthParamContinuous},
      {585, "MSEG", "Curve 127", 0, 15, 0, 1, kSynthParamEnum},
      {593, "FM2", "M1/M2 Offset", -1000, 1000, 0, 1, kSynthParamContinuous},
      {600, "FM3", "M3 Abs Freq", 0.1, 20000, 440, 1, kSynthParamContinuous},
      {642, "Scene LFO6", "Shape", 0, 11, 0, 1, kSynthParamEnum},
      {682, "Alias", "Partial 1", 0, 1, 1, 0.01, kSynthParamContinuous},
      {697, "Alias", "Partial 16", 0, 1, 0, 0.01, kSynthParamContinuous},
      {731, "Osc3EG", "Release", 0, 10, 0, 0.01, kSynthParamContinuous},
      {732, "Noise", "Unison", 0, 8, 1, 1, kSynthParamEnum},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const ParamSpec* spec = synth_param_spec(r.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->module, r.module);
    EXPECT_EQ(spec->name, r.name);
    EXPECT_DOUBLE_EQ(spec->min, r.min);
    EXPECT_DOUBLE_EQ(spec->max, r.max);
    EXPECT_DOUBLE_EQ(spec->default_value, r.def);
    EXPECT_DOUBLE_EQ(spec->step, r.step);
    EXPECT_EQ(spec->flags, r.flags);
  }
  int arrows = 0;
  for (const ParamSpec& row : synth_param_table()) arrows += row.name.find("\u2192") != std::string_view::npos;
  EXPECT_EQ(arrows, 6);
}

TEST(SynthParamTable, SlotsOfEdgeIds) {
  const std::pair<uint32_t, uint16_t> cases[] = {
      {0, 0},     {733, 733}, {734, 0xFFFF},    {56, 0xFFFF},          {681, 0xFFFF},
      {134, 134}, {719, 719}, {0xFFFF, 0xFFFF}, {0x10000 + 5, 0xFFFF}, {0xFFFFFFFF, 0xFFFF},
  };
  for (auto [id, slot] : cases) EXPECT_EQ(synth_param_slot(id), slot) << id;
  EXPECT_EQ(synth_param_spec(134), nullptr);
  EXPECT_EQ(synth_param_spec(56), nullptr);
  EXPECT_EQ(synth_param_spec(734), nullptr);
}

TEST(SynthParamTable, KeysAndLookup) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "Osc1Type"},
      {720, "Osc1EgAttack"},
      {733, "NoiseUnisonSpread"},
      {56, ""},
      {734, ""},
      {134, "Reserved134"},
      {719, "Reserved719"},
      {83, "ModRoute1Source"},
      {118, "ModRoute12Depth"},
      {197, "Lfo3Rate"},
      {256, "Lfo6Unipolar"},
      {621, "SceneLfo1Rate"},
      {644, "SceneLfo6Deform"},
      {731, "Osc3EgRelease"},
      {394, "MsegNode33"},
      {490, "MsegCurve32"},
      {653, "PolyRepeatedKeyMode"},
      {602, "Fm3Feedback"},
      {601, "Fm3FeedbackMode"},
      {610, "Lowcut"},
  };
  for (auto [id, key] : cases) {
    EXPECT_EQ(synth_param_key(id), key) << id;
    std::string out = "x";
    synth_param_display_name(id, out);
    EXPECT_EQ(out, std::string("x") + key) << id;
  }

  // Every row's key finds its id again; keys are unique.
  std::set<std::string_view> seen;
  for (const ParamSpec& row : synth_param_table()) {
    const std::string_view key = synth_param_key(row.id);
    EXPECT_TRUE(seen.insert(key).second) << key;
    EXPECT_EQ(synth_param_id_of_key(key), std::optional<uint32_t>(row.id)) << key;
  }

  // Only whole, exact keys of rows match.
  for (const char* miss :
       {"osc1type", "OSC1TYPE", "Osc1Type ", " Osc1Type", "Osc1", "", "Reserved134", "Osc1Typex", "MsegNode129"}) {
    EXPECT_EQ(synth_param_id_of_key(miss), std::nullopt) << miss;
  }
}

TEST(SynthParamTable, DefaultValues) {
  const auto values = default_param_values();
  for (uint32_t id = 0; id < kSynthParamCount; ++id) {
    const ParamSpec* spec = synth_param_spec(id);
    EXPECT_EQ(values[id], spec ? spec->default_value : 0.0) << id;
  }
  EXPECT_EQ(values[6], 0.8);
  EXPECT_EQ(values[16], 0.0);
  EXPECT_EQ(values[20], 2.0);
  EXPECT_EQ(values[327], 60.0);
  EXPECT_EQ(values[682], 1.0);
  EXPECT_EQ(values[715], 1.0);
}

TEST(SynthParamTable, ClampAndQuantize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t id;
    double in, out;
  };
  const Case cases[] = {
      {3, 10.4, 10.0},                              // Fine, step 1
      {3, 10.5, 11.0},                              // halves away from zero
      {3, -10.5, -10.0},                            // rounded on the distance from the minimum
      {3, 250.0, 100.0},                            // clamped
      {4, 0.554, 0.55},                             // Shape, step 0.01
      {4, -3.0, 0.0},          {611, 0.995, 0.99},  // Width 2 [0.01, 0.99]: clamped before and after snapping
      {611, 0.0, 0.01},        {26, 0.257, 0.26},   // Formant snaps on the grid from its minimum 0.25
      {186, 33.3333, 33.3333},                      // Sync has no step
      {186, 75.0, 60.0},       {715, 0.5, 1.0},     {327, 2000.0, 1215.0}, {50, 1.0, 0.0},  // the Mode range is 0..0
      {600, -inf, 0.1},        {600, inf, 20000.0}, {77, nan, 0.8},  // NaN stands for nothing: the row's default
      {134, 5.5, 5.5},                                               // no row: unchanged
      {56, -7.25, -7.25},      {900, 3.3, 3.3},
  };
  for (const Case& c : cases) EXPECT_NEAR(synth_clamp_quantize(c.id, c.in), c.out, 1e-12) << c.id << " " << c.in;
  EXPECT_TRUE(std::isnan(synth_clamp_quantize(134, nan)));

  // Every row keeps its default and its bounds.
  for (const ParamSpec& row : synth_param_table()) {
    EXPECT_GE(synth_clamp_quantize(row.id, -1e300), row.min);
    EXPECT_LE(synth_clamp_quantize(row.id, 1e300), row.max);
    EXPECT_DOUBLE_EQ(synth_clamp_quantize(row.id, row.min), row.min);
  }
}

}  // namespace
}  // namespace orvane::synth
