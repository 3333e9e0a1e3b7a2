#include "plugins/limiter/params.h"

#include <array>
#include <initializer_list>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/value_text.h"

namespace orvane::limiter {

namespace {

constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Gain", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kGain},
    {"Ceiling", "Limiter", -90.0, 0.0, 0.0, 0.1, kParamAutomatable, kCeiling},
    {"Lookahead", "Envelope", 0.0, 20.0, 1.0, 0.1, kParamAutomatable, kLookahead},
    {"Attack", "Envelope", 0.0, 10.0, 1.0, 0.1, kParamAutomatable, kAttack},
    {"Release", "Envelope", 1.0, 999.0, 250.0, 1.0, kParamAutomatable, kRelease},
    {"Channel Linking Transients", "Channel Linking", 0.0, 100.0, 100.0, 1.0, kParamAutomatable, kLinkTransients},
    {"Channel Linking Release", "Channel Linking", 0.0, 100.0, 100.0, 1.0, kParamAutomatable, kLinkRelease},
    {"Channels", "Global", 1.0, 2.0, 2.0, 1.0, kParamEnum, kChannels},
    {"Output Volume", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kOutputVolume},
    {"Mode", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kMode},
    {"Envelope", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kEnvelope},
    {"Window", "Shape", 0.0, 100.0, 25.0, 1.0, kParamAutomatable, kWindow},
    {"True Peak", "Envelope", 0.0, 3.0, 0.0, 1.0, kParamEnum, kTruePeak},
}};

constexpr bool rows_in_id_order() {
  for (uint32_t i = 0; i < kParamCount; ++i)
    if (kTable[i].id != i) return false;
  return true;
}
static_assert(rows_in_id_order());

enum class Unit : uint8_t { Decibel, Millisecond, Percent, Channels, Mode, Envelope, TruePeak };

Unit unit_of(uint32_t id) {
  switch (id) {
    case kLookahead:
    case kAttack:
    case kRelease:
      return Unit::Millisecond;
    case kLinkTransients:
    case kLinkRelease:
    case kWindow:
      return Unit::Percent;
    case kChannels:
      return Unit::Channels;
    case kMode:
      return Unit::Mode;
    case kEnvelope:
      return Unit::Envelope;
    case kTruePeak:
      return Unit::TruePeak;
    default:
      return Unit::Decibel;  // Gain, Ceiling, Output Volume
  }
}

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

std::string_view unit_suffix_removed(std::string_view text, std::string_view suffix) {
  return trim_unicode_white_space(strip_suffixes(text, suffix));
}

}  // namespace

ParamTable limiter_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double v) {
  switch (unit_of(id)) {
    case Unit::Decibel:
      return format_number(v, 1) + " dB";
    case Unit::Millisecond:
      return format_number(v, 1) + " ms";
    case Unit::Percent:
      return format_number(v, 0) + "%";
    case Unit::Channels: {
      // Rounded halves away from zero; NaN counts as 0.
      const int32_t n = saturating_round<int32_t>(v);
      return n == 1 ? "Mono" : n == 2 ? "Stereo" : format_number(v, 0);
    }
    case Unit::Mode:
      return "1 (Discrete)";
    case Unit::Envelope:
      return "1 (Raised Cosine)";
    case Unit::TruePeak: {
      const int32_t n = saturating_round<int32_t>(v);
      return n == 0 ? "Off" : n == 1 ? "2x" : n == 2 ? "4x" : "8x";
    }
  }
  return format_number(v, 1);
}

std::optional<double> parse_param_text(uint32_t id, std::string_view text) {
  text = trim_unicode_white_space(text);
  switch (unit_of(id)) {
    case Unit::Decibel:
      // "db" first, then "dB": "-3 dBdb" reads, "-3 dbdB" keeps its "db".
      return read_number(unit_suffix_removed(strip_suffixes(text, "db"), "dB"));
    case Unit::Millisecond:
      return read_number(unit_suffix_removed(text, "ms"));
    case Unit::Percent:
      return read_number(unit_suffix_removed(text, "%"));
    case Unit::Channels:
      return parse_named(text, {{"1", 1}, {"mono", 1}, {"2", 2}, {"stereo", 2}});
    case Unit::Mode:
    case Unit::Envelope:
      return read_number(text);
    case Unit::TruePeak:
      return parse_named(text, {{"off", 0}, {"1x", 0}, {"2", 1}, {"2x", 1}, {"4", 2}, {"4x", 2}, {"8", 3}, {"8x", 3}});
  }
  return std::nullopt;
}

}  // namespace orvane::limiter
