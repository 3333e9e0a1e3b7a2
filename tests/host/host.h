// The host record a plug-in instance talks to: its extensions, a log of every
// call the plug-in makes into it (with the calling thread), the request
// flags, and the audio thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "host/audio_thread.h"

namespace orvane::testhost {

// Every host function a plug-in can call.
enum class HostCallKind {
  get_extension,  // text: the id asked for
  request_restart,
  request_process,
  request_callback,
  params_rescan,  // flags
  params_clear,   // param_id, flags
  params_request_flush,
  state_mark_dirty,
  audio_ports_is_rescan_flag_supported,  // flags: the flag asked about
  audio_ports_rescan,                    // flags
  note_ports_supported_dialects,
  note_ports_rescan,  // flags
  note_name_changed,
  latency_changed,
  tail_changed,
  gui_resize_hints_changed,
  gui_request_resize,  // width, height
  gui_request_show,
  gui_request_hide,
  gui_closed,  // flags: was_destroyed (0 or 1)
  log,         // flags: severity; text: the message
};

const char* to_string(HostCallKind kind);

struct HostCall {
  HostCallKind kind;
  uint64_t flags = 0;
  clap_id param_id = CLAP_INVALID_ID;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string text{};
  std::thread::id thread{};
  bool on_main_thread = false;
  bool on_audio_thread = false;
  // Made while no instance was alive on this host: after destroy().
  bool after_destroy = false;
};

// How a host extension answers get_extension.
enum class ExtensionMode {
  present,     // the full table
  absent,      // get_extension returns NULL
  null_slots,  // a table whose every function pointer is NULL
};

// One host per plug-in instance, as in a DAW. The thread that constructs the
// Host is its main thread; it also starts the audio thread. Configuration and
// pump_main_thread() belong to the main thread; the call log and the request
// flags may be read from any thread. Not copyable or movable: the clap_host_t
// points into it. Must outlive the Instance that uses it.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const clap_host_t* clap() const { return &host_; }

  // ---- configuration --------------------------------------------------------
  // Ids: "clap.params", "clap.state", "clap.audio-ports", "clap.note-ports",
  // "clap.note-name", "clap.latency", "clap.tail", "clap.gui",
  // "clap.thread-check", "clap.log". Unknown ids are a test error.
  void set_extension_mode(std::string_view id, ExtensionMode mode);
  // What note-ports supported_dialects answers (default CLAP | MIDI | MPE).
  void set_note_dialects(uint32_t dialects) { note_dialects_ = dialects; }

  // ---- threads ----------------------------------------------------------------
  std::thread::id main_thread() const { return main_thread_; }
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool is_audio_thread() const { return audio_.is_current(); }
  AudioThread& audio_thread() { return audio_; }

  // Runs `fn` on the audio thread and waits; see AudioThread::run.
  template <typename F>
  decltype(auto) run_on_audio_thread(F&& fn) {
    return audio_.run(std::forward<F>(fn));
  }

  // ---- call log ------------------------------------------------------------------
  // The log holds every call but the thread-check queries, which are only
  // counted: a plug-in built with thread checks asks them at every entry point
  // (process included), and logging them would bury the calls a test looks for
  // and take the log's lock on the audio thread.
  uint64_t thread_check_queries() const { return thread_check_queries_.load(); }
  std::vector<HostCall> calls() const;
  std::vector<HostCall> calls_of(HostCallKind kind) const;
  size_t count(HostCallKind kind) const;
  // Calls logged so far, of every kind.
  size_t call_count() const;
  void clear_calls();

  // Success when every logged call of these kinds was made on the main thread;
  // otherwise a failure listing the calls made elsewhere.
  // EXPECT_TRUE(host.all_on_main_thread({HostCallKind::params_rescan}));
  ::testing::AssertionResult all_on_main_thread(std::initializer_list<HostCallKind> kinds) const;
  // Success when no call at all was logged after the instance was destroyed.
  ::testing::AssertionResult no_calls_after_destroy() const;

  // The plug-in's reports of a call on the wrong thread (log lines of a build
  // with thread checks). A host that sees one at its destruction fails the
  // test, unless the test makes such calls on purpose and said so here.
  std::vector<std::string> thread_check_reports() const;
  void expect_thread_check_reports() { thread_check_reports_expected_ = true; }

  // ---- requests ------------------------------------------------------------------
  bool callback_requested() const { return callback_requested_.load(); }
  bool restart_requested() const { return restart_requested_.load(); }
  bool process_requested() const { return process_requested_.load(); }
  void clear_requests();

  // Main thread: while the plug-in has requested a callback, clears the request
  // and calls on_main_thread (if the plug-in has one), so requests made from
  // on_main_thread itself are served too. Fails the test when the plug-in is
  // still asking after 1000 rounds. Returns how many times on_main_thread ran.
  size_t pump_main_thread(const clap_plugin_t* plugin);

  // Called by Instance; marks later calls as after_destroy.
  void set_plugin_alive(bool alive) { plugin_alive_.store(alive); }

  // For the host callbacks: logs one call made on the current thread.
  void record(HostCall call);
  const void* extension(const char* id);

 private:
  clap_host_t host_;
  std::thread::id main_thread_;
  AudioThread audio_;

  static constexpr size_t kExtensionCount = 10;
  std::atomic<ExtensionMode> modes_[kExtensionCount];
  std::atomic<uint32_t> note_dialects_;

  std::atomic<bool> callback_requested_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<bool> process_requested_{false};
  std::atomic<bool> plugin_alive_{false};
  std::atomic<uint64_t> thread_check_queries_{0};
  bool thread_check_reports_expected_ = false;

  mutable std::mutex log_mutex_;
  std::vector<HostCall> log_;
  std::vector<std::string> thread_check_reports_;

  friend struct HostCallbacks;
};

}  // namespace orvane::testhost
