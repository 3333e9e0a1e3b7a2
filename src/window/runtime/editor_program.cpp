#include "window/runtime/editor_program.h"

#include <typeinfo>
#include <utility>

// The erased pieces of the typed layer over an editor, compiled once here
// rather than in every editor's object.

namespace orvane::window {

namespace {

// The refresh marker's events as one editor message each.
class RefreshTickStream final : public ui::Stream<ui::AnyMessage> {
 public:
  RefreshTickStream(ui::BoxStream<ui::RuntimeEvent> events, ui::AnyMessage tick)
      : events_(std::move(events)), tick_(std::move(tick)) {}
  ui::Poll<ui::AnyMessage> poll(const ui::Waker& waker) override {
    for (;;) {
      ui::Poll<ui::RuntimeEvent> p = events_->poll(waker);
      if (p.is_pending()) return ui::Poll<ui::AnyMessage>::pending();
      if (p.is_end()) return ui::Poll<ui::AnyMessage>::end();
      if (is_refresh_marker(*p.item)) return ui::Poll<ui::AnyMessage>::ready(tick_);
    }
  }

 private:
  ui::BoxStream<ui::RuntimeEvent> events_;
  ui::AnyMessage tick_;
};

// Its recipe: every declaration of it is the same recipe, so a window keeps
// one running across rebuilds.
class RefreshTicks final : public ui::Recipe<ui::AnyMessage> {
 public:
  explicit RefreshTicks(ui::AnyMessage tick) : tick_(std::move(tick)) {}
  void identity(ui::Hasher& h) const override { h.type(typeid(RefreshTicks)); }
  ui::BoxStream<ui::AnyMessage> stream(ui::BoxStream<ui::RuntimeEvent> events) override {
    return std::make_unique<RefreshTickStream>(std::move(events), tick_);
  }

 private:
  ui::AnyMessage tick_;
};

}  // namespace

ui::Subscription<ui::AnyMessage> refresh_ticks(ui::AnyMessage tick) {
  return ui::Subscription<ui::AnyMessage>(std::make_unique<RefreshTicks>(std::move(tick)));
}

ui::Action<ui::AnyMessage> erase_action(ui::OperationAction&& operation) {
  return ui::Action<ui::AnyMessage>(std::in_place_index<1>, std::move(operation));
}
ui::Action<ui::AnyMessage> erase_action(ui::RequestAction&& request) {
  return ui::Action<ui::AnyMessage>(std::in_place_index<3>, std::move(request));
}
ui::Action<ui::AnyMessage> erase_action(ui::CloseWindowAction) {
  return ui::Action<ui::AnyMessage>(std::in_place_index<2>);
}
ui::Action<ui::AnyMessage> erase_action(ui::AnyMessage&& message) {
  return ui::Action<ui::AnyMessage>(std::in_place_index<0>, ui::OutputAction<ui::AnyMessage>{std::move(message)});
}

}  // namespace orvane::window
