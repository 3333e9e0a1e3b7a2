// The "clap.gui" extension: X11 only, embedded by preference, fixed sizes.
//
// The host drives it on its main thread; create, destroy, set_parent, show and
// hide serialise on the instance's gui lock. An embedded editor opens a child
// window of the host's window through the window shell; plug-ins whose editor
// only ever floats keep a reference to their shared state and open nothing
// here.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "clap/clap.h"
#include "common/framework/guarded.h"
#include "common/framework/host_notifier.h"
#include "common/framework/param_store.h"
#include "common/framework/window_shell.h"

namespace orvane {

enum class EditorMode : uint8_t {
  Embedded,       // set_parent opens a child window of the host's window
  ReferenceOnly,  // set_parent keeps a reference; the editor only floats
};

struct GuiInfo {
  uint32_t width;   // logical pixels
  uint32_t height;  // logical pixels
  std::string_view title;
  EditorMode mode = EditorMode::Embedded;
  bool redraw_every_frame = false;
  bool hide_calls_closed = false;     // hide tells the host the editor was closed
  bool names_preferred_api = true;    // get_preferred_api answers "x11"
};

// The editor fields of a plug-in instance, guarded by lock.
template <typename Shared>
struct GuiFields {
  std::mutex lock;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> editor_visible = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<EditorWindow> window;
  bool created = false;
  bool floating = false;

  // Closes an open window (joining its thread) and drops the references.
  void release() {
    window.reset();
    shared.reset();
  }
};

inline bool is_x11_api(const char* api) { return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// W is the plug-in's wrapper: instance_of(plugin) with `gui` and `shared`,
// gui_info() and key().
template <typename W>
struct GuiExtension {
  // An editor can open: embedded editors need the window shell's opener;
  // editors that only float need floating windows, which the shell does not
  // offer yet.
  static bool editor_can_open() { return W::gui_info().mode == EditorMode::Embedded && editor_windows_available(); }

  static bool is_api_supported(const clap_plugin_t*, const char* api, bool) { return is_x11_api(api); }

  static bool get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    if (!W::gui_info().names_preferred_api) return false;
    if (api == nullptr || is_floating == nullptr) return false;
    *api = CLAP_WINDOW_API_X11;
    *is_floating = false;
    return true;
  }

  static bool create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    if (plugin == nullptr || api == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    if (!is_x11_api(api)) return false;
    self->gui.created = true;
    self->gui.floating = is_floating;
    self->gui.shared = self->shared;
    self->shared->params.notifier.enable_gui_closed();
    return true;
  }

  static void destroy(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return;
    auto* self = W::instance_of(plugin);
    {
      std::lock_guard lock(self->gui.lock);
      self->gui.created = false;
      self->gui.floating = false;
      self->gui.release();
    }
    W::editor_destroyed(*self->shared);
    ParamStore& store = self->shared->params;
    // A drag the editor could not finish must not block host automation.
    end_editor_gestures(store);
    store.notifier.disable_gui_closed();
  }

  static bool set_scale(const clap_plugin_t*, double) { return false; }

  static bool get_size(const clap_plugin_t*, uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return false;
    *width = W::gui_info().width;
    *height = W::gui_info().height;
    return true;
  }

  static bool can_resize(const clap_plugin_t*) { return false; }
  static bool get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
  static bool adjust_size(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }
  static bool set_size(const clap_plugin_t*, uint32_t, uint32_t) { return false; }

  static bool set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    if (plugin == nullptr || window == nullptr || !is_x11_api(window->api)) return false;
    const auto parent = static_cast<uint32_t>(window->x11);
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    if (!self->gui.created) return false;
    const GuiInfo& info = W::gui_info();
    if (self->gui.floating || info.mode == EditorMode::ReferenceOnly) {
      self->gui.shared = self->shared;
      return true;
    }
    ShellWindowSettings settings;
    settings.options.title = std::string(info.title);
    settings.options.width = info.width;
    settings.options.height = info.height;
    settings.options.scale = WindowScalePolicy::SystemScaleFactor;
    settings.modifier_keys_only = false;
    settings.redraw_every_frame = info.redraw_every_frame;
    auto opened = open_parented_window(settings, parent, self->shared, W::key());
    if (!opened) return false;
    // The new window is open before the old one closes.
    std::unique_ptr<EditorWindow> old = std::move(self->gui.window);
    self->gui.window = std::move(*opened);
    old.reset();
    W::editor_opened(*self->shared);
    return true;
  }

  static bool set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
  static void suggest_title(const clap_plugin_t*, const char*) {}

  // Floating windows come with the floating window shell; until then there is
  // nothing to show.
  static bool show(const clap_plugin_t*) { return false; }

  static bool hide(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    std::lock_guard lock(self->gui.lock);
    if (W::gui_info().hide_calls_closed) self->shared->params.notifier.post(HostNotifier::kGuiClosed);
    if (self->gui.floating) self->gui.editor_visible->store(false);
    W::editor_hidden(*self->shared);
    return true;
  }

  static constexpr clap_plugin_gui_t table = {
      guarded<is_api_supported>, guarded<get_preferred_api>, guarded<create>,      guarded<destroy>,
      guarded<set_scale>,        guarded<get_size>,          guarded<can_resize>,  guarded<get_resize_hints>,
      guarded<adjust_size>,      guarded<set_size>,          guarded<set_parent>,  guarded<set_transient>,
      guarded<suggest_title>,    guarded<show>,              guarded<hide>,
  };
};

}  // namespace orvane
