#include "host/event_queues.h"

#include <algorithm>

#include "host/alloc_watch.h"

namespace orvane::testhost {
namespace {

clap_event_header_t core_header(uint16_t type, uint32_t size, uint32_t time) {
  return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// operator new[] of std::byte gives the default new alignment (16 on x86-64),
// enough for every event record.
std::unique_ptr<std::byte[]> copy_record(const void* source, size_t available, size_t record_size) {
  auto record = std::make_unique<std::byte[]>(record_size);  // zero-filled
  std::memcpy(record.get(), source, std::min(available, record_size));
  return record;
}

template <typename T>
const T* view(const std::byte* record, uint16_t type_a, uint16_t type_b) {
  const auto* h = reinterpret_cast<const clap_event_header_t*>(record);
  if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || (h->type != type_a && h->type != type_b)) return nullptr;
  if (h->size < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(record);
}

}  // namespace

clap_event_param_value_t param_value_event(clap_id param_id, double value, uint32_t time) {
  clap_event_param_value_t ev{};
  ev.header = core_header(CLAP_EVENT_PARAM_VALUE, sizeof(ev), time);
  ev.param_id = param_id;
  ev.cookie = nullptr;
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = -1;
  ev.value = value;
  return ev;
}

static clap_event_param_gesture_t gesture(uint16_t type, clap_id param_id, uint32_t time) {
  clap_event_param_gesture_t ev{};
  ev.header = core_header(type, sizeof(ev), time);
  ev.param_id = param_id;
  return ev;
}

clap_event_param_gesture_t gesture_begin_event(clap_id param_id, uint32_t time) {
  return gesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, param_id, time);
}

clap_event_param_gesture_t gesture_end_event(clap_id param_id, uint32_t time) {
  return gesture(CLAP_EVENT_PARAM_GESTURE_END, param_id, time);
}

static clap_event_note_t note(uint16_t type, int16_t key, double velocity, uint32_t time, int16_t channel,
                              int16_t port_index, int32_t note_id) {
  clap_event_note_t ev{};
  ev.header = core_header(type, sizeof(ev), time);
  ev.note_id = note_id;
  ev.port_index = port_index;
  ev.channel = channel;
  ev.key = key;
  ev.velocity = velocity;
  return ev;
}

clap_event_note_t note_on_event(int16_t key, double velocity, uint32_t time, int16_t channel, int16_t port_index,
                                int32_t note_id) {
  return note(CLAP_EVENT_NOTE_ON, key, velocity, time, channel, port_index, note_id);
}

clap_event_note_t note_off_event(int16_t key, double velocity, uint32_t time, int16_t channel, int16_t port_index,
                                 int32_t note_id) {
  return note(CLAP_EVENT_NOTE_OFF, key, velocity, time, channel, port_index, note_id);
}

clap_event_midi_t midi_event(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time, uint16_t port_index) {
  clap_event_midi_t ev{};
  ev.header = core_header(CLAP_EVENT_MIDI, sizeof(ev), time);
  ev.port_index = port_index;
  ev.data[0] = status;
  ev.data[1] = data1;
  ev.data[2] = data2;
  return ev;
}

// ---- InputQueue ----------------------------------------------------------------

InputQueue::InputQueue() : list_{this, &InputQueue::size_cb, &InputQueue::get_cb} {}

InputQueue& InputQueue::push_bytes(const void* event, size_t available, uint32_t declared) {
  const size_t record_size = std::max<size_t>(declared, sizeof(clap_event_header_t));
  records_.push_back(copy_record(event, available, record_size));
  return *this;
}

const clap_event_header_t* InputQueue::get(size_t index) const {
  if (index >= records_.size()) return nullptr;
  return reinterpret_cast<const clap_event_header_t*>(records_[index].get());
}

void InputQueue::clear() { records_.clear(); }

uint32_t InputQueue::size_cb(const clap_input_events_t* list) {
  return static_cast<uint32_t>(static_cast<const InputQueue*>(list->ctx)->size());
}

const clap_event_header_t* InputQueue::get_cb(const clap_input_events_t* list, uint32_t index) {
  return static_cast<const InputQueue*>(list->ctx)->get(index);
}

// ---- OutputQueue -----------------------------------------------------------------

OutputQueue::OutputQueue() : list_{this, &OutputQueue::try_push_cb} {}

void OutputQueue::accept_all() { mode_ = Mode::accept_all; }

void OutputQueue::refuse_all() { mode_ = Mode::refuse_all; }

void OutputQueue::accept_first(size_t n) {
  mode_ = Mode::accept_first;
  budget_ = n;
  budget_left_ = n;
}

bool OutputQueue::try_push_cb(const clap_output_events_t* list, const clap_event_header_t* event) {
  AllocWatch::Pause pause;
  return static_cast<OutputQueue*>(list->ctx)->try_push(event);
}

bool OutputQueue::try_push(const clap_event_header_t* event) {
  ++attempts_;
  bool accept = event != nullptr;
  if (accept && mode_ == Mode::refuse_all) accept = false;
  if (accept && mode_ == Mode::accept_first) {
    if (budget_left_ == 0) {
      accept = false;
    } else {
      --budget_left_;
    }
  }
  if (!accept) {
    ++refused_;
    return false;
  }
  const size_t record_size = std::max<size_t>(event->size, sizeof(clap_event_header_t));
  records_.push_back(copy_record(event, record_size, record_size));
  return true;
}

const clap_event_header_t& OutputQueue::header(size_t index) const {
  return *reinterpret_cast<const clap_event_header_t*>(records_.at(index).get());
}

const clap_event_param_value_t* OutputQueue::param_value(size_t index) const {
  return view<clap_event_param_value_t>(records_.at(index).get(), CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE);
}

const clap_event_param_gesture_t* OutputQueue::gesture(size_t index) const {
  return view<clap_event_param_gesture_t>(records_.at(index).get(), CLAP_EVENT_PARAM_GESTURE_BEGIN,
                                          CLAP_EVENT_PARAM_GESTURE_END);
}

const clap_event_note_t* OutputQueue::note(size_t index) const {
  const std::byte* record = records_.at(index).get();
  if (const auto* n = view<clap_event_note_t>(record, CLAP_EVENT_NOTE_ON, CLAP_EVENT_NOTE_OFF)) return n;
  return view<clap_event_note_t>(record, CLAP_EVENT_NOTE_CHOKE, CLAP_EVENT_NOTE_END);
}

std::vector<clap_event_param_value_t> OutputQueue::param_values() const {
  std::vector<clap_event_param_value_t> out;
  for (size_t i = 0; i < size(); ++i)
    if (const auto* v = param_value(i)) out.push_back(*v);
  return out;
}

std::vector<clap_event_param_gesture_t> OutputQueue::gestures() const {
  std::vector<clap_event_param_gesture_t> out;
  for (size_t i = 0; i < size(); ++i)
    if (const auto* g = gesture(i)) out.push_back(*g);
  return out;
}

std::vector<uint16_t> OutputQueue::types() const {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < size(); ++i) out.push_back(header(i).type);
  return out;
}

void OutputQueue::clear() {
  records_.clear();
  attempts_ = 0;
  refused_ = 0;
  budget_left_ = budget_;
}

}  // namespace orvane::testhost
