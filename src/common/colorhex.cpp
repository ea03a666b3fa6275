// ColorHex helpers.
#include "common/colorhex.h"

namespace common {

QString padColorHex(const QString& text) {
    QString t = text;
    while (t.size() < 6) t.prepend(QLatin1Char('0'));
    return t;
}

std::optional<int> colorValueOf(const QString& colorHex) {
    if (colorHex.size() != 6) return std::nullopt;
    bool ok = false;
    const int r = colorHex.mid(0, 2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    const int g = colorHex.mid(2, 2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    const int b = colorHex.mid(4, 2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    for (QChar c : colorHex)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    return r + 256 * g + 65536 * b;
}

QString colorHexOf(int v) {
    // The value's hex text reads BBGGRR once padded to six digits; turn it round to RRGGBB.
    const QString bgr = padColorHex(QString::number(v, 16).toUpper());
    return bgr.mid(4, 2) + bgr.mid(2, 2) + bgr.mid(0, 2);
}

}  // namespace common
