// The ids of the module's 22 plug-ins in factory order, for tests that run
// once per plug-in (each a test case of its own, so ctest runs them in
// parallel), and the case name gtest gives each: the key after the last dot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/plugin_keys.h"

namespace orvane::testhost {

inline std::vector<std::string> all_plugin_ids() {
  std::vector<std::string> ids;
  for (const char* key : kPluginKeys) ids.push_back(std::string("com.orvane.") + key);
  return ids;
}

inline std::string plugin_id_name(const ::testing::TestParamInfo<std::string>& info) {
  return info.param.substr(info.param.rfind('.') + 1);
}

}  // namespace orvane::testhost
