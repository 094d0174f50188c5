// The image document: naming, the save question when its window closes, its view
// and its palette dialogs.
#include "tests/shell/app/image_windows_fixture.h"

namespace image_document_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

// ---- closing ----------------------------------------------------------------------

TEST_F(ImageWindowsTest, ClosingAModifiedImageAsksAndCancelKeepsIt)
{
    // Every box shown is recorded in messages.shown, which this test never clears, so the counts
    // run on: 1 after Cancel, 3 after No. An answer is queued before each Close because the
    // question is put while the window is closing.
    FakeMessageSink messages;
    Document* d = NewDocument(16, 16);
    ASSERT_NE(d, nullptr);
    ChildFrame* f = FrameOf(d);

    messages.queueAnswer(kAnswerCancel);
    // Cancel stops the close, so f and its document stay valid and the same frame can be closed
    // again below.
    Close(f);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Save changes to Image 1?");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNoCancel);
    EXPECT_EQ(messages.shown[0].helpId, kStringAskToSaveImage);
    EXPECT_EQ(DocumentCount(), 1u);

    // Yes on an untitled image runs Save, which asks for a name (Save As);
    // the dialog here saves nothing, so the image is still unsaved and the
    // window stays.
    messages.queueAnswer(kAnswerYes);
    Close(f);
    EXPECT_EQ(DocumentCount(), 1u);
    EXPECT_EQ(g_saveDialogRuns, 1) << "an untitled image is saved only through a dialog that asks for a name";

    // No is the one answer here that discards the image: the document goes although nothing was
    // saved.
    messages.queueAnswer(kAnswerNo);
    Close(f);
    EXPECT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(DocumentCount(), 0u);
    EXPECT_EQ(ImageDocumentCount(), 0) << "the document and its core are gone";
    EXPECT_TRUE(frame->ChildFrames().empty());
}

TEST_F(ImageWindowsTest, AnOpenedImageClosesWithoutAQuestionUnlessChangedAndYesSavesIt)
{
    FakeMessageSink messages;
    const std::string path = ImageFile("a.fake", 10, 10, 1);
    Document* d = OpenThroughTemplate(path);
    ASSERT_NE(d, nullptr);
    Close(FrameOf(d));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(DocumentCount(), 0u);

    // The first close destroyed the document, so d is stale until the file is opened again.
    // Setting the modified flag is then the only difference between the silent close and the one
    // that asks.
    d = OpenThroughTemplate(path);
    ASSERT_NE(d, nullptr);
    Image(d)->SetModified(1);
    messages.queueAnswer(kAnswerYes);
    Close(FrameOf(d));
    ASSERT_EQ(messages.shown.size(), 1u);
    // An opened file is named in the question by its full path, where an untitled image gives its
    // number name.
    EXPECT_EQ(messages.shown[0].text, "Save changes to " + path + "?");
    EXPECT_EQ(g_saveDialogRuns, 1) << "Yes saves under the current name";
    EXPECT_EQ(DocumentCount(), 0u) << "saved, the window closes";
}

// ---- naming, views and palette dialogs ---------------------------------------------

TEST_F(ImageWindowsTest, UntitledImagesAreNamedByTheirNumberWhateverPathTheyAreGiven)
{
    for (int n = 1; n <= 3; ++n) {
        Document* d = NewDocument(8, 8);
        ASSERT_NE(d, nullptr);
        const std::string name = "Image " + std::to_string(n);
        EXPECT_EQ(d->title(), name + "*  100%") << "the window adds the unsaved mark and the zoom";
        EXPECT_EQ(d->pathName(), name);
        EXPECT_EQ(std::string(Image(d)->GetName().Text()), name);
        EXPECT_EQ(Image(d)->Image()->documentNumber, n);
    }
    // The documents are listed in the order they were made, so the last one is number 3.
    HVImageMFCDoc* third = Image(Template()->documents().back());
    third->SetPathName("/pictures/elsewhere.jpg");
    EXPECT_EQ(third->pathName(), "Image 3") << "an untitled image keeps its number as its name";

    // Once saved (no number any more) the name is the file's.
    third->Image()->documentNumber = 0;
    third->fileSpec = CFileSpec("/pictures/saved.jpg");
    // The number and the file spec were written straight into their fields; this call works the
    // names out again from them. The path name becomes the whole path and the title only its last
    // part.
    third->OnNameChanged();
    EXPECT_EQ(third->pathName(), "/pictures/saved.jpg");
    EXPECT_EQ(third->title(), "saved.jpg");
    EXPECT_EQ(std::string(third->GetName().Text()), "saved.jpg");
}

// A view whose answers the test plants through public fields, and which counts the change notices
// it receives.
class ContextView : public HVImageMFCView {
public:
    CImageViewMembers* Members() const override { return members; }
    ViewContext* Context() const override { return context; }
    void OnImageChanged() override { ++changes; }
    CImageViewMembers* members = nullptr;
    ViewContext* context = nullptr;
    int changes = 0;
};

TEST_F(ImageWindowsTest, TheFirstViewGivesTheCoreItsContextAndEveryViewHearsOfChanges)
{
    // A made-up address that is only compared, never dereferenced; it shows that the same pointer
    // comes back.
    auto* members = reinterpret_cast<CImageViewMembers*>(std::uintptr_t{0x1000});
    ViewContext context{};
    // The second view keeps null members and context, so the answers checked below can only come
    // from the first.
    ContextView first, second;
    first.members = members;
    first.context = &context;

    HVImageMFCDoc bare;
    EXPECT_EQ(bare.GetViewContext(), nullptr);
    EXPECT_EQ(bare.ViewMembers(), nullptr) << "no view, no members";

    HVImageMFCDoc document;
    document.AddView(&first);
    document.AddView(&second);
    EXPECT_EQ(document.GetViewContext(), &context);
    EXPECT_EQ(document.ViewMembers(), members);
    document.RefreshViews();
    EXPECT_EQ(first.changes, 1);
    EXPECT_EQ(second.changes, 1);
    // The views are locals that outlive the document, so they are detached before its destructor
    // runs.
    document.RemoveView(&first);
    document.RemoveView(&second);
}

TEST(PaletteDialogs, StartInThePaletteFolderOrTheOneAboveIt)
{
    // Text after the last slash becomes the start of the file pattern: "/home/ann/palettes" gives
    // the folder "/home/ann" and "palettes*.pal", while a closing slash leaves the plain "*.pal".
    struct Case {
        std::string folderText, folder, name;
    } cases[] = {
        {"/home/ann/palettes/", "/home/ann/palettes", "*.pal"},
        {"/home/ann/palettes", "/home/ann", "palettes*.pal"},
        {"/", "/", "*.pal"},
    };
    for (const Case& c : cases) {
        const PaletteDialogStart start = PaletteDialogStartOf(c.folderText);
        EXPECT_EQ(start.folder, c.folder) << c.folderText;
        EXPECT_EQ(start.fileName, c.name) << c.folderText;
    }
}

TEST_F(ImageWindowsTest, PaletteDialogsAnswerThePathChosenWithItsExtension)
{
    // The closing slash matters: without it the dialogs would start one folder up, with the last
    // folder's name in front of "*.pal".
    AppPaths().paletteFolder = files_ + "/";
    std::vector<PaletteDialogRequest> asked;
    std::string answer = files_ + "/warm";
    // The runner holds asked and answer by reference, so changing answer later changes what the
    // next dialog returns. It must be taken out again before these locals go.
    SetPaletteDialogRunner([&](const PaletteDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    HVImageMFCDoc document;
    CFileSpec path;
    EXPECT_EQ(document.AskPaletteSavePath(&path), 1);
    EXPECT_EQ(std::string(path.GetPath()), files_ + "/warm.pal") << "a bare name gets the palette extension";
    // An extension in capitals counts as the palette extension, so no second one is added.
    answer = files_ + "/cool.PAL";
    EXPECT_EQ(document.AskPaletteOpenPath(&path), 1);
    EXPECT_EQ(std::string(path.GetPath()), files_ + "/cool.PAL");
    // An empty answer from the runner stands for a cancelled dialog.
    answer.clear();
    EXPECT_EQ(document.AskPaletteOpenPath(&path), 0) << "cancelled";
    SetPaletteDialogRunner({});

    // The cancelled dialog was asked for too, which makes three; the check also guards the
    // indexing below.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_FALSE(asked[1].save);
    for (const PaletteDialogRequest& r : asked) {
        EXPECT_EQ(r.folder, files_);
        EXPECT_EQ(r.fileName, "*.pal");
        EXPECT_EQ(r.filter, "Palette Files (*.pal)|*.pal|");
    }
}

}  // namespace
}  // namespace image_windows

}  // namespace image_document_test
