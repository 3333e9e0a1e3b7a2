// What an editor needs to install its window's launch step: the launcher's
// type and the registry's two setters (launcher.h), with the records they
// name only declared, so that an editor's code does not read the window
// shell's own headers.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/base/result.h"

namespace orvane::window {

struct LaunchState;
struct X11Window;
class WindowHandler;

using WindowLauncher = std::function<Result<std::unique_ptr<WindowHandler>>(LaunchState, X11Window&)>;

// Installs the launcher for a plug-in key (an empty function restores the
// empty editor). Thread-safe.
void set_window_launcher(std::string_view plugin_key, WindowLauncher launcher);
// The same, unless a launcher is set for the key already (one a test or an
// embedding program installed stays).
void set_default_window_launcher(std::string_view plugin_key, WindowLauncher launcher);

}  // namespace orvane::window
