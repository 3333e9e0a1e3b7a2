// The segmented selector's code, compiled here once: its table and members
// are emitted where its destructor is.
#include "widgets/selector.h"

namespace orvane::widgets {

SegmentedSelectorWidget::~SegmentedSelectorWidget() = default;

}  // namespace orvane::widgets
