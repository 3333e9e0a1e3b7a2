// The sample player's saved state through orvane.clap as a host keeps it:
// edited zones and groups survive a save, the end of the instance and a
// restore into a new one, bit for bit; a state whose instrument is missing
// keeps naming it; every file that fails reaches the host's log once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "plugins/sampler/formats/fixtures.h"

namespace orvane::testhost {
namespace {

namespace fx = orvane::sampler::fixtures;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

// One host with one sample player, active and processing.
struct Session {
  Host host;
  std::unique_ptr<Instance> inst;

  Session(const Module& module, bool with_log = true) {
    if (!with_log) host.set_extension_mode(CLAP_EXT_LOG, ExtensionMode::absent);
    inst = Instance::create(module, host, "com.orvane.sampler");
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return;
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(kRate, 1, kBlock));
    EXPECT_TRUE(inst->start_processing());
  }

  // One block: the main bus's two ports appended to `out`.
  void block(std::vector<float>* out, const InputQueue* events = nullptr) {
    std::vector<Channels> inputs, outputs;
    const uint32_t ports = inst->audio_ports()->count(inst->plugin(), false);
    for (uint32_t p = 0; p < ports; ++p) {
      clap_audio_port_info_t info{};
      inst->audio_ports()->get(inst->plugin(), p, false, &info);
      outputs.emplace_back(std::max<uint32_t>(info.channel_count, 1), std::vector<float>(kBlock, 0.0f));
    }
    inst->process_block(kBlock, inputs, outputs, events);
    if (out != nullptr && !outputs.empty()) {
      const std::vector<float>& l = outputs[0][0];
      const std::vector<float>& r = outputs[0].size() > 1 ? outputs[0][1] : outputs.at(1)[0];
      out->insert(out->end(), l.begin(), l.end());
      out->insert(out->end(), r.begin(), r.end());
    }
  }

  // Loads a state and waits for its instrument to be installed (the host
  // hears of note names) or, with `fails`, for the host's log to hear why not.
  bool load_state(const std::string& bytes, bool fails = false) {
    host.clear_calls();
    InStream in{std::string_view(bytes)};
    if (!inst->state()->load(inst->plugin(), in.clap())) return false;
    const HostCallKind wanted = fails ? HostCallKind::log : HostCallKind::note_name_changed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      inst->pump_main_thread();
      if (host.count(wanted) > 0) {
        block(nullptr);  // the next block takes the instrument
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::string save_state() {
    OutStream out;
    EXPECT_TRUE(inst->state()->save(inst->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }

  // Notes on both zones, between them, soft and loud.
  std::vector<float> play() {
    std::vector<float> out;
    const std::vector<std::pair<uint8_t, double>> notes = {{40, 1.0}, {55, 1.0}, {72, 1.0}, {72, 0.3}};
    for (const auto& [key, velocity] : notes) {
      for (uint32_t b = 0; b < 12; ++b) {
        InputQueue q;
        if (b == 0) q.push(note_on_event(key, velocity));
        if (b == 6) q.push(note_off_event(key));
        block(&out, &q);
      }
    }
    // The last release dies away before the next play.
    for (uint32_t b = 0; b < 200; ++b) block(nullptr);
    return out;
  }
};

// Two zones in one group: a 220 Hz tone on keys 0..59, a 440 Hz tone on 60..127.
fs::path write_kit(const fs::path& dir) {
  fx::write_file(dir / "low.wav", fx::sine_wav(220.0, 24000, 48000));
  fx::write_file(dir / "high.wav", fx::sine_wav(440.0, 24000, 48000));
  const fs::path sfz = dir / "kit.sfz";
  fx::write_file(sfz,
                 "<group>\n<region> sample=low.wav lokey=0 hikey=59 pitch_keycenter=57\n"
                 "<region> sample=high.wav lokey=60 hikey=127 pitch_keycenter=69\n");
  return sfz;
}

// The kit's state with its zones and group as the editor leaves them: the
// low zone ends at key 50; the high one is tuned +300 c with a
// velocity-to-tune route; the group filters at 800 Hz.
std::string edited_state(const fs::path& dir, const fs::path& kit) {
  return "{\"version\":1,\"params\":[],\"sampler_zones\":["
         "{\"name\":\"low.wav\",\"files\":[" +
         json_text((dir / "low.wav").string()) +
         "],\"start_note\":0,\"end_note\":50,\"vel_low\":0,\"vel_high\":127,\"group\":\"\",\"root_key\":57},"
         "{\"name\":\"high.wav\",\"files\":[" +
         json_text((dir / "high.wav").string()) +
         "],\"start_note\":60,\"end_note\":127,\"vel_low\":0,\"vel_high\":127,\"group\":\"\",\"root_key\":69,"
         "\"pitch_offset\":300.0,\"mod_routes\":[{\"source\":1,\"source_cc\":0,\"target\":2,\"depth\":3.0,"
         "\"active\":true}]}],"
         "\"sampler_groups\":[{\"name\":\"\",\"filter_params\":{\"filter_type\":\"Lowpass\",\"subtype\":\"Clean\","
         "\"cutoff\":800.0,\"resonance\":0.7,\"eg_amount\":0.0,\"key_tracking\":0.0,\"vel_tracking\":0.0,"
         "\"drive\":0.0,\"enabled\":true}}],"
         "\"sampler_instrument_path\":" +
         json_text(kit.string()) + "}";
}

class SamplerState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  std::unique_ptr<Module> module_;
  fx::TempDir dir_;
};

TEST_F(SamplerState, EditedZonesAndGroupsSurviveANewInstanceBitForBit) {
  const fs::path kit = write_kit(dir_.path);
  std::string plain, saved;
  std::vector<float> file_sound, edited_sound;
  {
    Session a(*module_);
    ASSERT_TRUE(
        a.load_state("{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text(kit.string()) + "}"));
    file_sound = a.play();
    plain = a.save_state();
    EXPECT_EQ(plain.find("sampler_zones"), std::string::npos);
    ASSERT_TRUE(a.load_state(edited_state(dir_.path, kit)));
    edited_sound = a.play();
    ASSERT_NE(edited_sound, file_sound);
    saved = a.save_state();
    EXPECT_NE(saved.find("\"sampler_zones\""), std::string::npos);
    EXPECT_NE(saved.find("\"end_note\":50"), std::string::npos);
    EXPECT_NE(saved.find("\"sampler_groups\""), std::string::npos);
  }
  Session b(*module_);
  ASSERT_TRUE(b.load_state(saved));
  EXPECT_EQ(b.save_state(), saved);
  EXPECT_EQ(b.play(), edited_sound);
  // An older state, without zones, plays the file as it is.
  ASSERT_TRUE(b.load_state(plain));
  EXPECT_EQ(b.play(), file_sound);
}

TEST_F(SamplerState, AMissingInstrumentIsNamedAgainAndPlaysOnceBack) {
  const fs::path kit = write_kit(dir_.path);
  const std::string state = edited_state(dir_.path, kit);
  std::vector<float> sound;
  {
    Session a(*module_);
    ASSERT_TRUE(a.load_state(state));
    sound = a.play();
  }
  fs::rename(kit, dir_.path / "away.sfz");
  Session b(*module_);
  ASSERT_TRUE(b.load_state(state, true));
  const std::string again = b.save_state();
  EXPECT_NE(again.find(json_text(kit.string())), std::string::npos);
  EXPECT_NE(again.find("\"pitch_offset\":300.0"), std::string::npos);
  fs::rename(dir_.path / "away.sfz", kit);
  ASSERT_TRUE(b.load_state(again));
  EXPECT_EQ(b.play(), sound);
}

TEST_F(SamplerState, EachBrokenFileIsNamedOnceInTheHostLog) {
  keep_ffmpeg_loaded();  // the files that are not audio reach FFmpeg
  const fs::path d = dir_.path;
  fx::write_file(d / "song.mid", "MThd");
  fx::write_file(d / "loop.sfz", "#include \"loop.sfz\"\n<region> sample=a.wav\n");
  fx::write_file(d / "empty.wav", "");
  fx::write_file(d / "empty.sfz", "<region> sample=empty.wav key=60\n");
  fx::write_file(d / "notes.txt", "these are not samples");
  fx::write_file(d / "notes.sfz", "<region> sample=notes.txt key=60\n<region> sample=notes.txt key=61\n");
  struct Case {
    const char* what;
    fs::path instrument, named;
  };
  const std::vector<Case> cases = {
      {"missing", d / "gone.sfz", d / "gone.sfz"},
      {"an empty sample", d / "empty.sfz", d / "empty.wav"},
      {"a sample that is not audio, named by two zones", d / "notes.sfz", d / "notes.txt"},
      {"a refused format", d / "song.mid", d / "song.mid"},
      {"an include loop", d / "loop.sfz", d / "loop.sfz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string state =
        "{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text(c.instrument.string()) + "}";
    Session s(*module_);
    ASSERT_TRUE(s.load_state(state, true));
    // Whatever else the load does, nothing more reaches the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.inst->pump_main_thread();
    const std::vector<HostCall> lines = s.host.calls_of(HostCallKind::log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(c.named.string()), std::string::npos) << lines[0].text;
    EXPECT_FALSE(lines[0].on_audio_thread);

    // A host without the log: the same load, nothing asked of it.
    Session quiet(*module_, false);
    InStream in{std::string_view(state)};
    EXPECT_TRUE(quiet.inst->state()->load(quiet.inst->plugin(), in.clap()));
  }
}

}  // namespace
}  // namespace orvane::testhost
