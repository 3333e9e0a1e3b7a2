// Per-instance channel for host calls that CLAP keeps on the main thread.
//
// Any thread (editor window, audio, worker) posts what the host must be told;
// the notifier asks the host for a main-thread callback, and on_main_thread()
// makes the calls there. While the plug-in is active, a change the host may only
// see while deactivated (audio or note port layout, latency) asks the host for a
// restart instead and stays pending until the plug-in is deactivated.
#pragma once

#include <atomic>
#include <cstdint>

#include "clap/clap.h"
#include "common/base/thread_check.h"

namespace orvane {

class HostNotifier {
 public:
  // What can be posted; several at once with bitwise OR.
  enum : uint32_t {
    kMarkDirty = 1u << 0,
    kParamsRescan = 1u << 1,
    kAudioPortsRescan = 1u << 2,
    kNotePortsRescan = 1u << 3,
    kLatencyChanged = 1u << 4,
    kNoteNameChanged = 1u << 5,
    kGuiClosed = 1u << 6,
    kTailChanged = 1u << 7,
    // An audio-ports rescan of the port names alone, which CLAP allows while
    // the plug-in is active (post_audio_ports_rescan sets it for that flag).
    kAudioPortNamesRescan = 1u << 8,
  };

  HostNotifier() = default;
  HostNotifier(const HostNotifier&) = delete;
  HostNotifier& operator=(const HostNotifier&) = delete;

  // The host given at creation; detach() forgets it when the instance ends
  // and waits for a call another thread is making to it, so no thread
  // reaches the host through this notifier once detach() has returned.
  void attach(const clap_host_t* host) { host_.store(host, std::memory_order_release); }
  void detach();
  const clap_host_t* host() const { return host_.load(std::memory_order_acquire); }

  // Any thread. Flags accompany the rescans that take them.
  void post(uint32_t what);
  void post_params_rescan(uint32_t clap_flags);
  void post_audio_ports_rescan(uint32_t clap_flags);
  void post_note_ports_rescan(uint32_t clap_flags);

  // Asks the host for a main-thread callback (any thread); the plug-in's own
  // main-thread work runs in that callback beside the pending host calls.
  void request_callback();

  // Asks the host for a parameter flush. CLAP forbids the call on the audio
  // thread, where the block in progress sends the pending events anyway.
  void request_flush();

  // One line to the host's log (clap.log), which hosts show to the user. Any
  // thread but the audio thread, where it is dropped: the host may allocate,
  // lock or write. Nothing happens when the host offers no log.
  void log(clap_log_severity severity, const char* line);

  // Main thread, from activate / deactivate.
  void set_active(bool active);

  // Main thread: makes the pending host calls.
  void on_main_thread();

  // The host hears gui `closed` only while an editor exists.
  void enable_gui_closed() { gui_closed_enabled_.store(true, std::memory_order_relaxed); }
  void disable_gui_closed() { gui_closed_enabled_.store(false, std::memory_order_relaxed); }

  // Marks the calling thread as the audio thread for the length of a process or
  // flush call, so notifications made there take the deferred route.
  static bool on_audio_thread();
  using AudioThreadScope = thread_check::AudioThreadMark;

 private:
  static constexpr uint32_t kNeedsInactive = kAudioPortsRescan | kNotePortsRescan | kLatencyChanged;

  // A call to the host from any thread: counted while it runs, so that
  // detach() can wait for it; host() is null once detach() has begun.
  class HostCall {
   public:
    explicit HostCall(HostNotifier& n);
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    const clap_host_t* host() const { return host_; }

   private:
    HostNotifier& n_;
    const clap_host_t* host_;
  };

  std::atomic<const clap_host_t*> host_{nullptr};
  // Calls to the host made from any thread and not yet returned.
  std::atomic<uint32_t> calls_in_progress_{0};
  std::atomic<uint32_t> pending_{0};
  std::atomic<uint32_t> params_rescan_flags_{0};
  std::atomic<uint32_t> audio_ports_rescan_flags_{0};
  std::atomic<uint32_t> note_ports_rescan_flags_{0};
  std::atomic<bool> active_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<bool> gui_closed_enabled_{true};
};

// Looks a host extension up; NULL when the host, its get_extension or the
// extension is missing.
template <typename Ext>
const Ext* host_extension(const clap_host_t* host, const char* id) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  return static_cast<const Ext*>(host->get_extension(host, id));
}

}  // namespace orvane
