// One effect editor in a headless window of its size: pointer events into
// the real view (each published message applied and the view rebuilt, as the
// runtime does), the texts the frame shows, what the next parameter flush
// would send to the host, and the window's pixels against a reviewed picture.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/framework/params_ext.h"
#include "common/framework/value_text.h"
#include "host/event_queues.h"
#include "support/pictures.h"
#include "ui/compositor.h"
#include "ui/user_interface.h"
#include "support/preset_home.h"

#ifndef ORVANE_GOLDEN_DIR
#error "ORVANE_GOLDEN_DIR must name the directory of the pictures"
#endif

namespace orvane::testeditor {

namespace fs = std::filesystem;
namespace in = ui::input;

using testsupport::PresetHome;

// A text the frame shows and where.
struct ShownText {
  std::string text;
  ui::Rectangle bounds;
};

// What a parameter flush would send now, as "b7 v7=3.74 e7".
inline std::string drain(ParamStore& store) {
  testhost::OutputQueue out;
  push_pending_param_events(store, clap::OutputEvents(out.clap()));
  std::string trace;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!trace.empty()) trace += ' ';
    const clap_event_header_t& h = out.header(i);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) trace += "b" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_GESTURE_END) trace += "e" + std::to_string(out.gesture(i)->param_id);
    if (h.type == CLAP_EVENT_PARAM_VALUE)
      trace += "v" + std::to_string(out.param_value(i)->param_id) + "=" + format_number(out.param_value(i)->value, 2);
  }
  return trace;
}

template <typename Editor, typename Shared>
struct HeadlessEditor {
  using Message = typename Editor::Message;

  PresetHome home;
  ui::Size size;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Editor editor{shared};
  ui::Renderer renderer;
  ui::Clipboard clipboard;
  std::optional<ui::UiTree<Message>> tree;

  HeadlessEditor(const std::string& tag, ui::Size window) : home(tag), size(window) {
    renderer.set_default_text_size(16);
    rebuild();
  }

  void rebuild() {
    ui::UiCache cache = tree ? std::move(*tree).into_cache() : ui::UiCache{};
    tree.emplace(ui::UiTree<Message>::build(editor.view(), size, std::move(cache), renderer));
  }
  // Applies a message as the runtime does: update, then a rebuilt view.
  void apply(Message m) {
    editor.update(std::move(m));
    rebuild();
  }
  // One event at (x, y); returns the messages it made, applied.
  std::vector<Message> send(ui::Event e, float x, float y) {
    std::vector<Message> out;
    std::vector<ui::Status> statuses;
    tree->update(std::span<const ui::Event>(&e, 1), ui::Cursor::available({x, y}), renderer, clipboard, out, statuses);
    for (const Message& m : out) editor.update(m);
    rebuild();
    return out;
  }
  std::vector<Message> press(float x, float y) {
    return send(in::ButtonPressed{{ui::Button::Kind::Left, 0}, {}}, x, y);
  }
  std::vector<Message> release(float x, float y) { return send(in::ButtonReleased{{ui::Button::Kind::Left, 0}}, x, y); }
  std::vector<Message> move(float x, float y) { return send(in::CursorMoved{x, y}, x, y); }
  std::vector<Message> click(ui::Point p) {
    move(p.x, p.y);
    std::vector<Message> out = press(p.x, p.y);
    for (Message& m : release(p.x, p.y)) out.push_back(std::move(m));
    return out;
  }

  std::string drain() { return testeditor::drain(shared->params); }

  // Every text the frame shows (the open list's menu included), in drawing order.
  std::vector<ShownText> texts() {
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    std::vector<ShownText> out;
    const ui::RecordedFrame& f = renderer.frame();
    for (const ui::Primitive& p : f.primitives)
      if (const auto* t = std::get_if<ui::TextPrimitive>(&p)) out.push_back({std::string(f.text(*t)), t->bounds});
    return out;
  }
  // The centre of the first text reading `s`, if the frame shows it.
  std::optional<ui::Point> find_text(const std::string& s) {
    for (const ShownText& t : texts())
      if (t.text == s) return ui::Point{t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2};
    return std::nullopt;
  }
  // The centre of the knob under the label `s` (label, knob and value text
  // stack in one cell: the knob's middle is 2 + 20.5 px below the label).
  std::optional<ui::Point> knob_under(const std::string& label) {
    for (const ShownText& t : texts())
      if (t.text == label) return ui::Point{t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height + 22.5f};
    return std::nullopt;
  }

  // The window's pixels at `scale`.
  cairo_surface_t* render(float scale) {
    const ui::Theme theme = ui::Theme::editor();
    tree->draw(renderer, theme, ui::Style{theme.palette.text}, ui::Cursor::unavailable());
    return testsupport::present_picture(renderer, size, scale);
  }
};

// The picture `name`_x<scale>.png against what `draw` renders: every channel
// within 2/255 on 99.5 % of the pixels. ORVANE_UPDATE_GOLDENS=1 writes the
// pictures instead (to be looked at before they are committed).
inline void expect_matches_golden(cairo_surface_t* drawn, const std::string& name, int scale) {
  testsupport::expect_picture_matches(drawn,
                                      fs::path(ORVANE_GOLDEN_DIR) / (name + "_x" + std::to_string(scale) + ".png"));
}

// The editor's window at scales 1 and 2 against its pictures.
template <typename Window>
void expect_window_matches_goldens(Window& w, const std::string& name) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    cairo_surface_t* drawn = w.render(static_cast<float>(scale));
    expect_matches_golden(drawn, name, scale);
    cairo_surface_destroy(drawn);
  }
}

}  // namespace orvane::testeditor
