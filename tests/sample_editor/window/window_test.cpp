// The sample editor's test program in real windows on a private Xvfb: each
// set of view switches reads back as its headless render; opened and closed
// a hundred times with a long clip playing (and once with the close
// question's dialog up), it leaves threads, descriptors and heap where they
// were; open and idle, it costs under 1 % of a core.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "host/editor_window_support.h"
#include "sample_editor/view_harness.h"
#include "sample_editor/window/program.h"
#include "window/runtime/launcher.h"
#include "window/runtime/shell.h"

namespace orvane::sample_editor::window_program {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testhost::editor_windows::descriptor_count;
using testhost::editor_windows::looks_like;
using testhost::editor_windows::Pixels;
using testhost::editor_windows::read_back;
using testhost::editor_windows::thread_count;
using testsupport::eventually;

// The editor with the program's clip loaded, drawn headless.
Pixels headless(const Options& o, float scale) {
  test::ViewHarness h;
  h.switches = o.switches;
  h.size = ui::Size{static_cast<float>(o.width), static_cast<float>(o.height)};
  h.send(msg::LoadClip{payload(o)});
  cairo_surface_t* s = h.render(scale);
  Pixels p;
  p.width = static_cast<uint32_t>(cairo_image_surface_get_width(s));
  p.height = static_cast<uint32_t>(cairo_image_surface_get_height(s));
  const auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      p.rgb.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xffffffu);
  cairo_surface_destroy(s);
  return p;
}

size_t heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

class SampleEditorWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new testsupport::Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    // Preferences from an empty home of the test's own.
    home_ = fs::path(::testing::TempDir()) / ("orvane_sample_editor_window_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "bin");
    ::setenv("HOME", home_.c_str(), 1);
    x_ = std::make_unique<window::testing::XView>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    window::install_x11_window_shell();
    install_launcher();
  }
  void TearDown() override {
    window::shutdown_x11_window_shell();
    window::set_window_launcher(kWindowKey, nullptr);
    x_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // The one window the editor opened under `parent`.
  std::optional<uint32_t> child_of(uint32_t parent) {
    std::vector<uint32_t> kids;
    if (!eventually([&] { return (kids = x_->children(parent)).size() == 1 && x_->viewable(kids[0]); }, 10000ms))
      return std::nullopt;
    return kids[0];
  }
  // A top-level window that was not there before.
  std::optional<uint32_t> new_top_level(const std::set<uint32_t>& before) {
    uint32_t found = 0;
    if (!eventually(
            [&] {
              for (uint32_t w : x_->children(x_->root()))
                if (!before.count(w) && x_->viewable(w)) found = w;
              return found != 0;
            },
            10000ms))
      return std::nullopt;
    return found;
  }
  std::set<uint32_t> top_levels() {
    const auto kids = x_->children(x_->root());
    return {kids.begin(), kids.end()};
  }

  static inline testsupport::Xvfb* xvfb_ = nullptr;
  fs::path home_;
  std::unique_ptr<window::testing::XView> x_;
};

TEST_F(SampleEditorWindow, EachSetOfSwitchesReadsBackAsItsHeadlessRender) {
  struct Case {
    const char* what;
    ViewSwitches switches;
  };
  const Case cases[] = {
      {"the embedded layout", ViewSwitches{}},
      {"menu bar, level meter, play disabled, no loop toggle, close button",
       ViewSwitches{true, true, true, false, true}},
  };
  for (const Case& c : cases) {
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(int(scale)));
      Options o;
      o.switches = c.switches;
      o.scale = scale;
      o.seconds = 5.0;
      const Pixels want = headless(o, static_cast<float>(scale));
      const uint32_t parent =
          x_->new_parent(static_cast<uint16_t>(o.width * scale), static_cast<uint16_t>(o.height * scale));
      auto record = std::make_shared<Record>();
      auto win = open_window(o, record, parent);
      ASSERT_TRUE(win) << win.error();
      const auto child = child_of(parent);
      ASSERT_TRUE(child.has_value());
      std::optional<Pixels> seen;
      eventually([&] { return (seen = read_back(x_->conn(), *child)) && looks_like(*seen, want); }, 10000ms);
      ASSERT_TRUE(seen.has_value());
      EXPECT_TRUE(looks_like(*seen, want));
      win->reset();
    }
  }
}

TEST_F(SampleEditorWindow, OpenedAndClosedAHundredTimesWhilePlayingLeavesNothingBehind) {
  Options o;
  o.seconds = 20.0;  // a long clip, still playing when the window goes
  o.play = true;
  const auto clip = generated_clip(o.seconds);  // made once for every window
  o.dialog_path = (home_ / "bin").string();
  const uint32_t parent = x_->new_parent(1000, 420);
  // Embedded: the host destroys the editor.
  auto embedded_cycle = [&] {
    auto record = std::make_shared<Record>();
    auto win = open_window(o, record, parent);
    ASSERT_TRUE(win) << win.error();
    ASSERT_TRUE(eventually([&] { return record->ticks.load() > 0; }, 10000ms)) << "never played";
    win->reset();
  };
  // Floating: the window manager's close asks the editor, which closes the
  // window itself (no unsaved edits).
  // `on_closed` runs only when the window went by itself, not when its
  // owner closed it.
  auto floating_cycle = [&](const Options& options, const std::function<void(EditorWindow&, uint32_t)>& close,
                            bool closes_itself) {
    const std::set<uint32_t> before = top_levels();
    auto record = std::make_shared<Record>();
    std::atomic<bool> closed{false};
    auto win = open_window(options, record, std::nullopt, [&closed] { closed = true; });
    ASSERT_TRUE(win) << win.error();
    const auto top = new_top_level(before);
    ASSERT_TRUE(top.has_value());
    ASSERT_TRUE(eventually([&] { return record->ticks.load() > 0; }, 10000ms)) << "never played";
    close(**win, *top);
    const auto t0 = std::chrono::steady_clock::now();
    win->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "the close waited";
    EXPECT_EQ(closed.load(), closes_itself);
    ASSERT_TRUE(eventually([&] { return top_levels().size() <= before.size(); }));
  };
  auto close_by_window_manager = [&](EditorWindow& win, uint32_t top) {
    x_->send_delete(top);
    EXPECT_TRUE(eventually([&] { return !win.running(); }, 10000ms)) << "the close request never closed the window";
  };
  // Unsaved edits: the close request asks through a dialog program, which
  // hangs; the host then closes the window, which must not wait on it.
  const fs::path pid_file = home_ / "dialog.pid";
  std::ofstream(home_ / "bin" / "zenity") << "#!/bin/sh\necho $$ > " << pid_file.string() << "\nexec sleep 60\n";
  fs::permissions(home_ / "bin" / "zenity", fs::perms::owner_all);
  pid_t dialog_pid = 0;
  auto dialog_cycle = [&] {
    Options edited = o;
    edited.edit = true;
    floating_cycle(
        edited,
        [&](EditorWindow& win, uint32_t top) {
          x_->send_delete(top);
          pid_t pid = 0;
          ASSERT_TRUE(eventually([&] { return (std::ifstream(pid_file) >> pid) && pid > 0; }, 10000ms))
              << "the close question never started its dialog";
          EXPECT_TRUE(win.running()) << "closed without asking";
          fs::remove(pid_file);
          dialog_pid = pid;
        },
        false);
    EXPECT_TRUE(eventually([&] { return ::kill(dialog_pid, 0) != 0; })) << "the dialog outlived the window";
  };

  // What stays loaded for the process (fonts, the font configuration, the
  // faces of the texts) comes with the first windows; counts follow them.
  embedded_cycle();
  floating_cycle(o, close_by_window_manager, true);
  dialog_cycle();
  if (HasFatalFailure()) return;
  const size_t threads = thread_count(), descriptors = descriptor_count();
  const size_t heap = heap_bytes();
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0)
      embedded_cycle();
    else
      floating_cycle(o, close_by_window_manager, true);
    if (HasFatalFailure()) return;
  }
  dialog_cycle();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }))
      << thread_count() << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return descriptor_count() <= descriptors; }))
      << descriptor_count() << " descriptors, " << descriptors << " before";
  // The clip is 7.7 MB of samples, held three times by an open window: one
  // window's document left behind would pass the bound at once. The fonts
  // and text the first windows loaded are shared by the later ones, so the
  // hundred windows add nothing; 30 KiB kept per window (a window with a
  // font face of its own kept 85 KiB in cairo's caches) would pass it too.
  std::cout << "[ cycles   ] heap " << heap << " bytes before, " << heap_bytes() << " after\n";
  EXPECT_LE(heap_bytes(), heap + (2u << 20)) << heap_bytes() << " bytes on the heap, " << heap << " before";
}

// The time each thread of the process has spent on a CPU, in nanoseconds, by
// thread id (the scheduler's own sum, not tick samples).
std::map<std::string, uint64_t> thread_cpu_ns() {
  std::map<std::string, uint64_t> out;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "schedstat");
    uint64_t ns = 0;
    if (f >> ns) out[e.path().filename().string()] = ns;
  }
  return out;
}

TEST_F(SampleEditorWindow, OpenIdleUsesUnderOnePercentOfACore) {
  Options o;
  o.seconds = 30.0;
  const uint32_t parent = x_->new_parent(1000, 420);
  auto record = std::make_shared<Record>();
  const auto before_open = thread_cpu_ns();
  auto win = open_window(o, record, parent);
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(eventually([&] { return record->loaded.load(); }, 10000ms));
  std::this_thread::sleep_for(1500ms);  // the first frames drawn
  // Beside it, a thread that only wakes at the frame clock's pace: on a
  // loaded machine the wake-ups alone cost a good part of the budget.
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
  stop_floor.store(true);
  floor.join();
  // The window's threads: those its opening started, alive throughout.
  uint64_t ns = 0;
  for (const auto& [tid, t] : end)
    if (!before_open.count(tid) && start.count(tid) && tid != floor_id) ns += t - start.at(tid);
  const double share = static_cast<double>(ns) * 1e-9 / seconds;
  const double floor_share = static_cast<double>(end.at(floor_id) - start.at(floor_id)) * 1e-9 / seconds;
  std::cout << "[ idle     ] sample editor: " << share * 100.0
            << " % of a core; a bare 15 ms wake-up loop: " << floor_share * 100.0 << " %\n";
  EXPECT_LT(share - floor_share, 0.01) << "beyond the frame clock's own wake-ups";
  win->reset();
}

}  // namespace
}  // namespace orvane::sample_editor::window_program
