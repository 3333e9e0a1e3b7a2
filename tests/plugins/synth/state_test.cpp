// The synthesizer's state record: wavetable path entries on save and load,
// and the record reader's accepted forms.
#include "plugins/synth/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/synth/param_store.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/resource_dir.h"
#include "support/wav_file.h"

namespace orvane::synth {
namespace {

namespace fs = std::filesystem;

using testsupport::write_sine_wav;

bool load(SynthSharedState& shared, const std::string& text) {
  return synth_state_load(shared, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

class SynthStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane-synth-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    write_sine_wav(dir_ / "a.wav");
    write_sine_wav(dir_ / "b.wav");
    shared_ = synth_new_shared_state();
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool has_table(size_t slot) { return shared_->custom_wavetable(slot) != nullptr; }
  std::optional<std::string> path_of(size_t slot) { return shared_->wavetable_path(slot); }

  fs::path dir_;
  std::shared_ptr<SynthSharedState> shared_;
};

TEST_F(SynthStateTest, WavetablePathsLoadIntoTheirSlots) {
  const std::string a = (dir_ / "a.wav").string(), b = (dir_ / "b.wav").string();
  const std::string missing = (dir_ / "missing.wav").string();
  ASSERT_TRUE(load(*shared_, R"({"version":1,"params":[],"wavetable_paths":[[0,")" + a + R"("],[3,")" + a +
                                 R"("],[1,")" + missing + R"("],[0,")" + b + R"("]]})"));
  EXPECT_TRUE(has_table(0));
  EXPECT_EQ(path_of(0), b) << "a later entry for a slot replaces the earlier one";
  EXPECT_FALSE(has_table(1));
  EXPECT_EQ(path_of(1), missing) << "a file that did not load keeps its path";
  EXPECT_EQ(shared_->missing_wavetable(1), missing);
  EXPECT_EQ(shared_->missing_wavetable(0), std::nullopt);
  EXPECT_EQ(shared_->params.get(713), 11.0) << "set even when the file is missing";
  EXPECT_FALSE(has_table(2));
  EXPECT_NE(shared_->params.get(714), 11.0) << "slot 3 is no oscillator";

  // The save gives back what the slots hold, in slot order, the missing
  // file's path too.
  const std::string saved = synth_state_save(*shared_);
  EXPECT_NE(saved.find(R"("wavetable_paths":[[0,")" + b + R"("],[1,")" + missing + R"("]]})"), std::string::npos)
      << saved;

  // A state without paths empties every slot.
  ASSERT_TRUE(load(*shared_, R"({"version":1,"params":[]})"));
  for (size_t slot = 0; slot < 3; ++slot) {
    EXPECT_FALSE(has_table(slot));
    EXPECT_EQ(path_of(slot), std::nullopt);
  }
}

// A host that offers clap.log and keeps its lines.
struct LogHost {
  clap_host_t host{};
  clap_host_log_t log{};
  std::vector<std::string> lines;
  explicit LogHost(bool offers_log) {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "log host";
    host.vendor = "";
    host.url = "";
    host.version = "1";
    using GetExtension = const void* (*)(const clap_host_t*, const char*);
    const GetExtension with_log = [](const clap_host_t* h, const char* id) -> const void* {
      return std::string_view(id) == CLAP_EXT_LOG ? &static_cast<LogHost*>(h->host_data)->log : nullptr;
    };
    const GetExtension without = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.get_extension = offers_log ? with_log : without;
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
    log.log = [](const clap_host_t* h, clap_log_severity, const char* msg) {
      static_cast<LogHost*>(h->host_data)->lines.emplace_back(msg);
    };
  }
};

TEST_F(SynthStateTest, AWavetableThatFailsIsKeptAndToldToTheHostOncePerLoad) {
  std::ofstream(dir_ / "short.wav") << "R";
  const std::string gone = (dir_ / "gone.wav").string(), short_file = (dir_ / "short.wav").string();
  const std::string state = R"({"version":1,"params":[],"wavetable_paths":[[0,")" + gone + R"("],[1,")" + gone +
                            R"("],[2,")" + short_file + R"("]]})";
  for (const bool offers_log : {true, false}) {
    SCOPED_TRACE(offers_log);
    auto shared = synth_new_shared_state();
    LogHost host(offers_log);
    shared->params.notifier.attach(&host.host);
    for (int load_count = 1; load_count <= 2; ++load_count) {
      ASSERT_TRUE(load(*shared, state));
      // One line per failed file and load, however many slots name it.
      ASSERT_EQ(host.lines.size(), offers_log ? 2u * load_count : 0u);
    }
    if (offers_log) {
      EXPECT_EQ(host.lines[0].rfind("Wavetable failed: " + gone + ": ", 0), 0u) << host.lines[0];
      EXPECT_EQ(host.lines[1].rfind("Wavetable failed: " + short_file + ": ", 0), 0u) << host.lines[1];
    }
    for (size_t slot = 0; slot < 3; ++slot) EXPECT_EQ(shared->missing_wavetable(slot), slot < 2 ? gone : short_file);
    EXPECT_NE(synth_state_save(*shared).find(R"("wavetable_paths":[[0,")" + gone + R"("],[1,")" + gone + R"("],[2,")" +
                                             short_file + R"("]]})"),
              std::string::npos);
    shared->params.notifier.detach();
  }
}

TEST_F(SynthStateTest, PathsOutsideTheResourceDirectoryStayAbsolute) {
  const fs::path res = dir_ / "res";
  fs::create_directories(res);
  write_sine_wav(res / "in.wav");
  synth_set_resource_directory(*shared_, res.c_str(), false);
  auto in = load_custom_wavetable(res / "in.wav");
  auto out = load_custom_wavetable(dir_ / "a.wav");
  ASSERT_TRUE(in.ok() && out.ok());
  synth_lock_slot(*shared_, 0, *out, (dir_ / "a.wav").string());
  synth_lock_slot(*shared_, 1, *in, (res / "in.wav").string());
  synth_lock_slot(*shared_, 2, *in, "in.wav");
  const std::string saved = synth_state_save(*shared_);
  EXPECT_NE(saved.find(R"("wavetable_paths":[[0,")" + (dir_ / "a.wav").string() + R"("],[1,"in.wav"],[2,"in.wav"]]})"),
            std::string::npos)
      << saved.substr(saved.size() - 150);
}

TEST(SynthStateRecord, ReaderFormsAndEntries) {
  auto object = read_plugin_state(
      R"({"sampler_zones":[{"x":1,"name":"a","files":[],"start_note":0,"end_note":127,"vel_low":0,"vel_high":127}],)"
      R"("params":[1,2.5,null],"version":7})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->version, 7u);
  ASSERT_EQ(object->params.size(), 3u);
  EXPECT_EQ(object->params[1], 2.5);
  EXPECT_EQ(object->params[2], std::nullopt);

  EXPECT_FALSE(read_plugin_state(R"({"sampler_zones":[{"x":1}],"params":[],"version":7})").ok())
      << "a malformed zone rejects the document";

  auto array = read_plugin_state(R"([1,[0.5],null,null,null,null,[],[],[[2,"x.wav"]]])");
  ASSERT_TRUE(array.ok()) << array.error();
  ASSERT_EQ(array->wavetable_paths.size(), 1u);
  EXPECT_EQ(array->wavetable_paths[0].first, 2);
  EXPECT_FALSE(read_plugin_state(R"([1,[0.5],null,null,null,null,[],[],[],1])").ok()) << "ten fields";

  EXPECT_EQ(write_plugin_state(*array), R"({"version":1,"params":[0.5],"wavetable_paths":[[2,"x.wav"]]})");

  const std::vector<std::pair<uint8_t, std::string>> entries = {{2, "c"}, {5, "x"}, {0, "a"}};
  const auto keyed = custom_wavetable_entries(entries);
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(keyed[0], (std::pair<std::string, std::string>{"osc3", "c"}));
  EXPECT_EQ(keyed[1], (std::pair<std::string, std::string>{"osc1", "a"}));
}

}  // namespace
}  // namespace orvane::synth
