// Positions in the Parts are twips; at 96 dots per inch 15 twips make a pixel.
#pragma once

namespace common {

constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) {
    return twips / kTwipsPerPixel;
}
constexpr int twips(int pixels) {
    return pixels * kTwipsPerPixel;
}

}  // namespace common
