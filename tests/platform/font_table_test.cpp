/*
 * Checks that a face name picks one of three families, and that pitch and family flags decide when
 * the name is empty.
 */
#include "platform/font_table.h"

#include <gtest/gtest.h>

namespace font_table_test {

namespace {

TEST(FontTable, OldFaceNamesMapToInstalledFamilies)
{
    struct Case {
        std::string_view face;
        std::string_view family;
    };
    const Case cases[] = {
        {"MS Sans Serif", kFamilySans}, {"Helv", kFamilySans},   {"Arial", kFamilySans},
        {"System", kFamilySans},        {"arial", kFamilySans},  {"Times New Roman", kFamilySerif},
        {"Courier New", kFamilyMono},   {"COURIER NEW", kFamilyMono},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontFamilyFor(c.face), c.family) << c.face;
    // An unknown face gives an empty result, not the sans default an empty face gets.
    EXPECT_TRUE(FontFamilyFor("Wingdings").empty());
    // Case is ignored, but a trailing space makes the name unknown.
    EXPECT_TRUE(FontFamilyFor("Courier New ").empty());
}

TEST(FontTable, EmptyFaceChoosesByPitchAndFamily)
{
    EXPECT_EQ(FontFamilyFor("", 0), kFamilySans);
    EXPECT_EQ(FontFamilyFor("", FF_SWISS), kFamilySans);
    EXPECT_EQ(FontFamilyFor("", FF_ROMAN), kFamilySerif);
    EXPECT_EQ(FontFamilyFor("", FF_MODERN), kFamilyMono);
    // Fixed pitch outranks the family bits: FF_SWISS alone gives sans.
    EXPECT_EQ(FontFamilyFor("", FIXED_PITCH | FF_SWISS), kFamilyMono);
}

}  // namespace

}  // namespace font_table_test
