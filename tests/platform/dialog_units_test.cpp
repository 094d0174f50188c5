#include "platform/dialog_units.h"

#include <gtest/gtest.h>

namespace dialog_units_test {

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero)
{
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 6, 4, 15}, {1, 6, 4, 2},  // 1.5 rounds up
        {-1, 6, 4, -2},                // and -1.5 down
        {3, 13, 8, 5},                 // 4.875
        {5, 13, 8, 8},                 // 8.125
        {7, 1, 0, 0},                  // no division by zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    // The product is formed in 64 bits.
    EXPECT_EQ(MulDivRound(40000, 40000, 40000), 40000);
}

TEST(DialogUnits, TemplateRectanglesMapWithTheFixedBase)
{
    // x = dlu * 6 / 4, y = dlu * 13 / 8, each number on its own.
    EXPECT_EQ(MapDialogRect(0, 0, 220, 140), (Rect16{0, 0, 330, 228}));
    EXPECT_EQ(MapDialogRect(160, 6, 50, 14), (Rect16{240, 10, 315, 33}));
    EXPECT_EQ(MapDialogRect(7, 3, 1, 1), (Rect16{11, 5, 13, 7}));
}

TEST(DialogUnits, BaseUnitsAnswerEightUnlessSet)
{
    EXPECT_EQ(GetDialogBaseUnits(), 8);
    SetDialogBaseUnitsForTests(10);
    EXPECT_EQ(GetDialogBaseUnits(), 10);
    SetDialogBaseUnitsForTests(kDefaultDialogBaseUnit);
}

}  // namespace dialog_units_test
