#include "plugins/limiter/params.h"

#include <array>
#include <initializer_list>

#include "common/base/numeric.h"
#include "common/base/text.h"
#include "common/framework/param_text.h"
#include "common/framework/value_text.h"

namespace orvane::limiter {

namespace {

using namespace value_format;

// The texts spell NaN and the infinities as the host reads them ("NaN dB").
constexpr ValueFormat kDecibels = fixed(1, " dB").spelling_non_finite();
constexpr ValueFormat kMilliseconds = fixed(1, " ms").spelling_non_finite();
// A 0..100 value, written as it is.
constexpr ValueFormat kPercent = fixed(0, "%").spelling_non_finite();

// "Channels" names its values from 1; any other shows itself.
constexpr std::string_view kChannelNames[] = {"", "Mono", "Stereo"};
// The single-valued shape rows read the same whatever the value.
constexpr std::string_view kModeNames[] = {"1 (Discrete)"};
constexpr std::string_view kEnvelopeNames[] = {"1 (Raised Cosine)"};
// Every value past the named ones is the highest oversampling.
constexpr std::string_view kTruePeakNames[] = {"Off", "2x", "4x", "8x"};

// The two channel-linking rows: a 0..100 share, shown under a shorter label.
constexpr ParamSpec linking(std::string_view name, uint16_t id, std::string_view short_label) {
  return {name, "Channel Linking", 0.0, 100.0, 100.0, 1.0, kParamAutomatable, id, kPercent, {}, short_label};
}

// Channels, Mode, Envelope and True Peak read their typed texts in code
// below (their names are not an option list indexed from zero).
constexpr std::array<ParamSpec, kParamCount> kTable = {{
    {"Gain", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kGain, kDecibels},
    {"Ceiling", "Limiter", -90.0, 0.0, 0.0, 0.1, kParamAutomatable, kCeiling, kDecibels},
    {"Lookahead", "Envelope", 0.0, 20.0, 1.0, 0.1, kParamAutomatable, kLookahead, kMilliseconds},
    {"Attack", "Envelope", 0.0, 10.0, 1.0, 0.1, kParamAutomatable, kAttack, kMilliseconds},
    {"Release", "Envelope", 1.0, 999.0, 250.0, 1.0, kParamAutomatable, kRelease, kMilliseconds},
    linking("Channel Linking Transients", kLinkTransients, "Link Transients"),
    linking("Channel Linking Release", kLinkRelease, "Link Release"),
    {"Channels", "Global", 1.0, 2.0, 2.0, 1.0, kParamEnum, kChannels,
     choices(kChannelNames).showing_unnamed(Unnamed::AsNumber)},
    {"Output Volume", "Limiter", -90.0, 20.0, 0.0, 0.1, kParamAutomatable, kOutputVolume, kDecibels},
    {"Mode", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kMode, choices(kModeNames)},
    {"Envelope", "Shape", 1.0, 1.0, 1.0, 1.0, kParamSingleValue, kEnvelope, choices(kEnvelopeNames)},
    {"Window", "Shape", 0.0, 100.0, 25.0, 1.0, kParamAutomatable, kWindow, kPercent},
    {"True Peak", "Envelope", 0.0, 3.0, 0.0, 1.0, kParamEnum, kTruePeak,
     choices(kTruePeakNames).showing_unnamed(Unnamed::Last)},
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

}  // namespace

ParamTable limiter_param_table() { return kTable; }

std::string format_param_value(uint32_t id, double v) { return table_value_text(kTable, id, v); }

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
  return param_text_value_exact(kTable[id], text);
}

}  // namespace orvane::limiter
