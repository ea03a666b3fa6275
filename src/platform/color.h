// Colour values (red + 256 green + 65536 blue, as ColorHex stores them) as Qt's colours, for
// the windows that paint or choose one.
#pragma once

#include <QColor>
#include <QIcon>

namespace platform {

QColor qcolorOf(int colorValue);
int colorValueOf(const QColor& c);

// A square of `c`, `size` pixels wide, with a grey edge, for a list's or a box's item; a blank
// square for an invalid colour. A chosen row shows the same colour, not one tinted by the
// selection's.
QIcon swatchIcon(const QColor& c, int size);

}  // namespace platform
