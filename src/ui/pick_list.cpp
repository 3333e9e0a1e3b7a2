// The pick list's code, compiled here once (see layout_widgets.cpp).
#include "ui/pick_list.h"

namespace orvane::ui {

PickListWidget::~PickListWidget() = default;

}  // namespace orvane::ui
