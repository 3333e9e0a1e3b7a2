#include "plugins/drums/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "kit_fixture.h"
#include "plugins/drums/processor.h"

namespace orvane::drums {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TwoPieceKit;

// The test kit moved to where a catalogue kit lives: folder, kit file and
// MIDI map named as the VUV kit's "full" variation.
fs::path install_as_vuv(const fs::path& parent) {
  TempDir scratch;
  TwoPieceKit kit(scratch, 480);
  const fs::path folder = parent / "VUVKit";
  fs::create_directories(parent);
  fs::copy(scratch.path() / "Kit", folder, fs::copy_options::recursive);
  fs::rename(folder / "kit.xml", folder / "VUVKit_full.xml");
  fs::rename(folder / "midimap.xml", folder / "Midimap_full.xml");
  return folder / "VUVKit_full.xml";
}

std::string state_text(const std::string& kit_path, const std::string& variation, const std::string& extra = "") {
  return R"({"version":1,"kit_path":")" + kit_path + R"(","midimap_path":"","variation":")" + variation +
         R"(","state_id":"id-7")" + extra + R"(,"params":[[13,1.0]]})";
}

TEST(DrumsState, AFreshInstanceSavesTheDefaultsCompactlyAndReadsThemBack) {
  DrumsShared shared;
  const std::string text = drums_save_state(shared);
  EXPECT_EQ(text.rfind(R"({"version":1,"kit_path":"","midimap_path":"","variation":"","state_id":"",)"
                       R"("active_channels":0,"params":[[0,0.0],[1,1.0],)",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("[8,-3.0]"), std::string::npos);
  EXPECT_NE(text.find("[11,128.0]"), std::string::npos);
  EXPECT_TRUE(text.ends_with("[25,0.0]]}"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 27);
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);

  DrumsShared other;
  ASSERT_TRUE(drums_load_state(other, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_EQ(drums_save_state(other), text);
}

TEST(DrumsState, SavedKitTextsResolveSafelyOnRestore) {
  TempDir cache;
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const fs::path installed = install_as_vuv(cache.path() / "drums");
  TempDir resources;
  struct Case {
    const char* what;
    std::string kit_path;
    std::string variation;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an installed catalogue label", "VUV", "full", installed.string()},
      // Texts that name nothing here are kept as saved (and saved again),
      // but never opened.
      {"a label of a kit not on disk", "Radozud", "full", "Radozud"},
      {"a label with a variation not installed", "VUV", "basic", "VUV"},
      {"inside the resource directory", "VUVKit-0/VUVKit_full.xml", "",
       (resources.path() / "VUVKit-0/VUVKit_full.xml").string()},
      {"climbing out of the resource directory", "../outside/kit.xml", "", "../outside/kit.xml"},
      {"absolute", "/somewhere/kit.xml", "", "/somewhere/kit.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrumsShared shared;
    shared.resource_dir.set(resources.path().string());
    const std::string text = state_text(c.kit_path, c.variation, R"(,"active_channels":99)");
    ASSERT_TRUE(drums_load_state(shared, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    EXPECT_EQ(shared.kit_path.get(), c.expected);
    if (c.expected == c.kit_path) {
      EXPECT_EQ(capture_state(shared).kit_path, c.kit_path) << "saved again as it was";
    }
    EXPECT_EQ(shared.kit_channel_count.load(), 16u);
    EXPECT_EQ(shared.state_id.get(), "id-7");
    EXPECT_EQ(shared.params.get(kBypass), 1.0);
  }
}

TEST(DrumsState, APickedButUnloadedLabelSavesTheKitLastHandedToTheLoader) {
  DrumsShared shared;
  shared.loader_path.set("/kits/VUVKit/VUVKit_full.xml");
  shared.kit_path.set("Radozud");
  EXPECT_EQ(capture_state(shared).kit_path, "/kits/VUVKit/VUVKit_full.xml");
  DrumsShared fresh;
  fresh.kit_path.set("VUV");
  EXPECT_EQ(capture_state(fresh).kit_path, "");
}

TEST(DrumsState, AStateRestoredWhileInactiveSwitchesKitsAtActivation) {
  TempDir a_dir, b_dir;
  TwoPieceKit a(a_dir, 480), b(b_dir, 480);
  auto shared = std::make_shared<DrumsShared>();
  apply_kit_path(*shared, a.kit);
  ASSERT_TRUE(testing::wait_for_load(*shared->engine));
  ASSERT_TRUE(shared->engine->loaded.load());

  const std::string text = state_text(b.kit, "");
  ASSERT_TRUE(drums_load_state(*shared, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_EQ(shared->loader_path.get(), a.kit);  // nothing loads before activation

  auto processor = drums_new_processor(*shared, ActivateArgs{48000.0, 512, std::nullopt});
  EXPECT_EQ(shared->loader_path.get(), b.kit);
  ASSERT_TRUE(testing::wait_for_load(*shared->engine));
  EXPECT_TRUE(shared->engine->loaded.load());

  // A second activation with the same kit does not load it again.
  const uint64_t generation = shared->engine->load_generation.load();
  processor = drums_new_processor(*shared, ActivateArgs{48000.0, 512, std::nullopt});
  EXPECT_EQ(shared->engine->load_generation.load(), generation);
}

TEST(DrumsPresets, RoundTripAndTheEnvelopeChecks) {
  TempDir dir;
  DrumsShared shared;
  store_param(shared, kBypass, 1.0);
  shared.variation.set("basic");
  const fs::path path = dir.path() / "p.opreset";
  ASSERT_TRUE(drums_preset_save(shared, path).ok());
  const std::string text = drums_preset_text(shared);
  EXPECT_EQ(text.rfind("{\n  \"format\": \"orvane-drums-preset\",\n  \"version\": 1,\n  \"state\": {", 0), 0u);
  EXPECT_NE(text.back(), '\n');

  DrumsShared other;
  ASSERT_TRUE(drums_preset_load(other, path).ok());
  EXPECT_EQ(drums_save_state(other), drums_save_state(shared));

  const std::string state = drums_save_state(shared);
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"format":"orvane-drums-preset","version":2,"state":)" + state + "}",
       "unsupported preset version 2: current version is 1"},
      {R"({"format":"orvane-kick-preset","version":1,"state":)" + state + "}",
       "unsupported preset format 'orvane-kick-preset': expected 'orvane-drums-preset'"},
      {R"({"format":"orvane-drums-preset","version":1})", "failed to parse where: missing field `state`"},
  };
  for (const Case& c : cases) {
    Result<PluginState> r = drums_preset_parse(c.text, "where");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
  EXPECT_EQ(drums_preset_load(other, dir.path() / "missing.opreset").error().rfind("failed to read ", 0), 0u);
}

}  // namespace
}  // namespace orvane::drums
