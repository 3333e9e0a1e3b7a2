// What the tests of real editor windows share: a private Xvfb server, the
// real orvane.clap loaded through the test host, the windows' rows, the same
// editors drawn headless in this process (to compare read-back pixels with,
// and to find where a control sits), the X read-back itself, and an audio
// thread that keeps processing while the main thread works the editor.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "window/x_view.h"

namespace orvane::testhost::editor_windows {

using namespace std::chrono_literals;

// ---- pixels ---------------------------------------------------------------------------------

struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, row by row
};

// How many pixels differ by more than 2/255 in any colour channel; SIZE_MAX
// when the sizes differ.
inline size_t differing_pixels(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return SIZE_MAX;
  size_t off = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int ca = static_cast<int>((a.rgb[i] >> shift) & 0xff), cb = static_cast<int>((b.rgb[i] >> shift) & 0xff);
      if (std::abs(ca - cb) > 2) {
        ++off;
        break;
      }
    }
  }
  return off;
}

// Within 2/255 per channel on 99.5 % of the pixels.
inline ::testing::AssertionResult looks_like(const Pixels& seen, const Pixels& want) {
  const size_t off = differing_pixels(seen, want);
  if (off == SIZE_MAX)
    return ::testing::AssertionFailure() << "sizes differ: " << seen.width << "x" << seen.height << " against "
                                         << want.width << "x" << want.height;
  const size_t total = want.rgb.size();
  if (off * 200 <= total) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << off << " of " << total << " pixels differ";
}

// The window's pixels as the X server holds them.
// The keycode the server's keyboard map gives `keysym`.
inline std::optional<uint8_t> keycode_of(xcb_connection_t* c, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t* r =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, lo, static_cast<uint8_t>(hi - lo + 1)), nullptr);
  if (r == nullptr) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  const int per = r->keysyms_per_keycode;
  std::optional<uint8_t> found;
  for (int k = 0; k <= hi - lo && !found; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == keysym) found = static_cast<uint8_t>(lo + k);
  free(r);
  return found;
}

inline std::optional<Pixels> read_back(xcb_connection_t* c, uint32_t window) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (g == nullptr) return std::nullopt;
  Pixels p;
  p.width = g->width;
  p.height = g->height;
  free(g);
  p.rgb.resize(static_cast<size_t>(p.width) * p.height);
  // In strips, each well inside one reply.
  const uint32_t rows_per_strip = std::max<uint32_t>(1, (1u << 20) / std::max<uint32_t>(1, p.width));
  for (uint32_t y = 0; y < p.height; y += rows_per_strip) {
    const uint32_t h = std::min(rows_per_strip, p.height - y);
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, static_cast<int16_t>(y), p.width, h, ~0u), nullptr);
    if (r == nullptr) return std::nullopt;
    const size_t want = static_cast<size_t>(p.width) * h * 4;
    if (static_cast<size_t>(xcb_get_image_data_length(r)) < want) {
      free(r);
      return std::nullopt;
    }
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
    for (size_t i = 0; i < static_cast<size_t>(p.width) * h; ++i)
      p.rgb[static_cast<size_t>(y) * p.width + i] = data[i] & 0xffffffu;
    free(r);
  }
  return p;
}

// ---- editors drawn headless -------------------------------------------------------------------

// One editor's view as a tree of the window's logical size: events go in,
// the messages it publishes are applied as the runtime applies them (each
// batch followed by a rebuild), and the tree draws as the window draws it.
template <typename Editor>
class Headless {
 public:
  using Message = typename Editor::Message;

  Headless(Editor editor, ui::Size logical) : editor_(std::move(editor)), size_(logical) {
    renderer_.set_default_text_size(16);
    rebuild();
  }

  Editor& editor() { return editor_; }

  void rebuild() {
    ui::UiCache cache = tree_ ? std::move(*tree_).into_cache() : ui::UiCache{};
    tree_.emplace(ui::UiTree<Message>::build(editor_.view(), size_, std::move(cache), renderer_));
  }

  // `apply` false: the messages are only returned (a probe that leaves the
  // editor as it was).
  std::vector<Message> send(ui::Event e, float x, float y, bool apply = true) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree_->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer_, clipboard_, out,
                  statuses);
    if (!apply) return out;
    for (const Message& m : out) (void)editor_.update(m);
    if (!out.empty()) rebuild();
    return out;
  }
  std::vector<Message> move(float x, float y) { return send(ui::input::CursorMoved{x, y}, x, y); }
  std::vector<Message> press(float x, float y) {
    return send(ui::input::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y);
  }
  std::vector<Message> release(float x, float y) {
    return send(ui::input::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y);
  }
  // A click as a user makes it: there, pressed, released.
  std::vector<Message> click(float x, float y) {
    std::vector<Message> all = move(x, y);
    for (auto more : {press(x, y), release(x, y)}) all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  // The texts the frame shows, each with where it is.
  struct ShownText {
    std::string text;
    ui::Rectangle bounds;
  };
  std::vector<ShownText> texts() {
    const ui::Theme theme = ui::Theme::editor();
    tree_->draw(renderer_, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    std::vector<ShownText> out;
    const ui::RecordedFrame& f = renderer_.frame();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) out.push_back({std::string(f.text(*t)), t->bounds});
    return out;
  }
  // The centre of the first text reading `s`, if the frame shows it.
  std::optional<ui::Point> find_text(const std::string& s) {
    for (const ShownText& t : texts())
      if (t.text == s) return ui::Point{t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2};
    return std::nullopt;
  }
  // The centre of the knob under the label `s` (label, knob and value text
  // stack in one cell: the knob's middle is 2 + 20.5 px below the label).
  std::optional<ui::Point> knob_under(const std::string& s) {
    for (const ShownText& t : texts())
      if (t.text == s) return ui::Point{t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height + 22.5f};
    return std::nullopt;
  }

  Pixels render(float scale) {
    const ui::Viewport viewport{static_cast<uint32_t>(size_.width * scale), static_cast<uint32_t>(size_.height * scale),
                                scale};
    ui::CpuSurface surface;
    ui::CpuCompositor compositor;
    EXPECT_EQ(surface.configure(viewport.physical_width, viewport.physical_height), ui::PresentOutcome::Presented);
    const ui::Theme theme = ui::Theme::editor();
    tree_->draw(renderer_, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    EXPECT_EQ(compositor.present(renderer_, surface, viewport, theme.palette.background),
              ui::PresentOutcome::Presented);
    Pixels p;
    p.width = surface.width();
    p.height = surface.height();
    p.rgb.assign(surface.pixels(), surface.pixels() + static_cast<size_t>(p.width) * p.height);
    for (uint32_t& v : p.rgb) v &= 0xffffffu;
    return p;
  }

 private:
  Editor editor_;
  ui::Size size_;
  ui::Renderer renderer_;
  ui::Clipboard clipboard_;
  std::optional<ui::UiTree<Message>> tree_;
};

// The first point of a grid over the window (logical pixels, scanned row by
// row) where `probe`, run on a fresh headless editor, answers true.
template <typename Make, typename Probe>
std::optional<ui::Point> find_point(Make make, ui::Size size, float step, Probe probe) {
  for (float y = step / 2; y < size.height; y += step) {
    for (float x = step / 2; x < size.width; x += step) {
      auto h = make();
      if (probe(*h, x, y)) return ui::Point{x, y};
    }
  }
  return std::nullopt;
}

// ---- the windows ------------------------------------------------------------------------------

// A parameter change the host makes while the window is open, and what the
// window must then show.
struct HostChange {
  uint32_t id;
  double value;
};

struct WindowRow {
  const char* key;
  uint32_t width;  // logical pixels
  uint32_t height;
  // The editor drawn headless at `scale` with these values set (null: the
  // window has no editor program of its own).
  std::function<Pixels(float scale, const std::vector<HostChange>& values)> headless;
  std::optional<HostChange> host_change;  // shown by an open window (none: not asked of this row)
  // The plug-in asks for a full redraw at every frame, so an idle window is
  // never idle: left out of the idle-cost check.
  bool redraws_every_frame = false;
  // Why the window is left out of the idle-cost check for now (null: it is
  // checked).
  const char* idle_left_out = nullptr;
};

const std::vector<WindowRow>& window_rows();

// The row of `key` (null: none).
inline const WindowRow* window_row(std::string_view key) {
  for (const WindowRow& r : window_rows())
    if (key == r.key) return &r;
  return nullptr;
}

// ---- the equalizer's curve display -----------------------------------------------------------

// Where the equalizer's curve display lies in its window (logical pixels),
// found on the editor drawn headless.
std::optional<ui::Rectangle> eq_display();
// Window pixels of a frequency and a gain on that display (range 12 dB).
ui::Point eq_at(const ui::Rectangle& display, float freq, float gain);
// The host values that switch band `b` on as a bell of Q 1.
std::vector<HostChange> eq_band(uint32_t b, double freq, double gain);

// ---- the process's threads and descriptors ----------------------------------------------------

inline size_t count_dir(const char* path) {
  size_t n = 0;
  if (DIR* d = opendir(path)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}
inline size_t thread_count() { return count_dir("/proc/self/task"); }

// Write system calls a thread of this process has made (the kernel's own
// count, /proc's syscw): every request an X client sends leaves its thread
// as one, so a thread that made none in a span drew nothing onto a window,
// changed no cursor and asked the server nothing. None when the thread is
// gone or the kernel keeps no count.
inline std::optional<uint64_t> thread_write_calls(const std::string& tid) {
  std::ifstream f("/proc/self/task/" + tid + "/io");
  for (std::string key; f >> key;) {
    uint64_t v = 0;
    if (!(f >> v)) break;
    if (key == "syscw:") return v;
  }
  return std::nullopt;
}
inline size_t descriptor_count() { return count_dir("/proc/self/fd"); }

// ---- the fixture ------------------------------------------------------------------------------

// Every case has its own Xvfb (ctest runs them side by side), an empty preset
// home and the real orvane.clap.
class EditorWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Room for every editor at scale 2: a taller one would be made to fit.
    xvfb_ = new testsupport::Xvfb("3840x2160x24");
    home_ = new std::filesystem::path(std::filesystem::path(::testing::TempDir()) /
                                      ("orvane_editor_windows_" + std::to_string(::getpid())));
    std::filesystem::remove_all(*home_);
    std::filesystem::create_directories(*home_);
    ::setenv("XDG_CONFIG_HOME", home_->c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(*home_, ec);
    delete home_;
    ::unsetenv("XDG_CONFIG_HOME");
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    x_ = std::make_unique<window::testing::XView>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    x_->set_resources("Xft.dpi:\t96\n");
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
  }
  void TearDown() override {
    module_.reset();
    x_.reset();
  }

  // An initialised instance with its editor created.
  std::unique_ptr<Instance> editor_instance(Host& host, std::string_view key, bool floating) {
    return window::testing::open_editor(*module_, host, key, floating);
  }

  // The one child window the editor opened under `parent`.
  std::optional<uint32_t> editor_window(uint32_t parent) {
    std::vector<uint32_t> kids;
    if (!testsupport::eventually([&] { return (kids = x_->children(parent)).size() == 1 && x_->viewable(kids[0]); }))
      return std::nullopt;
    return kids[0];
  }

  // The pointer somewhere no editor window is.
  void pointer_away() { x_->fake(XCB_MOTION_NOTIFY, 0, 3839, 2159); }

  // The window's pixels once they hold still and match `want` (or, failing
  // that, the last read).
  std::optional<Pixels> settled_read_back(uint32_t window, const Pixels& want,
                                          std::chrono::milliseconds limit = 5000ms) {
    std::optional<Pixels> seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      seen = read_back(x_->conn(), window);
      if (seen && looks_like(*seen, want)) return seen;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return seen;
  }

  static inline testsupport::Xvfb* xvfb_ = nullptr;
  static inline std::filesystem::path* home_ = nullptr;
  std::unique_ptr<window::testing::XView> x_;
  std::unique_ptr<Module> module_;
};

// ---- audio ------------------------------------------------------------------------------------

// The events one block sent the host, as "b7 v7=3.74 e7".
std::string trace_of(const OutputQueue& out);

// Processes blocks on the host's audio thread from a thread of its own until
// stopped, recording what each block sent the host; counts heap operations
// inside process, and voluntary context switches inside the process of
// blocks that called nothing of the host's.
class AudioRunner {
 public:
  AudioRunner(Instance& inst, std::vector<Channels> in, std::vector<Channels> out, uint32_t frames);
  ~AudioRunner() { stop(); }
  void stop();
  // Every block's trace so far (empty blocks left out).
  std::vector<std::string> traces();
  uint64_t blocks() const { return blocks_.load(); }
  size_t heap_operations() const { return heap_ops_.load(); }
  uint64_t waits() const { return waits_.load(); }

 private:
  void loop();

  Instance& inst_;
  std::vector<Channels> in_, out_;
  uint32_t frames_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> blocks_{0};
  std::atomic<size_t> heap_ops_{0};
  std::atomic<uint64_t> waits_{0};
  std::mutex lock_;
  std::vector<std::string> traces_;
  std::thread thread_;
};

// Buffers for every port the plug-in reports.
std::vector<Channels> port_buffers(Instance& inst, bool is_input, uint32_t frames);

}  // namespace orvane::testhost::editor_windows
