// The compressor's process body on its own processor and shared state: the
// parameter intake and its change-counter gate, the port layouts, levels,
// spectrum publication, reset and what odd blocks leave.
#include "plugins/compressor/processor.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "common/framework/billboard.h"
#include "host/alloc_watch.h"
#include "host/event_queues.h"
#include "host/host.h"

namespace orvane::compressor {
namespace {

using testhost::InputQueue;
using testhost::OutputQueue;
using testhost::param_value_event;

constexpr uint32_t kMaxFrames = 512;

// One port as the host hands it over: its channels' samples.
using Port = std::vector<std::vector<float>>;

class CompressorBlocks : public ::testing::Test {
 protected:
  void SetUp() override { build(48000.0); }
  void build(double rate) {
    shared = std::make_unique<CompressorShared>();
    shared->params.sample_rate.store(rate);
    proc = compressor_new_processor(rate, kMaxFrames);
  }

  // The host's records of one block over the given ports.
  struct Block {
    std::vector<std::vector<float*>> in_ptrs, out_ptrs;
    std::vector<clap_audio_buffer_t> ins, outs;
    clap_process_t p{};
  };
  std::unique_ptr<Block> block(std::vector<Port>& in, std::vector<Port>& out, uint32_t frames,
                               const InputQueue* events = nullptr) {
    auto b = std::make_unique<Block>();
    auto wrap = [](std::vector<Port>& ports, std::vector<std::vector<float*>>& ptrs,
                   std::vector<clap_audio_buffer_t>& bufs) {
      for (Port& port : ports) {
        ptrs.emplace_back();
        for (auto& ch : port) ptrs.back().push_back(ch.data());
      }
      for (size_t i = 0; i < ports.size(); ++i) {
        bufs.push_back(clap_audio_buffer_t{ptrs[i].empty() ? nullptr : ptrs[i].data(), nullptr,
                                           static_cast<uint32_t>(ptrs[i].size()), 0, 0});
      }
    };
    wrap(in, b->in_ptrs, b->ins);
    wrap(out, b->out_ptrs, b->outs);
    b->p.frames_count = frames;
    b->p.audio_inputs = b->ins.data();
    b->p.audio_inputs_count = static_cast<uint32_t>(b->ins.size());
    b->p.audio_outputs = b->outs.data();
    b->p.audio_outputs_count = static_cast<uint32_t>(b->outs.size());
    b->p.in_events = (events != nullptr ? *events : empty).clap();
    b->p.out_events = discard.clap();
    return b;
  }
  // Runs one block over the given ports; outputs are filled with 9 first.
  void run(std::vector<Port>& in, std::vector<Port>& out, uint32_t frames, const InputQueue* events = nullptr) {
    for (Port& port : out)
      for (auto& ch : port) std::fill(ch.begin(), ch.end(), 9.0f);
    const auto b = block(in, out, frames, events);
    process_block(*proc, *shared, clap::Process(&b->p));
  }
  // A block of silence on the stereo layout, for parameter tests.
  void run_events(const InputQueue& events) {
    std::vector<Port> in = ports(2, 1, 0.0f), out = ports(2, 1, 0.0f);
    run(in, out, 64, &events);
  }
  static std::vector<Port> ports(size_t count, size_t channels, float fill, size_t frames = kMaxFrames) {
    return std::vector<Port>(count, Port(channels, std::vector<float>(frames, fill)));
  }

  std::unique_ptr<CompressorShared> shared;
  std::unique_ptr<CompressorProcessor> proc;
  InputQueue empty;
  OutputQueue discard;
};

// ---- parameter intake and the change-counter gate ------------------------------------

TEST_F(CompressorBlocks, FirstBlockConvertsEveryValue) {
  // Stored behind the gate's back, with no count: only a full conversion
  // can bring it to the DSP.
  shared->params.store_raw(kInputGain, -20.0);
  run_events(empty);
  EXPECT_NEAR(proc->dsp.input_gain, 0.1f, 1e-7f);
  // A second processor (a reactivation) converts everything again.
  shared->params.store_raw(kInputGain, -40.0);
  proc = compressor_new_processor(48000.0, kMaxFrames);
  run_events(empty);
  EXPECT_NEAR(proc->dsp.input_gain, 0.01f, 1e-8f);
}

// 32 value events are converted from the block's records; a 33rd makes the
// gate convert everything, which also brings a value stored uncounted.
TEST_F(CompressorBlocks, ThirtyTwoRecordsOrEverything) {
  run_events(empty);
  for (const int events : {32, 33}) {
    SCOPED_TRACE(events);
    shared->params.store_raw(kOutputGain, -20.0);  // uncounted
    InputQueue q;
    for (int i = 0; i < events; ++i) q.push(param_value_event(kBandIds[0][0], -30.0 + i));
    run_events(q);
    EXPECT_EQ(proc->dsp.bands[0].threshold_db, -30.0f + events - 1);
    EXPECT_NEAR(proc->dsp.output_gain, events == 32 ? 1.0f : 0.1f, 1e-6f);
    shared->params.store_raw(kOutputGain, 0.0);
    InputQueue again;
    again.push(param_value_event(kOutputGain, 0.0));
    run_events(again);
  }
}

// An editor edit counts a change the host's records do not carry: the next
// block converts everything, so it arrives while the host automates another
// parameter.
TEST_F(CompressorBlocks, EditorEditArrivesWhileTheHostAutomates) {
  run_events(empty);
  compressor_set_param_from_gui(*shared, kDryGain, 0.25);
  InputQueue q;
  q.push(param_value_event(kBandIds[1][0], -10.0));
  run_events(q);
  EXPECT_EQ(proc->dsp.dry_gain, 0.25f);
  EXPECT_EQ(proc->dsp.bands[1].threshold_db, -10.0f);
  // And the host hears of the edit from that block.
  const auto sent = discard.param_values();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param_id, kDryGain);
  EXPECT_EQ(sent[0].value, 0.25);
}

TEST_F(CompressorBlocks, HostGestureHoldsOffItsParameterOnly) {
  run_events(empty);
  InputQueue q;
  q.push(testhost::gesture_begin_event(kWetGain));
  q.push(param_value_event(kWetGain, 0.5));
  q.push(param_value_event(kDryGain, 0.5));
  run_events(q);
  EXPECT_EQ(proc->dsp.wet_gain, 1.0f);
  EXPECT_EQ(proc->dsp.dry_gain, 0.5f);
  InputQueue end;
  end.push(testhost::gesture_end_event(kWetGain));
  end.push(param_value_event(kWetGain, 0.5));
  run_events(end);
  EXPECT_EQ(proc->dsp.wet_gain, 0.5f);
}

// Split parameters overlap: the DSP always holds the five values sorted.
TEST_F(CompressorBlocks, SplitsJoinTheOthersInOrder) {
  run_events(empty);
  InputQueue q;
  q.push(param_value_event(kSplitIds[3], 100.0));  // "Split 4" below "Split 1"
  run_events(q);
  EXPECT_EQ(proc->dsp.splits(), (std::array<float, 5>{100, 120, 1000, 6000, 14000}));
  InputQueue raise;
  raise.push(param_value_event(kSplitIds[1], 3000.0));
  run_events(raise);
  EXPECT_EQ(proc->dsp.splits(), (std::array<float, 5>{100, 120, 3000, 6000, 14000}));
}

struct ConversionCase {
  double rate;
  uint32_t id;
  double value;
};

TEST_F(CompressorBlocks, ConversionsAtTheirLimits) {
  // "Split 5" at 20 kHz sits at 0.45 of 44.1 kHz.
  build(44100.0);
  InputQueue q;
  q.push(param_value_event(kSplitIds[4], 20000.0));
  q.push(param_value_event(kLookahead, 20.0));
  run_events(q);
  EXPECT_EQ(proc->dsp.splits()[4], 19845.0f);
  EXPECT_EQ(proc->dsp.lookahead(), 882u);
  build(48000.0);
  InputQueue q48;
  q48.push(param_value_event(kLookahead, 20.0));
  q48.push(param_value_event(kBandIds[2][2], 0.0));  // attack 0: instant
  run_events(q48);
  EXPECT_EQ(proc->dsp.lookahead(), 960u);
  EXPECT_EQ(proc->dsp.bands[2].attack_coeff, 1.0f);
  // Values the host cannot send, converted directly.
  for (const double v : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    apply_param(*proc, kBandCountId, v);
    EXPECT_EQ(proc->dsp.band_count, 1u) << v;
  }
  apply_param(*proc, kBandCountId, 9.0);
  EXPECT_EQ(proc->dsp.band_count, 6u);
  apply_param(*proc, kScBoost, -2.0);
  EXPECT_EQ(proc->dsp.sc_boost, 0u);
  apply_param(*proc, kWetGain, 4.0);
  EXPECT_EQ(proc->dsp.wet_gain, 1.0f);
}

// ---- layouts, levels and spectra --------------------------------------------------

std::vector<float> sine(size_t n, double hz, double amplitude, double phase = 0.0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0 + phase));
  return v;
}

TEST_F(CompressorBlocks, BypassPassesStereoThroughAndMetersIt) {
  InputQueue q;
  q.push(param_value_event(kBypass, 1.0));
  q.push(param_value_event(kChannels, 2.0));
  std::vector<Port> in = {Port{sine(kMaxFrames, 1000, 1.0, 0.5)}, Port{sine(kMaxFrames, 300, 0.5)}};
  in[0][0][17] = 1.0f;
  std::vector<Port> out = ports(2, 1, 0.0f);
  run(in, out, kMaxFrames, &q);
  EXPECT_EQ(out[0][0], in[0][0]);
  EXPECT_EQ(out[1][0], in[1][0]);
  EXPECT_EQ(shared->input_level_left.load(), 0.0f);
  EXPECT_EQ(shared->output_level_left.load(), 0.0f);
  EXPECT_NEAR(shared->input_level_right.load(), -6.02f, 0.01f);
  for (const CompressorBand& b : proc->dsp.bands) EXPECT_EQ(b.ms_env, 0.0f) << "the DSP advanced";
}

// Mono: one port each way; both DSP channels take the signal and the output
// is their mean, which for identical channels is either one.
TEST_F(CompressorBlocks, MonoIsTheMeanOfBothDspChannels) {
  InputQueue q;
  q.push(param_value_event(kBandCountId, 3.0));
  q.push(param_value_event(kBandIds[0][0], -40.0));
  const std::vector<float> x = sine(kMaxFrames * 10, 200, 0.5);
  CompressorProcessor twin(48000.0, kMaxFrames * 10);
  std::vector<Port> out = ports(1, 1, 0.0f);
  for (int b = 0; b < 10; ++b) {
    std::vector<Port> in = {Port{std::vector<float>(x.begin() + b * kMaxFrames, x.begin() + (b + 1) * kMaxFrames)}};
    run(in, out, kMaxFrames, b == 0 ? &q : nullptr);
    EXPECT_EQ(shared->input_level_right.load(), kSilenceDb);
    EXPECT_EQ(shared->output_level_right.load(), kSilenceDb);
  }
  // The same settings and signal through the DSP in stereo.
  apply_all_params(twin, shared->params);
  std::vector<float> l = x, r = x;
  twin.dsp.process(l, r);
  for (uint32_t i = 0; i < kMaxFrames; ++i) ASSERT_EQ(out[0][0][i], l[9 * kMaxFrames + i]) << i;
  // Ten blocks of 512 passed the 4800-sample interval: both spectra hold the
  // mono output.
  for (uint32_t i = 0; i < kSpectrumPoints; ++i)
    EXPECT_EQ(shared->spectrum_left[i].load(), shared->spectrum_right[i].load());
  EXPECT_GT(*std::max_element(proc->curve_left.begin(), proc->curve_left.end()), -40.0f);
}

// Two inputs and one output run the mono layout on input port 0.
TEST_F(CompressorBlocks, TwoInputsOneOutputIsMono) {
  std::vector<Port> in = {Port{std::vector<float>(kMaxFrames, 0.25f)}, Port{std::vector<float>(kMaxFrames, 0.75f)}};
  std::vector<Port> out = ports(1, 1, 0.0f);
  InputQueue q;
  q.push(param_value_event(kBypass, 1.0));
  run(in, out, kMaxFrames, &q);
  EXPECT_EQ(out[0][0], in[0][0]);
  EXPECT_NEAR(shared->input_level_left.load(), -12.04f, 0.01f);
}

// Blocks without ports, or whose first port has no channels, touch no audio
// and no level but still take their parameters and count their samples;
// a second port without channels leaves the mono layout on the first.
TEST_F(CompressorBlocks, MissingOrChannellessPortsTouchNothing) {
  struct Case {
    const char* what;
    std::vector<size_t> in_channels, out_channels;
    bool processes;
  };
  const Case cases[] = {
      {"no ports", {}, {}, false},
      {"no output", {1, 1}, {}, false},
      {"no input", {}, {1, 1}, false},
      {"first input without channels", {0, 1}, {1, 1}, false},
      {"first output without channels", {1, 1}, {0, 1}, false},
      {"second input without channels", {1, 0}, {1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(48000.0);
    std::vector<Port> in, out;
    for (size_t ch : c.in_channels) in.emplace_back(ch, std::vector<float>(kMaxFrames, 0.5f));
    for (size_t ch : c.out_channels) out.emplace_back(ch, std::vector<float>(kMaxFrames, 0.0f));
    InputQueue q;
    q.push(param_value_event(kOutputGain, -6.0));
    run(in, out, kMaxFrames, &q);
    EXPECT_NEAR(proc->dsp.output_gain, 0.501f, 0.001f) << "the parameters still apply";
    EXPECT_EQ(proc->samples_since_publish, kMaxFrames);
    if (c.processes) {
      EXPECT_NEAR(out[0][0][100], 0.25f, 0.01f);
      EXPECT_EQ(out[1][0][100], 9.0f) << "the layout is mono";
    } else {
      for (const Port& port : out)
        for (const auto& ch : port) EXPECT_EQ(ch[100], 9.0f);
      EXPECT_EQ(shared->input_level_left.load(), kSilenceDb);
      EXPECT_EQ(shared->output_level_left.load(), kSilenceDb);
    }
  }
}

TEST_F(CompressorBlocks, LevelsReadSilenceAndCapAtTwentyDecibels) {
  std::vector<Port> in = ports(2, 1, 0.0f);
  in[1][0][3] = 40.0f;  // +32 dBFS
  std::vector<Port> out = ports(2, 1, 0.0f);
  InputQueue q;
  q.push(param_value_event(kChannels, 2.0));
  run(in, out, kMaxFrames, &q);
  EXPECT_EQ(shared->input_level_left.load(), kSilenceDb);
  EXPECT_EQ(shared->output_level_left.load(), kSilenceDb);
  EXPECT_EQ(shared->input_level_right.load(), 20.0f);
  // A block of no frames reads silence.
  run(in, out, 0);
  EXPECT_EQ(shared->input_level_right.load(), kSilenceDb);
}

// At 48 kHz and 512 frames the spectra are published on the 10th block,
// then 10 blocks later: the count restarts at 0, not at the remainder.
TEST_F(CompressorBlocks, SpectraEveryTenthOfASecond) {
  std::vector<Port> out = ports(2, 1, 0.0f);
  std::vector<int> published;
  for (int block = 1; block <= 25; ++block) {
    std::vector<Port> in = {Port{sine(kMaxFrames, 1000, 0.5)}, Port{sine(kMaxFrames, 1000, 0.5)}};
    const float before = shared->spectrum_left[100].load();
    shared->spectrum_left[100].store(1234.0f);
    run(in, out, kMaxFrames);
    if (shared->spectrum_left[100].load() != 1234.0f)
      published.push_back(block);
    else
      shared->spectrum_left[100].store(before);
  }
  EXPECT_EQ(published, (std::vector<int>{10, 20}));
}

TEST_F(CompressorBlocks, ResetClearsTheDspAndTheAnalysersButKeepsTheGate) {
  InputQueue q;
  q.push(param_value_event(kBandCountId, 4.0));
  q.push(param_value_event(kLookahead, 5.0));
  for (int b = 0; b < 12; ++b) {
    std::vector<Port> in = {Port{sine(kMaxFrames, 80, 0.9)}, Port{sine(kMaxFrames, 90, 0.9)}};
    std::vector<Port> out = ports(2, 1, 0.0f);
    run(in, out, kMaxFrames, b == 0 ? &q : nullptr);
  }
  const uint64_t counter = proc->last_change_counter;
  compressor_reset(*proc);
  EXPECT_EQ(proc->samples_since_publish, 0u);
  EXPECT_EQ(proc->last_change_counter, counter);
  for (float v : proc->curve_left) EXPECT_EQ(v, kSilenceDb);
  EXPECT_EQ(proc->analyzer_left.write_pos(), 0u);
  EXPECT_EQ(proc->dsp.lookahead(), 240u) << "settings stay";
  // Silence in, silence out.
  std::vector<Port> in = ports(2, 1, 0.0f), out = ports(2, 1, 0.0f);
  run(in, out, kMaxFrames);
  for (const Port& port : out)
    for (float v : port[0]) ASSERT_EQ(v, 0.0f);
}

// A NaN or infinite input sample is heard as silence: the output after it
// stays finite.
TEST_F(CompressorBlocks, NonFiniteInputDoesNotPoisonTheFilters) {
  InputQueue q;
  q.push(param_value_event(kBandCountId, 6.0));
  q.push(param_value_event(kDryGain, 0.5));
  for (int b = 0; b < 4; ++b) {
    std::vector<Port> in = {Port{sine(kMaxFrames, 440, 0.5)}, Port{sine(kMaxFrames, 440, 0.5)}};
    if (b == 1) {
      in[0][0][5] = std::numeric_limits<float>::quiet_NaN();
      in[1][0][9] = std::numeric_limits<float>::infinity();
    }
    std::vector<Port> out = ports(2, 1, 0.0f);
    run(in, out, kMaxFrames, b == 0 ? &q : nullptr);
    for (const Port& port : out)
      for (float v : port[0]) ASSERT_TRUE(std::isfinite(v)) << "block " << b;
  }
}

// A block of the announced length allocates nothing, whatever the settings,
// the first one included (longer host blocks reach the processor in pieces of
// that length; the module's long-block test covers them).
TEST_F(CompressorBlocks, BlocksOfTheAnnouncedLengthNeverAllocate) {
  std::vector<Port> in = ports(2, 1, 0.1f, kMaxFrames), out = ports(2, 1, 0.0f, kMaxFrames);
  std::vector<InputQueue> queues(40);
  for (size_t i = 0; i < queues.size(); ++i) {
    queues[i].push(param_value_event(kSplitIds[i % 5], 20.0 + 997.0 * i));
    queues[i].push(param_value_event(kBandCountId, 1.0 + i % 6));
    queues[i].push(param_value_event(kTopology, i % 2));
    queues[i].push(param_value_event(kLookahead, 0.5 * i));
  }
  std::vector<std::unique_ptr<Block>> blocks;
  for (const InputQueue& q : queues) blocks.push_back(block(in, out, kMaxFrames, &q));
  testhost::AllocWatch::begin_counting();
  for (const auto& b : blocks) process_block(*proc, *shared, clap::Process(&b->p));
  EXPECT_EQ(testhost::AllocWatch::end_counting(), 0u);
}

}  // namespace
}  // namespace orvane::compressor

namespace orvane::compressor {
namespace {

// ---- band gain reductions on the billboard ---------------------------------------------

// With a slot of its own and a compressor editor asking, every block puts the
// running bands' gain reductions (dB, positive while turning down) on the
// board; a loud signal over a low threshold shows in them, silence does not.
// Without the request, or without the band-values content bit, nothing is
// written.
TEST_F(CompressorBlocks, BandGainReductionsReachTheBillboard) {
  const std::string name = "/orvane_compressor_bands_" + std::to_string(::getpid());
  ASSERT_TRUE(billboard_init(name).ok());
  const Billboard* board = billboard_attached();
  ASSERT_NE(board, nullptr);
  struct Case {
    const char* what;
    uint32_t content;
    bool requested;
    float amplitude;
    bool written;
    float least_reduction;  // of band 1, dB
  };
  const Case cases[] = {
      {"not asked for", kContentBandValues, false, 0.7f, false, 0.0f},
      {"no band-values content", kContentSpectrum, true, 0.7f, false, 0.0f},
      {"silence", kContentBandValues, true, 0.0f, true, 0.0f},
      {"a loud tone over -40 dB", kContentBandValues, true, 0.7f, true, 10.0f},
  };
  uint64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entry = billboard_claim_slot(board, ++id, 2, c.content, std::nullopt);
    ASSERT_TRUE(entry.has_value());
    if (c.requested) billboard_set_request_flags(board, kRequestBandValues);
    build(48000.0);
    proc = compressor_new_processor(48000.0, kMaxFrames, entry);
    InputQueue q;
    q.push(param_value_event(kBandCountId, 2.0));
    q.push(param_value_event(kBandIds[0][0], -40.0));  // Band 1 Threshold
    q.push(param_value_event(kBandIds[0][1], 10.0));   // Band 1 Ratio
    q.push(param_value_event(38, -30.0));              // Band 1 Range
    run_events(q);
    std::vector<Port> in = ports(1, 2, 0.0f), out = ports(1, 2, 0.0f);
    for (int blocks = 0; blocks < 200; ++blocks) {
      for (auto& ch : in[0])
        for (size_t i = 0; i < ch.size(); ++i)
          ch[i] =
              c.amplitude * std::sin(2.0f * std::numbers::pi_v<float> * 200.0f * (blocks * kMaxFrames + i) / 48000.0f);
      run(in, out, kMaxFrames);
    }
    const auto values = billboard_read_band_values(board, entry->slot_index);
    ASSERT_TRUE(values.has_value());
    if (!c.written) {
      EXPECT_EQ(values->count, 0u);
    } else {
      ASSERT_EQ(values->count, 2u);
      EXPECT_GE(values->values[0], c.least_reduction);
      if (c.least_reduction == 0.0f) {
        EXPECT_EQ(values->values[0], 0.0f);
      }
      EXPECT_LE(values->values[0], 30.01f) << "more than the band's range";
    }
    billboard_release_slot(board, *entry, id);
    billboard_clear_request_flags(board, kRequestBandValues);
  }
  ::shm_unlink(name.c_str());
}

}  // namespace
}  // namespace orvane::compressor
