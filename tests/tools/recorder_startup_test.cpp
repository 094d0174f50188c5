#include "tools/recorder_startup.h"

#include <gtest/gtest.h>

#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_project.h"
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
        ProjectSetHooks({});
        BandSetHooks({});
        TextObjectResetForTests();
    }
};

// The journal replays and the project's hooks are what a replayed or reopened
// project needs; without them every selection or floating entry fails as
// "no operation" and text objects are lost from saved projects.
TEST_F(RecorderStartupTest, StartUpHandsTheEntriesToTheJournalAndTheProject)
{
    EXPECT_EQ(OperationGetHooks().replaySelectionOp, nullptr);  // nothing before start-up

    RecorderStartup();

    EXPECT_NE(OperationGetHooks().replaySelectionOp, nullptr);
    EXPECT_NE(OperationGetHooks().replayFloatOp, nullptr);
    const ProjectHooks& project = ProjectGetHooks();
    EXPECT_EQ(project.hasFloating, &ImageHasFloating);
    EXPECT_EQ(project.floatApply, &FloatApplyCommand);
    EXPECT_NE(project.textObjectsSave, nullptr);
    EXPECT_NE(project.textObjectsRestore, nullptr);
    EXPECT_NE(project.textObjectsExist, nullptr);
    EXPECT_NE(project.textObjectsFlatten, nullptr);
    EXPECT_EQ(DefaultTextObject.font.logFont.face, kTextDefaultFace);
    EXPECT_NE(BandGetHooks().textObjectsPaint, nullptr);
}

TEST_F(RecorderStartupTest, KeepsEntriesOtherModulesSetBefore)
{
    OperationHooks operations;
    operations.removeMoire = [](ImageRecord*, std::int16_t, Rect16) -> Status { return 7; };
    OperationSetHooks(operations);
    ProjectHooks project;
    project.mapSource = [](std::string*) { return true; };
    ProjectSetHooks(project);
    BandDrawHooks band;
    band.userInterrupt = [] { return false; };
    BandSetHooks(band);

    RecorderStartup();

    EXPECT_NE(OperationGetHooks().removeMoire, nullptr);
    EXPECT_NE(ProjectGetHooks().mapSource, nullptr);
    EXPECT_NE(BandGetHooks().userInterrupt, nullptr);
}

}  // namespace
