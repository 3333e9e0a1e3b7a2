// The limiter's state record: the common parameter state, also accepted as an
// array [version, params], with the old name "Boost" for "Gain".
#pragma once

#include <cstdint>
#include <span>

#include "common/base/result.h"
#include "common/framework/json_state.h"
#include "common/framework/param_store.h"

namespace orvane::limiter {

Result<JsonParamState> parse_limiter_state(std::span<const uint8_t> bytes, ParamTable table);

// False (and nothing changed) when the stream is not a limiter state. Rows
// missing from the state take their default, normalised like a loaded value.
bool load_limiter_state(ParamStore& store, std::span<const uint8_t> bytes);

}  // namespace orvane::limiter
