// A fixed number of flags, one bit each, in atomic 64-bit words: marks that
// several threads set and one thread takes (pending host events, open
// gestures, values the audio side has not picked up yet).
//
// Sized once at construction; every other operation is lock-free, never
// allocates and is safe on the audio thread. Operations on one bit are atomic;
// take_word() takes a whole word of marks at once, so a sender walks only the
// words that hold something.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvane {

class AtomicBits {
 public:
  explicit AtomicBits(size_t bits)
      : bits_(bits), words_((bits + 63) / 64), data_(std::make_unique<std::atomic<uint64_t>[]>(words_)) {}
  AtomicBits(const AtomicBits&) = delete;
  AtomicBits& operator=(const AtomicBits&) = delete;

  size_t size() const { return bits_; }
  size_t words() const { return words_; }

  // Bits at or past size() are ignored (set, clear) or read as clear (test).
  void set(size_t i) {
    if (i < bits_) data_[i / 64].fetch_or(mask(i), std::memory_order_acq_rel);
  }
  void clear(size_t i) {
    if (i < bits_) data_[i / 64].fetch_and(~mask(i), std::memory_order_acq_rel);
  }
  bool test(size_t i) const { return i < bits_ && (data_[i / 64].load(std::memory_order_acquire) & mask(i)) != 0; }
  // Clears bit i and says whether it was set.
  bool take(size_t i) {
    if (i >= bits_) return false;
    return (data_[i / 64].fetch_and(~mask(i), std::memory_order_acq_rel) & mask(i)) != 0;
  }

  // Word w holds bits 64·w .. 64·w + 63.
  uint64_t load_word(size_t w) const { return data_[w].load(std::memory_order_acquire); }
  uint64_t take_word(size_t w) { return data_[w].exchange(0, std::memory_order_acq_rel); }
  void set_word_bits(size_t w, uint64_t bits) { data_[w].fetch_or(bits, std::memory_order_acq_rel); }

  bool any() const {
    for (size_t w = 0; w < words_; ++w)
      if (load_word(w) != 0) return true;
    return false;
  }
  void clear_all() {
    for (size_t w = 0; w < words_; ++w) data_[w].store(0, std::memory_order_release);
  }

  static constexpr uint64_t mask(size_t i) { return uint64_t{1} << (i % 64); }

 private:
  size_t bits_;
  size_t words_;
  std::unique_ptr<std::atomic<uint64_t>[]> data_;
};

}  // namespace orvane
