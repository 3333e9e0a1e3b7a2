// The layout widgets' code, compiled here once: each has its destructor out
// of line, so its virtual table and the members it points to are emitted in
// this object only, not in every editor that builds the widget.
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
