// The VU meter's process body with the buffer layouts a host may hand it:
// outputs apart from the inputs, outputs that are the inputs (in place),
// outputs that are the other channel's inputs (crossed), and an output that
// overlaps its input at an offset. Every layout passes the input through and
// reads the same figures as separate buffers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugins/vumeter/processor.h"

namespace orvane::vumeter {
namespace {

// Not a whole number of vectors: the copies' last samples go one by one.
constexpr uint32_t kFrames = 509;

std::vector<double> readings(const VuShared& shared) {
  std::vector<double> v;
  for (const VuReadingSet* s : {&shared.input, &shared.output}) {
    for (const std::atomic<double>* r : {&s->rms_left, &s->rms_right, &s->true_peak_left, &s->true_peak_right,
                                         &s->momentary_power, &s->short_term_power, &s->lufs_integrated})
      v.push_back(r->load());
  }
  return v;
}

// Runs `blocks` blocks through a fresh processor: left and right input
// channels at `in_l` and `in_r`, outputs at `out_l` and `out_r` (each may
// point into the same memory), the samples of block b copied to the inputs
// first. Returns every block's readings and checks the outputs.
std::vector<std::vector<double>> run(const std::vector<float>& l, const std::vector<float>& r, float* in_l, float* in_r,
                                     float* out_l, float* out_r, bool one_port) {
  auto shared = std::make_unique<VuShared>();
  // An open editor: the true peaks are read too.
  vumeter_install_editor_signal(*shared, std::make_shared<std::atomic<bool>>(false));
  auto proc = vumeter_new_processor(48000.0, kFrames);
  std::vector<std::vector<double>> all;
  for (size_t at = 0; at + kFrames <= l.size(); at += kFrames) {
    std::copy_n(l.begin() + at, kFrames, in_l);
    std::copy_n(r.begin() + at, kFrames, in_r);
    float* in_ptr[2] = {in_l, in_r};
    float* out_ptr[2] = {out_l, out_r};
    clap_audio_buffer_t ins[2]{}, outs[2]{};
    clap_process_t p{};
    p.frames_count = kFrames;
    if (one_port) {
      ins[0] = {in_ptr, nullptr, 2, 0, 0};
      outs[0] = {out_ptr, nullptr, 2, 0, 0};
      p.audio_inputs_count = p.audio_outputs_count = 1;
    } else {
      for (int i = 0; i < 2; ++i) {
        ins[i] = {&in_ptr[i], nullptr, 1, 0, 0};
        outs[i] = {&out_ptr[i], nullptr, 1, 0, 0};
      }
      p.audio_inputs_count = p.audio_outputs_count = 2;
    }
    p.audio_inputs = ins;
    p.audio_outputs = outs;
    process_block(*proc, *shared, clap::Process(&p));
    for (uint32_t i = 0; i < kFrames; ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>(out_l[i]), std::bit_cast<uint32_t>(l[at + i])) << "left frame " << at + i;
      EXPECT_EQ(std::bit_cast<uint32_t>(out_r[i]), std::bit_cast<uint32_t>(r[at + i])) << "right frame " << at + i;
    }
    all.push_back(readings(*shared));
  }
  return all;
}

TEST(VuMeterProcessor, EveryBufferLayoutPassesThroughAndReadsAlike) {
  std::mt19937 rng(5);
  std::normal_distribution<float> d(0.0f, 0.3f);
  std::vector<float> l(kFrames * 12), r(kFrames * 12);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = d(rng);
    r[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  }
  l[700] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> a(kFrames + 8), b(kFrames + 8), c(kFrames + 8), e(kFrames + 8);
  struct Layout {
    const char* what;
    float *in_l, *in_r, *out_l, *out_r;
  };
  const Layout layouts[] = {
      {"in place", a.data(), b.data(), a.data(), b.data()},
      {"crossed", a.data(), b.data(), b.data(), a.data()},
      {"left output overlapping its input", a.data(), b.data(), a.data() + 3, c.data()},
      {"right output overlapping the left input", a.data() + 4, b.data(), c.data(), a.data()},
  };
  for (const bool one_port : {false, true}) {
    const auto want = run(l, r, a.data(), b.data(), c.data(), e.data(), one_port);
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.what) + (one_port ? ", one stereo port" : ", two mono ports"));
      const auto got = run(l, r, layout.in_l, layout.in_r, layout.out_l, layout.out_r, one_port);
      ASSERT_EQ(got.size(), want.size());
      for (size_t blk = 0; blk < got.size(); ++blk) {
        for (size_t k = 0; k < got[blk].size(); ++k)
          ASSERT_EQ(std::bit_cast<uint64_t>(got[blk][k]), std::bit_cast<uint64_t>(want[blk][k]))
              << "block " << blk << ", reading " << k;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::vumeter
