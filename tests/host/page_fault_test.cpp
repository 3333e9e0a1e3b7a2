// Page faults on the audio thread after activation, for every plug-in of the
// real orvane.clap. A page the processor first touches inside `process` costs
// a trip into the kernel (and a cleared page) in the middle of a block: a
// delay whose lines are first written as they fill pays that for as long as
// the lines take to fill. Activation has to leave every page the audio thread
// will use resident, so the first second of audio after it takes no fault.
//
// What the count may not include is what a host pays once, not after each
// activation: the module's code pages the first time any instance runs them,
// and the stack and thread-local storage of an audio thread that has never
// run a plug-in. So a first instance of the same plug-in plays the same second
// of audio on the same audio thread before the measured one is created (two
// instances on one host's audio thread, as a DAW runs a track's plug-ins).
// The first instance stays alive, so none of its memory can be handed to the
// measured one; nor can the measured instance's first processor's memory be
// handed to its second, which is held until the instance is destroyed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "host/plugin_ids.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
// A little over one second.
constexpr int kBlocks = 94;

std::vector<Channels> make_ports(const Instance& inst, bool is_input) {
  std::vector<Channels> ports;
  const clap_plugin_audio_ports_t* ap = inst.audio_ports();
  if (ap == nullptr) return ports;
  const uint32_t n = ap->count(inst.plugin(), is_input);
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info{};
    const uint32_t channels = ap->get(inst.plugin(), i, is_input, &info) ? info.channel_count : 1;
    ports.emplace_back(channels, std::vector<float>(kBlock, 0.0f));
  }
  return ports;
}

bool takes_notes(const Instance& inst) {
  const clap_plugin_note_ports_t* np = inst.note_ports();
  return np != nullptr && np->count(inst.plugin(), true) > 0;
}

// Plays one second into a started instance: a stereo sine at every input
// channel and, for a plug-in that takes notes, a chord held from the first
// block. Returns the page faults the audio thread took inside `process`,
// summed over the blocks, and the first block that took any (or -1).
struct Faults {
  uint64_t total = 0;
  int first_block = -1;
};

Faults play_one_second(Instance& inst) {
  std::vector<Channels> in = make_ports(inst, true);
  std::vector<Channels> out = make_ports(inst, false);
  const bool notes = takes_notes(inst);
  Faults faults;
  uint64_t frame = 0;
  for (int block = 0; block < kBlocks; ++block) {
    for (Channels& port : in)
      for (size_t c = 0; c < port.size(); ++c)
        for (uint32_t i = 0; i < kBlock; ++i)
          port[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * c) *
                                                          static_cast<double>(frame + i) / kRate));
    frame += kBlock;
    InputQueue events;
    if (notes && block == 0)
      for (const int16_t key : {36, 48, 60, 64, 67}) events.push(note_on_event(key, 0.8, 0));
    OutputQueue out_events;
    inst.process_block(kBlock, in, out, &events, &out_events);
    if (inst.last_page_faults() > 0 && faults.first_block < 0) faults.first_block = block;
    faults.total += inst.last_page_faults();
  }
  return faults;
}

class PageFaultTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PageFaultTest, FirstSecondAfterActivationTakesNoPageFault) {
  auto loaded = Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(loaded) << loaded.error();
  const Module& module = **loaded;

  // The first instance: its second of audio brings in the module's code and
  // the audio thread's stack.
  Host host;
  auto first = Instance::create(module, host, GetParam());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->init());
  ASSERT_TRUE(first->activate(kRate, 1, kBlock));
  ASSERT_TRUE(first->start_processing());
  play_one_second(*first);
  first->stop_processing();

  auto inst = Instance::create(module, host, GetParam());
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  // Twice: the second activation's processor is new memory too, while the
  // first one's stays held until the instance is destroyed.
  for (int activation = 0; activation < 2; ++activation) {
    SCOPED_TRACE(::testing::Message() << "activation " << activation + 1);
    ASSERT_TRUE(inst->activate(kRate, 1, kBlock));
    ASSERT_TRUE(inst->start_processing());
    const Faults faults = play_one_second(*inst);
    EXPECT_EQ(faults.total, 0u) << "first in block " << faults.first_block;
    inst->stop_processing();
    inst->deactivate();
  }
  inst->pump_main_thread();
  first->pump_main_thread();
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PageFaultTest, ::testing::ValuesIn(all_plugin_ids()), plugin_id_name);

}  // namespace
}  // namespace orvane::testhost
