// What a parameter flush would send the host now, as the editor tests read
// it: "b7 v7=3.74 e7" (gesture begin, value, gesture end, in order).
#pragma once

#include <string>

#include "clap/clap.h"
#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"

namespace orvane::testsupport {

inline std::string drain(ParamStore& store) {
  testhost::OutputQueue out;
  push_pending_param_events(store, clap::OutputEvents(out.clap()));
  std::string trace;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!trace.empty()) trace += ' ';
    const clap_event_header_t& h = out.header(i);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) trace += "b" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_END) trace += "e" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_VALUE)
      trace += "v" + std::to_string(out.param_value(i)->param_id) + "=" + format_number(out.param_value(i)->value, 2);
  }
  return trace;
}

}  // namespace orvane::testsupport
