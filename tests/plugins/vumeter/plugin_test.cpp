// The VU meter driven through the test host like a DAW drives it: its
// readings for a known sine, an hour of stepped levels against a two-pass
// gating, the port layouts it copes with, reset, and the editor's signal.
#include "plugins/vumeter/plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/dsp/analysis/lufs.h"
#include "common/dsp/analysis/true_peak.h"
#include "plugins/vumeter/loudness.h"
#include "host/test_host.h"

namespace orvane::vumeter {
namespace {

using testhost::BlockOptions;
using testhost::BufferFault;
using testhost::Channels;
using testhost::Host;
using testhost::Instance;
using testhost::Module;

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// A module entry in this program that offers the VU meter alone.
uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t i) {
  return i == 0 ? plugin_descriptor() : nullptr;
}
const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  return create_instance(host, id);
}
const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};
bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_factory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }
const clap_plugin_entry_t kEntry = {CLAP_VERSION, entry_init, entry_deinit, entry_factory};

std::vector<float> sine(size_t n, double hz, double fs, double amplitude, size_t offset = 0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + offset) / fs));
  return v;
}

class VuMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = Module::from_entry(&kEntry);
    ASSERT_TRUE(m) << m.error();
    module_ = std::move(*m);
    inst_ = Instance::create(*module_, host_, "com.orvane.vumeter");
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
    // The meter's window open, as when a user watches the readings: only
    // then does the meter estimate its true peaks.
    open_editor();
  }
  void open_editor() { vumeter_install_editor_signal(shared(), std::make_shared<std::atomic<bool>>(false)); }
  void close_editor() { vumeter_install_editor_signal(shared(), nullptr); }
  void TearDown() override {
    inst_.reset();
    module_.reset();
  }
  VuShared& shared() { return vumeter_shared_of(inst_->plugin()); }

  // One stereo port each way, the layout the plug-in declares.
  void play(const std::vector<float>& left, const std::vector<float>& right, uint32_t block) {
    for (size_t at = 0; at < left.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, left.size() - at));
      std::vector<Channels> in = {Channels{std::vector<float>(left.begin() + at, left.begin() + at + n),
                                           std::vector<float>(right.begin() + at, right.begin() + at + n)}};
      std::vector<Channels> out = {Channels{std::vector<float>(n, 7.0f), std::vector<float>(n, 7.0f)}};
      inst_->process_block(n, in, out);
      ASSERT_EQ(out[0], in[0]);
    }
  }
  void expect_sets_equal() {
    const VuReadingSet& a = shared().input;
    const VuReadingSet& b = shared().output;
    EXPECT_EQ(a.rms_left.load(), b.rms_left.load());
    EXPECT_EQ(a.rms_right.load(), b.rms_right.load());
    EXPECT_EQ(a.true_peak_left.load(), b.true_peak_left.load());
    EXPECT_EQ(a.true_peak_right.load(), b.true_peak_right.load());
    EXPECT_EQ(a.momentary_lufs(), b.momentary_lufs());
    EXPECT_EQ(a.short_term_lufs(), b.short_term_lufs());
    EXPECT_EQ(a.lufs_integrated.load(), b.lufs_integrated.load());
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;
};

TEST_F(VuMeterTest, ExtensionsAndPorts) {
  EXPECT_EQ(inst_->params(), nullptr);
  EXPECT_EQ(inst_->state(), nullptr);
  EXPECT_EQ(inst_->latency(), nullptr);
  ASSERT_NE(inst_->tail(), nullptr);
  EXPECT_EQ(inst_->tail()->get(inst_->plugin()), 0u);
  const clap_plugin_audio_ports_t* ports = inst_->audio_ports();
  ASSERT_NE(ports, nullptr);
  for (const bool is_input : {true, false}) {
    // Both channels in one main port each way.
    ASSERT_EQ(ports->count(inst_->plugin(), is_input), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(inst_->plugin(), 0, is_input, &info));
    EXPECT_STREQ(info.name, is_input ? "Main In" : "Main Out");
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(info.flags, uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
  }
  // A fresh instance has no integrated loudness until gated audio arrives.
  EXPECT_EQ(shared().input.lufs_integrated.load(), kNegInf);
}

// A 997 Hz sine at -20 dBFS on both channels: RMS 0.0707, true peak 0.1 and
// -23.01 LUFS on all three loudness readings; both sets equal.
TEST_F(VuMeterTest, SineAtMinusTwentyDecibels) {
  ASSERT_TRUE(inst_->activate(48000, 1, 4800));
  ASSERT_TRUE(inst_->start_processing());
  inst_->expect_no_alloc_after_warmup(1);
  const std::vector<float> s = sine(48000 * 4, 997, 48000, 0.1);
  play(s, s, 4800);
  const VuReadingSet& r = shared().input;
  EXPECT_NEAR(r.rms_left.load(), 0.0707, 0.0002);
  EXPECT_NEAR(r.rms_right.load(), 0.0707, 0.0002);
  EXPECT_NEAR(r.true_peak_left.load(), 0.1, 0.0005);
  EXPECT_NEAR(r.true_peak_right.load(), 0.1, 0.0005);
  EXPECT_NEAR(r.momentary_lufs(), -23.01, 0.01);
  EXPECT_NEAR(r.short_term_lufs(), -23.01, 0.01);
  EXPECT_NEAR(r.lufs_integrated.load(), -23.01, 0.01);
  expect_sets_equal();
}

// Every block's fourteen readings equal, bit for bit, a plain measurement of
// the same samples one at a time: the RMS from squares summed in order, the
// true peaks from per-step estimates, the loudness from single-sample
// K-weighting and a gate fed at every 100 ms boundary. Material: noise, a
// sine near Nyquist, lone spikes, silence then a burst, smooth noise,
// non-finite samples; blocks of 1 to 4096 frames.
TEST_F(VuMeterTest, ReadingsMatchAPlainPerSampleMeasurement) {
  constexpr double kRate = 48000.0;
  constexpr size_t kLength = 24000;
  std::mt19937 rng(21);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  std::vector<float> white(kLength), smooth(kLength), spikes(kLength, 0.0f), burst(kLength, 0.0f);
  double low = 0.0;
  for (size_t i = 0; i < kLength; ++i) {
    white[i] = gauss(rng);
    low = 0.99 * low + 0.1 * static_cast<double>(gauss(rng));
    smooth[i] = static_cast<float>(low);
  }
  for (size_t i = 1000; i < kLength; i += 3001) spikes[i] = 0.9f;
  for (size_t i = 15000; i < kLength; ++i) burst[i] = static_cast<float>(0.8 * std::sin(3.0 * static_cast<double>(i)));
  std::vector<float> odd = white;
  odd[5000] = std::numeric_limits<float>::quiet_NaN();
  odd[9000] = std::numeric_limits<float>::infinity();
  odd[9001] = -std::numeric_limits<float>::infinity();
  odd[12000] = 3.0e38f;
  const std::vector<float> near_nyquist = sine(kLength, 23000, kRate, 0.95);
  struct Material {
    const char* what;
    const std::vector<float>& left;
    const std::vector<float>& right;
  };
  const Material materials[] = {
      {"noise", white, smooth},
      {"sine near Nyquist", near_nyquist, white},
      {"lone spikes", spikes, near_nyquist},
      {"silence then burst", burst, spikes},
      {"NaN and infinities", odd, white},
  };
  for (const Material& m : materials) {
    for (const uint32_t block : {1u, 7u, 64u, 512u, 4096u}) {
      SCOPED_TRACE(std::string(m.what) + ", block " + std::to_string(block));
      inst_->deactivate();
      ASSERT_TRUE(inst_->activate(kRate, 1, 4096));
      ASSERT_TRUE(inst_->start_processing());
      dsp::LufsMeter kl(kRate), kr(kRate);
      dsp::TruePeakMeter pl(4), pr(4);
      LoudnessGate gate;
      const uint64_t step = 4800;
      uint64_t countdown = step;
      double integrated = kNegInf;
      const size_t length = block == 1 ? 6000 : kLength;  // one-frame blocks are slow
      for (size_t at = 0; at < length; at += block) {
        const size_t n = std::min<size_t>(block, length - at);
        double sl = 0.0, sr = 0.0, tl = 0.0, tr = 0.0;
        for (size_t i = at; i < at + n; ++i) {
          const double l = m.left[i], r = m.right[i];
          sl = sl + l * l;
          sr = sr + r * r;
          tl = std::max(tl, pl.process(m.left[i]));
          tr = std::max(tr, pr.process(m.right[i]));
          kl.k_weight(m.left[i]);
          kr.k_weight(m.right[i]);
          if (--countdown == 0) {
            countdown = step;
            if (kl.momentary().count() == kl.momentary().length()) {
              gate.add((kl.momentary().mean_square() + kr.momentary().mean_square()) / 2.0);
              integrated = gate.integrated();
            }
          }
        }
        const double count = static_cast<double>(std::max<size_t>(n, 1));
        const double want[7] = {
            static_cast<double>(std::sqrt(static_cast<float>(sl / count))),
            static_cast<double>(std::sqrt(static_cast<float>(sr / count))),
            tl,
            tr,
            loudness_of_power((kl.momentary().mean_square() + kr.momentary().mean_square()) / 2.0),
            loudness_of_power((kl.short_term().mean_square() + kr.short_term().mean_square()) / 2.0),
            integrated};
        // The pass-through compared by bits: NaN samples pass too.
        std::vector<Channels> in = {Channels{std::vector<float>(m.left.begin() + at, m.left.begin() + at + n),
                                             std::vector<float>(m.right.begin() + at, m.right.begin() + at + n)}};
        std::vector<Channels> out = {Channels{std::vector<float>(n, 7.0f), std::vector<float>(n, 7.0f)}};
        inst_->process_block(static_cast<uint32_t>(n), in, out);
        for (size_t c = 0; c < 2; ++c)
          ASSERT_EQ(std::memcmp(out[0][c].data(), in[0][c].data(), n * sizeof(float)), 0) << "channel " << c;
        for (const VuReadingSet* set : {&shared().input, &shared().output}) {
          const double got[7] = {set->rms_left.load(),        set->rms_right.load(), set->true_peak_left.load(),
                                 set->true_peak_right.load(), set->momentary_lufs(), set->short_term_lufs(),
                                 set->lufs_integrated.load()};
          for (int k = 0; k < 7; ++k)
            ASSERT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k]))
                << "reading " << k << ", block at " << at;
        }
      }
    }
  }
}

// An hour of stepped levels (at a low sample rate, to keep it short): the
// integrated reading stays within 0.01 LU of a two-pass gating over every
// gating block, and no block allocates after warm-up.
TEST_F(VuMeterTest, AnHourOfSteppedLevelsAgainstTwoPassGating) {
  constexpr double kRate = 4000.0;
  constexpr uint32_t kBlock = 4000;
  ASSERT_TRUE(inst_->activate(kRate, 1, kBlock));
  ASSERT_TRUE(inst_->start_processing());
  inst_->expect_no_alloc_after_warmup(2);
  // The reference: the library's meters and every block kept.
  dsp::LufsMeter ref_l(kRate), ref_r(kRate);
  std::vector<double> blocks;
  uint64_t countdown = 400;
  auto two_pass = [&blocks] {
    double sum = 0.0;
    size_t n = 0;
    for (double p : blocks)
      if (p >= 1.172465304582298e-7) sum += p, ++n;
    if (n == 0) return kNegInf;
    const double t = 0.1 * sum / static_cast<double>(n);
    double kept = 0.0;
    size_t m = 0;
    for (double p : blocks)
      if (p >= 1.172465304582298e-7 && p >= t) kept += p, ++m;
    return 10.0 * std::log10(kept / static_cast<double>(m)) - 0.691;
  };
  // Levels change every 7 seconds through a cycle of steps, louder and
  // quieter, some below the absolute gate; the right channel 6 dB down.
  const double steps_db[] = {-20, -35, -12, -50, -80, -28, -18, -60, -9, -40, -24};
  std::vector<float> left(kBlock), right(kBlock);
  size_t sample = 0;
  for (uint32_t second = 0; second < 3600; ++second) {
    const double level = steps_db[(second / 7) % std::size(steps_db)];
    const double a = std::pow(10.0, level / 20.0);
    for (uint32_t i = 0; i < kBlock; ++i, ++sample) {
      const double x = a * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(sample) / kRate);
      left[i] = static_cast<float>(x);
      right[i] = static_cast<float>(0.5 * x);
      ref_l.k_weight(left[i]);
      ref_r.k_weight(right[i]);
      if (--countdown == 0) {
        countdown = 400;
        if (ref_l.momentary().count() == ref_l.momentary().length())
          blocks.push_back((ref_l.momentary().mean_square() + ref_r.momentary().mean_square()) / 2.0);
      }
    }
    std::vector<Channels> in = {Channels{left}, Channels{right}};
    std::vector<Channels> out = {Channels{std::vector<float>(kBlock)}, Channels{std::vector<float>(kBlock)}};
    inst_->process_block(kBlock, in, out);
    if (second % 600 == 599) {
      EXPECT_NEAR(shared().output.lufs_integrated.load(), two_pass(), 0.01) << "after " << second + 1 << " s";
    }
  }
  EXPECT_EQ(blocks.size(), 35997u);
}

// With one port each way the first channel is measured as both channels
// (or its second channel, when it has one, as the right).
TEST_F(VuMeterTest, SinglePortLayouts) {
  ASSERT_TRUE(inst_->activate(48000, 1, 4800));
  ASSERT_TRUE(inst_->start_processing());
  const std::vector<float> s = sine(4800, 997, 48000, 0.5);
  {
    std::vector<Channels> in = {Channels{s}}, out = {Channels{std::vector<float>(4800, 7.0f)}};
    inst_->process_block(4800, in, out);
    EXPECT_EQ(out[0][0], s);
    EXPECT_EQ(shared().input.rms_left.load(), shared().input.rms_right.load());
    EXPECT_GT(shared().input.rms_left.load(), 0.3);
  }
  {
    const std::vector<float> quiet = sine(4800, 997, 48000, 0.05);
    std::vector<Channels> in = {Channels{s, quiet}};
    std::vector<Channels> out = {Channels{std::vector<float>(4800, 7.0f), std::vector<float>(4800, 7.0f)}};
    inst_->process_block(4800, in, out);
    EXPECT_EQ(out[0][0], s);
    EXPECT_EQ(out[0][1], quiet);
    EXPECT_NEAR(shared().input.rms_right.load(), 0.05 / std::sqrt(2.0), 0.001);
  }
}

// Ports without channels are absent: nothing of theirs is read or written.
// No usable port: nothing is measured, and the readings keep their values.
TEST_F(VuMeterTest, MissingOrChannellessPortsMeasureNothing) {
  ASSERT_TRUE(inst_->activate(48000, 1, 256));
  ASSERT_TRUE(inst_->start_processing());
  inst_->expect_no_alloc_after_warmup(1);
  const std::vector<float> s = sine(256, 997, 48000, 0.5);
  std::vector<Channels> in = {Channels{s}, Channels{s}}, out = {Channels{s}, Channels{s}};
  inst_->process_block(256, in, out);
  const double rms = shared().input.rms_left.load();
  std::vector<Channels> none;
  inst_->process_block(256, none, none);
  EXPECT_EQ(shared().input.rms_left.load(), rms);
  for (const bool is_input : {true, false}) {
    std::vector<Channels> i2 = {Channels{std::vector<float>(256, 0.0f)}, Channels{std::vector<float>(256, 0.0f)}};
    std::vector<Channels> o2 = {Channels{std::vector<float>(256, 7.0f)}, Channels{std::vector<float>(256, 7.0f)}};
    BlockOptions options;
    options.faults.push_back({is_input, 0, BufferFault::zero_channels_null_data});
    inst_->process_block(256, i2, o2, nullptr, nullptr, options);
    EXPECT_EQ(shared().input.rms_left.load(), rms) << (is_input ? "input" : "output");
    EXPECT_EQ(o2[1][0][0], 7.0f);
  }
}

TEST_F(VuMeterTest, ResetStartsTheIntegratedReadingOver) {
  ASSERT_TRUE(inst_->activate(48000, 1, 4800));
  ASSERT_TRUE(inst_->start_processing());
  const std::vector<float> loud = sine(48000, 997, 48000, 0.5);
  play(loud, loud, 4800);
  EXPECT_GT(shared().input.lufs_integrated.load(), -10.0);
  inst_->reset();
  const std::vector<float> quiet = sine(4800, 997, 48000, 0.05);
  play(quiet, quiet, 4800);
  EXPECT_EQ(shared().input.lufs_integrated.load(), kNegInf) << "no gating block yet";
  play(sine(48000, 997, 48000, 0.05, 4800), sine(48000, 997, 48000, 0.05, 4800), 4800);
  EXPECT_NEAR(shared().input.lufs_integrated.load(), -29.03, 0.05);
  expect_sets_equal();
}

TEST_F(VuMeterTest, SilenceReadsZerosAndMinusInfinity) {
  ASSERT_TRUE(inst_->activate(48000, 1, 4800));
  ASSERT_TRUE(inst_->start_processing());
  const std::vector<float> z(48000, 0.0f);
  play(z, z, 4800);
  const VuReadingSet& r = shared().output;
  EXPECT_EQ(r.rms_left.load(), 0.0);
  EXPECT_EQ(r.true_peak_right.load(), 0.0);
  EXPECT_EQ(r.momentary_lufs(), kNegInf);
  EXPECT_EQ(r.short_term_lufs(), kNegInf);
  EXPECT_EQ(r.lufs_integrated.load(), kNegInf);
}

// The editor reads the meters on its own timer: a block raises no signal,
// and while the editor's lock is busy a block still returns at once (the
// audio thread never waits on it).
TEST_F(VuMeterTest, ABlockNeitherRaisesTheEditorSignalNorWaitsForItsLock) {
  ASSERT_TRUE(inst_->activate(48000, 1, 64));
  ASSERT_TRUE(inst_->start_processing());
  auto signal = std::make_shared<std::atomic<bool>>(false);
  vumeter_install_editor_signal(shared(), signal);
  std::vector<Channels> none;
  inst_->process_block(64, none, none);
  EXPECT_FALSE(signal->load());
  {
    std::lock_guard busy(shared().lock);
    inst_->process_block(64, none, none);  // returns: it never waits
    EXPECT_FALSE(signal->load());
  }
  inst_->process_block(64, none, none);
  EXPECT_FALSE(signal->load());
}

// The readings of one fixed stereo signal, pinned as figures: pink-like
// noise at about -12 dBFS RMS with a near-Nyquist burst whose peaks fall
// between samples, played in blocks of varying length (1 to 2048 frames,
// none aligned with the 100 ms gating step), read after 1, 3.5 and 7 s. Any
// change to how the meter computes must leave what it shows where it is.
// The editor is open only for the last block before each reading, as when a
// user opens the window mid-song: its first true peaks must be those of a
// meter that never stopped, and until its first block it shows none.
TEST_F(VuMeterTest, ReadingsOfAFixedSignalStayPinned) {
  constexpr double kRate = 48000.0;
  constexpr size_t kLength = 7 * 48000;
  ASSERT_TRUE(inst_->activate(kRate, 1, 2048));
  ASSERT_TRUE(inst_->start_processing());
  std::vector<float> left(kLength), right(kLength);
  uint32_t state = 12345u;
  const auto white = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  };
  double pl[3] = {}, pr[3] = {};
  for (size_t i = 0; i < kLength; ++i) {
    const double wl = white(), wr = white();
    pl[0] = 0.99765 * pl[0] + wl * 0.0990460, pl[1] = 0.96300 * pl[1] + wl * 0.2965164,
    pl[2] = 0.57 * pl[2] + wl * 1.0526913;
    pr[0] = 0.99765 * pr[0] + wr * 0.0990460, pr[1] = 0.96300 * pr[1] + wr * 0.2965164,
    pr[2] = 0.57 * pr[2] + wr * 1.0526913;
    left[i] = static_cast<float>(0.12 * (pl[0] + pl[1] + pl[2] + wl * 0.1848));
    right[i] = static_cast<float>(0.09 * (pr[0] + pr[1] + pr[2] + wr * 0.1848));
  }
  // A quarter-rate sine a quarter cycle off the sample grid: its samples
  // reach 0.64 of its 0.9 peak.
  for (size_t i = 160000; i < 170000; ++i) {
    left[i] = static_cast<float>(0.9 * std::sin(std::numbers::pi * (0.5 * static_cast<double>(i) + 0.25)));
  }
  // rms L, rms R, true peak L, true peak R, momentary, short-term, integrated.
  struct Checkpoint {
    size_t at;
    double readings[7];
  };
  const Checkpoint pinned[] = {
      {48000,
       {0.1978532075881958, 0.17674987018108368, 0.61192482709884644, 0.4927927553653717, -14.819910021726157,
        -14.900066371028313, -14.929739352863708}},
      {168000,
       {0.63639611005783081, 0.14958681166172028, 0.89870816469192505, 0.56731414794921875, -6.8620542242393823,
        -12.55324325569519, -13.984227689306191}},
      {kLength,
       {0.17502591013908386, 0.13306242227554321, 0.57614189386367798, 0.40757882595062256, -14.893873597637523,
        -14.946297453293699, -13.450460000788647}},
  };
  const uint32_t blocks[] = {32, 97, 2048, 1, 511, 128, 1999};
  size_t at = 0, cycle = 0;
  close_editor();
  for (const Checkpoint& c : pinned) {
    while (at < c.at) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[cycle++ % std::size(blocks)], c.at - at));
      if (at + n == c.at) {
        open_editor();
        EXPECT_EQ(shared().output.true_peak_left.load(), 0.0) << "true peaks of an earlier editor";
        EXPECT_EQ(shared().output.true_peak_right.load(), 0.0);
      }
      std::vector<Channels> in = {Channels{std::vector<float>(left.begin() + at, left.begin() + at + n),
                                           std::vector<float>(right.begin() + at, right.begin() + at + n)}};
      std::vector<Channels> out = {Channels{std::vector<float>(n), std::vector<float>(n)}};
      inst_->process_block(n, in, out);
      at += n;
    }
    const VuReadingSet& r = shared().output;
    const double got[7] = {r.rms_left.load(),  r.rms_right.load(),  r.true_peak_left.load(), r.true_peak_right.load(),
                           r.momentary_lufs(), r.short_term_lufs(), r.lufs_integrated.load()};
    // Within 1e-9 of each figure: far inside a single-precision rounding
    // (6e-8), so any change to the meter's single- or double-precision
    // arithmetic that a reading could show fails, while a last-bit difference
    // of another platform's sin or log10 does not.
    for (int k = 0; k < 7; ++k) {
      EXPECT_NEAR(got[k], c.readings[k], 1e-9 * std::max(1.0, std::fabs(c.readings[k])))
          << "reading " << k << " after " << c.at << " samples";
    }
    expect_sets_equal();
    close_editor();
  }
}

}  // namespace
}  // namespace orvane::vumeter
