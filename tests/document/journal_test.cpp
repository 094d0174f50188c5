#include "document/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "tests/support/fake_sinks.h"
#include "platform/memory_block.h"
#include "tests/support/memory_stream.h"

namespace journal_test {

namespace {

std::vector<std::byte> Bytes(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageRegistryResetForTests();
        OperationResetForTests();
        image = CreateImageRecord();
        image->width = 200;
        image->height = 100;
        journal.SetImage(image);
    }
    void TearDown() override
    {
        BlockFailAfter(0);
        OperationResetForTests();
        ImageRegistryResetForTests();
    }
    // Records entries with parameters 1..n.
    void RecordN(int n)
    {
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(journal.Record(static_cast<std::int16_t>(i), kJournalFilter, 1, {}), 0);
    }
    // The parameter of each entry in list order, negative when undone.
    std::vector<int> Marks() const
    {
        std::vector<int> out;
        for (const JournalEntry* e = journal.First(); e; e = e->next)
            out.push_back(e->IsUndone() ? -e->parameter : e->parameter);
        return out;
    }
    // The list walked backwards, to check the links both ways.
    std::vector<int> Backwards() const
    {
        std::vector<int> out;
        for (const JournalEntry* e = journal.Last(); e; e = e->previous)
            out.insert(out.begin(), e->IsUndone() ? -e->parameter : e->parameter);
        return out;
    }

    ImageRecord* image = nullptr;
    Journal journal;
};

TEST_F(JournalTest, RecordLinksAfterTheCurrentEntryAndCounts)
{
    RecordN(3);
    EXPECT_EQ(journal.Count(), 3);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backwards(), Marks());
    EXPECT_EQ(journal.Current()->parameter, 3);
    EXPECT_EQ(image->journal, &journal);

    journal.StopRecording();
    EXPECT_EQ(journal.Record(9, kJournalFilter, 1, {}), 0);
    EXPECT_EQ(journal.Count(), 3);

    // Append does not count: the count of a journal built from a file is set up front.
    EXPECT_EQ(journal.Append(4, kJournalFilter, 1, Bytes({1, 2})), 0);
    EXPECT_EQ(journal.Count(), 3);
    EXPECT_EQ(journal.Last()->length, 2);
}

TEST_F(JournalTest, RecordFailsWithoutMemoryAndLinksNothing)
{
    RecordN(1);
    BlockFailAfter(1);
    EXPECT_EQ(journal.Record(2, kJournalFilter, 1, Bytes({1})), kJournalStatusNoMemory);
    EXPECT_EQ(journal.Count(), 1);
    EXPECT_EQ(Marks(), (std::vector<int>{1}));
}

TEST_F(JournalTest, UndoRedoMarks)
{
    enum Step { U, R };
    struct Case {
        const char* name;
        int entries;
        std::vector<Step> steps;
        std::vector<int> expected;
        bool recording = true;
    };
    const Case cases[] = {
        {"undo marks the latest", 3, {U}, {1, 2, -3}},
        {"undo twice marks the last two", 3, {U, U}, {1, -2, -3}},
        {"redo clears the earliest undone", 3, {U, U, R}, {1, 2, -3}},
        {"redo twice clears both", 3, {U, U, R, R}, {1, 2, 3}},
        {"undo past the start changes nothing", 2, {U, U, U}, {-1, -2}},
        {"redo with all undone clears the first", 3, {U, U, U, R}, {1, -2, -3}},
        {"redo with nothing undone changes nothing", 2, {R}, {1, 2}},
        {"undo and redo do nothing while not recording", 3, {U, U}, {1, 2, 3}, false},
        {"empty journal", 0, {U, R}, {}},
    };
    for (const Case& c : cases) {
        journal.DeleteAll();
        journal.Init();
        journal.SetImage(image);
        RecordN(c.entries);
        if (!c.recording)
            journal.StopRecording();
        for (Step s : c.steps)
            s == U ? journal.Undo() : journal.Redo();
        EXPECT_EQ(Marks(), c.expected) << c.name;
    }
}

// Entries joined to the one before them belong to one version of the image:
// one Undo marks them all, one Redo clears them all.
TEST_F(JournalTest, JoinedEntriesAreUndoneAndRedoneAsOne)
{
    enum Step { U, R };
    struct Case {
        const char* name;
        std::vector<int> joined;  // entries (1-based) joined to the one before
        std::vector<Step> steps;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"undo marks the last three as one", {4, 5}, {U}, {1, 2, -3, -4, -5}},
        {"a second undo marks the one before", {4, 5}, {U, U}, {1, -2, -3, -4, -5}},
        {"redo clears the three together", {4, 5}, {U, U, R, R}, {1, 2, 3, 4, 5}},
        {"redo stops before the next step", {2, 4, 5}, {U, U, R}, {1, 2, -3, -4, -5}},
        {"a joined first step redoes whole", {2}, {U, U, U, U, R}, {1, 2, -3, -4, -5}},
        {"a join on the first entry joins nothing", {1}, {U, U, U, U, U}, {-1, -2, -3, -4, -5}},
    };
    for (const Case& c : cases) {
        journal.DeleteAll();
        journal.Init();
        journal.SetImage(image);
        for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(journal.Record(static_cast<std::int16_t>(i), kJournalFilter, 1, {}), kStatusOk);
            if (std::find(c.joined.begin(), c.joined.end(), i) != c.joined.end())
                journal.JoinCurrent();
        }
        for (Step s : c.steps)
            s == U ? journal.Undo() : journal.Redo();
        EXPECT_EQ(Marks(), c.expected) << c.name;
    }

    // A copy keeps the joins.
    journal.DeleteAll();
    journal.Init();
    journal.SetImage(image);
    RecordN(3);
    journal.JoinCurrent();
    Journal copy;
    ASSERT_EQ(copy.CopyFrom(journal), kStatusOk);
    copy.Undo();
    std::vector<int> marks;
    for (const JournalEntry* e = copy.First(); e; e = e->next)
        marks.push_back(e->IsUndone() ? -e->parameter : e->parameter);
    EXPECT_EQ(marks, (std::vector<int>{1, -2, -3}));
}

TEST_F(JournalTest, NewEntryAfterUndoGoesAfterTheLatestAndKeepsTheUndone)
{
    RecordN(3);
    journal.Undo();
    EXPECT_EQ(journal.Record(4, kJournalFilter, 1, {}), kStatusOk);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2, -3, 4}));
}

TEST_F(JournalTest, DeleteAfterMark)
{
    struct Case {
        const char* name;
        int entries;
        int markAfter;  // entries recorded when the mark is set; -1: no mark
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"no mark empties the journal", 4, -1, {}},
        {"mark on the last entry deletes nothing", 3, 3, {1, 2, 3}},
        {"mark in the middle drops the trial", 5, 2, {1, 2}},
        {"mark before any entry drops everything", 3, 0, {}},
    };
    for (const Case& c : cases) {
        journal.DeleteAll();
        journal.Init();
        journal.SetImage(image);
        for (int i = 1; i <= c.entries; ++i) {
            if (i - 1 == c.markAfter)
                journal.SetMark();
            EXPECT_EQ(journal.Record(static_cast<std::int16_t>(i), kJournalFilter, 1, {}), kStatusOk);
        }
        if (c.markAfter == c.entries)
            journal.SetMark();
        journal.DeleteAfterMark();
        EXPECT_EQ(Marks(), c.expected) << c.name;
        EXPECT_EQ(Backwards(), c.expected) << c.name;
        // Count, current and last stay true to the list.
        EXPECT_EQ(journal.Count(), static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(journal.Current(), journal.Last()) << c.name;
        if (c.expected.empty()) {
            EXPECT_EQ(journal.First(), nullptr);
            EXPECT_EQ(journal.Last(), nullptr);
        } else {
            EXPECT_EQ(journal.Last()->parameter, c.expected.back()) << c.name;
        }
        // The journal goes on working: a new entry follows the survivors.
        EXPECT_EQ(journal.Record(9, kJournalFilter, 1, {}), kStatusOk);
        std::vector<int> after = c.expected;
        after.push_back(9);
        EXPECT_EQ(Marks(), after) << c.name;
        EXPECT_EQ(journal.Count(), static_cast<int>(after.size())) << c.name;
    }
}

TEST_F(JournalTest, DeleteRangeKeepsCurrentWhenItSurvives)
{
    RecordN(4);
    journal.Rewind();
    journal.DeleteRange(journal.First()->next->next);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 2}));
    EXPECT_EQ(journal.Current()->parameter, 1);
    EXPECT_EQ(journal.Count(), 2);
}

TEST(JournalNames, EntryNamesAsTheProgramShowsThem)
{
    struct Case {
        std::uint16_t category, sub;
        const char* name;
    };
    const Case cases[] = {
        {1, 0, "Journal::Adjust"},
        {1, 3, "Journal::Adjust"},
        {2, 9, "Journal::Filter::GaussainBlur"},
        {2, 1, "Journal::Filter::MTF"},
        {2, 11, "Journal::Filter::SolidFill"},
        {2, 12, "Journal::Filter::Variation"},
        {2, 13, "Journal::Filter::Sharpen"},
        {2, 14, "Journal::Filter"},
        {3, 3, "Journal::Transform::Rotate/Resize/Tilt"},
        {3, 4, "Journal::Transform::Crop"},
        {4, 11, "Journal::Selection::Feather"},
        {5, 6, "Journal::FloatImage::Place/Cancel"},
        {5, 8, "Journal::FloatImage::Controls"},
        {6, 5, "Journal::Brush::EyeDropper"},
        {6, 9, "Journal::Brush"},
        {6, 12, "Journal::Brush::MagicEraser"},
        {6, 15, "Journal::Brush"},
        {7, 1, "Journal::Cleanup::RedEye"},
        {8, 2, "Journal::Fill::Fountain"},
        {9, 2, "Journal::Clipboard::Paste"},
        {10, 3, "Journal::Transform::Rotate090"},
        {10, 5, "Journal::Transform::Rotate270"},
        {2 | kJournalUndoneBit, 2, "Journal::Filter::Sobel"},
        {11, 1, "Journal::"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Journal::EntryName(c.category, c.sub), c.name);
}

TEST_F(JournalTest, UnitsRoundTripAndScaleToAnotherSize)
{
    Point16 p{50, 25};
    JournalPointToUnits(journal, &p);
    EXPECT_EQ(p, (Point16{6144, 6144}));
    Point16 same = p;
    JournalPointFromUnits(journal, &same);
    EXPECT_EQ(same, (Point16{50, 25}));
    image->width = 400;
    image->height = 200;
    JournalPointFromUnits(journal, &p);
    EXPECT_EQ(p, (Point16{100, 50}));

    Rect16 r{10, 20, 200, 200};
    JournalRectToUnits(journal, &r);
    EXPECT_EQ(r.left, 10 * 24576 / 400);
    EXPECT_EQ(r.top, 20 * 24576 / 200);
    EXPECT_EQ(r.right, 200 * 24576 / 400);
    EXPECT_EQ(r.bottom, 24576);
    JournalRect32 r32{7, 3, 399, 199};
    JournalRect32ToUnits(journal, &r32);
    JournalRect32FromUnits(journal, &r32);
    // Stored truncated, read back rounding the magnitude up: the same size
    // gives back every position (truncating both ways gave 6 and 198).
    EXPECT_EQ(r32.left, 7);
    EXPECT_EQ(r32.top, 3);
    EXPECT_EQ(r32.right, 399);
    EXPECT_EQ(r32.bottom, 199);
    JournalPoint32 p32{400, 200};
    JournalPoint32ToUnits(journal, &p32);
    EXPECT_EQ(p32.x, 24576);
    EXPECT_EQ(p32.y, 24576);

    // Without an image nothing divides by zero.
    Journal orphan;
    Point16 q{5, 5};
    JournalPointToUnits(orphan, &q);
    EXPECT_EQ(q, (Point16{0, 0}));
}

// Every position of a picture, on it or off it by up to its size, comes back
// from journal units unchanged at the size it was stored for, whether the
// size divides the units or not.
TEST(JournalUnits, EveryPositionComesBackAtTheSizeItWasStoredFor)
{
    for (const std::int32_t size : {1, 3, 30, 37, 400, 1023, 12289, 24575, 24576}) {
        int wrong = 0;
        const std::int32_t step = std::max<std::int32_t>(1, size / 500);
        for (std::int32_t v = -size; v <= size; v += step)
            wrong += JournalFromUnits(JournalToUnits(v, size), size) != v;
        EXPECT_EQ(wrong, 0) << size;
    }
    // A stored full width is the full width at any size.
    EXPECT_EQ(JournalFromUnits(kJournalUnits, 30), 30);
    EXPECT_EQ(JournalFromUnits(kJournalUnits / 2, 31), 16);
    EXPECT_EQ(JournalFromUnits(-kJournalUnits / 2, 31), -16);
}

TEST(JournalScale, BrushSizeFollowsTheSmallerSide)
{
    struct Case {
        std::int32_t width, height, value, factor, expected;
    };
    const Case cases[] = {
        {1600, 1200, 10, 64, 4},         // s = 600
        {200, 300, 10, 64, 1},           // s = 128
        {255, 4000, 100, 64, 8},         // below 256: s = 128 -> (819200+51200)/102400
        {256, 4000, 100, 64, 8},         // s = 128 again (256 / 2)
        {511, 4000, 100, 64, 16},        // s = 255
        {1000, 1500, 100, 64, 31},       // s = 500
        {4000, 3000, 100, 64, 64},       // s = 1024
        {1000, 1000, 0, 64, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JournalScaleBrushForSize(c.width, c.height, c.value, c.factor), c.expected)
            << c.width << "x" << c.height;
}

TEST_F(JournalTest, EntriesWrittenAndReadBackByteForByte)
{
    EXPECT_EQ(journal.Record(-5, kJournalFilter, 9, Bytes({1, 2, 3})), kStatusOk);
    EXPECT_EQ(journal.Record(7, kJournalBrush, 11, {}), kStatusOk);
    EXPECT_EQ(journal.Record(300, kJournalSelection | 0, 5, Bytes({0xFF, 0x80})), kStatusOk);
    journal.Undo();
    MemoryFileStream out;
    ASSERT_EQ(journal.WriteEntries(out), 0);
    const std::vector<std::uint8_t> expected = {
        0, 0, 0, 0, 0, 0, 0, 0, 0xFB, 0xFF, 2, 0, 9, 0, 3, 0, 1, 2, 3,
        0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 6, 0, 11, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 4, 0x80, 5, 0, 2, 0, 0xFF, 0x80,
    };
    EXPECT_EQ(out.bytes(), expected);

    // Links in a file mean nothing: a reader ignores whatever is there.
    std::vector<std::uint8_t> noisy = expected;
    noisy[0] = 0xAA;
    noisy[23] = 0x55;
    MemoryFileStream in(noisy);
    Journal read;
    ASSERT_EQ(read.ReadEntries(in, 3), 0);
    EXPECT_EQ(read.Count(), 3);
    MemoryFileStream again;
    ASSERT_EQ(read.WriteEntries(again), 0);
    EXPECT_EQ(again.bytes(), expected);
    EXPECT_TRUE(read.Last()->IsUndone());
}

TEST_F(JournalTest, ReadingDamagedEntries)
{
    RecordN(2);
    EXPECT_EQ(journal.Record(3, kJournalFill, 1, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), kStatusOk);
    MemoryFileStream out;
    ASSERT_EQ(journal.WriteEntries(out), 0);
    const std::vector<std::uint8_t>& whole = out.bytes();
    struct Case {
        const char* name;
        std::size_t keep;
        std::int16_t count;
        Status status;
        int entries;
    };
    const Case cases[] = {
        {"all there", whole.size(), 3, 0, 3},
        {"fewer asked for", whole.size(), 2, 0, 2},
        {"count beyond the entries", whole.size(), 4, kJournalStatusReadFailed, 3},
        {"cut inside a header", 20, 3, kJournalStatusReadFailed, 1},
        {"cut inside a payload", whole.size() - 1, 3, kJournalStatusReadFailed, 2},
        {"negative count", whole.size(), -1, kJournalStatusReadFailed, 0},
        {"empty", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryFileStream in(std::vector<std::uint8_t>(whole.begin(), whole.begin() + c.keep));
        Journal read;
        EXPECT_EQ(read.ReadEntries(in, c.count), c.status) << c.name;
        EXPECT_EQ(read.GetStatus(), c.status) << c.name;
        int n = 0;
        for (const JournalEntry* e = read.First(); e; e = e->next)
            ++n;
        EXPECT_EQ(n, c.entries) << c.name;
        EXPECT_EQ(read.Count(), c.entries) << c.name;
    }
}

TEST_F(JournalTest, ShortWriteAnswersWriteFailure)
{
    RecordN(2);
    MemoryFileStream out;
    out.writeLimit = 20;
    EXPECT_EQ(journal.WriteEntries(out), kJournalStatusWriteFailed);
}

TEST_F(JournalTest, CopyFromKeepsOrderMarksAndPayloads)
{
    EXPECT_EQ(journal.Record(1, kJournalFilter, 2, Bytes({9})), kStatusOk);
    EXPECT_EQ(journal.Record(2, kJournalCleanup, 3, Bytes({1, 2})), kStatusOk);
    journal.Undo();
    Journal copy;
    ASSERT_EQ(copy.CopyFrom(journal), 0);
    MemoryFileStream a, b;
    EXPECT_EQ(journal.WriteEntries(a), kStatusOk);
    EXPECT_EQ(copy.WriteEntries(b), kStatusOk);
    EXPECT_EQ(a.bytes(), b.bytes());
    EXPECT_EQ(copy.Count(), 2);
}

// ---- replay ----------------------------------------------------------------------

struct Replayed {
    std::int16_t parameter;
    std::int16_t effect;
};
std::vector<Replayed> g_replayed;
int g_failAt = -1;
Status g_failStatus = -7;

Status FakeEffect(ImageRecord* image, std::int16_t parameter, std::int16_t, std::int16_t,
                  std::int16_t effect, PayloadSpan)
{
    // Replayed operations must not be recorded again.
    EXPECT_FALSE(image->journal->IsRecording());
    g_replayed.push_back({parameter, effect});
    return static_cast<int>(g_replayed.size()) - 1 == g_failAt ? g_failStatus : kStatusOk;
}

class ReplayTest : public JournalTest {
protected:
    void SetUp() override
    {
        JournalTest::SetUp();
        g_replayed.clear();
        g_failAt = -1;
        g_failStatus = -7;
        OperationPorts& hooks = DocumentEngine().operation;
        hooks = {};
        hooks.runEffect = &FakeEffect;
    }
};

TEST_F(ReplayTest, ReplaysEveryEntryWithProgressAndSkipsUndoneOnes)
{
    FakeProgressSink progress;
    FakeStatusSink status;
    RecordN(4);
    journal.Undo();
    EXPECT_EQ(journal.Replay(), kJournalReplayOk);
    ASSERT_EQ(g_replayed.size(), 3u);
    EXPECT_EQ(g_replayed[2].parameter, 3);
    EXPECT_TRUE(journal.IsRecording());
    EXPECT_EQ(journal.Current(), journal.Last());
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kBegin), 1);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kCancelTest), 4);
    EXPECT_EQ(progress.lastPercent(), 75);
    ASSERT_FALSE(status.shown.empty());
    EXPECT_EQ(status.shown.front().stringId, kJournalReplayTextId);
    EXPECT_EQ(status.current(), "");
    EXPECT_EQ(journal.LastReplayFailure().entryIndex, -1);
}

TEST_F(ReplayTest, StopsAtTheFirstFailureAndSaysWhy)
{
    RecordN(4);
    g_failAt = 1;
    EXPECT_EQ(journal.Replay(), kJournalReplayStopped);
    EXPECT_EQ(g_replayed.size(), 2u);
    const JournalReplayFailure& f = journal.LastReplayFailure();
    EXPECT_EQ(f.entryIndex, 1);
    EXPECT_EQ(f.status, -7);
    EXPECT_FALSE(f.neverReplays);
}

TEST_F(ReplayTest, CancelStopsAndIsToldApartFromFailure)
{
    FakeProgressSink progress;
    progress.cancelAfterTests(1);
    RecordN(4);
    EXPECT_EQ(journal.Replay(), kJournalReplayStopped);
    EXPECT_EQ(g_replayed.size(), 2u);
    EXPECT_EQ(journal.LastReplayFailure().status, kStatusCancelled);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
}

TEST_F(ReplayTest, EngineCancelAnswerCountsAsCancel)
{
    RecordN(3);
    g_failAt = 1;
    g_failStatus = 27;
    EXPECT_EQ(journal.Replay(), kJournalReplayStopped);
    EXPECT_EQ(journal.LastReplayFailure().entryIndex, 1);
    EXPECT_EQ(journal.LastReplayFailure().status, kStatusCancelled);
}

TEST_F(ReplayTest, RedEyeEntryStopsTheReplayAsNeverReplayable)
{
    RecordN(1);
    EXPECT_EQ(journal.Record(2, kJournalCleanup, 1, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), kStatusOk);
    RecordN(1);
    EXPECT_EQ(journal.Replay(), kJournalReplayStopped);
    EXPECT_EQ(g_replayed.size(), 1u);
    const JournalReplayFailure& f = journal.LastReplayFailure();
    EXPECT_EQ(f.entryIndex, 1);
    EXPECT_TRUE(f.neverReplays);
    EXPECT_EQ(f.status, kReplayStatusNotReplayable);
}

TEST_F(ReplayTest, WithoutImageOrEntriesNothingRuns)
{
    Journal empty;
    EXPECT_EQ(empty.Replay(), kJournalReplayOk);
    Journal orphan;
    EXPECT_EQ(orphan.Record(1, kJournalFilter, 1, {}), kStatusOk);
    EXPECT_EQ(orphan.Replay(), kJournalReplayOk);
    EXPECT_TRUE(g_replayed.empty());
}

}  // namespace

}  // namespace journal_test
