// A display's refresh timer that hands its editor a tick only when what the
// display shows has moved. At every interval it takes a digest of what the
// editor's tick would read (spectra, levels, history positions) and compares
// it with the digest the editor last acted on: the tick comes when they
// differ, or at the first look when the editor has seen nothing yet. While
// the host is not processing nothing moves, and an open window stays still
// instead of being rebuilt at every interval; after a run of unchanged looks
// it looks less often (audio that starts again shows within a tenth of a
// second).
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "ui/task.h"

namespace orvane::editor {

// A running digest of words (FNV-1a over 64-bit words).
class Digest {
 public:
  void mix(uint64_t v) { h_ = (h_ ^ v) * 1099511628211ull; }
  void mix(float v) { mix(static_cast<uint64_t>(std::bit_cast<uint32_t>(v))); }
  // Every relaxed atomic of a range.
  template <typename Range>
  void mix_all(const Range& atomics) {
    for (const auto& a : atomics) mix(a.load(std::memory_order_relaxed));
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 1469598103934665603ull;
};

struct WatchPace {
  std::chrono::milliseconds interval{33};
  // One yield before the first interval's wait.
  bool yield_first = false;
  // After this many unchanged looks, the timer looks every `quiet_interval`.
  int quiet_looks = 15;
  std::chrono::milliseconds quiet_interval{100};
};

// The timer's clock, compiled once for every editor: it paces the looks
// and compares the digests; `poll` is true once the tick is due, else it has
// armed the next look on the executor (or asked to be polled again).
class WatchClock : ui::streams::TimerBase {
 public:
  WatchClock(std::function<uint64_t()> digest, std::optional<uint64_t> seen, WatchPace pace);
  WatchClock(WatchClock&&) noexcept;
  ~WatchClock();

  bool poll(const ui::Waker& waker);

 private:
  std::function<uint64_t()> digest_;
  std::optional<uint64_t> seen_;
  WatchPace pace_;
  bool yielded_ = false;
  bool started_ = false;
  ui::Instant next_{};
  int unchanged_ = 0;
};

// The timer as the stream of its task's actions: one tick, when the clock
// says it is due. (A task's actions directly: a stream of messages would be
// wrapped in a mapping stream of its own for every editor.)
template <typename M>
class WatchTimer final : public ui::Stream<ui::Action<M>> {
 public:
  // `seen`: the digest the editor's last tick acted on; none ticks at the
  // first look.
  WatchTimer(std::function<uint64_t()> digest, std::optional<uint64_t> seen, M tick, WatchPace pace)
      : clock_(std::move(digest), seen, pace), tick_(std::move(tick)) {}

  ui::Poll<ui::Action<M>> poll(const ui::Waker& waker) override {
    using P = ui::Poll<ui::Action<M>>;
    if (!tick_) return P::end();
    if (!clock_.poll(waker)) return P::pending();
    ui::Action<M> tick(std::in_place_index<0>, ui::OutputAction<M>{std::move(*tick_)});
    tick_.reset();
    return P::ready(std::move(tick));
  }

 private:
  WatchClock clock_;
  std::optional<M> tick_;
};

// A display's digest that also moves once the engine's block count
// (`blocks`) has stood still past the grace, while `watch_stall`: an editor
// whose readings are not at rest then hears a tick when the audio stops,
// and lets them fall (widgets::ReadingsRest); one at rest waits for the
// digest alone.
std::function<uint64_t()> digest_with_stall(std::function<uint64_t()> digest, std::function<uint64_t()> blocks,
                                            bool watch_stall);

// The timer as the editor's task.
template <typename M>
ui::Task<M> watch_timer(std::function<uint64_t()> digest, std::optional<uint64_t> seen, M tick, WatchPace pace) {
  return ui::Task<M>(std::make_unique<WatchTimer<M>>(std::move(digest), seen, std::move(tick), pace));
}

}  // namespace orvane::editor
