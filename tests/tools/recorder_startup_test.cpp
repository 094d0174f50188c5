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
        OperationResetForTests();
        EditResetForTests();
        BandSetHooks({});
        TextObjectResetForTests();
    }
};

// The journal replays are what a replayed or reopened project needs; without
// them every selection or floating entry fails as "no operation".
TEST_F(RecorderStartupTest, StartUpHandsTheEntriesToTheJournal)
{
    EXPECT_EQ(OperationGetHooks().replaySelectionOp, nullptr);  // nothing before start-up

    RecorderStartup();

    EXPECT_NE(OperationGetHooks().replaySelectionOp, nullptr);
    EXPECT_NE(OperationGetHooks().replayFloatOp, nullptr);
    EXPECT_EQ(DefaultTextObject.font.logFont.face, kTextDefaultFace);
    EXPECT_NE(BandGetHooks().textObjectsPaint, nullptr);
}

TEST_F(RecorderStartupTest, KeepsEntriesOtherModulesSetBefore)
{
    OperationHooks operations;
    operations.removeMoire = [](ImageRecord*, std::int16_t, Rect16) -> Status { return 7; };
    OperationSetHooks(operations);
    BandDrawHooks band;
    band.userInterrupt = [] { return false; };
    BandSetHooks(band);

    RecorderStartup();

    EXPECT_NE(OperationGetHooks().removeMoire, nullptr);
    EXPECT_NE(BandGetHooks().userInterrupt, nullptr);
}

}  // namespace
