#include "common/dsp/filters/filter_types.h"

#include "common/base/numeric.h"

namespace orvane::dsp {
namespace {

// Indexed by code; the entries of the non-codes stay empty and are never
// shown, since no FilterTypeCode made by the functions below holds them.
constexpr std::array<std::string_view, 49> kLabels = [] {
  std::array<std::string_view, 49> t{};
  t[0] = "Off";
  t[1] = "LP 24";
  t[2] = "BP 24";
  t[3] = "HP 24";
  t[4] = "Notch";
  t[5] = "Peak";
  t[6] = "Comb+";
  t[7] = "Comb-";
  t[8] = "Allpass";
  t[12] = "Diode Ldr";
  t[15] = "LP 12";
  t[16] = "HP 12";
  t[17] = "BP 12";
  t[18] = "Lo Shelf";
  t[19] = "Hi Shelf";
  t[20] = "Bell";
  t[21] = "Notch 12";
  t[22] = "Vintage Ldr";
  t[23] = "SVF LP";
  t[24] = "SVF HP";
  t[25] = "SVF BP";
  t[26] = "SVF Notch";
  t[27] = "SVF Peak";
  t[28] = "SVF AP";
  t[29] = "SVF Bell";
  t[30] = "SVF Lo Shf";
  t[31] = "SVF Hi Shf";
  t[32] = "TriPole";
  t[33] = "S&H";
  t[48] = "Notch 24";
  return t;
}();

// The label table and the code list describe the same set.
constexpr bool labels_match_codes() {
  size_t labelled = 0;
  for (size_t i = 0; i < kLabels.size(); ++i) labelled += kLabels[i].empty() ? 0 : 1;
  if (labelled != kFilterTypeCodes.size()) return false;
  for (FilterTypeCode c : kFilterTypeCodes) {
    if (kLabels[static_cast<uint8_t>(c)].empty()) return false;
  }
  return true;
}
static_assert(labels_match_codes());

}  // namespace

bool is_filter_type_code(uint8_t byte) { return byte < kLabels.size() && !kLabels[byte].empty(); }

FilterTypeCode filter_type_from_u8(uint8_t byte) {
  return is_filter_type_code(byte) ? static_cast<FilterTypeCode>(byte) : FilterTypeCode::Lp24;
}

FilterTypeCode filter_type_from_value(double value) { return filter_type_from_u8(saturating_cast<uint8_t>(value)); }

FilterTypeCode filter_type_from_value(float value) { return filter_type_from_u8(saturating_cast<uint8_t>(value)); }

std::string_view filter_type_label(FilterTypeCode code) {
  const auto byte = static_cast<uint8_t>(code);
  return byte < kLabels.size() ? kLabels[byte] : std::string_view{};
}

}  // namespace orvane::dsp
