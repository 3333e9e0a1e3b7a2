// The sample player's saved state: the shared state record's reader and
// writer (accepted forms, rejected documents, the exact number texts) and the
// instance's save and restore of parameters, instrument path, SF2 preset,
// zone edits and bus names.
#include "plugins/sampler/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "plugins/sampler/instrument_build.h"
#include "plugins/sampler/params.h"
#include "plugins/sampler/plugin_state.h"

namespace orvane::sampler {
namespace {

bool load(SamplerSharedState& shared, const std::string& text) {
  return sampler_state_load(shared, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string params_of(std::size_t n, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + value;
  return out;
}

// A document with one element of `key`, inside a minimal state.
std::string with(const std::string& key, const std::string& value) {
  return R"({"version":1,"params":[],")" + key + R"(":)" + value + "}";
}

const std::string kLfo =
    R"({"rate":1.0,"amount":0.5,"shape":"Triangle","enabled":true,"deform":0.0,"phase":0.25,"trigger":"KeyTrigger",)"
    R"("unipolar":false,"sync_mode":"Free","delay":0.0,"fade":0.0})";

std::string adsr_without_key2_end() {
  std::string out = R"({"attack":0.01,"decay":0.2,"sustain":1.0,"release":0.3,"delay":0.0,"hold":0.0,"start":0.0,)"
                    R"("end":0.0,"attack_shape":"Concave","decay_shape":"Cubic","release_shape":"Linear")";
  for (const char* stage : {"attack", "decay", "sustain", "release", "delay", "hold", "start", "end"})
    out += std::string(",\"vel2_") + stage + "\":0.0";
  for (const char* stage : {"attack", "decay", "sustain", "release", "delay", "hold", "start"})
    out += std::string(",\"key2_") + stage + "\":0.0";
  return out;
}

std::string nested(int levels) {
  // The document's object is level one.
  return R"({"version":1,"params":[],"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(SamplerStateRecord, RejectsBadDocumentsWholeAndChangesNothing) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a repeated key", R"({"version":1,"params":[],"params":[]})"},
      {"a version with a fraction", R"({"version":1.0,"params":[]})"},
      {"a negative version", R"({"version":-1,"params":[]})"},
      {"no params", R"({"version":1})"},
      {"128 nesting levels", nested(128)},
      {"a header line", "sampler 0.1.0\n" + with("sampler_output_names", R"(["Main","B"])")},
      {"trailing text", R"({"version":1,"params":[]} x)"},
      {"an empty stream", ""},
      {"filter type by its label",
       with("sampler_groups", R"([{"name":"g","filter_params":{"filter_type":"LP 24","subtype":"Clean",)"
                              R"("cutoff":1.0,"resonance":1.0,"eg_amount":0.0,"key_tracking":0.0,"vel_tracking":0.0,)"
                              R"("drive":0.0,"enabled":true}}])")},
      {"a variant object holding a value",
       with("sampler_groups", R"([{"name":"g","lfo1_params":)" +
                                  std::string(kLfo).replace(kLfo.find(R"("Free")"), 6, R"({"Tempo":0})") + "}]")},
      {"an envelope without key2_end",
       with("sampler_groups", R"([{"name":"g","eg1_params":)" + adsr_without_key2_end() + "}]")},
      {"a group of 24 values", with("sampler_groups", "[[\"g\"" + params_of(23, "null").insert(0, ",") + "]]")},
      {"a zone output beyond 16 bits",
       with("sampler_zones", R"([{"name":"a","files":[],"start_note":0,"end_note":127,"vel_low":0,"vel_high":127,)"
                             R"("output":65536}])")},
      {"a zone without vel_high",
       with("sampler_zones", R"([{"name":"a","files":[],"start_note":0,"end_note":127,"vel_low":0}])")},
      {"an edit kind with fields by its name alone",
       with("sampler_zone_edits", R"([{"zone_index":0,"actions":["FadeIn"]}])")},
      {"an edit of two kinds",
       with("sampler_zone_edits", R"([{"zone_index":0,"actions":[{"FadeIn":{"start_sample":0,"length_samples":1},)"
                                  R"("FadeOut":{"start_sample":0,"length_samples":1}}]}])")},
      {"a null edit list", with("sampler_zone_edits", "null")},
      {"an edit start below zero",
       with("sampler_zone_edits",
            R"([{"zone_index":0,"actions":[{"Delete":{"start_sample":-1,"length_samples":1}}]}])")},
      {"a gain too large for a float",
       with("sampler_zone_edits", R"([{"zone_index":0,"actions":[{"GainDb":[0,1,1e39]}]}])")},
      {"a route source above 255",
       with("sampler_groups", R"([{"name":"g","mod_routes":[{"source":256,"target":1,"depth":0.5}]}])")},
      {"a null in a route curve",
       with("sampler_groups",
            R"([{"name":"g","mod_routes":[{"source":1,"target":1,"depth":0.5,"source_curve":[0.0,null]}]}])")},
      {"a bus name that is no string", with("sampler_output_names", R"(["Main",3])")},
  };
  SamplerSharedState shared;
  ASSERT_TRUE(load(shared, R"({"version":1,"params":[1.5],"sampler_output_names":["Main","Keep"]})"));
  const std::string before = sampler_state_save(shared);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_plugin_state(c.text).ok());
    EXPECT_FALSE(load(shared, c.text));
    EXPECT_EQ(sampler_state_save(shared), before);
  }
  EXPECT_TRUE(read_plugin_state(nested(127)).ok()) << "127 levels are allowed";
}

TEST(SamplerStateRecord, ReadsEveryFormAndWritesItsOwn) {
  struct Case {
    const char* what;
    std::string key;
    std::string given;
    std::string written;  // empty: as given
  };
  const std::vector<Case> cases = {
      {"32-bit float texts", "sampler_groups",
       R"([{"name":"a","gain_db":100,"pan":1e-7},{"name":"b","gain_db":1e13,"pan":3.4028235e38},)"
       R"({"name":"c","gain_db":-0.0,"pan":0.000001},{"name":"d","gain_db":0.1,"pan":1e12}])",
       R"([{"name":"a","gain_db":100.0,"pan":1e-7},{"name":"b","gain_db":1e+13,"pan":3.4028235e+38},)"
       R"({"name":"c","gain_db":-0.0,"pan":0.000001},{"name":"d","gain_db":0.1,"pan":1000000000000.0}])"},
      {"a group of its name alone, null fields absent", "sampler_groups", R"([["g"],{"name":"","gain_db":null}])",
       R"([{"name":"g"},{"name":""}])"},
      {"enumeration names and the one-name object", "sampler_groups",
       R"([{"name":"g","lfo2_params":null,"lfo1_params":)" +
           std::string(kLfo).replace(kLfo.find(R"("Free")"), 6, R"({"Tempo":null})") + "}]",
       R"([{"name":"g","lfo1_params":)" + std::string(kLfo).replace(kLfo.find(R"("Free")"), 6, R"("Tempo")") + "}]"},
      {"a filter by its name", "sampler_groups",
       R"([{"name":"g","filter_params":["Notch24dB","Ojd",1000,0.7,0,0,0,0,true]}])",
       R"([{"name":"g","filter_params":{"filter_type":"Notch24dB","subtype":"Ojd","cutoff":1000.0,"resonance":0.7,)"
       R"("eg_amount":0.0,"key_tracking":0.0,"vel_tracking":0.0,"drive":0.0,"enabled":true}}])"},
      {"routes with their defaults", "sampler_groups",
       R"([{"name":"g","mod_routes":[{"source":31,"target":3,"depth":0.5,"source_curve":[]},[1,0,2,0.5]]}])",
       R"([{"name":"g","mod_routes":[{"source":31,"source_cc":0,"target":3,"depth":0.5,"active":false},)"
       R"({"source":1,"source_cc":0,"target":2,"depth":0.5,"active":false}]}])"},
      {"the smallest zone, and the same as an array", "sampler_zones",
       R"([{"name":"a","files":[],"start_note":0,"end_note":127,"vel_low":0,"vel_high":127,"note":{"x":[1]}},)"
       R"(["a",["f.wav"],0,127,0,127,"g",null,60]])",
       R"([{"name":"a","files":[],"start_note":0,"end_note":127,"vel_low":0,"vel_high":127,"group":""},)"
       R"({"name":"a","files":["f.wav"],"start_note":0,"end_note":127,"vel_low":0,"vel_high":127,"group":"g",)"
       R"("root_key":60}])"},
      {"a zone's pairs, conditions and opcodes kept as read", "sampler_zones",
       R"([{"name":"a","files":[],"start_note":0,"end_note":1,"vel_low":0,"vel_high":1,"key_fade_in":[20,10],)"
       R"("pitch_bend_low":-8192,"cc_conditions":[[64,0,63]],"extra_sfz_opcodes":[["amp_velcurve_1","0.5"]]}])",
       R"([{"name":"a","files":[],"start_note":0,"end_note":1,"vel_low":0,"vel_high":1,"group":"","key_fade_in":[20,10],)"
       R"("pitch_bend_low":-8192,"cc_conditions":[[64,0,63]],"extra_sfz_opcodes":[["amp_velcurve_1","0.5"]]}])"},
      {"edits in every form", "sampler_zone_edits",
       R"([{"zone_index":2,"actions":["Reverse",{"Reverse":null},{"GainDb":[10,20,-6]},)"
       R"({"Delete":{"start_sample":0,"length_samples":5,"note":"x"}},)"
       R"({"FadeIn":{"start_sample":18446744073709551615,"length_samples":1}}]},{"zone_index":3},[4]])",
       R"([{"zone_index":2,"actions":["Reverse","Reverse",{"GainDb":{"start_sample":10,"length_samples":20,)"
       R"("delta_db":-6.0}},{"Delete":{"start_sample":0,"length_samples":5}},)"
       R"({"FadeIn":{"start_sample":18446744073709551615,"length_samples":1}}]},{"zone_index":3},{"zone_index":4}])"},
      {"an empty zone list stays present", "sampler_zones", "[]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = read_plugin_state(with(c.key, c.given));
    ASSERT_TRUE(state.ok()) << state.error();
    const std::string expected = c.written.empty() ? c.given : c.written;
    EXPECT_EQ(write_plugin_state(*state), with(c.key, expected));
  }

  // The array form of the record, and the fields a plain document leaves out.
  auto array = read_plugin_state(R"( [1,[0.5,3,null],null,null,"p",null] )");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(write_plugin_state(*array), R"({"version":1,"params":[0.5,3.0,null],"sampler_instrument_path":"p"})");
  auto plain = read_plugin_state("{\"version\":4294967295,\"params\":[],\"Version\":[{}],\"sampler_zones\":null}\n");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(plain->sampler_zones.has_value());
  EXPECT_TRUE(plain->sampler_zone_edits.empty());
}

class SamplerStateTest : public ::testing::Test {
 protected:
  SamplerSharedState shared_;
};

TEST_F(SamplerStateTest, SavesExactlyAndRestoresIntoAFreshInstance) {
  SamplerZone a = new_zone("a", {}, 0, 59, 0, 127, "g");
  SamplerZone b = new_zone("b", {}, 60, 127, 0, 127, "g");
  sampler_install_lists(shared_, {a, b}, {});
  sampler_set_zone_edits(shared_, b.zone_id,
                         {{EditKind::FadeIn, 0, 4410}, {EditKind::Reverse, 0, 0}, {EditKind::GainDb, 100, 200, -6.0f}});
  // The editor deletes the first zone: the edits are saved under b's new place.
  // (The instrument's file gives that one zone: the lists are not saved.)
  sampler_install_lists(shared_, {b}, {});
  shared_.lists.set_file_lists(shared_.zone_list(), shared_.group_list());
  shared_.report.set_instrument("/x/Piano.sfz", 3);
  shared_.lists.set_bus_names(std::make_shared<const BusNames>(BusNames{"Main", "Drums", "Bus 2"}));
  sampler_set_param(shared_, param::kGain, 1.5);

  const std::string saved = sampler_state_save(shared_);
  EXPECT_EQ(saved.substr(0, 27), R"({"version":1,"params":[1.5,)");
  const std::string tail =
      R"(],"sampler_instrument_path":"/x/Piano.sfz","sampler_sf2_preset":3,"sampler_zone_edits":[{"zone_index":0,)"
      R"("actions":[{"FadeIn":{"start_sample":0,"length_samples":4410}},"Reverse",{"GainDb":{"start_sample":100,)"
      R"("length_samples":200,"delta_db":-6.0}}]}],"sampler_output_names":["Main","Drums","Bus 2"]})";
  ASSERT_GT(saved.size(), tail.size());
  EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
  auto record = read_plugin_state(saved);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->params.size(), kSamplerParamCount);

  SamplerSharedState fresh;
  ASSERT_TRUE(load(fresh, saved));
  EXPECT_EQ(fresh.params.get(param::kGain), 1.5);
  EXPECT_EQ(*fresh.bus_names(), (BusNames{"Main", "Drums", "Bus 2"}));
  EXPECT_EQ(fresh.report.instrument_path(), "/x/Piano.sfz");
  EXPECT_EQ(fresh.report.sf2_preset(), 3u);
  EXPECT_EQ(sampler_state_save(fresh), saved) << "edits waiting for their instrument are saved as restored";

  // The instrument the restore loads arrives: its first zone takes the edits
  // and keeps them when the editor puts another zone before it.
  SamplerZone loaded = new_zone("loaded", {}, 0, 127, 0, 127, "g");
  SamplerInstrument inst = default_instrument();
  InstrumentGroup group;
  group.name = "g";
  EngineZone played = new_engine_zone("loaded", silent_sample(), 60, 0, 127, 0, 127, {});
  played.zone_id = loaded.zone_id;
  group.zones.push_back(std::move(played));
  inst.layers.front().groups.push_back(std::move(group));
  sampler_install_instrument(fresh, std::move(inst), {loaded}, {});
  sampler_install_lists(fresh, {new_zone("new", {}, 0, 0, 0, 127, "g"), loaded}, {});
  const auto built = fresh.built.settled();
  const auto& zones = built->layers.at(0).groups.at(0).zones;
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_TRUE(zones[0].edits.empty());
  EXPECT_EQ(zones[1].edits.size(), 3u);
}

TEST_F(SamplerStateTest, RestoredValuesAreHeldToTheirRowsAndMoveTheCounter) {
  const uint64_t counter = shared_.change_counter.load();
  const double pan_default = sampler_param_table()[param::kPan].default_value;
  sampler_set_param(shared_, param::kPan, 0.5);
  ASSERT_TRUE(load(shared_, R"({"version":1,"params":[5.0,null,0.25]})"));
  EXPECT_EQ(shared_.params.get(param::kGain), 2.0) << "held to the row's range";
  EXPECT_EQ(shared_.params.get(param::kPan), pan_default) << "a null value loads as the default";
  EXPECT_GT(shared_.change_counter.load(), counter + 1) << "the engine must hear of the load";

  // 120 values: the first 116 are taken. Fewer: the rest stay.
  ASSERT_TRUE(load(shared_, "{\"version\":1,\"params\":[" + params_of(120, "0.5") + "]}"));
  const double last = shared_.params.get(kSamplerParamCount - 1);
  ASSERT_TRUE(load(shared_, R"({"version":1,"params":[1.0]})"));
  EXPECT_EQ(shared_.params.get(kSamplerParamCount - 1), last);
}

TEST_F(SamplerStateTest, BusNamesAndEditsOfAStateWithoutInstrument) {
  SamplerZone a = new_zone("a", {}, 0, 59, 0, 127, "g");
  SamplerZone b = new_zone("b", {}, 60, 127, 0, 127, "g");
  sampler_install_lists(shared_, {a, b}, {});
  sampler_set_zone_edits(shared_, a.zone_id, {{EditKind::Reverse, 0, 0}});

  struct Case {
    std::string names;
    BusNames expected;
  };
  BusNames many{"Main"};
  std::string many_text = "\"x\"";
  for (int i = 1; i < 2000; ++i) {
    many_text += ",\"n" + std::to_string(i) + "\"";
    if (i < 1024) many.push_back("n" + std::to_string(i));
  }
  for (const Case& c :
       {Case{R"(["A","B","C"])", {"Main", "B", "C"}}, Case{"[]", {"Main"}}, Case{"[" + many_text + "]", many}}) {
    // The current zones stay; the edits of the state take them by position.
    ASSERT_TRUE(
        load(shared_, R"({"version":1,"params":[],"sampler_zone_edits":[{"zone_index":1,"actions":["Reverse"]},)"
                      R"({"zone_index":1,"actions":[{"FadeOut":[0,5]}]},{"zone_index":7,"actions":["Reverse"]}],)"
                      R"("sampler_output_names":)" +
                          c.names + "}"));
    EXPECT_EQ(*shared_.bus_names(), c.expected);
    const auto built = shared_.built.settled();
    const auto& zones = built->layers.at(0).groups.at(0).zones;
    EXPECT_TRUE(zones.at(0).edits.empty()) << "the state replaces every edit";
    EXPECT_EQ(zones.at(1).edits, (EditList{{EditKind::FadeOut, 0, 5}})) << "the later record for a zone wins";
  }
}

TEST(SamplerStatePaths, AHomePathIsTakenUnderTheHomeDirectory) {
  const char* saved = getenv("HOME");
  const std::string old = saved != nullptr ? saved : "";
  setenv("HOME", "/home/u", 1);
  struct Case {
    const char* given;
    const char* expected;
  };
  for (const Case& c : {Case{"~/kits/a.sfz", "/home/u/kits/a.sfz"}, Case{"~bob/a.sfz", "~bob/a.sfz"}, Case{"~", "~"},
                        Case{"/abs/~/a.sfz", "/abs/~/a.sfz"}}) {
    EXPECT_EQ(expand_home(c.given), c.expected) << c.given;
  }
  if (saved != nullptr) {
    setenv("HOME", old.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace orvane::sampler
