// The way back for a wavetable the audio thread lets go of. Freeing a table
// (tens of MB for a long custom table) must never happen on the audio thread,
// so the audio thread never drops the last reference to one: its owner keeps
// that reference in a return cell, and the owner's main thread drops it.
//
// A cell holds at most one table. The audio thread puts a table only into an
// empty cell, and an owner takes no new table from the place the cell serves
// while the cell is full, so a table on its way back always has its place:
// nothing can overflow, and no table is ever dropped on the audio thread for
// want of room.
//
// Threads: one thread puts (the audio thread), one thread collects (the
// owner's main thread); both calls are wait-free. vacant and put neither
// allocate nor free; collect frees the table.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <utility>

#include "common/dsp/wavetable_source.h"

namespace orvane::dsp {

class WavetableReturn {
 public:
  WavetableReturn() = default;
  WavetableReturn(const WavetableReturn&) = delete;
  WavetableReturn& operator=(const WavetableReturn&) = delete;

  // Audio thread: whether the cell has room for a table.
  bool vacant() const { return !full_.load(std::memory_order_acquire); }

  // Audio thread: moves `table` into the cell and returns true (an empty
  // handle changes nothing). A full cell takes nothing and returns false;
  // `table` then keeps its reference.
  bool put(WavetableHandle& table) {
    if (!table) return true;
    if (!vacant()) return false;
    table_ = std::move(table);
    full_.store(true, std::memory_order_release);
    return true;
  }

  // Main thread: drops the table waiting in the cell (freeing it when that
  // was its last reference) and returns whether there was one.
  bool collect() {
    if (!full_.load(std::memory_order_acquire)) return false;
    table_.reset();
    full_.store(false, std::memory_order_release);
    return true;
  }

 private:
  std::atomic<bool> full_{false};
  WavetableHandle table_;
};

// Main thread: collects every cell; returns how many tables were dropped.
inline std::size_t wavetable_collect(std::span<WavetableReturn> cells) {
  std::size_t n = 0;
  for (WavetableReturn& cell : cells) n += cell.collect() ? 1 : 0;
  return n;
}

}  // namespace orvane::dsp
