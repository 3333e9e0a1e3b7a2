// The parameters of an instance a host may automate, in the plug-in's order:
// what the storm tests move at random.
#pragma once

#include <cstdint>
#include <vector>

#include "host/instance.h"

namespace orvane::testhost {

inline std::vector<clap_param_info_t> automatable_params(const Instance& inst) {
  std::vector<clap_param_info_t> out;
  const clap_plugin_params_t* params = inst.params();
  if (params == nullptr) return out;
  for (uint32_t i = 0; i < params->count(inst.plugin()); ++i) {
    clap_param_info_t info{};
    if (params->get_info(inst.plugin(), i, &info) && (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0) out.push_back(info);
  }
  return out;
}

}  // namespace orvane::testhost
