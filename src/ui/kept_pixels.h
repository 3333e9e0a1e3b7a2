// Moving the pixels the compositor keeps of a drawn geometry, for a display
// whose picture scrolls by whole device columns: it moves what it showed and
// draws only the new columns, instead of the whole picture each frame.
#pragma once

#include <optional>
#include <utility>

#include "ui/primitive.h"
#include "ui/text.h"

namespace orvane::ui {

// The device size (width, height) of the pixels a drawn geometry keeps, when
// they are 32-bit image pixels scroll_kept_pixels can move; none otherwise.
std::optional<std::pair<int, int>> kept_pixels_size(const GeometryRaster& raster);

// Scrolls the pixels a drawn geometry keeps `columns` device columns to the
// left (0 < columns < their width), then clears the device columns from
// `redraw_from` to the right edge and draws `columns_picture` there, at the
// kept pixels' scale and offset, as the compositor draws a whole geometry.
// False, and nothing changed, when the raster keeps no such pixels.
bool scroll_kept_pixels(const GeometryRaster& raster, int columns, int redraw_from, Geometry columns_picture,
                        TextEngine& text);

}  // namespace orvane::ui
