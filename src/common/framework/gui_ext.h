// The "clap.gui" extension: X11 only, embedded by preference, fixed sizes in
// physical pixels.
//
// The host drives it on its main thread; create, destroy, set_parent, show and
// hide serialise on the instance's gui lock. Every editor embeds (set_parent
// opens a child window of the host's window) and floats (show opens a
// top-level window): the same program in another window. An instance has at
// most one window: hide unmaps it, show maps it again, destroy closes it.
//
// On X11 every size the host sees is in physical pixels: the logical size
// times the scale, the host's set_scale or else the system's (Xft.dpi), and
// the window takes exactly that size.
//
// Most editors have one fixed size. An editor with size limits is resizable:
// the host may give it any size within them (set_size, after adjust_size),
// which the open window takes and keeps until the next set_size, across hide
// and show and into the next window the instance opens.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "clap/clap.h"
#include "common/framework/guarded.h"
#include "common/framework/host_notifier.h"
#include "common/framework/log.h"
#include "common/framework/param_store.h"
#include "common/framework/window_shell.h"

namespace orvane {

// The sizes a resizable editor takes, in logical pixels, bounds included. The
// default maximum is as large as X takes a window at any scale of 1 or more.
struct GuiSizeLimits {
  uint32_t min_width;
  uint32_t min_height;
  uint32_t max_width = 32767;
  uint32_t max_height = 32767;
};

struct GuiInfo {
  uint32_t width;   // logical pixels; a resizable editor's first size
  uint32_t height;  // logical pixels
  std::string_view title;
  bool redraw_every_frame = false;
  bool names_preferred_api = true;                        // get_preferred_api answers "x11"
  std::optional<GuiSizeLimits> resizable = std::nullopt;  // none: a fixed size
};

// How a plug-in's editor window differs from the shared behaviour.
struct GuiBehaviour {
  bool keeps_embedded_window = false;  // a second set_parent keeps the open window
};

// The editor fields of a plug-in instance, guarded by lock.
template <typename Shared>
struct GuiFields {
  std::mutex lock;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> editor_visible = std::make_shared<std::atomic<bool>>(false);
  // The instance's one window, embedded or floating.
  std::unique_ptr<EditorWindow> window;
  bool created = false;
  bool floating = false;
  double host_scale = 0.0;  // set_scale's factor; 0: the system's
  double scale = 1.0;       // the scale of the sizes the host is told, fixed at create
  std::optional<uint32_t> transient_for;
  std::optional<std::string> title;
  // A resizable editor's size since the host's last set_size (logical
  // pixels); none: its first size.
  std::optional<std::pair<double, double>> size;

  // Closes the window (joining its thread) and drops the references.
  void release() {
    window.reset();
    shared.reset();
  }
  // The instance goes: the window closes and its thread is joined.
  void close_all() {
    std::unique_ptr<EditorWindow> closing;
    {
      std::lock_guard g(lock);
      closing = std::move(window);
      shared.reset();
    }
    closing.reset();
  }
};

inline bool is_x11_api(const char* api) { return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// W is the plug-in's wrapper: instance_of(plugin) with `gui` and `shared`,
// gui_info() and key().
template <typename W>
struct GuiExtension {
  // An editor can open: the window shell is installed.
  static bool editor_can_open() { return editor_windows_available(); }

  using Gui = GuiFields<typename W::Shared>;

  // The scale the host is told sizes in: fixed while an editor is created,
  // else the host's or the system's (gui lock held).
  static double size_scale(const Gui& gui) { return gui.created ? gui.scale : opening_scale(gui); }

  // The scale a window would open at now: the host's or the system's, held
  // to what lets the editor and a host's frame around it fit the screen
  // (gui lock held).
  static double opening_scale(const Gui& gui) { return opening_scale(gui, gui.host_scale); }
  static double opening_scale(const Gui& gui, double host_scale) {
    const double scale = host_scale > 0.0 ? host_scale : system_scale_factor();
    const auto [w, h] = logical_size(gui);
    return fitted_scale(scale, w, h, screen_size());
  }

  // The editor's logical size: a resizable editor's last set size, else its
  // own (gui lock held).
  static std::pair<double, double> logical_size(const Gui& gui) {
    if (W::gui_info().resizable && gui.size) return *gui.size;
    return {static_cast<double>(W::gui_info().width), static_cast<double>(W::gui_info().height)};
  }

  // The physical size of the editor at `scale`.
  static void physical_size(const Gui& gui, double scale, uint32_t& width, uint32_t& height) {
    const auto [w, h] = logical_size(gui);
    width = physical_window_length(w, scale);
    height = physical_window_length(h, scale);
  }

  // The window opens at the scale the host was told its size in, at the
  // editor's current size (gui lock held).
  static EditorLaunch make_launch(const Gui& gui, const std::shared_ptr<typename W::Shared>& shared) {
    const GuiInfo& info = W::gui_info();
    EditorLaunch launch;
    launch.settings.options.title = std::string(info.title);
    std::tie(launch.settings.options.width, launch.settings.options.height) = logical_size(gui);
    if (info.resizable) {
      launch.settings.options.min_width = info.resizable->min_width;
      launch.settings.options.min_height = info.resizable->min_height;
      launch.settings.options.max_width = info.resizable->max_width;
      launch.settings.options.max_height = info.resizable->max_height;
    }
    launch.settings.options.scale = WindowScalePolicy::ScaleFactor;
    launch.settings.options.scale_factor = gui.scale;
    launch.settings.modifier_keys_only = false;
    launch.settings.redraw_every_frame = info.redraw_every_frame;
    launch.shared = shared;
    launch.refresh_flag = new_open_flag();
    launch.plugin_key = std::string(W::key());
    return launch;
  }

  static bool is_api_supported(const clap_plugin_t*, const char* api, bool) { return is_x11_api(api); }

  static bool get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    if (!W::gui_info().names_preferred_api) return false;
    if (api == nullptr || is_floating == nullptr) return false;
    *api = CLAP_WINDOW_API_X11;
    *is_floating = false;
    return true;
  }

  static bool create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.create");
    if (plugin == nullptr || api == nullptr) return false;
    auto* self = W::instance_of(plugin);
    if (!is_x11_api(api)) return false;
    // No editor without the libraries it draws with: the host hears why, and
    // no editor code runs.
    if (Result<void> libraries = editor_libraries(); !libraries) {
      emit_log(&W::notifier_of(*self->shared), "orvane_framework::gui", LogLevel::Error, "The editor cannot open",
               {{"reason", libraries.error()}});
      return false;
    }
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    gui.window.reset();  // a create without destroy: the old window goes
    gui.created = true;
    gui.floating = is_floating;
    gui.shared = self->shared;
    gui.scale = opening_scale(gui);
    gui.transient_for.reset();
    gui.title.reset();
    W::notifier_of(*self->shared).enable_gui_closed();
    return true;
  }

  static void destroy(const clap_plugin_t* plugin) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.destroy");
    if (plugin == nullptr) return;
    auto* self = W::instance_of(plugin);
    {
      std::lock_guard lock(self->gui.lock);
      self->gui.created = false;
      self->gui.floating = false;
      self->gui.editor_visible->store(false);
      self->gui.release();  // closes the window, floating or embedded, and joins its thread
    }
    W::editor_destroyed(*self->shared);
    // A drag the editor could not finish must not block host automation.
    if constexpr (requires { self->shared->params; }) end_editor_gestures(self->shared->params);
    W::notifier_of(*self->shared).disable_gui_closed();
  }

  // The host's scale for the sizes it is told and the window (X11 sizes are
  // physical), held like the system's to what fits the screen: a host that
  // calls set_scale after create and then get_size hears the fitted size.
  // Taken while no window is open; an open window keeps its size.
  static bool set_scale(const clap_plugin_t* plugin, double scale) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.set_scale");
    if (plugin == nullptr || !std::isfinite(scale) || scale < 0.25 || scale > 8.0) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    Gui& gui = self->gui;
    if (gui.window != nullptr && gui.window->running()) return opening_scale(gui, scale) == gui.scale;
    gui.host_scale = scale;
    if (gui.created) gui.scale = opening_scale(gui);
    return true;
  }

  static bool get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.get_size");
    if (plugin == nullptr || width == nullptr || height == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    physical_size(self->gui, size_scale(self->gui), *width, *height);
    return true;
  }

  // A fixed size: the closest usable size to any is that size, and a host's
  // set_size is taken only when it asks for it. A resizable editor takes
  // any size within its limits, in either direction.
  static bool can_resize(const clap_plugin_t*) { return W::gui_info().resizable.has_value(); }

  static bool get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    const GuiInfo& info = W::gui_info();
    if (!info.resizable || hints == nullptr) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = false;
    hints->aspect_ratio_width = info.width;
    hints->aspect_ratio_height = info.height;
    return true;
  }

  // The usable size closest to width x height: a resizable editor's limits
  // at the scale the host is told sizes in (gui lock held).
  static void clamp_to_limits(const Gui& gui, uint32_t& width, uint32_t& height) {
    const GuiSizeLimits& limits = *W::gui_info().resizable;
    const double scale = size_scale(gui);
    width = std::clamp(width, physical_window_length(limits.min_width, scale),
                       physical_window_length(limits.max_width, scale));
    height = std::clamp(height, physical_window_length(limits.min_height, scale),
                        physical_window_length(limits.max_height, scale));
  }

  static bool adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.adjust_size");
    if (!W::gui_info().resizable) return get_size(plugin, width, height);
    if (plugin == nullptr || width == nullptr || height == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    clamp_to_limits(self->gui, *width, *height);
    return true;
  }

  static bool set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.set_size");
    if (!W::gui_info().resizable) {
      uint32_t w = 0, h = 0;
      return get_size(plugin, &w, &h) && w == width && h == height;
    }
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    Gui& gui = self->gui;
    uint32_t w = width, h = height;
    clamp_to_limits(gui, w, h);
    if (w != width || h != height) return false;  // outside the limits: adjust_size first
    const double scale = size_scale(gui);
    gui.size = std::pair(static_cast<double>(width) / scale, static_cast<double>(height) / scale);
    // The window thread takes the new size at its next pass.
    if (gui.window != nullptr && gui.window->running()) gui.window->set_size(width, height);
    return true;
  }

  static bool set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.set_parent");
    if (plugin == nullptr || window == nullptr || !is_x11_api(window->api)) return false;
    const auto parent = static_cast<uint32_t>(window->x11);
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    // A floating editor has no parent (its owner comes with set_transient).
    if (!gui.created || gui.floating) return false;
    if (W::gui_behaviour().keeps_embedded_window && gui.window != nullptr && gui.window->running()) return true;
    EditorLaunch launch = make_launch(gui, self->shared);
    const SharedFlag refresh_flag = launch.refresh_flag;
    auto opened = open_parented_window(std::move(launch), parent);
    if (!opened) return false;
    // The new window is open before the old one closes.
    std::unique_ptr<EditorWindow> old = std::move(gui.window);
    gui.window = std::move(*opened);
    old.reset();
    gui.editor_visible->store(true);
    W::editor_opened(*self->shared, refresh_flag);
    return true;
  }

  static bool set_transient(const clap_plugin_t* plugin, const clap_window_t* window) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.set_transient");
    if (plugin == nullptr || window == nullptr || !is_x11_api(window->api)) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    if (!gui.created || !gui.floating) return false;
    gui.transient_for = static_cast<uint32_t>(window->x11);
    if (gui.window != nullptr) gui.window->set_transient_for(*gui.transient_for);
    return true;
  }

  static void suggest_title(const clap_plugin_t* plugin, const char* title) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.suggest_title");
    if (plugin == nullptr || title == nullptr) return;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    if (!gui.created || !gui.floating) return;
    // Held to a sane length: it only names a window.
    std::string text(title, ::strnlen(title, 1024));
    if (gui.window != nullptr) gui.window->set_title(text);
    gui.title = std::move(text);
  }

  static bool show(const clap_plugin_t* plugin) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.show");
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    if (!gui.created) return false;
    if (gui.window != nullptr && gui.window->running()) {
      gui.window->set_visible(true);
      gui.editor_visible->store(true);
      return true;
    }
    // An embedded editor's window comes with set_parent.
    if (!gui.floating) return false;
    if (gui.shared == nullptr) return false;
    gui.window.reset();  // closed by its user: its thread is ending
    EditorLaunch launch = make_launch(gui, gui.shared);
    if (gui.title) launch.settings.options.title = *gui.title;
    launch.transient_for = gui.transient_for;
    const SharedFlag refresh_flag = launch.refresh_flag;
    // The user closing the window is what the host hears of through
    // gui.closed, once per window; the instance's shared state outlives the
    // window, whose thread is joined before the instance goes.
    auto visible = gui.editor_visible;
    HostNotifier* notifier = &W::notifier_of(*gui.shared);
    auto opened = open_floating_window(std::move(launch), [visible, notifier] {
      visible->store(false);
      notifier->post(HostNotifier::kGuiClosed);
    });
    if (!opened) return false;
    gui.window = std::move(*opened);
    gui.editor_visible->store(true);
    W::editor_opened(*gui.shared, refresh_flag);
    return true;
  }

  static bool hide(const clap_plugin_t* plugin) {
    if (plugin != nullptr) W::threads_of(plugin).expect_main("clap_plugin_gui.hide");
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    {
      std::lock_guard lock(self->gui.lock);
      GuiFields<typename W::Shared>& gui = self->gui;
      if (!gui.created) return false;
      if (gui.window != nullptr) gui.window->set_visible(false);
      gui.editor_visible->store(false);
    }
    W::editor_hidden(*self->shared);
    return true;
  }

  static constexpr clap_plugin_gui_t table = {
      guarded<is_api_supported>,
      guarded<get_preferred_api>,
      guarded<create>,
      guarded<destroy>,
      guarded<set_scale>,
      guarded<get_size>,
      guarded<can_resize>,
      guarded<get_resize_hints>,
      guarded<adjust_size>,
      guarded<set_size>,
      guarded<set_parent>,
      guarded<set_transient>,
      guarded<suggest_title>,
      guarded<show>,
      guarded<hide>,
  };
};

}  // namespace orvane
