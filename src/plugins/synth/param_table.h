// The synthesizer's parameter ids as the host, the saved state and the preset
// files see them.
//
// Ids run from 0 to 733 and index the value array. 703 of them are host
// parameters with a row in synth_param_table(); 12 more (134-137, 257-260,
// 716-719) hold a value and a key ("Reserved134", ...) but no row, so the host
// never sees them; the remaining 19 ids are absent: no value slot, no key, no
// row. The table lists the rows in the order the host enumerates them (row 0
// is id 720), not in id order.
//
// Every function here reads constant data built at compile time: no
// allocation, no lock, safe on any thread (synth_param_display_name appends to
// the caller's string and so may allocate).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/framework/param_spec.h"
#include "plugins/synth/dsp/synth_params.h"

namespace orvane::synth {

inline constexpr std::size_t kSynthRowCount = 703;   // host parameters
inline constexpr std::size_t kSynthSlotCount = 715;  // ids that hold a value
inline constexpr uint16_t kSynthNoSlot = 0xFFFF;

// Flag classes of the rows: continuous, stepped, and stepped pick lists.
inline constexpr uint32_t kSynthParamContinuous = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS;
inline constexpr uint32_t kSynthParamStepped = kSynthParamContinuous | CLAP_PARAM_IS_STEPPED;
inline constexpr uint32_t kSynthParamEnum = kSynthParamStepped | CLAP_PARAM_IS_ENUM;

// The 703 rows in host enumeration order: get_info index k reports row k.
std::span<const ParamSpec> synth_param_table();

// The id itself when it holds a value (a row or a reserved id), kSynthNoSlot
// for an absent id or one above 733. Every access to a per-id array goes
// through this check.
uint16_t synth_param_slot(uint32_t id);

// The key text under which presets store the id: the empty text for absent
// ids and ids above 733. Keys are unique.
std::string_view synth_param_key(uint32_t id);

// Appends the id's key text (nothing for an id without a key) to out.
void synth_param_display_name(uint32_t id, std::string& out);

// The id of a row whose key is exactly `key` (byte for byte, case-sensitive).
// The reserved ids have keys but no row, so their keys find nothing.
std::optional<uint32_t> synth_param_id_of_key(std::string_view key);

// The row of an id, or nullptr when the id has none.
const ParamSpec* synth_param_spec(uint32_t id);

// The initial value array: 0 everywhere, then each row's default at its id.
std::array<double, kSynthParamCount> default_param_values();

// A value entering through the host or the editor: clamped to the row's range,
// snapped to its step (halves away from zero; rows with step 0 are not
// snapped), clamped again. NaN gives the row's default. An id without a row
// returns the value unchanged.
double synth_clamp_quantize(uint32_t id, double value);

}  // namespace orvane::synth
