// The synthesizer instance as a host drives it through the C ABI: parameter
// ids and texts, extensions, ports, tail, editor answers and the state stream.
#include "plugins/synth/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json.h"
#include "common/framework/window_shell.h"
#include "host/test_host.h"

namespace orvane::synth {
namespace {

using testhost::Host;
using testhost::InStream;
using testhost::OutStream;

class SynthPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = create_instance(host_.clap(), "com.orvane.synth");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
  }
  void TearDown() override {
    if (plugin_ != nullptr) plugin_->destroy(plugin_);
  }

  template <typename Ext>
  const Ext* ext(const char* id) const {
    return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
  }
  const clap_plugin_params_t* params() const { return ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
  const clap_plugin_state_t* state() const { return ext<clap_plugin_state_t>(CLAP_EXT_STATE); }

  std::string save() {
    OutStream out;
    EXPECT_TRUE(state()->save(plugin_, out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }
  bool load(std::string_view text) {
    InStream in(text);
    return state()->load(plugin_, in.clap());
  }
  double value(clap_id id) {
    double v = -12345.0;
    EXPECT_TRUE(params()->get_value(plugin_, id, &v)) << id;
    return v;
  }

  Host host_;
  const clap_plugin_t* plugin_ = nullptr;
};

TEST_F(SynthPluginTest, CreateRefusesOtherIdsAndMissingArguments) {
  EXPECT_EQ(create_instance(nullptr, "com.orvane.synth"), nullptr);
  EXPECT_EQ(create_instance(host_.clap(), nullptr), nullptr);
  EXPECT_EQ(create_instance(host_.clap(), "com.orvane.synth2"), nullptr);
  EXPECT_EQ(create_instance(host_.clap(), "com.orvane.kick"), nullptr);
}

TEST_F(SynthPluginTest, ExtensionTableAnswersExactlyTheSynthsExtensions) {
  struct Case {
    const char* id;
    bool answered;
  };
  const Case cases[] = {
      {CLAP_EXT_GUI, false},
      {CLAP_EXT_TAIL, true},
      {CLAP_EXT_STATE, true},
      {CLAP_EXT_PARAMS, true},
      {CLAP_EXT_NOTE_PORTS, true},
      {CLAP_EXT_AUDIO_PORTS, true},
      {CLAP_EXT_RESOURCE_DIRECTORY, true},
      {CLAP_EXT_LATENCY, false},
      {CLAP_EXT_NOTE_NAME, false},
      {"clap.gui2", false},
      {"clap.Gui", false},
      {"", false},
      {"clap.resource-directory/2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plugin_->get_extension(plugin_, c.id) != nullptr, c.answered) << c.id;
  }
  // No window shell is installed here, so no editor could open.
  EXPECT_EQ(plugin_->get_extension(plugin_, nullptr), nullptr);
  EXPECT_NE(plugin_->reset, nullptr) << "a host may call reset at any time";
}

TEST_F(SynthPluginTest, ParameterInfoFollowsTheHostOrder) {
  ASSERT_EQ(params()->count(plugin_), 703u);
  clap_param_info_t info;
  ASSERT_TRUE(params()->get_info(plugin_, 0, &info));
  EXPECT_EQ(info.id, 720u);
  EXPECT_STREQ(info.name, "Attack");
  EXPECT_STREQ(info.module, "Osc1EG");
  EXPECT_EQ(info.cookie, nullptr);
  ASSERT_TRUE(params()->get_info(plugin_, 702, &info));
  EXPECT_EQ(info.id, 715u);
  EXPECT_FALSE(params()->get_info(plugin_, 703, &info));
  EXPECT_FALSE(params()->get_info(plugin_, 0, nullptr));

  // Every row's id answers get_value with its default; ids are unique.
  std::vector<bool> seen(734, false);
  for (uint32_t i = 0; i < 703; ++i) {
    ASSERT_TRUE(params()->get_info(plugin_, i, &info));
    ASSERT_LT(info.id, 734u);
    EXPECT_FALSE(seen[info.id]) << "id " << info.id << " listed twice";
    seen[info.id] = true;
    EXPECT_EQ(value(info.id), info.default_value) << info.id;
  }
}

TEST_F(SynthPluginTest, GetValueAnswersIdsWithAValueOnly) {
  double v = 0.0;
  EXPECT_FALSE(params()->get_value(plugin_, 56, &v));   // absent
  EXPECT_FALSE(params()->get_value(plugin_, 734, &v));  // beyond the ids
  EXPECT_FALSE(params()->get_value(plugin_, CLAP_INVALID_ID, &v));
  EXPECT_FALSE(params()->get_value(plugin_, 0, nullptr));
  // A reserved id holds a value for the state but is no host parameter.
  EXPECT_FALSE(params()->get_value(plugin_, 134, &v));
}

TEST_F(SynthPluginTest, ValueTextHasThreeDecimalsAndIsAlwaysTerminated) {
  struct Case {
    double value;
    uint32_t size;
    const char* text;
  };
  const Case cases[] = {
      {0.5, 64, "0.500"}, {20000.0, 64, "20000.000"}, {-1.0, 64, "-1.000"}, {0.5, 4, "0.5"}, {0.5, 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(params()->value_to_text(plugin_, 32, c.value, buffer, c.size)) << c.value;
    EXPECT_STREQ(buffer, c.text);
    for (uint32_t i = static_cast<uint32_t>(std::strlen(c.text)); i < c.size; ++i) EXPECT_EQ(buffer[i], 0);
  }
  char buffer[8];
  EXPECT_FALSE(params()->value_to_text(plugin_, 0, 1.0, nullptr, 8));
  EXPECT_FALSE(params()->value_to_text(plugin_, 0, 1.0, buffer, 0));
}

TEST_F(SynthPluginTest, TextToValueTakesWholeFiniteNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1e3", true, 1000.0}, {"-2.5", true, -2.5}, {"12345", true, 12345.0}, {" 1.5", false, 0},
      {"1.5 ", false, 0},    {"1.5 dB", false, 0}, {"", false, 0},           {"abc", false, 0},
      {"inf", false, 0},     {"NaN", false, 0},    {"\xff", false, 0},
  };
  for (const Case& c : cases) {
    double out = -7.0;
    EXPECT_EQ(params()->text_to_value(plugin_, 32, c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
  double out = 0.0;
  EXPECT_FALSE(params()->text_to_value(plugin_, 999, "1", &out)) << "no such parameter";
  EXPECT_FALSE(params()->text_to_value(plugin_, 0, nullptr, &out));
  EXPECT_FALSE(params()->text_to_value(plugin_, 0, "1", nullptr));
}

TEST_F(SynthPluginTest, PortsAndTail) {
  const auto* ports = ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->count(plugin_, true), 0u);
  EXPECT_EQ(ports->count(plugin_, false), 1u);
  clap_audio_port_info_t info;
  EXPECT_FALSE(ports->get(plugin_, 0, true, &info));
  EXPECT_FALSE(ports->get(plugin_, 1, false, &info));
  ASSERT_TRUE(ports->get(plugin_, 0, false, &info));
  EXPECT_STREQ(info.name, "Main Out");
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
  EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
  EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);

  const auto* tail = ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->get(plugin_), 32768u);
  ASSERT_TRUE(plugin_->activate(plugin_, 44100.0, 1, 256));
  EXPECT_EQ(tail->get(plugin_), 32768u);
  plugin_->deactivate(plugin_);
}

// An opener that fails like a display that cannot be reached.
Result<std::unique_ptr<EditorWindow>> failing_opener(EditorLaunch, uint32_t) { return make_error("no display"); }

TEST_F(SynthPluginTest, EditorIsOfferedOnlyWhenAWindowCanOpen) {
  EXPECT_EQ(ext<clap_plugin_gui_t>(CLAP_EXT_GUI), nullptr);
  set_editor_window_opener(failing_opener);
  const auto* gui = ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(plugin_, &w, &h));
  EXPECT_EQ(w, 1000u);
  EXPECT_EQ(h, 700u);
  EXPECT_FALSE(gui->create(plugin_, "win32", false));
  ASSERT_TRUE(gui->create(plugin_, CLAP_WINDOW_API_X11, false));
  clap_window_t parent{CLAP_WINDOW_API_X11, {}};
  parent.x11 = 42;
  EXPECT_FALSE(gui->set_parent(plugin_, &parent)) << "the window did not open";
  EXPECT_FALSE(gui->show(plugin_));
  EXPECT_TRUE(gui->hide(plugin_));
  gui->destroy(plugin_);
  set_editor_window_opener(nullptr);
}

// ---- state ----

TEST_F(SynthPluginTest, FreshStateHasTheRecordFormAndRoundTripsByteForByte) {
  const std::string text = save();
  ASSERT_EQ(text.rfind("{\"version\":1,\"params\":[", 0), 0u) << text.substr(0, 40);
  ASSERT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("wavetable_paths"), std::string::npos);
  EXPECT_EQ(text.find("sampler"), std::string::npos);
  auto doc = json::parse(text);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->object.size(), 2u);
  const json::Value& params_value = doc->object[1].second;
  ASSERT_EQ(params_value.array.size(), 734u);
  for (uint32_t id = 0; id < 734; ++id) {
    double v = 0.0;
    const double expected = params()->get_value(plugin_, id, &v) ? v : 0.0;
    EXPECT_EQ(params_value.array[id].number, expected) << id;
  }
  // Whole numbers keep their ".0".
  EXPECT_NE(text.find("20000.0"), std::string::npos);

  ASSERT_TRUE(load(text));
  EXPECT_EQ(save(), text);
}

TEST_F(SynthPluginTest, LoadHoldsValuesToTheirRangesAndMovesNothingElse) {
  // Osc1 Type, Octave above its maximum, Semitone below its minimum, Fine
  // between steps; the rest of a short state keeps its defaults.
  std::string text = "{\"params\":[0.0,7.5,-3.0,12.4],\"version\":7,\"other\":{\"x\":[1]}}";
  const uint64_t counter = synth_shared_of(plugin_).change_counter.load();
  ASSERT_TRUE(load(text));
  EXPECT_EQ(value(1), 6.0) << "Osc1 Octave is held to its maximum";
  EXPECT_EQ(value(2), 0.0) << "Osc1 Semitone is held to its minimum";
  EXPECT_EQ(value(3), 12.4) << "Osc1 Fine between steps loads as saved";
  EXPECT_EQ(synth_shared_of(plugin_).change_counter.load(), counter + 1);
  // No host call is made for a state load.
  for (const auto& call : host_.calls()) {
    EXPECT_NE(call.kind, testhost::HostCallKind::state_mark_dirty);
    EXPECT_NE(call.kind, testhost::HostCallKind::params_request_flush);
  }
}

TEST_F(SynthPluginTest, OlderStatesGetTheAmpEnvelopeOnEachOscillatorEnvelope) {
  const double amp[4] = {0.25, 0.5, 0.75, 1.5};
  for (const size_t length : {size_t{720}, size_t{721}, size_t{732}}) {
    SCOPED_TRACE(length);
    std::vector<double> params(length, 0.0);
    ASSERT_GE(params.size(), 720u);
    for (int k = 0; k < 4; ++k) params[46 + k] = amp[k];
    if (length > 720) params[720] = 9.0;
    std::string text = "{\"version\":1,\"params\":[";
    for (size_t i = 0; i < params.size(); ++i) {
      if (i > 0) text += ',';
      json::write_number(text, params[i]);
    }
    text += "]}";
    ASSERT_TRUE(load(text));
    for (uint32_t id = 720; id <= 731; ++id) {
      const double expected = id < length ? (id == 720 ? 9.0 : 0.0) : amp[(id - 720) % 4];
      EXPECT_EQ(value(id), expected) << id;
    }
  }
}

TEST_F(SynthPluginTest, InvalidStatesAreRefusedAndChangeNothing) {
  // A state with distinctive values, then texts that must all fail.
  ASSERT_TRUE(load("{\"version\":1,\"params\":[0.0,2.0,3.0]}"));
  const std::string before = save();
  const uint64_t counter = synth_shared_of(plugin_).change_counter.load();

  const char* bad[] = {
      "orvane-synth-state-v1\n{\"version\":1,\"params\":[]}",  // header line
      "{\"version\":1,\"params\":[]} x",                       // trailing text
      "{\"params\":[1.0]}",                                    // no version
      "{\"version\":1}",                                       // no params
      "{\"version\":1,\"params\":[],\"params\":[]}",           // repeated key
      "{\"version\":-1,\"params\":[]}",                        // not unsigned
      "{\"version\":4294967296,\"params\":[]}",                // beyond 32 bits
      "{\"version\":1,\"params\":[\"1\"]}",                    // not a number
      "{\"version\":1,\"params\":[],\"wavetable_paths\":[[256,\"a.wav\"]]}",
      "{\"version\":1,\"params\":[],\"wavetable_paths\":[[0]]}",
      "[1]",
      "\"text\"",
      "",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(load(text)) << text;
    EXPECT_EQ(save(), before) << text;
  }
  EXPECT_EQ(synth_shared_of(plugin_).change_counter.load(), counter);

  // The array form of the record is a valid state.
  EXPECT_TRUE(load("[1,[0.0,1.0],[]]"));
  EXPECT_EQ(value(1), 1.0);
}

TEST_F(SynthPluginTest, StateStreamsThatFailGiveFalse) {
  OutStream out;
  out.fail_after(10);
  EXPECT_FALSE(state()->save(plugin_, out.clap()));
  OutStream short_writes;
  short_writes.set_max_per_call(7);
  ASSERT_TRUE(state()->save(plugin_, short_writes.clap()));
  EXPECT_EQ(std::string(short_writes.bytes().begin(), short_writes.bytes().end()), save());

  const std::string text = save();
  InStream failing(text);
  failing.fail_after(100);
  EXPECT_FALSE(state()->load(plugin_, failing.clap()));
  EXPECT_FALSE(state()->save(plugin_, nullptr));
  EXPECT_FALSE(state()->load(plugin_, nullptr));
}

TEST_F(SynthPluginTest, NullParameterReadsAsItsDefault) {
  // A non-finite value is saved as null; such a state must stay loadable.
  std::string text = "{\"version\":1,\"params\":[0.0,null]}";
  ASSERT_TRUE(load("{\"version\":1,\"params\":[0.0,2.0]}"));
  ASSERT_TRUE(load(text));
  clap_param_info_t info;
  double def = std::nan("");
  for (uint32_t i = 0; i < 703; ++i) {
    ASSERT_TRUE(params()->get_info(plugin_, i, &info));
    if (info.id == 1) def = info.default_value;
  }
  EXPECT_EQ(value(1), def);
}

}  // namespace
}  // namespace orvane::synth
