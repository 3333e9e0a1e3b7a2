// Preset files and the editor's preset actions, in a temporary configuration
// directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/framework/preset_actions.h"
#include "common/framework/preset_files.h"
#include "host/resident_memory.h"
#include "host/test_host.h"
#include "plugins/chorus/plugin.h"
#include "plugins/reverb/state.h"
#include "support/test_plugin.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class PresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-presets-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

  fs::path root;
};

TEST(PresetNames, SanitizeKeepsLettersNumbersSpaceHyphenLowLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Preset/2.0", "My Preset_2_0"},
      {"Bass: warm!", "Bass_ warm_"},
      {"\xC3\x9Cn\xC3\xAF"
       "c\xC3\xB8"
       "d\xC3\xA9 3",
       "\xC3\x9Cn\xC3\xAF"
       "c\xC3\xB8"
       "d\xC3\xA9 3"},  // Ünïcødé 3
      {"a.b", "a_b"},
      {"a/b", "a_b"},
      {"tab\there", "tab_here"},
      {"\xD9\xA3\xE2\x85\xAB\xC2\xBD", "\xD9\xA3\xE2\x85\xAB\xC2\xBD"},  // digit three (Nd), twelve (Nl), half (No)
      {"\xE2\x82\xAC x", "_ x"},                                         // euro sign is a symbol
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_preset_name(in), want) << in;
}

TEST_F(PresetTest, DirectoryFollowsTheConfigurationDirectory) {
  EXPECT_EQ(preset_dir("wah"), root / "orvane/presets/wah");
  EXPECT_TRUE(fs::is_directory(root / "orvane/presets/wah"));

  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  ::setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(preset_dir("wah"), root / ".config/orvane/presets/wah");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", (root.native() + "/").c_str(), 1);  // no doubled slash
  EXPECT_EQ(preset_path("eq", "x").native(), root.native() + "/.config/orvane/presets/eq/x.opreset");
}

TEST_F(PresetTest, ListingTakesOpresetStemsInByteOrder) {
  const fs::path dir = preset_dir("wah");
  for (const char* name :
       {"b.opreset", "A.opreset", "a.opreset", "x.OPRESET", ".opreset", "c.txt", "d.e.opreset", "bad\xff.opreset"}) {
    write(dir / name, "{}");
  }
  fs::create_directory(dir / "z.opreset");  // the kind of entry is not examined
  EXPECT_EQ(list_presets("wah"), (std::vector<std::string>{"A", "a", "b", "d.e", "z"}));
}

constexpr char kChorusDefaults[] =
    "{\n"
    "  \"format\": \"orvane-chorus-preset\",\n"
    "  \"version\": 1,\n"
    "  \"state\": {\n"
    "    \"Dry/Wet\": 0.5,\n"
    "    \"Mod Depth\": 5.0,\n"
    "    \"Mod Rate\": 0.5,\n"
    "    \"Voices\": 8.0\n"
    "  }\n"
    "}";

class ChorusPresetTest : public PresetTest {
 protected:
  ChorusPresetTest() : store(chorus::param_table()) {
    panel.key = "chorus";
    ops.save = [this](const fs::path& p) { return chorus::Chorus::save_preset(store, p); };
    ops.load = [this](const fs::path& p) { return chorus::Chorus::load_preset(store, p); };
  }
  void act(const PresetMessage& m) { handle_preset_action(panel, m, ops); }

  ParamStore store;
  PresetPanel panel;
  PresetOps ops;
};

TEST_F(ChorusPresetTest, SaveWritesTheExactFileAndLoadRestoresIt) {
  act(preset_message::NameChanged{"  Warm Chorus  "});
  act(preset_message::Save{});
  EXPECT_EQ(panel.status, "Saved 'Warm Chorus'");
  const fs::path file = root / "orvane/presets/chorus/Warm Chorus.opreset";
  EXPECT_EQ(read(file), kChorusDefaults);
  EXPECT_EQ(panel.presets, std::vector<std::string>{"Warm Chorus"});
  EXPECT_FALSE(panel.selected.has_value());
  EXPECT_EQ(panel.name, "  Warm Chorus  ");

  set_param(store, 0, 9.0, false);
  set_param(store, 3, 2.0, false);
  act(preset_message::Selected{"Warm Chorus"});
  EXPECT_EQ(panel.name, "Warm Chorus");
  act(preset_message::Load{});
  EXPECT_EQ(panel.status, "Loaded 'Warm Chorus'");
  EXPECT_EQ(store.get(0), 5.0);
  EXPECT_EQ(store.get(3), 8.0);

  // Names that sanitise alike share a file; the second save replaces the first.
  act(preset_message::NameChanged{"a.b"});
  act(preset_message::Save{});
  set_param(store, 3, 4.0, false);
  act(preset_message::NameChanged{"a/b"});
  act(preset_message::Save{});
  EXPECT_EQ(panel.status, "Saved 'a/b'");
  EXPECT_EQ(panel.presets, (std::vector<std::string>{"Warm Chorus", "a_b"}));
  EXPECT_NE(read(root / "orvane/presets/chorus/a_b.opreset").find("\"Voices\": 4.0"), std::string::npos);
}

TEST_F(ChorusPresetTest, ActionsWithoutNameOrSelection) {
  act(preset_message::NameChanged{" \t\xE2\x80\x83 "});  // white space only, an em space among it
  act(preset_message::Save{});
  EXPECT_EQ(panel.status, "Enter a preset name");
  act(preset_message::Load{});
  EXPECT_EQ(panel.status, "Select a preset first");
  act(preset_message::Delete{});
  EXPECT_EQ(panel.status, "Select a preset first");
}

// A row whose load runs as a job: one job at a time, the status line set when
// its answer comes back.
TEST_F(ChorusPresetTest, AJobLoadStartsOnceAndReportsItsAnswer) {
  bool loading = false;
  EXPECT_FALSE(begin_preset_load(panel, loading, ops));
  EXPECT_EQ(panel.status, "Select a preset first");
  EXPECT_FALSE(loading);

  act(preset_message::NameChanged{"Wide"});
  act(preset_message::Save{});
  act(preset_message::Selected{"Wide"});
  set_param(store, 3, 2.0, false);
  std::optional<PresetLoadJob> job = begin_preset_load(panel, loading, ops);
  ASSERT_TRUE(job);
  EXPECT_TRUE(loading);
  EXPECT_EQ(job->stem, "Wide");
  EXPECT_EQ(job->path, root / "orvane/presets/chorus/Wide.opreset");
  EXPECT_EQ(store.get(3), 2.0);                          // nothing loads before the job runs
  EXPECT_FALSE(begin_preset_load(panel, loading, ops));  // while it runs, Load does nothing

  EXPECT_EQ(job->run(), std::nullopt);
  EXPECT_EQ(store.get(3), 8.0);
  finish_preset_load(panel, loading, job->stem, std::nullopt);
  EXPECT_EQ(panel.status, "Loaded 'Wide'");
  EXPECT_FALSE(loading);

  fs::remove(job->path);
  job = begin_preset_load(panel, loading, ops);
  ASSERT_TRUE(job);
  const std::optional<std::string> error = job->run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("failed to read " + job->path.native(), 0), 0u) << *error;
  finish_preset_load(panel, loading, job->stem, error);
  EXPECT_EQ(panel.status, error);
  EXPECT_FALSE(loading);
}

TEST_F(ChorusPresetTest, DeleteAndRefreshKeepOrClearTheSelection) {
  for (const char* name : {"One", "Two"}) {
    act(preset_message::NameChanged{name});
    act(preset_message::Save{});
  }
  act(preset_message::Selected{"One"});
  write(root / "orvane/presets/chorus/Three.opreset", kChorusDefaults);
  refresh_preset_list(panel);
  EXPECT_EQ(panel.selected, "One");  // another file added: kept

  act(preset_message::Delete{});
  EXPECT_EQ(panel.status, "Deleted 'One'");
  EXPECT_FALSE(panel.selected.has_value());
  EXPECT_FALSE(fs::exists(root / "orvane/presets/chorus/One.opreset"));
  EXPECT_EQ(panel.presets, (std::vector<std::string>{"Three", "Two"}));

  act(preset_message::Selected{"Two"});
  fs::remove(root / "orvane/presets/chorus/Two.opreset");  // vanished meanwhile
  act(preset_message::Delete{});
  EXPECT_EQ(panel.status, "failed to delete 'Two': No such file or directory (os error 2)");
  EXPECT_EQ(panel.selected, "Two");
}

TEST_F(ChorusPresetTest, UnusableFilesGiveTheirMessageAndChangeNothing) {
  const fs::path dir = preset_dir("chorus");
  const std::string p = (dir / "x.opreset").native();
  struct Case {
    std::string text;
    std::string message;  // prefix of the status
  };
  const Case cases[] = {
      {"", "failed to parse " + p + ": EOF while parsing a value at line 1 column 0"},
      {std::string(kChorusDefaults) + " x", "failed to parse " + p + ": trailing characters"},
      {R"({"format":"orvane-chorus-preset","version":1,"state":{"Voices":"8"}})",
       "failed to parse " + p + ": invalid type"},
      {R"({"format":"orvane-chorus-preset","version":1})", "failed to parse " + p + ": missing field `state`"},
      {R"({"format":"orvane-chorus-preset","format":"x","version":1,"state":{}})",
       "failed to parse " + p + ": duplicate field `format`"},
      {R"({"format":"orvane-chorus-preset","version":1.5,"state":{}})", "failed to parse " + p},
      {R"({"format":"orvane-chorus-preset","version":4294967296,"state":{}})", "failed to parse " + p},
      {R"(["orvane-chorus-preset",1,null])", "failed to parse " + p + ": invalid length 3"},
      {R"({"format":"orvane-wah-preset","version":1,"state":{}})",
       "unsupported preset format 'orvane-wah-preset': expected 'orvane-chorus-preset'"},
      {R"({"format":"orvane-chorus-preset","version":2,"state":{}})",
       "unsupported preset version 2: current version is 1"},
      {"\xff", "failed to read " + p + ": stream did not contain valid UTF-8"},
  };
  set_param(store, 3, 3.0, false);
  for (const Case& c : cases) {
    write(dir / "x.opreset", c.text);
    panel.selected = "x";
    act(preset_message::Load{});
    ASSERT_TRUE(panel.status.has_value());
    EXPECT_EQ(panel.status->rfind(c.message, 0), 0u) << *panel.status;
    EXPECT_EQ(store.get(3), 3.0) << c.text;
  }
  fs::remove(dir / "x.opreset");
  fs::create_directory(dir / "x.opreset");
  act(preset_message::Load{});
  EXPECT_EQ(panel.status, "failed to read " + p + ": Is a directory (os error 21)");
  fs::remove(dir / "x.opreset");
  act(preset_message::Load{});
  EXPECT_EQ(panel.status, "failed to read " + p + ": No such file or directory (os error 2)");
}

// A preset file far larger than any real one is refused from its size, at
// once and without reading it; one within the size limit whose JSON is
// millions of tiny values costs at most the JSON reader's budget (16 bytes a
// byte; it took about 85), not gigabytes. The bound leaves room for
// AddressSanitizer, which keeps freed buffers resident for a while.
TEST_F(ChorusPresetTest, HugeAndHostileFilesAreRefusedCheaply) {
  const fs::path dir = preset_dir("chorus");
  const std::string p = (dir / "x.opreset").native();
  set_param(store, 3, 3.0, false);
  panel.selected = "x";
  {
    // 100 MB, sparse: the file system holds none of it.
    std::ofstream(dir / "x.opreset").close();
    fs::resize_file(dir / "x.opreset", 100'000'000);
    const uint64_t before = testhost::resident_bytes();
    testhost::reset_peak();
    const auto start = std::chrono::steady_clock::now();
    act(preset_message::Load{});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(panel.status, "failed to read " + p + ": file too large");
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(testhost::peak_above(before), 100'000'000u);
  }
  {
    // 14 MB, as a hostile drum preset was: an envelope with one more member.
    const size_t length = 14'000'000;
    std::string text = R"({"format":"orvane-chorus-preset","version":1,"state":{"Voices":4.0},"x":[0)";
    text.reserve(length + 2);
    while (text.size() < length) text += ",0";
    text += "]}";
    write(dir / "x.opreset", text);
    text = std::string();
    const uint64_t before = testhost::resident_bytes();
    testhost::reset_peak();
    act(preset_message::Load{});
    ASSERT_TRUE(panel.status.has_value());
    EXPECT_EQ(panel.status->rfind("failed to parse " + p + ": document too large", 0), 0u) << *panel.status;
    EXPECT_LT(testhost::peak_above(before), 32 * length);
    std::printf("14 MB hostile preset: %.1f MB above the resident size before\n",
                static_cast<double>(testhost::peak_above(before)) / 1e6);
  }
  EXPECT_EQ(store.get(3), 3.0);
}

TEST_F(ChorusPresetTest, AcceptedEnvelopeForms) {
  const fs::path dir = preset_dir("chorus");
  const std::string cases[] = {
      R"({"format":"orvane-chorus-preset","version":0,"state":{"Voices":3}})",
      R"({"state":{"Voices":3},"extra":[1,2],"name":"Shown","version":1,"format":"orvane-chorus-preset"})",
      R"({"format":"orvane-chorus-preset","version":1,"name":null,"state":{"Voices":3}})",
      R"(["orvane-chorus-preset",1,null,{"Voices":3}])",
      // A value saved as null (it was not finite) loads as the default.
      R"({"format":"orvane-chorus-preset","version":1,"state":{"Voices":3,"Mod Rate":null}})",
  };
  for (const std::string& text : cases) {
    write(dir / "x.opreset", text);
    set_param(store, 1, 2.0, false);
    ASSERT_TRUE(chorus::Chorus::load_preset(store, dir / "x.opreset").ok()) << text;
    EXPECT_EQ(store.get(3), 3.0) << text;
    EXPECT_EQ(store.get(1), 0.5) << text;  // absent: the default
  }
}

TEST_F(ChorusPresetTest, FailedSaveLeavesTheOldFileIntact) {
  act(preset_message::NameChanged{"Keep"});
  act(preset_message::Save{});
  const fs::path file = root / "orvane/presets/chorus/Keep.opreset";
  const std::string before = read(file);

  // Writes beyond 16 bytes fail with EFBIG while the limit is in force.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  set_param(store, 3, 2.0, false);
  act(preset_message::Save{});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(panel.status, "failed to write " + file.native() + ": File too large (os error 27)");
  EXPECT_EQ(read(file), before);
  EXPECT_EQ(list_presets("chorus"), std::vector<std::string>{"Keep"});  // no temporary left behind
}

TEST_F(PresetTest, LoadsNormaliseMissingDefaultsAndFollowTheStoreRule) {
  const fs::path file = preset_dir("test") / "p.opreset";
  write(file, R"({"format":"orvane-test-preset","version":1,"state":{"Gain":30,"Rate":0.333333,"Unknown":1}})");
  ParamStore store(testing::test_param_table());
  testhost::Host host;
  store.notifier.attach(host.clap());
  ASSERT_TRUE(load_param_preset(store, "orvane-test-preset", file).ok());
  EXPECT_EQ(store.get(2), 24.0);                // clamped
  EXPECT_EQ(store.get(3), 0.333333);            // continuous: unquantised
  EXPECT_EQ(store.get(4), 1.0);                 // missing, default 4.0 outside the range
  EXPECT_DOUBLE_EQ(store.get(6), 11.0 / 15.0);  // missing, default off the grid
  EXPECT_EQ(store.changed().load_word(0), 0u);  // stored directly, no host events
  store.notifier.on_main_thread();
  EXPECT_EQ(host.count(testhost::HostCallKind::state_mark_dirty), 1u);
  // The host rereads every value, so its automation lanes show the preset.
  ASSERT_EQ(host.count(testhost::HostCallKind::params_rescan), 1u);
  EXPECT_EQ(host.calls_of(testhost::HostCallKind::params_rescan)[0].flags, CLAP_PARAM_RESCAN_VALUES);

  // Whole-number plug-ins round.
  write(file, R"({"format":"orvane-test-preset","version":1,"state":{"Mode":-3,"Gain":2.5}})");
  ParamStore whole(testing::test_param_table(), ParamRule::WholeNumbers);
  ASSERT_TRUE(load_param_preset(whole, "orvane-test-preset", file).ok());
  EXPECT_EQ(whole.get(1), 0.0);
  EXPECT_EQ(whole.get(2), 3.0);

  ChannelLayout layout;
  ASSERT_TRUE(load_layout_param_preset(store, layout, "orvane-test-preset", file).ok());
  EXPECT_EQ(layout.change_counter.load(), 1u);
  EXPECT_FALSE(load_layout_param_preset(store, layout, "orvane-other-preset", file).ok());
  EXPECT_EQ(layout.change_counter.load(), 1u);
}

constexpr std::array<ParamSpec, 4> kReverbLike = {{
    {"Mode", "", 0, 21, 3, 1, kParamEnum, 0},
    {"Dry/Wet", "", 0, 1, 0.3, 0.01, kParamAutomatable, 1},
    {"Channels", "", 1, 2, 2, 1, kParamEnum, 2},
    {"Mix Lock", "", 0, 1, 0, 1, kParamStepped, 3},
}};

TEST_F(PresetTest, ReverbPresetsKeepTheMixLockAndAnnounceEveryValue) {
  const fs::path file = preset_dir("reverb") / "r.opreset";
  write(file,
        R"({"format":"orvane-reverb-preset","version":1,"state":{"Mode":25,"Dry/Wet":0.2,"Mix Lock":1,"Channels":1}})");
  for (const double lock : {1.0, 0.0}) {
    testhost::Host host;
    ParamStore store(kReverbLike);
    store.notifier.attach(host.clap());
    ChannelLayout layout;
    set_param(store, 3, lock, false);
    set_param(store, 1, 0.7, false);
    ASSERT_TRUE(reverb::load_reverb_preset(store, layout, file).ok());
    EXPECT_EQ(store.get(3), lock);
    EXPECT_DOUBLE_EQ(store.get(1), lock >= 0.5 ? 0.7 : 0.2);
    EXPECT_EQ(store.get(0), 0.0);  // unknown mode
    EXPECT_EQ(layout.channel_count.load(), 1u);
    EXPECT_EQ(layout.change_counter.load(), 4u);    // one per parameter
    EXPECT_EQ(store.changed().load_word(0), 0xFu);  // every value goes to the host
    store.notifier.on_main_thread();
    EXPECT_EQ(host.count(testhost::HostCallKind::audio_ports_rescan), 1u);
    EXPECT_EQ(host.count(testhost::HostCallKind::state_mark_dirty), 1u);
    EXPECT_EQ(host.count(testhost::HostCallKind::params_rescan), 1u);
  }
}

}  // namespace
}  // namespace orvane
