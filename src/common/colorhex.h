// Conversions between a ColorHex text (RRGGBB) and a colour value (red + 256 green + 65536 blue).
#pragma once

#include <QString>
#include <optional>

namespace common {

// "0" put in front until the text is at least six characters long.
QString padColorHex(const QString& text);

// The colour value of a six-digit RRGGBB text, or nothing when it is not six hex digits.
std::optional<int> colorValueOf(const QString& colorHex);

// RRGGBB, upper case, of a colour value 0 to 0xFFFFFF.
QString colorHexOf(int colorValue);

}  // namespace common
