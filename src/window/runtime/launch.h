// The launch step of an editor window, on its window thread: the editor
// runtime's settings, the fonts, the window's presentation and clipboard,
// and the boot of the editor program. An editor installs it for its plug-in
// key with set_window_launcher(key, editor_launcher<Program>(make)).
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

// The launch step for an editor program P; `make` builds the program and its
// first task from the opener's launch record (as boot_program takes it).
template <EditorProgram P, typename Make>
Result<std::unique_ptr<WindowHandler>> launch_editor(LaunchState state, X11Window& window, Make& make,
                                                     const ExecutorFactory& executors = make_window_executor) {
  const ShellSettings settings = shell_settings(state.editor);
  register_fonts(settings.fonts);
  std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::connect();
  ui::Clipboard* widgets_clipboard = clipboard.get();
  auto booted =
      boot_program<P>(std::move(state), window.window_info, CompositorSink::on_window(window), widgets_clipboard, make,
                      executors, RendererDefaults{settings.default_text_size, settings.antialiasing});
  if (!booted) return make_error(booted.error().message);
  return std::unique_ptr<WindowHandler>(
      std::make_unique<EditorWindowHandler>(std::move(*booted), std::move(clipboard)));
}

template <EditorProgram P, typename Make>
WindowLauncher editor_launcher(Make make, ExecutorFactory executors = make_window_executor) {
  return [make = std::move(make), executors = std::move(executors)](
             LaunchState state, X11Window& window) mutable -> Result<std::unique_ptr<WindowHandler>> {
    return launch_editor<P>(std::move(state), window, make, executors);
  };
}

}  // namespace orvane::window
