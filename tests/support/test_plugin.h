// A small plug-in on the generic wrapper with a parameter table, for tests and
// benchmarks of the framework: id "com.orvane.test", key "test".
#pragma once

#include <atomic>
#include <cstdint>

#include "clap/clap.h"
#include "common/framework/param_spec.h"
#include "common/framework/param_store.h"

namespace orvane::testing {

// Rows: 0 "Dry/Wet" [0,1] step 0.01 (0.5); 1 "Mode" [0,3] step 1 (0);
// 2 "Gain" [-24,24] continuous (0); 3 "Rate" [0.01,20] continuous (20);
// 4 "Wet Gain" [0,1] step 0.01 (4.0, outside its range); 5 "Tiny" [0,1]
// continuous (1e-6); 6 "Steps" [0,1] step 1/15 (0.75, off the grid).
ParamTable test_param_table();

// Failure hooks for tests of the C boundary: value_to_text of this value,
// activate at this rate and a process call of this many frames throw.
inline constexpr double kThrowingValue = 666.0;
inline constexpr double kThrowingRate = 12345.0;
inline constexpr uint32_t kThrowingFrames = 13;

// An entry whose factory offers only the test plug-in.
const clap_plugin_entry_t* test_plugin_entry();

// The parameter store of a test plug-in instance, as its editor reaches it.
ParamStore& test_plugin_store(const clap_plugin_t* plugin);

// Host values the test plug-in's follow-up has seen, over all instances.
uint64_t test_plugin_host_values_seen();

// The floating-point control register (MXCSR) the last process body of any
// test plug-in instance ran under.
uint32_t test_plugin_body_csr();

}  // namespace orvane::testing
