// Colour values as Qt's colours.
#include "platform/color.h"

namespace platform {

QColor qcolorOf(int v) {
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

int colorValueOf(const QColor& c) {
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

}  // namespace platform
