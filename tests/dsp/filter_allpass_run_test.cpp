// A run of samples through an all-pass section gives exactly what the
// sample-by-sample call gives, with and without drive, across coefficient
// ramps that end inside the run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/dsp/filters/filter_allpass.h"

namespace orvane::dsp {
namespace {

TEST(AllpassRun, MatchesSampleBySampleBitForBit) {
  struct Case {
    FilterSubtype subtype;
    float drive;
  };
  const Case cases[] = {{FilterSubtype::Clean, 0.0f}, {FilterSubtype::Clean, 0.4f}, {FilterSubtype::SoftClip, 0.7f}};
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-1.5f, 1.5f);
  for (const Case& c : cases) {
    AllpassFilter a = allpass_new(48000.0f), b = allpass_new(48000.0f);
    for (AllpassFilter* f : {&a, &b}) {
      f->subtype = c.subtype;
      f->drive = c.drive;
    }
    std::vector<float> run(64);
    for (int step = 0; step < 40; ++step) {
      const float cutoff = 200.0f * static_cast<float>(step + 1);
      allpass_set_params(a, 24, cutoff, 0.5f);
      allpass_set_params(b, 24, cutoff, 0.5f);
      for (float& x : run) x = d(rng);
      std::vector<float> expected = run;
      for (float& x : expected) x = allpass_process(a, x);
      allpass_process_run(b, run);
      ASSERT_EQ(run, expected) << "step " << step << " drive " << c.drive;
    }
  }
}

}  // namespace
}  // namespace orvane::dsp
