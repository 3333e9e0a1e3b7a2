#include "plugins/equalizer/host_events.h"

#include <cmath>

namespace orvane::equalizer {

uint32_t eq_apply_host_events(EqShared& shared, const clap::InputEvents& in, BlockChangeList* changes) {
  uint32_t applied = 0;
  const uint32_t n = in.len();
  for (uint32_t i = 0; i < n; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    switch (ev.header->type) {
      case CLAP_EVENT_PARAM_GESTURE_BEGIN: shared.gesture_depth.fetch_add(1, std::memory_order_acq_rel); break;
      case CLAP_EVENT_PARAM_GESTURE_END: eq_lower_gesture_depth(shared, 1); break;
      case CLAP_EVENT_PARAM_VALUE: {
        if (ev.size != sizeof(clap_event_param_value_t)) break;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(ev.header);
        if (shared.params.find(v->param_id) == nullptr) break;
        if (shared.gesture_depth.load(std::memory_order_acquire) != 0) break;
        // A value that is no number has no place in any range.
        if (!std::isfinite(v->value)) break;
        set_param_from_host(shared.params, v->param_id, v->value);
        shared.change_counter.fetch_add(1, std::memory_order_acq_rel);
        if (changes != nullptr) changes->record(static_cast<uint16_t>(v->param_id));
        ++applied;
        break;
      }
      default: break;
    }
  }
  return applied;
}

}  // namespace orvane::equalizer
