// Ends the shared decoding pool before a test program exits, as the module's
// deinit does for a host: its workers are joined and their scheduler records
// freed, rather than cut off by the exit mid-way (which leaves them leaked).
#pragma once

#include <gtest/gtest.h>

#include "plugins/drums/engine.h"

namespace orvane::drums::testing {

class LoadPoolShutdown : public ::testing::Environment {
 public:
  void TearDown() override { shutdown_load_pool(); }
};

inline ::testing::Environment* const kLoadPoolShutdown =
    ::testing::AddGlobalTestEnvironment(new LoadPoolShutdown);

}  // namespace orvane::drums::testing
