// The way back for a large object the audio thread lets go of (a wavetable,
// a neural model, an impulse response). Freeing one (tens of MB) must never
// happen on the audio thread, so the audio thread never drops the last
// reference to one: it puts it into its owner's return cell, and the owner's
// main thread drops it.
//
// A cell holds at most one object. The audio thread puts an object only into
// an empty cell, and an owner takes no new object from the place the cell
// serves while the cell is full, so an object on its way back always has its
// place: nothing can overflow, and nothing is ever dropped on the audio thread
// for want of room.
//
// Threads: one thread puts (the audio thread), one thread collects (the
// owner's main thread); both calls are wait-free. vacant and put neither
// allocate nor free; collect frees the object.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <utility>

namespace orvane {

// Handle: a std::shared_ptr or std::unique_ptr to the object.
template <typename Handle>
class ReturnCell {
 public:
  ReturnCell() = default;
  ReturnCell(const ReturnCell&) = delete;
  ReturnCell& operator=(const ReturnCell&) = delete;

  // Audio thread: whether the cell has room for an object.
  bool vacant() const { return !full_.load(std::memory_order_acquire); }

  // Audio thread: moves `object` into the cell and returns true (an empty
  // handle changes nothing). A full cell takes nothing and returns false;
  // `object` then keeps its reference.
  bool put(Handle& object) {
    if (!object) return true;
    if (!vacant()) return false;
    object_ = std::move(object);
    full_.store(true, std::memory_order_release);
    return true;
  }

  // Main thread: drops the object waiting in the cell (freeing it when that
  // was its last reference) and returns whether there was one.
  bool collect() {
    if (!full_.load(std::memory_order_acquire)) return false;
    object_ = Handle();
    full_.store(false, std::memory_order_release);
    return true;
  }

 private:
  std::atomic<bool> full_{false};
  Handle object_;
};

}  // namespace orvane
