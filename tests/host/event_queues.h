// Event lists the host hands to process() and flush(): an input queue the test
// fills, and an output queue that keeps copies of what the plug-in pushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "clap/clap.h"

namespace orvane::testhost {

// ---- event builders ----------------------------------------------------------
// Each returns a well-formed core event; every field stays assignable, so a
// test makes a malformed event by changing one (e.g. `ev.header.size = 20`).
// Note, port, channel and key fields default to -1 (any) where CLAP allows it.

clap_event_param_value_t param_value_event(clap_id param_id, double value, uint32_t time = 0);
clap_event_param_gesture_t gesture_begin_event(clap_id param_id, uint32_t time = 0);
clap_event_param_gesture_t gesture_end_event(clap_id param_id, uint32_t time = 0);
clap_event_note_t note_on_event(int16_t key, double velocity, uint32_t time = 0, int16_t channel = 0,
                                int16_t port_index = 0, int32_t note_id = -1);
clap_event_note_t note_off_event(int16_t key, double velocity = 0.0, uint32_t time = 0, int16_t channel = 0,
                                 int16_t port_index = 0, int32_t note_id = -1);
clap_event_midi_t midi_event(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 0, uint16_t port_index = 0);

// ---- input queue ---------------------------------------------------------------

// A clap_input_events_t over events the queue owns. Each event lives in its own
// heap record of max(header.size, sizeof(clap_event_header_t)) bytes, aligned
// for any event type: a plug-in that reads past the size an event declares
// reads past the record, which AddressSanitizer reports. Events stay in push
// order (the queue does not sort by time, so a test can send them unsorted).
//
// Filled on the main thread before process() or flush(); read by the plug-in on
// whichever thread that runs. Not copyable or movable: clap() points into it.
class InputQueue {
 public:
  InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Copies any event record whose first member is a clap_event_header_t.
  template <typename Event>
  InputQueue& push(const Event& event) {
    static_assert(std::is_trivially_copyable_v<Event>);
    static_assert(sizeof(Event) >= sizeof(clap_event_header_t));
    clap_event_header_t header;
    std::memcpy(&header, &event, sizeof(header));
    return push_bytes(&event, sizeof(Event), header.size);
  }

  // Copies `available` bytes from `event` into a record of `declared` bytes
  // (at least a header): the copy is cut short or zero-filled to fit.
  InputQueue& push_bytes(const void* event, size_t available, uint32_t declared);

  size_t size() const { return records_.size(); }
  const clap_event_header_t* get(size_t index) const;
  void clear();

  const clap_input_events_t* clap() const { return &list_; }

 private:
  static uint32_t size_cb(const clap_input_events_t* list);
  static const clap_event_header_t* get_cb(const clap_input_events_t* list, uint32_t index);

  clap_input_events_t list_;
  std::vector<std::unique_ptr<std::byte[]>> records_;
};

// ---- output queue ----------------------------------------------------------------

// A clap_output_events_t that copies every event it accepts (header.size bytes,
// at least a header). Modes: accept everything (the default), refuse
// everything, or accept the first N pushes and refuse the rest.
//
// Configured and read on the main thread; pushed to by the plug-in on the
// thread running process() or flush(), while the main thread waits. The
// copies are host allocations and are not charged to the plug-in by
// AllocWatch. Not copyable or movable: clap() points into it.
class OutputQueue {
 public:
  OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  void accept_all();
  void refuse_all();
  // Accepts the next `n` pushes (counted from this call), then refuses.
  void accept_first(size_t n);

  // Accepted events, in push order.
  size_t size() const { return records_.size(); }
  const clap_event_header_t& header(size_t index) const;
  // Typed views: null unless the event is a core event of that type and at
  // least that record's size.
  const clap_event_param_value_t* param_value(size_t index) const;
  const clap_event_param_gesture_t* gesture(size_t index) const;  // begin or end
  const clap_event_note_t* note(size_t index) const;              // on, off, choke or end

  // Copies of the accepted events of one kind, in order.
  std::vector<clap_event_param_value_t> param_values() const;
  std::vector<clap_event_param_gesture_t> gestures() const;
  // The type field of every accepted event, in order.
  std::vector<uint16_t> types() const;

  // Every try_push call, and how many were refused (null events included).
  size_t push_attempts() const { return attempts_; }
  size_t refused() const { return refused_; }

  // Forgets the events and counts; keeps the mode (and restarts accept_first's
  // budget from its original n).
  void clear();

  const clap_output_events_t* clap() const { return &list_; }

 private:
  enum class Mode { accept_all, refuse_all, accept_first };
  static bool try_push_cb(const clap_output_events_t* list, const clap_event_header_t* event);
  bool try_push(const clap_event_header_t* event);

  clap_output_events_t list_;
  Mode mode_ = Mode::accept_all;
  size_t budget_ = 0;
  size_t budget_left_ = 0;
  size_t attempts_ = 0;
  size_t refused_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> records_;
};

}  // namespace orvane::testhost
