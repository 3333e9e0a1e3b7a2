// The static description of one automatable parameter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "clap/clap.h"

namespace orvane {

struct ParamSpec {
  std::string_view name;    // display name; also the key in saved state and presets
  std::string_view module;  // group shown by hosts ("Band 1", "Global")
  double min;
  double max;               // never below min
  double default_value;     // need not lie on the step grid
  double step;              // 0 means continuous
  uint32_t flags;           // CLAP parameter flags
  uint16_t id;              // CLAP id and index into the store's value array
};

// The rows of a plug-in, in the order the host enumerates them. Ids are unique
// but need not follow the row order or leave no gaps.
using ParamTable = std::span<const ParamSpec>;

// Flags most rows carry.
inline constexpr uint32_t kParamAutomatable = CLAP_PARAM_IS_AUTOMATABLE;
inline constexpr uint32_t kParamStepped = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
inline constexpr uint32_t kParamEnum = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
// A stepped row with a single value (kept in states for their shape): a host
// control over it would have a zero range, so hosts neither show nor set it.
inline constexpr uint32_t kParamSingleValue = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY;

}  // namespace orvane
