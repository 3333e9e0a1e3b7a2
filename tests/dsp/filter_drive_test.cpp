#include "common/dsp/filters/filter_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::dsp {
namespace {

using S = FilterSubtype;
constexpr S kAll[] = {S::Clean, S::MildDrive, S::HeavyDrive, S::Asymmetric, S::SoftClip, S::SineSat, S::Ojd};

struct Case {
  S subtype;
  float drive;
  float x;
  float expected;
};

// The shaper's documented values, each computed with the single-precision
// functions the curves use.
TEST(FilterDriveShape, DocumentedValues) {
  const Case cases[] = {
      // Drive 0: every gain is 1.
      {S::Clean, 0.0f, 0.3f, 0.3f},
      {S::Clean, 5.0f, -2.5f, -2.5f},  // Clean ignores the drive
      {S::MildDrive, 0.0f, 0.5f, std::tanh(0.5f)},
      {S::HeavyDrive, 0.0f, -0.7f, std::tanh(-0.7f)},
      {S::Asymmetric, 0.0f, 1.0f, std::tanh(1.0f)},
      {S::Asymmetric, 0.0f, -1.0f, std::tanh(-0.5f)},
      {S::SoftClip, 0.0f, 0.5f, 0.5f - 0.125f / 3.0f},
      {S::SoftClip, 0.0f, 1.0f, 2.0f / 3.0f},  // exactly 1 takes the cubic
      {S::SoftClip, 0.0f, -1.0f, -2.0f / 3.0f},
      {S::SoftClip, 0.0f, 1.0001f, 1.0f},  // the knee jumps by 1/3
      {S::SoftClip, 0.0f, -1.0001f, -1.0f},
      {S::SineSat, 0.0f, 1.0f, std::sin(1.0f)},
      {S::SineSat, 0.0f, 2.0f, 1.0f},  // clamped to π/2 first
      {S::SineSat, 0.0f, -2.0f, -1.0f},
      {S::Ojd, 0.0f, 1.0f, 1.0f - std::exp(-1.0f)},
      {S::Ojd, 0.0f, -1.0f, std::exp(-1.0f) - 1.0f},  // the mirror image, negative
      {S::Ojd, 0.0f, -1000.0f, -1.0f},                // bounded below by −1
      // Drive 1.
      {S::HeavyDrive, 1.0f, 1.0f, std::tanh(9.0f) / 9.0f},  // about 0.1111
      {S::HeavyDrive, 1.0f, 0.1f, std::tanh(0.9f) / 9.0f},
      {S::MildDrive, 1.0f, 0.2f, std::tanh(0.6f) / 3.0f},
      {S::SoftClip, 1.0f, 0.1f, (0.5f - 0.125f / 3.0f) / 5.0f},
      {S::SoftClip, 1.0f, 0.3f, 1.0f / 5.0f},
      {S::SineSat, 1.0f, 10.0f, 1.0f / 7.0f},  // beyond ±π/(2g): ±1/g
      {S::Ojd, 1.0f, -1000.0f, -0.25f},
      {S::Ojd, 1.0f, 0.5f, (1.0f - std::exp(-2.0f)) / 4.0f},
      // Drive 0.5 on the asymmetric curve: g = 3, the negative half at 1.5.
      {S::Asymmetric, 0.5f, 1.0f, std::tanh(3.0f) / 3.0f},
      {S::Asymmetric, 0.5f, -1.0f, std::tanh(-1.5f) / 1.5f},
      // A negative drive below break-even (g < 1) is not compensated upwards.
      {S::MildDrive, -0.25f, 1.0f, std::tanh(0.5f)},
      {S::SoftClip, -0.2f, 0.5f, 0.1f - 0.001f / 3.0f},
      {S::Ojd, -0.2f, 1.0f, 1.0f - std::exp(-0.4f)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(filter_drive_shape(c.x, c.subtype, c.drive), c.expected, 1e-6f)
        << "subtype " << int(c.subtype) << " drive " << c.drive << " x " << c.x;
  }
}

TEST(FilterDriveShape, ZeroInGivesZeroOutForEveryCurveAndDrive) {
  for (S s : kAll) {
    for (float d : {0.0f, 0.5f, 1.0f, 3.0f}) EXPECT_EQ(filter_drive_shape(0.0f, s, d), 0.0f);
  }
}

// Every curve but Clean stays within ±1/max(g, 1) ≤ 1, for any finite input
// and a drive of 0 or more; Ojd and the symmetric curves are odd.
TEST(FilterDriveShape, BoundedAndOddWhereDocumented) {
  for (S s : kAll) {
    if (s == S::Clean) continue;
    for (float d : {0.0f, 0.25f, 1.0f, 10.0f}) {
      for (float x = 1e-4f; x < 1e5f; x *= 1.37f) {
        const float y = filter_drive_shape(x, s, d);
        ASSERT_TRUE(std::isfinite(y)) << int(s) << " " << d << " " << x;
        ASSERT_LE(std::fabs(y), 1.0f) << int(s) << " " << d << " " << x;
        const float y_neg = filter_drive_shape(-x, s, d);
        ASSERT_LE(std::fabs(y_neg), 1.0f) << int(s) << " " << d << " " << -x;
        if (s != S::Asymmetric) {
          ASSERT_EQ(y_neg, -y) << int(s) << " " << d << " " << x;
        }
      }
    }
  }
}

TEST(FilterDriveShape, AsymmetricSendsZeroAndNanToTheSofterBranch) {
  EXPECT_EQ(filter_drive_shape(0.0f, S::Asymmetric, 1.0f), 0.0f);
  EXPECT_TRUE(std::isnan(filter_drive_shape(std::numeric_limits<float>::quiet_NaN(), S::Asymmetric, 0.0f)));
}

TEST(FilterDriveShape, SubtypeFromStoredValue) {
  EXPECT_EQ(filter_subtype_from_value(0.0), S::Clean);
  EXPECT_EQ(filter_subtype_from_value(4.9), S::SoftClip);
  EXPECT_EQ(filter_subtype_from_value(6.0), S::Ojd);
  EXPECT_EQ(filter_subtype_from_value(100.0), S::Ojd);
  EXPECT_EQ(filter_subtype_from_value(-3.0), S::Clean);
  EXPECT_EQ(filter_subtype_from_value(std::nan("")), S::Clean);
}

}  // namespace
}  // namespace orvane::dsp
