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
#include "common/framework/guarded.h"
#include "common/framework/param_store.h"
#include "common/framework/value_text.h"

namespace orvane {

// Applies the core-space gesture and value events of one queue, in order. A
// value is ignored while its parameter is being dragged, when its size is
// wrong, when no row carries its id, or when it is not finite.
// on_value(id, changed) runs after each stored value (the plug-in's follow-up;
// changed says whether the kept value moved).
template <typename OnValue>
void apply_param_events(ParamStore& store, const clap::InputEvents& in, OnValue&& on_value) {
  const uint32_t n = in.len();
  for (uint32_t i = 0; i < n; ++i) {
    const clap::EventRef ev = in.get_unchecked(i);
    if (ev.header == nullptr || ev.header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    switch (ev.header->type) {
      case CLAP_EVENT_PARAM_GESTURE_BEGIN:
      case CLAP_EVENT_PARAM_GESTURE_END: {
        if (ev.size < sizeof(clap_event_param_gesture_t)) break;
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(ev.header);
        if (store.find(g->param_id) == nullptr) break;
        store.host_gesture(g->param_id, ev.header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN);
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        if (ev.size != sizeof(clap_event_param_value_t)) break;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(ev.header);
        if (store.find(v->param_id) == nullptr) break;
        if (store.gesture_active().test(v->param_id)) break;
        if (!std::isfinite(v->value)) break;
        const bool changed = set_param_from_host(store, v->param_id, v->value);
        on_value(v->param_id, changed);
        break;
      }
      default: break;
    }
  }
}

inline void apply_param_events(ParamStore& store, const clap::InputEvents& in) {
  apply_param_events(store, in, [](uint32_t, bool) {});
}

// Sends pending gesture and value events, id by id, so that the host sees
// balanced gestures in the order the editor made them: a gesture the host was
// told began is ended before a new one begins, a value follows its gesture's
// begin, and a gesture the editor has closed is ended after its last value.
// At the first event the host's queue refuses, the rest of that id stays
// pending, in order, for the next flush or block.
void push_pending_param_events(ParamStore& store, const clap::OutputEvents& out);

// The host's description of one parameter: zeroed, then the row's id,
// `flags`, no cookie, display name and module (cut to their fields) and range.
inline void fill_param_info(const ParamSpec& spec, uint32_t flags, clap_param_info_t* out) {
  std::memset(out, 0, sizeof *out);
  out->id = spec.id;
  out->flags = flags;
  out->cookie = nullptr;
  copy_text_to_buffer(spec.display_name(), out->name, sizeof out->name);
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
    if (plugin == nullptr || out == nullptr) return false;
    const ParamStore& store = T::store_of(plugin);
    if (store.find(id) == nullptr) return false;
    *out = store.get(id);
    return true;
  }

  static bool value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer, uint32_t capacity) {
    if constexpr (!T::value_text()) return false;
    if (plugin == nullptr || T::store_of(plugin).find(id) == nullptr || buffer == nullptr || capacity == 0)
      return false;
    return copy_text_to_buffer(T::format_value(id, value), buffer, capacity);
  }

  static bool text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* out) {
    if constexpr (!T::value_text()) return false;
    if (plugin == nullptr || T::store_of(plugin).find(id) == nullptr || text == nullptr || out == nullptr) return false;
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

  static constexpr clap_plugin_params_t table = {guarded<count>,         guarded<get_info>,      guarded<get_value>,
                                                 guarded<value_to_text>, guarded<text_to_value>, guarded<flush>};
};

}  // namespace orvane
