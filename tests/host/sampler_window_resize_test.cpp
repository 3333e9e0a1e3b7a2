// The sample player's resizable window in real windows of the real
// orvane.clap: the host's set_size reaches the open embedded window, whose X
// geometry follows and whose pixels read back as the same editor laid out
// headless at that size; the size holds across hide and show; a floating
// window tells the window manager its limits and lays out again when the
// window manager resizes it; a fixed-size editor's window refuses every other
// size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/editor_window_support.h"
#include "plugins/sampler/editor/view.h"
#include "plugins/sampler/formats/fixtures.h"
#include "support/working_directory.h"
#include "plugins/sampler/shared_state.h"
#include "ui/executor.h"

namespace orvane::testhost::editor_windows {
namespace {

namespace se = orvane::sampler::editor;
using SM = se::Message;
using Size = std::pair<uint32_t, uint32_t>;

clap_window_t x11_window(uint32_t id) { return clap_window_t{CLAP_WINDOW_API_X11, {.x11 = id}}; }

// A new sample player's editor booted as its window boots it, laid out
// headless at `size` (logical pixels) and drawn at scale 1.
Pixels headless_sampler(Size size) {
  auto shared = std::make_shared<sampler::SamplerSharedState>();
  Headless<se::SamplerEditor> h(se::SamplerEditor(shared),
                                ui::Size{static_cast<float>(size.first), static_cast<float>(size.second)});
  if (auto stream = h.editor().boot_task().into_stream()) {
    ui::Executor executor(2);
    ui::Executor::Enter enter(executor);
    for (;;) {
      ui::Poll<ui::Action<SM>> p = ui::block_on_next(*stream);
      if (!p.is_item()) break;
      if (auto* o = std::get_if<ui::OutputAction<SM>>(&*p.item)) (void)h.editor().update(std::move(o->message));
    }
  }
  h.rebuild();
  return h.render(1.0f);
}

// WM_NORMAL_HINTS of a window as the window manager reads them (empty when
// unset).
std::vector<uint32_t> normal_hints(window::testing::XView& x, uint32_t window) {
  const std::string bytes = x.property(window, XCB_ATOM_WM_NORMAL_HINTS);
  std::vector<uint32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Every case runs at scale 1 (window pixels are logical pixels) in an empty
// working directory, the browser's first listing.
class SamplerResize : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(cwd_.enter(dir_.path));
    pointer_away();
  }
  void TearDown() override {
    cwd_.leave();
    EditorWindowTest::TearDown();
  }

  // The window reads back as `want`.
  ::testing::AssertionResult shows(uint32_t window, const Pixels& want) {
    const std::optional<Pixels> seen = settled_read_back(window, want, 20000ms);
    if (!seen) return ::testing::AssertionFailure() << "the window could not be read";
    return looks_like(*seen, want);
  }
  bool has_size(uint32_t window, Size size) {
    const std::pair<int, int> want{static_cast<int>(size.first), static_cast<int>(size.second)};
    return testsupport::eventually([&] { return x_->size(window) == want; });
  }

  orvane::sampler::fixtures::TempDir dir_;
  testsupport::WorkingDirectory cwd_;
};

TEST_F(SamplerResize, TheEmbeddedWindowTakesTheHostsSizeAndLaysOutAgain) {
  Host host;
  auto inst = editor_instance(host, "sampler", false);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  const clap_plugin_t* p = inst->plugin();
  ASSERT_TRUE(gui->can_resize(p));
  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(p, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);

  const uint32_t parent = x_->new_parent(1920, 1080);
  const clap_window_t pw = x11_window(parent);
  ASSERT_TRUE(gui->set_parent(p, &pw));
  const auto win = editor_window(parent);
  ASSERT_TRUE(win.has_value());
  ASSERT_TRUE(has_size(*win, {1100, 790}));
  ASSERT_TRUE(shows(*win, headless_sampler({1100, 790})));

  struct Case {
    const char* name;
    Size asked;
    Size taken;  // the closest usable size, adjust_size's answer
  };
  const Case cases[] = {
      {"larger", {1400, 900}, {1400, 900}},
      {"below the limits", {700, 500}, {760, 520}},
      {"zero", {0, 0}, {760, 520}},
      {"wide and low", {1600, 100}, {1600, 520}},
      {"its first size again", {1100, 790}, {1100, 790}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t w = c.asked.first, h = c.asked.second;
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    ASSERT_EQ(Size(w, h), c.taken);
    EXPECT_EQ(gui->set_size(p, c.asked.first, c.asked.second), c.asked == c.taken);
    ASSERT_TRUE(gui->set_size(p, w, h));
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(gui->get_size(p, &gw, &gh));
    EXPECT_EQ(Size(gw, gh), c.taken);
    EXPECT_TRUE(has_size(*win, c.taken)) << "the X window stayed " << x_->size(*win).first << "x"
                                         << x_->size(*win).second;
    EXPECT_TRUE(shows(*win, headless_sampler(c.taken)));
  }

  // Hidden and shown again, it keeps the size it was given.
  ASSERT_TRUE(gui->set_size(p, 1400, 900));
  ASSERT_TRUE(shows(*win, headless_sampler({1400, 900})));
  ASSERT_TRUE(gui->hide(p));
  ASSERT_TRUE(testsupport::eventually([&] { return !x_->viewable(*win); }));
  ASSERT_TRUE(gui->show(p));
  ASSERT_TRUE(testsupport::eventually([&] { return x_->viewable(*win); }));
  EXPECT_EQ(x_->children(parent), std::vector<uint32_t>{*win}) << "show opened another window";
  EXPECT_TRUE(has_size(*win, {1400, 900}));
  EXPECT_TRUE(shows(*win, headless_sampler({1400, 900})));
  gui->destroy(p);

  // The next window opens at the size last given.
  ASSERT_TRUE(gui->create(p, "x11", false));
  const uint32_t parent2 = x_->new_parent(1920, 1080);
  const clap_window_t pw2 = x11_window(parent2);
  ASSERT_TRUE(gui->set_parent(p, &pw2));
  const auto win2 = editor_window(parent2);
  ASSERT_TRUE(win2.has_value());
  EXPECT_TRUE(has_size(*win2, {1400, 900}));
  gui->destroy(p);
}

TEST_F(SamplerResize, TheFloatingWindowTellsTheWindowManagerItsLimitsAndFollowsItsResize) {
  Host host;
  auto inst = editor_instance(host, "sampler", true);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  const clap_plugin_t* p = inst->plugin();
  ASSERT_TRUE(gui->show(p));
  std::vector<uint32_t> found;
  ASSERT_TRUE(testsupport::eventually([&] {
    found = x_->titled(x_->root(), "Orvane Sampler");
    return found.size() == 1 && x_->viewable(found[0]);
  }));
  const uint32_t win = found[0];

  // Flags (minimum and maximum size given), then the minimum and maximum.
  const std::vector<uint32_t> hints = normal_hints(*x_, win);
  ASSERT_GE(hints.size(), 9u);
  constexpr uint32_t kMinSize = 1u << 4, kMaxSize = 1u << 5;
  EXPECT_EQ(hints[0] & (kMinSize | kMaxSize), kMinSize | kMaxSize);
  EXPECT_EQ(hints[5], 760u);
  EXPECT_EQ(hints[6], 520u);
  EXPECT_EQ(hints[7], 32767u);
  EXPECT_EQ(hints[8], 32767u);

  // The window manager's resize within those limits: laid out again.
  ASSERT_TRUE(shows(win, headless_sampler({1100, 790})));
  const uint32_t size[2] = {1400, 900};
  xcb_configure_window(x_->conn(), win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  x_->sync();
  EXPECT_TRUE(shows(win, headless_sampler({1400, 900})));
  gui->destroy(p);
}

TEST_F(SamplerResize, AFixedSizeEditorRefusesEveryOtherSize) {
  Host host;
  auto inst = editor_instance(host, "reverb", false);
  ASSERT_NE(inst, nullptr);
  const clap_plugin_gui_t* gui = inst->gui();
  const clap_plugin_t* p = inst->plugin();
  const uint32_t parent = x_->new_parent(1920, 1080);
  const clap_window_t pw = x11_window(parent);
  ASSERT_TRUE(gui->set_parent(p, &pw));
  const auto win = editor_window(parent);
  ASSERT_TRUE(win.has_value());
  EXPECT_FALSE(gui->can_resize(p));
  clap_gui_resize_hints_t hints{};
  EXPECT_FALSE(gui->get_resize_hints(p, &hints));
  for (const Size& asked : {Size{1400, 900}, Size{760, 520}, Size{0, 0}, Size{901, 570}}) {
    uint32_t w = asked.first, h = asked.second;
    EXPECT_TRUE(gui->adjust_size(p, &w, &h));
    EXPECT_EQ(Size(w, h), Size(900, 570));
    EXPECT_FALSE(gui->set_size(p, asked.first, asked.second)) << asked.first << "x" << asked.second;
  }
  EXPECT_TRUE(gui->set_size(p, 900, 570));
  uint32_t gw = 0, gh = 0;
  ASSERT_TRUE(gui->get_size(p, &gw, &gh));
  EXPECT_EQ(Size(gw, gh), Size(900, 570));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(x_->size(*win), (std::pair<int, int>{900, 570}));
  gui->destroy(p);
}

}  // namespace
}  // namespace orvane::testhost::editor_windows
