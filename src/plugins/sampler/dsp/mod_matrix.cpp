#include <algorithm>
#include <cmath>

#include "plugins/sampler/dsp/engine.h"

namespace orvane::sampler {

namespace {

// Where each source kind reads in ModSources; -1: always 0 (kinds without a
// value, and the controller kind, which reads through its curve).
constexpr std::array<int16_t, 32> kSourceIndex = {-1,  128, 129, 130, 131, 132, -1,  135, 136, 137, 138,
                                                  139, 140, 141, 142, 143, 144, 145, 146, -1,  -1,  149,
                                                  -1,  151, 152, -1,  -1,  133, 155, 156, 157, -1};

float controller_value(const ModRoute& route, const ModSources& sources) {
  // Controller numbers above 127 read nothing.
  if (route.cc > 127) return 0.0f;
  const float x = std::clamp(sources[route.cc], 0.0f, 1.0f) * 127.0f;
  const auto a = static_cast<std::size_t>(std::floor(x));
  const auto b = static_cast<std::size_t>(std::ceil(x));
  const std::size_t ia = std::min<std::size_t>(a, 127);
  if (a == b) return route.curve[ia];
  const std::size_t ib = std::min<std::size_t>(b, 127);
  return route.curve[ia] + (route.curve[ib] - route.curve[ia]) * (x - static_cast<float>(a));
}

}  // namespace

float route_source_value(const ModRoute& route, const ModSources& sources) {
  if (route.source == 31) return controller_value(route, sources);
  if (route.source > 31) return 0.0f;
  const int16_t at = kSourceIndex[route.source];
  return at < 0 ? 0.0f : sources[static_cast<std::size_t>(at)];
}

float evaluate_routes(const ModRouteTable& table, uint8_t target, const ModSources& sources) {
  float sum = 0.0f;
  for (const ModRoute& route : table) {
    if (!route.active || route.target != target) continue;
    sum += route_source_value(route, sources) * route.depth;
  }
  return sum;
}

bool routes_aim_at(const ModRouteTable& table, uint32_t target_mask) {
  for (const ModRoute& route : table)
    if (route.active && route.target < 32 && ((target_mask >> route.target) & 1u) != 0) return true;
  return false;
}

}  // namespace orvane::sampler
