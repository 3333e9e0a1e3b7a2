// What the editor extension needs of the window shell: opening an editor window
// as a child of the host's window, and closing it again.
//
// The shell installs an opener at start-up; until one is installed (or when it
// fails) no embedded window can be opened and set_parent answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane {

enum class WindowScalePolicy : uint8_t { SystemScaleFactor };

struct WindowOpenOptions {
  std::string title;
  double width = 0.0;   // logical pixels
  double height = 0.0;  // logical pixels
  WindowScalePolicy scale = WindowScalePolicy::SystemScaleFactor;
};

struct ShellWindowSettings {
  WindowOpenOptions options;
  bool modifier_keys_only = false;
  bool redraw_every_frame = false;
};

// An open editor window owned by a plug-in instance. Destroying it asks the
// window to close and returns only after its window thread has ended.
class EditorWindow {
 public:
  virtual ~EditorWindow() = default;
};

// Opens an editor window for the plug-in `plugin_key` as a child of the X11
// window `parent`, handing `shared` (the plug-in's shared state) to the window
// thread. Returns once the window exists, or an error when it cannot be opened.
using EditorWindowOpener = Result<std::unique_ptr<EditorWindow>> (*)(const ShellWindowSettings& settings,
                                                                     uint32_t parent,
                                                                     std::shared_ptr<void> shared,
                                                                     std::string_view plugin_key);

// Installs the opener (nullptr removes it). Thread-safe.
void set_editor_window_opener(EditorWindowOpener opener);

// Whether an opener is installed, i.e. whether an embedded editor can open.
bool editor_windows_available();

// Opens through the installed opener; an error when none is installed.
Result<std::unique_ptr<EditorWindow>> open_parented_window(const ShellWindowSettings& settings, uint32_t parent,
                                                           std::shared_ptr<void> shared,
                                                           std::string_view plugin_key);

}  // namespace orvane
