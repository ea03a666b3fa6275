// Colour values as Qt's colours.
#include "platform/color.h"

#include <QPainter>
#include <QPixmap>

namespace platform {

QColor qcolorOf(int v) {
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

int colorValueOf(const QColor& c) {
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

QIcon swatchIcon(const QColor& c, int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    if (c.isValid()) {
        QPainter painter(&p);
        painter.fillRect(QRect(1, 1, size - 2, size - 2), c);
        painter.setPen(Qt::darkGray);
        painter.drawRect(QRect(1, 1, size - 3, size - 3));
    }
    QIcon icon(p);
    icon.addPixmap(p, QIcon::Selected);
    return icon;
}

}  // namespace platform
