/*
 * Checks that the shared image list draws only after it has been loaded from a resource library,
 * and that drawing inside a dialog also needs a drawing context in the dialog's record. The list
 * outlives a single test, so the fixture resets it on both sides of each one. Icons are drawn over
 * a red ground, so a pixel tells whether the icon covered it.
 */
#include "dialogs/shared_image_list.h"

#include <gtest/gtest.h>

#include "dialogs/dialog_drawing.h"
#include "platform/dc.h"
#include "platform/image_list.h"
#include "platform/resource_library.h"
#include "platform/surface.h"
#include "platform/system_metrics.h"

namespace shared_image_list_test {

namespace {

class SharedImageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedImageListForTests();
        ASSERT_EQ(library.open(VISTRL_BINARY_DIR "/ROVAVID.DLL"), kStatusOk);
    }
    void TearDown() override
    {
        ResetSharedImageListForTests();
        DlgReset();
    }
    ResourceLibrary library;
};

TEST_F(SharedImageListTest, IconsDrawOnTheButtonFace)
{
    Surface s(24, 23);
    s.Fill(Rgb(255, 0, 0));
    Dc dc(&s);
    // Nothing is loaded yet, so the draw must answer false.
    EXPECT_FALSE(ImageListDraw(dc, 0, 0, 0));
    ASSERT_EQ(ImageListLoadShared(library), kStatusOk);
    ASSERT_NE(SharedImageList(), nullptr);
    EXPECT_GE(SharedImageList()->Count(), 4);
    EXPECT_EQ(SharedImageList()->ImageHeight(), 23);
    EXPECT_TRUE(ImageListDraw(dc, 2, 0, 0));
    EXPECT_EQ(s.GetPixel(3, 3), Rgb(0, 0, 0));                // the box's corner
    EXPECT_EQ(s.GetPixel(10, 10), Rgb(255, 255, 255));        // its white middle
    EXPECT_EQ(s.GetPixel(0, 0), GetSysColor(COLOR_BTNFACE));  // transparent: face
    // Valid indexes end at Count() - 1.
    EXPECT_FALSE(ImageListDraw(dc, SharedImageList()->Count(), 0, 0));

    // This library is never opened: loading from it succeeds only while a list already exists.
    ResourceLibrary empty;
    EXPECT_EQ(ImageListLoadShared(empty), kStatusOk);  // kept from the first load
    ResetSharedImageListForTests();
    EXPECT_NE(ImageListLoadShared(empty), kStatusOk);
    EXPECT_EQ(SharedImageList(), nullptr);
}

TEST_F(SharedImageListTest, DrawingInADialogNeedsTheContextTheFrameworkHolds)
{
    ASSERT_EQ(ImageListLoadShared(library), kStatusOk);
    const DialogHandle h = DlgCreate(0, 100, nullptr);
    ASSERT_EQ(h >> 16, kDlgKindRecorded);
    EXPECT_FALSE(ImageListDrawInDialog(h, 2, 0, 0));  // outside DlgBeginDraw and DlgEndDraw
    Surface s(30, 30);
    s.Fill(Rgb(255, 0, 0));
    Dc dc(&s);
    // Set by hand here; the record then points at a local, so it is cleared again below.
    DlgGetRecord(h)->drawingContext = &dc;
    EXPECT_TRUE(ImageListDrawInDialog(h, 2, 4, 5));
    // The icon's corner pixel (3, 3) lands on (7, 8) when drawn at (4, 5).
    EXPECT_EQ(s.GetPixel(4 + 3, 5 + 3), Rgb(0, 0, 0));
    EXPECT_EQ(s.GetPixel(4 + 10, 5 + 10), Rgb(255, 255, 255));
    EXPECT_EQ(s.GetPixel(1, 1), Rgb(255, 0, 0));  // outside the icon: untouched
    DlgGetRecord(h)->drawingContext = nullptr;
    EXPECT_FALSE(ImageListDrawInDialog(0, 2, 0, 0));  // a plain handle names no dialog
    DlgClose(h);
}

}  // namespace

}  // namespace shared_image_list_test
