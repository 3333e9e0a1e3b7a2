// Frames put on a real window of a private Xvfb server, through shared memory
// and through plain image requests, read back as the headless image.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "ui/compositor.h"
#include "window/x11/pixel_output.h"

namespace orvane::ui {
namespace {

using testsupport::Xvfb;
using window::X11Target;

constexpr uint32_t kW = 220, kH = 130;

void scene(Renderer& r, Color accent) {
  r.start_frame({0, 0, kW, kH});
  r.fill_quad(
      Quad{{10, 10, 120, 60}, Color{0.1f, 0.4f, 0.8f, 1}, Border{Color{0, 0, 0, 1}, 3, Radius{{12, 0, 6, 20}}}});
  r.fill_quad(Quad{{150, 20, 50, 50}, accent, {}});
  r.fill_text("Shared memory", {10, 80, 200, 40}, 15, 1.3f, Font{}, TextAlign::Start, TextAlign::Start,
              Color{0, 0, 0, 1}, {10, 80, 200, 40});
}

class Present : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new Xvfb("640x480x24"); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    conn_ = xcb_connect(xvfb_->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kW, kH, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(conn_, window_);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  void TearDown() override {
    if (conn_ != nullptr) xcb_disconnect(conn_);
  }
  std::vector<uint32_t> read_back() {
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, kW, kH, ~0u), nullptr);
    std::vector<uint32_t> out;
    if (img == nullptr) return out;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
    const size_t n = static_cast<size_t>(xcb_get_image_data_length(img)) / 4;
    for (size_t i = 0; i < n; ++i) out.push_back(data[i] & 0x00ffffffu);
    free(img);
    return out;
  }

  static inline Xvfb* xvfb_ = nullptr;
  xcb_connection_t* conn_ = nullptr;
  uint32_t window_ = 0;
};

std::vector<uint32_t> headless(Color accent) {
  Renderer r;
  CpuSurface s;
  CpuCompositor c;
  EXPECT_EQ(s.configure(kW, kH), PresentOutcome::Presented);
  scene(r, accent);
  EXPECT_EQ(c.present(r, s, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}), PresentOutcome::Presented);
  std::vector<uint32_t> out(s.pixels(), s.pixels() + static_cast<size_t>(kW) * kH);
  for (auto& p : out) p &= 0x00ffffffu;
  return out;
}

TEST_F(Present, FramesReadBackAsTheHeadlessImageThroughEveryPath) {
  struct Case {
    const char* name;
    bool shm;
    size_t max_request;  // small limits force many strips
  };
  const Case cases[] = {{"shared memory", true, 0}, {"image requests", false, 0}, {"image strips", false, 4096}};
  const auto first = headless(Color{1, 0, 0, 1});
  const auto second = headless(Color{0, 0.6f, 0, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    auto shown = window::make_window_surface(X11Target{conn_, window_, c.shm, c.max_request});
    CpuSurface& surface = *shown;
    CpuCompositor compositor;
    ASSERT_EQ(surface.configure(kW, kH), PresentOutcome::Presented);
    EXPECT_EQ(surface.uses_output_buffer(), c.shm);
    scene(renderer, Color{1, 0, 0, 1});
    ASSERT_EQ(compositor.present(renderer, surface, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}),
              PresentOutcome::Presented);
    EXPECT_EQ(read_back(), first);
    // A changed square: only its region is drawn and put again.
    scene(renderer, Color{0, 0.6f, 0, 1});
    ASSERT_EQ(compositor.present(renderer, surface, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}),
              PresentOutcome::Presented);
    EXPECT_LT(compositor.last().damage.width, 100.0f);
    EXPECT_EQ(read_back(), second);
    // Unchanged: nothing drawn, nothing sent to the server.
    const uint64_t puts = surface.puts();
    ASSERT_EQ(compositor.present(renderer, surface, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}),
              PresentOutcome::Presented);
    EXPECT_FALSE(compositor.last().drew);
    EXPECT_FALSE(compositor.last().put);
    EXPECT_EQ(surface.puts(), puts);
    EXPECT_EQ(read_back(), second);
    // Once the window lost its pixels, the unchanged buffer is put again.
    surface.output_invalidated();
    ASSERT_EQ(compositor.present(renderer, surface, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}),
              PresentOutcome::Presented);
    EXPECT_FALSE(compositor.last().drew);
    EXPECT_TRUE(compositor.last().put);
    EXPECT_EQ(surface.puts(), puts + 1);
    EXPECT_EQ(read_back(), second);
  }
}

TEST_F(Present, LostConnectionIsReportedAsLost) {
  Renderer renderer;
  auto shown = window::make_window_surface(X11Target{conn_, window_, false, 0});
  CpuSurface& surface = *shown;
  CpuCompositor compositor;
  ASSERT_EQ(surface.configure(kW, kH), PresentOutcome::Presented);
  scene(renderer, Color{1, 0, 0, 1});
  // The connection breaks under the surface.
  shutdown(xcb_get_file_descriptor(conn_), SHUT_RDWR);
  xcb_flush(conn_);
  free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  EXPECT_EQ(compositor.present(renderer, surface, Viewport{kW, kH, 1.0f}, Color{1, 1, 1, 1}), PresentOutcome::Lost);
  // A new buffer cannot be shared with a server that is gone.
  EXPECT_EQ(surface.configure(kW + 1, kH), PresentOutcome::Lost);
}

TEST(PresentOnOtherVisual, PixelsOfAnotherLayoutAreRefusedNotGarbled) {
  Xvfb server("320x240x16");
  ASSERT_FALSE(server.display().empty());
  xcb_connection_t* conn = xcb_connect(server.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(conn), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const uint32_t window = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_map_window(conn, window);
  {
    Renderer renderer;
    auto shown = window::make_window_surface(X11Target{conn, window, true, 0});
    CpuSurface& surface = *shown;
    CpuCompositor compositor;
    ASSERT_EQ(surface.configure(50, 50), PresentOutcome::Presented);
    renderer.start_frame({0, 0, 50, 50});
    EXPECT_EQ(compositor.present(renderer, surface, Viewport{50, 50, 1.0f}, Color{1, 1, 1, 1}), PresentOutcome::Other);
  }
  xcb_disconnect(conn);
}

}  // namespace
}  // namespace orvane::ui
