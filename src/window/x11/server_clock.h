// X stamps input events with the server's time: milliseconds in 32 bits,
// wrapping after 49.7 days, on a clock of its own. ServerClock places those
// stamps on the steady clock, so that the time between two clicks is the time
// between the user's clicks however late the window thread read them (a busy
// frame must not split a double click into two single ones).
//
// The offset between the two clocks is the smallest (read time − stamp) seen:
// an event is never read before it happened, so the promptest read bounds the
// offset best, and a late read never moves an event later than it was.
// Window thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::window {

class ServerClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The steady-clock time of an event stamped `stamp`, read at `read`.
  Instant at(uint32_t stamp, Instant read) {
    if (!started_) {
      started_ = true;
      ms_ = stamp;
    } else {
      // Stamps may arrive slightly out of order; the signed step also carries
      // the count across the 32-bit wrap.
      ms_ += static_cast<int32_t>(stamp - last_);
    }
    last_ = stamp;
    const auto since = std::chrono::milliseconds(ms_);
    const Instant::duration offset = read.time_since_epoch() - since;
    if (!offset_set_ || offset < offset_) {
      offset_ = offset;
      offset_set_ = true;
    }
    return Instant(since + offset_);
  }

 private:
  bool started_ = false;
  bool offset_set_ = false;
  uint32_t last_ = 0;
  int64_t ms_ = 0;  // the stamp, unwrapped
  Instant::duration offset_{};
};

}  // namespace orvane::window
