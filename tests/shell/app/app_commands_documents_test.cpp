// Save all and Close all over real image documents.

#include "shell/app_commands.h"

#include "tests/support/fake_sinks.h"
#include "tests/shell/app/image_windows_fixture.h"

namespace app_commands_documents_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

// Runs the application-wide save and close commands over documents opened through a real template,
// with a fake message sink standing in for the user's replies. The sink and the command state are
// shared by the whole process, so each test installs and resets them after the base set-up and
// undoes both before the base tear-down. A test opens images, marks some modified, queues any
// reply, runs the command and then checks which documents remain and what was asked.
class AppCommandDocumentsTest : public ImageWindowsTest {
protected:
    void SetUp() override
    {
        ImageWindowsTest::SetUp();
        previousSink = MessageSinkSetCurrent(&messages);
        AppCommandsResetForTests();
    }
    void TearDown() override
    {
        AppCommandsResetForTests();
        MessageSinkSetCurrent(previousSink);
        ImageWindowsTest::TearDown();
    }

    FakeMessageSink messages;
    MessageSink* previousSink = nullptr;
};

TEST_F(AppCommandDocumentsTest, SaveAllSavesOnlyTheModifiedImages)
{
    Document* a = OpenThroughTemplate(ImageFile("a.fake", 8, 6, 1));
    Document* b = OpenThroughTemplate(ImageFile("b.fake", 8, 6, 2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(AppAnyImageModified());
    EXPECT_TRUE(AppAnyDocumentOpen());

    Image(b)->SetModified(1);
    EXPECT_TRUE(AppAnyImageModified());
    AppSaveAll();
    // Only b was marked modified, so one run is expected; saving a as well would make it 2.
    EXPECT_EQ(g_saveDialogRuns, 1);
    EXPECT_FALSE(Image(b)->ImageModified());
    EXPECT_FALSE(AppAnyImageModified());
    EXPECT_TRUE(messages.shown.empty()) << "Save all asks nothing";
}

TEST_F(AppCommandDocumentsTest, CloseAllStopsAtARefusalAndStillWalksTheContactSheets)
{
    // A second template stands for the contact sheets.
    DocTemplate sheets(
        kImageTemplateResource, "\nSheet\nSheet\n\n\nSheet\nSheet", frame.get(),
        [] { return std::make_unique<Document>(); }, [] { return std::make_unique<View>(); });
    // The hook hands out the address of a local, so it is usable only while this test body runs.
    AppCommands().contactSheetTemplate = [&] { return &sheets; };
    ASSERT_NE(sheets.OpenDocumentFile(""), nullptr);

    Document* first = OpenThroughTemplate(ImageFile("first.fake", 8, 6, 1));
    Document* second = OpenThroughTemplate(ImageFile("second.fake", 8, 6, 2));
    Document* third = OpenThroughTemplate(ImageFile("third.fake", 8, 6, 3));
    ASSERT_NE(third, nullptr);
    Image(second)->SetModified(1);
    // Queued before the call, because the question about the modified second image comes up during
    // the close.
    messages.queueAnswer(kAnswerCancel);

    AppCloseAll();
    Flush();
    // The first closed; the second refused, so the third stays with it.
    ASSERT_EQ(Template()->documents().size(), 2u);
    EXPECT_EQ(Template()->documents()[0], second);
    EXPECT_EQ(Template()->documents()[1], third);
    // The first image is unmodified and closes without a question, so the one message belongs to
    // the second.
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(sheets.documents().empty()) << "the contact sheets are walked all the same";
    EXPECT_TRUE(AppAnyDocumentOpen());

    // Answered No, everything goes.
    messages.queueAnswer(kAnswerNo);
    AppCloseAll();
    Flush();
    EXPECT_TRUE(Template()->documents().empty());
    EXPECT_FALSE(AppAnyDocumentOpen());
    (void)first;
}

}  // namespace
}  // namespace image_windows

}  // namespace app_commands_documents_test
