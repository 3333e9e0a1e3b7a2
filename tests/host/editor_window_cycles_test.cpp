// Editor windows of the real orvane.clap opened and closed many times while
// audio runs, and left open and idle: what they leave behind (threads,
// descriptors, memory under the leak checker, open host gestures) and what
// they cost.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/editor_cpu.h"
#include "host/editor_window_support.h"
#include "plugins/reverb/editor/editor.h"
#include "plugins/reverb/params.h"
#include "plugins/synth/editor/editor.h"

namespace orvane::testhost::editor_windows {
namespace {

using testsupport::eventually;

constexpr int kCycles = 100;

const clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// What every descriptor of the process is open on.
std::string descriptor_names() {
  std::string out;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[512] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      out += std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") + "\n";
    }
    closedir(d);
  }
  return out;
}

// The windows under the root that are mapped now.
std::set<uint32_t> top_levels(window::testing::XView& x) {
  std::set<uint32_t> out;
  for (uint32_t w : x.children(x.root()))
    if (x.viewable(w)) out.insert(w);
  return out;
}

// Where a short upward drag moves the reverb's Decay knob (logical pixels).
std::optional<ui::Point> decay_knob() {
  using Probe = Headless<reverb::ReverbEditor>;
  auto make = [] {
    return std::make_unique<Probe>(reverb::ReverbEditor(std::make_shared<reverb::ReverbShared>()), ui::Size{900, 570});
  };
  auto h = make();
  for (float y = 60; y < 570; y += 8) {
    for (float x = 20; x < 900; x += 8) {
      std::vector<reverb::ReverbEditor::Message> seen = h->move(x, y);
      for (auto more : {h->press(x, y), h->move(x, y - 4), h->release(x, y - 4)})
        seen.insert(seen.end(), more.begin(), more.end());
      for (const auto& m : seen)
        if (const auto* c = std::get_if<editor::ParamChanged>(&m); c && c->id == reverb::kDecay) return ui::Point{x, y};
      if (!seen.empty()) h = make();
    }
  }
  return std::nullopt;
}

// The synthesizer with a custom wavetable chosen for oscillator 1, whose
// preview then opens the file dialog when pressed.
const std::vector<HostChange> kCustomTable = {{0, 3.0}, {712, 11.0}};

// Where a press on the synthesizer's window asks for a wavetable file.
std::optional<ui::Point> wavetable_press() {
  auto shared = std::make_shared<synth::SynthSharedState>();
  for (const HostChange& c : kCustomTable) shared->params.store_raw(c.id, c.value);
  Headless<synth::SynthEditor> h(synth::SynthEditor(shared), ui::Size{1000, 700});
  for (float y = 8; y < 700; y += 8) {
    for (float x = 8; x < 1000; x += 8) {
      h.send(ui::input::CursorMoved{x, y}, x, y, false);
      const auto out = h.send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y, false);
      h.send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y, false);
      for (const auto& m : out)
        if (std::holds_alternative<synth::gui::LoadWavetable>(m)) return ui::Point{x, y};
    }
  }
  return std::nullopt;
}

class OpenCloseCycles : public EditorWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static void SetUpTestSuite() { EditorWindowTest::SetUpTestSuite(); }
  static void TearDownTestSuite() { EditorWindowTest::TearDownTestSuite(); }

  size_t count(const std::vector<std::string>& traces, const std::string& item) {
    size_t n = 0;
    for (const std::string& t : traces) {
      const std::string s = " " + t + " ";
      for (size_t p = s.find(" " + item + " "); p != std::string::npos; p = s.find(" " + item + " ", p + 1)) ++n;
    }
    return n;
  }
};

// One cycle of each kind with a control held: the close ends every host
// gesture the drag began. `close` closes the window the way the cycle does.
void drag_cut_short(window::testing::XView& x, AudioRunner& audio, ui::Point at, const std::vector<uint32_t>& ids,
                    const std::function<void()>& close, const char* how) {
  SCOPED_TRACE(how);
  auto count = [&](char kind, uint32_t id) {
    const std::string item = " " + std::string(1, kind) + std::to_string(id) + " ";
    size_t n = 0;
    for (const std::string& t : audio.traces()) {
      const std::string s = " " + t + " ";
      for (size_t p = s.find(item); p != std::string::npos; p = s.find(item, p + 1)) ++n;
    }
    return n;
  };
  std::vector<size_t> begins, ends;
  for (uint32_t id : ids) {
    begins.push_back(count('b', id));
    ends.push_back(count('e', id));
  }
  auto all = [&](char kind, const std::vector<size_t>& was) {
    for (size_t i = 0; i < ids.size(); ++i)
      if (count(kind, ids[i]) != was[i] + 1) return false;
    return true;
  };
  x.fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(at.x), static_cast<int16_t>(at.y));
  std::this_thread::sleep_for(100ms);
  x.fake(XCB_BUTTON_PRESS, 1);
  std::this_thread::sleep_for(100ms);
  x.fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(at.x), static_cast<int16_t>(at.y - 30));
  ASSERT_TRUE(eventually([&] { return all('b', begins); }, 10000ms)) << "the drag never began";
  close();
  EXPECT_TRUE(eventually([&] { return all('e', ends); }, 10000ms)) << "the cut-short drag never ended";
  x.fake(XCB_BUTTON_RELEASE, 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(all('b', begins));
  EXPECT_TRUE(all('e', ends));
}

TEST_P(OpenCloseCycles, OpenedAndClosedAHundredTimesEachWayWithAudioRunningLeavesNothingBehind) {
  const char* key = GetParam();
  const WindowRow* row = nullptr;
  for (const WindowRow& r : window_rows())
    if (std::string_view(r.key) == key) row = &r;
  ASSERT_NE(row, nullptr);
  pointer_away();

  Host host;
  auto inst = Instance::create(*module_, host, std::string("com.orvane.") + key);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());
  const clap_plugin_t* p = inst->plugin();
  const clap_plugin_gui_t* gui = inst->gui();
  ASSERT_NE(gui, nullptr);
  const bool synth = std::string_view(key) == "synth";
  // A control whose drag a close cuts short, the gestures it holds, and the
  // host values the window opens with.
  struct HeldDrag {
    std::function<ui::Point()> at;  // where the control is now
    std::vector<uint32_t> ids;
  };
  std::optional<HeldDrag> held;
  std::vector<HostChange> values;
  if (std::string_view(key) == "reverb") {
    const auto knob = decay_knob();
    ASSERT_TRUE(knob.has_value());
    held = HeldDrag{[at = *knob] { return at; }, {reverb::kDecay}};
  } else if (std::string_view(key) == "equalizer") {
    // Band 1's node, dragged: its frequency and gain.
    const auto display = eq_display();
    ASSERT_TRUE(display.has_value());
    values = eq_band(0, 1000.0, 0.0);
    const uint32_t freq = values[1].id, gain = values[2].id;
    // The node sits where the drags before left it.
    held = HeldDrag{[&inst, d = *display, freq, gain] {
                      double f = 1000.0, g = 0.0;
                      inst->params()->get_value(inst->plugin(), freq, &f);
                      inst->params()->get_value(inst->plugin(), gain, &g);
                      return eq_at(d, static_cast<float>(f), static_cast<float>(g));
                    },
                    {freq, gain}};
  } else if (synth) {
    values = kCustomTable;
  }
  if (!values.empty()) {
    InputQueue q;
    for (const HostChange& c : values) q.push(param_value_event(c.id, c.value));
    inst->flush(&q);
    inst->pump_main_thread();
  }
  ASSERT_TRUE(inst->activate(48000, 1, 256));
  ASSERT_TRUE(inst->start_processing());
  inst->expect_no_alloc_after_warmup(16);
  std::vector<Channels> inputs = port_buffers(*inst, true, 256);
  // The equalizer's window then shows its analyser at the floor, as drawn
  // headless, so a drag starts once the editor is on screen.
  if (std::string_view(key) == "equalizer")
    for (Channels& port : inputs)
      for (std::vector<float>& ch : port) std::fill(ch.begin(), ch.end(), 0.0f);
  AudioRunner audio(*inst, std::move(inputs), port_buffers(*inst, false, 256), 256);
  ASSERT_TRUE(eventually([&] { return audio.blocks() > 16; }));
  const size_t heap_after_warmup = audio.heap_operations();
  const uint64_t waits_after_warmup = audio.waits();

  const uint32_t parent = x_->new_parent(static_cast<uint16_t>(row->width), static_cast<uint16_t>(row->height));
  const clap_window_t pw = x11_window(parent);
  auto embedded_cycle = [&] {
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &pw));
    gui->destroy(p);
    inst->pump_main_thread();
  };
  // The user closes the floating window through the window manager; the
  // host then destroys the editor.
  auto floating_cycle = [&](const std::function<void(uint32_t)>& while_open) {
    const std::set<uint32_t> before = top_levels(*x_);
    ASSERT_TRUE(gui->create(p, "x11", true));
    ASSERT_TRUE(gui->show(p));
    uint32_t win = 0;
    ASSERT_TRUE(eventually([&] {
      for (uint32_t w : top_levels(*x_))
        if (!before.count(w)) win = w;
      return win != 0;
    }));
    if (while_open) while_open(win);
    x_->send_delete(win);
    ASSERT_TRUE(eventually([&] { return x_->children(x_->root()).size() <= before.size(); }));
    gui->destroy(p);
    inst->pump_main_thread();
  };

  // A first window opens what stays open for the process (fonts, the font
  // configuration); counts are taken after it.
  embedded_cycle();
  floating_cycle(nullptr);

  // Embedded: set_parent and destroy; a drag held when destroy comes.
  if (held) {
    // Each drag starts once the window shows its editor, with the values
    // the drags before it left.
    auto shows_editor = [&](uint32_t win) {
      std::vector<HostChange> now = values;
      for (uint32_t id : held->ids) {
        double v = 0;
        if (inst->params()->get_value(p, id, &v)) now.push_back({id, v});
      }
      const Pixels drawn = row->headless(1.0f, now);
      const auto seen = settled_read_back(win, drawn, 10000ms);
      return seen.has_value() && looks_like(*seen, drawn);
    };
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &pw));
    const auto embedded = editor_window(parent);
    ASSERT_TRUE(embedded.has_value());
    ASSERT_TRUE(shows_editor(*embedded));
    drag_cut_short(
        *x_, audio, held->at(), held->ids, [&] { gui->destroy(p); }, "embedded, destroyed mid-drag");
    floating_cycle([&](uint32_t win) {
      ASSERT_TRUE(shows_editor(win));
      drag_cut_short(
          *x_, audio, held->at(), held->ids, [&] { x_->send_delete(win); }, "floating, closed mid-drag");
    });
    pointer_away();
  }
  // The synthesizer closed while its file dialog is up: the close returns at
  // once, and the dialog's program is ended and reaped.
  const auto load = synth ? wavetable_press() : std::nullopt;
  if (synth) {
    ASSERT_TRUE(load.has_value()) << "no press asks for a wavetable";
  }
  auto dialog_cycle = [&] {
    const std::filesystem::path bin = *home_ / "bin", pidfile = *home_ / "dialog.pid";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\necho $$ > " << pidfile.string() << "\nexec sleep 60\n";
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &pw));
    const auto win = editor_window(parent);
    ASSERT_TRUE(win.has_value());
    const Pixels drawn = row->headless(1.0f, values);
    const auto seen = settled_read_back(*win, drawn, 10000ms);
    ASSERT_TRUE(seen && looks_like(*seen, drawn)) << "the window never showed the custom table";
    x_->fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(load->x), static_cast<int16_t>(load->y));
    std::this_thread::sleep_for(100ms);
    x_->fake(XCB_BUTTON_PRESS, 1);
    x_->fake(XCB_BUTTON_RELEASE, 1);
    pid_t pid = 0;
    ASSERT_TRUE(eventually([&] { return (std::ifstream(pidfile) >> pid) && pid > 0; }, 10000ms))
        << "the dialog never started";
    const auto t0 = std::chrono::steady_clock::now();
    gui->destroy(p);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "the close waited on the dialog";
    inst->pump_main_thread();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; })) << "the dialog's program outlived the window";
    std::filesystem::remove(pidfile);
    pointer_away();
  };
  // A first dialog loads what stays loaded for the process (the faces of
  // texts no window showed before); counts are taken after it.
  if (synth) dialog_cycle();
  if (HasFatalFailure()) return;
  const size_t threads = thread_count();
  const size_t descriptors = descriptor_count();
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE(i);
    embedded_cycle();
    if (HasFatalFailure()) return;
  }
  if (synth) dialog_cycle();
  if (HasFatalFailure()) return;
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE(i);
    floating_cycle(nullptr);
    if (HasFatalFailure()) return;
  }

  // Back where they were (a thread that was ending when they were counted
  // may be gone too).
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before:\n"
      << descriptor_names();
  const uint64_t blocks = audio.blocks();
  ASSERT_TRUE(eventually([&] { return audio.blocks() > blocks + 4; })) << "the audio stopped";
  audio.stop();
  EXPECT_EQ(audio.heap_operations(), heap_after_warmup) << "process allocated or freed";
  EXPECT_EQ(audio.waits(), waits_after_warmup) << "process waited";
  std::cout << "[ cycles   ] " << key << ": " << audio.blocks() << " blocks processed meanwhile\n";
  inst->stop_processing();
  inst->deactivate();
}

INSTANTIATE_TEST_SUITE_P(Editors, OpenCloseCycles, ::testing::ValuesIn([] {
                           std::vector<const char*> keys;
                           for (const WindowRow& r : window_rows()) keys.push_back(r.key);
                           return keys;
                         }()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- idle editors ask the server nothing -------------------------------------------------------

// Pink-like noise (Paul Kellet's economy filter over white noise) at about
// -12 dBFS, for the plug-ins to show something moving.
void fill_noise(std::vector<Channels>& ports, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  for (Channels& port : ports) {
    for (std::vector<float>& ch : port) {
      float b0 = 0, b1 = 0, b2 = 0;
      for (float& x : ch) {
        const float w = white(rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = (b0 + b1 + b2 + w * 0.1848f) * 0.05f;
      }
    }
  }
}

// Every editor left open with nothing changing draws nothing and sends the X
// server nothing: no frame, no cursor, no request of any kind, both when
// freshly opened and once audio that moved its meters, spectra and traces
// has stopped. Counted, not timed: the write system calls of the threads
// each opening started (every X request leaves the window thread as one),
// over a span that follows a quiet moment, so a loaded machine can make it
// slower but not wrong.
TEST_F(EditorWindowTest, IdleEditorsSendTheXServerNothingBeforeAndAfterAudio) {
  pointer_away();
  struct Open {
    std::unique_ptr<Host> host;
    std::unique_ptr<Instance> inst;
    const char* key = "";
    std::set<std::string> threads;  // those its opening started
  };
  auto thread_ids = [] {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ids.insert(e->d_name);
      closedir(d);
    }
    return ids;
  };
  std::vector<Open> open;
  uint16_t x = 0;
  for (const WindowRow& row : window_rows()) {
    Open o{std::make_unique<Host>(), nullptr, row.key, {}};
    const std::set<std::string> before = thread_ids();
    o.inst = editor_instance(*o.host, row.key, false);
    ASSERT_NE(o.inst, nullptr);
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(row.width), static_cast<uint16_t>(row.height));
    const uint32_t at[2] = {x, 0};
    xcb_configure_window(x_->conn(), parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    x = static_cast<uint16_t>(x + 40);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(o.inst->gui()->set_parent(o.inst->plugin(), &w));
    ASSERT_TRUE(editor_window(parent).has_value()) << row.key;
    for (const std::string& tid : thread_ids())
      if (!before.count(tid)) o.threads.insert(tid);
    ASSERT_FALSE(o.threads.empty()) << row.key << " opened without a thread of its own";
    open.push_back(std::move(o));
  }
  ASSERT_TRUE(thread_write_calls(std::to_string(::gettid())).has_value()) << "the kernel keeps no count of writes";
  // Each editor's threads' counts (a thread that ended meanwhile is left out).
  auto writes = [&] {
    std::vector<std::map<std::string, uint64_t>> n;
    for (const Open& o : open) {
      std::map<std::string, uint64_t>& counts = n.emplace_back();
      for (const std::string& tid : o.threads)
        if (const auto c = thread_write_calls(tid)) counts[tid] = *c;
    }
    return n;
  };
  auto written = [](const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b) {
    uint64_t n = 0;
    for (const auto& [tid, c] : b)
      if (const auto it = a.find(tid); it != a.end() && c > it->second) n += c - it->second;
    return n;
  };
  // Once every window has settled (no write by any for a second and a half,
  // waited for as long as the machine needs), none may write for three
  // seconds.
  auto check_silent = [&](const char* phase) {
    SCOPED_TRACE(phase);
    auto last = writes();
    auto quiet_since = std::chrono::steady_clock::now();
    const auto give_up = quiet_since + 60s;
    while (std::chrono::steady_clock::now() - quiet_since < 1500ms && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(100ms);
      auto now = writes();
      for (size_t i = 0; i < open.size(); ++i)
        if (written(last[i], now[i]) != 0) quiet_since = std::chrono::steady_clock::now();
      last = std::move(now);
    }
    const auto start = writes();
    std::this_thread::sleep_for(3s);
    const auto end = writes();
    for (size_t i = 0; i < open.size(); ++i)
      EXPECT_EQ(written(start[i], end[i]), 0u) << open[i].key << ": its idle window wrote to the X server";
  };
  check_silent("freshly opened");

  {
    std::vector<std::unique_ptr<AudioRunner>> audio;
    for (Open& o : open) {
      ASSERT_TRUE(o.inst->activate(48000, 1, 256)) << o.key;
      ASSERT_TRUE(o.inst->start_processing()) << o.key;
      std::vector<Channels> in = port_buffers(*o.inst, true, 256);
      fill_noise(in, static_cast<uint32_t>(audio.size() + 1));
      audio.push_back(std::make_unique<AudioRunner>(*o.inst, std::move(in), port_buffers(*o.inst, false, 256), 256));
    }
    std::this_thread::sleep_for(1500ms);
    for (auto& a : audio) a->stop();
    for (Open& o : open) o.inst->stop_processing();
  }
  check_silent("after audio stopped");

  for (Open& o : open) {
    o.inst->gui()->destroy(o.inst->plugin());
    o.inst->deactivate();
  }
}

// ---- idle cost ----------------------------------------------------------------------------------

using editor_cpu::thread_cpu_ns;

TEST_F(EditorWindowTest, OpenIdleEditorsEachUseUnderOnePercentOfACore) {
  pointer_away();
  const std::map<std::string, uint64_t> before_open = thread_cpu_ns();
  struct Open {
    std::unique_ptr<Host> host;
    std::unique_ptr<Instance> inst;
    const char* key = "";
    std::set<std::string> threads;  // those its opening started
  };
  std::vector<Open> open;
  uint16_t x = 0;
  for (const WindowRow& row : window_rows()) {
    if (row.redraws_every_frame) {
      std::cout << "[ idle     ] " << row.key << " left out: it redraws at every frame\n";
      continue;
    }
    if (row.idle_left_out != nullptr) {
      std::cout << "[ idle     ] " << row.key << " left out: " << row.idle_left_out << "\n";
      continue;
    }
    Open o{std::make_unique<Host>(), nullptr, row.key, {}};
    const std::map<std::string, uint64_t> before = thread_cpu_ns();
    o.inst = editor_instance(*o.host, row.key, false);
    ASSERT_NE(o.inst, nullptr);
    const uint32_t parent = x_->new_parent(static_cast<uint16_t>(row.width), static_cast<uint16_t>(row.height));
    const uint32_t at[2] = {x, 0};
    xcb_configure_window(x_->conn(), parent, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    x = static_cast<uint16_t>(x + 40);
    const clap_window_t w = x11_window(parent);
    ASSERT_TRUE(o.inst->gui()->set_parent(o.inst->plugin(), &w));
    ASSERT_TRUE(editor_window(parent).has_value());
    for (const auto& [tid, t] : thread_cpu_ns())
      if (!before.count(tid)) o.threads.insert(tid);
    open.push_back(std::move(o));
  }
  // Their first frames drawn, then ten seconds of nothing. Beside them, a
  // thread that only wakes at the same pace (the frame clock's floor: on a
  // loaded virtual machine a wake-up alone costs a good part of the budget).
  std::this_thread::sleep_for(1500ms);
  std::atomic<bool> stop_floor{false};
  std::atomic<pid_t> floor_tid{0};
  std::thread floor([&] {
    floor_tid.store(static_cast<pid_t>(::gettid()));
    while (!stop_floor.load()) ::poll(nullptr, 0, 15);
  });
  ASSERT_TRUE(eventually([&] { return floor_tid.load() != 0; }));
  const std::string floor_id = std::to_string(floor_tid.load());
  const auto start = thread_cpu_ns();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const auto end = thread_cpu_ns();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The windows' threads: those started by the opening and alive throughout.
  uint64_t ns = 0;
  for (const auto& [tid, t] : end)
    if (!before_open.count(tid) && start.count(tid) && tid != floor_id) ns += t - start.at(tid);
  stop_floor.store(true);
  floor.join();
  const double floor_share = static_cast<double>(end.at(floor_id) - start.at(floor_id)) * 1e-9 / seconds;
  const double cpu_seconds = static_cast<double>(ns) * 1e-9;
  const double per_editor = cpu_seconds / seconds / static_cast<double>(open.size());
  std::cout << "[ idle     ] " << open.size() << " editors: " << per_editor * 100.0
            << " % of a core each; a bare 15 ms wake-up loop: " << floor_share * 100.0 << " %\n";
  EXPECT_LT(per_editor - floor_share, 0.01) << "beyond the frame clock's own wake-ups";
  // Each window on its own too: an average would hide one that keeps
  // drawing. A thread shared by several windows counts for the one whose
  // opening started it.
  for (const Open& o : open) {
    uint64_t own = 0;
    for (const std::string& tid : o.threads)
      if (start.count(tid) && end.count(tid)) own += end.at(tid) - start.at(tid);
    const double share = static_cast<double>(own) * 1e-9 / seconds;
    std::cout << "[ idle     ] " << o.key << ": " << share * 100.0 << " % of a core, " << o.threads.size()
              << " threads\n";
    EXPECT_LT(share - floor_share, 0.01) << o.key << " beyond the frame clock's own wake-ups";
  }
  for (Open& o : open) o.inst->gui()->destroy(o.inst->plugin());
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
