// The segmented selector: a pill-shaped strip of square cells, one per
// option, a dot in the selected cell and the selected option's name as a
// caption above or below. A press selects a cell; dragging with the button
// held selects each cell the cursor enters, each published once.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/base/numeric.h"
#include "ui/widget.h"
#include "widgets/common.h"
#include "widgets/leaf.h"
#include "widgets/palette.h"

namespace orvane::widgets {

enum class LabelPosition : uint8_t { Above, Below };

struct SegmentedSelectorState {
  std::optional<size_t> last_index;
  bool pressed = false;
};

struct SelectorGeometry {
  ui::Rectangle strip;    // n'·cell wide (one empty cell without options)
  ui::Rectangle caption;  // the caption's box
};

class SegmentedSelectorWidget : public LeafBase {
 public:
  SegmentedSelectorWidget(std::vector<std::string> labels, size_t selected,
                          std::function<ui::AnyMessage(size_t)> on_select)
      : LeafBase(ui::Length::shrink(), ui::Length::shrink()),
        labels_(std::move(labels)),
        selected_(selected),
        on_select_(std::move(on_select)) {}

  SegmentedSelectorWidget(SegmentedSelectorWidget&&) = default;
  SegmentedSelectorWidget& operator=(SegmentedSelectorWidget&&) = default;
  ~SegmentedSelectorWidget() override;
  SegmentedSelectorWidget&& label_position(LabelPosition p) && { return position_ = p, std::move(*this); }
  SegmentedSelectorWidget&& metrics(float text_size, float cell_size, float spacing, float label_width) && {
    text_size_ = text_size, cell_ = cell_size, spacing_ = spacing, label_width_ = label_width;
    return std::move(*this);
  }
  SegmentedSelectorWidget&& colors(ui::Color background, ui::Color dot, ui::Color text) && {
    background_ = background, dot_ = dot, text_color_ = text;
    return std::move(*this);
  }

  ui::Size intrinsic() const override {
    const float n = static_cast<float>(std::max<size_t>(labels_.size(), 1));
    return {std::max(n * cell_, label_width_), cell_ + caption_height() + spacing_};
  }
  SelectorGeometry geometry(ui::Point origin) const {
    const float n = static_cast<float>(std::max<size_t>(labels_.size(), 1));
    const float lh = caption_height();
    if (position_ == LabelPosition::Above) {
      return {{origin.x, origin.y + lh + spacing_, n * cell_, cell_}, {origin.x, origin.y, label_width_, lh}};
    }
    return {{origin.x, origin.y, n * cell_, cell_}, {origin.x, origin.y + cell_ + spacing_, label_width_, lh}};
  }
  // The cell under `p`, when it is on the strip.
  std::optional<size_t> cell_at(ui::Point origin, ui::Point p) const {
    const size_t n = labels_.size();
    if (n == 0) return std::nullopt;
    const ui::Rectangle strip = geometry(origin).strip;
    if (!(p.x >= strip.x && p.x < strip.x + static_cast<float>(n) * cell_ && p.y >= strip.y && p.y < strip.y + cell_)) {
      return std::nullopt;
    }
    const int64_t i = saturating_cast<int64_t>(std::floor((p.x - strip.x) / cell_));
    return static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(n) - 1));
  }

  ui::Tag tag() const override { return ui::Tag::of<SegmentedSelectorState>(); }
  std::any state() const override { return SegmentedSelectorState{}; }

  void draw(const ui::Tree&, ui::Renderer& renderer, const ui::Theme&, const ui::Style&, ui::Layout layout, ui::Cursor,
            const ui::Rectangle& viewport) const override {
    const SelectorGeometry g = geometry(layout.bounds().position());
    renderer.fill_quad(
        {g.strip, background_, {ui::Color{}, 0.0f, ui::Radius::all(std::min(cell_, g.strip.width) / 2.0f)}});
    if (labels_.empty()) return;
    const size_t i = std::min(selected_, labels_.size() - 1);
    const float d = std::max(cell_ - 2.0f * std::round(0.1f * cell_), 1.0f);
    const ui::Point c{g.strip.x + (static_cast<float>(i) + 0.5f) * cell_, g.strip.y + cell_ / 2.0f};
    renderer.fill_quad({{c.x - d / 2.0f, c.y - d / 2.0f, d, d}, dot_, {ui::Color{}, 0.0f, ui::Radius::all(d / 2.0f)}});
    renderer.fill_text(labels_[i], g.caption, text_size_, 1.3f, ui::Font::default_font(), ui::TextAlign::Start,
                       ui::TextAlign::Center, text_color_, viewport);
  }

  void on_event(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer&,
                ui::Clipboard&, ui::EventShell& shell, const ui::Rectangle&) override {
    auto& s = tree.state_as<SegmentedSelectorState>();
    const ui::Rectangle b = layout.bounds();
    const auto select = [&](size_t i) {
      if (s.last_index != i) {
        s.last_index = i;
        shell.publish(on_select_(i));
      }
      shell.capture_event();
    };
    if (const auto* p = std::get_if<ui::input::ButtonPressed>(&event)) {
      if (p->button.kind != ui::Button::Kind::Left) return;
      const auto over = cursor.position_over(b);
      if (!over) return;
      const auto i = cell_at(b.position(), *over);
      if (!i) return;
      s.pressed = true;
      s.last_index = std::min(selected_, labels_.size() - 1);
      select(*i);
    } else if (std::holds_alternative<ui::input::CursorMoved>(event)) {
      const auto pos = cursor.position();
      if (!s.pressed || !pos) return;
      if (const auto i = cell_at(b.position(), *pos)) select(*i);
    } else if (const auto* r = std::get_if<ui::input::ButtonReleased>(&event)) {
      if (r->button.kind != ui::Button::Kind::Left) return;
      s.pressed = false;
      s.last_index.reset();
    }
  }

  ui::MouseInteraction mouse_interaction(const ui::Tree&, ui::Layout layout, ui::Cursor cursor, const ui::Rectangle&,
                                         ui::Renderer&) const override {
    return cursor.is_over(layout.bounds()) && !labels_.empty() ? ui::MouseInteraction::Pointer
                                                               : ui::MouseInteraction::None;
  }

 private:
  float caption_height() const { return 1.4f * text_size_; }

  std::vector<std::string> labels_;
  size_t selected_;
  std::function<ui::AnyMessage(size_t)> on_select_;
  LabelPosition position_ = LabelPosition::Above;
  float text_size_ = 12.0f, cell_ = 16.0f, spacing_ = 8.0f, label_width_ = 72.0f;
  ui::Color background_ = palette::surface, dot_ = palette::accent, text_color_ = palette::text;
};

// The typed builder of a segmented selector.
template <typename Message>
class SegmentedSelector {
 public:
  using Erased = SegmentedSelectorWidget;
  SegmentedSelector(std::vector<std::string> labels, size_t selected, std::function<Message(size_t)> on_select)
      : w_(std::move(labels), selected, ui::erase_message(std::move(on_select))) {}
  SegmentedSelector&& label_position(LabelPosition p) && { return std::move(w_).label_position(p), std::move(*this); }
  SegmentedSelector&& metrics(float text_size, float cell_size, float spacing, float label_width) && {
    return std::move(w_).metrics(text_size, cell_size, spacing, label_width), std::move(*this);
  }
  SegmentedSelector&& colors(ui::Color background, ui::Color dot, ui::Color text) && {
    return std::move(w_).colors(background, dot, text), std::move(*this);
  }
  SelectorGeometry geometry(ui::Point origin) const { return w_.geometry(origin); }
  SegmentedSelectorWidget&& into_erased() && { return std::move(w_); }

 private:
  SegmentedSelectorWidget w_;
};

}  // namespace orvane::widgets
