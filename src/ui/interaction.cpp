// The pointer and focus widgets' code, compiled here once (see
// layout_widgets.cpp).
#include "ui/interaction.h"

namespace orvane::ui {

detail::Wrapper::~Wrapper() = default;
MouseAreaWidget::~MouseAreaWidget() = default;
ScrollableWidget::~ScrollableWidget() = default;
TooltipWidget::~TooltipWidget() = default;

}  // namespace orvane::ui
