// The text input's code, compiled here once (see layout_widgets.cpp).
#include "ui/text_input.h"

namespace orvane::ui {

TextInputWidget::~TextInputWidget() = default;

}  // namespace orvane::ui
