#include "window/runtime/launcher.h"

#include <map>
#include <mutex>
#include <utility>

namespace orvane::window {

namespace {

std::mutex g_lock;
std::map<std::string, WindowLauncher, std::less<>>& launchers() {
  static std::map<std::string, WindowLauncher, std::less<>> table;
  return table;
}

class EmptyInstance final : public InstanceTask {
 public:
  EmptyInstance(Receiver<ShellEvent> events, Sender<WindowCommand> commands)
      : events_(std::move(events)), commands_(std::move(commands)) {}

  bool poll() override {
    while (auto event = events_.try_recv()) {
      if (std::holds_alternative<ShellClose>(*event)) return true;
      if (auto* action = std::get_if<ShellAction>(&*event); action != nullptr && action->action.run)
        action->action.run();
    }
    return events_.ended();
  }

 private:
  Receiver<ShellEvent> events_;
  Sender<WindowCommand> commands_;
};

}  // namespace

void set_window_launcher(std::string_view plugin_key, WindowLauncher launcher) {
  std::lock_guard g(g_lock);
  auto& table = launchers();
  if (!launcher) {
    if (auto it = table.find(plugin_key); it != table.end()) table.erase(it);
    return;
  }
  table.insert_or_assign(std::string(plugin_key), std::move(launcher));
}

void set_default_window_launcher(std::string_view plugin_key, WindowLauncher launcher) {
  std::lock_guard g(g_lock);
  auto& table = launchers();
  if (!launcher || table.find(plugin_key) != table.end()) return;
  table.emplace(std::string(plugin_key), std::move(launcher));
}

std::unique_ptr<WindowHandler> empty_window_handler(LaunchState state) {
  auto [command_sender, command_receiver] = ui::channel<WindowCommand>();
  auto [action_sender, action_receiver] = ui::channel<RuntimeAction>();
  (void)action_sender;
  auto instance = std::make_unique<EmptyInstance>(std::move(state.event_receiver), std::move(command_sender));
  return std::make_unique<ShellWindowHandler>(std::move(instance), std::make_shared<EventStatus>(EventStatus::Ignored),
                                              std::move(state.event_sender), std::move(action_receiver),
                                              std::move(command_receiver));
}

Result<std::unique_ptr<WindowHandler>> launch_window(LaunchState state, X11Window& window) {
  WindowLauncher launcher;
  {
    std::lock_guard g(g_lock);
    auto& table = launchers();
    if (auto it = table.find(state.editor.plugin_key); it != table.end()) launcher = it->second;
  }
  if (!launcher) return empty_window_handler(std::move(state));
  return launcher(std::move(state), window);
}

}  // namespace orvane::window
