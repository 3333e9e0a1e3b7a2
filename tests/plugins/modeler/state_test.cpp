// The modeler's saved record through the real orvane.clap: the exact bytes a
// fresh instance saves, streams that must be refused without touching the
// instance, the readings of accepted streams (parameters onto their grid,
// defaults for what is missing), a round trip with a model and an impulse
// response whose texts need escaping, and the preset files that carry the
// same record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/streams.h"
#include "host/test_host.h"
#include "plugins/modeler/model_writer.h"
#include "plugins/modeler/modeler_fixture.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/presets.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/state.h"
#include "support/wait.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;

constexpr clap_id kInput = 0, kBass = 2, kNoiseGateActive = 6, kOutputMode = 11;

const std::string kFreshState =
    "orvane-modeler-state-v0.3.0\n"
    R"({"version":"0.3.0","params":{"Bass":5.0,"BassMode":0.0,"CalibrateInput":1.0,"IRToggle":1.0,"Input":0.0,)"
    R"("InputCalibrationLevel":12.0,"Middle":5.0,"NoiseGateActive":1.0,"Output":0.0,"OutputMode":1.0,)"
    R"("Threshold":-80.0,"ToneStack":1.0,"Treble":5.0,"TrebleMode":0.0},"NAMPath":"","IRPath":"",)"
    R"("NAMDisplayName":"","NAMPicturePath":"","IRDisplayName":"","IRPicturePath":"","NAMTone3000Ref":null,)"
    R"("IRTone3000Ref":null,"NAMTone3000Name":null,"IRTone3000Name":null})";

class ModelerState : public ModelerFixture {
 protected:
  ModelerState() : ModelerFixture("orvane-modeler-state-") {}

  std::string save() {
    OutStream out;
    EXPECT_TRUE(inst_->state()->save(inst_->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }
  bool load(std::string_view bytes) {
    InStream in(bytes);
    return inst_->state()->load(inst_->plugin(), in.clap());
  }

  fs::path model_file(const std::string& name) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << modeler::testing::ModelWriter(3).linear(4, true);
    return p;
  }
  // Whether every restore's background model build has ended.
  bool builds_done() { return shared().model_order.builds_running() == 0; }
  fs::path ir_file(const std::string& name) {
    const fs::path p = dir_ / name;
    modeler::testing::write_float_wav(p, {1.0f, 0.5f, 0.25f}, 48000);
    return p;
  }
};

TEST_F(ModelerState, FreshInstanceSavesTheGoldenBytesWhateverTheStreamTakesPerCall) {
  EXPECT_EQ(save(), kFreshState);
  EXPECT_EQ(kFreshState.find('\n'), 27u);  // a 28-byte header line
  OutStream trickle;
  trickle.set_max_per_call(7);
  ASSERT_TRUE(inst_->state()->save(inst_->plugin(), trickle.clap()));
  EXPECT_EQ(std::string(trickle.bytes().begin(), trickle.bytes().end()), kFreshState);
}

TEST_F(ModelerState, AHostStreamThatStopsOrFailsEndsTheSaveWithFalse) {
  OutStream full, broken;
  full.stop_after(100);
  broken.fail_after(50);
  EXPECT_FALSE(inst_->state()->save(inst_->plugin(), full.clap()));
  EXPECT_FALSE(inst_->state()->save(inst_->plugin(), broken.clap()));
}

TEST_F(ModelerState, RefusedStreamsChangeNothing) {
  const fs::path model = model_file("amp.nam");
  ASSERT_TRUE(modeler::load_model(shared(), model.string(), false));
  set({{kBass, 8.0}});
  const std::string before = save();

  const std::string bad_utf8 = "{\"NAMPath\":\"\xff\"}";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty stream", ""},
      {"not JSON", "orvane-modeler-state-v0.3.0\nhello"},
      {"invalid UTF-8", bad_utf8},
      {"header shorter than the magic", "orvane-modeler-state\n{}"},
      {"a text member null", R"({"NAMPath":null})"},
      {"a text member a number", R"({"IRDisplayName":3})"},
      {"a key twice", R"({"IRPath":"","IRPath":""})"},
      {"params a string", R"({"params":"loud"})"},
      {"a parameter a string", R"({"params":{"Bass":"7"}})"},
      {"a thirteenth array element", R"(["0.3.0",{},"","","","","","",null,null,null,null,null])"},
      {"a bare string", R"("0.3.0")"},
      {"something after the object", R"({} {})"},
      {"an optional member a boolean", R"({"NAMTone3000Ref":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(load(c.bytes));
    EXPECT_EQ(save(), before);
  }
}

TEST_F(ModelerState, ErrorTextsNameTheKindOfFailure) {
  const auto parse = [](std::string_view text) {
    return modeler::parse_state_stream(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  const auto utf8 = parse("{\"NAMPath\":\"\xc3\"}");
  ASSERT_FALSE(utf8);
  EXPECT_TRUE(utf8.error().starts_with("state is not valid UTF-8: ")) << utf8.error();
  for (std::string_view text : {"", "{\"NAMPath\":null}", "[1]"}) {
    const auto r = parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with("failed to parse plugin state: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string_view("failed to parse plugin state: ").size());
  }
}

TEST_F(ModelerState, AcceptedStreamsPutParametersOnTheirGridAndDefaultTheRest) {
  const struct {
    const char* name;
    std::string bytes;
    clap_id id;
    double expected;
  } cases[] = {
      {"plain JSON, no header", R"({"params":{"Bass":2.0}})", kBass, 2.0},
      {"another version in the header", "orvane-modeler-state-v9\n{\"params\":{\"Bass\":3.0}}", kBass, 3.0},
      {"magic alone as the header", "orvane-modeler-state-v\n{\"params\":{\"Bass\":4.0}}", kBass, 4.0},
      {"enum above its grid point", R"({"params":{"OutputMode":1.6}})", kOutputMode, 2.0},
      {"enum above its range", R"({"params":{"OutputMode":7}})", kOutputMode, 2.0},
      {"enum below its range", R"({"params":{"OutputMode":-3}})", kOutputMode, 0.0},
      {"switch at a half", R"({"params":{"NoiseGateActive":0.5}})", kNoiseGateActive, 1.0},
      {"continuous row onto its step", R"({"params":{"Bass":7.3}})", kBass, 73 * 0.1},
      {"a null parameter takes its default", R"({"params":{"Bass":null}})", kBass, 5.0},
      {"a missing parameter takes its default", R"({"params":{"Treble":1.0}})", kBass, 5.0},
      {"unknown names and keys are ignored", R"({"params":{"Bass":6.0,"Volume":1},"extra":[{}]})", kBass, 6.0},
      {"older array of values", R"({"params":[3.0,-50.0,1.0]})", kBass, 1.0},
      {"record as an array", R"(["0.1.0",{"Input":-20.0,"Bass":9.0}])", kBass, 9.0},
      {"optional member null", R"({"NAMTone3000Ref":null,"params":{"Bass":1.5}})", kBass, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set({{kBass, 0.0}});
    set({{kOutputMode, 0.0}});
    set({{kNoiseGateActive, 0.0}});
    ASSERT_TRUE(load(c.bytes));
    EXPECT_EQ(value(c.id), c.expected);
  }
}

TEST_F(ModelerState, EmptyObjectResetsEverythingWithoutMarkingDirtyAndSavesTheCurrentVersion) {
  ASSERT_TRUE(modeler::load_model(shared(), model_file("amp.nam").string(), false));
  ASSERT_TRUE(modeler::load_ir(shared(), ir_file("cab.wav").string(), false));
  set({{kInput, 10.0}});
  inst_->pump_main_thread();
  host_.clear_calls();
  ASSERT_TRUE(load("orvane-modeler-state-v0.0.1\n{}"));
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::state_mark_dirty), 0u);
  EXPECT_EQ(save(), kFreshState);
}

TEST_F(ModelerState, AnEmptyPathClearsTheSlotWhateverItsReference) {
  ASSERT_TRUE(modeler::load_model(shared(), model_file("amp.nam").string(), false, "Amp", std::nullopt, "ref-1"));
  ASSERT_TRUE(load(R"({"NAMPath":"","NAMTone3000Ref":"ref-2","NAMTone3000Name":"Other"})"));
  EXPECT_EQ(shared().model_path.get(), "");
  EXPECT_EQ(shared().model_tone3000_ref.get(), std::nullopt);
  EXPECT_EQ(shared().model_tone3000_name.get(), std::nullopt);
}

TEST_F(ModelerState, RoundTripKeepsPathsNamesAndReferencesThatNeedEscaping) {
  const fs::path model = model_file("Ämp \"lead\"\\1.nam");
  const fs::path ir = ir_file("cab\t2.wav");
  ASSERT_TRUE(modeler::load_model(shared(), model.string(), false, "Lead \"Ä\"", dir_.string() + "/p.png", "m-42",
                                  "Lead on the service"));
  ASSERT_TRUE(modeler::load_ir(shared(), ir.string(), false, std::nullopt, std::nullopt, "i-7", std::nullopt));
  set({{kBass, 7.5}});
  const std::string saved = save();

  auto other = Instance::create(*module_, host_, "com.orvane.modeler");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->init());
  InStream in(saved);
  ASSERT_TRUE(other->state()->load(other->plugin(), in.clap()));
  auto& restored = modeler::modeler_shared_of(other->plugin());
  EXPECT_EQ(restored.model_path.get(), model.string());
  EXPECT_EQ(restored.model_display_name.get(), "Lead \"Ä\"");
  EXPECT_EQ(restored.model_picture_path.get(), dir_.string() + "/p.png");
  EXPECT_EQ(restored.model_tone3000_ref.get(), "m-42");
  EXPECT_EQ(restored.model_tone3000_name.get(), "Lead on the service");
  EXPECT_EQ(restored.ir_path.get(), ir.string());
  EXPECT_EQ(restored.ir_display_name.get(), "cab\t2");
  EXPECT_EQ(restored.ir_tone3000_ref.get(), "i-7");
  EXPECT_EQ(restored.status_text.get(), std::nullopt);
  EXPECT_TRUE(testsupport::eventually([&] { return restored.model_order.builds_running() == 0; }));
  EXPECT_TRUE(restored.model_hand_over.has_pending());
  EXPECT_TRUE(restored.ir_hand_over.has_pending());
  EXPECT_EQ(restored.status_text.get(), std::nullopt);

  OutStream again;
  ASSERT_TRUE(other->state()->save(other->plugin(), again.clap()));
  EXPECT_EQ(std::string(again.bytes().begin(), again.bytes().end()), saved);
}

// The reference names another host, which a restore never fetches from (a
// service reference would start a re-download).
TEST_F(ModelerState, AMissingModelKeepsItsSavedFieldsAndErrorWhileTheRestIsRestored) {
  const fs::path ir = ir_file("cab.wav");
  const std::string missing = (dir_ / "gone.nam").string();
  ASSERT_TRUE(load(R"({"params":{"Bass":2.0},"NAMPath":")" + missing + R"(","IRPath":")" + ir.string() +
                   R"(","NAMTone3000Ref":"https://elsewhere.invalid/m-1"})"));
  EXPECT_EQ(value(kBass), 2.0);
  EXPECT_EQ(shared().model_path.get(), missing);
  EXPECT_EQ(shared().model_tone3000_ref.get(), "https://elsewhere.invalid/m-1");
  EXPECT_FALSE(shared().model_hand_over.has_pending());
  EXPECT_EQ(shared().ir_path.get(), ir.string());
  // The impulse response loaded after the model and cleared its error.
  EXPECT_EQ(shared().status_text.get(), std::nullopt);

  ASSERT_TRUE(load(R"({"NAMPath":")" + missing + R"("})"));
  ASSERT_TRUE(shared().status_text.get().has_value());
  EXPECT_NE(shared().status_text.get()->find("gone.nam"), std::string::npos);
}

// A restore returns before its model is built: the saved fields are there at
// once (a save right after it keeps them), the model arrives from a worker,
// and whatever changes the slot after the restore (a clear, another restore, a
// direct load) wins over a build that finishes later. A file that is there but
// is no model reports its error once the build has failed.
TEST_F(ModelerState, ARestoreBuildsItsModelOnAWorkerAndTheLatestChangeWins) {
  const auto write_model = [&](const std::string& name, double loudness) {
    modeler::testing::FileOptions options;
    options.metadata = R"({"loudness":)" + std::to_string(loudness) + "}";
    const fs::path p = dir_ / name;
    std::ofstream(p) << modeler::testing::ModelWriter(3).linear(4, true, options);
    return p.string();
  };
  const std::string a = write_model("a.nam", -11.0), b = write_model("b.nam", -22.0);
  const std::string broken = (dir_ / "broken.nam").string();
  std::ofstream(broken) << "{\"not\": \"a model\"}";
  const auto state_naming = [](const std::string& path) { return R"({"NAMPath":")" + path + R"("})"; };

  enum class Then { Nothing, Clear, RestoreB, LoadB };
  struct Case {
    const char* name;
    std::string restored;
    Then then;
    std::string path;               // the slot's path afterwards
    std::optional<float> loudness;  // the playing model's, or none pending
    bool error;                     // status_text holds a failure
  };
  const Case cases[] = {
      {"restore", a, Then::Nothing, a, -11.0f, false},
      {"restore then clear", a, Then::Clear, "", std::nullopt, false},
      {"restore then restore another", a, Then::RestoreB, b, -22.0f, false},
      {"restore then load another", a, Then::LoadB, b, -22.0f, false},
      {"restore of a file that is no model", broken, Then::Nothing, broken, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modeler::clear_model(shared(), false);
    ASSERT_TRUE(testsupport::eventually([&] { return builds_done(); }));
    shared().model_hand_over.publish(nullptr);
    shared().model_info.set(std::nullopt);

    ASSERT_TRUE(load(state_naming(c.restored)));
    // Saved at once, whether or not the build has finished.
    EXPECT_NE(save().find(R"("NAMPath":")" + c.restored + '"'), std::string::npos);
    switch (c.then) {
      case Then::Nothing: break;
      case Then::Clear: modeler::clear_model(shared(), false); break;
      case Then::RestoreB: ASSERT_TRUE(load(state_naming(b))); break;
      case Then::LoadB: ASSERT_TRUE(modeler::load_model(shared(), b, false)); break;
    }
    ASSERT_TRUE(testsupport::eventually([&] { return builds_done(); }));
    EXPECT_EQ(shared().model_path.get(), c.path);
    EXPECT_EQ(shared().model_hand_over.has_pending(), c.loudness.has_value());
    const auto info = shared().model_info.get();
    if (c.loudness) {
      ASSERT_TRUE(info && info->loudness);
      EXPECT_EQ(*info->loudness, *c.loudness);
    }
    const auto status = shared().status_text.get();
    EXPECT_EQ(status.has_value(), c.error) << status.value_or("");
    if (c.error) {
      EXPECT_NE(status->find("broken.nam"), std::string::npos) << *status;
    }
  }
}

const std::string kFreshPreset = R"({
  "format": "orvane-modeler-preset",
  "version": 1,
  "state": {
    "version": "0.3.0",
    "params": {
      "Bass": 5.0,
      "BassMode": 0.0,
      "CalibrateInput": 1.0,
      "IRToggle": 1.0,
      "Input": 0.0,
      "InputCalibrationLevel": 12.0,
      "Middle": 5.0,
      "NoiseGateActive": 1.0,
      "Output": 0.0,
      "OutputMode": 1.0,
      "Threshold": -80.0,
      "ToneStack": 1.0,
      "Treble": 5.0,
      "TrebleMode": 0.0
    },
    "NAMPath": "",
    "IRPath": "",
    "NAMDisplayName": "",
    "NAMPicturePath": "",
    "IRDisplayName": "",
    "IRPicturePath": "",
    "NAMTone3000Ref": null,
    "IRTone3000Ref": null,
    "NAMTone3000Name": null,
    "IRTone3000Name": null
  }
})";

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(ModelerState, FreshInstanceSavesTheGoldenPresetAndASecondSaveReplacesIt) {
  const fs::path file = dir_ / "clean.opreset";
  ASSERT_TRUE(modeler::modeler_save_preset(shared(), file));
  EXPECT_EQ(read_file(file), kFreshPreset);
  set({{kBass, 9.0}});
  ASSERT_TRUE(modeler::modeler_save_preset(shared(), file));
  EXPECT_NE(read_file(file).find("\"Bass\": 9.0,"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left

  const auto failed = modeler::modeler_save_preset(shared(), dir_ / "no-such-dir" / "x.opreset");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to write " + (dir_ / "no-such-dir" / "x.opreset").string() + ": "))
      << failed.error();
}

TEST_F(ModelerState, RefusedPresetFilesGiveTheirTextAndChangeNothing) {
  ASSERT_TRUE(modeler::load_model(shared(), model_file("amp.nam").string(), false));
  set({{kBass, 8.0}});
  inst_->pump_main_thread();
  host_.clear_calls();
  const std::string before = save();
  const fs::path missing = dir_ / "missing.opreset";
  const struct {
    const char* name;
    std::string text;  // empty: no file at all
    std::string error;
  } cases[] = {
      {"missing file", "", "failed to read " + missing.string() + ": "},
      {"not UTF-8", "{\"format\":\"\xff\"}", "failed to read "},
      {"not JSON", "preset", "failed to parse "},
      {"no state", R"({"format":"orvane-modeler-preset","version":1})", "failed to parse "},
      {"version with a fraction", R"({"format":"orvane-modeler-preset","version":1.0,"state":{}})", "failed to parse "},
      {"key twice", R"({"format":"orvane-modeler-preset","format":"x","version":1,"state":{}})", "failed to parse "},
      {"state text member null", R"({"format":"orvane-modeler-preset","version":1,"state":{"IRPath":null}})",
       "failed to parse "},
      {"another plug-in's preset", R"({"format":"orvane-drums-preset","version":1,"state":{}})",
       "unsupported preset format 'orvane-drums-preset': expected 'orvane-modeler-preset'"},
      {"newer version", R"({"format":"orvane-modeler-preset","version":2,"state":{}})",
       "unsupported preset version 2: current version is 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = missing;
    if (!c.text.empty()) {
      file = dir_ / "bad.opreset";
      std::ofstream(file, std::ios::binary) << c.text;
    }
    const auto r = modeler::modeler_load_preset(shared(), file);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_EQ(save(), before);
  }
  inst_->pump_main_thread();
  EXPECT_EQ(host_.count(HostCallKind::state_mark_dirty), 0u);
}

TEST_F(ModelerState, LoadingAPresetAppliesItsRecordAndMarksTheProjectDirty) {
  const fs::path model = model_file("amp.nam");
  const struct {
    const char* name;
    std::string text;
    double bass;
    bool has_model;
  } cases[] = {
      {"version 0, a name, a model",
       R"({"format":"orvane-modeler-preset","version":0,"name":"Crunch","state":{"params":{"Bass":3.0},"NAMPath":")" +
           model.string() + R"("}})",
       3.0, true},
      {"name null and an empty state", R"({"format":"orvane-modeler-preset","version":1,"name":null,"state":{}})", 5.0,
       false},
      {"envelope as an array", R"(["orvane-modeler-preset",1,null,{"params":{"Bass":2.0}}])", 2.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "p.opreset";
    std::ofstream(file, std::ios::binary) << c.text;
    set({{kBass, 0.0}});
    inst_->pump_main_thread();
    host_.clear_calls();
    ASSERT_TRUE(modeler::modeler_load_preset(shared(), file));
    EXPECT_EQ(value(kBass), c.bass);
    EXPECT_EQ(shared().model_path.get(), c.has_model ? model.string() : "");
    inst_->pump_main_thread();
    EXPECT_EQ(host_.count(HostCallKind::state_mark_dirty), 1u);
  }
}

}  // namespace
}  // namespace orvane::testhost

namespace orvane::testhost {
namespace {

class ModelerResources : public ModelerState {
 protected:
  const clap_plugin_resource_directory_t* ext() {
    return static_cast<const clap_plugin_resource_directory_t*>(
        inst_->plugin()->get_extension(inst_->plugin(), CLAP_EXT_RESOURCE_DIRECTORY));
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    const uint32_t n = ext()->get_files_count(inst_->plugin());
    for (uint32_t i = 0; i < n; ++i) {
      char buf[4096];
      const int32_t len = ext()->get_file_path(inst_->plugin(), i, buf, sizeof buf);
      EXPECT_GT(len, 0);
      if (len > 0) out.emplace_back(buf);
    }
    return out;
  }
};

TEST_F(ModelerResources, CollectCopiesEveryFileUnderAFreeNameAndRepointsTheSlots) {
  const fs::path outside = dir_ / "outside";
  const fs::path project = dir_ / "project";
  fs::create_directories(outside);
  fs::create_directories(project);
  const fs::path model = model_file("outside/amp.nam");
  const fs::path ir = ir_file("outside/cab.wav");
  std::ofstream(outside / "amp.png") << "picture";
  std::ofstream(project / "amp.nam") << "another file of the same name";
  ASSERT_TRUE(modeler::load_model(shared(), model.string(), false, "Amp", (outside / "amp.png").string(), "m-1"));
  ASSERT_TRUE(modeler::load_ir(shared(), ir.string(), false));
  const std::string project_text = project.string();
  ext()->set_directory(inst_->plugin(), project_text.c_str(), false);
  EXPECT_EQ(listed(), std::vector<std::string>{});

  ext()->collect(inst_->plugin(), false);
  EXPECT_EQ(shared().model_path.get(), (project / "amp-1.nam").string());
  EXPECT_EQ(shared().ir_path.get(), (project / "cab.wav").string());
  EXPECT_EQ(shared().model_picture_path.get(), (project / "amp.png").string());
  EXPECT_EQ(shared().model_display_name.get(), "Amp");
  EXPECT_EQ(shared().model_tone3000_ref.get(), "m-1");
  EXPECT_EQ(shared().status_text.get(), std::nullopt);
  EXPECT_EQ(read_file(project / "amp.nam"), "another file of the same name");
  EXPECT_EQ(listed(), (std::vector<std::string>{"amp-1.nam", "cab.wav", "amp.png"}));

  // A second collect finds everything inside and copies nothing more.
  ext()->collect(inst_->plugin(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 4);

  // The host's state names the collected files relative to the directory, and
  // a project moved with its directory finds them again.
  const std::string saved = save();
  EXPECT_NE(saved.find(R"("NAMPath":"amp-1.nam")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("NAMPicturePath":"amp.png")"), std::string::npos) << saved;
  const fs::path moved = dir_ / "moved";
  fs::rename(project, moved);
  modeler::clear_model(shared(), false);
  const std::string moved_text = moved.string();
  ext()->set_directory(inst_->plugin(), moved_text.c_str(), false);
  ASSERT_TRUE(load(saved));
  EXPECT_EQ(shared().model_path.get(), (moved / "amp-1.nam").string());
  EXPECT_EQ(shared().status_text.get(), std::nullopt);
  EXPECT_TRUE(testsupport::eventually([&] { return shared().model_order.builds_running() == 0; }));
  EXPECT_TRUE(shared().model_hand_over.has_pending());
}

TEST_F(ModelerResources, ListingNeedsAnAbsolutePathInsideAndABufferLongEnough) {
  const fs::path project = dir_ / "project";
  fs::create_directories(project);
  const fs::path model = model_file("project/amp.nam");
  ASSERT_TRUE(modeler::load_model(shared(), model.string(), false));
  const std::string project_text = project.string();
  ext()->set_directory(inst_->plugin(), project_text.c_str(), false);
  char buf[16];
  EXPECT_EQ(ext()->get_file_path(inst_->plugin(), 0, buf, 8), 8);  // "amp.nam" and its NUL
  EXPECT_STREQ(buf, "amp.nam");
  EXPECT_EQ(ext()->get_file_path(inst_->plugin(), 0, buf, 7), -1);
  EXPECT_EQ(ext()->get_file_path(inst_->plugin(), 1, buf, 16), -1);

  // Collect leaves a file already inside alone; a relative path is neither
  // listed nor collected; an empty directory lists nothing.
  ext()->collect(inst_->plugin(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 1);
  shared().model_path.set("relative/amp.nam");
  EXPECT_EQ(ext()->get_files_count(inst_->plugin()), 0u);
  ext()->collect(inst_->plugin(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 1);
  shared().model_path.set(model.string());
  ext()->set_directory(inst_->plugin(), "", false);
  EXPECT_EQ(ext()->get_files_count(inst_->plugin()), 0u);
}

}  // namespace
}  // namespace orvane::testhost
