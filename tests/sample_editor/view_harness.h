// The sample editor's view in a headless window (editor/headless_window.h):
// its state driven as its window drives it (support.h), the messages the
// last event published, and the quads the frame draws.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "editor/headless_window.h"
#include "support.h"

namespace orvane::sample_editor::test {

namespace in = ui::input;

using testsupport::expect_goldens;

// The state and switches the view is built from, ahead of its window.
struct SampleEditorParts {
  Driver driver;
  ViewSwitches switches;
};

struct ViewHarness : SampleEditorParts, testsupport::HeadlessWindow<Message> {
  using Window = testsupport::HeadlessWindow<Message>;
  std::vector<Message> published;  // by the last event

  ViewHarness()
      : Window(
            ui::Size{1000, 420}, [this] { return sample_editor_view(driver.state, switches); },
            [this](Message m) { driver.send(std::move(m)); }) {}
  State& state() { return driver.state; }
  void send(Message m) { apply(std::move(m)); }
  void event(ui::Event e, float x, float y) { published = Window::send(std::move(e), x, y); }
  void move(float x, float y) { published = Window::move(x, y); }
  void press(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) {
    move(x, y);
    published = Window::press(x, y, b);
  }
  void release(float x, float y, ui::Button::Kind b = ui::Button::Kind::Left) { published = Window::release(x, y, b); }
  void modifiers(ui::ModifierSet m, float x, float y) { event(in::ModifiersChanged{m}, x, y); }

  // The bounds of every quad drawn with this background.
  std::vector<ui::Rectangle> quads(ui::Color background) {
    std::vector<ui::Rectangle> out;
    for (const ui::Primitive& p : draw().primitives)
      if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background == background) out.push_back(q->bounds);
    return out;
  }
};

}  // namespace orvane::sample_editor::test
