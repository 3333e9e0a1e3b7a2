// A minimal CLAP plug-in for the test host's own tests. Doubles its first
// input into its first output, echoes every input event to the output queue,
// and records in the probe what the host showed it.
#include <cstring>
#include <new>

#include "clap/clap.h"
#include "host/selftest_probe.h"

#define SELFTEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

SelftestProbe g_probe;

struct Plugin {
  clap_plugin_t clap;
  const clap_host_t* host;
  const clap_host_thread_check_t* thread_check;
  const clap_host_params_t* params;
  const clap_host_state_t* state;
};

const char* const kFeatures[] = {"audio-effect", nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION, "org.orvane.host-selftest", "Host self-test", "Orvane", "", "", "", "1.0.0", "", kFeatures};

Plugin* self(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }

template <typename T>
const T* host_extension(const clap_host_t* host, const char* id) {
  return static_cast<const T*>(host->get_extension(host, id));
}

bool plugin_init(const clap_plugin_t* p) {
  Plugin* s = self(p);
  s->thread_check = host_extension<clap_host_thread_check_t>(s->host, CLAP_EXT_THREAD_CHECK);
  s->params = host_extension<clap_host_params_t>(s->host, CLAP_EXT_PARAMS);
  s->state = host_extension<clap_host_state_t>(s->host, CLAP_EXT_STATE);
  g_probe.thread_check_present = s->thread_check != nullptr;
  g_probe.thread_check_slots = s->thread_check != nullptr && s->thread_check->is_main_thread != nullptr &&
                               s->thread_check->is_audio_thread != nullptr;
  return true;
}

void plugin_destroy(const clap_plugin_t* p) { delete self(p); }
bool plugin_activate(const clap_plugin_t*, double, uint32_t, uint32_t) { return true; }
void plugin_deactivate(const clap_plugin_t*) {}
bool plugin_start_processing(const clap_plugin_t*) { return true; }
void plugin_stop_processing(const clap_plugin_t*) {}
void plugin_reset(const clap_plugin_t*) {}

clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
  Plugin* s = self(p);
  ++g_probe.process_calls;
  if (g_probe.thread_check_slots) {
    g_probe.process_on_audio_thread = s->thread_check->is_audio_thread(s->host);
    g_probe.process_on_main_thread = s->thread_check->is_main_thread(s->host);
  }
  g_probe.steady_time = process->steady_time;
  g_probe.transport_null = process->transport == nullptr;
  g_probe.input_count = process->audio_inputs_count;
  for (uint32_t i = 0; i < process->audio_inputs_count && i < 2; ++i) {
    const clap_audio_buffer_t& b = process->audio_inputs[i];
    g_probe.inputs[i] = {b.channel_count, b.data32 == nullptr, b.data32 != nullptr && b.data32[0] == nullptr};
  }

  if (process->audio_inputs_count > 0 && process->audio_outputs_count > 0) {
    const clap_audio_buffer_t& in = process->audio_inputs[0];
    const clap_audio_buffer_t& out = process->audio_outputs[0];
    if (in.data32 != nullptr && out.data32 != nullptr) {
      for (uint32_t c = 0; c < in.channel_count && c < out.channel_count; ++c) {
        if (in.data32[c] == nullptr || out.data32[c] == nullptr) continue;
        for (uint32_t f = 0; f < process->frames_count; ++f) out.data32[c][f] = 2.0f * in.data32[c][f];
      }
    }
  }

  const uint32_t events = process->in_events->size(process->in_events);
  for (uint32_t i = 0; i < events; ++i)
    process->out_events->try_push(process->out_events, process->in_events->get(process->in_events, i));

  if (g_probe.allocate_in_process) {
    int* volatile leak_check = new int(1);
    delete leak_check;
  }
  if (g_probe.request_callback_in_process) s->host->request_callback(s->host);
  return CLAP_PROCESS_CONTINUE;
}

uint32_t latency_get(const clap_plugin_t*) { return 7; }
const clap_plugin_latency_t kLatency = {latency_get};

const void* plugin_get_extension(const clap_plugin_t*, const char* id) {
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  return nullptr;
}

void plugin_on_main_thread(const clap_plugin_t* p) {
  Plugin* s = self(p);
  ++g_probe.on_main_thread_calls;
  if (s->params != nullptr && s->params->rescan != nullptr) s->params->rescan(s->host, CLAP_PARAM_RESCAN_VALUES);
  if (s->state != nullptr && s->state->mark_dirty != nullptr) s->state->mark_dirty(s->host);
  if (g_probe.extra_callback_requests > 0) {
    --g_probe.extra_callback_requests;
    s->host->request_callback(s->host);
  }
}

uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
  auto* s = new Plugin{};
  s->host = host;
  s->clap = {&kDescriptor,
             s,
             plugin_init,
             plugin_destroy,
             plugin_activate,
             plugin_deactivate,
             plugin_start_processing,
             plugin_stop_processing,
             plugin_reset,
             plugin_process,
             plugin_get_extension,
             plugin_on_main_thread};
  return &s->clap;
}

const clap_plugin_factory_t kFactory = {factory_count, factory_descriptor, factory_create};

bool entry_init(const char* path) {
  g_probe = SelftestProbe{};
  ++g_probe.init_calls;
  std::strncpy(g_probe.init_path, path, sizeof(g_probe.init_path) - 1);
  return true;
}

void entry_deinit() {
  if (g_probe.deinit_counter != nullptr) ++*g_probe.deinit_counter;
}

const void* entry_get_factory(const char* id) {
  return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

SELFTEST_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, entry_init, entry_deinit, entry_get_factory};

SELFTEST_EXPORT SelftestProbe* orvane_selftest_probe() { return &g_probe; }
