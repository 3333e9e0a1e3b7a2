// Opcode maps and value reading shared by the SFZ reader and writer: how a
// value text becomes a number, a note, a flag or a filter type, which opcode
// names carry a controller number, and which uninterpreted opcodes an
// instrument keeps and writes back.
//
// Everything here is a pure function; a value that does not fit reads as
// absent and is never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "plugins/sampler/records.h"

namespace orvane::sampler::formats {

// Hashes an opcode name as std::hash<std::string> does, for a text of any
// kind, so a look-up by a name written in the code builds no string (and a
// map iterates in the order it did with the standard hash). Not declared
// noexcept, so that the standard library keeps each name's hash in its node,
// as it does for std::hash<std::string>: a copied scope is not hashed again,
// and a look-up compares texts only where the hashes agree.
struct OpcodeNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// One scope's opcodes: name (already lower-cased) to value as written.
using OpcodeMap = std::unordered_map<std::string, std::string, OpcodeNameHash, std::equal_to<>>;
// A set of opcode names, looked up without building strings.
using OpcodeNameSet = std::unordered_set<std::string_view, OpcodeNameHash, std::equal_to<>>;

// The typed reading of one value text: an integer (also a note name), a
// float, a flag, or the trimmed text.
struct SfzText {
  std::string text;
  bool operator==(const SfzText&) const = default;
};
using SfzValue = std::variant<int32_t, float, bool, SfzText>;

// The value of `name`, in place; null when absent.
const std::string* find_opcode(const OpcodeMap& map, std::string_view name);
std::optional<std::string> opcode_value(const OpcodeMap& map, std::string_view name);
std::optional<std::string> remove_opcode(OpcodeMap& map, std::string_view name);
// Copies every pair of `source` into `target`; the source wins.
void merge_opcodes(OpcodeMap& target, const OpcodeMap& source);

// Rules in order: empty after trimming is empty text; on/yes/true and
// no/off/false are flags; a note name (c4 = 60, c#4 = cs4 = db4 = 61) in
// 0..127 is an integer; a signed 32-bit decimal integer; a finite decimal
// float; anything else is text. "nan" and "inf" are text: a non-finite value
// would reach gains, tunings and delays.
SfzValue parse_sfz_value(std::string_view text);

// A value text read as opcode_int and opcode_float read the value of a name.
std::optional<int32_t> sfz_int(std::string_view text);
std::optional<float> sfz_float(std::string_view text);

std::optional<int32_t> opcode_int(const OpcodeMap& map, std::string_view name);
std::optional<uint8_t> opcode_note(const OpcodeMap& map, std::string_view name);
std::optional<float> opcode_float(const OpcodeMap& map, std::string_view name);

// The value text as a 32-bit float with no trimming, note names or flags;
// nothing for anything else (also non-finite values).
std::optional<float> parse_raw_float(std::string_view text);

// Filter type code of a fil_type value (Lowpass for unknown names) and the
// drive character 0..6 of a fil_subtype value (0 when unreadable).
uint8_t parse_filter_type(std::string_view text);
uint8_t parse_filter_subtype(std::string_view text);

// Filter type codes the readers produce.
enum SfzFilterType : uint8_t {
  kFilterLowpass = 1,
  kFilterBandpass = 2,
  kFilterHighpass = 3,
  kFilterNotch = 4,
  kFilterPeak = 5,
  kFilterAllpass = 8,
  kFilterLowShelf = 18,
  kFilterHighShelf = 19,
  kFilterBell = 20,
};

// True when `name` is `prefix` followed by a controller number 0..127
// (leading zeros and a leading "+" allowed).
bool cc_opcode_suffix(std::string_view name, std::string_view prefix);

// False for the opcodes an instrument drops instead of keeping and writing
// back (labels, hints, scripting, the engine's own loop and offset spellings).
bool is_known_sfz_opcode(std::string_view name);

// The controller families the readers interpret.
inline constexpr std::string_view kCcFamilies[] = {"locc",       "hicc",        "volume_oncc",    "pan_oncc",
                                                   "tune_oncc",  "cutoff_oncc", "resonance_oncc", "offset_oncc",
                                                   "delay_oncc", "curvecc"};

// The pairs of `map` to keep as extra opcodes, as copies, in map order: not
// named in `leave_out`, not a controller family opcode, and known.
std::vector<ExtraOpcode> collect_cc_opcodes(const OpcodeMap& map, std::span<const std::string_view> leave_out);
// collect_cc_opcodes sorted by name in byte order.
std::vector<ExtraOpcode> collect_extra_opcodes(const OpcodeMap& map, std::span<const std::string_view> leave_out);
std::vector<ExtraOpcode> collect_extra_opcodes(const OpcodeMap& map, const OpcodeNameSet& leave_out);

// Instrument file kinds by extension (exactly lower or upper case).
enum class InstrumentKind : uint8_t { Sfz = 0, Sf2 = 1, Container = 2, Unrecognised = 255 };
InstrumentKind instrument_kind(std::string_view path);

// ASCII lower-casing (opcode and header names).
std::string ascii_lower(std::string_view text);

// SFZ text as valid UTF-8: well-formed UTF-8 sequences as they stand, and
// each other byte read as Windows-1252 (the encoding of libraries made on
// Windows), so a Latin-1 or CP-1252 name keeps its letters.
std::string sfz_text(std::string_view bytes);

}  // namespace orvane::sampler::formats
