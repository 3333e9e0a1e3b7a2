// One plug-in instance driven through the C ABI the way a DAW drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "clap/clap.h"
#include "host/event_queues.h"
#include "host/host.h"
#include "host/module.h"

namespace orvane::testhost {

// One audio port as the test owns it: its channels, each at least as long as
// the block. process_block points the plug-in straight at these samples.
using Channels = std::vector<std::vector<float>>;

// Deliberately broken audio buffers, to test how a plug-in copes.
enum class BufferFault {
  null_data32,             // channel_count as given (e.g. 2), data32 NULL
  null_first_channel,      // data32 valid, data32[0] NULL
  zero_channels_null_data  // channel_count 0, data32 NULL
};

struct PortFault {
  bool is_input;
  uint32_t port;
  BufferFault fault;
};

struct BlockOptions {
  std::vector<PortFault> faults;
  // NULL (the default) means no transport, as when the host is stopped.
  const clap_event_transport_t* transport = nullptr;
  // Overrides the instance's advancing steady time for this block.
  std::optional<int64_t> steady_time;
};

// Owns one plug-in from create_plugin to destroy. Methods that CLAP assigns to
// the audio thread (start_processing, stop_processing, reset, process, and
// flush while active) run on the host's audio thread and wait; everything else
// runs on the calling thread, which should be the host's main thread. The
// host does not police call order: a test may call anything at any time to
// see how the plug-in copes, and the Instance passes it through.
//
// The Module and the Host must outlive the Instance. One Instance per Host.
class Instance {
 public:
  // Asks the module's factory for `plugin_id` with this host. Null when the
  // module has no factory or create_plugin returns NULL. Does not call init.
  static std::unique_ptr<Instance> create(const Module& module, Host& host, std::string_view plugin_id);

  // Takes the plug-in down like a DAW: stop_processing, deactivate and destroy,
  // whichever are still due.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const clap_plugin_t* plugin() const { return plugin_; }
  Host& host() { return host_; }

  bool init();

  // ---- plug-in extensions -----------------------------------------------------
  // Asked of the plug-in on every call, on the calling thread; null when it
  // does not implement one.
  const void* extension(const char* id) const;
  const clap_plugin_params_t* params() const;
  const clap_plugin_state_t* state() const;
  const clap_plugin_audio_ports_t* audio_ports() const;
  // The channel count of each input (or output) port, in port order; empty
  // without the audio-ports extension.
  std::vector<uint32_t> port_shape(bool is_input) const;
  const clap_plugin_note_ports_t* note_ports() const;
  const clap_plugin_note_name_t* note_name() const;
  const clap_plugin_latency_t* latency() const;
  const clap_plugin_tail_t* tail() const;
  const clap_plugin_gui_t* gui() const;
  const clap_plugin_resource_directory_t* resource_directory() const;

  // ---- lifecycle -----------------------------------------------------------------
  bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
  void deactivate();
  bool start_processing();  // on the audio thread
  void stop_processing();   // on the audio thread
  void reset();             // on the audio thread
  void destroy();           // later calls on this Instance are test errors

  bool is_active() const { return active_; }
  bool is_processing() const { return processing_; }
  bool is_destroyed() const { return plugin_ == nullptr; }

  // ---- processing ------------------------------------------------------------------
  // Runs one process() call of `frames` frames on the audio thread and returns
  // its status. Null event lists become an empty input queue and an output
  // queue that accepts and drops everything. Allocations the plug-in makes
  // inside process() are counted (see expect_no_alloc_after_warmup). A channel
  // shorter than `frames` fails the test and returns CLAP_PROCESS_ERROR
  // without calling the plug-in. The steady time starts at 0 and advances by
  // `frames` per block.
  clap_process_status process_block(uint32_t frames, std::vector<Channels>& inputs, std::vector<Channels>& outputs,
                                    const InputQueue* in_events = nullptr, OutputQueue* out_events = nullptr,
                                    const BlockOptions& options = {});

  // params.flush on the audio thread while active, on the calling thread
  // otherwise. Null lists as for process_block; while active, allocations
  // are counted and checked like a block's.
  void flush(const InputQueue* in_events = nullptr, OutputQueue* out_events = nullptr);

  // Serves the plug-in's callback requests on the main thread; see
  // Host::pump_main_thread.
  size_t pump_main_thread() { return host_.pump_main_thread(plugin_); }

  // ---- allocation check ------------------------------------------------------------
  // From now on, the first `warmup_blocks` process_block calls may allocate;
  // every later one (and every flush on the audio thread after them) that
  // allocates fails the test with the count and the block number.
  void expect_no_alloc_after_warmup(uint32_t warmup_blocks);
  void stop_alloc_check() { alloc_check_ = false; }
  // Heap operations (allocations and frees) made by the plug-in in the latest
  // process_block or audio-thread flush.
  size_t last_allocations() const { return last_allocations_; }
  // Times the audio thread gave up its CPU of its own accord (waiting on a
  // lock, sleeping, blocking I/O) inside the latest process_block's process.
  uint64_t last_voluntary_switches() const { return last_voluntary_switches_; }
  // Page faults taken there (a fault may sleep on the process's memory map
  // while another thread maps or unmaps: a switch that is no lock of ours).
  uint64_t last_page_faults() const { return last_page_faults_; }

 private:
  Instance(Host& host, const clap_plugin_t* plugin) : host_(host), plugin_(plugin) {}

  Host& host_;
  const clap_plugin_t* plugin_;
  bool active_ = false;
  bool processing_ = false;
  int64_t steady_time_ = 0;

  bool alloc_check_ = false;
  uint32_t warmup_blocks_ = 0;
  uint64_t blocks_since_check_ = 0;
  size_t last_allocations_ = 0;
  uint64_t last_voluntary_switches_ = 0;
  uint64_t last_page_faults_ = 0;

  InputQueue empty_in_;
  OutputQueue drop_out_;
};

}  // namespace orvane::testhost
