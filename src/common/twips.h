// Windows and their controls are placed in twips (1/1440 inch), as param.ini keeps the main
// window's geometry; at 96 dots per inch 15 twips make a pixel.
#pragma once

#include <QRect>

namespace common {

constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) {
    return twips / kTwipsPerPixel;
}
constexpr int twips(int pixels) {
    return pixels * kTwipsPerPixel;
}
// A control's place, given in twips, in pixels.
inline QRect twipRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

}  // namespace common
