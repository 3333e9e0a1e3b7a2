#include "widgets/palette.h"

namespace orvane::widgets {

void append_smooth_curve(std::span<const ui::Point> p, ui::PathBuilder& builder) {
  const size_t n = p.size();
  if (n == 0) return;
  builder.move_to(p[0]);
  if (n == 1) return;
  if (n == 2) {
    builder.line_to(p[1]);
    return;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    const ui::Point prev = p[i == 0 ? 0 : i - 1];
    const ui::Point next2 = p[i + 2 < n ? i + 2 : n - 1];
    const ui::Point c1{p[i].x + (p[i + 1].x - prev.x) / 6.0f, p[i].y + (p[i + 1].y - prev.y) / 6.0f};
    const ui::Point c2{p[i + 1].x - (next2.x - p[i].x) / 6.0f, p[i + 1].y - (next2.y - p[i].y) / 6.0f};
    builder.bezier_curve_to(c1, c2, p[i + 1]);
  }
}

}  // namespace orvane::widgets
