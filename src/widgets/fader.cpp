// The linear controls' code, compiled here once: their tables and members are
// emitted where their destructors are.
#include "widgets/fader.h"

namespace orvane::widgets {

template class Leaf<ui::AnyWidget>;
LinearControl::~LinearControl() = default;
FaderWidget::~FaderWidget() = default;
HorizontalSliderWidget::~HorizontalSliderWidget() = default;

}  // namespace orvane::widgets
