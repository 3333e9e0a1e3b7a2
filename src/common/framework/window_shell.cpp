#include "common/framework/window_shell.h"

#include <utility>

namespace orvane {

namespace {
std::atomic<EditorWindowOpener> g_opener{nullptr};
std::atomic<FloatingWindowOpener> g_floating_opener{nullptr};
}  // namespace

SharedFlag new_open_flag() { return std::make_shared<std::atomic<bool>>(true); }

void set_editor_window_opener(EditorWindowOpener opener) { g_opener.store(opener); }
void set_floating_window_opener(FloatingWindowOpener opener) { g_floating_opener.store(opener); }

bool editor_windows_available() { return g_opener.load() != nullptr; }
bool floating_windows_available() { return g_floating_opener.load() != nullptr; }

Result<std::unique_ptr<EditorWindow>> open_parented_window(EditorLaunch launch, uint32_t parent) {
  const EditorWindowOpener opener = g_opener.load();
  if (opener == nullptr) return make_error("no window shell available");
  return opener(std::move(launch), parent);
}

Result<std::unique_ptr<EditorWindow>> open_floating_window(EditorLaunch launch, std::function<void()> on_closed) {
  const FloatingWindowOpener opener = g_floating_opener.load();
  if (opener == nullptr) return make_error("no window shell available");
  return opener(std::move(launch), std::move(on_closed));
}

}  // namespace orvane
