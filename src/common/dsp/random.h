// Random numbers for the audio thread: every thread has its own generator, so
// oscillators, LFOs and noise sources draw without locks, allocation or system
// calls.
//
// The generator is PCG32 (XSH-RR: 64-bit state, 32-bit output), small, fast
// and statistically sound for audio use; it is not for anything secret. A
// thread's generator is seeded on its first draw from a process-wide seed
// (taken once from std::random_device when the library is loaded) mixed with
// a per-thread counter, so threads get different sequences and the first draw
// on an audio thread makes no system call.
//
// Draws turn a 32-bit word w into a float as (w >> 8) · 2^-24: uniform in
// [0, 1) on a grid of 2^-24, the top 24 bits of the word, exact in a float.
//
// Threads: each thread touches only its own generator. The generator's state
// is thread-local storage of the module; like any thread-local of a module
// loaded with dlopen, the C library may allocate that storage on the thread's
// first access to any of the module's thread-locals, once per thread.
#pragma once

#include <cstdint>

namespace orvane::dsp {

class Pcg32 {
 public:
  // The reference generator's default state and stream.
  constexpr Pcg32() = default;
  // Seeds state and stream; generators with different streams give unrelated
  // sequences even from the same seed.
  constexpr Pcg32(uint64_t seed, uint64_t stream) { reseed(seed, stream); }

  constexpr void reseed(uint64_t seed, uint64_t stream) {
    state_ = 0;
    increment_ = (stream << 1) | 1u;
    next_u32();
    state_ += seed;
    next_u32();
  }

  constexpr uint32_t next_u32() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + increment_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
  }

  bool operator==(const Pcg32&) const = default;

 private:
  uint64_t state_ = 0x853c49e6748fea9bULL;
  uint64_t increment_ = 0xda3e39cb94b95bdbULL;
};

// The uniform value in [0, 1) of a 32-bit word: (w >> 8) · 2^-24.
constexpr float unit_from_word(uint32_t w) { return static_cast<float>(w >> 8) * 0x1p-24f; }

// The calling thread's generator, seeded on first use. Never shared between
// threads; do not hand the reference to another thread.
Pcg32& thread_random();

// Restarts the calling thread's generator from a seed, for reproducible runs
// (tests, offline rendering). Other threads are unaffected.
void seed_thread_random(uint64_t seed);

// One 32-bit word from the calling thread's generator.
inline uint32_t random_word() { return thread_random().next_u32(); }
// Uniform in [0, 1), 24-bit resolution.
inline float random_unit() { return unit_from_word(random_word()); }
// Uniform in [-1, 1): 2u − 1 of a unit draw u.
inline float random_bipolar() { return 2.0f * random_unit() - 1.0f; }

}  // namespace orvane::dsp
