// A count the audio thread moves with every block whose readings it leaves
// for the editor (meters, spectra, reductions): an open editor that sees it
// stand still knows that blocks stopped coming (the host stopped processing,
// or deactivated) and lets its readings fall to rest as silence would. Its
// one writer is the audio thread; one relaxed load and store per block.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane {

class BlockBeat {
 public:
  void beat() { count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  uint64_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> count_{0};
};

}  // namespace orvane
