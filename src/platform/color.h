// Colour values (red + 256 green + 65536 blue, as ColorHex stores them) as Qt's colours, for
// the windows that paint or choose one.
#pragma once

#include <QColor>

namespace platform {

QColor qcolorOf(int colorValue);
int colorValueOf(const QColor& c);

}  // namespace platform
