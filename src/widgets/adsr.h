// The envelope editor: a graph of attack, decay, sustain and release with four
// draggable points, over a row of four value cells. The graph keeps only its
// drag; values come from the caller at every rebuild, and everything the user
// does is reported as an AdsrMessage for the caller's editor to translate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/canvas.h"
#include "ui/layout_widgets.h"
#include "ui/text_input.h"
#include "widgets/common.h"

namespace orvane::widgets {

inline constexpr size_t kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;

struct AdsrMessage {
  enum class Kind : uint8_t {
    StageChanged,
    StageReleased,
    StageRightPressed,
    CellPressed,
    CellDoubleClicked,
    EditInput,
    EditSubmitted
  };
  Kind kind = Kind::StageChanged;
  size_t stage = 0;
  float value = 0.0f;  // StageChanged
  std::string text{};  // EditInput
  bool operator==(const AdsrMessage&) const = default;
};

struct AdsrDrag {
  size_t stage = 0;
  float press_x = 0.0f;
  float press_y = 0.0f;
  float value_at_press = 0.0f;
};
struct AdsrDragState {
  std::optional<AdsrDrag> drag;
};

// The graph's data, a canvas program (210 × 96 logical pixels; the geometry
// does not scale).
struct AdsrGraph {
  using State = AdsrDragState;

  std::array<bool, 4> highlighted{};
  std::array<float, 4> values{};
  std::array<std::pair<float, float>, 4> ranges{};  // minimum ≤ maximum
  std::array<float, 4> steps{};

  std::optional<ui::CanvasAction<AdsrMessage>> update(State& state, const ui::Event& event, ui::Rectangle bounds,
                                                      ui::Cursor cursor) const;
  void draw(const State&, ui::Renderer& renderer, const ui::Theme& theme, ui::Rectangle bounds, ui::Cursor,
            ui::CanvasOutput& out) const;
  ui::MouseInteraction mouse_interaction(const State& state, ui::Rectangle bounds, ui::Cursor cursor) const;
};

// P0 (start) to P4 (release end), from the graph's top-left corner.
std::array<ui::Point, 5> adsr_points(const AdsrGraph& g);
// The stage whose point lies within 9 pixels of `p` (attack first).
std::optional<size_t> adsr_hit_test(const AdsrGraph& g, ui::Point p);
// The value a drag that began at `drag` gives with the pointer at `p`.
float adsr_drag_value(const AdsrGraph& g, const AdsrDrag& drag, ui::Point p);
ui::Geometry draw_adsr_graph(const AdsrGraph& g, const ui::Theme& theme, ui::Size size);
// The same, drawn into `frame` (of the graph's size).
ui::Geometry draw_adsr_graph(const AdsrGraph& g, const ui::Theme& theme, ui::Frame frame);
// A cell's value text: "0.25s" for the times, "70%" for the sustain level.
std::string adsr_cell_text(size_t stage, float value);

// A press area around a child: a left press publishes `on_press`, and the
// press that completes a double click (350 ms) publishes `on_double` after it.
struct PressAreaState {
  std::optional<Instant> last_press;
};
template <typename Message>
class PressArea : public ui::Widget<Message> {
 public:
  PressArea(ui::Element<Message> child, Message on_press, Message on_double)
      : child_(std::move(child)), on_press_(std::move(on_press)), on_double_(std::move(on_double)) {}

  ui::LengthSize size() const override { return child_->size(); }
  ui::Node layout(ui::Tree& tree, ui::Renderer& renderer, const ui::Limits& limits) override {
    ui::Node inner = child_->layout(tree.children[0], renderer, limits);
    const ui::Size s = inner.size();
    return ui::Node::with_children(s, {std::move(inner)});
  }
  ui::Tag tag() const override { return ui::Tag::of<PressAreaState>(); }
  std::any state() const override { return PressAreaState{}; }
  std::vector<ui::Tree> children() const override {
    std::vector<ui::Tree> out;
    out.push_back(ui::make_tree(*child_));
    return out;
  }
  void diff(ui::Tree& tree) const override {
    if (tree.children.size() != 1) {
      tree.children = children();
    } else {
      ui::diff_tree(tree.children[0], *child_);
    }
  }
  void draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Theme& theme, const ui::Style& style,
            ui::Layout layout, ui::Cursor cursor, const ui::Rectangle& viewport) const override {
    child_->draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, viewport);
  }
  void update(ui::Tree& tree, const ui::Event& event, ui::Layout layout, ui::Cursor cursor, ui::Renderer& renderer,
              ui::Clipboard& clipboard, ui::Shell<Message>& shell, const ui::Rectangle& viewport) override {
    child_->on_event(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell.erased(), viewport);
    if (shell.is_event_captured()) return;
    const auto* p = std::get_if<ui::input::ButtonPressed>(&event);
    if (!p || p->button.kind != ui::Button::Kind::Left || !cursor.is_over(layout.bounds())) return;
    auto& s = tree.state_as<PressAreaState>();
    const Instant t = now();
    const bool twice = is_double_click(s.last_press, t);
    // A double click ends the pair: a third press starts a new one.
    s.last_press = twice ? std::nullopt : std::optional<Instant>(t);
    shell.publish(on_press_);
    if (twice) shell.publish(on_double_);
    shell.capture_event();
  }

 private:
  ui::Element<Message> child_;
  Message on_press_, on_double_;
};

// The graph (210 × 96) over the four value cells. The cell of the stage
// `editing` is a text input instead, showing `edit_buffer` under the identity
// `input_id` (so the caller can focus it): every change publishes EditInput
// with the whole text, Enter publishes EditSubmitted, both for `editing`.
// What the text means is the caller's to decide.
ui::Element<AdsrMessage> adsr_editor(const std::array<float, 4>& values,
                                     const std::array<std::pair<float, float>, 4>& ranges,
                                     const std::array<float, 4>& steps, const std::array<bool, 4>& highlighted,
                                     std::optional<size_t> editing, std::string_view edit_buffer, ui::Id input_id);

// The same without a text input; every call uses up one widget identity, as a
// text input's would.
ui::Element<AdsrMessage> adsr_editor_with_new_id(const std::array<float, 4>& values,
                                                 const std::array<std::pair<float, float>, 4>& ranges,
                                                 const std::array<float, 4>& steps,
                                                 const std::array<bool, 4>& highlighted);

}  // namespace orvane::widgets
