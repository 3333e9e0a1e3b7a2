// Real editor windows on a private Xvfb server, opened through the plug-ins'
// own gui extension with the X11 window shell installed and a recording
// editor behind every window.
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base/threads.h"
#include "host/test_host.h"
#include "module/plugin_table.h"
#include "support/refused_threads.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "window/runtime/launcher.h"
#include "window/runtime/shell.h"
#include "window/x11/event_loop.h"
#include "window/x_view.h"

namespace orvane::window {
namespace {

using namespace std::chrono_literals;
using testhost::Host;
using testhost::Instance;
using testhost::Module;

using testsupport::eventually;

using testsupport::Xvfb;
using testing::open_editor;
using testing::set_parent;
using testing::XView;

// ---- a recording editor ------------------------------------------------------------------------

struct EditorLog {
  std::mutex lock;
  std::vector<std::string> lines;  // what every window's editor saw, in order
  int launches = 0;
  Sender<WindowCommand> commands;  // the newest window's
  std::chrono::milliseconds launch_delay{0};

  void add(std::string line) {
    std::lock_guard g(lock);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> copy() {
    std::lock_guard g(lock);
    return lines;
  }
  int count(const std::string& line) {
    std::lock_guard g(lock);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  bool contains(const std::string& line) { return count(line) > 0; }
};
EditorLog g_log;

std::string describe(const WindowEvent& e) {
  if (const auto* s = std::get_if<WindowStateEvent>(&e)) {
    if (const auto* r = std::get_if<Resized>(s))
      return "Resized " + std::to_string(r->info.physical_width) + "x" + std::to_string(r->info.physical_height);
    if (std::holds_alternative<FocusLost>(*s)) return "FocusLost";
    return std::holds_alternative<Exposed>(*s) ? "Exposed" : "WillClose";
  }
  if (const auto* k = std::get_if<KeyboardEvent>(&e)) {
    std::string key = std::holds_alternative<std::string>(k->key)
                          ? std::get<std::string>(k->key)
                          : std::string(named_key_name(std::get<NamedKey>(k->key)));
    return std::string(k->state == KeyState::Down ? "KeyDown " : "KeyUp ") + key + " " +
           std::string(code_name(k->code));
  }
  const auto& m = std::get<MouseEvent>(e);
  if (const auto* w = std::get_if<WheelScrolled>(&m))
    return "Wheel " + std::to_string(int(w->delta.x)) + " " + std::to_string(int(w->delta.y));
  if (const auto* b = std::get_if<ButtonPressed>(&m)) return "Pressed " + std::to_string(int(b->button.kind));
  if (std::holds_alternative<ButtonReleased>(m)) return "Released";
  if (const auto* c = std::get_if<CursorMoved>(&m)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Moved %.1f %.1f", c->x, c->y);
    return buf;
  }
  return std::holds_alternative<CursorEntered>(m) ? "Entered" : "Left";
}

class RecordingEditor final : public InstanceTask {
 public:
  explicit RecordingEditor(Receiver<ShellEvent> events) : events_(std::move(events)) {}
  bool poll() override {
    while (auto e = events_.try_recv()) {
      if (std::holds_alternative<ShellClose>(*e)) {
        g_log.add("Close");
        return true;
      }
      if (const auto* w = std::get_if<ShellWindowEvent>(&*e)) g_log.add(describe(w->event));
    }
    return false;
  }

 private:
  Receiver<ShellEvent> events_;
};

Result<std::unique_ptr<WindowHandler>> recording_launcher(LaunchState state, X11Window&) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard g(g_log.lock);
    ++g_log.launches;
    delay = g_log.launch_delay;
  }
  std::this_thread::sleep_for(delay);
  auto [commands_tx, commands_rx] = ui::channel<WindowCommand>();
  auto [actions_tx, actions_rx] = ui::channel<RuntimeAction>();
  {
    std::lock_guard g(g_log.lock);
    g_log.commands = commands_tx;
  }
  g_log.add("Launch " + state.editor.plugin_key + " " + state.editor.settings.options.title);
  auto instance = std::make_unique<RecordingEditor>(std::move(state.event_receiver));
  return std::unique_ptr<WindowHandler>(std::make_unique<ShellWindowHandler>(
      std::move(instance), std::make_shared<EventStatus>(EventStatus::Ignored), std::move(state.event_sender),
      std::move(actions_rx), std::move(commands_rx)));
}

const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &plugin_factory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};

class WindowShellTest : public ::testing::Test {
 protected:
  // A screen tall enough for every editor at 192 dpi, so the sizes below are
  // the scale's own, not fitted to the screen.
  static void SetUpTestSuite() { xvfb_ = new Xvfb("2560x1600x24"); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    unsetenv("XENVIRONMENT");
    x_ = std::make_unique<XView>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    x_->set_resources("Xft.dpi:\t144\n");
    {
      std::lock_guard g(g_log.lock);
      g_log.lines.clear();
      g_log.launches = 0;
      g_log.commands = Sender<WindowCommand>();
      g_log.launch_delay = 0ms;
    }
    for (const char* key : kKeys) set_window_launcher(key, recording_launcher);
    install_x11_window_shell();
    auto module = Module::from_entry(&kEntry);
    ASSERT_TRUE(module) << module.error();
    module_ = std::move(*module);
  }
  void TearDown() override {
    module_.reset();
    shutdown_x11_window_shell();
    for (const char* key : kKeys) set_window_launcher(key, nullptr);
    EXPECT_EQ(live_window_threads(), 0u);
  }

  std::unique_ptr<Instance> open(Host& host, std::string_view key, bool floating) {
    auto inst = open_editor(*module_, host, key, floating);
    // A plug-in installs its own editor when its first instance is made:
    // the recording editor takes its place again.
    for (const char* k : kKeys) set_window_launcher(k, recording_launcher);
    return inst;
  }

  static constexpr const char* kKeys[] = {"modeler", "synth", "wah", "random", "equalizer"};
  static inline Xvfb* xvfb_ = nullptr;
  std::unique_ptr<XView> x_;
  std::unique_ptr<Module> module_;
};

// A handler that wants frames only when told, and records when they came.
class PacedHandler final : public WindowHandler {
 public:
  std::atomic<bool> wanting{true};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> frames;
  void on_frame(X11Window& window) override {
    {
      std::lock_guard g(lock);
      frames.push_back(std::chrono::steady_clock::now());
    }
    if (stop.load()) window.close_requested = true;
  }
  EventStatus on_event(X11Window&, WindowEvent) override { return EventStatus::Ignored; }
  bool wants_frames() const override { return wanting.load(); }
  size_t count() {
    std::lock_guard g(lock);
    return frames.size();
  }
  std::chrono::steady_clock::time_point last() {
    std::lock_guard g(lock);
    return frames.back();
  }
};

// A loop whose handler wants no frames sleeps, looking in at the idle pace
// only; a wake (an owner's request, a background result) brings a frame at
// once, and the frame pace comes back as soon as the handler wants it.
TEST_F(WindowShellTest, AnIdleLoopSleepsUntilWokenAndTicksAgainWhenItsHandlerWantsFrames) {
  auto connection = open_xcb_connection();
  ASSERT_TRUE(connection) << connection.error();
  auto requests = std::make_shared<WindowRequests>();
  EventLoop loop;
  loop.window.connection = std::move(*connection);
  loop.window.wake = requests->wake;
  auto owned = std::make_unique<PacedHandler>();
  PacedHandler& h = *owned;
  loop.handler = std::move(owned);
  h.wanting = false;
  std::thread thread([&loop] { (void)run_event_loop(loop); });

  const auto span = 600ms;
  std::this_thread::sleep_for(span);
  const size_t idle = h.count();
  // At the frame pace 40; at the idle pace about 6 (a loaded machine gives
  // fewer, never more).
  EXPECT_LE(idle, static_cast<size_t>(span / kIdleLookInterval) + 3) << "idle frames";
  EXPECT_GE(idle, 2u) << "the idle look still comes";

  // Woken a fifth of the idle pace after a look, five times: the median
  // wait for the frame is far under what the next look would take.
  std::vector<std::chrono::steady_clock::duration> waits;
  for (int round = 0; round < 5; ++round) {
    const size_t seen = h.count();
    ASSERT_TRUE(eventually([&] { return h.count() > seen; }, 2s));
    std::this_thread::sleep_for(kIdleLookInterval / 5);
    const size_t before_wake = h.count();
    const auto woke = std::chrono::steady_clock::now();
    requests->wake->wake();
    ASSERT_TRUE(eventually([&] { return h.count() > before_wake; }, 2s));
    waits.push_back(h.last() - woke);
  }
  std::sort(waits.begin(), waits.end());
  EXPECT_LT(waits[2], kIdleLookInterval / 2) << "the wake's frame came at the idle pace";

  h.wanting = true;
  requests->wake->wake();
  const size_t before = h.count();
  std::this_thread::sleep_for(span);
  EXPECT_GE(h.count() - before, 15u) << "frames at the frame pace again";

  h.stop = true;
  thread.join();
}

TEST_F(WindowShellTest, AnEmbeddedEditorOpensScaledNamedAndClosesWithItsEditor) {
  Host host;
  auto inst = open(host, "modeler", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_parent(1200, 1000);
  ASSERT_TRUE(set_parent(*inst, parent));
  EXPECT_EQ(live_window_threads(), 1u);

  // set_parent returns with the window mapped, named and sized at Xft.dpi 144
  // (the window thread's requests reach the server on a connection of their
  // own, so ours may be answered first).
  std::vector<uint32_t> kids;
  ASSERT_TRUE(eventually([&] { return (kids = x_->titled(parent, "Orvane Modeler")).size() == 1; }));
  const uint32_t win = kids[0];
  EXPECT_EQ(x_->children(parent).size(), 1u);
  EXPECT_EQ(x_->size(win), (std::pair<int, int>{1080, 900}));
  EXPECT_TRUE(eventually([&] { return x_->viewable(win); }));
  const auto protocols = x_->protocols(win);
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), x_->atom("WM_DELETE_WINDOW")), protocols.end());
  ASSERT_FALSE(g_log.copy().empty());
  EXPECT_EQ(g_log.copy()[0], "Launch modeler Orvane Modeler");
  EXPECT_EQ(g_log.copy().at(1), "Resized 1080x900") << "the editor's first event";

  // The editor asks for 420 x 300 logical pixels: 630 x 450 on screen, one
  // Resized once the server has done it.
  send_window_command(g_log.commands, ResizeCommand{420, 300});
  EXPECT_TRUE(eventually([&] { return x_->size(win) == std::pair<int, int>{630, 450}; }));
  EXPECT_TRUE(eventually([&] { return g_log.contains("Resized 630x450"); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(g_log.count("Resized 630x450"), 1);

  // show on an embedded editor opens nothing.
  EXPECT_TRUE(inst->gui()->show(inst->plugin()));
  EXPECT_EQ(live_window_threads(), 1u);

  // destroy returns with the window's thread ended.
  inst->gui()->destroy(inst->plugin());
  EXPECT_EQ(live_window_threads(), 0u);
  EXPECT_EQ(g_log.count("Close"), 1);
  EXPECT_TRUE(eventually([&] { return x_->children(parent).empty(); }));
  inst->destroy();
}

TEST_F(WindowShellTest, SecondSetParentAndHideFollowEachEditor) {
  Host host;
  const uint32_t parent = x_->new_parent(1600, 1200);
  // The synthesizer keeps its open window; hide closes it.
  auto synth = open(host, "synth", false);
  ASSERT_NE(synth, nullptr);
  ASSERT_TRUE(set_parent(*synth, parent));
  ASSERT_TRUE(set_parent(*synth, parent));
  EXPECT_EQ(live_window_threads(), 1u);
  // The window thread's requests reach the server on a connection of their
  // own: ours may be answered first.
  EXPECT_TRUE(eventually([&] { return x_->titled(parent, "Orvane Synth").size() == 1; }));
  const uint32_t synth_window = x_->titled(parent, "Orvane Synth").at(0);
  EXPECT_TRUE(synth->gui()->hide(synth->plugin()));
  EXPECT_TRUE(eventually([&] { return !x_->viewable(synth_window); })) << "hide unmaps the window";
  EXPECT_EQ(live_window_threads(), 1u) << "the hidden window stays open";
  ASSERT_TRUE(synth->gui()->show(synth->plugin()));
  EXPECT_TRUE(eventually([&] { return x_->viewable(synth_window); })) << "show maps the same window again";
  EXPECT_EQ(x_->titled(parent, "Orvane Synth").size(), 1u);
  synth->gui()->destroy(synth->plugin());
  EXPECT_EQ(live_window_threads(), 0u) << "destroy closes and joins the window";

  // Random notes replaces its window: one open, the first one's thread ended.
  auto random = open(host, "random", false);
  ASSERT_NE(random, nullptr);
  ASSERT_TRUE(set_parent(*random, parent));
  ASSERT_TRUE(set_parent(*random, parent));
  EXPECT_EQ(live_window_threads(), 1u);
  EXPECT_TRUE(eventually([&] { return x_->titled(parent, "Orvane Random").size() == 1; }));
  random->destroy();
  EXPECT_EQ(live_window_threads(), 0u) << "destroying the instance closed its window";
  synth->destroy();
}

TEST_F(WindowShellTest, AFloatingEditorLivesUntilItsUserClosesIt) {
  Host host;
  auto inst = open(host, "wah", true);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  const clap_plugin_t* p = inst->plugin();
  ASSERT_TRUE(gui->show(p));
  std::vector<uint32_t> tops;
  ASSERT_TRUE(eventually([&] { return (tops = x_->titled(x_->root(), "Orvane Wah")).size() == 1; }));
  EXPECT_TRUE(eventually([&] { return x_->size(tops[0]) == std::pair<int, int>{630, 630}; }));
  // Another window covers it; a second show brings it back to the front and
  // opens nothing.
  x_->new_parent(200, 200);
  ASSERT_NE(x_->children(x_->root()).back(), tops[0]);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(live_window_threads(), 1u) << "a second show opens nothing while one is open";
  EXPECT_TRUE(eventually([&] { return x_->children(x_->root()).back() == tops[0]; })) << "raised by the show";

  // hide unmaps the window; show maps the same one again.
  EXPECT_TRUE(gui->hide(p));
  EXPECT_TRUE(eventually([&] { return !x_->viewable(tops[0]); }));
  EXPECT_EQ(live_window_threads(), 1u);
  ASSERT_TRUE(gui->show(p));
  EXPECT_TRUE(eventually([&] { return x_->viewable(tops[0]); }));
  EXPECT_EQ(x_->titled(x_->root(), "Orvane Wah").size(), 1u) << "one window per instance";

  // The user closes it: the editor hears Close once; then show opens anew.
  x_->send_delete(tops[0]);
  EXPECT_TRUE(eventually([] { return live_window_threads() == 0; }));
  EXPECT_EQ(g_log.count("Close"), 1);
  ASSERT_TRUE(gui->show(p));
  EXPECT_TRUE(eventually([&] { return x_->titled(x_->root(), "Orvane Wah").size() == 1; }));
  gui->destroy(p);
  EXPECT_EQ(live_window_threads(), 0u) << "gui destroy closes a floating window";
  EXPECT_TRUE(eventually([&] { return x_->titled(x_->root(), "Orvane Wah").empty(); }));
  inst->destroy();
}

// At every dpi the window takes exactly the physical size the host is told,
// embedded and floating; a host's set_size of that size is taken, others not.
TEST_F(WindowShellTest, EveryWindowTakesTheSizeTheHostIsToldAtEveryDpi) {
  struct Case {
    const char* dpi;
    std::pair<int, int> modeler;  // 720 x 600 logical
    std::pair<int, int> wah;      // 420 x 420 logical
  };
  const Case cases[] = {{"96", {720, 600}, {420, 420}},
                        {"100", {750, 625}, {438, 438}},
                        {"144", {1080, 900}, {630, 630}},
                        {"192", {1440, 1200}, {840, 840}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Xft.dpi ") + c.dpi);
    x_->set_resources(std::string("Xft.dpi:\t") + c.dpi + "\n");
    for (const bool floating : {false, true}) {
      SCOPED_TRACE(floating ? "floating" : "embedded");
      Host host;
      const char* key = floating ? "wah" : "modeler";
      const char* title = floating ? "Orvane Wah" : "Orvane Modeler";
      auto inst = open(host, key, floating);
      ASSERT_NE(inst, nullptr);
      const clap_plugin_gui_t* gui = inst->gui();
      uint32_t w = 0, h = 0;
      ASSERT_TRUE(gui->get_size(inst->plugin(), &w, &h));
      EXPECT_EQ((std::pair<int, int>(w, h)), floating ? c.wah : c.modeler);
      uint32_t aw = 1, ah = 1;
      EXPECT_TRUE(gui->adjust_size(inst->plugin(), &aw, &ah));
      EXPECT_EQ(aw, w);
      EXPECT_EQ(ah, h);
      EXPECT_FALSE(gui->can_resize(inst->plugin()));
      EXPECT_TRUE(gui->set_size(inst->plugin(), w, h));
      EXPECT_FALSE(gui->set_size(inst->plugin(), w + 1, h));

      const uint32_t parent = floating ? x_->root() : x_->new_parent(1600, 1300);
      if (floating) {
        ASSERT_TRUE(gui->show(inst->plugin()));
      } else {
        ASSERT_TRUE(set_parent(*inst, parent));
      }
      std::vector<uint32_t> wins;
      ASSERT_TRUE(eventually([&] { return (wins = x_->titled(parent, title)).size() == 1; }));
      EXPECT_EQ(x_->size(wins[0]), (std::pair<int, int>(w, h))) << "the window is as large as get_size says";
      const std::string resized = "Resized " + std::to_string(w) + "x" + std::to_string(h);
      EXPECT_TRUE(eventually([&] { return g_log.contains(resized); })) << "the editor hears the same size";
      inst->destroy();
      EXPECT_TRUE(eventually([&] { return x_->titled(parent, title).empty(); }));
    }
  }
}

// A host's own scale overrides the system's, for get_size and the window.
TEST_F(WindowShellTest, TheHostsScaleSetsTheSizeAndTheWindow) {
  x_->set_resources("Xft.dpi:\t96\n");
  Host host;
  auto inst = open(host, "modeler", false);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  EXPECT_FALSE(gui->set_scale(inst->plugin(), 0.0));
  EXPECT_FALSE(gui->set_scale(inst->plugin(), std::nan("")));
  ASSERT_TRUE(gui->set_scale(inst->plugin(), 1.25));
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(inst->plugin(), &w, &h));
  EXPECT_EQ((std::pair<int, int>(w, h)), (std::pair<int, int>(900, 750)));
  const uint32_t parent = x_->new_parent(1000, 1000);
  ASSERT_TRUE(set_parent(*inst, parent));
  std::vector<uint32_t> wins;
  ASSERT_TRUE(eventually([&] { return (wins = x_->children(parent)).size() == 1; }));
  EXPECT_EQ(x_->size(wins[0]), (std::pair<int, int>(900, 750)));
  EXPECT_FALSE(gui->set_scale(inst->plugin(), 2.0)) << "an open window keeps its size";
  inst->destroy();
}

// hide, show, destroy and a second show, embedded and floating: exactly the
// windows the host asked for, and the same window each time it is shown.
TEST_F(WindowShellTest, HideShowDestroyAndShowAgainLeaveExactlyTheAskedWindows) {
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating ? "floating" : "embedded");
    Host host;
    const char* key = floating ? "wah" : "modeler";
    const char* title = floating ? "Orvane Wah" : "Orvane Modeler";
    auto inst = open(host, key, floating);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_gui_t* gui = inst->gui();
    const clap_plugin_t* p = inst->plugin();
    const uint32_t parent = floating ? x_->root() : x_->new_parent(1000, 1000);
    if (!floating) {
      EXPECT_FALSE(gui->show(p)) << "an embedded editor has nothing to show before set_parent";
      ASSERT_TRUE(set_parent(*inst, parent));
    }
    ASSERT_TRUE(gui->show(p));
    std::vector<uint32_t> wins;
    ASSERT_TRUE(eventually([&] { return (wins = x_->titled(parent, title)).size() == 1; }));
    const uint32_t win = wins[0];
    EXPECT_TRUE(eventually([&] { return x_->viewable(win); }));
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(gui->hide(p));
      EXPECT_TRUE(eventually([&] { return !x_->viewable(win); }));
      EXPECT_TRUE(gui->show(p));
      EXPECT_TRUE(gui->show(p)) << "a second show changes nothing";
      EXPECT_TRUE(eventually([&] { return x_->viewable(win); }));
      EXPECT_EQ(x_->titled(parent, title), std::vector<uint32_t>{win}) << "the same window, no other";
      EXPECT_EQ(live_window_threads(), 1u);
    }
    EXPECT_TRUE(g_log.contains("FocusLost")) << "hiding ends what the editor had in hand";
    gui->destroy(p);
    EXPECT_EQ(live_window_threads(), 0u);
    EXPECT_TRUE(eventually([&] { return x_->titled(parent, title).empty(); }));
    EXPECT_FALSE(gui->show(p)) << "nothing to show after destroy";

    // Created again: one new window.
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, floating));
    if (!floating) {
      ASSERT_TRUE(set_parent(*inst, parent));
    }
    ASSERT_TRUE(gui->show(p));
    EXPECT_TRUE(eventually([&] { return x_->titled(parent, title).size() == 1; }));
    EXPECT_EQ(live_window_threads(), 1u);
    inst->destroy();
    EXPECT_EQ(live_window_threads(), 0u);
  }
}

// Every editor embeds: an embedding host never gets an empty frame, whether
// the editor used to open only floating or not; every editor also floats.
TEST_F(WindowShellTest, EveryEditorEmbedsAndFloats) {
  for (const char* key : {"wah", "modeler", "equalizer"}) {
    SCOPED_TRACE(key);
    Host host;
    auto inst = open(host, key, false);
    ASSERT_NE(inst, nullptr);
    const clap_plugin_gui_t* gui = inst->gui();
    EXPECT_TRUE(gui->is_api_supported(inst->plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(gui->is_api_supported(inst->plugin(), CLAP_WINDOW_API_X11, true));
    const uint32_t parent = x_->new_parent(1300, 1000);
    ASSERT_TRUE(set_parent(*inst, parent));
    EXPECT_TRUE(eventually([&] { return x_->children(parent).size() == 1; })) << "the frame holds the editor";
    inst->destroy();

    auto floating = open(host, key, true);
    ASSERT_NE(floating, nullptr);
    const size_t before = x_->children(x_->root()).size();
    ASSERT_TRUE(floating->gui()->show(floating->plugin()));
    EXPECT_TRUE(eventually([&] { return x_->children(x_->root()).size() == before + 1; }));
    EXPECT_EQ(live_window_threads(), 1u);
    floating->destroy();
    EXPECT_EQ(live_window_threads(), 0u);
  }
}

// The host's window owns a floating editor (WM_TRANSIENT_FOR) and names it,
// whether it asks before the window opens or after.
TEST_F(WindowShellTest, TransientOwnerAndTitleReachTheFloatingWindow) {
  Host host;
  auto inst = open(host, "wah", true);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  const clap_plugin_t* p = inst->plugin();
  const uint32_t host_window = x_->new_parent(300, 300);
  const clap_window_t owner{CLAP_WINDOW_API_X11, {.x11 = host_window}};
  ASSERT_TRUE(gui->set_transient(p, &owner));
  gui->suggest_title(p, "Wah \xe2\x80\x94 Guitar");
  ASSERT_TRUE(gui->show(p));
  std::vector<uint32_t> wins;
  ASSERT_TRUE(eventually([&] { return (wins = x_->titled(x_->root(), "Wah \xe2\x80\x94 Guitar")).size() == 1; }));
  EXPECT_EQ(x_->transient_for(wins[0]), host_window);
  // The two names are two requests: another client may read between them.
  EXPECT_TRUE(eventually([&] { return x_->utf8_name(wins[0]) == "Wah \xe2\x80\x94 Guitar"; }));

  // Asked again while open: the same window follows.
  const uint32_t other_owner = x_->new_parent(200, 200);
  const clap_window_t owner2{CLAP_WINDOW_API_X11, {.x11 = other_owner}};
  ASSERT_TRUE(gui->set_transient(p, &owner2));
  gui->suggest_title(p, "Wah 2");
  EXPECT_TRUE(eventually([&] { return x_->name(wins[0]) == "Wah 2" && x_->utf8_name(wins[0]) == "Wah 2"; }));
  EXPECT_TRUE(eventually([&] { return x_->transient_for(wins[0]) == other_owner; }));
  inst->destroy();

  // An embedded editor has no owner or title of its own to take.
  auto embedded = open(host, "modeler", false);
  ASSERT_NE(embedded, nullptr);
  EXPECT_FALSE(embedded->gui()->set_transient(embedded->plugin(), &owner));
  embedded->destroy();
}

TEST_F(WindowShellTest, InputReachesTheEditorInLogicalPixels) {
  Host host;
  auto inst = open(host, "modeler", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_parent(1200, 1000);
  ASSERT_TRUE(set_parent(*inst, parent));
  std::vector<uint32_t> kids;
  ASSERT_TRUE(eventually([&] { return (kids = x_->children(parent)).size() == 1; }));
  const uint32_t win = kids[0];
  xcb_set_input_focus(x_->conn(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
  x_->fake(XCB_MOTION_NOTIFY, 0, 150, 90);
  x_->fake(XCB_KEY_PRESS, 50);
  x_->fake(XCB_KEY_PRESS, 38);
  x_->fake(XCB_KEY_RELEASE, 38);
  x_->fake(XCB_KEY_RELEASE, 50);
  x_->fake(XCB_BUTTON_PRESS, 4);
  x_->fake(XCB_BUTTON_RELEASE, 4);
  x_->fake(XCB_BUTTON_PRESS, 1);
  x_->fake(XCB_BUTTON_RELEASE, 1);
  EXPECT_TRUE(eventually([] { return g_log.contains("Released"); }));
  const std::vector<std::string> seen = g_log.copy();
  auto at = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) - seen.begin(); };
  EXPECT_TRUE(g_log.contains("Moved 100.0 60.0")) << "150, 90 at scale 1.5";
  EXPECT_TRUE(g_log.contains("KeyDown Shift ShiftLeft"));
  EXPECT_TRUE(g_log.contains("KeyDown A KeyA"));
  EXPECT_TRUE(g_log.contains("KeyUp A KeyA"));
  EXPECT_EQ(g_log.count("Wheel 0 1"), 1) << "a wheel step, and nothing for its release";
  EXPECT_LT(at("Wheel 0 1"), at("Pressed 0"));
  EXPECT_EQ(g_log.count("Released"), 1);
  inst->destroy();
}

TEST_F(WindowShellTest, OddResolutionsGiveASaneWindow) {
  struct Case {
    const char* dpi;
    std::pair<int, int> size;
  };
  // An absurd dpi: the largest scale at which the editor and a host's frame
  // around it fit the 2560 x 1600 screen (160 px of its height left free).
  const Case cases[] = {{"0", {720, 600}}, {"96.0", {720, 600}}, {"1000000", {1728, 1440}}, {"192", {1440, 1200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    x_->set_resources(std::string("Xft.dpi:\t") + c.dpi + "\n");
    Host host;
    auto inst = open(host, "modeler", false);
    ASSERT_NE(inst, nullptr);
    const uint32_t parent = x_->new_parent(800, 800);
    ASSERT_TRUE(set_parent(*inst, parent));
    std::vector<uint32_t> kids;
    ASSERT_TRUE(eventually([&] { return (kids = x_->children(parent)).size() == 1; }));
    EXPECT_EQ(x_->size(kids[0]), c.size);
    inst->destroy();
  }
}

TEST_F(WindowShellTest, WindowsThatCannotOpenLeaveTheEditorUsable) {
  Host host;
  const uint32_t parent = x_->new_parent(800, 800);

  // No display: set_parent answers false at once; a floating show answers
  // true, and once its thread has failed the next show tries again.
  setenv("DISPLAY", ":4242", 1);
  auto modeler = open(host, "modeler", false);
  ASSERT_NE(modeler, nullptr);
  EXPECT_FALSE(set_parent(*modeler, parent));
  auto wah = open(host, "wah", true);
  ASSERT_NE(wah, nullptr);
  EXPECT_TRUE(wah->gui()->show(wah->plugin()));
  EXPECT_TRUE(eventually([] { return live_window_threads() == 0; }));
  setenv("DISPLAY", xvfb_->display().c_str(), 1);
  ASSERT_TRUE(wah->gui()->show(wah->plugin()));
  EXPECT_TRUE(eventually([] { return g_log.launches == 1; })) << "the failed window did not block the next show";

  // A refused thread start: both calls answer false and nothing is kept.
  std::unique_ptr<Instance> synth;
  {
    const test::RefusedThreadStarts refusing;
    EXPECT_FALSE(set_parent(*modeler, parent));
    synth = open(host, "synth", true);
    ASSERT_NE(synth, nullptr);
    EXPECT_FALSE(synth->gui()->show(synth->plugin()));
  }
  EXPECT_TRUE(synth->gui()->show(synth->plugin()));

  // A window too slow to open: the opener gives up in bound, the late thread
  // closes its window by itself.
  {
    std::lock_guard g(g_log.lock);
    g_log.launch_delay = 300ms;
  }
  {
    EditorLaunch late;
    late.plugin_key = "modeler";
    late.settings.options.width = 300;
    late.settings.options.height = 200;
    late.settings.options.title = "Orvane Late";
    EXPECT_FALSE(open_x11_parented_window(editor_window_opening(std::move(late)), parent, 50ms));
  }
  {
    std::lock_guard g(g_log.lock);
    g_log.launch_delay = 0ms;
  }
  EXPECT_TRUE(eventually([&] { return live_window_threads() == 2; })) << "the late window ends itself";
  modeler->destroy();
  wah->destroy();
  synth->destroy();
}

TEST_F(WindowShellTest, ALostXServerEndsOnlyItsWindow) {
  Xvfb second;
  ASSERT_FALSE(second.display().empty());
  Host host;
  setenv("DISPLAY", second.display().c_str(), 1);
  auto lost = open(host, "wah", true);
  ASSERT_NE(lost, nullptr);
  ASSERT_TRUE(lost->gui()->show(lost->plugin()));
  ASSERT_TRUE(eventually([] { return g_log.launches == 1; }));
  setenv("DISPLAY", xvfb_->display().c_str(), 1);
  auto kept = open(host, "random", true);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->gui()->show(kept->plugin()));
  ASSERT_TRUE(eventually([] { return live_window_threads() == 2; }));

  second.stop();
  EXPECT_TRUE(eventually([] { return live_window_threads() == 1; })) << "the window on the lost server ended";
  EXPECT_TRUE(eventually([&] { return x_->titled(x_->root(), "Orvane Random").size() == 1; }))
      << "the other window is still there";
  lost->destroy();
  kept->destroy();
}

}  // namespace
}  // namespace orvane::window
