#include "ui/map.h"

namespace orvane::ui {
namespace {

// What an inner shell asked for during one event, handed to the outer shell
// with the messages mapped.
void forward_shell(EventShell& inner, std::vector<AnyMessage>& published, EventShell& outer,
                   const MapWidget::Mapping& f) {
  for (auto& m : published) outer.publish(f(m));
  published.clear();
  if (inner.is_event_captured()) outer.capture_event();
  outer.request(inner.redraw_request());
  if (inner.is_layout_invalid()) outer.invalidate_layout();
  if (inner.are_widgets_invalid()) outer.invalidate_widgets();
}

class MappedOverlay : public AnyOverlay {
 public:
  MappedOverlay(std::unique_ptr<AnyOverlay> inner, std::shared_ptr<const MapWidget::Mapping> f)
      : inner_(std::move(inner)), f_(std::move(f)) {}
  Node layout(Renderer& renderer, Size bounds) override { return inner_->layout(renderer, bounds); }
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const override {
    inner_->draw(renderer, theme, style, layout, cursor);
  }
  void on_event(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                EventShell& shell) override {
    std::vector<AnyMessage> published;
    EventShell inner(published);
    if (shell.is_event_captured()) inner.capture_event();
    inner_->on_event(event, layout, cursor, renderer, clipboard, inner);
    forward_shell(inner, published, shell, *f_);
  }
  MouseInteraction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const override {
    return inner_->mouse_interaction(layout, cursor, renderer);
  }
  void operate(Layout layout, Renderer& renderer, Operation& operation) override {
    inner_->operate(layout, renderer, operation);
  }
  bool is_over(Layout layout, Renderer& renderer, Point p) const override {
    return inner_->is_over(layout, renderer, p);
  }

 private:
  std::unique_ptr<AnyOverlay> inner_;
  std::shared_ptr<const MapWidget::Mapping> f_;
};

}  // namespace

MapWidget::~MapWidget() = default;

LengthSize MapWidget::size() const { return content_->size(); }
LengthSize MapWidget::size_hint() const { return content_->size_hint(); }
Tag MapWidget::tag() const { return content_->tag(); }
std::any MapWidget::state() const { return content_->state(); }
std::vector<Tree> MapWidget::children() const { return content_->children(); }
void MapWidget::diff(Tree& tree) const { content_->diff(tree); }
Node MapWidget::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return content_->layout(tree, renderer, limits);
}
void MapWidget::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
                     Cursor cursor, const Rectangle& viewport) const {
  content_->draw(tree, renderer, theme, style, layout, cursor, viewport);
}
void MapWidget::operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) {
  content_->operate(tree, layout, renderer, operation);
}
void MapWidget::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                         Clipboard& clipboard, EventShell& shell, const Rectangle& viewport) {
  std::vector<AnyMessage> published;
  EventShell inner(published);
  if (shell.is_event_captured()) inner.capture_event();
  content_->on_event(tree, event, layout, cursor, renderer, clipboard, inner, viewport);
  forward_shell(inner, published, shell, *f_);
}
MouseInteraction MapWidget::mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                              Renderer& renderer) const {
  return content_->mouse_interaction(tree, layout, cursor, viewport, renderer);
}
std::unique_ptr<AnyOverlay> MapWidget::open_overlay(Tree& tree, Layout layout, Renderer& renderer, Vector translation) {
  auto inner = content_->open_overlay(tree, layout, renderer, translation);
  if (!inner) return nullptr;
  return std::make_unique<MappedOverlay>(std::move(inner), f_);
}

}  // namespace orvane::ui
