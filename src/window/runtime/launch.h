// The launch step of an editor window, on its window thread: the editor
// runtime's settings, the fonts, the window's presentation and clipboard,
// and the boot of the editor program. An editor installs it for its plug-in
// key with set_window_launcher(key, editor_launcher<Program>(make))
// (editor_program.h, the header an editor includes).
//
// A boot that fails comes back as the launch step's error: the window thread
// takes its failure path ("Launch window: ..."), the opener gets no window
// (set_parent answers false) and the process goes on.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "window/x11/clipboard.h"
#include "window/runtime/editor_program.h"
#include "window/runtime/editor_runtime.h"
#include "window/runtime/presenter.h"

namespace orvane::window {

// The editor runtime's settings for one launch.
struct ShellSettings {
  std::vector<std::string_view> fonts;  // font files, borrowed (static data)
  std::string_view default_font_family = "sans-serif";
  float default_text_size = 16.0f;
  bool antialiasing = true;
  bool vsync = true;
  std::shared_ptr<void> shared;         // the plug-in's shared state
  std::shared_ptr<void> second_shared;  // a second shared record, for plug-ins that have one
};

// The same settings for every editor: the "lucide" icon font is available to
// all of them, whichever kind of window they open in.
ShellSettings shell_settings(const EditorLaunch& launch);

// Makes the font files known to the process's font collection, each once
// however many windows open; returns how many were new.
size_t register_fonts(std::span<const std::string_view> fonts);
// The font files registered so far.
std::vector<std::string_view> registered_fonts();

// The handler a launched editor's window runs: the runtime's handler, and
// what the window holds for it beside (its clipboard), released after it.
class EditorWindowHandler final : public WindowHandler {
 public:
  EditorWindowHandler(std::unique_ptr<ShellWindowHandler> handler, std::unique_ptr<X11Clipboard> clipboard)
      : clipboard_(std::move(clipboard)), handler_(std::move(handler)) {}

  void on_frame(X11Window& window) override { handler_->on_frame(window); }
  EventStatus on_event(X11Window& window, WindowEvent event) override {
    return handler_->on_event(window, std::move(event));
  }
  bool wants_frames() const override { return handler_->wants_frames(); }

 private:
  std::unique_ptr<X11Clipboard> clipboard_;  // declared first: goes after the runtime
  std::unique_ptr<ShellWindowHandler> handler_;
};

}  // namespace orvane::window
