// A host event list over a vector of events of one type, for benchmarks that
// hand the same events to process() block after block. Not copyable: the list
// points at its own object.
#pragma once

#include <cstdint>
#include <vector>

#include "clap/clap.h"

namespace orvane::bench {

template <typename Event>
struct EventList {
  EventList() = default;
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  std::vector<Event> events;
  clap_input_events_t list{this, &EventList::size, &EventList::get};

  static uint32_t size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
    return &static_cast<const EventList*>(l->ctx)->events[i].header;
  }
};

}  // namespace orvane::bench
