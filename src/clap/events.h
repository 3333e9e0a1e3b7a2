// Accessors over the host's event queues. A host table with a missing callback
// behaves as an empty input queue or a refusing output queue, never a crash.
#pragma once

#include <cstdint>

#include "clap/clap.h"
#include "common/base/fatal.h"

namespace orvane::clap {

// One input event: the header and its size field, by which callers tell the
// event records apart.
struct EventRef {
  const clap_event_header_t* header;
  uint32_t size;
};

class InputEvents {
 public:
  explicit InputEvents(const clap_input_events_t* list) : list_(list) {}

  uint32_t len() const {
    if (list_ == nullptr || list_->size == nullptr) return 0;
    return list_->size(list_);
  }

  // Checked access: asks the host for the size again.
  EventRef get(uint32_t index) const {
    if (index >= len()) fatal("index out of bounds");
    return get_unchecked(index);
  }

  // For indexes below a len() the caller has just read. A host that hands back
  // no event gives a null header, which callers skip.
  EventRef get_unchecked(uint32_t index) const {
    if (list_->get == nullptr) return {nullptr, 0};
    const clap_event_header_t* h = list_->get(list_, index);
    return {h, h != nullptr ? h->size : 0};
  }

 private:
  const clap_input_events_t* list_;
};

class OutputEvents {
 public:
  explicit OutputEvents(const clap_output_events_t* list) : list_(list) {}

  // True when the host queued a copy of the event.
  bool try_push(const clap_event_header_t* event) const {
    if (list_ == nullptr || list_->try_push == nullptr) return false;
    return list_->try_push(list_, event);
  }

 private:
  const clap_output_events_t* list_;
};

}  // namespace orvane::clap
