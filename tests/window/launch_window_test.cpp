// Editors launched in real windows on a private Xvfb server, opened through
// the plug-ins' own gui extension with the X11 window shell installed: a boot
// that fails, closing with work still running, an uncovered window, and the
// clipboard.
#include <gtest/gtest.h>
#include <dirent.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "module/plugin_table.h"
#include "support/xvfb.h"
#include "ui/clipboard.h"
#include "ui/text.h"
#include "window/runtime/launch.h"
#include "common/framework/log.h"
#include "support/wait.h"
#include "window/window_program.h"
#include "window/x_view.h"
#include "window/runtime/shell.h"

namespace orvane::window {
namespace {

using namespace std::chrono_literals;
using testhost::Host;
using testhost::Instance;
using testhost::Module;
using testing::SwatchProgram;
using testing::SwatchRecord;
using testing::open_editor;
using testing::set_parent;
using testing::XView;
using testsupport::Xvfb;

using testsupport::eventually;

using testsupport::thread_ids;
// Threads that did not exist at `before`.
std::set<std::string> new_threads(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const auto& id : thread_ids())
    if (!before.contains(id)) added.insert(id);
  return added;
}

const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &plugin_factory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};

// The lines the window shell logged (every target).
struct ShellLog {
  std::mutex lock;
  std::vector<std::string> lines;
  static inline ShellLog* current = nullptr;
  static void subscriber(const LogRecord& record) {
    ShellLog* log = current;
    if (log == nullptr) return;
    std::lock_guard g(log->lock);
    log->lines.emplace_back(record.message);
  }
  bool contains_prefix(const std::string& prefix) {
    std::lock_guard g(lock);
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

class LaunchedWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    x_ = std::make_unique<XView>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    ShellLog::current = log_.get();
    set_log_subscriber(&ShellLog::subscriber);
    install(make_window_executor);
    install_x11_window_shell();
    auto module = Module::from_entry(&kEntry);
    ASSERT_TRUE(module) << module.error();
    module_ = std::move(*module);
  }
  void TearDown() override {
    module_.reset();
    shutdown_x11_window_shell();
    for (const char* key : kKeys) set_window_launcher(key, nullptr);
    set_log_subscriber(nullptr);
    ShellLog::current = nullptr;
    EXPECT_EQ(live_window_threads(), 0u);
    x_.reset();
  }

  // Every test key launches the swatch editor over `record`.
  void install(ExecutorFactory executors) {
    executors_ = executors;
    for (const char* key : kKeys) {
      set_window_launcher(
          key, editor_launcher<SwatchProgram>(
                   [record = record_](const EditorLaunch&) { return SwatchProgram::make(record); }, executors));
    }
  }

  std::unique_ptr<Instance> open(Host& host, std::string_view key, bool floating) {
    auto inst = open_editor(*module_, host, key, floating);
    // A plug-in installs its own editor when its first instance is made:
    // the swatch editor takes its place again.
    if (executors_) install(executors_);
    return inst;
  }

  static constexpr const char* kKeys[] = {"modeler", "wah"};
  ExecutorFactory executors_;
  static inline Xvfb* xvfb_ = nullptr;
  std::unique_ptr<XView> x_;
  std::shared_ptr<SwatchRecord> record_ = std::make_shared<SwatchRecord>();
  std::shared_ptr<ShellLog> log_ = std::make_shared<ShellLog>();
  std::unique_ptr<Module> module_;
};

TEST_F(LaunchedWindowTest, ABootThatFailsLeavesTheOpenerWithoutAWindowAndTheProcessGoingOn) {
  install([]() -> std::unique_ptr<ui::Executor> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  Host host;
  auto inst = open(host, "modeler", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_window(x_->root(), 900, 700, false);

  EXPECT_FALSE(set_parent(*inst, parent));
  EXPECT_TRUE(log_->contains_prefix("Launch window: Task executor")) << "the window thread's failure path";
  EXPECT_TRUE(eventually([] { return live_window_threads() == 0; }));
  EXPECT_TRUE(eventually([&] { return x_->children(parent).empty(); })) << "the failed window went with its thread";
  EXPECT_FALSE(record_->destroyed) << "no editor was made";

  // The same instance opens its editor once boots work again.
  install(make_window_executor);
  EXPECT_TRUE(set_parent(*inst, parent));
  EXPECT_EQ(live_window_threads(), 1u);
  inst->destroy();
  EXPECT_TRUE(record_->destroyed);
}

TEST_F(LaunchedWindowTest, ClosingLeavesNoThreadNoJobAndNoOpenGestureBehind) {
  static const ParamSpec kRows[] = {{"Gain", "Global", 0.0, 1.0, 0.5, 0.0, kParamAutomatable, 0}};
  struct Case {
    const char* how;
    const char* key;
    bool floating;
  };
  const Case cases[] = {{"the window manager closes a floating window", "wah", true},
                        {"the host destroys an embedded editor", "modeler", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ParamStore store{ParamTable(kRows)};
    record_ = std::make_shared<SwatchRecord>();
    install(make_window_executor);
    record_->with_timer = true;
    record_->with_job = true;
    record_->store = &store;
    Host host;
    const std::set<std::string> threads_before = thread_ids();
    auto inst = open(host, c.key, c.floating);
    ASSERT_NE(inst, nullptr);
    uint32_t window = 0;
    if (c.floating) {
      ASSERT_TRUE(inst->gui()->show(inst->plugin()));
      std::vector<uint32_t> tops;
      ASSERT_TRUE(eventually([&] {
        tops = x_->children(x_->root());
        for (uint32_t w : tops)
          if (w != 0 && x_->pixel(w, 2, 2) == 0xff0000u) window = w;
        return window != 0;
      }));
    } else {
      ASSERT_TRUE(set_parent(*inst, x_->new_window(x_->root(), 900, 700, false)));
    }
    // Running: the timer ticks through the editor's subscription, the job is
    // alive, the gesture open.
    ASSERT_TRUE(eventually([&] { return record_->count("tick") > 0; }));
    EXPECT_FALSE(record_->job_token.expired());
    EXPECT_TRUE(store.editor_gestures().test(0));
    EXPECT_FALSE(new_threads(threads_before).empty());

    if (c.floating) {
      // WM_DELETE_WINDOW, as a window manager sends it.
      x_->send_delete(window);
      ASSERT_TRUE(eventually([] { return live_window_threads() == 0; }));
    } else {
      // Closes the window and joins its thread before it returns.
      inst->gui()->destroy(inst->plugin());
      EXPECT_EQ(live_window_threads(), 0u);
    }
    EXPECT_TRUE(record_->destroyed) << "the editor's state is gone";
    EXPECT_TRUE(record_->job_token.expired()) << "the running job was dropped";
    EXPECT_FALSE(store.editor_gestures().test(0)) << "the gesture the editor held was ended for it";
    EXPECT_TRUE(store.gesture_end().test(0)) << "the host hears the gesture end";
    EXPECT_TRUE(eventually([&] { return new_threads(threads_before).empty(); }))
        << "the executor's, the clipboard's and the window's threads all ended";
    inst->destroy();
  }
  // Both kinds of window know the icon font, registered once for the process.
  const std::vector<std::string_view> fonts = registered_fonts();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].data(), ui::icon_font_data().data());
}

TEST_F(LaunchedWindowTest, AnUncoveredWindowShowsItsContentAgain) {
  Host host;
  auto inst = open(host, "modeler", false);
  ASSERT_NE(inst, nullptr);
  const uint32_t parent = x_->new_window(x_->root(), 900, 700, false);
  ASSERT_TRUE(set_parent(*inst, parent));
  std::vector<uint32_t> kids;
  ASSERT_TRUE(eventually([&] { return (kids = x_->children(parent)).size() == 1; }));
  const uint32_t editor = kids[0];
  ASSERT_TRUE(eventually([&] { return x_->pixel(editor, 40, 40) == 0xff0000u; })) << "the first frame";

  // The host hides its window and shows it again: the server keeps nothing
  // of an unmapped window, so only the editor can bring its pixels back.
  const int redraws = record_->redraws;
  xcb_unmap_window(x_->conn(), parent);
  x_->sync();
  xcb_map_window(x_->conn(), parent);
  x_->sync();
  // Both are waited for: the count moves on the window thread around the
  // frame that puts the pixels back.
  EXPECT_TRUE(eventually([&] { return record_->redraws > redraws; })) << "the window drew again";
  EXPECT_TRUE(eventually([&] { return x_->pixel(editor, 40, 40) == 0xff0000u; }));
  inst->destroy();
}

TEST_F(LaunchedWindowTest, ClipboardTextRoundTripsThroughTheEditorsWindow) {
  const std::string text = "Orvane \xE2\x9C\x93 clipboard";
  struct Case {
    const char* who;
    bool by_task;
    std::string read;  // what the editor reads back
  };
  const Case cases[] = {{"a widget, through the toolkit's clipboard", false, text},
                        {"a task, through the runtime's clipboard requests", true, "read: " + text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    record_ = std::make_shared<SwatchRecord>();
    install(make_window_executor);
    record_->clipboard_text = text;
    record_->clipboard_by_task = c.by_task;
    Host host;
    auto inst = open(host, "modeler", false);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(set_parent(*inst, x_->new_window(x_->root(), 900, 700, false)));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard g(record_->lock);
      return record_->clipboard_read.has_value();
    }));
    {
      std::lock_guard g(record_->lock);
      EXPECT_EQ(*record_->clipboard_read, c.read);
    }
    // Another client of the X server reads what the editor wrote.
    auto other = window::X11Clipboard::connect(xvfb_->display().c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->read(ui::ClipboardKind::Standard), text);
    other.reset();
    inst->destroy();
  }
}

}  // namespace
}  // namespace orvane::window
