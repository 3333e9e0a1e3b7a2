#include "host/host.h"

#include <sstream>

#include "host/alloc_watch.h"

namespace orvane::testhost {
namespace {

constexpr const char* kExtensionIds[] = {
    CLAP_EXT_PARAMS,  CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,   CLAP_EXT_NOTE_NAME,
    CLAP_EXT_LATENCY, CLAP_EXT_TAIL,  CLAP_EXT_GUI,         CLAP_EXT_THREAD_CHECK, CLAP_EXT_LOG,
};

int extension_index(std::string_view id) {
  for (size_t i = 0; i < std::size(kExtensionIds); ++i)
    if (id == kExtensionIds[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The C trampolines. Each recovers the Host from host_data, logs the call and
// answers. A plug-in passing a null host or a host record that is not ours
// gets the neutral answer.
struct HostCallbacks {
  static Host* self(const clap_host_t* host) {
    if (host == nullptr) return nullptr;
    return static_cast<Host*>(host->host_data);
  }

  static void log_call(const clap_host_t* host, HostCallKind kind, uint64_t flags = 0) {
    if (Host* h = self(host)) {
      HostCall call{kind};
      call.flags = flags;
      h->record(std::move(call));
    }
  }

  // clap_host_t
  static const void* get_extension(const clap_host_t* host, const char* id) {
    Host* h = self(host);
    if (h == nullptr) return nullptr;
    {
      HostCall call{HostCallKind::get_extension};
      AllocWatch::Pause pause;
      call.text = id != nullptr ? id : "(null)";
      h->record(std::move(call));
    }
    return id != nullptr ? h->extension(id) : nullptr;
  }
  static void request_restart(const clap_host_t* host) {
    log_call(host, HostCallKind::request_restart);
    if (Host* h = self(host)) h->restart_requested_.store(true);
  }
  static void request_process(const clap_host_t* host) {
    log_call(host, HostCallKind::request_process);
    if (Host* h = self(host)) h->process_requested_.store(true);
  }
  static void request_callback(const clap_host_t* host) {
    log_call(host, HostCallKind::request_callback);
    if (Host* h = self(host)) h->callback_requested_.store(true);
  }

  // clap.params
  static void params_rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    log_call(host, HostCallKind::params_rescan, flags);
  }
  static void params_clear(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags) {
    if (Host* h = self(host)) {
      HostCall call{HostCallKind::params_clear};
      call.param_id = param_id;
      call.flags = flags;
      h->record(std::move(call));
    }
  }
  static void params_request_flush(const clap_host_t* host) { log_call(host, HostCallKind::params_request_flush); }

  // clap.state
  static void state_mark_dirty(const clap_host_t* host) { log_call(host, HostCallKind::state_mark_dirty); }

  // clap.audio-ports
  static bool audio_ports_is_rescan_flag_supported(const clap_host_t* host, uint32_t flag) {
    log_call(host, HostCallKind::audio_ports_is_rescan_flag_supported, flag);
    return true;
  }
  static void audio_ports_rescan(const clap_host_t* host, uint32_t flags) {
    log_call(host, HostCallKind::audio_ports_rescan, flags);
  }

  // clap.note-ports
  static uint32_t note_ports_supported_dialects(const clap_host_t* host) {
    log_call(host, HostCallKind::note_ports_supported_dialects);
    Host* h = self(host);
    return h != nullptr ? h->note_dialects_.load() : 0;
  }
  static void note_ports_rescan(const clap_host_t* host, uint32_t flags) {
    log_call(host, HostCallKind::note_ports_rescan, flags);
  }

  // clap.note-name, clap.latency, clap.tail
  static void note_name_changed(const clap_host_t* host) { log_call(host, HostCallKind::note_name_changed); }
  static void latency_changed(const clap_host_t* host) { log_call(host, HostCallKind::latency_changed); }
  static void tail_changed(const clap_host_t* host) { log_call(host, HostCallKind::tail_changed); }

  // clap.gui: the test host embeds nothing, so it grants no request.
  static void gui_resize_hints_changed(const clap_host_t* host) {
    log_call(host, HostCallKind::gui_resize_hints_changed);
  }
  static bool gui_request_resize(const clap_host_t* host, uint32_t width, uint32_t height) {
    if (Host* h = self(host)) {
      HostCall call{HostCallKind::gui_request_resize};
      call.width = width;
      call.height = height;
      h->record(std::move(call));
    }
    return false;
  }
  static bool gui_request_show(const clap_host_t* host) {
    log_call(host, HostCallKind::gui_request_show);
    return false;
  }
  static bool gui_request_hide(const clap_host_t* host) {
    log_call(host, HostCallKind::gui_request_hide);
    return false;
  }
  static void gui_closed(const clap_host_t* host, bool was_destroyed) {
    log_call(host, HostCallKind::gui_closed, was_destroyed ? 1 : 0);
  }

  // clap.thread-check: counted, not logged (see Host::thread_check_queries).
  static bool is_main_thread(const clap_host_t* host) {
    Host* h = self(host);
    if (h == nullptr) return false;
    h->thread_check_queries_.fetch_add(1, std::memory_order_relaxed);
    return h->is_main_thread();
  }
  static bool is_audio_thread(const clap_host_t* host) {
    Host* h = self(host);
    if (h == nullptr) return false;
    h->thread_check_queries_.fetch_add(1, std::memory_order_relaxed);
    return h->is_audio_thread();
  }

  // clap.log
  static void log(const clap_host_t* host, clap_log_severity severity, const char* msg) {
    if (Host* h = self(host)) {
      HostCall call{HostCallKind::log};
      AllocWatch::Pause pause;
      call.flags = static_cast<uint32_t>(severity);
      call.text = msg != nullptr ? msg : "(null)";
      // Kept apart from the call log, which tests clear.
      if (call.text.rfind("orvane: thread check: ", 0) == 0) {
        std::lock_guard<std::mutex> guard(h->log_mutex_);
        h->thread_check_reports_.push_back(call.text);
      }
      h->record(std::move(call));
    }
  }
};

namespace {

using C = HostCallbacks;

const clap_host_params_t kParams{C::params_rescan, C::params_clear, C::params_request_flush};
const clap_host_state_t kState{C::state_mark_dirty};
const clap_host_audio_ports_t kAudioPorts{C::audio_ports_is_rescan_flag_supported, C::audio_ports_rescan};
const clap_host_note_ports_t kNotePorts{C::note_ports_supported_dialects, C::note_ports_rescan};
const clap_host_note_name_t kNoteName{C::note_name_changed};
const clap_host_latency_t kLatency{C::latency_changed};
const clap_host_tail_t kTail{C::tail_changed};
const clap_host_gui_t kGui{C::gui_resize_hints_changed, C::gui_request_resize, C::gui_request_show, C::gui_request_hide,
                           C::gui_closed};
const clap_host_thread_check_t kThreadCheck{C::is_main_thread, C::is_audio_thread};
const clap_host_log_t kLog{C::log};

// Same shapes, every slot NULL.
const clap_host_params_t kNullParams{};
const clap_host_state_t kNullState{};
const clap_host_audio_ports_t kNullAudioPorts{};
const clap_host_note_ports_t kNullNotePorts{};
const clap_host_note_name_t kNullNoteName{};
const clap_host_latency_t kNullLatency{};
const clap_host_tail_t kNullTail{};
const clap_host_gui_t kNullGui{};
const clap_host_thread_check_t kNullThreadCheck{};
const clap_host_log_t kNullLog{};

// In kExtensionIds order.
const void* const kTables[] = {&kParams,  &kState, &kAudioPorts, &kNotePorts,   &kNoteName,
                               &kLatency, &kTail,  &kGui,        &kThreadCheck, &kLog};
const void* const kNullTables[] = {&kNullParams,  &kNullState, &kNullAudioPorts, &kNullNotePorts,   &kNullNoteName,
                                   &kNullLatency, &kNullTail,  &kNullGui,        &kNullThreadCheck, &kNullLog};
static_assert(std::size(kTables) == std::size(kExtensionIds));
static_assert(std::size(kNullTables) == std::size(kExtensionIds));

}  // namespace

const char* to_string(HostCallKind kind) {
  switch (kind) {
    case HostCallKind::get_extension: return "get_extension";
    case HostCallKind::request_restart: return "request_restart";
    case HostCallKind::request_process: return "request_process";
    case HostCallKind::request_callback: return "request_callback";
    case HostCallKind::params_rescan: return "params.rescan";
    case HostCallKind::params_clear: return "params.clear";
    case HostCallKind::params_request_flush: return "params.request_flush";
    case HostCallKind::state_mark_dirty: return "state.mark_dirty";
    case HostCallKind::audio_ports_is_rescan_flag_supported: return "audio-ports.is_rescan_flag_supported";
    case HostCallKind::audio_ports_rescan: return "audio-ports.rescan";
    case HostCallKind::note_ports_supported_dialects: return "note-ports.supported_dialects";
    case HostCallKind::note_ports_rescan: return "note-ports.rescan";
    case HostCallKind::note_name_changed: return "note-name.changed";
    case HostCallKind::latency_changed: return "latency.changed";
    case HostCallKind::tail_changed: return "tail.changed";
    case HostCallKind::gui_resize_hints_changed: return "gui.resize_hints_changed";
    case HostCallKind::gui_request_resize: return "gui.request_resize";
    case HostCallKind::gui_request_show: return "gui.request_show";
    case HostCallKind::gui_request_hide: return "gui.request_hide";
    case HostCallKind::gui_closed: return "gui.closed";
    case HostCallKind::log: return "log";
  }
  return "?";
}

Host::Host()
    : host_{CLAP_VERSION,
            this,
            "Orvane test host",
            "Orvane",
            "https://orvane.invalid/test-host",
            "1.0.0",
            &HostCallbacks::get_extension,
            &HostCallbacks::request_restart,
            &HostCallbacks::request_process,
            &HostCallbacks::request_callback},
      main_thread_(std::this_thread::get_id()),
      note_dialects_(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE) {
  for (auto& mode : modes_) mode.store(ExtensionMode::present);
}

Host::~Host() {
  if (thread_check_reports_expected_) return;
  const std::vector<std::string> reports = thread_check_reports();
  if (reports.empty()) return;
  std::string text;
  for (const std::string& r : reports) text += "\n  " + r;
  ADD_FAILURE() << "the plug-in saw calls on the wrong thread:" << text;
}

std::vector<std::string> Host::thread_check_reports() const {
  std::lock_guard<std::mutex> guard(log_mutex_);
  return thread_check_reports_;
}

void Host::set_extension_mode(std::string_view id, ExtensionMode mode) {
  const int index = extension_index(id);
  if (index < 0) {
    ADD_FAILURE() << "the test host has no extension " << id;
    return;
  }
  modes_[index].store(mode);
}

const void* Host::extension(const char* id) {
  const int index = extension_index(id);
  if (index < 0) return nullptr;
  switch (modes_[index].load()) {
    case ExtensionMode::present: return kTables[index];
    case ExtensionMode::null_slots: return kNullTables[index];
    case ExtensionMode::absent: return nullptr;
  }
  return nullptr;
}

void Host::record(HostCall call) {
  AllocWatch::Pause pause;
  call.thread = std::this_thread::get_id();
  call.on_main_thread = is_main_thread();
  call.on_audio_thread = is_audio_thread();
  call.after_destroy = !plugin_alive_.load();
  std::lock_guard lock(log_mutex_);
  log_.push_back(std::move(call));
}

size_t Host::call_count() const {
  std::lock_guard lock(log_mutex_);
  return log_.size();
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::vector<HostCall> Host::calls_of(HostCallKind kind) const {
  std::vector<HostCall> out;
  std::lock_guard lock(log_mutex_);
  for (const HostCall& c : log_)
    if (c.kind == kind) out.push_back(c);
  return out;
}

size_t Host::count(HostCallKind kind) const {
  std::lock_guard lock(log_mutex_);
  size_t n = 0;
  for (const HostCall& c : log_) n += c.kind == kind ? 1 : 0;
  return n;
}

void Host::clear_calls() {
  std::lock_guard lock(log_mutex_);
  log_.clear();
}

::testing::AssertionResult Host::all_on_main_thread(std::initializer_list<HostCallKind> kinds) const {
  std::ostringstream bad;
  size_t n = 0;
  {
    std::lock_guard lock(log_mutex_);
    for (const HostCall& c : log_) {
      bool wanted = false;
      for (HostCallKind k : kinds) wanted = wanted || c.kind == k;
      if (!wanted || c.on_main_thread) continue;
      ++n;
      bad << "\n  " << to_string(c.kind) << " on " << (c.on_audio_thread ? "the audio thread" : "another thread")
          << " (" << c.thread << ")";
    }
  }
  if (n == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << n << " call(s) off the main thread:" << bad.str();
}

::testing::AssertionResult Host::no_calls_after_destroy() const {
  std::ostringstream bad;
  size_t n = 0;
  {
    std::lock_guard lock(log_mutex_);
    for (const HostCall& c : log_) {
      if (!c.after_destroy) continue;
      ++n;
      bad << "\n  " << to_string(c.kind) << " on thread " << c.thread;
    }
  }
  if (n == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << n << " call(s) after the instance was destroyed:" << bad.str();
}

void Host::clear_requests() {
  callback_requested_.store(false);
  restart_requested_.store(false);
  process_requested_.store(false);
}

size_t Host::pump_main_thread(const clap_plugin_t* plugin) {
  if (!is_main_thread()) {
    ADD_FAILURE() << "pump_main_thread called off the host main thread";
    return 0;
  }
  constexpr size_t kMaxRounds = 1000;
  size_t calls = 0;
  for (size_t round = 0; callback_requested_.exchange(false); ++round) {
    if (round == kMaxRounds) {
      ADD_FAILURE() << "the plug-in still requests a callback after " << kMaxRounds << " on_main_thread calls";
      break;
    }
    if (plugin == nullptr || plugin->on_main_thread == nullptr) continue;
    plugin->on_main_thread(plugin);
    ++calls;
  }
  return calls;
}

}  // namespace orvane::testhost
