// The pointer and focus widgets' code, compiled here once (see
// layout_widgets.cpp).
#include "ui/interaction.h"

namespace orvane::ui {

detail::Wrapper::~Wrapper() = default;
MouseAreaWidget::~MouseAreaWidget() = default;
ScrollableWidget::~ScrollableWidget() = default;
TooltipWidget::~TooltipWidget() = default;

std::unique_ptr<Operation> focus(Id id) { return std::make_unique<FocusOperation>(std::move(id)); }

}  // namespace orvane::ui
