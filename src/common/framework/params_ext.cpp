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
  const uint64_t begin = store.gesture_begin.exchange(0);
  const uint64_t changed = store.changed.exchange(0);
  const uint64_t end = store.gesture_end.exchange(0);
  if ((begin | changed | end) == 0) return;

  uint64_t refused_begin = 0;
  uint64_t refused_value = 0;
  uint64_t refused_end = 0;
  const uint32_t count = store.count();
  for (uint32_t id = 0; id < count; ++id) {
    const uint64_t bit = param_bit(id);
    if ((begin & bit) != 0 && !push_gesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id)) refused_begin |= bit;
    if ((changed & bit) != 0 && !push_value(out, id, store.get(id))) refused_value |= bit;
    if ((end & bit) != 0 && !push_gesture(out, CLAP_EVENT_PARAM_GESTURE_END, id)) refused_end |= bit;
  }
  if (refused_begin != 0) store.gesture_begin.fetch_or(refused_begin);
  if (refused_value != 0) store.changed.fetch_or(refused_value);
  if (refused_end != 0) store.gesture_end.fetch_or(refused_end);
}

}  // namespace orvane
