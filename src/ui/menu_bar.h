// A menu bar: titles in a row, each opening a list of entries below it over
// everything else. A press on a title opens (or closes) its menu; choosing
// an entry (an entry publishing its message) or a press outside the open
// menu closes it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "ui/controls.h"

namespace orvane::ui {

// The menu-entry look: transparent until hovered, the weak primary
// brightened when hovered, the weak primary when pressed, rounded corners.
inline ButtonStyle menu_entry_style(const Theme& t, ControlStatus s) {
  const Color weak = t.extended.primary.weak.color;
  ButtonStyle b{Color::transparent(), t.extended.background.base.text,
                Border{Color::transparent(), 0.0f, Radius::all(6.0f)}};
  switch (s) {
    case ControlStatus::Hovered:
      b.background =
          Color{std::min(1.0f, weak.r * 1.2f), std::min(1.0f, weak.g * 1.2f), std::min(1.0f, weak.b * 1.2f), 1.0f};
      break;
    case ControlStatus::Pressed: b.background = weak; break;
    case ControlStatus::Disabled: b.background = Color{0.5f, 0.5f, 0.5f, 1.0f}; break;
    default: break;
  }
  return b;
}

struct MenuBarState {
  std::optional<size_t> open;
};

class MenuBarWidget : public AnyWidget {
 public:
  struct Menu {
    AnyElement title;
    std::vector<AnyElement> entries;
  };
  MenuBarWidget(MenuBarWidget&&) = default;
  MenuBarWidget& operator=(MenuBarWidget&&) = default;
  ~MenuBarWidget() override;
  explicit MenuBarWidget(std::vector<Menu> menus) {
    for (auto& m : menus) {
      titles_.push_back(std::move(m.title));
      lists_.push_back(std::move(m.entries));
    }
  }
  MenuBarWidget&& menu_width(float w) && { return menu_width_ = w, std::move(*this); }
  MenuBarWidget&& menu_padding(Padding p) && { return menu_padding_ = p, std::move(*this); }
  MenuBarWidget&& menu_spacing(float s) && { return menu_spacing_ = s, std::move(*this); }
  MenuBarWidget&& offset(float o) && { return offset_ = o, std::move(*this); }

  LengthSize size() const override { return {Length::fill(), Length::shrink()}; }
  Tag tag() const override { return Tag::of<MenuBarState>(); }
  std::any state() const override { return MenuBarState{}; }
  // Children: the titles, then every menu's entries.
  std::vector<Tree> children() const override {
    std::vector<Tree> v;
    for (const auto& t : titles_) v.push_back(make_tree(*t));
    for (const auto& l : lists_)
      for (const auto& e : l) v.push_back(make_tree(*e));
    return v;
  }
  void diff(Tree& tree) const override {
    if (tree.children.size() != count()) {
      tree.children = children();
      return;
    }
    size_t k = 0;
    for (const auto& t : titles_) diff_tree(tree.children[k++], *t);
    for (const auto& l : lists_)
      for (const auto& e : l) diff_tree(tree.children[k++], *e);
  }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    std::vector<FlexChild> kids;
    for (size_t i = 0; i < titles_.size(); ++i) {
      AnyWidget* w = titles_[i].get();
      Tree* t = &tree.children[i];
      kids.push_back(FlexChild{w->size(), [w, t, &renderer](const Limits& l) { return w->layout(*t, renderer, l); }});
    }
    return flex(Axis::Horizontal, limits, Length::fill(), Length::shrink(), Padding{}, 0.0f, Alignment::Start, kids);
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (size_t i = 0; i < titles_.size(); ++i)
      titles_[i]->draw(tree.children[i], renderer, theme, style, layout.child(i), cursor, viewport);
  }
  void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell, const Rectangle& viewport) override {
    auto& s = tree.state_as<MenuBarState>();
    for (size_t i = 0; i < titles_.size(); ++i) {
      const bool over = cursor.is_over(layout.child(i).bounds());
      titles_[i]->on_event(tree.children[i], event, layout.child(i), cursor, renderer, clipboard, shell, viewport);
      if (is_left_press(event) && over) {
        s.open = s.open == i ? std::nullopt : std::optional<size_t>(i);
        shell.capture_event();
        shell.request_redraw();
        return;
      }
      if (shell.is_event_captured()) return;
    }
  }
  MouseInteraction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const override {
    for (size_t i = 0; i < titles_.size(); ++i) {
      const auto m = titles_[i]->mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
      if (m != MouseInteraction::None) return m;
    }
    return MouseInteraction::None;
  }
  std::unique_ptr<AnyOverlay> open_overlay(Tree& tree, Layout layout, Renderer&, Vector translation) override {
    auto& s = tree.state_as<MenuBarState>();
    if (!s.open || *s.open >= titles_.size()) return nullptr;
    const Rectangle t = layout.child(*s.open).bounds();
    size_t first = titles_.size();
    for (size_t i = 0; i < *s.open; ++i) first += lists_[i].size();
    return std::make_unique<Open>(*this, s, tree, first, *s.open,
                                  Rectangle{t.x + translation.x, t.y + translation.y, t.width, t.height});
  }

 private:
  size_t count() const {
    size_t n = titles_.size();
    for (const auto& l : lists_) n += l.size();
    return n;
  }

  // The open menu: its entries in a column.
  class Open : public AnyOverlay {
   public:
    Open(MenuBarWidget& bar, MenuBarState& state, Tree& tree, size_t first, size_t menu, Rectangle title)
        : bar_(bar), state_(state), tree_(tree), first_(first), menu_(menu), title_(title) {}
    Node layout(Renderer& renderer, Size window) override {
      auto& entries = bar_.lists_[menu_];
      std::vector<FlexChild> kids;
      for (size_t i = 0; i < entries.size(); ++i) {
        AnyWidget* w = entries[i].get();
        Tree* t = &tree_.children[first_ + i];
        kids.push_back(FlexChild{w->size(), [w, t, &renderer](const Limits& l) { return w->layout(*t, renderer, l); }});
      }
      Node n = flex(Axis::Vertical, Limits::up_to(window), Length::fixed(bar_.menu_width_), Length::shrink(),
                    bar_.menu_padding_, bar_.menu_spacing_, Alignment::Start, kids);
      const Size s = n.size();
      const float x = std::max(0.0f, std::min(title_.x, window.width - s.width));
      float y = title_.y + title_.height + bar_.offset_;
      if (y + s.height > window.height) y = std::max(0.0f, window.height - s.height);
      n.move_to(Point{x, y});
      return n;
    }
    void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const override {
      const auto& e = theme.extended;
      renderer.fill_quad(
          Quad{layout.bounds(), e.background.base.color, Border{e.background.strong.color, 1.0f, Radius::all(6)}});
      auto& entries = bar_.lists_[menu_];
      const Rectangle viewport = layout.bounds();
      for (size_t i = 0; i < entries.size(); ++i)
        entries[i]->draw(tree_.children[first_ + i], renderer, theme, style, layout.child(i), cursor, viewport);
    }
    void on_event(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                  EventShell& shell) override {
      auto& entries = bar_.lists_[menu_];
      std::vector<AnyMessage> chosen;
      EventShell inner(chosen);
      const Rectangle viewport = layout.bounds();
      for (size_t i = entries.size(); i-- > 0;) {
        entries[i]->on_event(tree_.children[first_ + i], event, layout.child(i), cursor, renderer, clipboard, inner,
                             viewport);
        if (inner.is_event_captured()) break;
      }
      for (auto& m : chosen) shell.publish(std::move(m));
      if (inner.is_event_captured()) shell.capture_event();
      // The entries' own redraws (their hover looks) pass on.
      shell.request(inner.redraw_request());
      if (!chosen.empty()) {
        state_.open.reset();
        shell.request_redraw();
        return;
      }
      if (const auto* p = std::get_if<in::ButtonPressed>(&event)) {
        (void)p;
        const auto at = cursor.raw_position();
        // Outside the menu and its title: closed, and the press goes no
        // further. On the title, the bar itself toggles the menu.
        if (at && !layout.bounds().contains(*at) && !title_.contains(*at)) {
          state_.open.reset();
          shell.capture_event();
          shell.request_redraw();
        }
      }
    }
    MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const override {
      auto& entries = bar_.lists_[menu_];
      for (size_t i = 0; i < entries.size(); ++i) {
        const auto m = entries[i]->mouse_interaction(tree_.children[first_ + i], layout.child(i), cursor,
                                                     layout.bounds(), renderer);
        if (m != MouseInteraction::None) return m;
      }
      // Outside the menu the widgets below keep the pointer (the title under
      // it draws its hover look), as they do in the update.
      const auto p = cursor.raw_position();
      return p && layout.bounds().contains(*p) ? MouseInteraction::Idle : MouseInteraction::None;
    }

   private:
    MenuBarWidget& bar_;
    MenuBarState& state_;
    Tree& tree_;
    size_t first_, menu_;
    Rectangle title_;
  };

  std::vector<AnyElement> titles_;
  std::vector<std::vector<AnyElement>> lists_;
  float menu_width_ = 180.0f;
  Padding menu_padding_ = Padding::all(5.0f);
  float menu_spacing_ = 5.0f;
  float offset_ = 15.0f;
};

template <typename Message>
using MenuBar = MenuBarWidget;

}  // namespace orvane::ui
