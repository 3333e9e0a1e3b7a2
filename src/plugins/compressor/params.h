// The multiband compressor's 59 parameters: their table (row i carries id i),
// the ids the engine converts, and the texts hosts show and parse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"

namespace orvane::compressor {

inline constexpr uint32_t kParamCount = 59;
inline constexpr uint32_t kBandCount = 6;

// Global ids.
inline constexpr uint32_t kInputGain = 0;
inline constexpr uint32_t kOutputGain = 1;
inline constexpr uint32_t kDryGain = 2;
inline constexpr uint32_t kWetGain = 3;
inline constexpr uint32_t kSidechainMode = 4;
inline constexpr uint32_t kBypass = 5;
inline constexpr uint32_t kMode = 33;
inline constexpr uint32_t kLookahead = 34;
inline constexpr uint32_t kScBoost = 35;
inline constexpr uint32_t kTopology = 36;
inline constexpr uint32_t kChannels = 37;
inline constexpr uint32_t kBandCountId = 44;
// "Split 1" to "Split 5".
inline constexpr std::array<uint32_t, 5> kSplitIds = {6, 7, 8, 42, 43};

// The seven parameters of one band.
enum class BandParam : uint8_t { Threshold, Ratio, Attack, Release, Knee, Makeup, Range };
inline constexpr uint32_t kBandParamKinds = 7;

// kBandIds[b][kind]: the id of band b's parameter (bands 0 to 5), kinds in
// BandParam order.
inline constexpr std::array<std::array<uint32_t, kBandParamKinds>, kBandCount> kBandIds = {{
    {9, 10, 11, 12, 13, 14, 38},
    {15, 16, 17, 18, 19, 20, 39},
    {21, 22, 23, 24, 25, 26, 40},
    {27, 28, 29, 30, 31, 32, 41},
    {45, 46, 47, 48, 49, 50, 51},
    {52, 53, 54, 55, 56, 57, 58},
}};

// Which band parameter an id is, when it is one.
struct BandParamRef {
  uint32_t band;
  BandParam kind;
};
std::optional<BandParamRef> band_param_of(uint32_t id);

// The table, in id order.
ParamTable compressor_param_table();

// The text of a value of parameter id (below 59): its number with the row's
// decimals and unit, or a choice name. Any value, NaN and infinities included.
std::string format_param_value(uint32_t id, double value);

// The value a typed text stands for: white space trimmed, the row's unit
// suffixes and choice names accepted. Neither clamped nor snapped to the step.
std::optional<double> parse_param_text(uint32_t id, std::string_view text);

}  // namespace orvane::compressor
