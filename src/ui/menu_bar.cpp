// The menu bar's code, compiled here once (see layout_widgets.cpp).
#include "ui/menu_bar.h"

namespace orvane::ui {

MenuBarWidget::~MenuBarWidget() = default;

}  // namespace orvane::ui
