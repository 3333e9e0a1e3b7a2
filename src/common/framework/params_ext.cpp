#include "common/framework/params_ext.h"

namespace orvane {

namespace {

bool push_gesture(const clap::OutputEvents& out, uint16_t type, uint32_t id) {
  clap_event_param_gesture_t ev{};
  ev.header.size = sizeof ev;
  ev.header.time = 0;
  ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  ev.header.type = type;
  ev.header.flags = 0;
  ev.param_id = id;
  return out.try_push(&ev.header);
}

bool push_value(const clap::OutputEvents& out, uint32_t id, double value) {
  clap_event_param_value_t ev{};
  ev.header.size = sizeof ev;
  ev.header.time = 0;
  ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  ev.header.type = CLAP_EVENT_PARAM_VALUE;
  ev.header.flags = 0;
  ev.param_id = id;
  ev.cookie = nullptr;
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = -1;
  ev.value = value;
  return out.try_push(&ev.header);
}

}  // namespace

void push_pending_param_events(ParamStore& store, const clap::OutputEvents& out) {
  // Word by word: an idle store costs one load per 64 ids. An id needs a
  // visit when it has a mark, or when the host still holds a gesture the
  // editor has closed (an end refused earlier).
  for (size_t w = 0; w < store.changed_.words(); ++w) {
    const uint64_t stale = store.host_told_begin_.load_word(w) & ~store.editor_gestures_.load_word(w);
    if ((store.gesture_begin_.load_word(w) | store.changed_.load_word(w) | store.gesture_end_.load_word(w) |
         store.whole_gesture_.load_word(w) | stale) == 0)
      continue;
    const uint64_t whole = store.whole_gesture_.take_word(w);
    const uint64_t taken_begin = store.gesture_begin_.take_word(w);
    const uint64_t changed = store.changed_.take_word(w) | whole;
    const uint64_t taken_end = store.gesture_end_.take_word(w);
    uint64_t keep_begin = 0;
    uint64_t keep_value = 0;
    uint64_t keep_end = 0;
    // Read after taking the marks: an editor begin sets its gesture open
    // before its mark, so a taken begin always finds its gesture open here
    // unless the editor has ended it since (and then its end mark waits).
    const uint64_t open = store.editor_gestures_.load_word(w);
    // A whole gesture is a begin, a value and an end taken in one mark; during
    // the editor's own gesture of that id it is only a value inside it.
    const uint64_t begin = taken_begin | (whole & ~open);
    const uint64_t end = taken_end | (whole & ~open);
    const uint64_t told = store.host_told_begin_.load_word(w);
    const uint64_t any = begin | changed | end | (told & ~open);
    for (uint32_t b = 0; b < 64; ++b) {
      const uint64_t bit = uint64_t{1} << b;
      if ((any & bit) == 0) continue;
      const uint32_t id = static_cast<uint32_t>(w * 64 + b);
      bool host_open = (told & bit) != 0;
      // 1. An end the editor made while the host holds a gesture closes that
      //    gesture first when the editor has begun another since, so the new
      //    begin cannot land inside it. Otherwise the gesture's last value
      //    goes first and step 4 closes it.
      if ((end & bit) != 0 && host_open && ((begin | open) & bit) != 0) {
        if (!push_gesture(out, CLAP_EVENT_PARAM_GESTURE_END, id)) {
          keep_end |= bit;
          keep_begin |= begin & bit;
          keep_value |= changed & bit;
          continue;
        }
        host_open = false;
        store.host_told_begin_.clear(id);
      }
      // 2. A begin the host has not heard.
      if ((begin & bit) != 0 && !host_open) {
        if (!push_gesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id)) {
          // The host holds no gesture now, so a kept end cannot close one
          // early; the gesture's own end follows its begin next time.
          keep_begin |= bit;
          keep_value |= changed & bit;
          keep_end |= end & bit;
          continue;
        }
        host_open = true;
        store.host_told_begin_.set(id);
      }
      // 3. The value.
      if ((changed & bit) != 0 && !push_value(out, id, store.get(id))) {
        // A closed gesture still held by the host is ended after this value
        // goes out (the visit is forced by the host holding it).
        keep_value |= bit;
        continue;
      }
      // 4. A gesture the editor has closed ends after its last value.
      if (host_open && (open & bit) == 0) {
        if (!push_gesture(out, CLAP_EVENT_PARAM_GESTURE_END, id)) {
          keep_end |= bit;
          continue;
        }
        store.host_told_begin_.clear(id);
      }
    }
    if (keep_begin != 0) store.gesture_begin_.set_word_bits(w, keep_begin);
    if (keep_value != 0) store.changed_.set_word_bits(w, keep_value);
    if (keep_end != 0) store.gesture_end_.set_word_bits(w, keep_end);
  }
}

}  // namespace orvane
