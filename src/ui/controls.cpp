// The built-in controls' code, compiled here once (see layout_widgets.cpp).
#include "ui/controls.h"

namespace orvane::ui {

PushButton::~PushButton() = default;
TwoStateWidget::~TwoStateWidget() = default;
SliderWidget::~SliderWidget() = default;
ProgressBarWidget::~ProgressBarWidget() = default;
ImageBox::~ImageBox() = default;

}  // namespace orvane::ui
