// The synthesizer's custom wavetables in saved states, through orvane.clap as
// a host keeps them: a state naming a wavetable file that does not load keeps
// naming it when saved again and plays it once the file is back, and each
// such file reaches the host's log once per load.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/synth_session.h"
#include "host/test_host.h"
#include "support/wav_file.h"

namespace orvane::testhost {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr clap_id kOsc1Type = 0;
constexpr clap_id kOsc2Level = 16;
constexpr clap_id kOsc3Level = 27;
constexpr clap_id kOsc1Wavetable = 712;
constexpr double kWavetableKind = 3.0;  // Osc1 Type: Wavetable

// One host with one synthesizer, active and processing, fed a mono input
// port as some hosts offer one.
struct Session : SynthSession {
  explicit Session(const Module& module, bool with_log = true) : SynthSession(module, kBlock, with_log) {}

  void block(std::vector<float>* out, const InputQueue* events = nullptr) {
    std::vector<Channels> inputs;
    inputs.emplace_back(1, std::vector<float>(kBlock, 0.0f));
    std::vector<Channels> outputs;
    outputs.emplace_back(2, std::vector<float>(kBlock, 0.0f));
    inst->process_block(kBlock, inputs, outputs, events);
    if (out != nullptr) out->insert(out->end(), outputs[0][0].begin(), outputs[0][0].end());
  }

  // The RMS of a held note's left channel, once its attack is over.
  double play() {
    std::vector<float> out;
    InputQueue on;
    on.push(note_on_event(60, 1.0));
    block(nullptr, &on);
    for (int b = 0; b < 8; ++b) block(nullptr);
    for (int b = 0; b < 8; ++b) block(&out);
    InputQueue off;
    off.push(note_off_event(60));
    block(nullptr, &off);
    for (int b = 0; b < 400; ++b) block(nullptr);  // the release dies away
    double sum = 0.0;
    for (float x : out) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(out.size()));
  }
};

// A state in which only Osc1 sounds, as a wavetable oscillator playing the
// custom tables of `slots` (slot, file).
std::string wavetable_state(const Module& module, const std::vector<std::pair<int, fs::path>>& slots) {
  Session s(module);
  InputQueue q;
  q.push(param_value_event(kOsc1Type, kWavetableKind));
  q.push(param_value_event(kOsc2Level, 0.0));
  q.push(param_value_event(kOsc3Level, 0.0));
  s.inst->flush(&q);
  std::string state = s.save_state();
  EXPECT_EQ(state.find("wavetable_paths"), std::string::npos);
  return with_wavetable_paths(std::move(state), slots);
}

class SynthState : public SynthModuleTest {
 protected:
  void SetUp() override {
    SynthModuleTest::SetUp();
    ASSERT_FALSE(dir_.path.empty());
  }
  TempDir dir_{"orvane-synth-state"};
};

TEST_F(SynthState, AMissingWavetableIsNamedAgainAndPlaysOnceBack) {
  const fs::path table = dir_.path / "pad.wav";
  testsupport::write_sine_wav(table);
  const std::string state = wavetable_state(*module_, {{0, table}});
  {
    Session a(*module_);
    ASSERT_TRUE(a.load_state(state));
    EXPECT_GT(a.play(), 0.01) << "the custom table plays";
    EXPECT_EQ(a.host.count(HostCallKind::log), 0u);
  }

  fs::rename(table, dir_.path / "away.wav");  // the drive is not mounted
  Session b(*module_);
  ASSERT_TRUE(b.load_state(state));
  EXPECT_LT(b.play(), 1e-6) << "a table that did not load plays nothing";
  EXPECT_EQ(b.value(kOsc1Wavetable), 11.0);
  const std::string again = b.save_state();
  EXPECT_NE(again.find("\"wavetable_paths\":[[0," + json_text(table.string()) + "]]"), std::string::npos) << again;

  fs::rename(dir_.path / "away.wav", table);
  ASSERT_TRUE(b.load_state(again));
  EXPECT_GT(b.play(), 0.01) << "the file is back: the saved state plays it";
  EXPECT_EQ(b.host.count(HostCallKind::log), 0u);
}

TEST_F(SynthState, EachBrokenWavetableIsNamedOnceInTheHostLogPerLoad) {
  keep_ffmpeg_loaded();  // the files that are not audio reach FFmpeg
  const fs::path d = dir_.path;
  std::ofstream(d / "one-byte.wav") << "R";
  std::ofstream(d / "empty.wav");
  std::ofstream(d / "text.wav") << "not a recording at all, only some text";
  std::ofstream(d / "table.wt") << "vawt but not really";
  fs::create_directory(d / "folder.wav");
  struct Case {
    const char* what;
    fs::path file;
  };
  const std::vector<Case> cases = {
      {"missing", d / "gone.wav"},   {"one byte", d / "one-byte.wav"},   {"empty", d / "empty.wav"},
      {"not audio", d / "text.wav"}, {"a broken table", d / "table.wt"}, {"a directory", d / "folder.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two slots name the same file: the host hears of it once per load.
    const std::string state = wavetable_state(*module_, {{0, c.file}, {2, c.file}});
    Session s(*module_);
    for (int load = 0; load < 2; ++load) {
      ASSERT_TRUE(s.load_state(state));
      const std::vector<HostCall> lines = s.host.calls_of(HostCallKind::log);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].text.find(c.file.string()), std::string::npos) << lines[0].text;
      EXPECT_EQ(lines[0].flags, static_cast<uint64_t>(CLAP_LOG_WARNING));
      EXPECT_TRUE(lines[0].on_main_thread);
    }
    const std::string again = s.save_state();
    EXPECT_NE(again.find("[0," + json_text(c.file.string()) + "],[2," + json_text(c.file.string()) + "]"),
              std::string::npos)
        << again;

    // A host without the log: the same load and save, nothing asked of it.
    Session quiet(*module_, false);
    ASSERT_TRUE(quiet.load_state(state));
    EXPECT_EQ(quiet.save_state(), again);
    EXPECT_EQ(quiet.host.count(HostCallKind::log), 0u);
  }
}

}  // namespace
}  // namespace orvane::testhost
