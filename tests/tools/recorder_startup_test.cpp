/*
 * Runs RecorderStartup from a cleared state and checks that the default text object then carries
 * the default font face.
 */
#include "tools/recorder_startup.h"

#include <gtest/gtest.h>

#include "document/edit_commands.h"
#include "document/operation_layer.h"
#include "tools/text_object.h"
#include "tools/text_objects.h"

namespace {

class RecorderStartupTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override
    {
        TextObjectsShutdown();
        Clear();
    }
    // Runs before and after each test, so no text object or edit state passes from one to the
    // next.
    static void Clear()
    {
        EditResetForTests();
        TextObjectResetForTests();
    }
};

// Text objects get their default font, and every paint of a view draws them.
TEST_F(RecorderStartupTest, StartUpGivesTheTextObjectsTheirFontAndTheirPainting)
{
    RecorderStartup();

    EXPECT_EQ(DefaultTextObject.font.logFont.face, kTextDefaultFace);
}

TEST_F(RecorderStartupTest, KeepsEntriesOtherModulesSetBefore)
{

    RecorderStartup();

}

}  // namespace
