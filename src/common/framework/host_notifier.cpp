#include "common/framework/host_notifier.h"

#include <thread>

#include "common/base/thread_check.h"

namespace orvane {

// The mark lives with the thread checks, so the layers below the framework
// see it too.
bool HostNotifier::on_audio_thread() { return thread_check::on_audio_thread(); }

// A HostCall counts itself before reading the host; detach() clears the host
// before reading the count (both sequentially consistent): either detach()
// sees the call and waits for it, or the call sees no host.
void HostNotifier::detach() {
  host_.store(nullptr, std::memory_order_seq_cst);
  while (calls_in_progress_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

HostNotifier::HostCall::HostCall(HostNotifier& n) : n_(n) {
  n_.calls_in_progress_.fetch_add(1, std::memory_order_seq_cst);
  host_ = n_.host_.load(std::memory_order_seq_cst);
}
HostNotifier::HostCall::~HostCall() { n_.calls_in_progress_.fetch_sub(1, std::memory_order_release); }

void HostNotifier::request_callback() {
  const HostCall call(*this);
  const clap_host_t* h = call.host();
  if (h != nullptr && h->request_callback != nullptr) h->request_callback(h);
}

void HostNotifier::post(uint32_t what) {
  if (what == 0) return;
  pending_.fetch_or(what, std::memory_order_acq_rel);
  request_callback();
}

void HostNotifier::post_params_rescan(uint32_t clap_flags) {
  params_rescan_flags_.fetch_or(clap_flags, std::memory_order_acq_rel);
  post(kParamsRescan);
}

void HostNotifier::post_audio_ports_rescan(uint32_t clap_flags) {
  // Names alone need no restart; anything else changes the layout.
  if (clap_flags == CLAP_AUDIO_PORTS_RESCAN_NAMES) {
    post(kAudioPortNamesRescan);
    return;
  }
  audio_ports_rescan_flags_.fetch_or(clap_flags, std::memory_order_acq_rel);
  post(kAudioPortsRescan);
}

void HostNotifier::post_note_ports_rescan(uint32_t clap_flags) {
  note_ports_rescan_flags_.fetch_or(clap_flags, std::memory_order_acq_rel);
  post(kNotePortsRescan);
}

void HostNotifier::request_flush() {
  if (on_audio_thread()) return;
  const HostCall call(*this);
  const clap_host_t* h = call.host();
  if (const auto* params = host_extension<clap_host_params_t>(h, CLAP_EXT_PARAMS);
      params != nullptr && params->request_flush != nullptr) {
    params->request_flush(h);
  }
}

void HostNotifier::log(clap_log_severity severity, const char* line) {
  if (on_audio_thread() || line == nullptr) return;
  const HostCall call(*this);
  const clap_host_t* h = call.host();
  if (const auto* e = host_extension<clap_host_log_t>(h, CLAP_EXT_LOG); e != nullptr && e->log != nullptr) {
    e->log(h, severity, line);
  }
}

void HostNotifier::set_active(bool active) {
  active_.store(active, std::memory_order_release);
  if (!active) {
    restart_requested_.store(false, std::memory_order_relaxed);
    // Layout changes held back while active can be announced now.
    if ((pending_.load(std::memory_order_acquire) & kNeedsInactive) != 0) request_callback();
  }
}

void HostNotifier::on_main_thread() {
  const clap_host_t* h = host();
  if (h == nullptr) return;
  uint32_t bits = pending_.exchange(0, std::memory_order_acq_rel);
  if (bits == 0) return;

  if (active_.load(std::memory_order_acquire) && (bits & kNeedsInactive) != 0) {
    // Keep the layout changes for after the restart.
    pending_.fetch_or(bits & kNeedsInactive, std::memory_order_acq_rel);
    bits &= ~kNeedsInactive;
    if (!restart_requested_.exchange(true, std::memory_order_acq_rel) && h->request_restart != nullptr) {
      h->request_restart(h);
    }
  }

  // The layout first, then the values (which may depend on it), then the
  // dirty mark, in the order a change happens.
  if ((bits & kAudioPortsRescan) != 0) {
    const uint32_t flags = audio_ports_rescan_flags_.exchange(0, std::memory_order_acq_rel);
    if (const auto* e = host_extension<clap_host_audio_ports_t>(h, CLAP_EXT_AUDIO_PORTS); e && e->rescan)
      e->rescan(h, flags);
  }
  // A full rescan made just now already told the names.
  if ((bits & kAudioPortNamesRescan) != 0 && (bits & kAudioPortsRescan) == 0) {
    if (const auto* e = host_extension<clap_host_audio_ports_t>(h, CLAP_EXT_AUDIO_PORTS); e && e->rescan)
      e->rescan(h, CLAP_AUDIO_PORTS_RESCAN_NAMES);
  }
  if ((bits & kNotePortsRescan) != 0) {
    const uint32_t flags = note_ports_rescan_flags_.exchange(0, std::memory_order_acq_rel);
    if (const auto* e = host_extension<clap_host_note_ports_t>(h, CLAP_EXT_NOTE_PORTS); e && e->rescan)
      e->rescan(h, flags);
  }
  if ((bits & kLatencyChanged) != 0) {
    if (const auto* e = host_extension<clap_host_latency_t>(h, CLAP_EXT_LATENCY); e && e->changed) e->changed(h);
  }
  if ((bits & kNoteNameChanged) != 0) {
    if (const auto* e = host_extension<clap_host_note_name_t>(h, CLAP_EXT_NOTE_NAME); e && e->changed) e->changed(h);
  }
  if ((bits & kTailChanged) != 0) {
    if (const auto* e = host_extension<clap_host_tail_t>(h, CLAP_EXT_TAIL); e && e->changed) e->changed(h);
  }
  if ((bits & kParamsRescan) != 0) {
    const uint32_t flags = params_rescan_flags_.exchange(0, std::memory_order_acq_rel);
    if (const auto* e = host_extension<clap_host_params_t>(h, CLAP_EXT_PARAMS); e && e->rescan) e->rescan(h, flags);
  }
  if ((bits & kMarkDirty) != 0) {
    if (const auto* e = host_extension<clap_host_state_t>(h, CLAP_EXT_STATE); e && e->mark_dirty) e->mark_dirty(h);
  }
  if ((bits & kGuiClosed) != 0 && gui_closed_enabled_.load(std::memory_order_relaxed)) {
    if (const auto* e = host_extension<clap_host_gui_t>(h, CLAP_EXT_GUI); e && e->closed) e->closed(h, false);
  }
}

}  // namespace orvane
