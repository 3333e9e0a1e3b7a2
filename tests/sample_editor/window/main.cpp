// Shows the sample editor on the desktop with a generated clip:
//
//   sample_editor_window [--menu-bar] [--level-meter] [--disable-play]
//                        [--no-loop-toggle] [--close-button] [--play]
//                        [--seconds N] [--scale S]
//
// Without switches it shows the layout a sampler embeds.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "sample_editor/window/program.h"
#include "window/runtime/shell.h"

int main(int argc, char** argv) {
  using namespace orvane;
  sample_editor::window_program::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--menu-bar")
      o.switches.show_menu_bar = true;
    else if (a == "--level-meter")
      o.switches.show_level_meter = true;
    else if (a == "--disable-play")
      o.switches.disable_play = true;
    else if (a == "--no-loop-toggle")
      o.switches.show_loop_toggle = false;
    else if (a == "--close-button")
      o.switches.show_close_button = true;
    else if (a == "--play")
      o.play = true;
    else if (a == "--seconds" && has_value)
      o.seconds = std::strtod(argv[++i], nullptr);
    else if (a == "--scale" && has_value)
      o.scale = std::strtod(argv[++i], nullptr);
    else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  window::install_x11_window_shell();
  sample_editor::window_program::install_launcher();
  std::mutex lock;
  std::condition_variable cv;
  bool closed = false;
  auto opened = sample_editor::window_program::open_window(o, nullptr, std::nullopt, [&] {
    std::lock_guard g(lock);
    closed = true;
    cv.notify_all();
  });
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    window::shutdown_x11_window_shell();
    return 1;
  }
  {
    std::unique_lock g(lock);
    cv.wait(g, [&] { return closed; });
  }
  opened->reset();
  window::shutdown_x11_window_shell();
  return 0;
}
