// The Orvane CLAP test host: everything an end-to-end test needs to load a
// module and drive a plug-in the way a DAW does.
//
//   auto module = Module::load(path);          // dlopen, clap_entry, init
//   Host host;                                 // this thread is the main thread
//   auto inst = Instance::create(**module, host, "org.example.id");
//   inst->init(); inst->activate(48000, 1, 512); inst->start_processing();
//   inst->expect_no_alloc_after_warmup(2);
//   inst->process_block(512, inputs, outputs, &in_queue, &out_queue);
//   inst->pump_main_thread();
//   EXPECT_TRUE(host.all_on_main_thread({HostCallKind::params_rescan}));
#pragma once

#include "host/alloc_watch.h"
#include "host/audio_thread.h"
#include "host/elf_symbols.h"
#include "host/event_queues.h"
#include "host/host.h"
#include "host/instance.h"
#include "host/json_text.h"
#include "host/module.h"
#include "host/streams.h"
