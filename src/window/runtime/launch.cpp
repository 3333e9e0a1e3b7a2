#include "window/runtime/launch.h"

#include <algorithm>
#include <mutex>

#include "ui/text.h"

namespace orvane::window {

namespace {

std::mutex g_fonts_lock;
std::vector<std::string_view>& font_collection() {
  static std::vector<std::string_view> fonts;
  return fonts;
}

}  // namespace

ShellSettings shell_settings(const EditorLaunch& launch) {
  ShellSettings s;
  s.fonts.push_back(ui::icon_font_data());
  s.shared = launch.shared;
  s.second_shared = launch.second_shared;
  return s;
}

size_t register_fonts(std::span<const std::string_view> fonts) {
  std::lock_guard g(g_fonts_lock);
  auto& known = font_collection();
  size_t added = 0;
  for (std::string_view font : fonts) {
    // The same bytes at the same place are the same font.
    const bool seen = std::any_of(known.begin(), known.end(), [&](std::string_view k) {
      return k.data() == font.data() && k.size() == font.size();
    });
    if (seen || font.empty()) continue;
    known.push_back(font);
    ++added;
  }
  return added;
}

std::vector<std::string_view> registered_fonts() {
  std::lock_guard g(g_fonts_lock);
  return font_collection();
}

Result<std::unique_ptr<WindowHandler>> launch_program(LaunchState state, X11Window& window, const ProgramMaker& make,
                                                      const ExecutorFactory& executors) {
  const ShellSettings settings = shell_settings(state.editor);
  register_fonts(settings.fonts);
  std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::connect();
  ui::Clipboard* widgets_clipboard = clipboard.get();
  auto booted =
      boot_erased_program(std::move(state), window.window_info, CompositorSink::on_window(window), widgets_clipboard,
                          make, executors, RendererDefaults{settings.default_text_size, settings.antialiasing});
  if (!booted) return make_error(booted.error().message);
  return std::unique_ptr<WindowHandler>(
      std::make_unique<EditorWindowHandler>(std::move(*booted), std::move(clipboard)));
}

WindowLauncher program_launcher(ProgramMaker make, ExecutorFactory executors) {
  return [make = std::move(make), executors = std::move(executors)](
             LaunchState state, X11Window& window) -> Result<std::unique_ptr<WindowHandler>> {
    return launch_program(std::move(state), window, make, executors);
  };
}

}  // namespace orvane::window
