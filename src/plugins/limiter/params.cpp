#include "plugins/limiter/params.h"

#include <array>
#include <initializer_list>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/value_text.h"

namespace orvane::limiter {

namespace {

using namespace value_format;

constexpr ValueFormat kDecibels = fixed(1, " dB");
constexpr ValueFormat kMilliseconds = fixed(1, " ms");
constexpr ValueFormat kPercent = fixed(0, "%");  // a 0..100 value, written as it is

// Channels, Mode, Envelope and True Peak write and read their values in code
// below (their texts are not an option list indexed from zero).
constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Gain", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kGain, kDecibels},
    {"Ceiling", "Limiter", -90.0, 0.0, 0.0, 0.1, kParamAutomatable, kCeiling, kDecibels},
    {"Lookahead", "Envelope", 0.0, 20.0, 1.0, 0.1, kParamAutomatable, kLookahead, kMilliseconds},
    {"Attack", "Envelope", 0.0, 10.0, 1.0, 0.1, kParamAutomatable, kAttack, kMilliseconds},
    {"Release", "Envelope", 1.0, 999.0, 250.0, 1.0, kParamAutomatable, kRelease, kMilliseconds},
    {"Channel Linking Transients", "Channel Linking", 0.0, 100.0, 100.0, 1.0, kParamAutomatable, kLinkTransients,
     kPercent},
    {"Channel Linking Release", "Channel Linking", 0.0, 100.0, 100.0, 1.0, kParamAutomatable, kLinkRelease, kPercent},
    {"Channels", "Global", 1.0, 2.0, 2.0, 1.0, kParamEnum, kChannels},
    {"Output Volume", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kOutputVolume, kDecibels},
    {"Mode", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kMode},
    {"Envelope", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kEnvelope},
    {"Window", "Shape", 0.0, 100.0, 25.0, 1.0, kParamAutomatable, kWindow, kPercent},
    {"True Peak", "Envelope", 0.0, 3.0, 0.0, 1.0, kParamEnum, kTruePeak},
}};

constexpr bool rows_in_id_order() {
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (kTable[i].id != i) return false;
  return true;
}
static_assert(rows_in_id_order());

std::optional<double> read_number(std::string_view text) { return parse_decimal(text, false); }

// A name typed in any ASCII case, else a number.
struct Name {
  std::string_view text;
  double value;
};
std::optional<double> parse_named(std::string_view text, std::initializer_list<Name> names) {
  const std::string s = ascii_lower(text);
  for (const Name& n : names)
    if (s == n.text) return n.value;
  return read_number(text);
}

// The number before the row's unit: the unit in its exact letter case, typed
// any number of times ("50%%"), with white space before it. dB rows also take
// a lower-case "db" after the units ("-3 dBdb" reads; "-3 dbdB" keeps "db").
std::optional<double> parse_number_row(const ParamSpec& row, std::string_view text) {
  const std::string_view unit = trim_unicode_white_space(row.format.unit);
  if (unit == "dB") text = strip_suffixes(text, "db");
  return read_number(trim_unicode_white_space(strip_suffixes(text, unit)));
}

}  // namespace

ParamTable limiter_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double v) {
  switch (id) {
    case kChannels: {
      // Rounded halves away from zero; NaN counts as 0.
      const int32_t n = saturating_round<int32_t>(v);
      return n == 1 ? "Mono" : n == 2 ? "Stereo" : format_number(v, 0);
    }
    case kMode: return "1 (Discrete)";
    case kEnvelope: return "1 (Raised Cosine)";
    case kTruePeak: {
      const int32_t n = saturating_round<int32_t>(v);
      return n == 0 ? "Off" : n == 1 ? "2x" : n == 2 ? "4x" : "8x";
    }
    default: break;
  }
  if (id >= kParamCount) return format_number(v, 1);
  // The row's format, with NaN and the infinities spelled "NaN" and "inf".
  const ValueFormat& f = kTable[id].format;
  return format_number(v, f.decimals) + std::string(f.unit);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  text = trim_unicode_white_space(text);
  switch (id) {
    case kChannels: return parse_named(text, {{"1", 1}, {"mono", 1}, {"2", 2}, {"stereo", 2}});
    case kMode:
    case kEnvelope: return read_number(text);
    case kTruePeak:
      return parse_named(text, {{"off", 0}, {"1x", 0}, {"2", 1}, {"2x", 1}, {"4", 2}, {"4x", 2}, {"8", 3}, {"8x", 3}});
    default: break;
  }
  if (id >= kParamCount) return std::nullopt;
  return parse_number_row(kTable[id], text);
}

}  // namespace orvane::limiter
