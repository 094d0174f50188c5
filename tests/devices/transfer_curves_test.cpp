#include "devices/transfer_curves.h"

#include <gtest/gtest.h>

#include "core/option_record.h"

namespace transfer_curves_test {

namespace {

const TransferCurve kBent = {0, 5, 15, 25, 40, 50, 60, 75, 85, 95, 100};

TEST(TransferCurvesTest, AnUnlinkedEditChangesTheShownPlateOnly)
{
    TransferEdit edit;
    edit.curves.fill(TransferLinearCurve());
    edit.plate = kPlateMagenta;
    edit.SetCurve(kBent);
    EXPECT_EQ(edit.curves[kPlateMagenta], kBent);
    EXPECT_EQ(edit.curves[kPlateCyan], TransferLinearCurve());
    EXPECT_EQ(edit.curves[kPlateYellow], TransferLinearCurve());
    EXPECT_EQ(edit.curves[kPlateBlack], TransferLinearCurve());
}

TEST(TransferCurvesTest, LinkedPlatesAllTakeTheEditAndLinear)
{
    TransferEdit edit;
    edit.curves.fill(TransferLinearCurve());
    edit.plate = kPlateMagenta;
    edit.SetLinked(true);
    edit.SetCurve(kBent);
    for (const TransferCurve& c : edit.curves)
        EXPECT_EQ(c, kBent);
    edit.MakeLinear();
    for (const TransferCurve& c : edit.curves)
        EXPECT_EQ(c, TransferLinearCurve());
}

TEST(TransferCurvesTest, LinkingCopiesTheShownPlateToAllFour)
{
    TransferEdit edit;
    edit.curves.fill(TransferLinearCurve());
    edit.plate = kPlateYellow;
    edit.curves[kPlateYellow] = kBent;
    edit.SetLinked(true);
    for (const TransferCurve& c : edit.curves)
        EXPECT_EQ(c, kBent);
}

TEST(TransferCurvesTest, ValuesAbove100AreTakenAs100)
{
    TransferEdit edit;
    TransferCurve high = TransferLinearCurve();
    high[10] = 250;
    edit.SetCurve(high);
    EXPECT_EQ(edit.curves[kPlateBlack][10], 100);
}

TEST(TransferCurvesTest, StoringWritesBothRecordsAndTheApplyBit)
{
    PrintOptionsReset();
    OptionsInitDefaults();
    OptionsGet()->printFlags = kPrintFlagConventionalScreens;
    TransferCurves curves;
    curves.fill(TransferLinearCurve());
    curves[kPlateCyan] = kBent;
    TransferCurvesStore(curves, true);
    EXPECT_EQ(TransferCurvesStored(), curves);
    EXPECT_TRUE(TransferApplyStored());
    EXPECT_EQ(OptionsGet()->transferTables, curves);
    EXPECT_EQ(OptionsGet()->printFlags, kPrintFlagConventionalScreens | kPrintFlagApplyTransfer);
    TransferCurvesStore(curves, false);
    EXPECT_FALSE(TransferApplyStored());
    EXPECT_EQ(OptionsGet()->printFlags, kPrintFlagConventionalScreens);
    PrintOptionsReset();
    OptionsInitDefaults();
}

}  // namespace

}  // namespace transfer_curves_test
