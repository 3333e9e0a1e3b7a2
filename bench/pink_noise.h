// Pink-like noise for benchmarks: three leaky sums of white noise (most power
// low, as in music) scaled to an RMS of 0.25 (about -12 dBFS), the material
// the side-by-side runs with other plug-ins play.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane::bench {

inline std::vector<float> pink_noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  std::vector<double> x(n);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, energy = 0.0;
  for (double& v : x) {
    const double w = white(rng);
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = b0 + b1 + b2 + w * 0.1848;
    energy += v * v;
  }
  const double scale = 0.25 / std::sqrt(energy / static_cast<double>(std::max<size_t>(n, 1)));
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(x[i] * scale);
  return out;
}

}  // namespace orvane::bench
