// The thread checks of a build that has them, on the real orvane.clap, by the
// rules of CLAP 1.2.5. A call the host makes from the wrong thread is reported
// through the host's log, naming the function and the thread it belongs on,
// and the host runs on: whether it offers clap.thread-check or the plug-in
// goes by the threads it has seen. What CLAP allows passes unreported: process
// on any one thread of the host's pool at a time (the main thread included),
// and an instance created on any thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/base/thread_check.h"
#include "host/plugin_ids.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kPluginId = "com.orvane.chorus";

// One chorus instance, initialised and active, with one block processed on
// the host's audio thread.
struct Session {
  std::unique_ptr<Module> module;
  std::unique_ptr<Host> host;
  std::unique_ptr<Instance> inst;
  std::vector<Channels> in{Channels(2, std::vector<float>(64, 0.0f))};
  std::vector<Channels> out{Channels(2, std::vector<float>(64, 0.0f))};
  clap_process_t direct{};  // a block for calls made past the Instance
  std::vector<float*> in_ptrs, out_ptrs;
  clap_audio_buffer_t in_buf{}, out_buf{};
  InputQueue no_events;
  OutputQueue dropped;

  explicit Session(bool host_thread_check, const char* plugin_id = kPluginId, bool create_on_worker = false) {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    if (!loaded) std::abort();
    module = std::move(*loaded);
    host = std::make_unique<Host>();
    if (!host_thread_check) host->set_extension_mode(CLAP_EXT_THREAD_CHECK, ExtensionMode::absent);
    if (create_on_worker) {
      // create_plugin is thread-safe: a host may make instances on a worker.
      std::thread([&] { inst = Instance::create(*module, *host, plugin_id); }).join();
    } else {
      inst = Instance::create(*module, *host, plugin_id);
    }
    if (inst == nullptr || !inst->init() || !inst->activate(48000, 1, 64) || !inst->start_processing()) std::abort();
    inst->process_block(64, in, out);
    for (auto& c : in[0]) in_ptrs.push_back(c.data());
    for (auto& c : out[0]) out_ptrs.push_back(c.data());
    in_buf.data32 = in_ptrs.data();
    in_buf.channel_count = 2;
    out_buf.data32 = out_ptrs.data();
    out_buf.channel_count = 2;
    direct.frames_count = 64;
    direct.audio_inputs = &in_buf;
    direct.audio_outputs = &out_buf;
    direct.audio_inputs_count = 1;
    direct.audio_outputs_count = 1;
    direct.in_events = no_events.clap();
    direct.out_events = dropped.clap();
  }
  const clap_plugin_t* plugin() const { return inst->plugin(); }
  void process_here() { plugin()->process(plugin(), &direct); }
};

// An event list whose size() query, the first time the plug-in makes it
// inside process, has another thread call process and waits for it: two
// threads inside the audio-thread calls at once, which no host may do.
struct OverlappingEvents {
  clap_input_events_t list{this, size, get};
  Session* session = nullptr;
  bool done = false;
  static uint32_t size(const clap_input_events_t* list) {
    auto* self = static_cast<OverlappingEvents*>(list->ctx);
    if (!self->done) {
      self->done = true;
      std::thread([s = self->session] { s->process_here(); }).join();
    }
    return 0;
  }
  static const clap_event_header_t* get(const clap_input_events_t*, uint32_t) { return nullptr; }
};

struct WrongCall {
  const char* name;
  bool host_thread_check;
  std::function<void(Session&)> call;
  const char* message;  // the line the host's log receives
  const char* plugin_id = kPluginId;
};

TEST(ThreadCheck, ACallFromTheWrongThreadIsReportedAndTheHostRunsOn) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  const WrongCall cases[] = {
      {"process on the main thread, by the host's answer", true, [](Session& s) { s.process_here(); },
       "clap_plugin.process called on the wrong thread: it belongs on the audio thread"},
      {"process on a second thread while the first is inside it, by the threads seen", false,
       [](Session& s) {
         OverlappingEvents events;
         events.session = &s;
         s.direct.in_events = &events.list;
         s.host->run_on_audio_thread([&] { s.process_here(); });
         s.direct.in_events = s.no_events.clap();
         EXPECT_TRUE(events.done);
       },
       "clap_plugin.process called on the wrong thread: it belongs on the audio thread, one thread at a time"},
      {"deactivate on the audio thread", true,
       [](Session& s) { s.host->run_on_audio_thread([&] { s.plugin()->deactivate(s.plugin()); }); },
       "clap_plugin.deactivate called on the wrong thread: it belongs on the main thread"},
      {"state save on the audio thread, by the threads seen", false,
       [](Session& s) {
         OutStream stream;
         s.host->run_on_audio_thread([&] { s.inst->state()->save(s.plugin(), stream.clap()); });
       },
       "clap_plugin_state.save called on the wrong thread: it belongs on the main thread"},
      {"params flush while inactive, off the main thread", true,
       [](Session& s) {
         s.inst->stop_processing();
         s.inst->deactivate();
         std::thread([&] { s.inst->params()->flush(s.plugin(), s.no_events.clap(), s.dropped.clap()); }).join();
       },
       "clap_plugin_params.flush called on the wrong thread: it belongs on the main thread"},
      {"a value's text asked on the audio thread", true,
       [](Session& s) {
         s.host->run_on_audio_thread([&] {
           char text[64];
           s.inst->params()->value_to_text(s.plugin(), 0, 0.5, text, sizeof text);
         });
       },
       "clap_plugin_params.value_to_text called on the wrong thread: it belongs on the main thread"},
      {"a parameter's description asked on a third thread, by the threads seen", false,
       [](Session& s) {
         std::thread([&] {
           clap_param_info_t info{};
           s.inst->params()->get_info(s.plugin(), 0, &info);
         }).join();
       },
       "clap_plugin_params.get_info called on the wrong thread: it belongs on the main thread"},
      {"audio ports counted on the audio thread", true,
       [](Session& s) { s.host->run_on_audio_thread([&] { s.inst->audio_ports()->count(s.plugin(), true); }); },
       "clap_plugin_audio_ports.count called on the wrong thread: it belongs on the main thread"},
      {"a note port's description asked on the audio thread", true,
       [](Session& s) {
         s.host->run_on_audio_thread([&] {
           clap_note_port_info_t info{};
           s.inst->note_ports()->get(s.plugin(), 0, true, &info);
         });
       },
       "clap_plugin_note_ports.get called on the wrong thread: it belongs on the main thread", "com.orvane.synth"},
  };
  for (const WrongCall& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.host_thread_check, c.plugin_id);
    s.host->expect_thread_check_reports();
    c.call(s);
    const std::vector<std::string> reports = s.host->thread_check_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].rfind(std::string("orvane: thread check: ") + c.message, 0), 0u) << reports[0];
    for (const HostCall& log : s.host->calls_of(HostCallKind::log)) {
      if (log.text == reports[0]) {
        EXPECT_EQ(log.flags, static_cast<uint64_t>(CLAP_LOG_HOST_MISBEHAVING));
      }
    }
    // The host runs on: the instance still processes and saves.
    if (!s.inst->is_active()) {
      ASSERT_TRUE(s.inst->activate(48000, 1, 64));
    }
    if (!s.inst->is_processing()) {
      ASSERT_TRUE(s.inst->start_processing());
    }
    EXPECT_NE(s.inst->process_block(64, s.in, s.out), CLAP_PROCESS_ERROR);
    OutStream stream;
    EXPECT_TRUE(s.inst->state()->save(s.plugin(), stream.clap()));
  }
}

// A host that keeps calling from a wrong thread fills its log with a bounded
// number of lines, not one a block.
TEST(ThreadCheck, ReportsOfOneInstanceAreBounded) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  Session s(true);
  s.host->expect_thread_check_reports();
  for (int i = 0; i < 1000; ++i) s.process_here();
  EXPECT_EQ(s.host->thread_check_reports().size(), 16u);
}

class WhatClapAllows : public ::testing::TestWithParam<std::string> {};

// What CLAP 1.2.5 allows, on every plug-in: the instance made on a worker
// thread, then process on threads of the host's pool in turn, and on the main
// thread, which a host may mark as the audio thread for a while. No report;
// the host's destructor fails the test on any. In a build without thread
// checks (a Release module) the same run goes to its end.
TEST_P(WhatClapAllows, IsNeverReported) {
  for (const bool host_thread_check : {false, true}) {
    SCOPED_TRACE(host_thread_check ? "host thread-check" : "threads seen");
    Session s(host_thread_check, GetParam().c_str(), /*create_on_worker=*/true);
    for (int round = 0; round < 50; ++round) {
      if (host_thread_check) {
        // This host names one audio thread: its pool is that one thread.
        s.host->run_on_audio_thread([&] { s.process_here(); });
      } else {
        std::thread([&] { s.process_here(); }).join();
        std::thread([&] { s.process_here(); }).join();
        s.process_here();
      }
    }
    if (s.inst->params() != nullptr) s.inst->flush();
    OutStream stream;
    EXPECT_TRUE(s.inst->state() == nullptr || s.inst->state()->save(s.plugin(), stream.clap()));
    s.inst->stop_processing();
    s.inst->deactivate();
    EXPECT_TRUE(s.host->thread_check_reports().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, WhatClapAllows, ::testing::ValuesIn(all_plugin_ids()), plugin_id_name);

// The same session called from the right threads runs through, and the
// checks asked the host's thread-check when it offered one.
TEST(ThreadCheck, TheRightThreadsPassAndTheHostIsAsked) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  for (const bool host_thread_check : {true, false}) {
    SCOPED_TRACE(host_thread_check ? "host thread-check" : "threads seen");
    Session s(host_thread_check);
    s.host->run_on_audio_thread([&] { s.process_here(); });
    s.inst->flush();
    OutStream stream;
    EXPECT_TRUE(s.inst->state()->save(s.plugin(), stream.clap()));
    s.inst->stop_processing();
    s.inst->deactivate();
    // A new activation may process on another thread: with the host's
    // answer, whatever thread it names; by the threads seen, the first one
    // after activate.
    ASSERT_TRUE(s.inst->activate(48000, 1, 64));
    if (host_thread_check) {
      s.host->run_on_audio_thread([&] { s.process_here(); });
    } else {
      std::thread([&] { s.process_here(); }).join();
    }
    s.inst->deactivate();
    if (host_thread_check) {
      EXPECT_GT(s.host->thread_check_queries(), 0u);
    } else {
      EXPECT_EQ(s.host->thread_check_queries(), 0u);
    }
  }
}

}  // namespace
}  // namespace orvane::testhost
