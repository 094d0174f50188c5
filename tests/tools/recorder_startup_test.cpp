#include "tools/recorder_startup.h"

#include <gtest/gtest.h>

#include "document/edit_commands.h"
#include "document/operation_layer.h"
#include "tools/text_object.h"
#include "tools/text_objects.h"
#include "view/band_draw.h"

namespace {

class RecorderStartupTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override
    {
        TextObjectsShutdown();
        Clear();
    }
    static void Clear()
    {
        EditResetForTests();
        BandSetHooks({});
        TextObjectResetForTests();
    }
};

// Text objects get their default font, and every paint of a view draws them.
TEST_F(RecorderStartupTest, StartUpGivesTheTextObjectsTheirFontAndTheirPainting)
{
    RecorderStartup();

    EXPECT_EQ(DefaultTextObject.font.logFont.face, kTextDefaultFace);
    EXPECT_NE(BandGetHooks().textObjectsPaint, nullptr);
}

TEST_F(RecorderStartupTest, KeepsEntriesOtherModulesSetBefore)
{
    BandDrawHooks band;
    band.userInterrupt = [] { return false; };
    BandSetHooks(band);

    RecorderStartup();

    EXPECT_NE(BandGetHooks().userInterrupt, nullptr);
}

}  // namespace
