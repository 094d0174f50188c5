// Document templates: new, open, views, updates, the save-changes question and close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>

#include "tests/support/fake_sinks.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace doc_template_test {

namespace {

// Seven parts split by line breaks. The leading break makes part 0, the window title, empty, and
// part 1, Image, is the stem of the numbered titles.
constexpr const char* kImageStrings = "\nImage\nImage\nImage Files\n.jpg\nKorvane.Image\nImage";

// Shared by reference between a test and the documents and views its factories make. The two flags
// are set by the test to force failures, and the rest records what happened. It must outlive every
// document, since even the destructor writes to it.
struct Journal {
    int opened = 0;
    int saved = 0;
    bool openWorks = true;
    bool saveWorks = true;
    std::vector<std::pair<View*, std::intptr_t>> updates;
    int destroyed = 0;
};

class TestDocument : public Document {
public:
    explicit TestDocument(Journal& j) : j_(j) {}
    ~TestDocument() override { ++j_.destroyed; }
    bool OnOpenDocument(const std::string& path) override
    {
        // Counted before the flag is looked at, so a forced failure still shows as an attempt. The
        // base class is then not called.
        ++j_.opened;
        return j_.openWorks && Document::OnOpenDocument(path);
    }
    bool OnSaveDocument(const std::string& path) override
    {
        ++j_.saved;
        return j_.saveWorks && Document::OnSaveDocument(path);
    }

private:
    Journal& j_;
};

class TestView : public View {
public:
    explicit TestView(Journal& j) : j_(j) {}
    // Records the receiving view, not the sender, so a test can tell which views were told.
    void OnUpdate(View*, std::intptr_t hint) override { j_.updates.emplace_back(this, hint); }

private:
    Journal& j_;
};

// Runs a real main frame and one template, with factories that return the recording classes above.
// Tests open documents through the template, act on the frames and then read the journal.
class DocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        // The frame gets a pointer to the router, so the router is declared first and outlives it.
        frame = std::make_unique<MainFrame>([](const Msg& m) { return DefWindowProc(m); }, &router);
        frame->window()->resize(800, 600);
        frame->window()->show();
        tmpl = std::make_unique<DocTemplate>(
            3, kImageStrings, frame.get(), [this] { return std::make_unique<TestDocument>(journal); },
            [this] { return std::make_unique<TestView>(journal); });
    }
    void TearDown() override
    {
        // The template goes first because it holds a raw pointer to the frame. The flush follows
        // both, so that the deletions they put off are done before the window state is reset.
        tmpl.reset();
        frame.reset();
        Flush();
        ResetWindowsForTests();
    }
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Closes the frame as the close box does.
    static void CloseFrame(ChildFrame* f)
    {
        // Closing takes the normal close path, so a frame may refuse and stay. After the flush a
        // frame that did close is gone, and the caller must not use the pointer again.
        f->close();
        Flush();
    }

    CommandRouter router;
    Journal journal;
    std::unique_ptr<MainFrame> frame;
    std::unique_ptr<DocTemplate> tmpl;
};

TEST(DocStrings, SevenPartsByIndex)
{
    // Only the strings are read here, so no frame and no factories are needed.
    DocTemplate t(3, kImageStrings, nullptr, {}, {});
    struct Case {
        DocString index;
        bool present;
        const char* text;
    } cases[] = {
        {DocString::kWindowTitle, false, ""},   {DocString::kDocName, true, "Image"},
        {DocString::kFilterName, true, "Image Files"}, {DocString::kFilterExt, true, ".jpg"},
        {DocString::kRegFileTypeId, true, "Korvane.Image"}, {DocString::kRegFileTypeName, true, "Image"},
    };
    for (auto& c : cases) {
        // The junk shows that a part that is empty clears the output as well as returning false.
        std::string out = "junk";
        EXPECT_EQ(t.GetDocString(out, c.index), c.present);
        EXPECT_EQ(out, c.text);
    }
    // This string has parts 0 and 1 only, so the extension lies past its end and counts as not
    // present.
    DocTemplate shorter(4, "\nSheet", nullptr, {}, {});
    std::string out;
    EXPECT_FALSE(shorter.GetDocString(out, DocString::kFilterExt)) << "missing trailing parts";
}

TEST_F(DocTest, NewDocumentsAreNumberedAndShownInAFrameWithTheirView)
{
    // An empty path asks for a new document, which gets the next number and no path name.
    Document* a = tmpl->OpenDocumentFile("");
    Document* b = tmpl->OpenDocumentFile("");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->title(), "Image1");
    EXPECT_EQ(b->title(), "Image2");
    EXPECT_TRUE(a->pathName().empty());
    ASSERT_EQ(a->views().size(), 1u);
    View* v = a->views()[0];
    EXPECT_EQ(v->document(), a);
    ChildFrame* f = v->frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle().toStdString(), "Image1");
    EXPECT_EQ(GetParent(v->hwnd()), f->clientHwnd());
    EXPECT_EQ(frame->ChildFrames().size(), 2u);
    EXPECT_EQ(frame->MdiGetActive(), b->views()[0]->frame());
    EXPECT_EQ(journal.updates.size(), 2u) << "each view's initial update";
}

TEST_F(DocTest, ViewFillsItsFrameClient)
{
    Document* d = tmpl->OpenDocumentFile("");
    ChildFrame* f = d->views()[0]->frame();
    f->MoveFrame(Rect16{0, 0, 400, 300});
    // A short spell in a real event loop lets the resize reach the view. Flush would not do, as it
    // sends only deferred deletions.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    Rect16 client = GetClientRect(f->clientHwnd());
    Rect16 view = GetClientRect(d->views()[0]->hwnd());
    // Guards the comparison below: two empty rectangles would be equal too. The frame is 400 wide,
    // so more than 300 must be left inside its borders.
    EXPECT_GT(client.right, 300);
    EXPECT_EQ(view, client);
}

TEST_F(DocTest, OpenSetsPathAndTitleAndAFailedOpenLeavesNothing)
{
    Document* d = tmpl->OpenDocumentFile("/pictures/holiday/beach.jpg");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pathName(), "/pictures/holiday/beach.jpg");
    EXPECT_EQ(d->title(), "beach.jpg");
    EXPECT_EQ(tmpl->FindDocument("/pictures/holiday/beach.jpg"), d);
    EXPECT_EQ(tmpl->FindDocument("/pictures/holiday/Beach.jpg"), nullptr) << "paths compare exactly";
    journal.openWorks = false;
    EXPECT_EQ(tmpl->OpenDocumentFile("/pictures/broken.jpg"), nullptr);
    // Both opens reached the document, the second one failing there, yet the counts below still
    // show one document and one frame.
    EXPECT_EQ(journal.opened, 2);
    EXPECT_EQ(tmpl->documents().size(), 1u);
    EXPECT_EQ(frame->ChildFrames().size(), 1u);
}

TEST_F(DocTest, UpdateAllViewsSkipsTheSender)
{
    Document* d = tmpl->OpenDocumentFile("");
    View* second = tmpl->CreateView(*d);
    ASSERT_NE(second, nullptr);
    View* first = d->views()[0];
    // Drops the initial update of each view, so that only the calls below are counted.
    journal.updates.clear();
    d->UpdateAllViews(first, 42);
    ASSERT_EQ(journal.updates.size(), 1u);
    EXPECT_EQ(journal.updates[0].first, second);
    EXPECT_EQ(journal.updates[0].second, 42);
    // With no sender both views are told, which takes the count from 1 to 3.
    d->UpdateAllViews(nullptr, 7);
    EXPECT_EQ(journal.updates.size(), 3u);
}

// The document closes when it was saved or the user declined to save. Cancel and a failed save
// both keep it open with its frame.
TEST_F(DocTest, ClosingTheLastFrameOfAModifiedDocumentAsks)
{
    struct Case {
        MessageAnswer answer;
        bool saveWorks;
        bool closed;
        // Attempts, not successes: the failed save in the second row counts as 1.
        int saves;
    } cases[] = {
        {kAnswerYes, true, true, 1},
        {kAnswerYes, false, false, 1},
        {kAnswerNo, true, true, 0},
        {kAnswerCancel, true, false, 0},
    };
    // The title takes the place of %1 in the question, so a.jpg gives "Save a.jpg first?". Other
    // ids have no text here.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        if (id == kAskToSaveStringId)
            return "Save %1 first?";
        return std::nullopt;
    });
    for (auto& c : cases) {
        FakeMessageSink sink;
        sink.queueAnswer(c.answer);
        // Assigned in place, so the reference held by the factories stays good. No document from
        // the row before is alive at this point.
        journal = Journal{};
        journal.saveWorks = c.saveWorks;
        Document* d = tmpl->OpenDocumentFile("/pictures/a.jpg");
        d->SetModifiedFlag();
        CloseFrame(d->views()[0]->frame());
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, "Save a.jpg first?");
        EXPECT_EQ(sink.shown[0].buttons, MessageButtons::kYesNoCancel);
        EXPECT_EQ(journal.saved, c.saves);
        EXPECT_EQ(tmpl->documents().empty(), c.closed);
        EXPECT_EQ(frame->ChildFrames().empty(), c.closed);
        EXPECT_EQ(journal.destroyed, c.closed ? 1 : 0);
        // A row that kept its document clears the flag and closes it here. Left open, it would
        // break the next row's check that no documents remain.
        if (!tmpl->documents().empty()) {
            tmpl->documents()[0]->SetModifiedFlag(false);
            tmpl->CloseAllDocuments();
        }
        Flush();
    }
    SetStringSource(nullptr);
}

TEST_F(DocTest, UnmodifiedOrNotLastFramesCloseWithoutAsking)
{
    // No answer is queued, because no question may come up.
    FakeMessageSink sink;
    Document* d = tmpl->OpenDocumentFile("");
    View* second = tmpl->CreateView(*d);
    d->SetModifiedFlag();
    // The document is modified, but its first view is still open, so nothing would be lost and
    // nothing is asked.
    CloseFrame(second->frame());
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(d->views().size(), 1u);
    d->SetModifiedFlag(false);
    CloseFrame(d->views()[0]->frame());
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_TRUE(tmpl->documents().empty());
    EXPECT_EQ(journal.destroyed, 1);
}

TEST_F(DocTest, AnUntitledDocumentCannotBeSavedByDefault)
{
    FakeMessageSink sink;
    sink.queueAnswer(kAnswerYes);
    Document* d = tmpl->OpenDocumentFile("");
    d->SetModifiedFlag();
    // Even after a yes the result is false, and OnSaveDocument is never reached without a path.
    EXPECT_FALSE(d->SaveModified()) << "no path: the program must ask for a name";
    EXPECT_EQ(journal.saved, 0);
}

TEST_F(DocTest, ManagerWalksEveryTemplatesDocuments)
{
    DocManager manager;
    // Declared after the manager and so destroyed before it. The sheet document refers to it,
    // which is why all documents are closed and flushed before the test ends.
    Journal other;
    auto& images = manager.Add(std::make_unique<DocTemplate>(
        3, kImageStrings, frame.get(), [this] { return std::make_unique<TestDocument>(journal); },
        [this] { return std::make_unique<TestView>(journal); }));
    auto& sheets = manager.Add(std::make_unique<DocTemplate>(
        4, "\nSheet", frame.get(), [&] { return std::make_unique<TestDocument>(other); },
        [&] { return std::make_unique<TestView>(other); }));
    Document* a = images.OpenDocumentFile("/x/a.jpg");
    Document* s = sheets.OpenDocumentFile("");
    Document* b = images.OpenDocumentFile("/x/b.jpg");
    // Grouped by template in the order added, then by opening: s was opened before b but comes
    // last.
    EXPECT_EQ(manager.Documents(), (std::vector<Document*>{a, b, s}));
    EXPECT_EQ(s->title(), "Sheet1");
    EXPECT_EQ(manager.FindDocument("/x/b.jpg"), b);

    FakeMessageSink sink;
    // A single answer is enough, as b is the only modified document. Cancelling makes the whole
    // call return false.
    sink.queueAnswer(kAnswerCancel);
    b->SetModifiedFlag();
    EXPECT_FALSE(manager.SaveAllModified());
    // With the flag cleared, nothing modified is left when all documents are closed.
    b->SetModifiedFlag(false);
    manager.CloseAllDocuments();
    Flush();
    EXPECT_TRUE(manager.Documents().empty());
    EXPECT_TRUE(frame->ChildFrames().empty());
}

}  // namespace

}  // namespace doc_template_test
