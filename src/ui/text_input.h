// A one-line text input: the value is the view's, every edit publishes the
// whole new text; a caret and a selection, copy, cut and paste through the
// window's clipboard, focus by a press or by id. While focused it keeps the
// keys for itself, all but Escape, which gives up the focus and travels on
// to the listeners.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/interaction.h"

namespace orvane::ui {

struct TextInputState {
  FocusState focus;
  size_t caret = 0;        // a byte offset at a character boundary
  size_t anchor = 0;       // the other end of the selection (== caret: none)
  bool selecting = false;  // a drag that selects
  bool hovered = false;
};

class TextInputWidget : public AnyWidget {
 public:
  TextInputWidget(std::string placeholder, std::string value)
      : placeholder_(std::move(placeholder)), value_(std::move(value)) {}
  TextInputWidget(TextInputWidget&&) = default;
  TextInputWidget& operator=(TextInputWidget&&) = default;
  ~TextInputWidget() override;
  TextInputWidget&& id(Id i) && { return id_ = std::move(i), std::move(*this); }
  TextInputWidget&& on_input(std::function<AnyMessage(std::string)> f) && {
    return on_input_ = std::move(f), std::move(*this);
  }
  TextInputWidget&& on_submit(AnyMessage m) && { return on_submit_ = std::move(m), std::move(*this); }
  TextInputWidget&& width(Length l) && { return width_ = l, std::move(*this); }
  TextInputWidget&& padding(Padding p) && { return padding_ = p, std::move(*this); }
  TextInputWidget&& size(float s) && { return size_ = s, std::move(*this); }
  TextInputWidget&& line_height(float f) && { return line_height_ = f, std::move(*this); }

  LengthSize size() const override { return {width_, Length::shrink()}; }
  Tag tag() const override { return Tag::of<TextInputState>(); }
  std::any state() const override { return TextInputState{}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const float h = text_size(renderer) * line_height_ + padding_.vertical();
    auto& s = tree.state_as<TextInputState>();
    // The value may have changed under the state (a rebuild): stay inside it.
    s.caret = floor_boundary(std::min(s.caret, value_.size()));
    s.anchor = floor_boundary(std::min(s.anchor, value_.size()));
    return atomic(limits, width_, Length::fixed(h), Size{200.0f, h});
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const auto& s = tree.state_as<TextInputState>();
    const auto& e = theme.extended;
    const Rectangle b = layout.bounds();
    const bool hot = s.focus.focused || cursor.is_over(b);
    renderer.fill_quad(Quad{b, e.background.base.color,
                            Border{s.focus.focused ? e.primary.strong.color
                                   : hot           ? e.background.strong.color
                                                   : e.background.weak.color,
                                   1.0f, Radius::all(2)}});
    const Rectangle text = b.shrunk(padding_);
    const float size = text_size(renderer);
    const Rectangle clip = text.intersection(viewport);
    if (s.focus.focused && s.caret != s.anchor) {
      const float x0 = text.x + x_of(renderer, std::min(s.caret, s.anchor));
      const float x1 = text.x + x_of(renderer, std::max(s.caret, s.anchor));
      renderer.with_layer(clip, [&] {
        renderer.fill_quad(Quad{Rectangle{x0, text.y, x1 - x0, text.height}, e.primary.weak.color, {}});
      });
    }
    if (value_.empty()) {
      renderer.fill_text(placeholder_, text, size, line_height_, Font{}, TextAlign::Start, TextAlign::Center,
                         e.placeholder, clip);
    } else {
      renderer.fill_text(value_, text, size, line_height_, Font{}, TextAlign::Start, TextAlign::Center,
                         theme.palette.text, clip);
    }
    if (s.focus.focused) {
      const float x = text.x + x_of(renderer, s.caret);
      renderer.with_layer(clip, [&] {
        renderer.fill_quad(Quad{Rectangle{x, text.y, 1.0f, text.height}, theme.palette.text, {}});
      });
    }
  }
  void operate(Tree& tree, Layout, Renderer&, Operation& operation) override {
    std::any ref = &tree.state_as<TextInputState>().focus;
    operation.focusable(ref, id_ ? &*id_ : nullptr);
    std::any input = &tree.state_as<TextInputState>();
    operation.text_input(input, id_ ? &*id_ : nullptr);
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle&) override {
    auto& s = tree.state_as<TextInputState>();
    const Rectangle b = layout.bounds();
    // The border follows the pointer unless the focus already marks it.
    if (hover_changed(s.hovered, cursor, b) && !s.focus.focused) shell.request_redraw();
    if (is_left_press(event)) {
      if (auto p = cursor.position_over(b)) {
        s.focus.focused = true;
        s.caret = s.anchor = offset_at(renderer, p->x - b.shrunk(padding_).x);
        s.selecting = true;
        shell.capture_event();
        shell.request_redraw();
      } else if (s.focus.focused) {
        s.focus.focused = false;
        shell.request_redraw();
      }
      return;
    }
    if (const auto* m = std::get_if<in::CursorMoved>(&event); m && s.selecting) {
      s.caret = offset_at(renderer, m->x - b.shrunk(padding_).x);
      shell.capture_event();
      shell.request_redraw();
      return;
    }
    if (is_left_release(event) && s.selecting) {
      s.selecting = false;
      shell.capture_event();
      return;
    }
    if (!s.focus.focused) return;
    if (std::holds_alternative<in::KeyReleased>(event)) {
      shell.capture_event();
      return;
    }
    const auto* k = std::get_if<in::KeyPressed>(&event);
    if (!k) return;
    const auto* named = std::get_if<NamedKey>(&k->key);
    if (named && *named == NamedKey::Escape) {
      s.focus.focused = false;
      s.selecting = false;
      shell.request_redraw();
      return;  // not captured: Escape reaches the key listeners
    }
    shell.capture_event();
    shell.request_redraw();
    const bool ctrl = (k->modifiers & mods::kControl) != 0;
    const bool shift = (k->modifiers & mods::kShift) != 0;
    if (ctrl) {
      const auto* ch = std::get_if<std::string>(&k->key);
      const std::string c = ch ? lower(*ch) : std::string();
      if (c == "a") {
        s.anchor = 0;
        s.caret = value_.size();
      } else if (c == "c") {
        if (s.caret != s.anchor) clipboard.write(selected(s));
      } else if (c == "x") {
        if (s.caret != s.anchor) {
          clipboard.write(selected(s));
          replace_selection(s, "", shell);
        }
      } else if (c == "v") {
        if (auto pasted = clipboard.read()) replace_selection(s, one_line(*pasted), shell);
      }
      return;
    }
    if (named) {
      switch (*named) {
        case NamedKey::Enter:
          if (on_submit_) shell.publish(*on_submit_);
          return;
        case NamedKey::Backspace:
          if (s.caret == s.anchor && s.caret > 0) s.anchor = previous(s.caret);
          replace_selection(s, "", shell);
          return;
        case NamedKey::Delete:
          if (s.caret == s.anchor && s.caret < value_.size()) s.anchor = next(s.caret);
          replace_selection(s, "", shell);
          return;
        case NamedKey::ArrowLeft:
          move(s, s.caret != s.anchor && !shift ? std::min(s.caret, s.anchor) : previous(s.caret), shift);
          return;
        case NamedKey::ArrowRight:
          move(s, s.caret != s.anchor && !shift ? std::max(s.caret, s.anchor) : next(s.caret), shift);
          return;
        case NamedKey::Home: move(s, 0, shift); return;
        case NamedKey::End: move(s, value_.size(), shift); return;
        default: break;
      }
    }
    if (k->text && !k->text->empty() && static_cast<unsigned char>((*k->text)[0]) >= 0x20 && (*k->text)[0] != 0x7F) {
      replace_selection(s, *k->text, shell);
    }
  }
  MouseInteraction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rectangle&,
                                     Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? MouseInteraction::Text : MouseInteraction::None;
  }

  const std::string& value() const { return value_; }

 private:
  float text_size(Renderer& r) const { return size_.value_or(r.default_text_size()); }
  TextParams params(Renderer& r) const {
    TextParams p;
    p.size = text_size(r);
    p.line_height = line_height_;
    return p;
  }
  float x_of(Renderer& r, size_t offset) const {
    if (offset == 0) return 0.0f;
    return r.text().measure(std::string_view(value_).substr(0, offset), params(r)).width;
  }
  // The boundary nearest to `x` pixels from the text's left edge.
  size_t offset_at(Renderer& r, float x) const {
    size_t best = 0;
    float best_d = std::abs(x);
    for (size_t i = next(0); i <= value_.size() && i > 0; i = next(i)) {
      const float d = std::abs(x - x_of(r, i));
      if (d < best_d) best = i, best_d = d;
      if (i == value_.size()) break;
    }
    return best;
  }
  bool is_boundary(size_t i) const {
    return i == 0 || i >= value_.size() || (static_cast<unsigned char>(value_[i]) & 0xC0) != 0x80;
  }
  size_t floor_boundary(size_t i) const {
    while (!is_boundary(i)) --i;
    return i;
  }
  size_t previous(size_t i) const { return i == 0 ? 0 : floor_boundary(i - 1); }
  size_t next(size_t i) const {
    if (i >= value_.size()) return value_.size();
    ++i;
    while (!is_boundary(i)) ++i;
    return i;
  }
  void move(TextInputState& s, size_t to, bool extend) {
    s.caret = to;
    if (!extend) s.anchor = to;
  }
  std::string selected(const TextInputState& s) const {
    const size_t a = std::min(s.caret, s.anchor), b = std::max(s.caret, s.anchor);
    return value_.substr(a, b - a);
  }
  static std::string lower(std::string c) {
    for (auto& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return c;
  }
  // A pasted text on one line: line breaks and tabs become spaces.
  static std::string one_line(std::string t) {
    for (auto& ch : t)
      if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return t;
  }
  // Replaces the selection (or inserts at the caret) and publishes the whole
  // new text. The widget's own copy follows at once, so several keys in one
  // batch of events build on each other.
  void replace_selection(TextInputState& s, const std::string& with, EventShell& shell) {
    const size_t a = std::min(s.caret, s.anchor), b = std::max(s.caret, s.anchor);
    if (!on_input_ || (a == b && with.empty())) return;  // without on_input the input is read-only
    value_ = value_.substr(0, a) + with + value_.substr(b);
    s.caret = s.anchor = a + with.size();
    shell.publish(on_input_(value_));
  }

  std::optional<Id> id_;
  std::string placeholder_;
  std::string value_;
  std::function<AnyMessage(std::string)> on_input_;
  std::optional<AnyMessage> on_submit_;
  Length width_ = Length::fill();
  Padding padding_ = Padding::all(5.0f);
  std::optional<float> size_;
  float line_height_ = 1.3f;
};

// The typed builder of a text input.
template <typename Message>
class TextInput {
 public:
  using Erased = TextInputWidget;
  TextInput(std::string placeholder, std::string value) : w_(std::move(placeholder), std::move(value)) {}
  TextInput&& id(Id i) && { return std::move(w_).id(std::move(i)), std::move(*this); }
  TextInput&& on_input(std::function<Message(std::string)> f) && {
    return std::move(w_).on_input(erase_message(std::move(f))), std::move(*this);
  }
  TextInput&& on_submit(Message m) && {
    return std::move(w_).on_submit(AnyMessage::of<Message>(std::move(m))), std::move(*this);
  }
  TextInput&& width(Length l) && { return std::move(w_).width(l), std::move(*this); }
  TextInput&& padding(Padding p) && { return std::move(w_).padding(p), std::move(*this); }
  TextInput&& size(float s) && { return std::move(w_).size(s), std::move(*this); }
  TextInput&& line_height(float f) && { return std::move(w_).line_height(f), std::move(*this); }
  TextInputWidget&& into_erased() && { return std::move(w_); }

 private:
  TextInputWidget w_;
};

}  // namespace orvane::ui
