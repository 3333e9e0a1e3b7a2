// Shared by the host's self-tests and their test plug-in: the test tells the
// plug-in what to do, and the plug-in reports what it saw of the host. Plain
// C layout, reached through the module's exported orvane_selftest_probe().
// Written by the test on the main thread and by the plug-in on whichever
// thread calls it; the host's hand-over to the audio thread orders the two.
#pragma once

#include <cstdint>

struct SelftestPortSeen {
  uint32_t channel_count;
  bool data32_null;
  bool first_channel_null;
};

struct SelftestProbe {
  // ---- set by the test ----
  int* deinit_counter;               // deinit increments it (the probe dies with the module)
  bool allocate_in_process;          // process() allocates once
  bool request_callback_in_process;  // process() calls request_callback
  uint32_t extra_callback_requests;  // on_main_thread asks for this many more callbacks

  // ---- reported by the plug-in ----
  uint32_t init_calls;
  char init_path[1024];
  bool thread_check_present;  // init found clap.thread-check
  bool thread_check_slots;    // ... with non-null functions
  uint32_t process_calls;
  bool process_on_audio_thread;
  bool process_on_main_thread;
  int64_t steady_time;
  bool transport_null;
  uint32_t input_count;
  SelftestPortSeen inputs[2];
  uint32_t on_main_thread_calls;
};

using SelftestProbeFn = SelftestProbe* (*)();
