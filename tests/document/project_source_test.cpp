/*
 * Checks how a project remembers its source file, finds it again and rebuilds the image by reading
 * the source and replaying the journal. The outside world is replaced by fakes on the project,
 * storage and operation ports; they take their answers from the shared World g and note there what
 * was done to them. Real files in a temporary folder supply sizes and times. A typical test opens
 * a source, changes the file or the answers in g, and then calls LocateSource or OpenAndReplay.
 * Answers to questions must be queued before that call, since the questions are asked during it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/image_project.h"
#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "tests/support/fake_sinks.h"
#include "platform/file.h"
#include "platform/strings.h"
#include "tests/support/memory_stream.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_library.h"

namespace project_source_test {

namespace {

// What the fakes below saw and are to answer.
struct World {
    // SetUp assigns a fresh World before each test, so the defaults here describe the ordinary
    // case: reading works, a mask can be made, nothing is mapped and no disc is found.
    int sourcesMade = 0;
    int reads = 0;
    int lastReplayMode = -1;
    Status readStatus = 0;
    // Twice the size at which MakeProjectFile records its stroke, so a replay has to scale the
    // points.
    std::uint16_t readWidth = 400, readHeight = 200;
    bool fillsInfo = false;
    std::string mapTo;
    std::string dialogPick;
    bool dialogShown = false;
    DiscId discAtPath{};
    std::string chooserPath;
    int chooserCalls = 0;
    bool maskOk = true;
    bool floating = false;
    int floatApplied = 0;
    std::int16_t floatCode = 0;
    std::vector<std::uint8_t> restored;
    std::vector<Point16> strokePoints;
    int released = 0;
};
World g;

class FakeSource final : public ProjectSourceFile {
public:
    std::string Path() const override { return path_; }
    void SetPath(const std::string& path) override { path_ = path; }
    std::int16_t FormatCode() const override { return format_; }
    std::uint32_t FormatOptions() const override { return options_; }
    void SetFormat(std::int16_t code, std::uint32_t options) override
    {
        format_ = code;
        options_ = options;
    }
    std::uint32_t PageValue() const override { return page_; }
    void SetPageValue(std::uint32_t value) override { page_ = value; }
    // Marks one byte and returns true when told to; otherwise it leaves the block alone and says
    // that there was nothing to fill in.
    bool FillInfoBlock(std::span<std::uint8_t, kSourceInfoBytes> block) override
    {
        if (g.fillsInfo)
            block[0] = 0x5A;
        return g.fillsInfo;
    }
    // Fills the record as a reader would, but makes no pixels: the handle 8 is just a number that
    // can be followed. It is set before the status is returned, so a failing read still leaves
    // something to be given back.
    Status Read(ImageRecord* image, int replayMode, int, const void*) override
    {
        ++g.reads;
        g.lastReplayMode = replayMode;
        image->width = g.readWidth;
        image->height = g.readHeight;
        image->bitsPerPixel = 24;
        image->currentPlane = kPlaneImage;
        image->buffers[0].bounds = {0, 0, 400, 200};
        image->buffers[0].storeHandle = 8;  // what the reader made, even when it then fails
        return g.readStatus;
    }

private:
    std::string path_;
    std::int16_t format_ = 0;
    std::uint32_t options_ = 0;
    std::uint32_t page_ = 0;
};

std::unique_ptr<ProjectSourceFile> MakeSource()
{
    ++g.sourcesMade;
    return std::make_unique<FakeSource>();
}
// Clearing the handle lets a test tell released pixels (0) from kept ones (8).
void Release(ImageBuffer* buffer, std::uint16_t)
{
    ++g.released;
    buffer->storeHandle = 0;
}

// False means that no mapping is known, and leaves the path untouched.
bool MapSource(std::string* path)
{
    if (g.mapTo.empty())
        return false;
    *path = g.mapTo;
    return true;
}
bool OpenDialog(std::string* path)
{
    g.dialogShown = true;
    if (g.dialogPick.empty())
        return false;
    *path = g.dialogPick;
    return true;
}
// A path on no disc has no disc id to read.
bool ReadDiscId(const std::string&, DiscId* id)
{
    *id = g.discAtPath;
    return g.discAtPath != DiscId{};
}
bool DiscChooser(std::string* path, const DiscId&)
{
    ++g.chooserCalls;
    if (g.chooserPath.empty())
        return false;
    *path = g.chooserPath;
    return true;
}
// Allocates a real block, because the project frees the mask after a replay and one test frees it
// by hand.
bool EnsureMask(ImageRecord* image)
{
    if (!g.maskOk)
        return false;
    image->mask = BlockAlloc(64);
    return true;
}
bool HasFloating(const ImageRecord*) { return g.floating; }
// The command is checked here; the code is kept for the test to compare.
Status FloatApply(ImageRecord*, std::int16_t code, int command, Point16)
{
    EXPECT_EQ(command, kFloatCommandPlace);
    ++g.floatApplied;
    g.floatCode = code;
    return 0;
}
Status Restore(ImageRecord*, std::span<const std::uint8_t> block)
{
    g.restored.assign(block.begin(), block.end());
    return 0;
}
Status Stroke(ImageRecord*, std::int16_t, std::int16_t, PayloadSpan, std::span<const Point16> points)
{
    g.strokePoints.assign(points.begin(), points.end());
    return 0;
}

class ProjectSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageRegistryResetForTests();
        // Done before a test sets its own answers, so nothing carries over from the test before.
        g = {};
        ProjectPorts& hooks = DocumentEngine().project;
        hooks = {};
        hooks.makeSource = &MakeSource;
        hooks.mapSource = &MapSource;
        hooks.openDialog = &OpenDialog;
        hooks.readDiscId = &ReadDiscId;
        hooks.discChooser = &DiscChooser;
        hooks.ensureMask = &EnsureMask;
        hooks.hasFloating = &HasFloating;
        hooks.floatApply = &FloatApply;
        hooks.textObjectsRestore = &Restore;
        ImageStorageHooks storage;
        storage.releaseBuffer = &Release;
        // The release fake must be in place before a record gives up its buffer, or the count and
        // the cleared handle would be missing.
        ImageStorageSetHooks(storage);
        OperationPorts& ops = DocumentEngine().operation;
        ops = {};
        ops.brushStrokeReplay = &Stroke;
        // Short texts in place of the real ones. The tests recognise a question by the words
        // "changed" and "Cannot", so these must stay and must not appear in each other's text.
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            switch (id) {
            case kMsgSourceChanged: return "The file %s has changed. Use it anyway?";
            case kMsgSourceMissing: return "Cannot find %s. Look for it?";
            case kMsgInsertDisc: return "Insert the disc %s.";
            default: return std::nullopt;
            }
        });
        ASSERT_TRUE(folder.ok());
        sourcePath = folder / "boat.tif";
        // Twelve bytes long, the size that RecordSourceDescribesTheFile expects to find recorded.
        WriteSource("twelve bytes");
    }
    void TearDown() override
    {
        // The string source and the ports are taken down again so that later tests do not get the
        // texts and functions set here.
        SetStringSource({});
        DocumentEngine().project = {};
        OperationResetForTests();
        ImageRegistryResetForTests();
    }
    void WriteSource(const std::string& bytes)
    {
        // Truncating matters: without it a shorter text could leave the tail of a longer one, and
        // the size would be wrong.
        std::ofstream f(sourcePath, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    // A project file made on a 200 x 100 copy of the source, with one stroke.
    std::string MakeProjectFile(bool withRedEye = false)
    {
        ImageProject project;
        FakeSource source;
        source.SetPath(sourcePath);
        source.SetFormat(11, 0x44);
        source.SetPageValue(3);
        EXPECT_EQ(project.OpenSource(source), 0);
        ImageRecord* image = project.GetImage();
        // Opening a source does not read it, so the size is set by hand before the stroke is
        // recorded; the recorder needs it to work out units.
        image->width = 200;
        image->height = 100;
        std::vector<std::byte> brush(30);
        // At 200 by 100 these become 6144, 6144 and 24576, 24576 units. Replayed at 400 by 200
        // they give (100, 50) and (400, 200).
        const std::vector<Point16> points = {{50, 25}, {200, 100}};
        EXPECT_EQ(JournalRecordStroke(image, 1, 20, brush, points), 0);
        // Red eye can be recorded but not replayed, which gives the file an entry that is bound to
        // fail.
        if (withRedEye) {
            EXPECT_EQ(JournalRecordCleanup(image, 1, kEffectRedEye, {{1, 0}, {0, 0, 10, 10}}), kStatusOk);
        }
        // Three bytes that OpenAndReplay should hand to the restore port unchanged.
        project.optionalBlock = {7, 8, 9};
        std::string path = folder / "boat.jnl";
        EXPECT_EQ(ProjectWritePath(project, path, false), 0);
        return path;
    }

    TempFolder folder;
    std::string sourcePath;
};

TEST_F(ProjectSourceTest, RecordSourceDescribesTheFile)
{
    ImageProject project;
    FakeSource source;
    source.SetPath(sourcePath);
    source.SetFormat(11, 0x01020304);
    source.SetPageValue(9);
    // Must be set before OpenSource, which asks for the info block while it describes the file.
    g.fillsInfo = true;
    ASSERT_EQ(project.OpenSource(source), 0);
    auto& d = project.Source();
    auto get32 = [&](std::size_t at) {
        // Low byte first. The top byte is widened to unsigned before the shift, because shifting a
        // value of 128 or more by 24 would overflow a signed int.
        return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t{d[at + 3]} << 24);
    };
    EXPECT_EQ(project.SourcePath(), sourcePath);
    EXPECT_EQ(get32(kSourceSizeOffset), 12u);
    FileTimes times;
    ASSERT_EQ(FileGetTimes(sourcePath, &times), 0);
    // The block has 32 bits for the time, so the file's modification time is compared after being
    // cut to the same width.
    EXPECT_EQ(get32(kSourceTimeOffset), static_cast<std::uint32_t>(times.modified));
    EXPECT_EQ(project.SourceFormat(), 11);
    EXPECT_EQ(get32(kSourceOptionsOffset), 0x01020304u);
    EXPECT_EQ(get32(kSourcePageOffset), 9u);
    // Reads 1 here because the source filled its info block, whose first byte follows in the next
    // check.
    EXPECT_EQ(d[kSourcePhotoCdOffset], 1);
    EXPECT_EQ(d[kSourceInfoOffset], 0x5A);
    EXPECT_EQ(project.GetJournal()->Count(), 0);

    ImageProject missing;
    // No file exists at this path, so there is no size or time to record and opening has to fail.
    source.SetPath(folder / "nothing.tif");
    EXPECT_NE(missing.OpenSource(source), 0);
}

// Each case opens a source, changes or removes the file, and lists the answers given and the
// questions expected in order. An unchanged file must raise no question, and a file chosen in the
// dialog must be accepted without a second one.
TEST_F(ProjectSourceTest, LocateSourceAsksOnlyWhenTheSourceChangedOrWentAway)
{
    enum Change { kNone, kResized, kGone };
    struct Case {
        const char* name;
        Change change;
        std::vector<MessageAnswer> answers;
        std::string dialogPick;
        bool result;
        std::vector<std::uint32_t> asked;  // message ids, in order
    };
    const std::string other = folder / "other.tif";
    {
        std::ofstream f(other, std::ios::binary);
        f << "another file";
    }
    const Case cases[] = {
        {"unchanged", kNone, {}, "", true, {}},
        {"changed, go on", kResized, {kAnswerYes}, "", true, {kMsgSourceChanged}},
        {"changed, refused", kResized, {kAnswerNo}, "", false, {kMsgSourceChanged}},
        {"gone, refused", kGone, {kAnswerNo}, "", false, {kMsgSourceMissing}},
        {"gone, looked for and found", kGone, {kAnswerYes}, other, true, {kMsgSourceMissing}},
        {"gone, dialog cancelled", kGone, {kAnswerYes}, "", false, {kMsgSourceMissing}},
    };
    for (const Case& c : cases) {
        // Puts the file back, since the case before may have resized or removed it; the recorded
        // size must be 12 again before the change.
        WriteSource("twelve bytes");
        ImageProject project;
        FakeSource source;
        source.SetPath(sourcePath);
        ASSERT_EQ(project.OpenSource(source), 0);
        if (c.change == kResized)
            WriteSource("now thirteen!");
        if (c.change == kGone)
            std::remove(sourcePath.c_str());
        // The sink is not passed to the project, so it has to be alive, with its answers queued,
        // when LocateSource runs.
        FakeMessageSink messages;
        for (MessageAnswer a : c.answers)
            messages.queueAnswer(a);
        g.dialogPick = c.dialogPick;
        EXPECT_EQ(project.LocateSource(source), c.result) << c.name;
        std::vector<std::uint32_t> asked;
        // The id is worked back from the wording. A text that fits neither gives 0, which no case
        // lists, so an unexpected question fails the comparison.
        for (const MessageRequest& r : messages.shown)
            asked.push_back(r.text.find("changed") != std::string::npos ? kMsgSourceChanged
                            : r.text.find("Cannot") != std::string::npos ? kMsgSourceMissing
                                                                        : 0);
        EXPECT_EQ(asked, c.asked) << c.name;
        if (!messages.shown.empty()) {
            EXPECT_NE(messages.shown[0].text.find(sourcePath), std::string::npos) << c.name;
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
        }
        // Going on with a changed file replaces its description, so the same change is not asked
        // about again. The first byte is enough, as 13 fits in it.
        if (c.result && c.change == kResized) {
            EXPECT_EQ(project.Source()[kSourceSizeOffset], 13) << "recorded again";
        }
        if (c.result && c.change == kGone) {
            EXPECT_EQ(project.SourcePath(), other);
        }
    }
}

// The questions as the user sees them: the real resource library's texts,
// formatted with the path or the disc.
TEST_F(ProjectSourceTest, TheQuestionsShowTheirTextsFromTheResourceLibrary)
{
    ASSERT_TRUE(ProgramLibrary().isOpen());
    // Replaces the short texts from SetUp for this test; TearDown removes whichever source is
    // installed.
    ProgramLibrary().installAsStringSource();
    {
        ImageProject project;
        FakeSource source;
        source.SetPath(sourcePath);
        ASSERT_EQ(project.OpenSource(source), 0);
        WriteSource("now thirteen!");
        FakeMessageSink messages;
        messages.queueAnswer(kAnswerNo);
        // Two answers for two calls: the first refuses the changed file, the second declines to
        // look for the removed one.
        messages.queueAnswer(kAnswerNo);
        EXPECT_FALSE(project.LocateSource(source));
        std::remove(sourcePath.c_str());
        EXPECT_FALSE(project.LocateSource(source));
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[0].text,
                  "The file " + sourcePath + " has changed since the project was saved.\nUse it as it is now?");
        EXPECT_EQ(messages.shown[1].text, "The file " + sourcePath + " cannot be found.\nDo you want to look for it?");
    }
    {
        WriteSource("twelve bytes");
        ImageProject project;
        FakeSource source;
        source.SetPath(sourcePath);
        source.SetFormat(kSourceFormatPhotoCd, 0);
        // The disc id has to be present while the source is opened so that it is recorded, and is
        // cleared afterwards so that the path no longer leads to that disc.
        g.discAtPath = {'D', 'I', 'S', 'C', '1', '2', '3', '4', '5', '6', '7', '8'};
        ASSERT_EQ(project.OpenSource(source), 0);
        g.discAtPath = {};
        FakeMessageSink messages;
        // Cancel ends the request for the disc, and No answers the search question that follows,
        // which makes two messages.
        messages.queueAnswer(kAnswerCancel);
        messages.queueAnswer(kAnswerNo);
        EXPECT_FALSE(project.LocateSource(source));
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[0].text, "Please insert the Photo CD disc DISC12345678.");
    }
}

TEST_F(ProjectSourceTest, MappedPathIsTakenFirst)
{
    ImageProject project;
    FakeSource source;
    source.SetPath(sourcePath);
    ASSERT_EQ(project.OpenSource(source), 0);
    const std::string moved = folder / "moved.tif";
    // A rename keeps the size and the modification time, so the file at the mapped path still fits
    // its description and no question is due.
    std::rename(sourcePath.c_str(), moved.c_str());
    g.mapTo = moved;
    FakeMessageSink messages;
    source.SetPath(sourcePath);
    EXPECT_TRUE(project.LocateSource(source));
    EXPECT_EQ(source.Path(), moved);
    EXPECT_TRUE(messages.shown.empty());
}

// Follows a source with a recorded disc through its stages: the same disc at the old path is
// accepted, then the chooser is tried, then the user is asked to insert the disc, and last comes
// the ordinary search question.
TEST_F(ProjectSourceTest, PhotoCdSourceIsFoundByItsDisc)
{
    ImageProject project;
    FakeSource source;
    source.SetPath(sourcePath);
    source.SetFormat(kSourceFormatPhotoCd, 0);
    const DiscId disc = {'D', 'I', 'S', 'C', '1', '2', '3', '4', '5', '6', '7', '8'};
    g.discAtPath = disc;
    ASSERT_EQ(project.OpenSource(source), 0);

    FakeMessageSink messages;
    EXPECT_TRUE(project.LocateSource(source));  // the same disc at the path
    // With no disc at the path the project turns to the chooser. The test makes no file at the
    // path it answers with, so acceptance rests on that answer.
    g.discAtPath = {};
    g.chooserPath = "/media/cdrom/PHOTO_CD/IMAGES/IMG0001.PCD";
    EXPECT_TRUE(project.LocateSource(source));
    EXPECT_EQ(source.Path(), g.chooserPath);
    EXPECT_TRUE(messages.shown.empty());

    // Not found: insert the disc (OK retries), then Cancel leads to the search question.
    g.chooserPath.clear();
    g.chooserCalls = 0;
    messages.queueAnswer(kAnswerOk);
    messages.queueAnswer(kAnswerCancel);
    messages.queueAnswer(kAnswerNo);
    EXPECT_FALSE(project.LocateSource(source));
    // The chooser runs once before the first request and once more after OK. Cancel does not run
    // it again, so two requests and the search question make three messages.
    EXPECT_EQ(g.chooserCalls, 2);
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].text, "Insert the disc DISC12345678.");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_NE(messages.shown[2].text.find("Cannot find"), std::string::npos);
}

// A Photo CD image pack copied off its disc (no disc recorded for it) is a
// file like any other: found where it was, unchanged, without a question.
TEST_F(ProjectSourceTest, PhotoCdFileOffAnyDiscIsFoundWithoutAQuestion)
{
    ImageProject project;
    FakeSource source;
    source.SetPath(sourcePath);
    source.SetFormat(kSourceFormatPhotoCd, 0);
    // An all-zero id makes the ReadDiscId fake return false, so no disc is recorded and the
    // chooser must stay unused, even though the format is the same as in the test above.
    g.discAtPath = {};
    ASSERT_EQ(project.OpenSource(source), 0);
    FakeMessageSink messages;
    EXPECT_TRUE(project.LocateSource(source));
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_EQ(g.chooserCalls, 0);
    // Changed since: asked about as any changed file.
    WriteSource("thirteen bytes");
    messages.queueAnswer(kAnswerNo);
    EXPECT_FALSE(project.LocateSource(source));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("has changed"), std::string::npos);
}

TEST_F(ProjectSourceTest, OpenAndReplayRebuildsAtTheSourceSize)
{
    std::string path = MakeProjectFile();
    ImageProject project;
    ASSERT_EQ(project.OpenJournalFile(path), 0);
    ASSERT_EQ(project.GetJournal()->Count(), 1);
    // A journal just loaded is recording; after the replay below it must have stopped.
    EXPECT_TRUE(project.GetJournal()->IsRecording());
    FakeProgressSink progress;
    ASSERT_EQ(project.OpenAndReplay(5, 1, nullptr), 0);
    // One read in all, although the project file was also made from a source: opening a source
    // does not read it.
    EXPECT_EQ(g.reads, 1);
    EXPECT_EQ(g.lastReplayMode, 0) << "entries exist: the reader must not replay";
    EXPECT_EQ(g.strokePoints, (std::vector<Point16>{{100, 50}, {400, 200}}));
    EXPECT_FALSE(project.GetJournal()->IsRecording());
    EXPECT_EQ(project.referenceWidth, 400);
    EXPECT_EQ(project.resultWidth, 400);
    EXPECT_TRUE(project.OwnsImage());
    EXPECT_EQ(project.GetImage()->mask, 0u) << "the replay's mask is freed";
    EXPECT_EQ(g.restored, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(g.floatApplied, 0);
    // After success the pixels stay with the project's image, so handle 8 is still there and
    // nothing was released.
    EXPECT_EQ(g.released, 0);
    EXPECT_EQ(project.GetImage()->buffers[0].storeHandle, 8);
    // The result is as wide as its reference, 400 of 400, so its width is the full 24576 units.
    std::int32_t w, h, unit;
    project.ResultSizeInUnits(&w, &h, &unit);
    EXPECT_EQ(w, 24576);
    EXPECT_EQ(unit, 24576);
}

// A piece still floating when the entries are done must be placed into the image, once and with
// code 135; the FloatApply fake checks the command.
TEST_F(ProjectSourceTest, OpenAndReplayPutsAFloatingPieceDown)
{
    ImageProject project;
    ASSERT_EQ(project.OpenJournalFile(MakeProjectFile()), 0);
    g.floating = true;
    ASSERT_EQ(project.OpenAndReplay(0, 1, nullptr), 0);
    EXPECT_EQ(g.floatApplied, 1);
    EXPECT_EQ(g.floatCode, 135);
}

// Whatever goes wrong, the project must not end up owning an image, and what the reader made must
// be given back. The status tells the causes apart: an entry that cannot replay has its own, the
// reader's -6015 comes through unchanged, and cancelling, refusing the source and lacking a mask
// all end as cancelled.
TEST_F(ProjectSourceTest, OpenAndReplayFailures)
{
    struct Case {
        const char* name;
        bool redEye = false;
        bool cancel = false;
        bool changeSource = false;
        Status readStatus = 0;
        bool maskOk = true;
        Status expected;
    };
    const Case cases[] = {
        {"an entry that never replays is a failure, not a cancel", true, false, false, 0, true,
         kReplayStatusNotReplayable},
        {"cancel stays quiet", false, true, false, 0, true, kStatusCancelled},
        {"source changed and refused", false, false, true, 0, true, kStatusCancelled},
        {"reader fails", false, false, false, -6015, true, -6015},
        {"no mask", false, false, false, 0, false, kStatusCancelled},
    };
    for (const Case& c : cases) {
        // g is not reset between the cases, so each one sets both values, including the good ones.
        g.readStatus = c.readStatus;
        g.maskOk = c.maskOk;
        std::string path = MakeProjectFile(c.redEye);
        // Changed after the project file was written, so the recorded description no longer fits
        // and the question comes up.
        if (c.changeSource)
            WriteSource("something else entirely");
        ImageProject project;
        ASSERT_EQ(project.OpenJournalFile(path), 0) << c.name;
        FakeProgressSink progress;
        // A count of 0 makes the sink report a cancel from the first time it is asked.
        if (c.cancel)
            progress.cancelAfterTests(0);
        FakeMessageSink messages;
        // Queued for every case, though it serves the one whose source has changed.
        messages.queueAnswer(kAnswerNo);
        EXPECT_EQ(project.OpenAndReplay(0, 1, nullptr), c.expected) << c.name;
        EXPECT_FALSE(project.OwnsImage()) << c.name;
        if (!c.changeSource) {
            EXPECT_EQ(project.GetImage()->buffers[0].storeHandle, 0) << c.name << ": pixels given back";
        }
        // The status reads as cancelled, so the error message is what tells the user that the mask
        // could not be made.
        if (!c.maskOk) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::kError);
        }
        // The failure record marks an entry that can never replay, so the caller can tell it from
        // a failure of the moment.
        if (c.redEye) {
            EXPECT_TRUE(project.GetJournal()->LastReplayFailure().neverReplays);
        }
        // The next pass records this file's size anew and needs it as it was at the start.
        WriteSource("twelve bytes");
    }
}

// A project made straight from an image has no source to read, so OpenAndReplay makes the mask and
// leaves the reader alone. When the mask cannot be made, the call fails with -1.
TEST_F(ProjectSourceTest, DirectProjectNeedsOnlyItsMask)
{
    ImageProject project;
    ImageRecord* record = CreateImageRecord();
    ASSERT_EQ(project.FromImage(record, false), 0);
    EXPECT_EQ(project.OpenAndReplay(0, 0, nullptr), 0);
    EXPECT_EQ(g.reads, 0);
    BlockFree(record->mask);
    // The handle is cleared after freeing so that the record does not look as if it still had a
    // mask, and the next call has to ask for one.
    record->mask = 0;
    g.maskOk = false;
    EXPECT_EQ(project.OpenAndReplay(0, 0, nullptr), -1);
}

}  // namespace

}  // namespace project_source_test
