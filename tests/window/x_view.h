// The window tests' own client of the X server (reading windows, pixels and
// properties, sending what a window manager or a user would), and opening a
// plug-in's editor through its gui extension.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/test_host.h"

namespace orvane::window::testing {

class XView {
 public:
  explicit XView(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_) == 0) root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~XView() { xcb_disconnect(conn_); }
  bool ok() const { return xcb_connection_has_error(conn_) == 0; }
  xcb_connection_t* conn() const { return conn_; }
  uint32_t root() const { return root_; }

  void set_resources(const std::string& text) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    sync();
  }
  // A mapped window on a white background, as a host's window.
  uint32_t new_window(uint32_t parent, uint16_t w, uint16_t h, bool override_redirect = false) {
    const uint32_t id = xcb_generate_id(conn_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    const uint32_t values[2] = {screen->white_pixel, override_redirect ? 1u : 0u};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn_, id);
    sync();
    return id;
  }
  uint32_t new_parent(uint16_t w, uint16_t h) { return new_window(root_, w, h); }
  void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  std::vector<uint32_t> children(uint32_t window) {
    std::vector<uint32_t> out;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (r == nullptr) return out;
    const xcb_window_t* c = xcb_query_tree_children(r);
    out.assign(c, c + xcb_query_tree_children_length(r));
    free(r);
    return out;
  }
  // The colour of one pixel of `window` as 0xRRGGBB (none when unreadable).
  std::optional<uint32_t> pixel(uint32_t window, int16_t x, int16_t y) {
    auto* r =
        xcb_get_image_reply(conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
    if (r == nullptr) return std::nullopt;
    std::optional<uint32_t> out;
    if (xcb_get_image_data_length(r) >= 4) {
      uint32_t v;
      std::memcpy(&v, xcb_get_image_data(r), 4);
      out = v & 0xffffffu;
    }
    free(r);
    return out;
  }
  std::string name(uint32_t window) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
    if (r == nullptr) return {};
    std::string out(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return out;
  }
  // A property's bytes (any type), empty when it is not set.
  std::string property(uint32_t window, uint32_t property) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (r == nullptr) return {};
    std::string out(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<size_t>(xcb_get_property_value_length(r)));  // in bytes
    free(r);
    return out;
  }
  // The window a top-level window is transient for (0: none).
  uint32_t transient_for(uint32_t window) {
    const std::string v = property(window, XCB_ATOM_WM_TRANSIENT_FOR);
    uint32_t owner = 0;
    if (v.size() == 4) memcpy(&owner, v.data(), 4);
    return owner;
  }
  // _NET_WM_NAME, the UTF-8 title.
  std::string utf8_name(uint32_t window) { return property(window, atom("_NET_WM_NAME")); }
  // The windows under `parent` titled `title`.
  std::vector<uint32_t> titled(uint32_t parent, const std::string& title) {
    std::vector<uint32_t> out;
    for (uint32_t w : children(parent))
      if (name(w) == title) out.push_back(w);
    return out;
  }
  std::pair<int, int> size(uint32_t window) {
    xcb_get_geometry_reply_t* r = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    if (r == nullptr) return {0, 0};
    std::pair<int, int> s{r->width, r->height};
    free(r);
    return s;
  }
  bool viewable(uint32_t window) {
    auto* r = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
    const bool v = r != nullptr && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return v;
  }
  uint32_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, strlen(name), name), nullptr);
    const uint32_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  std::vector<uint32_t> protocols(uint32_t window) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 16), nullptr);
    if (r == nullptr) return out;
    const auto* a = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(a, a + xcb_get_property_value_length(r) / 4);
    free(r);
    return out;
  }
  void send_delete(uint32_t window) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    sync();
  }
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, x, y, 0);
    sync();
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  uint32_t root_ = 0;
};

// Creates and initialises an instance of `key` with its editor created.
inline std::unique_ptr<testhost::Instance> open_editor(testhost::Module& module, testhost::Host& host,
                                                       std::string_view key, bool floating) {
  auto inst = testhost::Instance::create(module, host, "com.orvane." + std::string(key));
  if (inst == nullptr || !inst->init() || inst->gui() == nullptr ||
      !inst->gui()->create(inst->plugin(), "x11", floating)) {
    ADD_FAILURE() << "could not create the editor of " << key;
    return nullptr;
  }
  return inst;
}

inline bool set_parent(testhost::Instance& inst, uint64_t parent) {
  const clap_window_t w{CLAP_WINDOW_API_X11, {.x11 = parent}};
  return inst.gui()->set_parent(inst.plugin(), &w);
}

}  // namespace orvane::window::testing
