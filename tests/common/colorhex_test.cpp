// ColorHex and colour values: red comes first in the text and last in the value's hex.
#include <gtest/gtest.h>

#include "common/colorhex.h"

namespace {

// padColorHex only adds leading zeros: "8080" gains two, an empty text becomes black. A text that
// is already too long is returned uncut.
TEST(ColorHexTest, PadColorHexPadsToSix) {
    EXPECT_EQ(common::padColorHex("8080"), "008080");
    EXPECT_EQ(common::padColorHex(""), "000000");
    EXPECT_EQ(common::padColorHex("1234567"), "1234567");
}

TEST(ColorHexTest, ValueAndTextRoundTrip) {
    // Red is the lowest byte of the value: B3D9FF is 179 + 217 * 256 + 255 * 65536 = 16767411.
    struct Case {
        const char* hex;
        int value;
    } cases[] = {{"B3D9FF", 16767411}, {"FF0000", 255}, {"0000FF", 16711680},
                 {"00FF00", 65280},    {"000000", 0},   {"FFFFFF", 16777215}};
    for (const auto& c : cases) {
        EXPECT_EQ(common::colorValueOf(QString::fromLatin1(c.hex)), c.value) << c.hex;
        EXPECT_EQ(common::colorHexOf(c.value), QString::fromLatin1(c.hex)) << c.value;
    }
}

// "+1+1+1" and " 11111" have the right length, so each character must be checked as a hex digit.
TEST(ColorHexTest, NotSixHexDigitsHasNoValue) {
    for (const char* bad : {"", "8080", "GGGGGG", "12345", "1234567", "+1+1+1", " 11111"})
        EXPECT_FALSE(common::colorValueOf(QString::fromLatin1(bad))) << bad;
}

}  // namespace
