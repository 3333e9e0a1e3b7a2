#include "common/framework/window_shell.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<EditorWindowOpener> g_opener{nullptr};
}

void set_editor_window_opener(EditorWindowOpener opener) { g_opener.store(opener); }

bool editor_windows_available() { return g_opener.load() != nullptr; }

Result<std::unique_ptr<EditorWindow>> open_parented_window(const ShellWindowSettings& settings, uint32_t parent,
                                                           std::shared_ptr<void> shared,
                                                           std::string_view plugin_key) {
  const EditorWindowOpener opener = g_opener.load();
  if (opener == nullptr) return make_error("no window shell available");
  return opener(settings, parent, std::move(shared), plugin_key);
}

}  // namespace orvane
