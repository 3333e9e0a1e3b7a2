// What the flanger, tuner and VU meter editor tests share: the editor in a
// headless window (headless_window.h), the real plug-in run block by block
// through the test host with its editor opened through the gui extension, and
// the editor runtime driven frame by frame on that window's refresh flag.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/framework/window_shell.h"
#include "headless_editor.h"
#include "host/test_host.h"
#include "window/runtime/editor_runtime.h"

namespace orvane::display_test {

// The parameter flush (drain), the preset home and the input events.
using namespace testeditor;
using testsupport::expect_golden;

// The editor in a headless window of the window's size, opened on the editor.
template <typename Editor>
using Headless = testsupport::HeadlessWindow<typename Editor::Message>;

// ---- the real plug-in with its editor open ----------------------------------

// The launch record of the latest editor window the gui extension opened.
inline std::optional<EditorLaunch>& last_launch() {
  static std::optional<EditorLaunch> launch;
  return launch;
}

class StandInWindow : public EditorWindow {};

inline Result<std::unique_ptr<EditorWindow>> capturing_opener(EditorLaunch launch, uint32_t) {
  last_launch() = std::move(launch);
  return std::unique_ptr<EditorWindow>(std::make_unique<StandInWindow>());
}

// A module of one plug-in: `Descriptor` and `Create` are its own functions.
template <const clap_plugin_descriptor_t* (*Descriptor)(),
          const clap_plugin_t* (*Create)(const clap_host_t*, const char*)>
struct OnePluginModule {
  static uint32_t count(const clap_plugin_factory_t*) { return 1; }
  static const clap_plugin_descriptor_t* descriptor(const clap_plugin_factory_t*, uint32_t i) {
    return i == 0 ? Descriptor() : nullptr;
  }
  static const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    return Create(host, id);
  }
  static constexpr clap_plugin_factory_t factory = {count, descriptor, create};
  static const void* get_factory(const char* id) {
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
  }
  static constexpr clap_plugin_entry_t entry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, get_factory};
};

// The plug-in created, activated and processing, its editor window opened
// through the gui extension (embedded, with a stand-in window), so that the
// window's refresh flag is the one the plug-in was handed.
struct RunningPlugin {
  testhost::Host host;
  std::unique_ptr<testhost::Module> module;
  std::unique_ptr<testhost::Instance> instance;
  uint32_t block = 256;
  std::vector<testhost::Channels> in, out;

  RunningPlugin(const clap_plugin_entry_t* entry, const char* id, uint32_t channels, double rate = 48000.0) {
    auto m = testhost::Module::from_entry(entry);
    if (!m) {
      ADD_FAILURE() << m.error();
      return;
    }
    module = std::move(*m);
    instance = testhost::Instance::create(*module, host, id);
    EXPECT_TRUE(instance && instance->init());
    EXPECT_TRUE(instance->activate(rate, 1, block));
    EXPECT_TRUE(instance->start_processing());
    in = {testhost::Channels(channels, std::vector<float>(block))};
    out = in;
  }
  ~RunningPlugin() {
    if (instance && instance->gui()) instance->gui()->destroy(instance->plugin());
    instance.reset();
    set_editor_window_opener(nullptr);
    last_launch().reset();
  }
  // Opens the editor: the launch record comes back, null on failure.
  std::optional<EditorLaunch> open_editor() {
    last_launch().reset();
    set_editor_window_opener(capturing_opener);
    const clap_plugin_gui_t* gui = instance->gui();
    if (gui == nullptr) return std::nullopt;
    const clap_plugin_t* p = instance->plugin();
    const clap_window_t parent{CLAP_WINDOW_API_X11, {0x2a00001}};
    if (!gui->create(p, CLAP_WINDOW_API_X11, false) || !gui->set_parent(p, &parent)) return std::nullopt;
    return last_launch();
  }
  // One block of every channel filled by `sample(channel, index)`.
  template <typename F>
  void process(F&& sample) {
    for (size_t c = 0; c < in[0].size(); ++c)
      for (uint32_t i = 0; i < block; ++i) in[0][c][i] = sample(c, position + i);
    position += block;
    instance->process_block(block, in, out);
  }
  uint64_t position = 0;
};

// ---- the editor runtime, frame by frame --------------------------------------

// The editor, counting the views the runtime builds.
template <typename Editor>
struct Counted {
  using Message = typename Editor::Message;
  Editor editor;
  std::shared_ptr<int> views = std::make_shared<int>(0);
  ui::Task<Message> update(Message m) { return editor.update(std::move(m)); }
  ui::Element<Message> view() const {
    ++*views;
    return editor.view();
  }
  ui::Subscription<Message> subscription() const { return editor.subscription(); }
  std::string title() const { return editor.title(); }
  // What the editor tells the runtime of its view, passed on.
  uint64_t shown_digest() const requires window::DigestsShownValues<Editor> { return editor.shown_digest(); }
  bool changes_view(const Message& m) const requires window::TellsViewChanges<Editor> { return editor.changes_view(m); }
};

// Keeps the text of the latest presented frame.
struct Presented {
  std::vector<std::string> texts;  // one per presented frame
};
class RecordingSink : public window::FrameSink {
 public:
  explicit RecordingSink(std::shared_ptr<Presented> p) : p_(std::move(p)) {}
  void configure(const window::Viewport&) override {}
  Outcome present_frame(ui::Renderer& renderer, const window::Viewport&, ui::Color) override {
    p_->texts.push_back(renderer.frame().text_store);
    return Outcome::Presented;
  }
  void recreate(const window::Viewport&) override {}

 private:
  std::shared_ptr<Presented> p_;
};

// An editor window on the runtime, with the refresh flag the plug-in raises.
template <typename Editor>
class FrameLoop {
 public:
  FrameLoop(Editor editor, SharedFlag refresh_flag, ui::Size size) {
    auto [ev_tx, ev_rx] = ui::channel<window::ShellEvent>();
    auto [act_tx, act_rx] = ui::channel<window::RuntimeAction>();
    auto [cmd_tx, cmd_rx] = ui::channel<window::WindowCommand>();
    events_ = std::move(ev_tx);
    actions_ = std::move(act_rx);
    commands_ = std::move(cmd_rx);
    Counted<Editor> program{std::move(editor)};
    views_ = program.views;
    window::InstanceParts<Counted<Editor>> parts{
        std::move(program),
        std::move(ev_rx),
        std::make_shared<window::EventStatus>(window::EventStatus::Ignored),
        std::move(refresh_flag),
        std::move(act_tx),
        std::move(cmd_tx),
        std::make_unique<ui::Executor>(1),
        std::make_unique<RecordingSink>(presented_),
        nullptr,
        window::Viewport::from_physical(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), 1.0f),
        1,
        false,
        false};
    instance_ = std::make_unique<window::EditorInstance<Counted<Editor>>>(std::move(parts));
  }
  // Runs the editor's first task, as the window's boot does.
  void start(ui::Task<typename Editor::Message> task) { instance_->start_task(std::move(task)); }
  // Frames at the window's pace (15 ms) until `done` holds or `limit`
  // passed; whether it held.
  template <typename F>
  bool frames_until(F&& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  // One frame of the window: the frame tick, the actions it queued, then idle.
  void frame() {
    send(window::ShellFrame{});
    while (auto a = actions_.try_recv()) events_.send(window::ShellAction{std::move(*a)});
    send(window::ShellIdle{});
  }
  int views() const { return *views_; }
  const Presented& presented() const { return *presented_; }

 private:
  void send(window::ShellEvent e) {
    events_.send(std::move(e));
    instance_->poll();
  }
  ui::Sender<window::ShellEvent> events_;
  ui::Receiver<window::RuntimeAction> actions_;
  ui::Receiver<window::WindowCommand> commands_;
  std::shared_ptr<Presented> presented_ = std::make_shared<Presented>();
  std::shared_ptr<int> views_;
  std::unique_ptr<window::EditorInstance<Counted<Editor>>> instance_;
};

}  // namespace orvane::display_test
