/*
 * Drives the document core through opening, making, saving, reloading and attaching images, with a
 * small fake file format and recording hooks in place of dialogs, views and readers. A test leaves
 * its input in the pending globals (file object, load mode, new-document source or session) and
 * then calls OpenImage or NewImage on a TestDocument, which takes it from there. Reads reach
 * FakeSource, which logs them in g_reads, while view and dialog calls land in g_viewCalls and
 * g_saveAs. All this state is global, so the fixture resets it around each test and compares
 * record and plane counts with a baseline to find leaks.
 */
#include "image_document/image_document_data.h"
#include "image_document/ports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/journal.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "formats/format_codes.h"
#include "formats/journal_file.h"
#include "platform/strings.h"
#include "core/ports.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/ports.h"
#include "store/tile_store.h"
#include "tests/image_document/support/fake_format.h"
#include "tests/document/storage_fixture.h"

namespace image_document_data_test {

namespace {

// ---- an image-file object of the fake format and its view as a project source ----

class FakeImageFile : public CImageFileBase {
public:
    // Without a path the object stays unnamed, as MakeSource needs it; the project names it later
    // through SetPath of its source.
    explicit FakeImageFile(const std::string& path = {}, std::int16_t code = fake_format::kCode)
        : code(code)
    {
        kind = kImageFileKindImage;
        if (!path.empty())
            SetPath(path.c_str());
    }
    // The settings that FakeSource reads and writes. They live on the file object and not on the
    // source, so a test can look at them after the source is gone.
    std::int16_t code;
    std::uint32_t options = 0;
    std::uint32_t page = 0;
};

// One call of FakeSource::Read. The parameters are copied, since the pointer need not outlive the
// call, and withParameters keeps a null pointer apart from a block of default values.
struct ReadCall {
    int replayMode;
    int loadMode;
    bool withParameters;
    LoadParams parameters;
};
std::vector<ReadCall> g_reads;
// The page value a reader leaves behind.
std::uint32_t g_pageAfterRead = 0;

// Shows a FakeImageFile as a project source, in one of two ways: SourceOf passes a file that
// belongs to someone else and a null owner, while MakeSource passes a file the source must delete
// itself. All methods go through file_, so they need not know which case holds.
class FakeSource final : public ProjectSourceFile {
public:
    FakeSource(FakeImageFile* file, std::unique_ptr<FakeImageFile> owned) : file_(file), owned_(std::move(owned)) {}
    std::string Path() const override { return file_->GetPathText(); }
    void SetPath(const std::string& path) override { file_->SetPath(path.c_str()); }
    std::int16_t FormatCode() const override { return file_->code; }
    std::uint32_t FormatOptions() const override { return file_->options; }
    void SetFormat(std::int16_t code, std::uint32_t options) override
    {
        file_->code = code;
        file_->options = options;
    }
    std::uint32_t PageValue() const override { return file_->page; }
    void SetPageValue(std::uint32_t value) override { file_->page = value; }
    Status Read(ImageRecord* image, int replayMode, int loadMode, const void* parameters) override
    {
        // The call is logged before anything is read, so a read that fails counts in g_reads as
        // well.
        ReadCall call{replayMode, loadMode, parameters != nullptr, {}};
        if (parameters)
            call.parameters = *static_cast<const LoadParams*>(parameters);
        g_reads.push_back(call);
        // The page is set whatever the status will be, as a reader would leave it on its file
        // object.
        file_->page = g_pageAfterRead;
        return fake_format::Read(image, Path());
    }

private:
    FakeImageFile* file_;
    std::unique_ptr<FakeImageFile> owned_;
};

// Anything but a FakeImageFile, such as a CJournalFile, gives null: a project file is not itself
// an image source. The source returned only borrows the file, which must outlive it.
std::unique_ptr<ProjectSourceFile> SourceOf(CImageFileBase* file)
{
    auto* fake = dynamic_cast<FakeImageFile*>(file);
    if (!fake)
        return nullptr;
    return std::make_unique<FakeSource>(fake, nullptr);
}

std::unique_ptr<ProjectSourceFile> MakeSource()
{
    auto file = std::make_unique<FakeImageFile>();
    // The plain pointer is taken before the move. Written as file.get() beside std::move(file) in
    // one call it could be evaluated after the move and be null.
    FakeImageFile* raw = file.get();
    return std::make_unique<FakeSource>(raw, std::move(file));
}

// ---- what the Save As dialog and the view were asked ----

struct SaveAsCall {
    ImageRecord* image;
    int mode;
    int flag;
    CImageFileBase* file;
};
std::vector<SaveAsCall> g_saveAs;
std::vector<std::string> g_viewCalls;

// Reports success without writing a file, so tests of Save see which mode was chosen and not its
// effect on disk.
Status RunSaveAs(ImageRecord* image, int mode, int flag, CImageFileBase* file)
{
    g_saveAs.push_back({image, mode, flag, file});
    return kStatusOk;
}

// ---- a document of the class library, as far as the core needs one ----

class TestDocument : public CImageDocumentData {
public:
    void RefreshViews() override { g_viewCalls.push_back("refresh"); }
    void SaveAs() override
    {
        // With saveAsNames set this acts like a dialog in which the user chose a name: number 0
        // marks a document that is no longer untitled. Otherwise the number stays, as after a
        // cancelled dialog.
        ++saveAsRuns;
        if (saveAsNames && Image())
            Image()->documentNumber = 0;
    }
    ViewContext* GetViewContext() override { return context; }
    void UpdateAllViews(int) override { ++viewUpdates; }
    int AskSave() override { return askAnswer; }
    void OnNameChanged() override { ++nameChanges; }

    ViewContext* context = nullptr;
    int askAnswer = 0;
    bool saveAsNames = false;
    int saveAsRuns = 0;
    int viewUpdates = 0;
    int nameChanges = 0;
};

// Points at the documents of the running fixture, so that CreateDocument, a plain function behind
// a hook, can hand its documents to it. It is set in SetUp and null between tests.
std::vector<std::unique_ptr<TestDocument>>* g_made = nullptr;

// The image template: a document whose creation opens or makes it, kept
// only when that worked.
bool CreateDocument(bool fromFile)
{
    auto document = std::make_unique<TestDocument>();
    // Both calls take their input from the pending globals, which must be filled before the hook
    // is run.
    const int made = fromFile ? document->OpenImage() : document->NewImage();
    // Returning here destroys the failed document, so only working ones reach the fixture's list.
    if (!made)
        return false;
    g_made->push_back(std::move(document));
    return true;
}

// Does not look at the disk: a wrong path or damaged content shows up only when the document reads
// the file.
std::unique_ptr<CImageFileBase> OpenImagePathFake(const std::string& path)
{
    return std::make_unique<FakeImageFile>(path);
}

// The texts that the document may ask for. A status is negative and its text is filed under the
// negated number, hence the casts. The entry for kFormatPartMissing is a trap: a message that
// looked up small failure codes as well would show its text.
const std::map<std::uint32_t, std::string> kStrings = {
    {kStringUntitledTitle, "Image %d"},
    {kMsgTooManyDocuments, "too many"},
    {kMsgImageLoadFailed, "cannot load"},
    {static_cast<std::uint32_t>(-kStatusUnsupported), "a form not supported"},
    // Small codes are generic failures whose numbers belong to other texts.
    {static_cast<std::uint32_t>(-kFormatPartMissing), "the document strings"},
    {kMsgProjectWriteFailed, "cannot write"},
    {kMsgProjectOpenFailed, "cannot open"},
};

ViewContext* g_rebuiltFor = nullptr;
int g_rebuilds = 0;

// Builds a storage area, a folder for image files and a full set of hooks for each test, and owns
// the documents and views a test makes. Tests that count leaks call documents_.clear() first and
// then compare with baseRecords_ and basePlanes_.
class ImageDocumentTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        char pattern[] = "/tmp/vistrl-imgdoc-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        files_ = made;
        ImgBufInstallStorageHooks();
        fake_format::Register();
        ImageDocumentResetForTests();
        ImageDocumentLayer() = {};
        // An id that is not in the table gives no text at all, which is not the same as an empty
        // text.
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            auto it = kStrings.find(id);
            return it == kStrings.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        ImageDocumentPorts& hooks = ImageDocumentLayer();
        // Starts from empty hooks, so one that is not set below stays unset; the palette test
        // relies on that.
        hooks = {};
        hooks.sourceOf = &SourceOf;
        hooks.makeImageFile = [] { return std::unique_ptr<CImageFileBase>(new FakeImageFile); };
        hooks.runSaveAsDialog = &RunSaveAs;
        hooks.viewSetCurrent = [](CImageViewMembers*) { g_viewCalls.push_back("current"); };
        hooks.viewHoldUpdates = [](CImageViewMembers*) { g_viewCalls.push_back("hold"); };
        hooks.viewResumeUpdates = [](CImageViewMembers*) { g_viewCalls.push_back("resume"); };
        hooks.viewCoreCommand = [](ViewContext*, int code) {
            g_viewCalls.push_back("core " + std::to_string(code));
            return kStatusOk;
        };
        hooks.viewRepaintNow = [](ViewContext*) { g_viewCalls.push_back("repaint"); };
        hooks.createDocument = &CreateDocument;
        hooks.openImagePath = &OpenImagePathFake;
        ProjectPorts& project = DocumentEngine().project;
        project = {};
        // Projects make their own source through this hook, while sourceOf above wraps a file
        // object that already exists.
        project.makeSource = &MakeSource;
        project.ensureMask = [](ImageRecord* image) { return SelectionEnsureMask(image) != 0; };
        project.handOverPageValue = &ImageDocumentHandOverPageValue;
        CoreLayer().paletteRebuild = [](ViewContext* context) {
            g_rebuiltFor = context;
            ++g_rebuilds;
        };
        g_reads.clear();
        g_saveAs.clear();
        g_viewCalls.clear();
        g_pageAfterRead = 0;
        g_rebuilds = 0;
        g_rebuiltFor = nullptr;
        g_made = &documents_;
        // Taken last, so that whatever the set-up itself uses is part of the baseline.
        baseRecords_ = ImageRecordCount();
        basePlanes_ = PlanesInUse();
    }

    void TearDown() override
    {
        // The documents go first, while the hooks and the storage they free their images through
        // are still in place. The views follow, then the hooks, and the storage fixture is closed
        // near the end.
        documents_.clear();
        for (ViewContext* v : views_)
            FreeViewContext(v);
        AppSubsystems() = {};
        ImageDocumentResetForTests();
        ImageDocumentLayer() = {};
        DocumentEngine().project = {};
        CoreLayer().paletteRebuild = {};
        fake_format::Reset();
        SelectionResetForTests();
        ProgressReset();
        SetStringSource({});
        ImageStorageSetHooks({});
        g_made = nullptr;
        StorageTest::TearDown();
        RemoveStorageFolder(files_);
    }

    // The number of storage planes now held; the tests compare it with basePlanes_, never with
    // zero.
    static int PlanesInUse() { return TmmGetInfo()[kTmmInfoPlanesInUse]; }

    std::string FilePath(const std::string& name) const { return files_ + "/" + name; }

    // A fake-format file on disk: its path.
    std::string ImageFile(const std::string& name, int width, int height, int seed)
    {
        // The seed decides the pixels, so a test can compute what it expects with
        // fake_format::Pixels. Mind the order there: the seed comes first, then width and height.
        const std::string path = FilePath(name);
        EXPECT_TRUE(fake_format::Write(path, width, height, seed));
        return path;
    }

    // The fixture owns the document. The pointer returned survives later additions to the list,
    // since only the unique_ptr objects move, but it ends with documents_.clear().
    TestDocument* NewDocument()
    {
        documents_.push_back(std::make_unique<TestDocument>());
        return documents_.back().get();
    }

    // A document opened from the file at path through the pending values.
    TestDocument* OpenFile(const std::string& path, int* result)
    {
        // Ownership of the new file object passes through the pending value to the document that
        // opens it. All three values are set each time, so nothing from an earlier open leaks into
        // this one.
        SetPendingFileObject(new FakeImageFile(path));
        SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
        SetPendingReplayMode(0);
        TestDocument* document = NewDocument();
        *result = document->OpenImage();
        return document;
    }

    // For tests that need a working document to begin with; a failed open is reported here, yet
    // the pointer is returned all the same.
    TestDocument* OpenedDocument(const std::string& path)
    {
        int result = 0;
        TestDocument* document = OpenFile(path, &result);
        EXPECT_EQ(result, 1);
        return document;
    }

    // A new document made from a fresh 8-bit record.
    TestDocument* MadeDocument(int* result)
    {
        // The record is handed over through the pending source, and on success the document owns
        // and frees it.
        ImageRecord* source = MakeImage(8, 1, 16, 8);
        EXPECT_NE(source, nullptr);
        SetNewDocumentSource(source);
        TestDocument* document = NewDocument();
        *result = document->NewImage();
        return document;
    }

    // The limit is checked against open views and not against documents, so these bare contexts
    // are enough to reach it. The fixture frees whatever a test leaves open.
    void OpenViews(int count)
    {
        for (int i = 0; i < count; ++i) {
            ViewContext* v = CreateViewContext(nullptr);
            ASSERT_NE(v, nullptr);
            views_.push_back(v);
        }
    }

    void CloseViews()
    {
        for (ViewContext* v : views_)
            FreeViewContext(v);
        // The list is emptied as well, or TearDown would free the same contexts again.
        views_.clear();
    }

    std::vector<std::uint8_t> ImagePixels(const ImageRecord* image) { return Pixels(image->buffers[0]); }

    // Counts the messages that begin with the text, because a load failure carries the path and
    // perhaps a reason after it.
    int MessagesWith(const std::string& text) const
    {
        int n = 0;
        for (const MessageRequest& r : messages_.shown)
            n += r.text.starts_with(text) ? 1 : 0;
        return n;
    }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string files_;
    std::vector<std::unique_ptr<TestDocument>> documents_;
    std::vector<ViewContext*> views_;
    int baseRecords_ = 0;
    int basePlanes_ = 0;
};

// ---- new documents -------------------------------------------------------------

TEST_F(ImageDocumentTest, NewDocumentsAdoptTheirSourceAndAreNumberedAndTitledInTurn)
{
    for (int n = 1; n <= 3; ++n) {
        ImageRecord* source = MakeImage(8, 1, 16, 8);
        ASSERT_NE(source, nullptr);
        SetNewDocumentSource(source);
        TestDocument* d = NewDocument();
        ASSERT_EQ(d->NewImage(), 1) << n;
        EXPECT_EQ(d->Image(), source) << "the source record itself, not a copy";
        EXPECT_EQ(source->owner, d);
        EXPECT_EQ(source->documentNumber, n);
        EXPECT_EQ(std::string(d->GetName().Text()), "Image " + std::to_string(n));
        EXPECT_TRUE(d->TitleGenerated());
        EXPECT_EQ(d->IsModified(), 1) << "a new image starts modified";
        EXPECT_TRUE(d->IsLoaded());
        EXPECT_EQ(d->openFlag, 1);
        EXPECT_FALSE(d->Project()->GetJournal()->IsRecording());
    }
    // The source was taken: another New has nothing to make, and says nothing.
    TestDocument* empty = NewDocument();
    // A failed NewImage leaves the document without a project, and no message is shown.
    EXPECT_EQ(empty->NewImage(), 0);
    EXPECT_EQ(empty->Project(), nullptr);
    EXPECT_TRUE(messages_.shown.empty());
    // Four, not three: the document whose NewImage failed is still an object and is counted until
    // it is destroyed.
    EXPECT_EQ(ImageDocumentCount(), 4);
    documents_.clear();
    EXPECT_EQ(ImageDocumentCount(), 0);
    EXPECT_EQ(ImageRecordCount(), baseRecords_);
    EXPECT_EQ(PlanesInUse(), basePlanes_) << "the documents free their images";
}

TEST_F(ImageDocumentTest, AFailedNewOrAnOpenedDocumentTakesNoUntitledNumber)
{
    int result = 0;
    TestDocument* first = MadeDocument(&result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(first->Image()->documentNumber, 1);

    // Three things that must not use up a number follow the first document: a New without a
    // source, an opened file and a New refused at the limit. The next success must therefore be
    // number 2.
    NewDocument()->NewImage();  // no source
    OpenedDocument(ImageFile("a.fake", 4, 4, 1));
    OpenViews(kDocumentLimit);
    ImageRecord* source = MakeImage(8, 1, 4, 4);
    ASSERT_NE(source, nullptr);
    SetNewDocumentSource(source);
    // A refusal leaves the source pending, unlike a success, which takes it.
    EXPECT_EQ(NewDocument()->NewImage(), 0);  // refused at the limit
    CloseViews();

    // The refused source is still pending and takes the next number.
    TestDocument* second = NewDocument();
    ASSERT_EQ(second->NewImage(), 1);
    EXPECT_EQ(second->Image(), source);
    EXPECT_EQ(second->Image()->documentNumber, 2);
    EXPECT_EQ(std::string(second->GetName().Text()), "Image 2");
}

TEST_F(ImageDocumentTest, TheUntitledTitleFormatIsCutToItsRoom)
{
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        if (id == kStringUntitledTitle)
            return "Pic %d, and more";
        return std::nullopt;
    });
    int result = 0;
    TestDocument* d = MadeDocument(&result);
    ASSERT_EQ(result, 1);
    // Nine characters of the format, Pic %d, a, become these eight once the number is put in.
    EXPECT_EQ(std::string(d->GetName().Text()), "Pic 1, a");
}

// ---- the limit of open views ------------------------------------------------------

TEST_F(ImageDocumentTest, NewIsRefusedAtTheLimitAndOpenOnlyAboveIt)
{
    const std::string path = ImageFile("limit.fake", 6, 5, 2);
    struct Case {
        int views;
        int newResult;
        int openResult;
    };
    // With 99 views both work, with 100 only opening does, and with 101 neither.
    const Case cases[] = {{99, 1, 1}, {100, 0, 1}, {101, 0, 0}};
    for (const Case& c : cases) {
        OpenViews(c.views);
        messages_.shown.clear();
        ImageRecord* source = MakeImage(8, 1, 16, 8);
        ASSERT_NE(source, nullptr);
        SetNewDocumentSource(source);
        const int made = NewDocument()->NewImage();
        int opened = 0;
        OpenFile(path, &opened);
        EXPECT_EQ(made, c.newResult) << c.views;
        EXPECT_EQ(opened, c.openResult) << c.views;
        // Each refusal shows exactly one message: 0, 1 and 2 of them over the three cases.
        const int refusals = (c.newResult == 0) + (c.openResult == 0);
        EXPECT_EQ(MessagesWith("too many"), refusals) << c.views;
        EXPECT_EQ(messages_.shown.size(), static_cast<std::size_t>(refusals)) << c.views;
        CloseViews();
        documents_.clear();
        // After a refusal the record still belongs to the test. The pending pointer is cleared
        // before the record is released, so that no later NewImage could take a freed one.
        if (!made) {
            SetNewDocumentSource(nullptr);
            Release(source);
        }
        // Drops a file object that a refused open did not take, so none is pending when the next
        // case starts.
        SetPendingFileObject(nullptr);
    }
}

// ---- opening image files ------------------------------------------------------------

TEST_F(ImageDocumentTest, AnOpenedImageFileIsReadNamedAndUnmodified)
{
    const std::string path = ImageFile("photo.fake", 12, 7, 3);
    // SetUp leaves 0 here, so a 9 on the document's file object can only come from this read.
    g_pageAfterRead = 9;
    TestDocument* d = OpenedDocument(path);
    ImageRecord* image = d->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->owner, d);
    EXPECT_EQ(ImageDocumentOf(image), d);
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->height, 7);
    EXPECT_EQ(ImagePixels(image), fake_format::Pixels(3, 12, 7));
    EXPECT_EQ(d->IsModified(), 0) << "an opened image is not modified";
    EXPECT_EQ(image->documentNumber, 0);
    EXPECT_FALSE(d->TitleGenerated());
    EXPECT_TRUE(d->IsLoaded());
    EXPECT_EQ(d->openFlag, 1);
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), path);
    ASSERT_NE(d->FileObject(), nullptr);
    EXPECT_EQ(std::string(d->FileObject()->GetPathText()), path);
    EXPECT_EQ(static_cast<FakeImageFile*>(d->FileObject())->page, 9u) << "the reader's page value is handed over";
    // Loading fills the record, yet it must not count as an edit that the user could take back.
    EXPECT_EQ(UndoCanUndo(image), 0) << "the load cannot be undone";
    EXPECT_FALSE(d->Project()->GetJournal()->IsRecording());
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].loadMode, kLoadModeWhole);
    EXPECT_FALSE(g_reads[0].withParameters);
}

// The pending object has one taker. Were it left in place, two documents would delete the same
// object.
TEST_F(ImageDocumentTest, TheDocumentTakesThePendingFileObjectSoTheNextOpenHasNone)
{
    const std::string path = ImageFile("once.fake", 5, 5, 4);
    FakeImageFile* object = new FakeImageFile(path);
    SetPendingFileObject(object);
    SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
    TestDocument* first = NewDocument();
    ASSERT_EQ(first->OpenImage(), 1);
    EXPECT_EQ(first->FileObject(), object);

    // Nothing is set as pending here on purpose, so this open must fail and must not find the
    // object of the first.
    TestDocument* second = NewDocument();
    EXPECT_EQ(second->OpenImage(), 0);
    EXPECT_EQ(second->FileObject(), nullptr);
    documents_.clear();  // each object is deleted once (the sanitizer checks)
}

TEST_F(ImageDocumentTest, LoadModeTwoHandsTheResolutionToTheReader)
{
    const std::string path = ImageFile("small.fake", 8, 8, 5);
    SetPendingFileObject(new FakeImageFile(path));
    SetPendingLoadMode(kLoadModeResolution, 96);
    SetPendingReplayMode(0);
    // Here the reader must get a parameter block, whereas a whole load, as in the photo test,
    // passes none.
    ASSERT_EQ(NewDocument()->OpenImage(), 1);
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].loadMode, kLoadModeResolution);
    ASSERT_TRUE(g_reads[0].withParameters);
    EXPECT_EQ(g_reads[0].parameters.reserved, 0);
    EXPECT_EQ(g_reads[0].parameters.resolution, 96);
    EXPECT_EQ(g_reads[0].parameters.one, 1);
}

TEST_F(ImageDocumentTest, ADeferredDocumentHasItsRecordButNoPixelsUntilLoadingIsRestored)
{
    const std::string path = ImageFile("later.fake", 9, 4, 6);
    // This switch is global and outlasts a single open: it must be off before the document opens,
    // and it stays off until LoadImmediately is called.
    EndImmediateLoad();
    int result = 0;
    TestDocument* deferred = OpenFile(path, &result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(deferred->IsDeferred());
    EXPECT_FALSE(deferred->IsLoaded());
    ASSERT_NE(deferred->Image(), nullptr);
    // A zero store handle and an unchanged plane count show that no pixel storage was taken,
    // though the record itself exists.
    EXPECT_EQ(deferred->Image()->buffers[0].storeHandle, 0);
    EXPECT_EQ(PlanesInUse(), basePlanes_);
    EXPECT_TRUE(g_reads.empty());

    deferred->LoadImmediately();
    EXPECT_FALSE(deferred->IsDeferred());
    // Opened without touching the switch, so it loads at once only if LoadImmediately on the first
    // document has turned the global setting back.
    TestDocument* later = OpenFile(path, &result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(later->IsLoaded()) << "immediate loading is back on for later documents";
    EXPECT_EQ(ImagePixels(later->Image()), fake_format::Pixels(6, 9, 4));
}

TEST_F(ImageDocumentTest, AFailedOpenLeavesNothingBehind)
{
    // One way for an open to fail. cancelAt is given to CancelAtRowsCall, where -1 means no
    // cancelling, and loadMessages is the number of load messages expected: only unreadable
    // content gets one, while a user who cancels gets none.
    struct Case {
        const char* name;
        bool garbage;
        bool missing;
        int cancelAt;
        int loadMessages;
    };
    const Case cases[] = {
        {"not an image of the format", true, false, -1, 1},
        {"cancelled while reading", false, false, 0, 0},
        {"file missing", false, true, -1, 0},
    };
    for (const Case& c : cases) {
        const std::string path = FilePath("bad.fake");
        // The cases share one path, so the file of the case before must go. Otherwise the last
        // case would find the good image written for the cancelled one.
        std::remove(path.c_str());
        if (c.garbage)
            ASSERT_TRUE(fake_format::WriteGarbage(path));
        else if (!c.missing)
            ImageFile("bad.fake", 40, 300, 7);
        fake_format::CancelAtRowsCall(c.cancelAt);
        messages_.shown.clear();
        // Starts at 1, so the 0 checked below must have been set by the open.
        int result = 1;
        OpenFile(path, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(MessagesWith("cannot load"), c.loadMessages) << c.name;
        EXPECT_EQ(messages_.shown.size(), static_cast<std::size_t>(c.loadMessages)) << c.name;
        // The failed document is destroyed before counting; what remains above the baseline would
        // be a leak.
        documents_.clear();
        EXPECT_EQ(ImageRecordCount(), baseRecords_) << c.name;
        EXPECT_EQ(PlanesInUse(), basePlanes_) << c.name;
        // The cancelling is global in the fake format and would otherwise stop the next read too.
        fake_format::CancelAtRowsCall(-1);
    }
    // A damaged project file makes no project, and says nothing of a load.
    const std::string jnl = FilePath("damaged.jnl");
    ASSERT_TRUE(fake_format::WriteGarbage(jnl));
    // The kind of file object decides how the open goes: a CJournalFile is read as a project, so
    // its failure does not give the image load message.
    auto* object = new CJournalFile;
    object->SetPath(jnl.c_str());
    SetPendingFileObject(object);
    messages_.shown.clear();
    EXPECT_EQ(NewDocument()->OpenImage(), 0);
    EXPECT_TRUE(messages_.shown.empty());
    documents_.clear();
    EXPECT_EQ(ImageRecordCount(), baseRecords_);

    // No untitled number went to the failures.
    int made = 0;
    TestDocument* d = MadeDocument(&made);
    ASSERT_EQ(made, 1);
    EXPECT_EQ(d->Image()->documentNumber, 1);
}

TEST_F(ImageDocumentTest, OpenFromFileObjectReadsAtOnceWithoutNamingTheDocument)
{
    const std::string path = ImageFile("direct.fake", 7, 3, 8);
    EndImmediateLoad();  // it does not defer
    TestDocument* d = NewDocument();
    // The file object is passed as an argument and the pending value is not used; the document
    // takes it over.
    ASSERT_EQ(d->OpenFromFileObject(new FakeImageFile(path)), 1);
    EXPECT_TRUE(d->IsLoaded());
    EXPECT_EQ(d->Image()->owner, d);
    EXPECT_EQ(ImagePixels(d->Image()), fake_format::Pixels(8, 7, 3));
    // The document has an image but no path of its own, unlike one opened through OpenImage.
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), "");

    TestDocument* bad = NewDocument();
    const std::string garbage = FilePath("garbage.fake");
    ASSERT_TRUE(fake_format::WriteGarbage(garbage));
    EXPECT_EQ(bad->OpenFromFileObject(new FakeImageFile(garbage)), 0);
    // The project of a failed read is not kept, so the document can be told from one that holds an
    // empty image.
    EXPECT_EQ(bad->Project(), nullptr);
    EXPECT_EQ(MessagesWith("cannot load"), 1);
}

// A file the reader refuses is named in the box, with the reason that its
// status stands for; a generic failure (a small code, whose number belongs to
// another text) or a status without a text adds no reason.
TEST_F(ImageDocumentTest, AFailedLoadNamesTheFileAndTheReason)
{
    const std::string unsupported = FilePath("sixteen.fake");
    ASSERT_TRUE(fake_format::WriteUnsupported(unsupported));
    const std::string garbage = FilePath("garbage.fake");
    ASSERT_TRUE(fake_format::WriteGarbage(garbage));
    // withReasons chooses between the fixture's texts and a source that knows the load message
    // alone; text is the whole message expected, with a blank line before the path and the reason
    // on a line of its own.
    struct Case {
        const char* name;
        std::string path;
        bool withReasons;
        std::string text;
    };
    const Case cases[] = {
        {"unsupported", unsupported, true, "cannot load\n\n" + unsupported + "\na form not supported"},
        {"generic", garbage, true, "cannot load\n\n" + garbage},
        {"no text for the status", unsupported, false, "cannot load\n\n" + unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withReasons) {
            // The replacement stays in force until TearDown, so the case without reasons has to be
            // the last one in the table.
            SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
                if (id == kMsgImageLoadFailed)
                    return "cannot load";
                return std::nullopt;
            });
        }
        messages_.shown.clear();
        int result = 1;
        OpenFile(c.path, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(messages_.shown.size(), 1u);
        // The whole text is compared, so a reason added to the generic failure would be noticed,
        // not just a wrong beginning.
        EXPECT_EQ(messages_.shown[0].text, c.text);
        documents_.clear();
    }
}

// ---- project files ---------------------------------------------------------------------

TEST_F(ImageDocumentTest, AProjectFileOpensWithItsSourceImage)
{
    const std::string source = ImageFile("source.fake", 10, 6, 9);
    const std::string jnl = FilePath("made.jnl");
    {
        // The project is made, written and destroyed in this block, so the document opened below
        // can get its image only from the files.
        ImageProject project;
        FakeImageFile file(source);
        ASSERT_EQ(project.OpenSource(*SourceOf(&file)), kStatusOk);
        ASSERT_EQ(ProjectWritePath(project, jnl, false), kStatusOk);
    }
    auto* object = new CJournalFile;
    object->SetPath(jnl.c_str());
    SetPendingFileObject(object);
    SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
    TestDocument* d = NewDocument();
    ASSERT_EQ(d->OpenImage(), 1);
    EXPECT_EQ(d->FileObject(), object);
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), jnl);
    // The project file leads back to the image file: the document is named after the first, its
    // pixels come from the second.
    EXPECT_EQ(d->Project()->SourcePath(), source);
    EXPECT_EQ(ImagePixels(d->Image()), fake_format::Pixels(9, 10, 6));
    EXPECT_EQ(d->IsModified(), 0);
}

TEST_F(ImageDocumentTest, SavedAsAProjectTheDocumentReadsBackAndKeepsNoUndoHistory)
{
    TestDocument* d = OpenedDocument(ImageFile("keep.fake", 11, 5, 10));
    ImageRecord* image = d->Image();
    // Gives the document an undo step and a modified mark, so that the checks after saving show
    // both being cleared and not merely absent.
    ASSERT_GE(UndoPushWholeImage(image), 0);
    ASSERT_EQ(UndoCanUndo(image), 1);
    image->modified = 1;

    const std::string jnl = FilePath("saved.jnl");
    CImageFileBase chosen;
    chosen.SetPath(jnl.c_str());
    EXPECT_EQ(d->SaveJournal(&chosen), 1);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(UndoCanUndo(image), 0);
    EXPECT_EQ(UndoCanRedo(image), 0);
    EXPECT_EQ(d->IsModified(), 0);
    // The object chosen lives on this stack, so the document must hold one of its own and not the
    // pointer it was given.
    ASSERT_NE(d->FileObject(), &chosen);
    EXPECT_EQ(d->FileObject()->kind, kImageFileKindProject);
    EXPECT_EQ(std::string(d->FileObject()->GetPathText()), jnl);
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), jnl);
    EXPECT_EQ(d->nameChanges, 1);

    // Opens the saved project in a second document; equal pixels show that the file holds enough
    // to rebuild the image.
    auto* object = new CJournalFile;
    object->SetPath(jnl.c_str());
    SetPendingFileObject(object);
    TestDocument* back = NewDocument();
    ASSERT_EQ(back->OpenImage(), 1);
    EXPECT_EQ(ImagePixels(back->Image()), fake_format::Pixels(10, 11, 5));
}

TEST_F(ImageDocumentTest, AnUntitledDocumentSavedAsAProjectGetsAFileObject)
{
    int made = 0;
    TestDocument* d = MadeDocument(&made);
    ASSERT_EQ(made, 1);
    // A new image has no file object, so SaveJournal has to make one here where the test above
    // only had one to replace.
    ASSERT_EQ(d->FileObject(), nullptr);
    const std::string jnl = FilePath("untitled.jnl");
    CImageFileBase chosen;
    chosen.SetPath(jnl.c_str());
    ASSERT_EQ(d->SaveJournal(&chosen), 1);
    ASSERT_NE(d->FileObject(), nullptr);
    EXPECT_EQ(d->FileObject()->kind, kImageFileKindProject);
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), jnl);
    // Read into a bare project, without a document, which checks the file by itself.
    ImageProject read;
    EXPECT_EQ(ProjectReadPath(read, jnl), kStatusOk);
}

TEST_F(ImageDocumentTest, AProjectThatCannotBeWrittenLeavesTheOldFileAndTheDocumentAsTheyWere)
{
    TestDocument* d = OpenedDocument(ImageFile("stay.fake", 6, 6, 11));
    ImageRecord* image = d->Image();
    // The undo step and the modified mark must both outlive the two failed saves below.
    ASSERT_GE(UndoPushWholeImage(image), 0);
    image->modified = 1;
    CImageFileBase* before = d->FileObject();

    // A folder that does not exist cannot take the file.
    CImageFileBase nowhere;
    nowhere.SetPath(FilePath("no-such-folder/x.jnl").c_str());
    // A target that cannot be opened gives -1 and the open message, while a write that breaks off
    // gives -1 and the write message.
    EXPECT_EQ(d->SaveJournal(&nowhere), -1);
    EXPECT_EQ(MessagesWith("cannot open"), 1);

    // A write that fails half way (the text objects cannot be written).
    const std::string jnl = FilePath("old.jnl");
    {
        // The inner block closes the stream, so the old content is on disk before the save is
        // tried.
        std::ofstream out(jnl, std::ios::binary);
        out << "the old project";
    }
    image->sideBlockSize = 4;
    CImageFileBase chosen;
    chosen.SetPath(jnl.c_str());
    EXPECT_EQ(d->SaveJournal(&chosen), -1);
    // Put back at once, so that nothing after the failing write, the freeing of the image
    // included, meets the false size.
    image->sideBlockSize = 0;
    EXPECT_EQ(MessagesWith("cannot write"), 1);
    // The old content must still be whole after a write that broke off, so a save may not empty
    // the target before the new project is complete.
    EXPECT_EQ(ReadAll(jnl), "the old project");
    EXPECT_EQ(UndoCanUndo(image), 1) << "nothing saved, nothing dropped";
    EXPECT_EQ(d->IsModified(), 1);
    EXPECT_EQ(d->FileObject(), before);
    EXPECT_EQ(d->FileObject()->kind, kImageFileKindImage);
}

// ---- saving in place --------------------------------------------------------------------

TEST_F(ImageDocumentTest, SaveAsksForANameOnlyWhereTheCurrentOneCannotBeWritten)
{
    const std::string path = ImageFile("save.fake", 4, 4, 12);
    ViewContext context{};
    struct Case {
        const char* name;
        std::int16_t fileCode;
        std::int16_t imageCode;
        int mode;
    };
    // The code of the file object and the code on the image record are tested apart: either one
    // alone is enough to make Save ask for a name.
    const Case cases[] = {
        {"an ordinary image file", fake_format::kCode, fake_format::kCode, kSaveModeCurrentName},
        {"a Photo CD image", kFormatPhotoCd, fake_format::kCode, kSaveModeAsk},
        {"read through an import filter", fake_format::kCode, kFormatImport, kSaveModeAsk},
    };
    for (const Case& c : cases) {
        TestDocument* d = OpenedDocument(path);
        d->context = &context;
        // The codes are changed only after the open, because the file on disk is in the fake
        // format and has to be read as such.
        static_cast<FakeImageFile*>(d->FileObject())->code = c.fileCode;
        d->Image()->formatCode = c.imageCode;
        g_saveAs.clear();
        g_viewCalls.clear();
        g_rebuilds = 0;
        d->Save();
        ASSERT_EQ(g_saveAs.size(), 1u) << c.name;
        EXPECT_EQ(g_saveAs[0].mode, c.mode) << c.name;
        EXPECT_EQ(g_saveAs[0].flag, 1) << c.name;
        EXPECT_EQ(g_saveAs[0].image, d->Image()) << c.name;
        EXPECT_EQ(g_saveAs[0].file, d->FileObject()) << c.name;
        EXPECT_EQ(d->saveAsRuns, 0) << c.name;
        EXPECT_EQ(g_rebuilds, 1) << c.name;
        EXPECT_EQ(g_rebuiltFor, &context) << c.name;
        // The order counts: the view is made current, its updates are held while the core command
        // runs, and only after they resume is the window refreshed. The name core 8448 is built by
        // the hook from the command code.
        EXPECT_EQ(g_viewCalls, (std::vector<std::string>{"current", "hold", "core 8448", "resume", "refresh"}))
            << c.name;
        EXPECT_EQ(d->CurrentViewContext(), &context);
    }
}

TEST_F(ImageDocumentTest, SavingAnUntitledDocumentRunsSaveAs)
{
    int made = 0;
    TestDocument* d = MadeDocument(&made);
    ASSERT_EQ(made, 1);
    // An untitled document has no name to write to, so Save must go to SaveAs of the document and
    // never to the dialog hook with its mode.
    d->Save();
    EXPECT_EQ(d->saveAsRuns, 1);
    EXPECT_TRUE(g_saveAs.empty());
    EXPECT_EQ(g_viewCalls, (std::vector<std::string>{"current", "hold", "resume", "refresh"}));

    // SaveAsAndCheck judges by the document number: the first run leaves it at 1 and counts as not
    // saved, the second sets it to 0.
    EXPECT_FALSE(d->SaveAsAndCheck()) << "still untitled";
    d->saveAsNames = true;
    EXPECT_TRUE(d->SaveAsAndCheck());
}

TEST_F(ImageDocumentTest, SaveModifiedFollowsTheAnswer)
{
    struct Case {
        bool modified;
        int answer;
        int result;
        int saves;
    };
    // Answer 0 saves and goes on, 1 goes on without saving, and 2 stops the caller with result 0.
    // An unmodified document goes on without a save, whatever askAnswer holds.
    const Case cases[] = {{false, 0, 1, 0}, {true, 0, 1, 1}, {true, 1, 1, 0}, {true, 2, 0, 0}};
    const std::string path = ImageFile("ask.fake", 4, 4, 13);
    for (const Case& c : cases) {
        TestDocument* d = OpenedDocument(path);
        d->SetModified(c.modified ? 1 : 0);
        d->askAnswer = c.answer;
        g_saveAs.clear();
        EXPECT_EQ(d->SaveModified(), c.result) << c.answer;
        EXPECT_EQ(static_cast<int>(g_saveAs.size()), c.saves) << c.answer;
    }
}

// ---- after Save As: the new file and the pending project --------------------------------

TEST_F(ImageDocumentTest, AttachImageFileBindsTheDocumentToTheNewFile)
{
    ViewContext context{};
    TestDocument* d = OpenedDocument(ImageFile("before.fake", 5, 4, 14));
    d->context = &context;
    ImageRecord* image = d->Image();
    ASSERT_GE(UndoPushWholeImage(image), 0);
    image->modified = 1;
    const std::string written = ImageFile("after.fake", 5, 4, 14);
    FakeImageFile chosen(written);
    g_viewCalls.clear();

    // The options differ from the 0 a new file object starts with, so finding them on the bound
    // object shows that they came from these arguments.
    d->AttachImageFile(&chosen, 11, 0x5F0000);
    auto* bound = dynamic_cast<FakeImageFile*>(d->FileObject());
    ASSERT_NE(bound, nullptr);
    // The document binds to an object of its own, because chosen ends with this test's stack while
    // the document lives until TearDown.
    EXPECT_NE(bound, &chosen);
    EXPECT_EQ(bound->kind, kImageFileKindImage);
    EXPECT_EQ(std::string(bound->GetPathText()), written);
    EXPECT_EQ(bound->code, 11);
    EXPECT_EQ(bound->options, 0x5F0000u);
    EXPECT_EQ(d->Project()->SourcePath(), written);
    EXPECT_EQ(d->Project()->SourceFormat(), 11);
    EXPECT_EQ(std::string(d->fileSpec.GetPath()), written);
    EXPECT_EQ(d->IsModified(), 0);
    EXPECT_EQ(UndoCanUndo(image), 0);
    EXPECT_EQ(d->nameChanges, 1);
    EXPECT_EQ(d->viewUpdates, 1);
    // The view is made current before it is repainted.
    EXPECT_EQ(g_viewCalls, (std::vector<std::string>{"current", "repaint"}));

    // The new object is the document's alone: the next open finds nothing pending.
    EXPECT_EQ(NewDocument()->OpenImage(), 0);
}

TEST_F(ImageDocumentTest, AttachImageFileAdoptsAPendingProject)
{
    TestDocument* d = OpenedDocument(ImageFile("one.fake", 5, 4, 15));
    // Size and seed both differ from the first image, so the pixel check cannot pass on the old
    // one.
    const std::string other = ImageFile("two.fake", 3, 2, 16);
    FakeImageFile otherFile(other);
    std::unique_ptr<ImageProject> session = OpenImageSession(&otherFile, kLoadModeWhole, nullptr);
    ASSERT_NE(session, nullptr);
    // The address is noted before release gives up ownership; it serves to show that the document
    // took this very project and not a copy.
    ImageProject* raw = session.get();
    SetPendingSession(session.release());

    FakeImageFile chosen(other);
    d->AttachImageFile(&chosen, fake_format::kCode, 0);
    EXPECT_EQ(d->Project(), raw);
    EXPECT_EQ(d->Image(), raw->GetImage());
    EXPECT_EQ(d->Image()->owner, d);
    EXPECT_EQ(ImagePixels(d->Image()), fake_format::Pixels(16, 3, 2));
    documents_.clear();
    // The counts return to the baseline only if the project that was replaced has been freed along
    // with the one adopted.
    EXPECT_EQ(ImageRecordCount(), baseRecords_);
    EXPECT_EQ(PlanesInUse(), basePlanes_);
}

TEST_F(ImageDocumentTest, APendingSessionBecomesTheOpenedDocument)
{
    FakeImageFile file(ImageFile("session.fake", 6, 3, 17));
    std::unique_ptr<ImageProject> session = OpenImageSession(&file, kLoadModeWhole, nullptr);
    ASSERT_NE(session, nullptr);
    // A session's image belongs to no document until one takes the session over, which is when
    // owner is set.
    EXPECT_EQ(ImageDocumentOf(session->GetImage()), nullptr);
    EXPECT_EQ(session->GetImage()->modified, 0);
    ImageProject* raw = session.get();
    SetPendingSession(session.release());
    TestDocument* d = NewDocument();
    ASSERT_EQ(d->OpenImage(), 1);
    EXPECT_EQ(d->Project(), raw);
    // The session was read from a file object of the test's own, and the document neither takes
    // nor makes one.
    EXPECT_EQ(d->FileObject(), nullptr);
    EXPECT_EQ(d->Image()->owner, d);
    EXPECT_EQ(ImagePixels(d->Image()), fake_format::Pixels(17, 6, 3));
}

TEST_F(ImageDocumentTest, ASessionPreviewLoadsADuplicateAtTheGivenResolution)
{
    FakeImageFile file(ImageFile("preview.fake", 6, 3, 18));
    std::unique_ptr<ImageProject> session = OpenImageSession(&file, kLoadModeWhole, nullptr);
    ASSERT_NE(session, nullptr);
    // Opening the session has itself read the file, so the log is cleared to leave the preview's
    // read as the only one.
    g_reads.clear();
    LoadParams params;
    params.resolution = 64;
    std::unique_ptr<ImageProject> preview = LoadSessionPreview(session.get(), &params);
    ASSERT_NE(preview, nullptr);
    EXPECT_NE(preview->GetImage(), session->GetImage());
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].loadMode, kLoadModeResolution);
    EXPECT_EQ(g_reads[0].parameters.resolution, 64);
    // The preview has the full 6 by 3 pixels, since the fake reader is not given the resolution;
    // only the logged parameters show that 64 arrived.
    EXPECT_EQ(ImagePixels(preview->GetImage()), fake_format::Pixels(18, 6, 3));
}

// ---- reloading from the file -----------------------------------------------------------

TEST_F(ImageDocumentTest, ReloadSessionReplacesTheImageAndRepointsTheView)
{
    const std::string path = ImageFile("reload.fake", 8, 5, 19);
    TestDocument* d = OpenedDocument(path);
    ViewContext context{};
    // The view is pointed at the present image by hand, so the test can see the reload move it to
    // the new one.
    context.image = d->Image();
    d->context = &context;
    d->SyncView();
    // Kept to compare addresses only, since the reload may free the record; nothing may be read
    // through it afterwards.
    ImageRecord* old = d->Image();
    ASSERT_TRUE(fake_format::Write(path, 8, 5, 20));  // the file changed on disk
    g_reads.clear();

    d->ReloadSession();
    ASSERT_NE(d->Image(), old);
    EXPECT_EQ(context.image, d->Image());
    EXPECT_EQ(d->Image()->owner, d);
    EXPECT_EQ(d->viewUpdates, 1);
    EXPECT_EQ(ImagePixels(d->Image()), fake_format::Pixels(20, 8, 5));
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].loadMode, kLoadModeResolution);
    // The reload asks for the resolution of the fake format's images and not for the value used at
    // the open.
    EXPECT_EQ(g_reads[0].parameters.resolution, fake_format::kResolution);
    EXPECT_FALSE(d->Project()->GetJournal()->IsRecording());

    // The copy is not tied to the document: whoever asked for it must free it, as done below.
    ImageRecord* copy = d->LoadSessionImageCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, d->Image());
    EXPECT_EQ(ImagePixels(copy), fake_format::Pixels(20, 8, 5));
    FreeImage(copy);
}

TEST_F(ImageDocumentTest, ANewDocumentHasNothingToReload)
{
    int made = 0;
    TestDocument* d = MadeDocument(&made);
    ASSERT_EQ(made, 1);
    ImageRecord* image = d->Image();
    // With no file behind the document there is nothing to read, so the reload has to leave the
    // image alone instead of dropping it first.
    d->ReloadSession();
    EXPECT_EQ(d->Image(), image);
    EXPECT_EQ(d->LoadSessionImageCopy(), nullptr);
    EXPECT_TRUE(messages_.shown.empty());
}

// ---- the application's hooks ---------------------------------------------------------------

TEST_F(ImageDocumentTest, TheApplicationOpensFilesAndRecordsAsDocuments)
{
    // Fills in the application's hooks, which TearDown clears again; they make documents through
    // CreateDocument, so only successes appear in documents_.
    ImageDocumentRegisterSubsystem();
    AppSubsystemPorts& app = AppSubsystems();
    ASSERT_TRUE(app.openDocumentFile && app.openImageRecord && app.setNewDocumentSource);

    EXPECT_TRUE(app.openDocumentFile(ImageFile("app.fake", 4, 3, 21)));
    ASSERT_EQ(documents_.size(), 1u);
    EXPECT_EQ(ImagePixels(documents_[0]->Image()), fake_format::Pixels(21, 4, 3));

    const std::string garbage = FilePath("app-bad.fake");
    ASSERT_TRUE(fake_format::WriteGarbage(garbage));
    EXPECT_FALSE(app.openDocumentFile(garbage));
    EXPECT_EQ(documents_.size(), 1u);
    // The failed object is not left pending for the next document.
    EXPECT_EQ(NewDocument()->OpenImage(), 0);
    // Removes the probing document added by NewDocument, so that the one made from the record
    // below becomes entry 1.
    documents_.pop_back();

    ImageRecord* record = MakeImage(8, 1, 6, 6);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(app.openImageRecord(record));
    ASSERT_EQ(documents_.size(), 2u);
    EXPECT_EQ(documents_[1]->Image(), record);
    // Neither the opened file nor the failures before it used a number, so this is the first
    // untitled document.
    EXPECT_EQ(record->documentNumber, 1);

    ImageRecord* refused = MakeImage(8, 1, 6, 6);
    ASSERT_NE(refused, nullptr);
    OpenViews(kDocumentLimit);
    // Unlike a refused NewImage, which leaves its source pending, this hook must take the record
    // back out of the pending value, because its caller still owns it.
    EXPECT_FALSE(app.openImageRecord(refused));
    CloseViews();
    // The caller keeps the refused record; no later document takes it.
    EXPECT_EQ(NewDocument()->NewImage(), 0);
    Release(refused);

    ImageRecord* next = MakeImage(8, 1, 6, 6);
    ASSERT_NE(next, nullptr);
    // This hook only leaves the record pending; the document is made by a separate call.
    app.setNewDocumentSource(next);
    TestDocument* d = NewDocument();
    ASSERT_EQ(d->NewImage(), 1);
    EXPECT_EQ(d->Image(), next);
}

TEST_F(ImageDocumentTest, PaletteFilesGoThroughThePaletteFileObject)
{
    TestDocument* d = NewDocument();
    // SetUp sets no palette hook, so the call has to report 0 and may not run an empty function.
    EXPECT_EQ(d->SavePaletteFile(CFileSpec("a.pal")), 0) << "nothing to write with";
    ImageDocumentPorts& hooks = ImageDocumentLayer();
    hooks = {};
    hooks.paletteFileSave = [](const CFileSpec& path) { return std::string(path.GetPath()) == "a.pal"; };
    hooks.paletteFileLoad = [](const CFileSpec&) { return false; };
    // The hook's answer comes back as 1 or 0, and the second name shows that the path given is the
    // one handed on.
    EXPECT_EQ(d->SavePaletteFile(CFileSpec("a.pal")), 1);
    EXPECT_EQ(d->SavePaletteFile(CFileSpec("b.pal")), 0);
    EXPECT_EQ(d->LoadPaletteFile(CFileSpec("a.pal")), 0);
}

}  // namespace

}  // namespace image_document_data_test
