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
  // Word by word: an idle store costs one load per 64 ids.
  for (size_t w = 0; w < store.changed.words(); ++w) {
    if ((store.gesture_begin.load_word(w) | store.changed.load_word(w) | store.gesture_end.load_word(w)) == 0)
      continue;
    const uint64_t begin = store.gesture_begin.take_word(w);
    const uint64_t changed = store.changed.take_word(w);
    const uint64_t end = store.gesture_end.take_word(w);
    uint64_t refused_begin = 0;
    uint64_t refused_value = 0;
    uint64_t refused_end = 0;
    const uint64_t any = begin | changed | end;
    for (uint32_t b = 0; b < 64; ++b) {
      const uint64_t bit = uint64_t{1} << b;
      if ((any & bit) == 0) continue;
      const uint32_t id = static_cast<uint32_t>(w * 64 + b);
      if ((begin & bit) != 0 && !push_gesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id)) refused_begin |= bit;
      if ((changed & bit) != 0 && !push_value(out, id, store.get(id))) refused_value |= bit;
      if ((end & bit) != 0 && !push_gesture(out, CLAP_EVENT_PARAM_GESTURE_END, id)) refused_end |= bit;
    }
    if (refused_begin != 0) store.gesture_begin.set_word_bits(w, refused_begin);
    if (refused_value != 0) store.changed.set_word_bits(w, refused_value);
    if (refused_end != 0) store.gesture_end.set_word_bits(w, refused_end);
  }
}

}  // namespace orvane
