// The thread checks of a build that has them, on the real orvane.clap: a call
// the host makes from the wrong thread ends the process, naming the function
// and the thread it belongs on, whether the host offers clap.thread-check or
// the plug-in goes by the threads it has seen.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/base/thread_check.h"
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

  explicit Session(bool host_thread_check, const char* plugin_id = kPluginId) {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    if (!loaded) std::abort();
    module = std::move(*loaded);
    host = std::make_unique<Host>();
    if (!host_thread_check) host->set_extension_mode(CLAP_EXT_THREAD_CHECK, ExtensionMode::absent);
    inst = Instance::create(*module, *host, plugin_id);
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

struct WrongCall {
  const char* name;
  bool host_thread_check;
  std::function<void(Session&)> call;
  const char* message;  // what stderr shows
  const char* plugin_id = kPluginId;
};

TEST(ThreadCheckDeathTest, ACallFromTheWrongThreadEndsTheProcessNamingIt) {
  if (!thread_check::enabled) GTEST_SKIP() << "built without thread checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const WrongCall cases[] = {
      {"process on the main thread, by the host's answer", true, [](Session& s) { s.process_here(); },
       "clap_plugin.process called on the wrong thread: it belongs on the audio thread"},
      {"process on the main thread, by the threads seen", false, [](Session& s) { s.process_here(); },
       "clap_plugin.process called on the wrong thread: it belongs on the audio thread"},
      {"process on a third thread, by the threads seen", false,
       [](Session& s) { std::thread([&] { s.process_here(); }).join(); },
       "clap_plugin.process called on the wrong thread: it belongs on the audio thread"},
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
    EXPECT_DEATH(
        {
          Session s(c.host_thread_check, c.plugin_id);
          c.call(s);
        },
        c.message);
  }
}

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
