#include "common/dsp/filters/filter_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace orvane::dsp {
namespace {

// The stored numbers and shown texts of every filter type. Stored states hold
// these numbers, so none may ever move.
const std::map<int, std::string> kExpected = {
    {0, "Off"},       {1, "LP 24"},       {2, "BP 24"},       {3, "HP 24"},      {4, "Notch"},     {5, "Peak"},
    {6, "Comb+"},     {7, "Comb-"},       {8, "Allpass"},     {12, "Diode Ldr"}, {15, "LP 12"},    {16, "HP 12"},
    {17, "BP 12"},    {18, "Lo Shelf"},   {19, "Hi Shelf"},   {20, "Bell"},      {21, "Notch 12"}, {22, "Vintage Ldr"},
    {23, "SVF LP"},   {24, "SVF HP"},     {25, "SVF BP"},     {26, "SVF Notch"}, {27, "SVF Peak"}, {28, "SVF AP"},
    {29, "SVF Bell"}, {30, "SVF Lo Shf"}, {31, "SVF Hi Shf"}, {32, "TriPole"},   {33, "S&H"},      {48, "Notch 24"},
};

// Every byte: the thirty codes come back as themselves with their labels,
// every other byte becomes "LP 24".
TEST(FilterTypes, EveryByteMapsToAValidCode) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const FilterTypeCode code = filter_type_from_u8(byte);
    const auto it = kExpected.find(b);
    if (it != kExpected.end()) {
      EXPECT_TRUE(is_filter_type_code(byte)) << b;
      EXPECT_EQ(static_cast<int>(code), b);
      EXPECT_EQ(filter_type_label(code), it->second) << b;
    } else {
      EXPECT_FALSE(is_filter_type_code(byte)) << b;
      EXPECT_EQ(code, FilterTypeCode::Lp24) << b;
    }
  }
}

TEST(FilterTypes, PickListHoldsEveryCodeInAscendingOrder) {
  ASSERT_EQ(kFilterTypeCodes.size(), kExpected.size());
  auto it = kExpected.begin();
  for (FilterTypeCode c : kFilterTypeCodes) {
    EXPECT_EQ(static_cast<int>(c), it->first);
    ++it;
  }
  EXPECT_EQ(filter_type_label(FilterTypeCode::VintageLadder), "Vintage Ldr");
  EXPECT_EQ(filter_type_label(FilterTypeCode::VintageLadder).size(), 11u);
  EXPECT_EQ(filter_type_label(FilterTypeCode::SampleHold), "S&H");
  // Only a cast makes a value outside the codes; it has no label.
  EXPECT_EQ(filter_type_label(static_cast<FilterTypeCode>(9)), "");
  EXPECT_EQ(filter_type_label(static_cast<FilterTypeCode>(200)), "");
}

// Parameter and state values: clamp to [0, 255], truncate toward zero (NaN
// gives 0), then the byte rule; the same in double and single precision.
TEST(FilterTypes, StoredValuesBecomeCodes) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    FilterTypeCode code;
  } cases[] = {
      {3.9, FilterTypeCode::Hp24},
      {-5.0, FilterTypeCode::Off},
      {300.0, FilterTypeCode::Lp24},
      {48.7, FilterTypeCode::Notch24},
      {11.0, FilterTypeCode::Lp24},
      {33.99, FilterTypeCode::SampleHold},
      {-0.9, FilterTypeCode::Off},
      {255.9, FilterTypeCode::Lp24},
      {0.0, FilterTypeCode::Off},
      {inf, FilterTypeCode::Lp24},
      {-inf, FilterTypeCode::Off},
      {1e300, FilterTypeCode::Lp24},
      {std::numeric_limits<double>::quiet_NaN(), FilterTypeCode::Off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_type_from_value(c.value), c.code) << c.value;
    if (std::fabs(c.value) < 1e30 || !std::isfinite(c.value)) {
      EXPECT_EQ(filter_type_from_value(static_cast<float>(c.value)), c.code) << c.value << "f";
    }
  }
  EXPECT_EQ(filter_type_label(filter_type_from_value(48.7)), "Notch 24");
  EXPECT_EQ(filter_type_label(filter_type_from_value(11.0)), "LP 24");
}

}  // namespace
}  // namespace orvane::dsp
