// Filter-type codes: the one list of filter responses the synthesizer, kick
// synthesizer and sample player choose from. A type travels as a one-byte
// code: parameter values and stored state hold it as a number, the shared
// filter is built and retyped from it, editors show its label.
//
// The thirty codes are not contiguous (9, 10, 11, 13, 14 and 34..47 are not
// filter types; the highest is 48) and keep their numbers forever, since
// stored states hold them. Every byte maps to a valid code through
// filter_type_from_u8; every stored number through filter_type_from_value.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane::dsp {

enum class FilterTypeCode : uint8_t {
  Off = 0,
  Lp24 = 1,
  Bp24 = 2,
  Hp24 = 3,
  Notch = 4,
  Peak = 5,
  CombPlus = 6,
  CombMinus = 7,
  Allpass = 8,
  DiodeLadder = 12,
  Lp12 = 15,
  Hp12 = 16,
  Bp12 = 17,
  LowShelf = 18,
  HighShelf = 19,
  Bell = 20,
  Notch12 = 21,
  VintageLadder = 22,
  SvfLp = 23,
  SvfHp = 24,
  SvfBp = 25,
  SvfNotch = 26,
  SvfPeak = 27,
  SvfAllpass = 28,
  SvfBell = 29,
  SvfLowShelf = 30,
  SvfHighShelf = 31,
  TriPole = 32,
  SampleHold = 33,
  Notch24 = 48,
};

// Every code in ascending order: the synthesizer's filter "Type" pick list.
inline constexpr std::array<FilterTypeCode, 30> kFilterTypeCodes = {
    FilterTypeCode::Off,        FilterTypeCode::Lp24,          FilterTypeCode::Bp24,         FilterTypeCode::Hp24,
    FilterTypeCode::Notch,      FilterTypeCode::Peak,          FilterTypeCode::CombPlus,     FilterTypeCode::CombMinus,
    FilterTypeCode::Allpass,    FilterTypeCode::DiodeLadder,   FilterTypeCode::Lp12,         FilterTypeCode::Hp12,
    FilterTypeCode::Bp12,       FilterTypeCode::LowShelf,      FilterTypeCode::HighShelf,    FilterTypeCode::Bell,
    FilterTypeCode::Notch12,    FilterTypeCode::VintageLadder, FilterTypeCode::SvfLp,        FilterTypeCode::SvfHp,
    FilterTypeCode::SvfBp,      FilterTypeCode::SvfNotch,      FilterTypeCode::SvfPeak,      FilterTypeCode::SvfAllpass,
    FilterTypeCode::SvfBell,    FilterTypeCode::SvfLowShelf,   FilterTypeCode::SvfHighShelf, FilterTypeCode::TriPole,
    FilterTypeCode::SampleHold, FilterTypeCode::Notch24,
};

// True when the byte is one of the thirty codes.
bool is_filter_type_code(uint8_t byte);

// The byte as a code when it is one; every other byte gives Lp24.
FilterTypeCode filter_type_from_u8(uint8_t byte);

// A stored parameter or state value as a code: clamped to [0, 255] and
// truncated toward zero (NaN gives 0), then filter_type_from_u8. So 3.9 gives
// Hp24, −5 gives Off, 300 gives 255 and so Lp24.
FilterTypeCode filter_type_from_value(double value);
FilterTypeCode filter_type_from_value(float value);

// The label shown in pick lists ("LP 24", "S&H", ...): a static text. A value
// outside the thirty codes (only a cast can make one) has the empty label.
std::string_view filter_type_label(FilterTypeCode code);

}  // namespace orvane::dsp
