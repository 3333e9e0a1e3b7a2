#include "window/runtime/shell.h"

#include <utility>

#include "window/runtime/launcher.h"

namespace orvane::window {

WindowOpening editor_window_opening(EditorLaunch launch) {
  auto [sender, receiver] = ui::channel<ShellEvent>();
  WindowOpening opening;
  opening.options = launch.settings.options;
  opening.editor_decides_close = launch.settings.editor_decides_close;
  opening.transient_for = launch.transient_for;
  opening.keep_open = std::make_shared<Sender<ShellEvent>>(sender);
  // The launch state moves into the window thread with the function that
  // runs it there, once.
  auto state = std::make_shared<LaunchState>(LaunchState{std::move(launch), std::move(sender), std::move(receiver)});
  opening.launch = [state](X11Window& window) { return launch_window(std::move(*state), window); };
  return opening;
}

Result<std::unique_ptr<EditorWindow>> open_editor_window(EditorLaunch launch, uint32_t parent) {
  return open_x11_parented_window(editor_window_opening(std::move(launch)), parent);
}

Result<std::unique_ptr<EditorWindow>> open_floating_editor_window(EditorLaunch launch,
                                                                  std::function<void()> on_closed) {
  WindowOpening opening = editor_window_opening(std::move(launch));
  // A floating window's editor channel closes with its window.
  opening.keep_open.reset();
  return open_x11_floating_window(std::move(opening), std::move(on_closed));
}

void install_x11_window_shell() {
  set_editor_window_opener(open_editor_window);
  set_floating_window_opener(open_floating_editor_window);
  set_system_scale_source(query_system_scale);
  set_screen_size_source(query_screen_size);
}

void shutdown_x11_window_shell() {
  set_editor_window_opener(nullptr);
  set_floating_window_opener(nullptr);
  set_system_scale_source(nullptr);
  set_screen_size_source(nullptr);
  close_x11_window_threads();
}

}  // namespace orvane::window
