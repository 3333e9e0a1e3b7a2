// The equalizer's editor in real windows on a private Xvfb server, opened
// through the plug-in's own gui extension: floating (show) as well as
// embedded (set_parent), each drawing the editor and closing without a thread
// left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "module/plugin_table.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "window/runtime/shell.h"
#include "window/x_view.h"

namespace orvane::window {
namespace {

using testhost::Host;
using testhost::Module;
using testing::open_editor;
using testing::set_parent;
using testing::XView;
using testsupport::eventually;
using testsupport::Xvfb;

const void* factory_of(const char* id) {
  return id != nullptr && std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &plugin_factory : nullptr;
}
const clap_plugin_entry_t kEntry = {CLAP_VERSION, [](const char*) { return true; }, [] {}, factory_of};

// The editor's window background (the theme's), as X reads it back.
bool looks_drawn(XView& x, uint32_t window) {
  const auto p = x.pixel(window, 4, 4);
  return p && *p != 0xffffffu && *p != 0x000000u;
}

TEST(EqWindow, TheEditorOpensFloatingAsWellAsEmbedded) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  XView x(xvfb.display());
  ASSERT_TRUE(x.ok());
  install_x11_window_shell();
  {
    auto module = Module::from_entry(&kEntry);
    ASSERT_TRUE(module) << module.error();
    for (const bool floating : {true, false}) {
      SCOPED_TRACE(floating ? "floating" : "embedded");
      Host host;
      auto inst = open_editor(**module, host, "equalizer", floating);
      ASSERT_NE(inst, nullptr);
      uint32_t window = 0;
      if (floating) {
        ASSERT_TRUE(inst->gui()->show(inst->plugin()));
        ASSERT_TRUE(eventually([&] {
          const auto found = x.titled(x.root(), "Orvane EQ");
          if (!found.empty()) window = found.front();
          return window != 0;
        }));
      } else {
        const uint32_t parent = x.new_window(x.root(), 1100, 740, false);
        ASSERT_TRUE(set_parent(*inst, parent));
        ASSERT_TRUE(eventually([&] {
          const auto kids = x.children(parent);
          if (!kids.empty()) window = kids.front();
          return window != 0;
        }));
      }
      EXPECT_TRUE(eventually([&] { return looks_drawn(x, window); })) << "the editor drew its window";
      EXPECT_EQ(live_window_threads(), 1u);
      inst->gui()->destroy(inst->plugin());
      EXPECT_EQ(live_window_threads(), 0u);
      inst->destroy();
    }
  }
  shutdown_x11_window_shell();
}

}  // namespace
}  // namespace orvane::window
