// The sample player's loads through orvane.clap as a host meets them when
// they go wrong: a state (or preset) whose instrument cannot load plays
// silence, names the file again when saved and says why in the host's log;
// removing the instance or loading another state stops the parse of a large
// SFZ at once; a load that runs out of memory is reported and leaves the
// instance playing something defined; and a negative amp_veltrack turns the
// velocity response over without ever playing above the region's level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/refused_allocations.h"
#include "host/sampler_session.h"
#include "host/test_host.h"
#include "plugins/sampler/formats/fixtures.h"
#include "plugins/sampler/formats/library_sfz.h"

namespace orvane::testhost {
namespace {

namespace fx = orvane::sampler::fixtures;
namespace fs = std::filesystem;

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

// A note velocity the plug-in reads as MIDI velocity `v` (it truncates v * 127).
double midi_velocity(int v) { return (v + 0.25) / 127.0; }

std::string state_of(const fs::path& instrument) {
  return "{\"version\":1,\"params\":[],\"sampler_instrument_path\":" + json_text(instrument.string()) + "}";
}

// One sample player as a DAW runs it.
struct Session : SamplerSession {
  explicit Session(const Module& module) : SamplerSession(module, kRate, kBlock) {}

  // One block; the peak of the main bus's two ports.
  float block(const InputQueue* events = nullptr) {
    std::vector<Channels> inputs, outputs;
    const uint32_t ports = inst->audio_ports()->count(inst->plugin(), false);
    for (uint32_t p = 0; p < ports; ++p) outputs.emplace_back(1, std::vector<float>(kBlock, 0.0f));
    inst->process_block(kBlock, inputs, outputs, events);
    float peak = 0.0f;
    for (std::size_t p = 0; p < std::min<std::size_t>(outputs.size(), 2); ++p)
      for (float x : outputs[p][0]) peak = std::max(peak, std::fabs(x));
    return peak;
  }

  // Loads a state and waits, processing silence as a stopped transport does,
  // until its instrument is installed (the host hears of note names) or,
  // with `fails`, until the host's log hears why not.
  bool load_state(const std::string& bytes, bool fails = false) {
    host.clear_calls();
    if (!state_load(bytes)) return false;
    const HostCallKind wanted = fails ? HostCallKind::log : HostCallKind::note_name_changed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      inst->pump_main_thread();
      block();
      if (host.count(wanted) > 0) {
        inst->pump_main_thread();
        block();  // the next block takes the instrument
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The peak of one held note over its first 8 blocks, then its release
  // dies away.
  float note_peak(int16_t key, double velocity) {
    float peak = 0.0f;
    for (uint32_t b = 0; b < 8; ++b) {
      InputQueue q;
      if (b == 0) q.push(note_on_event(key, velocity));
      peak = std::max(peak, block(&q));
    }
    InputQueue off;
    off.push(note_off_event(key));
    block(&off);
    for (uint32_t b = 0; b < 100; ++b) block();
    return peak;
  }

  std::string log_text() const {
    std::string all;
    for (const HostCall& c : host.calls_of(HostCallKind::log)) all += c.text + "\n";
    return all;
  }
};

// A tone on every key: what plays before the failing state.
fs::path write_piano(const fs::path& dir) {
  fx::write_file(dir / "piano.wav", fx::sine_wav(262.0, 48000, 48000));
  const fs::path sfz = dir / "piano.sfz";
  fx::write_file(sfz, "<region> sample=piano.wav lokey=0 hikey=127 pitch_keycenter=60\n");
  return sfz;
}

class SamplerLoadFaults : public SamplerModuleTest {};

// A host switching presets by state: the new one's instrument does not load.
// It used to keep the old piano playing under the new name (note 60 at the
// piano's level) while a save named the failed file.
TEST_F(SamplerLoadFaults, AStateWhoseInstrumentFailsPlaysSilenceAndNamesItAgain) {
  const fs::path piano = write_piano(dir_.path);
  fx::Sf2Font bank = fx::looping_font();
  for (fx::Sf2Sample& s : bank.samples) s.type |= 0x10;  // Ogg Vorbis: an SF3 bank
  fx::write_file(dir_.path / "bank.sf3", bank.bytes());
  fx::write_file(dir_.path / "broken.sfz", "#include \"broken.sfz\"\n<region> sample=piano.wav\n");
  struct Case {
    const char* what;
    fs::path instrument;
  };
  const std::vector<Case> cases = {
      {"a missing file", dir_.path / "gone.sfz"},
      {"an SF3 bank", dir_.path / "bank.sf3"},
      {"an SFZ that includes itself", dir_.path / "broken.sfz"},
  };
  std::printf("%-30s %14s %14s %s\n", "failing state", "note 60 before", "note 60 after", "saved again");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(*module_);
    ASSERT_TRUE(s.load_state(state_of(piano)));
    const float before = s.note_peak(60, 0.8);
    ASSERT_GT(before, 0.05f);
    ASSERT_TRUE(s.load_state(state_of(c.instrument), true));
    EXPECT_NE(s.log_text().find(c.instrument.string()), std::string::npos) << s.log_text();
    const float after = s.note_peak(60, 0.8);
    EXPECT_EQ(after, 0.0f);
    const std::string saved = s.save_state();
    const bool named = saved.find(json_text(c.instrument.string())) != std::string::npos;
    EXPECT_TRUE(named) << saved;
    std::printf("%-30s %14.4f %14.4f %s\n", c.what, before, after, named ? "yes" : "no");
    // The saved state, reloaded once the file is back, plays it.
    if (c.instrument.filename() == "gone.sfz") {
      fs::copy_file(piano, c.instrument);
      ASSERT_TRUE(s.load_state(saved));
      EXPECT_GT(s.note_peak(60, 0.8), 0.05f);
    }
  }
}

// What a host waits for while a 100,000-region SFZ is being parsed: the end
// of the instance, or another state loading. The parse used to run to its
// end first (1.9 s to 7.9 s).
TEST_F(SamplerLoadFaults, RemovingTheInstanceOrLoadingAnotherStateStopsALargeParse) {
  const fs::path large = fx::write_library_sfz(dir_.path, 100000);
  const fs::path piano = write_piano(dir_.path);
  enum class Action { kDestroy, kStateLoad };
  struct Case {
    const char* what;
    Action action;
    int wait_ms;
  };
  const std::vector<Case> cases = {
      {"destroy, 50 ms into the load", Action::kDestroy, 50},
      {"destroy, 400 ms into the load", Action::kDestroy, 400},
      {"state load, 50 ms into the load", Action::kStateLoad, 50},
      {"state load, 400 ms into the load", Action::kStateLoad, 400},
  };
  std::printf("%-36s %12s\n", "100,000 regions, then", "call took ms");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(*module_);
    s.host.clear_calls();
    ASSERT_TRUE(s.state_load(state_of(large)));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
    // Still loading: the instrument has not arrived.
    s.inst->pump_main_thread();
    ASSERT_EQ(s.host.count(HostCallKind::note_name_changed), 0u);
    const auto start = std::chrono::steady_clock::now();
    if (c.action == Action::kDestroy) {
      s.inst.reset();  // stop processing, deactivate, destroy
    } else {
      ASSERT_TRUE(s.state_load(state_of(piano)));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %12.1f\n", c.what, ms);
    // Wall time on a shared machine under the sanitizers (10 to 20 ms when
    // the machine is quiet, a few hundred when it is not): the request waits
    // for the stop, not for the parse (seconds), loose enough for a busy
    // machine, as the SoundFont's long load is held to.
    EXPECT_LT(ms, 1000.0);
    if (c.action == Action::kStateLoad) {
      s.host.clear_calls();
      ASSERT_TRUE(s.load_state(state_of(piano)));
      EXPECT_GT(s.note_peak(60, 0.8), 0.05f);
    }
  }
}

// Memory running out in the middle of a load. It used to end silently: the
// job pool caught the exception, the host's log heard nothing and the editor
// read "Loading..." for ever.
TEST_F(SamplerLoadFaults, ALoadThatRunsOutOfMemoryIsReportedAndLeavesSilence) {
  if (!RefusedAllocations::available()) GTEST_SKIP() << "this build cannot refuse allocations";
  const fs::path piano = write_piano(dir_.path);
  const fs::path library = fx::write_library_sfz(dir_.path, 10000);
  // The load's allocations of 64 KiB and more on its own thread, counted once.
  std::size_t large = 0;
  {
    Session s(*module_);
    RefusedAllocations count("sampler-load", 64 * 1024, SIZE_MAX);
    ASSERT_TRUE(s.load_state(state_of(library)));
    large = RefusedAllocations::counted();
  }
  ASSERT_GT(large, 4u);
  // The first, one in the middle and the last of them refused: while the
  // text is read, while it is parsed, while the instrument is built.
  const std::vector<std::size_t> refused_at = {0, large / 2, large - 1};
  std::printf("%-24s %-40s %10s\n", "refused allocation", "host log", "note 60");
  for (std::size_t at : refused_at) {
    SCOPED_TRACE(at);
    Session s(*module_);
    ASSERT_TRUE(s.load_state(state_of(piano)));
    {
      RefusedAllocations refuse("sampler-load", 64 * 1024, at);
      ASSERT_TRUE(s.load_state(state_of(library), true));
      EXPECT_EQ(RefusedAllocations::refused(), 1u);
    }
    const std::string log = s.log_text();
    EXPECT_NE(log.find("out of memory"), std::string::npos) << log;
    EXPECT_NE(log.find(library.string()), std::string::npos) << log;
    const float after = s.note_peak(60, 0.8);
    EXPECT_EQ(after, 0.0f);
    const bool said = log.find("out of memory") != std::string::npos;
    std::printf("%zu of %-17zu %-40s %10.4f\n", at + 1, large, said ? "Instrument failed: ... out of memory" : "-",
                after);
    // The file is still the instrument: a save names it, and with memory
    // back the next load of the state plays.
    const std::string saved = s.save_state();
    EXPECT_NE(saved.find(json_text(library.string())), std::string::npos);
    ASSERT_TRUE(s.load_state(saved));
    EXPECT_GT(s.note_peak(60, 0.2), 0.0f);  // the soft layer's first round robin
  }
}

// Velocity response of one region at amp_veltrack from -100 to 100, as the
// level against the same region at 0 (no tracking). At -100 velocity 127 is
// silent and soft notes play at the region's level, never above it (they
// used to play 6 dB above it, and velocity 127 at full level).
TEST_F(SamplerLoadFaults, NegativeVelocityTrackingTurnsTheResponseOverBelowTheRegionLevel) {
  fx::write_file(dir_.path / "tone.wav", fx::sine_wav(262.0, 48000, 48000));
  auto write = [&](const std::string& name, const std::string& region_extra) {
    const fs::path sfz = dir_.path / name;
    fx::write_file(sfz, "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60 " + region_extra + "\n");
    return sfz;
  };
  const fs::path flat = write("flat.sfz", "amp_veltrack=0");
  const std::vector<int> velocities = {1, 32, 64, 100, 127};
  std::vector<float> reference;
  {
    Session s(*module_);
    ASSERT_TRUE(s.load_state(state_of(flat)));
    for (int v : velocities) reference.push_back(s.note_peak(60, midi_velocity(v)));
  }
  struct Case {
    const char* opcode;
    double track;  // -1 .. 1
  };
  const std::vector<Case> cases = {
      {"amp_veltrack=-100", -1.0}, {"amp_veltrack=-50", -0.5}, {"amp_veltrack=50", 0.5}, {"", 1.0}};
  std::printf("%-18s", "level / flat");
  for (int v : velocities) std::printf(" vel %-6d", v);
  std::printf("\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    Session s(*module_);
    ASSERT_TRUE(s.load_state(
        state_of(write(std::string("t") + std::to_string(static_cast<int>(c.track * 100 + 100)) + ".sfz", c.opcode))));
    std::printf("%-18s", *c.opcode ? c.opcode : "default (100)");
    for (std::size_t i = 0; i < velocities.size(); ++i) {
      const double x = velocities[i] / 127.0;
      const double curve = x * x;  // the format's default response
      const double expected = c.track >= 0.0 ? 1.0 + c.track * (curve - 1.0) : 1.0 + c.track * curve;
      const double level = s.note_peak(60, midi_velocity(velocities[i])) / reference[i];
      std::printf(" %-10.4f", level);
      EXPECT_NEAR(level, expected, 0.01) << "velocity " << velocities[i];
      EXPECT_LE(level, 1.0 + 1e-4) << "velocity " << velocities[i];
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace orvane::testhost
