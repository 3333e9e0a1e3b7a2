#include "common/framework/window_shell.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {

namespace {
std::atomic<EditorWindowOpener> g_opener{nullptr};
std::atomic<FloatingWindowOpener> g_floating_opener{nullptr};
std::atomic<SystemScaleSource> g_scale_source{nullptr};
std::atomic<EditorLibraryCheck> g_library_check{nullptr};
std::atomic<ScreenHeightSource> g_screen_height_source{nullptr};
constexpr uint32_t kLargestWindow = 32767;
}  // namespace

uint32_t physical_window_length(double logical, double scale) {
  const double v = std::round(logical * scale);  // half away from zero
  if (!(v >= 1.0)) return 1;                     // NaN and anything below one pixel
  return v >= kLargestWindow ? kLargestWindow : static_cast<uint32_t>(v);
}

void set_system_scale_source(SystemScaleSource source) { g_scale_source.store(source); }

double system_scale_factor() {
  const SystemScaleSource source = g_scale_source.load();
  // The scale comes from the X server, through the libraries an editor needs.
  if (source != nullptr && !editor_libraries()) return 1.0;
  const double s = source != nullptr ? source() : 1.0;
  return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

void set_screen_height_source(ScreenHeightSource source) { g_screen_height_source.store(source); }

uint32_t screen_height() {
  const ScreenHeightSource source = g_screen_height_source.load();
  // Like the scale, the height comes through the editor's libraries.
  if (source != nullptr && !editor_libraries()) return 0;
  return source != nullptr ? source() : 0;
}

double fitted_scale(double scale, double logical_height, uint32_t screen_height) {
  if (screen_height == 0 || !(logical_height > 0.0) || !std::isfinite(logical_height)) return scale;
  if (physical_window_length(logical_height, scale) <= screen_height) return scale;
  // The largest factor whose rounded height is the screen's, less a hair so
  // that rounding never lands a pixel past it.
  double fit = static_cast<double>(screen_height) / logical_height;
  while (fit > 0.0 && physical_window_length(logical_height, fit) > screen_height) fit = std::nextafter(fit, 0.0);
  return fit > 0.0 ? fit : scale;
}

SharedFlag new_open_flag() { return std::make_shared<std::atomic<bool>>(true); }

void set_editor_library_check(EditorLibraryCheck check) { g_library_check.store(check); }

Result<void> editor_libraries() {
  const EditorLibraryCheck check = g_library_check.load();
  return check != nullptr ? check() : Result<void>{};
}

void set_editor_window_opener(EditorWindowOpener opener) { g_opener.store(opener); }
void set_floating_window_opener(FloatingWindowOpener opener) { g_floating_opener.store(opener); }

bool editor_windows_available() { return g_opener.load() != nullptr; }
bool floating_windows_available() { return g_floating_opener.load() != nullptr; }

Result<std::unique_ptr<EditorWindow>> open_parented_window(EditorLaunch launch, uint32_t parent) {
  const EditorWindowOpener opener = g_opener.load();
  if (opener == nullptr) return make_error("no window shell available");
  if (Result<void> libraries = editor_libraries(); !libraries) return make_error(libraries.error());
  return opener(std::move(launch), parent);
}

Result<std::unique_ptr<EditorWindow>> open_floating_window(EditorLaunch launch, std::function<void()> on_closed) {
  const FloatingWindowOpener opener = g_floating_opener.load();
  if (opener == nullptr) return make_error("no window shell available");
  if (Result<void> libraries = editor_libraries(); !libraries) return make_error(libraries.error());
  return opener(std::move(launch), std::move(on_closed));
}

}  // namespace orvane
