// Every filter type at its largest resonance and feedback drive, fed a loud
// signal for two seconds, stays finite and bounded: for owners that retune
// on every sample, for owners that set their parameters once and then only
// process (a noise source's filter), and for owners that throw the cutoff
// between 20 Hz and 20 kHz every few samples. The smoothed kinds used to fail
// the second: their coefficient steps ran on past the target and the filter
// blew up within samples. The direct-form kinds failed the third: abrupt
// coefficient moves at a high Q made them grow without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/dsp/filters/filter.h"
#include "common/dsp/filters/filter_pair.h"

namespace orvane::dsp {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kResonance = 10.0f;  // the synthesizer's largest
// Above what a bounded filter gives here (a comb near full feedback stays
// below 400; the direct-form kinds keep what they feed back below twice
// kFilterStateKnee, so their outputs stay within a few times that), far
// below where a diverging one goes within the run.
constexpr float kBound = 16384.0f;

// A square of ±8 at 240 Hz with ±2 of noise: loud, with energy at every
// cutoff.
struct LoudInput {
  uint32_t state = 1;
  int n = 0;
  float next() {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    const float square = (n++ / 100) % 2 ? 8.0f : -8.0f;
    return square + 2.0f * noise;
  }
};

enum class Retune { EverySample, Once, Jumping };

struct Owner {
  const char* name;
  Retune retune;
};

struct Drive {
  const char* name;
  FilterSubtype subtype;
  float drive;
};

class FilterStability : public ::testing::TestWithParam<FilterType> {};

TEST_P(FilterStability, LoudInputAtFullResonanceStaysBounded) {
  const FilterType type = GetParam();
  const Owner owners[] = {
      {"retuned every sample", Retune::EverySample}, {"set once", Retune::Once}, {"cutoff jumping", Retune::Jumping}};
  const Drive drives[] = {{"clean", FilterSubtype::Clean, 0.0f}, {"heavy drive", FilterSubtype::HeavyDrive, 1.0f}};
  const float cutoffs[] = {20.0f, 1000.0f, 0.45f * kRate};
  for (const Owner& owner : owners) {
    for (const Drive& drive : drives) {
      for (float cutoff : cutoffs) {
        // The jumping owner sets its own cutoffs: one run is enough.
        if (owner.retune == Retune::Jumping && cutoff != cutoffs[0]) continue;
        std::string where = std::string(filter_type_label(type)) + ", " + owner.name + ", " + drive.name;
        if (owner.retune != Retune::Jumping) where += ", cutoff " + std::to_string(cutoff);
        Filter f = filter_new(type, kRate);
        filter_set_subtype(f, drive.subtype);
        filter_set_drive(f, drive.drive);
        filter_set_feedback_drive(f, 1.0f);
        filter_retune(f, cutoff, kResonance);
        LoudInput input;
        float worst = 0.0f;
        for (int n = 0; n < 2 * static_cast<int>(kRate); ++n) {
          if (owner.retune == Retune::EverySample) filter_retune(f, cutoff, kResonance);
          if (owner.retune == Retune::Jumping) filter_retune(f, (n / 7) % 2 ? 20000.0f : 20.0f, kResonance);
          const float y = filter_process(f, input.next());
          ASSERT_TRUE(std::isfinite(y)) << where << ", sample " << n;
          worst = std::max(worst, std::fabs(y));
        }
        EXPECT_LT(worst, kBound) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, FilterStability, ::testing::ValuesIn(kFilterTypeCodes),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace orvane::dsp
