// The hand-over of a large object (an instrument, a kit, a model, an impulse
// response, a wavetable) between the threads that build it and the audio
// thread that plays it, both ways.
//
// Forth: a publishing thread (main, editor or worker; never the audio thread)
// fills the pending slot; the audio thread takes what waits there with one
// atomic exchange. A publication the audio thread has not taken yet is
// replaced, and freed by the publishing thread.
//
// Back: freeing one of these objects must never happen on the audio thread,
// so what the audio thread lets go of goes onto the return path, a ring of
// fixed capacity, and a collecting thread frees it. The audio thread neither
// allocates, frees nor waits here: a full return path takes nothing, so a user
// takes a new object only while the path has room for what taking it may let
// go of (see room), and an object on its way back always has its place.
//
// Threads: publish and retract, from any threads but the audio thread. take
// and put_back: the audio thread while a processor runs, the main thread at
// activation; both are single atomic operations on the pending slot, so a
// main thread may also take a pending object out to look at it and put it
// back while the audio thread runs. room and give_back: the return path's one
// writer, the audio thread. collect: any thread but the audio thread;
// collectors are serialised by a lock the audio thread never takes.
//
// Builds with thread checks on (thread_check.h) abort on a publish, retract or
// collect made on the audio thread. The return path's writer is not bound to
// a thread: the main thread may legitimately give back once the audio thread
// has stopped, which a binding to the first thread cannot tell from a race.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/base/thread_check.h"

namespace orvane {

template <typename T, std::size_t Capacity>
class HandOver {
  static_assert(Capacity >= 1, "a return path needs room for one object");

 public:
  HandOver() = default;
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  // Frees whatever is still in flight: pending, on the way back, or kept by a
  // collect because it was still in use. Nothing may use the hand-over then.
  ~HandOver() {
    delete pending_.exchange(nullptr, std::memory_order_acq_rel);
    collect();
    for (T* object : kept_) delete object;
  }

  static constexpr std::size_t capacity() { return Capacity; }

  // ---- forth -------------------------------------------------------------

  // Publishing thread: makes `object` the one waiting for the audio thread (a
  // null object withdraws what waits); one not taken yet is freed here.
  void publish(std::unique_ptr<T> object) {
    thread_check::expect_off_audio_thread("HandOver::publish");
    delete pending_.exchange(object.release(), std::memory_order_acq_rel);
  }

  // Publishing thread: withdraws and frees `object` if it is still the one
  // waiting; returns whether it was.
  bool retract(const T* object) {
    thread_check::expect_off_audio_thread("HandOver::retract");
    T* expected = const_cast<T*>(object);
    if (object == nullptr || !pending_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
      return false;
    delete expected;
    return true;
  }

  // Any thread: whether a publication waits.
  bool has_pending() const { return pending_.load(std::memory_order_acquire) != nullptr; }

  // Audio thread: the waiting object, or null. The caller owns it now and
  // must never drop it on the audio thread: it keeps it, gives it back, or
  // puts it back.
  std::unique_ptr<T> take() { return std::unique_ptr<T>(pending_.exchange(nullptr, std::memory_order_acq_rel)); }

  // Audio thread: returns a taken object to the pending slot, unless a newer
  // one was published meanwhile; then returns false and `object` keeps it.
  bool put_back(std::unique_ptr<T>& object) {
    T* expected = nullptr;
    if (!pending_.compare_exchange_strong(expected, object.get(), std::memory_order_acq_rel)) return false;
    object.release();
    return true;
  }

  // ---- back --------------------------------------------------------------

  // Audio thread: how many objects the return path can take now. It only
  // grows between two calls (collectors make room).
  std::size_t room() const {
    return Capacity -
           static_cast<std::size_t>(head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
  }

  // Audio thread: moves `object` onto the return path and returns true (a
  // null object changes nothing). A full path takes nothing and returns
  // false; `object` then keeps it.
  bool give_back(std::unique_ptr<T>& object) {
    if (!object) return true;
    if (room() == 0) return false;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    slots_[head % Capacity] = object.release();
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Collecting thread: frees everything the audio thread gave back and
  // returns how many objects it freed.
  std::size_t collect() {
    return collect([](const T&) { return false; });
  }

  // Collecting thread: takes everything the audio thread gave back; frees
  // each object for which `in_use(object)` is false and keeps the others, to
  // ask again at the next collect (an object some voice still plays). Returns
  // how many objects it freed.
  template <typename InUse>
  std::size_t collect(InUse&& in_use) {
    thread_check::expect_off_audio_thread("HandOver::collect");
    std::lock_guard<std::mutex> guard(collect_lock_);
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    std::size_t freed = 0;
    for (; tail != head; ++tail) {
      T* object = std::exchange(slots_[tail % Capacity], nullptr);
      tail_.store(tail + 1, std::memory_order_release);
      if (in_use(static_cast<const T&>(*object))) {
        kept_.push_back(object);
      } else {
        delete object;
        ++freed;
      }
    }
    std::erase_if(kept_, [&](T* object) {
      if (in_use(static_cast<const T&>(*object))) return false;
      delete object;
      ++freed;
      return true;
    });
    return freed;
  }

  // Collecting thread: how many given-back objects a collect kept because
  // they were still in use.
  std::size_t kept() {
    std::lock_guard<std::mutex> guard(collect_lock_);
    return kept_.size();
  }

 private:
  std::atomic<T*> pending_{nullptr};
  std::array<T*, Capacity> slots_{};
  std::atomic<uint64_t> head_{0};  // written by the audio thread
  std::atomic<uint64_t> tail_{0};  // written by collectors
  std::mutex collect_lock_;
  std::vector<T*> kept_;  // guarded by collect_lock_
};

}  // namespace orvane
