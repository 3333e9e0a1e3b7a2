// The "clap.gui" extension: X11 only, embedded by preference, fixed sizes.
//
// The host drives it on its main thread; create, destroy, set_parent, show and
// hide serialise on the instance's gui lock. An embedded editor opens a child
// window of the host's window through the window shell; plug-ins whose editor
// only ever floats keep a reference to their shared state and open nothing
// there. A floating editor (show) lives until the user closes it or the
// instance goes; hide and destroy leave it open.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// How a plug-in's show and hide differ from the shared ones.
struct GuiBehaviour {
  bool own_show = false;               // its show comes with its own editor: the shared one answers false
  bool show_opens_every_call = false;  // every floating show opens another window
  bool keeps_embedded_window = false;  // a second set_parent keeps the open window
  bool hide_closes_window = false;     // hide closes an embedded window; tells the host only when floating
};

// The editor fields of a plug-in instance, guarded by lock.
template <typename Shared>
struct GuiFields {
  std::mutex lock;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> editor_visible = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<EditorWindow> window;
  // Floating windows shown by this instance; they outlive hide and destroy.
  std::vector<std::unique_ptr<EditorWindow>> floating_windows;
  bool created = false;
  bool floating = false;

  // Closes an open embedded window (joining its thread) and drops the
  // references.
  void release() {
    window.reset();
    shared.reset();
  }
  // The instance goes: every window closes and its thread is joined.
  void close_all() {
    std::vector<std::unique_ptr<EditorWindow>> closing;
    std::unique_ptr<EditorWindow> embedded;
    {
      std::lock_guard g(lock);
      closing.swap(floating_windows);
      embedded = std::move(window);
      shared.reset();
    }
    embedded.reset();
    closing.clear();
  }
};

inline bool is_x11_api(const char* api) { return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// W is the plug-in's wrapper: instance_of(plugin) with `gui` and `shared`,
// gui_info() and key().
template <typename W>
struct GuiExtension {
  // An editor can open: embedded editors need the window shell's opener,
  // editors that only float its floating windows.
  static bool editor_can_open() {
    return W::gui_info().mode == EditorMode::Embedded ? editor_windows_available() : floating_windows_available();
  }

  static EditorLaunch make_launch(const std::shared_ptr<typename W::Shared>& shared) {
    const GuiInfo& info = W::gui_info();
    EditorLaunch launch;
    launch.settings.options.title = std::string(info.title);
    launch.settings.options.width = info.width;
    launch.settings.options.height = info.height;
    launch.settings.options.scale = WindowScalePolicy::SystemScaleFactor;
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
    if (W::gui_behaviour().keeps_embedded_window && self->gui.window != nullptr) return true;
    EditorLaunch launch = make_launch(self->shared);
    const SharedFlag refresh_flag = launch.refresh_flag;
    auto opened = open_parented_window(std::move(launch), parent);
    if (!opened) return false;
    // The new window is open before the old one closes.
    std::unique_ptr<EditorWindow> old = std::move(self->gui.window);
    self->gui.window = std::move(*opened);
    old.reset();
    W::editor_opened(*self->shared, refresh_flag);
    return true;
  }

  static bool set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
  static void suggest_title(const clap_plugin_t*, const char*) {}

  static bool show(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    constexpr GuiBehaviour behaviour = W::gui_behaviour();
    if constexpr (behaviour.own_show) return false;
    std::lock_guard lock(self->gui.lock);
    GuiFields<typename W::Shared>& gui = self->gui;
    if (!gui.created) return false;
    // An embedded editor is opened by set_parent.
    if (!gui.floating) return behaviour.show_opens_every_call ? gui.window != nullptr : true;
    if constexpr (behaviour.show_opens_every_call) {
      if (gui.window != nullptr) return true;
      gui.editor_visible->store(true);
    } else {
      // A window is open or being opened.
      if (gui.editor_visible->exchange(true)) return true;
    }
    if (gui.shared == nullptr) {
      gui.editor_visible->store(false);
      return false;
    }
    std::erase_if(gui.floating_windows, [](const std::unique_ptr<EditorWindow>& w) { return !w->running(); });
    EditorLaunch launch = make_launch(gui.shared);
    const SharedFlag refresh_flag = launch.refresh_flag;
    auto visible = gui.editor_visible;
    auto opened = open_floating_window(std::move(launch), [visible] { visible->store(false); });
    if (!opened) {
      gui.editor_visible->store(false);
      return false;
    }
    gui.floating_windows.push_back(std::move(*opened));
    W::editor_opened(*gui.shared, refresh_flag);
    return true;
  }

  static bool hide(const clap_plugin_t* plugin) {
    if (plugin == nullptr) return false;
    auto* self = W::instance_of(plugin);
    {
      std::lock_guard lock(self->gui.lock);
      if constexpr (W::gui_behaviour().hide_closes_window) {
        if (self->gui.floating) {
          // The floating window stays open; the host hears that it was hidden.
          self->gui.editor_visible->store(false);
          self->shared->params.notifier.post(HostNotifier::kGuiClosed);
        } else {
          self->gui.window.reset();  // joins the window thread under the lock, as destroy does
        }
      } else {
        if (W::gui_info().hide_calls_closed) self->shared->params.notifier.post(HostNotifier::kGuiClosed);
        if (self->gui.floating) self->gui.editor_visible->store(false);
      }
    }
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
