// The layout widgets' code, compiled here once: each has its first virtual
// function out of line, so its table and members are emitted in this object
// only.
#include "ui/layout_widgets.h"

namespace orvane::ui {

detail::MultiChildBase::~MultiChildBase() = default;
template class FlexWidget<Axis::Horizontal>;
template class FlexWidget<Axis::Vertical>;
WrapRowWidget::~WrapRowWidget() = default;
SpaceWidget::~SpaceWidget() = default;
ContainerWidget::~ContainerWidget() = default;
TextWidget::~TextWidget() = default;

}  // namespace orvane::ui
