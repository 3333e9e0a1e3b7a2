// Every plug-in of the real orvane.clap when a host sends blocks longer than it
// promised at activate: after activating for 64 frames, blocks of 65, 1024 and
// 4096 frames carrying thousands of note events (instruments) or notes and
// automation (effects) neither allocate nor free on the audio thread, and
// sound exactly as the same audio and events cut into 64-frame blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kModulePath = ORVANE_MODULE_PATH;
constexpr uint32_t kMaxFrames = 64;
constexpr double kRate = 48000.0;

struct Row {
  const char* key;
  bool instrument;
  // Parameter values set at the session's first frame.
  std::vector<std::pair<clap_id, double>> setup = {};
  // Largest difference allowed between the whole blocks and their pieces.
  float tolerance = 0.0f;
};

// Factory order. Cut at the same frames, each piece runs the arithmetic the
// host's own short block would, so the engines are compared bit for bit. Two
// draw from the audio thread's random generator, which differs between the
// two sessions' threads: the synthesizer's oscillators start each note at
// phase zero instead of a random phase, and the de-esser's dither (around
// 1e-8) is allowed for.
const Row kRows[] = {
    {"equalizer", false},
    {"compressor", false},
    {"limiter", false},
    {"saturator", false},
    {"drums", true},
    {"modeler", false},
    {"reverb", false},
    {"delay", false},
    {"deesser", false, {}, 1e-6f},
    {"stereo", false},
    {"kick", true},
    {"vumeter", false},
    {"synth", true, {{178, 1.0}, {179, 1.0}, {180, 1.0}}},
    {"tuner", false},
    {"wah", false},
    {"sampler", true},
    {"chorus", false},
    {"phaser", false},
    {"formant", false},
    {"flanger", false},
    {"vocoder", false},
    {"random", true},
};

// One event at a frame of the whole session.
struct TimedEvent {
  uint32_t frame;
  enum Kind { note_on, note_off, param } kind;
  int16_t key = 0;
  double value = 0.0;
  clap_id id = 0;
};

std::vector<clap_param_info_t> param_infos(const Instance& inst) {
  std::vector<clap_param_info_t> infos;
  const clap_plugin_params_t* params = inst.params();
  if (params == nullptr) return infos;
  for (uint32_t i = 0; i < params->count(inst.plugin()); ++i) {
    clap_param_info_t info{};
    if (params->get_info(inst.plugin(), i, &info)) infos.push_back(info);
  }
  return infos;
}

// `count` events spread over frames [from, from + frames): notes that start
// and end (every note-on is followed by its note-off), and for effects values
// for their automatable rows as well, sorted by frame.
void add_events(std::vector<TimedEvent>& out, uint32_t from, uint32_t frames, uint32_t count, bool instrument,
                const std::vector<clap_param_info_t>& infos, std::mt19937& rng) {
  std::vector<TimedEvent> events;
  std::uniform_int_distribution<int> key_dist(36, 96);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t frame = from + static_cast<uint32_t>(uint64_t{i} * frames / count);
    const bool automate = !instrument && !infos.empty() && i % 2 == 1;
    if (automate) {
      const clap_param_info_t& info = infos[(i / 2) % infos.size()];
      if ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) == 0) continue;
      double v = info.min_value + unit(rng) * (info.max_value - info.min_value);
      if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) v = std::round(v);
      events.push_back({frame, TimedEvent::param, 0, v, info.id});
    } else if (i % 4 < 2 || instrument) {
      const int16_t key = static_cast<int16_t>(key_dist(rng));
      events.push_back({frame, TimedEvent::note_on, key, 0.2 + 0.8 * unit(rng), 0});
      const uint32_t end = std::min(from + frames - 1, frame + static_cast<uint32_t>(unit(rng) * 200.0));
      events.push_back({end, TimedEvent::note_off, key, 0.0, 0});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
  out.insert(out.end(), events.begin(), events.end());
}

// What one session produced: each output channel over the whole session.
struct Rendered {
  std::vector<std::vector<float>> channels;
};

std::vector<uint32_t> port_shape(const Instance& inst, bool is_input) { return inst.port_shape(is_input); }

// Runs a fresh instance through host blocks of the given lengths, with the
// session's input (a different noise per channel) and its events placed in
// the blocks holding their frames; allocations after the first three blocks
// fail the test.
Rendered run_session(const Module& module, const Row& row, const std::vector<uint32_t>& blocks,
                     const std::vector<TimedEvent>& events) {
  Rendered rendered;
  Host host;
  auto inst = Instance::create(module, host, std::string("com.orvane.") + row.key);
  if (inst == nullptr || !inst->init()) {
    ADD_FAILURE() << "could not create " << row.key;
    return rendered;
  }
  const std::vector<uint32_t> in_shape = port_shape(*inst, true);
  const std::vector<uint32_t> out_shape = port_shape(*inst, false);
  EXPECT_TRUE(inst->activate(kRate, 1, kMaxFrames));
  EXPECT_TRUE(inst->start_processing());

  uint32_t total = 0;
  for (uint32_t b : blocks) total += b;
  size_t out_channels = 0;
  for (uint32_t c : out_shape) out_channels += c;
  rendered.channels.assign(out_channels, std::vector<float>(total, 0.0f));

  // Queues are built before any block runs: the host's allocations are not
  // the plug-in's.
  std::vector<std::unique_ptr<InputQueue>> queues;
  size_t next = 0;
  uint32_t start = 0;
  for (uint32_t frames : blocks) {
    auto q = std::make_unique<InputQueue>();
    for (; next < events.size() && events[next].frame < start + frames; ++next) {
      const TimedEvent& e = events[next];
      const uint32_t t = e.frame - start;
      switch (e.kind) {
        case TimedEvent::note_on: q->push(note_on_event(e.key, e.value, t)); break;
        case TimedEvent::note_off: q->push(note_off_event(e.key, 0.0, t)); break;
        case TimedEvent::param: q->push(param_value_event(e.id, e.value, t)); break;
      }
    }
    queues.push_back(std::move(q));
    start += frames;
  }
  EXPECT_EQ(next, events.size());

  inst->expect_no_alloc_after_warmup(3);
  start = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const uint32_t frames = blocks[b];
    std::vector<Channels> in;
    uint32_t noise_channel = 0;
    for (uint32_t channels : in_shape) {
      Channels port(channels, std::vector<float>(frames));
      for (auto& ch : port) {
        for (uint32_t i = 0; i < frames; ++i) {
          // A fixed noise per channel, the same whatever the cut.
          uint32_t x = (start + i) * 2654435761u + (noise_channel + 1) * 40503u;
          x ^= x >> 15;
          x *= 2246822519u;
          x ^= x >> 13;
          ch[i] = 0.5f * (static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f);
        }
        ++noise_channel;
      }
      in.push_back(std::move(port));
    }
    std::vector<Channels> out;
    for (uint32_t channels : out_shape) out.emplace_back(channels, std::vector<float>(frames, 0.0f));
    OutputQueue out_events;
    EXPECT_NE(inst->process_block(frames, in, out, queues[b].get(), &out_events), CLAP_PROCESS_ERROR);
    size_t channel = 0;
    for (const Channels& port : out)
      for (const auto& ch : port) std::copy_n(ch.begin(), frames, rendered.channels[channel++].begin() + start);
    start += frames;
  }
  inst->stop_alloc_check();
  inst->stop_processing();
  inst->deactivate();
  inst->pump_main_thread();
  return rendered;
}

// Whole host blocks as given, and the same frames cut into blocks of at most
// kMaxFrames.
std::vector<uint32_t> cut(const std::vector<uint32_t>& blocks) {
  std::vector<uint32_t> pieces;
  for (uint32_t b : blocks)
    for (uint32_t at = 0; at < b; at += kMaxFrames) pieces.push_back(std::min(kMaxFrames, b - at));
  return pieces;
}

TEST(LongBlocks, EveryPluginRendersLongBlocksAsTheirPiecesWithoutAllocating) {
  auto loaded = Module::load(kModulePath);
  ASSERT_TRUE(loaded) << loaded.error();
  const std::unique_ptr<Module> module = std::move(*loaded);

  // Three warm-up blocks of the promised length, the long ones, one more.
  const std::vector<uint32_t> blocks = {64, 64, 64, 65, 1024, 4096, 64};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.key);
    std::vector<clap_param_info_t> infos;
    {
      Host host;
      auto probe = Instance::create(*module, host, std::string("com.orvane.") + row.key);
      ASSERT_NE(probe, nullptr);
      ASSERT_TRUE(probe->init());
      infos = param_infos(*probe);
    }
    std::mt19937 rng(7);
    std::vector<TimedEvent> events;
    for (const auto& [id, v] : row.setup) events.push_back({0, TimedEvent::param, 0, v, id});
    add_events(events, 0, 64, 8, row.instrument, infos, rng);
    add_events(events, 192, 65, 600, row.instrument, infos, rng);
    add_events(events, 257, 1024, 3000, row.instrument, infos, rng);
    add_events(events, 1281, 4096, 3000, row.instrument, infos, rng);
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });

    const Rendered whole = run_session(*module, row, blocks, events);
    const Rendered pieces = run_session(*module, row, cut(blocks), events);
    ASSERT_EQ(whole.channels.size(), pieces.channels.size());
    for (size_t c = 0; c < whole.channels.size(); ++c) {
      const std::vector<float>& a = whole.channels[c];
      const std::vector<float>& b = pieces.channels[c];
      const auto diff = std::mismatch(a.begin(), a.end(), b.begin(),
                                      [&](float x, float y) { return x == y || std::fabs(x - y) <= row.tolerance; });
      if (diff.first != a.end()) {
        const size_t at = static_cast<size_t>(diff.first - a.begin());
        ADD_FAILURE() << "output channel " << c << " differs first at frame " << at << ": " << a[at] << " vs " << b[at];
      }
    }
  }
}

// One block of the promised length holding 3,000 events: 2,999 MIDI
// controller messages no engine listens to, then a note-on at frame 10. The
// note must not be lost to the flood: every instrument sounds exactly as it
// does with the note alone, without allocating.
TEST(LongBlocks, AnEventFloodInOneBlockLosesNoEvent) {
  auto loaded = Module::load(kModulePath);
  ASSERT_TRUE(loaded) << loaded.error();
  const std::unique_ptr<Module> module = std::move(*loaded);
  for (const Row& row : kRows) {
    if (!row.instrument) continue;
    SCOPED_TRACE(row.key);
    std::vector<std::vector<float>> outputs[2];
    for (const bool flood : {true, false}) {
      Host host;
      auto inst = Instance::create(*module, host, std::string("com.orvane.") + row.key);
      ASSERT_NE(inst, nullptr);
      ASSERT_TRUE(inst->init());
      ASSERT_TRUE(inst->activate(kRate, 1, kMaxFrames));
      ASSERT_TRUE(inst->start_processing());
      const std::vector<uint32_t> out_shape = port_shape(*inst, false);
      InputQueue events;
      if (flood)
        for (int i = 0; i < 2999; ++i)
          events.push(midi_event(0xB0, static_cast<uint8_t>(20 + i % 10), static_cast<uint8_t>(i % 128), 0));
      events.push(note_on_event(60, 0.9, 10));
      InputQueue setup;
      for (const auto& [id, v] : row.setup) setup.push(param_value_event(id, v, 0));
      InputQueue none;
      inst->expect_no_alloc_after_warmup(1);
      std::vector<Channels> in;
      for (uint32_t channels : port_shape(*inst, true)) in.emplace_back(channels, std::vector<float>(kMaxFrames));
      for (int b = 0; b < 8; ++b) {
        std::vector<Channels> out;
        for (uint32_t channels : out_shape) out.emplace_back(channels, std::vector<float>(kMaxFrames, 0.0f));
        inst->process_block(kMaxFrames, in, out, b == 0 ? &setup : b == 1 ? &events : &none);
        for (const Channels& port : out)
          for (const auto& ch : port) outputs[flood ? 0 : 1].push_back(ch);
      }
      inst->stop_alloc_check();
      inst->stop_processing();
      inst->deactivate();
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "the flood changed what the note plays";
    if (std::string_view(row.key) == "synth") {
      bool sounded = false;
      for (const auto& ch : outputs[1]) sounded |= std::any_of(ch.begin(), ch.end(), [](float x) { return x != 0.0f; });
      EXPECT_TRUE(sounded) << "the note never sounded";
    }
  }
}

}  // namespace
}  // namespace orvane::testhost
