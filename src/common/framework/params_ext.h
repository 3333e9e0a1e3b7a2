// The parameter exchange with the host and the "clap.params" extension of the
// plug-ins whose values live in a ParamStore.
//
// Every block (and every flush) first applies the host's gesture and value
// events, then sends the host the gesture and value events that editor edits
// left pending in the store's masks. Neither step allocates or locks.
#pragma once

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "clap/events.h"
#include "common/base/utf8.h"
#include "common/framework/param_store.h"
#include "common/framework/value_text.h"

namespace orvane {

// Applies the core-space gesture and value events of one queue, in order. A
// value is ignored while its parameter is being dragged, when its size or id is
// wrong, or when it is not finite. on_value(id) runs after each stored value
// (the plug-in's follow-up).
template <typename OnValue>
void apply_param_events(ParamStore& store, const clap::InputEvents& in, OnValue&& on_value) {
  const uint32_t count = store.count();
  const uint32_t n = in.len();
  for (uint32_t i = 0; i < n; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    switch (ev.header->type) {
      case CLAP_EVENT_PARAM_GESTURE_BEGIN:
      case CLAP_EVENT_PARAM_GESTURE_END: {
        if (ev.size < sizeof(clap_event_param_gesture_t)) break;
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(ev.header);
        if (g->param_id >= count) break;
        if (ev.header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
          store.gesture_active.fetch_or(param_bit(g->param_id));
        } else {
          store.gesture_active.fetch_and(~param_bit(g->param_id));
        }
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        if (ev.size != sizeof(clap_event_param_value_t)) break;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(ev.header);
        if (v->param_id >= count) break;
        if ((store.gesture_active.load() & param_bit(v->param_id)) != 0) break;
        if (!std::isfinite(v->value)) break;
        set_param_from_host(store, v->param_id, v->value);
        on_value(v->param_id);
        break;
      }
      default:
        break;
    }
  }
}

inline void apply_param_events(ParamStore& store, const clap::InputEvents& in) {
  apply_param_events(store, in, [](uint32_t) {});
}

// Sends pending gesture-begin, value and gesture-end events, id by id; events
// the host's queue refuses stay pending for the next flush or block.
void push_pending_param_events(ParamStore& store, const clap::OutputEvents& out);

// The host's description of one parameter: zeroed, then the row's id,
// `flags`, no cookie, name and module (cut to their fields) and range.
inline void fill_param_info(const ParamSpec& spec, uint32_t flags, clap_param_info_t* out) {
  std::memset(out, 0, sizeof *out);
  out->id = spec.id;
  out->flags = flags;
  out->cookie = nullptr;
  copy_text_to_buffer(spec.name, out->name, sizeof out->name);
  copy_text_to_buffer(spec.module, out->module, sizeof out->module);
  out->min_value = spec.min;
  out->max_value = spec.max;
  out->default_value = spec.default_value;
}

// The "clap.params" table of plug-in type T (see plugin_wrapper.h for the
// traits). T supplies format_value(id, value) -> std::string and
// parse_text(id, text) -> std::optional<double>.
template <typename T>
struct ParamsExtension {
  static uint32_t count(const clap_plugin_t*) { return static_cast<uint32_t>(T::params().size()); }

  static bool get_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* out) {
    const ParamTable table = T::params();
    if (out == nullptr || index >= table.size()) return false;
    fill_param_info(table[index], table[index].flags | CLAP_PARAM_REQUIRES_PROCESS, out);
    return true;
  }

  static bool get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    if (plugin == nullptr || out == nullptr || id >= T::params().size()) return false;
    *out = get_param(T::store_of(plugin), id);
    return true;
  }

  static bool value_to_text(const clap_plugin_t*, clap_id id, double value, char* buffer, uint32_t capacity) {
    if (id >= T::params().size() || buffer == nullptr || capacity == 0) return false;
    return copy_text_to_buffer(T::format_value(id, value), buffer, capacity);
  }

  static bool text_to_value(const clap_plugin_t*, clap_id id, const char* text, double* out) {
    if (id >= T::params().size() || text == nullptr || out == nullptr) return false;
    const std::string_view s(text);
    if (!is_valid_utf8(s)) return false;
    const std::optional<double> v = T::parse_text(id, s);
    if (!v || !std::isfinite(*v)) return false;
    *out = *v;
    return true;
  }

  static void flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (plugin == nullptr) return;
    ParamStore& store = T::store_of(plugin);
    if (in != nullptr) T::apply_host_events(plugin, clap::InputEvents(in));
    if (out != nullptr) push_pending_param_events(store, clap::OutputEvents(out));
  }

  static constexpr clap_plugin_params_t table = {count, get_info, get_value, value_to_text, text_to_value, flush};
};

}  // namespace orvane
