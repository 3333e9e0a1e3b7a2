// The process body without a host: the rules for host events, when the
// engine refreshes fully or by band, band solo listening, the mode paths'
// relation to the banks, clearing of resumed stages and the robustness of
// the port handling.
#include "plugins/equalizer/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "eq_block.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"

namespace orvane::equalizer {
namespace {

using testhost::gesture_begin_event;
using testhost::gesture_end_event;
using testhost::InputQueue;
using testhost::param_value_event;
using testing::BlockRunner;
using testing::mono_ports;
using testing::Port;

constexpr double kRate = 48000.0;

struct EventCase {
  const char* what;
  std::vector<clap_event_param_value_t> values;
  uint16_t id;
  double want;
};

clap_event_param_value_t resized(clap_event_param_value_t ev, uint32_t size) {
  ev.header.size = size;
  return ev;
}

clap_event_param_value_t in_space(clap_event_param_value_t ev, uint16_t space) {
  ev.header.space_id = space;
  return ev;
}

TEST(EqHostEvents, ValuesAreClampedSnappedOrRefused) {
  const EventCase cases[] = {
      {"above the range", {param_value_event(pid::freq(0), 25000)}, pid::freq(0), 20000},
      {"between steps", {param_value_event(pid::gain(0), 0.26)}, pid::gain(0), -24 + 0.1 * 243},
      {"half a step rounds away from zero", {param_value_event(pid::freq(1), 500.5)}, pid::freq(1), 501},
      {"a band Q above 24", {param_value_event(pid::q(0), 30)}, pid::q(0), 24},
      {"Channels 1.6", {param_value_event(pid::kChannels, 1.6)}, pid::kChannels, 2},
      {"NaN", {param_value_event(pid::gain(0), std::nan(""))}, pid::gain(0), 0},
      {"infinity", {param_value_event(pid::gain(0), INFINITY)}, pid::gain(0), 0},
      {"wrong size", {resized(param_value_event(pid::gain(0), 5), 48)}, pid::gain(0), 0},
      {"foreign space", {in_space(param_value_event(pid::gain(0), 5), 7)}, pid::gain(0), 0},
      {"id 526", {param_value_event(526, 5)}, pid::gain(0), 0},
  };
  for (const EventCase& c : cases) {
    EqShared shared;
    InputQueue q;
    for (const auto& ev : c.values) q.push(ev);
    eq_apply_host_events(shared, clap::InputEvents(q.clap()), nullptr);
    EXPECT_EQ(shared.params.get(c.id), c.want) << c.what;
  }
}

TEST(EqHostEvents, AnyOpenGestureHoldsOffEveryValue) {
  EqShared shared;
  InputQueue q;
  q.push(gesture_begin_event(9999));  // any id counts
  q.push(param_value_event(pid::gain(3), 6));
  q.push(gesture_end_event(9999));
  q.push(gesture_end_event(1));  // at zero: stays zero
  q.push(param_value_event(pid::gain(4), 3));
  BlockChangeList changes;
  EXPECT_EQ(eq_apply_host_events(shared, clap::InputEvents(q.clap()), &changes), 1u);
  EXPECT_EQ(shared.params.get(pid::gain(3)), 0.0) << "a value during a gesture was applied";
  EXPECT_EQ(shared.params.get(pid::gain(4)), 3.0);
  EXPECT_EQ(shared.gesture_depth.load(), 0u);
  ASSERT_EQ(changes.used, 1u);
  EXPECT_EQ(changes.ids[0], pid::gain(4));

  // The editor's gestures count the same.
  shared.gesture_depth.fetch_add(1);
  InputQueue later;
  later.push(param_value_event(pid::gain(4), -3));
  eq_apply_host_events(shared, clap::InputEvents(later.clap()), nullptr);
  EXPECT_EQ(shared.params.get(pid::gain(4)), 3.0);
}

TEST(EqHostEvents, ThirtyThreeValuesOverflowTheChangeList) {
  EqShared shared;
  InputQueue q;
  for (int i = 0; i < 33; ++i) q.push(param_value_event(pid::gain(i % 32), 1.0 + i * 0.1));
  BlockChangeList changes;
  eq_apply_host_events(shared, clap::InputEvents(q.clap()), &changes);
  EXPECT_EQ(changes.used, 32u);
  EXPECT_TRUE(changes.overflow);
  EXPECT_EQ(shared.change_counter.load(), 34u);
}

// A value stored behind the counter's back shows which refresh ran: only a
// full one picks it up.
TEST(EqRefresh, IncrementalWhenTheBlocksEventsExplainEveryChangeElseFull) {
  struct Case {
    const char* what;
    int host_values;   // events for band 0's gain
    int silent_moves;  // counter moves without events (editor, state)
    bool expect_full;
  };
  const Case cases[] = {
      {"one host value", 1, 0, false},           {"thirty-two host values", 32, 0, false},
      {"thirty-three host values", 33, 0, true}, {"an editor edit beside a host value", 1, 1, true},
      {"an editor edit alone", 0, 1, true},
  };
  for (const Case& c : cases) {
    EqShared shared;
    auto p = eq_new_processor(kRate, 64);
    BlockRunner runner;
    std::vector<Port> in = mono_ports(1, 64), out = mono_ports(1, 64);
    runner.run(*p, shared, 64, in, out);  // the first block refreshes everything
    shared.params.store_raw(pid::freq(7), 5000.0);
    shared.change_counter.fetch_add(static_cast<uint64_t>(c.silent_moves));
    InputQueue q;
    for (int i = 0; i < c.host_values; ++i) q.push(param_value_event(pid::gain(0), 2.0));
    runner.run(*p, shared, 64, in, out, &q);
    EXPECT_EQ(p->bank.bands[7].target_freq == 5000.0f, c.expect_full) << c.what;
    EXPECT_EQ(p->bank.bands[0].target_gain, c.host_values > 0 ? 2.0f : 0.0f) << c.what;
    EXPECT_EQ(p->seen_change_counter, shared.change_counter.load()) << c.what;
  }
}

TEST(EqProcessor, RefusesRatesTheDesignsHaveNoRoomAt) {
  EXPECT_EQ(eq_new_processor(0.0, 512), nullptr);
  EXPECT_EQ(eq_new_processor(44.0, 512), nullptr);
  EXPECT_EQ(eq_new_processor(std::nan(""), 512), nullptr);
  EXPECT_EQ(eq_new_processor(INFINITY, 512), nullptr);
  EXPECT_EQ(eq_new_processor(48000.0, 0), nullptr);
  EXPECT_NE(eq_new_processor(45.0, 16), nullptr);
}

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// Solo listening on one of two active bands: the output is what that band
// adds to the whole, the full output minus the output without it (the
// signal without it keeps filter states of its own).
TEST(EqProcessor, SoloListeningGivesWhatTheSoloedBandAdds) {
  auto configure = [](EqShared& shared, bool with_band_2) {
    ParamStore& v = shared.params;
    set_param_from_host(v, pid::kChannels, 2);
    set_param_from_host(v, pid::of(pid::kOn, 2), with_band_2 ? 1 : 0);
    set_param_from_host(v, pid::gain(2), 9);
    set_param_from_host(v, pid::of(pid::kOn, 9), 1);
    set_param_from_host(v, pid::freq(9), 200);
    set_param_from_host(v, pid::gain(9), -12);
    shared.change_counter.fetch_add(1);
  };
  EqShared solo, full, without;
  configure(solo, true);
  configure(full, true);
  configure(without, false);
  solo.solo_band.store(2);  // the editor sets it without moving the counter
  auto p_solo = eq_new_processor(kRate, 256), p_full = eq_new_processor(kRate, 256),
       p_without = eq_new_processor(kRate, 256);
  BlockRunner a, b, c;
  for (int block = 0; block < 40; ++block) {
    const std::vector<float> l = noise(256, 100 + block), r = noise(256, 200 + block);
    std::vector<Port> in_a = {Port{l}, Port{r}}, in_b = in_a, in_c = in_a;
    std::vector<Port> out_a = mono_ports(2, 256), out_b = mono_ports(2, 256), out_c = mono_ports(2, 256);
    a.run(*p_solo, solo, 256, in_a, out_a);
    b.run(*p_full, full, 256, in_b, out_b);
    c.run(*p_without, without, 256, in_c, out_c);
    for (size_t ch = 0; ch < 2; ++ch) {
      for (size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(out_a[ch][0][i], out_b[ch][0][i] - out_c[ch][0][i], 1e-5f) << block << ":" << i;
      }
    }
  }
  // Listening stops at once when the editor clears the band.
  solo.solo_band.store(kNoBand);
  std::vector<Port> in = {Port{noise(256, 7)}, Port{noise(256, 8)}}, out = mono_ports(2, 256);
  a.run(*p_solo, solo, 256, in, out);
  EXPECT_FALSE(p_solo->bank.solo_active);
}

TEST(EqProcessor, SoloOnASidechainBandPlaysTheSidechainThroughIt) {
  EqShared shared;
  ParamStore& v = shared.params;
  for (const auto& [id, value] :
       std::vector<std::pair<uint16_t, double>>{{pid::of(pid::kOn, 4), 1},
                                                {pid::of(pid::kDyn, 4), 1},
                                                {pid::of(pid::kDynSource, 4), 1},
                                                {pid::of(pid::kType, 4), 3},
                                                {pid::gain(4), 0},
                                                // A second sidechain band keeps the sidechain when band 4 goes off.
                                                {pid::of(pid::kOn, 5), 1},
                                                {pid::of(pid::kDyn, 5), 1},
                                                {pid::of(pid::kDynSource, 5), 1},
                                                {pid::of(pid::kType, 5), 4}}) {
    set_param_from_host(v, id, value);
  }
  shared.change_counter.fetch_add(1);
  shared.solo_band.store(4);
  auto p = eq_new_processor(kRate, 128);
  BlockRunner runner;
  const std::vector<float> sc = noise(128, 5);
  std::vector<Port> in = {Port{noise(128, 6)}, Port{sc}}, out = mono_ports(1, 128);
  runner.run(*p, shared, 128, in, out);
  // A 0 dB shelf with no dynamics yet: the sidechain itself.
  for (size_t i = 0; i < 128; ++i) ASSERT_NEAR(out[0][0][i], sc[i], 1e-5f) << i;
  // The band switched off: the raw sidechain (the listen test needs Dyn and
  // Dyn Source only).
  set_param_from_host(v, pid::of(pid::kOn, 4), 0);
  shared.change_counter.fetch_add(1);
  runner.run(*p, shared, 128, in, out);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(out[0][0][i], sc[i]) << i;
}

struct PortCase {
  const char* what;
  std::vector<uint32_t> in_channels;   // channel count per input port
  std::vector<uint32_t> out_channels;  // per output port
  bool sidechain_band;
};

// Layouts a host should not hand over still give finite output (silence for
// missing inputs), never a crash, and leave no output channel unwritten.
TEST(EqProcessor, OddPortListsAreHandledSafely) {
  const PortCase cases[] = {
      {"mono without input", {}, {1}, false},
      {"stereo with one input port", {1}, {1, 1}, false},
      {"one sidechain port in stereo", {1, 1, 1}, {1, 1}, true},
      {"channelless sidechain port", {1, 0}, {1}, true},
      {"channelless input port", {0, 1}, {1, 1}, false},
      {"channelless first output", {1, 1}, {0, 1}, false},
      {"no ports at all", {}, {}, true},
      {"a stereo port where mono was declared", {2}, {2}, false},
      {"extra output ports", {1, 1}, {1, 1, 2}, false},
  };
  for (const PortCase& c : cases) {
    EqShared shared;
    ParamStore& v = shared.params;
    set_param_from_host(v, pid::of(pid::kOn, 0), 1);
    set_param_from_host(v, pid::gain(0), 6);
    if (c.sidechain_band) {
      set_param_from_host(v, pid::of(pid::kDyn, 0), 1);
      set_param_from_host(v, pid::of(pid::kDynSource, 0), 1);
    }
    shared.change_counter.fetch_add(1);
    for (const double mode : {0.0, 1.0, 2.0}) {
      set_param_from_host(v, pid::kProcessingMode, mode);
      shared.change_counter.fetch_add(1);
      auto p = eq_new_processor(kRate, 64);
      BlockRunner runner;
      std::vector<Port> in, out;
      for (uint32_t ch : c.in_channels) in.push_back(Port(ch, std::vector<float>(64, 0.25f)));
      for (uint32_t ch : c.out_channels) out.push_back(Port(ch, std::vector<float>(64, 12345.0f)));
      for (int block = 0; block < 80; ++block) runner.run(*p, shared, 64, in, out);
      for (size_t port = 0; port < out.size(); ++port) {
        for (size_t ch = 0; ch < out[port].size(); ++ch) {
          for (float s : out[port][ch]) {
            ASSERT_TRUE(std::isfinite(s)) << c.what;
            ASSERT_NE(s, 12345.0f) << c.what << ": port " << port << " channel " << ch << " left unwritten";
          }
        }
      }
    }
  }
}

TEST(EqProcessor, HostBlocksLongerThanPromisedAreProcessedInPieces) {
  EqShared shared;
  set_param_from_host(shared.params, pid::of(pid::kOn, 0), 1);
  set_param_from_host(shared.params, pid::gain(0), 6);
  auto p = eq_new_processor(kRate, 64);
  auto q = eq_new_processor(kRate, 1024);
  EqShared twin;
  set_param_from_host(twin.params, pid::of(pid::kOn, 0), 1);
  set_param_from_host(twin.params, pid::gain(0), 6);
  BlockRunner a, b;
  const std::vector<float> x = noise(1000, 9);
  std::vector<Port> in = {Port{x}}, out = mono_ports(1, 1000), in2 = in, out2 = mono_ports(1, 1000);
  a.run(*p, shared, 1000, in, out);
  EXPECT_EQ(a.allocations(), 0u);
  b.run(*q, twin, 1000, in2, out2);
  // Pieces of 64 cut the 32-sample update grid at the same places.
  for (size_t i = 0; i < 1000; ++i) ASSERT_NEAR(out[0][0][i], out2[0][0][i], 1e-6f) << i;
}

}  // namespace
}  // namespace orvane::equalizer

namespace orvane::equalizer {
namespace {

// Non-numbers in the host's audio never reach a filter; a cascade driven past
// the range of floats leaves silence for that block, never NaN, and the
// engine plays on afterwards.
TEST(EqProcessor, NoNonFiniteSampleEverLeaves) {
  for (const double mode : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(mode);
    EqShared shared;
    ParamStore& v = shared.params;
    set_param_from_host(v, pid::kProcessingMode, mode);
    set_param_from_host(v, pid::of(pid::kOn, 0), 1);
    set_param_from_host(v, pid::of(pid::kDyn, 0), 1);
    set_param_from_host(v, pid::of(pid::kDynSource, 0), 1);  // a spectral bell on the sidechain
    shared.change_counter.fetch_add(1);
    auto p = eq_new_processor(kRate, 256);
    BlockRunner runner;
    auto finite = [](const std::vector<Port>& out) {
      for (const Port& port : out)
        for (float s : port[0])
          if (!std::isfinite(s)) return false;
      return true;
    };
    std::vector<float> poisoned = noise(256, 1);
    poisoned[3] = std::nanf("");
    poisoned[100] = INFINITY;
    poisoned[200] = -INFINITY;
    for (int block = 0; block < 60; ++block) {
      std::vector<Port> in = {Port{poisoned}, Port{poisoned}}, out = mono_ports(1, 256);
      runner.run(*p, shared, 256, in, out);
      ASSERT_TRUE(finite(out)) << "block " << block;
    }
    // Two high-passes of eight stages at Q 24 on one corner: hundreds of dB.
    for (const uint32_t b : {1u, 2u}) {
      set_param_from_host(v, pid::of(pid::kOn, b), 1);
      set_param_from_host(v, pid::of(pid::kType, b), 2);
      set_param_from_host(v, pid::of(pid::kSlope, b), 3);
      set_param_from_host(v, pid::q(b), 24);
      set_param_from_host(v, pid::freq(b), 2500);
    }
    shared.change_counter.fetch_add(1);
    for (int block = 0; block < 60; ++block) {
      std::vector<Port> in = {Port{noise(256, 50 + block)}, Port{noise(256, 90 + block)}}, out = mono_ports(1, 256);
      runner.run(*p, shared, 256, in, out);
      ASSERT_TRUE(finite(out)) << "block " << block;
    }
    // Back to sane settings: the engine plays again.
    for (const uint32_t b : {1u, 2u}) set_param_from_host(v, pid::of(pid::kOn, b), 0);
    shared.change_counter.fetch_add(1);
    float peak = 0.0f;
    for (int block = 0; block < 60; ++block) {
      std::vector<Port> in = {Port{noise(256, 150 + block)}, Port{noise(256, 190 + block)}}, out = mono_ports(1, 256);
      runner.run(*p, shared, 256, in, out);
      ASSERT_TRUE(finite(out));
      for (float s : out[0][0]) peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.1f);
  }
}

}  // namespace
}  // namespace orvane::equalizer

namespace orvane::equalizer {
namespace {

// The host's reset clears what runs (filters, rings, histories, glides) and
// keeps what is set (targets, coefficients, kernel); it owes no refresh.
TEST(EqProcessor, ResetClearsTheRunningStateAndKeepsTheSettings) {
  EqShared shared;
  ParamStore& v = shared.params;
  set_param_from_host(v, pid::kProcessingMode, 2);
  set_param_from_host(v, pid::of(pid::kOn, 0), 1);
  set_param_from_host(v, pid::gain(0), 6);
  auto p = eq_new_processor(kRate, 512);
  BlockRunner runner;
  for (int block = 0; block < 20; ++block) {
    std::vector<Port> in = {Port{noise(512, block)}}, out = mono_ports(1, 512);
    runner.run(*p, shared, 512, in, out);
  }
  set_param_from_host(v, pid::freq(0), 3000);  // a glide under way
  shared.change_counter.fetch_add(1);
  std::vector<Port> in = {Port{noise(512, 99)}}, out = mono_ports(1, 512);
  runner.run(*p, shared, 512, in, out);
  ASSERT_NE(p->bank.bands[0].freq, 3000.0f);
  const uint64_t seen = p->seen_change_counter;
  const auto kernel = std::vector<std::complex<float>>(p->linear_phase.kernel_spectrum().begin(),
                                                       p->linear_phase.kernel_spectrum().end());
  eq_reset_processor(*p);
  const EqBand& band = p->bank.bands[0];
  EXPECT_EQ(band.freq, 3000.0f);
  EXPECT_EQ(band.target_gain, 6.0f);
  EXPECT_EQ(band.envelope, 0.0f);
  EXPECT_EQ(band.sections_a.sections[0].y1, 0.0f);
  EXPECT_EQ(p->linear_phase.write_pos(), 0u);
  EXPECT_EQ(p->spectral.write_pos(), 0u);
  EXPECT_EQ(p->seen_change_counter, seen);
  EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), p->linear_phase.kernel_spectrum().begin()));
  // Silence in, silence out: nothing of the audio before the reset remains.
  for (int block = 0; block < 10; ++block) {
    std::vector<Port> quiet = mono_ports(1, 512), o = mono_ports(1, 512, 1.0f);
    runner.run(*p, shared, 512, quiet, o);
    for (float s : o[0][0]) ASSERT_EQ(s, 0.0f) << block;
  }
}

}  // namespace
}  // namespace orvane::equalizer
