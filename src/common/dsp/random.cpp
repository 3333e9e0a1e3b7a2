#include "common/dsp/random.h"

#include <atomic>
#include <chrono>
#include <random>

namespace orvane::dsp {
namespace {

// SplitMix64 finaliser: spreads nearby inputs (counters, clock readings) over
// the whole 64-bit range.
constexpr uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The process-wide seed. Constant-initialised, so a draw made during static
// initialisation (before the device seed below is mixed in) still works.
std::atomic<uint64_t> g_process_seed{0x9e3779b97f4a7c15ULL};
// Counts the threads that have seeded a generator; each gets its own stream.
std::atomic<uint64_t> g_thread_count{0};

// Mixes entropy from the system into the process seed once, when the library
// is loaded (on the loading thread, never on an audio thread). A missing
// entropy source leaves the clock.
struct DeviceSeed {
  DeviceSeed() {
    uint64_t s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      s ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    g_process_seed.fetch_xor(mix64(s), std::memory_order_relaxed);
  }
};
const DeviceSeed g_device_seed;

struct ThreadGenerator {
  Pcg32 generator;
  bool seeded = false;
};

// Trivially constructible and destructible: no guard or destructor
// registration on first access.
thread_local ThreadGenerator tl_generator;

void seed_from_process(ThreadGenerator& g) {
  const uint64_t n = g_thread_count.fetch_add(1, std::memory_order_relaxed);
  const uint64_t base = g_process_seed.load(std::memory_order_relaxed);
  // The storage address differs between live threads; the counter keeps
  // streams apart when an address is reused by a later thread.
  const auto where = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&g));
  g.generator.reseed(mix64(base ^ mix64(n) ^ where), mix64(base + n));
  g.seeded = true;
}

}  // namespace

Pcg32& thread_random() {
  ThreadGenerator& g = tl_generator;
  if (!g.seeded) [[unlikely]]
    seed_from_process(g);
  return g.generator;
}

void seed_thread_random(uint64_t seed) {
  ThreadGenerator& g = tl_generator;
  g.generator.reseed(seed, mix64(seed));
  g.seeded = true;
}

}  // namespace orvane::dsp
