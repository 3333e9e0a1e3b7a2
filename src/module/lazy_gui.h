// The drawing and X11 libraries, opened the first time an editor needs them
// (lazy_gui.cpp).
#pragma once

#include "common/base/result.h"

namespace orvane::module {

// Opens the libraries and points every stub at its function, the first time
// (any thread; others wait); later calls answer the same outcome. The
// failure names the library and the loader's reason. Once this has failed no
// stub may be called, and none is: the editor extension and the window shell
// ask first (set_editor_library_check).
Result<void> open_editor_libraries();

}  // namespace orvane::module
