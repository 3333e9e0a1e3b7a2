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
std::atomic<ScreenSizeSource> g_screen_size_source{nullptr};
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

void set_screen_size_source(ScreenSizeSource source) { g_screen_size_source.store(source); }

ScreenSize screen_size() {
  const ScreenSizeSource source = g_screen_size_source.load();
  // Like the scale, the size comes through the editor's libraries.
  if (source != nullptr && !editor_libraries()) return {};
  return source != nullptr ? source() : ScreenSize{};
}

uint32_t editor_room(uint32_t screen_length, uint32_t least, uint32_t share) {
  const uint32_t frame = std::max(least, screen_length / share);
  return screen_length > frame ? screen_length - frame : 0;
}

ScreenSize editor_room(ScreenSize screen) {
  return {screen.width == 0 ? 0 : editor_room(screen.width, 40, 50),
          screen.height == 0 ? 0 : editor_room(screen.height, 100, 10)};
}

namespace {

// The largest factor not above `scale` at which `logical` rounds to at most
// `room` pixels; `scale` when it fits already or the room is not known.
double fitted_factor(double scale, double logical, uint32_t room) {
  if (room == 0 || !(logical > 0.0) || !std::isfinite(logical)) return scale;
  if (physical_window_length(logical, scale) <= room) return scale;
  // Less a hair where rounding would land a pixel past the room.
  double fit = static_cast<double>(room) / logical;
  while (fit > 0.0 && physical_window_length(logical, fit) > room) fit = std::nextafter(fit, 0.0);
  return fit > 0.0 ? fit : scale;
}

}  // namespace

double fitted_scale(double scale, double logical_width, double logical_height, ScreenSize screen) {
  const ScreenSize room = editor_room(screen);
  // A screen too small to leave any room keeps the scale: nothing fits there.
  if ((screen.width != 0 && room.width == 0) || (screen.height != 0 && room.height == 0)) return scale;
  return std::min(fitted_factor(scale, logical_width, room.width), fitted_factor(scale, logical_height, room.height));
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
