// The SFZ reader: one instrument text (after preprocessing) into the sample
// player's instrument records, with the zones' samples decoded in parallel.
//
// The reader is lenient: unknown headers are skipped, uninterpreted opcodes
// are kept as extra opcodes, unreadable values leave their defaults, a region
// without a sample is dropped and a sample that cannot be decoded plays
// silence. Only a preprocessing error fails a read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "common/base/result.h"
#include "plugins/sampler/formats/sfz_preprocess.h"
#include "plugins/sampler/formats/sfz_values.h"
#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

using CcCurve = std::array<float, kCurvePoints>;
using CurveTable = std::map<int32_t, CcCurve>;

// Envelope settings of the 27 "{prefix}_" opcodes (defaults for absent or
// unreadable ones); nothing when none of the names is present.
AdsrParams parse_envelope(const OpcodeMap& map, std::string_view prefix);
std::optional<AdsrParams> parse_optional_envelope(const OpcodeMap& map, std::string_view prefix);
// LFO settings of the 8 "{prefix}_" opcodes.
LfoParams parse_lfo(const OpcodeMap& map, std::string_view prefix);
std::optional<LfoParams> parse_optional_lfo(const OpcodeMap& map, std::string_view prefix);
// The curve a <curve> section defines, with its index; nothing without a
// readable curve_index.
std::optional<std::pair<int32_t, CcCurve>> build_curve(const OpcodeMap& section);
// Up to 16 controller routes from the *_onccN opcodes, by controller number
// first and family second; each uses the curve its curveccN names.
ModRouteTable parse_cc_routes(const OpcodeMap& map, const CurveTable& curves);

// The instrument of an SFZ text; sample paths resolve against `base_dir`.
// `file`, when given, is the text's own path (so it cannot include itself).
// A target_rate above 0 converts each sample in the task that decodes it,
// with its zone's frame positions (convert_zone_sample). A set `cancel`
// stops the decoding between samples and fails with "load cancelled".
Result<SamplerInstrument, SfzError> parse_sfz(std::string_view text, const std::filesystem::path& base_dir,
                                              const std::optional<std::filesystem::path>& file = std::nullopt,
                                              float target_rate = 0.0f, const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane::sampler::formats
