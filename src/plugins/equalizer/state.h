// The equalizer's saved state: the header line "orvane-equalizer-state-v0.2.0"
// and compact JSON {"version": "0.2.0", "params": {name: value, ...}} with all
// 526 parameters by name, in byte order of the names.
//
// The reader takes the JSON with or without a header line (any version), as
// an object with the optional members "version" (a string) and "params" (an
// object of numbers; a null reads as absent) or as the array [version,
// params]; other members are skipped, a repeated member, a value of another
// type or trailing text fails the whole read. A load applies nothing unless
// the whole text reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/base/result.h"
#include "common/framework/json_state.h"
#include "plugins/equalizer/shared_state.h"

namespace orvane::equalizer {

inline constexpr std::string_view kEqStateKey = "equalizer";
inline constexpr std::string_view kEqStateVersion = "0.2.0";

// The state stream of the current values.
std::string eq_state_to_bytes(const ParamStore& values);

// The parameters of a state stream (nothing applied).
Result<JsonParamState> eq_state_from_bytes(std::span<const uint8_t> bytes);

// Replaces every value: each named one clamped and snapped to its step
// (continuous rows too: the editor may have stored a value between steps),
// every other at its default; the engine refreshes at its next block. Tells
// the host nothing. Any thread but the audio thread.
void eq_apply_values(EqShared& shared, const ParamMap& values);

// Reads and applies a state stream: each parameter named in it clamped and
// snapped to its step (continuous rows too), every other at its default; the engine refreshes at
// its next block and the host hears of a new latency or port layout. False,
// with nothing changed, when the stream does not read. Main thread.
bool eq_load_state(EqShared& shared, std::span<const uint8_t> bytes);

}  // namespace orvane::equalizer
