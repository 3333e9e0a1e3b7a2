#include "plugins/random/generator.h"

#include <algorithm>
#include <cmath>

#include "plugins/random/plugin.h"

namespace orvane::random {

RandomGenerator::RandomGenerator(double rate, uint64_t seed) : sample_rate(rate), rng(seed == 0 ? 1 : seed, 0x5eed) {}

int16_t key_in_range(uint32_t word, uint32_t a, uint32_t b) {
  const uint32_t lo = std::min(a, b), hi = std::max(a, b);
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  // Multiply-shift: uniform within 2^-32 for any span of keys.
  return static_cast<int16_t>(lo + ((static_cast<uint64_t>(word) * span) >> 32));
}

double length_in_samples(uint32_t index, const Timing& t, double sample_rate) {
  const double tempo = std::isfinite(t.tempo) ? std::clamp(t.tempo, 1.0, 1000.0) : 120.0;
  return length_in_quarters(index, t.tsig_num, t.tsig_denom) * 60.0 / tempo * sample_rate;
}

double length_in_quarters(uint32_t index, uint32_t tsig_num, uint32_t tsig_denom) {
  const double bar = (tsig_num == 0 || tsig_denom == 0) ? 4.0 : 4.0 * tsig_num / tsig_denom;
  switch (index) {
    case 0: return 0.25;
    case 1: return 0.5;
    case 2: return 1.0;
    case 3: return 2.0;
    case 4: return 4.0;
    case 5: return bar;
    case 6: return 2.0 * bar;
    default: return 4.0 * bar;
  }
}

void generator_reset(RandomGenerator& g) {
  if (g.sounding >= 0) g.release_pending = g.sounding;
  g.sounding = -1;
  g.elapsed = 0.0;
  g.in_note = false;
  g.start_pending = true;
}

}  // namespace orvane::random
