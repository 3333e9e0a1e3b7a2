// State loads of the synthesizer while it plays, through orvane.clap as a
// host drives it: a load reaches the sound in the first block after it even
// while the host automates a lane with an event in every block, events of
// that block still apply on top of it, and the controllers the player set
// (wheel, pressure, breath, expression, bend, sustain pedal) live on across
// the load.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/synth_session.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr uint32_t kBlock = 256;
constexpr clap_id kFilter1Cutoff = 32;
constexpr clap_id kOsc1Fine = 3;
constexpr clap_id kGlobalVolume = 77;
constexpr clap_id kGlobalPan = 78;
constexpr clap_id kGlobalWidth = 79;
constexpr clap_id kMod1Source = 83;
constexpr clap_id kMod1Target = 84;
constexpr clap_id kMod1Depth = 85;
constexpr double kVolumeTarget = 53;  // modulation target code of Global Volume

class SynthLoad : public SynthModuleTest {};

struct Lane {
  const char* name;
  clap_id id;
  double low, high;
};

// One automated lane, one event per block at a random time with a random
// value, as a host plays back an automation curve.
struct Automation {
  Lane lane;
  std::mt19937 rng;
  void add_event(InputQueue& q) {
    std::uniform_int_distribution<uint32_t> time(0, kBlock - 1);
    std::uniform_real_distribution<double> value(lane.low, lane.high);
    q.push(param_value_event(lane.id, value(rng), time(rng)));
  }
};

const Lane kLanes[] = {
    {"Filter1 Cutoff", kFilter1Cutoff, 2000.0, 20000.0},
    {"Global Pan", kGlobalPan, -0.5, 0.5},
    {"Osc1 Fine", kOsc1Fine, -0.5, 0.5},
};

// A note held from block 0 under two seconds of one-event-per-block
// automation; at block 100 the host loads a state whose Global Volume is 0.
// `after_load` adds events at the start of the first block after the load.
struct LoadRun {
  std::vector<double> block_peak;
  double volume_after = -1.0;
};

LoadRun run_load(const Module& module, const Lane& lane, unsigned seed, const std::string& state,
                 const std::vector<std::pair<clap_id, double>>& after_load) {
  constexpr int kBlocks = 375;  // two seconds
  constexpr int kLoadAt = 100;
  SynthSession s(module, kBlock);
  Automation automation{lane, std::mt19937(seed)};
  LoadRun run;
  for (int b = 0; b < kBlocks; ++b) {
    if (b == kLoadAt) {
      EXPECT_TRUE(s.load_state(state));
    }
    InputQueue q;
    if (b == 0) q.push(note_on_event(60, 0.8));
    automation.add_event(q);
    if (b == kLoadAt) {
      for (const auto& [id, v] : after_load) q.push(param_value_event(id, v, 0));
    }
    std::vector<float> left, right;
    s.block(kBlock, &q, &left, &right);
    run.block_peak.push_back(std::max(peak_of(left), peak_of(right)));
  }
  run.volume_after = s.value(kGlobalVolume);
  return run;
}

TEST_F(SynthLoad, ALoadSoundsInTheNextBlockWhileTheHostAutomates) {
  const std::string silent = synth_state_with(*module_, {{kGlobalVolume, 0.0}});
  for (const Lane& lane : kLanes) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(lane.name) + " seed " + std::to_string(seed));
      const LoadRun run = run_load(*module_, lane, seed, silent, {});
      EXPECT_GT(run.block_peak[99], 0.05) << "the note sounds before the load";
      for (std::size_t b = 100; b < run.block_peak.size(); ++b) {
        ASSERT_LT(run.block_peak[b], 1e-6) << "block " << b << ": the loaded Global Volume 0 is not heard";
      }
      EXPECT_EQ(run.volume_after, 0.0);
    }
  }
}

TEST_F(SynthLoad, EventsInTheBlockAfterALoadApplyOnTopOfIt) {
  // The loaded patch differs from the playing one in more than the volume.
  const std::string silent = synth_state_with(*module_, {{kGlobalVolume, 0.0}, {kGlobalWidth, 0.6}});
  // The loaded patch, held still with Volume 0.5, as the reference.
  const std::string half = synth_state_with(*module_, {{kGlobalVolume, 0.5}, {kGlobalWidth, 0.6}});
  for (const Lane& lane : kLanes) {
    for (unsigned seed : {4u, 5u}) {
      SCOPED_TRACE(std::string(lane.name) + " seed " + std::to_string(seed));
      const LoadRun reference = run_load(*module_, lane, seed, half, {});
      const LoadRun run = run_load(*module_, lane, seed, silent, {{kGlobalVolume, 0.5}});
      EXPECT_EQ(run.volume_after, 0.5);
      // Every block after the load sounds, at the level of the loaded patch
      // with the host's volume (not silenced by the load, not at the old
      // patch's 0.8). The voices start at random phases, so the two runs'
      // levels agree on average, not block for block.
      double level = 0.0, expected = 0.0;
      for (std::size_t b = 100; b < run.block_peak.size(); ++b) {
        ASSERT_GT(run.block_peak[b], 0.05) << "block " << b;
        level += run.block_peak[b];
        expected += reference.block_peak[b];
      }
      EXPECT_NEAR(level / expected, 1.0, 0.03);
    }
  }
}

// A patch in which the controller of `source` alone opens Global Volume.
std::string routed_state(const Module& module, double source, double cutoff) {
  return synth_state_with(module, {{kGlobalVolume, 0.0},
                                   {kMod1Source, source},
                                   {kMod1Target, kVolumeTarget},
                                   {kMod1Depth, 1.0},
                                   {kFilter1Cutoff, cutoff}});
}

TEST_F(SynthLoad, ControllersTheHostSetLiveOnAcrossALoad) {
  struct Case {
    const char* what;
    uint8_t status, data1, data2;
    double source;  // modulation source code
  };
  const Case cases[] = {
      {"mod wheel", 0xB0, 1, 127, 2}, {"channel pressure", 0xD0, 127, 0, 3}, {"pitch bend", 0xE0, 0x7F, 0x7F, 4},
      {"breath", 0xB0, 2, 127, 26},   {"expression", 0xB0, 11, 127, 27},     {"sustain pedal", 0xB0, 64, 127, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loaded patch differs from the playing one (another cutoff): a load
    // of a new patch, not of the same values.
    const std::string before = routed_state(*module_, c.source, 6000.0);
    const std::string after = routed_state(*module_, c.source, 8000.0);
    SynthSession s(*module_, kBlock);
    ASSERT_TRUE(s.load_state(before));
    InputQueue q;
    q.push(midi_event(c.status, c.data1, c.data2));
    q.push(note_on_event(60, 0.8, 1));
    s.block(kBlock, &q);
    std::vector<float> played;
    for (int b = 0; b < 40; ++b) s.block(kBlock, nullptr, &played);
    ASSERT_GT(peak_of(played), 0.05) << "the controller opens the volume";

    ASSERT_TRUE(s.load_state(after));
    std::vector<float> loaded;
    for (int b = 0; b < 40; ++b) s.block(kBlock, nullptr, &loaded);
    EXPECT_GT(peak_of(loaded), 0.5 * peak_of(played)) << "the controller is still where the player left it";
  }
}

TEST_F(SynthLoad, APedalHeldAcrossALoadEndsItsNotesWhenItLifts) {
  struct Case {
    const char* what;
    std::vector<int16_t> keys;
    bool load_with_lift;  // the pedal lifts in the block right after the load
  };
  const Case cases[] = {
      {"one note, lifted later", {60}, false},
      {"one note, lifted at once", {60}, true},
      {"a chord, lifted later", {60, 64, 67}, false},
  };
  const std::string state = synth_state_with(*module_, {{kFilter1Cutoff, 9000.0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynthSession s(*module_, kBlock);
    InputQueue on;
    for (int16_t k : c.keys) on.push(note_on_event(k, 0.8));
    on.push(midi_event(0xB0, 64, 127, 10));
    s.block(kBlock, &on);
    for (int b = 0; b < 10; ++b) s.block(kBlock);
    InputQueue off;
    for (int16_t k : c.keys) off.push(note_off_event(k, 0.0, 5));
    s.block(kBlock, &off);
    std::vector<float> held;
    for (int b = 0; b < 20; ++b) s.block(kBlock, nullptr, &held);
    ASSERT_GT(peak_of(held), 0.05) << "the pedal holds the released notes";

    ASSERT_TRUE(s.load_state(state));
    if (!c.load_with_lift) {
      for (int b = 0; b < 20; ++b) s.block(kBlock);
    }
    InputQueue lift;
    lift.push(midi_event(0xB0, 64, 0, 3));
    s.block(kBlock, &lift);
    std::vector<float> tail;
    for (int b = 0; b < 375; ++b) s.block(kBlock, nullptr, &tail);  // two seconds
    EXPECT_LT(peak_of(tail, tail.size() - 48000), 1e-6) << "the notes the pedal held end";
  }
}

}  // namespace
}  // namespace orvane::testhost
