#include "document/undo_chain.h"

#include "storage_fixture.h"
#include "store/flip_engine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "core/progress.h"
#include "document/ports.h"
#include "tests/support/allocation_limit.h"

namespace undo_chain_test {

namespace {

using UndoTest = StorageTest;

TEST_F(UndoTest, ChangesUndoAndRedoRestoreEveryPixel)
{
    struct Case {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        std::uint32_t a, b, c;
    };
    const Case cases[] = {
        {"grey", 8, kImageTypeGrey, 10, 20, 30},
        {"rgb", 24, kImageTypeRgb, 0x102030, 0x405060, 0x708090},
        {"cmyk", 32, kImageTypeCmyk, 0x01020304, 0x05060708, 0x090A0B0C},
    };
    // Enough memory for every version: none is discarded on the way.
    StorageLimits l;
    l.maximumKB = 400 * 48;
    ASSERT_EQ(Start(l), kStatusOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeImage(c.depth, c.type, 600, 500);
        ASSERT_NE(r, nullptr);
        std::vector<std::vector<std::uint8_t>> saved{Pixels(r->buffers[0])};
        const std::uint8_t mask = ColourBits(r->buffers[0]);
        // Fill a rectangle, turn the image by 180 degrees, transpose a square
        // of it in place, fill again.
        auto change = [&](int i) {
            const TmmHandle h = r->buffers[0].storeHandle;
            switch (i) {
            case 0:
                Fill(r->buffers[0], {100, 50, 350, 400}, c.a);
                break;
            case 1:
                ASSERT_EQ(TmmFlipRegion(h, mask, h, mask, {0, 0, 600, 500}, {0, 0, 600, 500}, {0, 0},
                                        kTmmFlipRows | kTmmFlipColumns, 0, 256),
                          kStatusOk);
                break;
            case 2:
                ASSERT_EQ(TmmFlipRegion(h, mask, h, mask, {0, 0, 400, 400}, {0, 0, 600, 500}, {0, 0},
                                        kTmmFlipExchange, 0, 256),
                          kStatusOk);
                break;
            default:
                Fill(r->buffers[0], {590, 490, 600, 500}, c.c);
            }
        };
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(UndoBeginChange(r, 0, mask, true), 0);
            change(i);
            saved.push_back(Pixels(r->buffers[0]));
            ASSERT_NE(saved[i + 1], saved[i]) << "change " << i << " changed nothing";
        }
        Rect16 rect;
        for (int i = 4; i > 0; --i) {
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
            ASSERT_EQ(Pixels(r->buffers[0]), saved[i - 1]) << "after undo to " << i - 1;
        }
        EXPECT_EQ(UndoCanUndo(r), 0);
        EXPECT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), -1);
        EXPECT_EQ(Pixels(r->buffers[0]), saved[0]);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
            ASSERT_EQ(Pixels(r->buffers[0]), saved[i]) << "after redo to " << i;
        }
        EXPECT_EQ(UndoCanRedo(r), 0);
        EXPECT_EQ(UndoStepVersion(r, &rect, 0), -1);
        Release(r);
    }
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(UndoTest, ImagesLargerThanMemoryStepExactlyToTheirNeighbours)
{
    // 600 x 500 RGB is 20 tiles, the page limit 8: pages go to the spill file,
    // and old versions are reclaimed, but the neighbours of the current one stay.
    for (std::int16_t depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        ImageRecord* r = MakeImage(depth, depth == 8 ? kImageTypeGrey : depth == 24 ? kImageTypeRgb : kImageTypeCmyk,
                                   600, 500);
        ASSERT_NE(r, nullptr);
        std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
        const Rect16 areas[] = {{0, 0, 600, 500}, {100, 50, 350, 400}, {590, 490, 600, 500}, {0, 0, 300, 500}};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(UndoBeginChange(r, 0, ColourBits(r->buffers[0]), true), 0);
            Fill(r->buffers[0], areas[i], 0x01010101u * static_cast<std::uint32_t>(i + 1) * 17);
            const std::vector<std::uint8_t> after = Pixels(r->buffers[0]);
            Rect16 rect;
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
            ASSERT_EQ(Pixels(r->buffers[0]), before) << "undo of change " << i;
            ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
            ASSERT_EQ(Pixels(r->buffers[0]), after) << "redo of change " << i;
            before = after;
        }
        EXPECT_GT(TmmGetInfo()[kTmmInfoSpillUsed0], 0);
        Release(r);
    }
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(UndoTest, CancelledFlipStepsBackToTheUnchangedImage)
{
    FakeProgressSink progress;
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 320, 200);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 160, 200}, 0x203040);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x07, true), 0);
    const TmmHandle h = r->buffers[0].storeHandle;
    ProgressUpdate(kProgressBegin, 0);
    progress.cancelAfterTests(25);  // past taking the source aside, into the writing
    ASSERT_EQ(TmmFlipRegion(h, 0x07, h, 0x07, {0, 0, 320, 200}, {0, 0, 320, 200}, {0, 0}, kTmmFlipColumns, 0, 256),
              kProgressCancelled);
    EXPECT_NE(Pixels(r->buffers[0]), before);  // blocks were written before the cancel
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    // What the user saw: a box begun, tested for cancel until the answer, ended.
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kBegin), 1);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kCancelTest), 26);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
    EXPECT_TRUE(messages_.shown.empty());
    Release(r);
}

TEST_F(UndoTest, FloatingPieceIsVersionedWithItsImage)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 300, 200);
    ASSERT_NE(r, nullptr);
    ImageBuffer& piece = r->buffers[1];
    piece = r->buffers[0];
    piece.width = 40;
    piece.height = 30;
    piece.storeHandle = 0;
    ASSERT_GT(ImgBufAlloc(&piece, true, r->imageId), 0);
    EXPECT_EQ(piece.modeCode, 0x87);
    piece.x = 10;
    piece.y = 20;
    r->currentPlane = kPlaneFloating;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x87, true), 0);
    // The two new versions are one ring: kept, marked and discarded together.
    EXPECT_EQ(TmmRingNext(r->buffers[0].storeHandle), piece.storeHandle);
    const TmmHandle oldPiece = TmmPrevVersion(piece.storeHandle);
    EXPECT_GT(oldPiece, 0);
    piece.x = 100;  // the piece is dragged
    piece.y = 120;
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(piece.x, 10);
    EXPECT_EQ(piece.y, 20);
    EXPECT_EQ(piece.storeHandle, oldPiece);
    EXPECT_EQ(rect, (Rect16{10, 20, 140, 150}));  // both places united
    ImgBufFree(&piece, true, r->imageId);
    Release(r);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
}

TEST_F(UndoTest, OneTileChangeGivesThatTilesAreaBothWays)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 300, 200);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x07, true), 0);
    Fill(r->buffers[0], {260, 130, 270, 140}, 0x112233);  // in the tile at column 2, row 1 (128 x 128)
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(rect, (Rect16{256, 128, 300, 200}));  // cut at the image's edge
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(rect, (Rect16{256, 128, 300, 200}));
    Release(r);
}

TEST_F(UndoTest, RecordStateTravelsWithEachVersion)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    r->modified = 0;
    std::strcpy(r->path, "first");
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    r->modified = 1;
    std::strcpy(r->path, "second");
    const BlockHandle mask = r->mask = BlockAlloc(16);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->modified, 0);
    EXPECT_STREQ(r->path, "first");
    EXPECT_EQ(r->mask, mask);  // the selection stays the record's own
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(r->modified, 1);
    EXPECT_STREQ(r->path, "second");
    Release(r);
    BlockFree(mask);
}

TEST_F(UndoTest, NewChangeAfterUndoDropsTheRedoBranch)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 64, 64}, 1);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 64, 64}, 2);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(UndoCanRedo(r), 1);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 64, 64}, 3);
    EXPECT_EQ(UndoCanRedo(r), 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 3 * 8);  // the undone version is gone
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], 1);
    Release(r);
}

TEST_F(UndoTest, FailedOperationStepsBackToTheUnchangedImage)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 200, 150);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 200, 150}, 0x445566);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x07, true), 0);
    Fill(r->buffers[0], {0, 0, 120, 70}, 0);  // half done, then the operation fails
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    EXPECT_EQ(rect, (Rect16{0, 0, 128, 128}));
    Release(r);
}

TEST_F(UndoTest, VersionsCostAboutOnePageForEachChangedTile)
{
    StorageLimits l;
    l.maximumKB = 100 * 48;  // nothing reclaimed
    ASSERT_EQ(Start(l), kStatusOk);
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 256 * 4, 192 * 4);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 256 * 4, 192 * 4}, 5);
    const int before = TmmGetInfo()[kTmmInfoRecordsInUse] - TmmGetInfo()[kTmmInfoFreeRecords];
    constexpr int kVersions = 6;
    for (int i = 0; i < kVersions; ++i) {
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        const std::int16_t x = static_cast<std::int16_t>(256 * (i % 4)), y = static_cast<std::int16_t>(192 * (i / 4));
        Fill(r->buffers[0], {x, y, static_cast<std::int16_t>(x + 10), static_cast<std::int16_t>(y + 10)}, 9);
    }
    const int grown = TmmGetInfo()[kTmmInfoRecordsInUse] - TmmGetInfo()[kTmmInfoFreeRecords] - before;
    // One tile each, and the page of saved state of the version left behind.
    EXPECT_GE(grown, kVersions);
    EXPECT_LE(grown, 2 * kVersions + 1);
    Release(r);
}

TEST_F(UndoTest, MemoryPressureDiscardsOldVersionsButNeverTheProtectedOne)
{
    // No spill files and 8 pages: old versions are the only memory to reclaim.
    StorageLimits l;
    l.spillCount = 0;
    l.minimumKB = 1 << 20;
    ASSERT_EQ(Start(l), kStatusOk);
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 256, 192);  // one tile
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 256, 192}, 0);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 256, 192}, 1);
    const TmmHandle kept = TmmPrevVersion(r->buffers[0].storeHandle);  // the version reading 0
    UndoSetProtectedVersion(kept);
    for (int v = 2; v < 12; ++v) {
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0) << v;
        Fill(r->buffers[0], {0, 0, 256, 192}, static_cast<std::uint32_t>(v));
    }
    EXPECT_EQ(Pixels(r->buffers[0])[0], 11);
    EXPECT_EQ(TmmVersionCheck(kept), 0);
    int steps = 0;
    Rect16 rect;
    std::uint8_t last = 11;
    while (UndoStepVersion(r, &rect, kUndoCommandUndo) == kStatusOk) {
        ++steps;
        const std::uint8_t now = Pixels(r->buffers[0])[0];
        EXPECT_LT(now, last);  // always an older state, never a wrong one
        last = now;
    }
    EXPECT_LT(steps, 11);  // the history is shorter
    EXPECT_EQ(last, 0);     // but reaches the protected version
    Release(r);
}

TEST_F(UndoTest, MakingRoomNeverDeletesTheProtectedVersion)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    const TmmHandle first = r->buffers[0].storeHandle;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    UndoSetProtectedVersion(first);
    // Every image handle in use: a new version needs an older one deleted.
    std::vector<TmmHandle> fillers;
    for (TmmHandle h; (h = TmmCreateImage(1, 1, 0, 0, 8, 0x01)) > 0;)
        fillers.push_back(h);
    messages_.shown.clear();
    EXPECT_EQ(UndoPushWholeImage(r), -1);
    EXPECT_TRUE(ShownCode(kStatusNoMemory));
    EXPECT_EQ(TmmVersionCheck(first), 0);
    for (TmmHandle h : fillers)
        TmmDeleteImage(h);
    UndoSetProtectedVersion(0);
    Release(r);
}

std::vector<std::uint8_t> g_old, g_new;
int g_calls = 0;
void Notify(const void* oldBlock, const void* newBlock, Rect16* rect)
{
    ++g_calls;
    g_old.assign(static_cast<const std::uint8_t*>(oldBlock), static_cast<const std::uint8_t*>(oldBlock) + 4);
    g_new.assign(static_cast<const std::uint8_t*>(newBlock), static_cast<const std::uint8_t*>(newBlock) + 4);
    *rect = {5, 6, 7, 8};
}

void SetSideBlock(ImageRecord* r, std::vector<std::uint8_t> bytes)
{
    if (r->sideBlock)
        BlockFree(r->sideBlock);
    r->sideBlock = BlockAlloc(bytes.size());
    std::memcpy(BlockLock(r->sideBlock), bytes.data(), bytes.size());
    BlockUnlock(r->sideBlock);
    r->sideBlockSize = static_cast<std::uint16_t>(bytes.size());
}

std::vector<std::uint8_t> SideBlock(const ImageRecord* r)
{
    BlockLockGuard lock(r->sideBlock);
    return {lock.as<std::uint8_t>(), lock.as<std::uint8_t>() + r->sideBlockSize};
}

TEST_F(UndoTest, TextOnlyChangeCallsTheNotifyCallbackOnTheSwap)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    SetSideBlock(r, {1, 2, 0, 0});
    DocumentEngine().undo.sideBlockChanged = &Notify;
    g_calls = 0;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    SetSideBlock(r, {3, 4, 5, 0});
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_old, (std::vector<std::uint8_t>{3, 4, 5, 0}));
    EXPECT_EQ(g_new, (std::vector<std::uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(rect, (Rect16{5, 6, 7, 8}));
    EXPECT_EQ(SideBlock(r), (std::vector<std::uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(r->textObjectWord != 0, true);
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(SideBlock(r), (std::vector<std::uint8_t>{3, 4, 5, 0}));
    // A change of pixels gives its own rectangle: no call.
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 4, 4}, 1);
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(g_calls, 2);  // the redo above had no pixel change either
    EXPECT_EQ(rect, (Rect16{0, 0, 64, 64}));
    Release(r);
}

TEST_F(UndoTest, FailedRestoreIsReportedAndKeepsTheTextObjects)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    SetSideBlock(r, {1, 2, 0, 0});
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    SetSideBlock(r, {3, 4, 5, 0});
    const TmmHandle current = r->buffers[0].storeHandle;
    ASSERT_EQ(UndoStateSave(r), kStatusOk);  // its page of state is its own now
    messages_.shown.clear();
    // No new memory at all: pages still come by spilling, the restored side
    // block cannot be had.
    BlockSetLimit(BlockBytesInUse());
    Rect16 rect;
    EXPECT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), -1);
    BlockSetLimit(std::numeric_limits<std::size_t>::max());
    EXPECT_TRUE(ShownCode(kStatusNoMemory));
    EXPECT_EQ(r->buffers[0].storeHandle, current);
    EXPECT_EQ(SideBlock(r), (std::vector<std::uint8_t>{3, 4, 5, 0}));
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);  // later it works
    EXPECT_EQ(SideBlock(r), (std::vector<std::uint8_t>{1, 2, 0, 0}));
    Release(r);
}

TEST_F(UndoTest, StepWithoutHeapForTheOldTextObjectsAnswersNoMemory)
{
    // The text objects the listener is told about are read back into a
    // vector of the size of the side block; a heap that cannot give it must
    // refuse the step with the store's status, not throw out of the undo.
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before(8000, 1), after(8000, 2);
    SetSideBlock(r, before);
    DocumentEngine().undo.sideBlockChanged = &Notify;
    g_calls = 0;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    SetSideBlock(r, after);
    ASSERT_EQ(UndoStateSave(r), kStatusOk);
    const TmmHandle current = r->buffers[0].storeHandle;
    messages_.shown.clear();
    Rect16 rect;
    {
        AllocationLimit limit(2048);
        EXPECT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusNoMemory);
        EXPECT_TRUE(AllocationLimitHit());
    }
    EXPECT_TRUE(ShownCode(kStatusNoMemory));
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(r->buffers[0].storeHandle, current);
    EXPECT_EQ(SideBlock(r), after);
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);  // with memory it works
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(SideBlock(r), before);
    Release(r);
}

TEST_F(UndoTest, NoEntryPointThrowsWhenTheHeapIsFull)
{
    // With a heap too small for the image's text objects, every step of the
    // chain either works (it needs only the store's own blocks) or answers
    // -7001; none may throw.
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    SetSideBlock(r, std::vector<std::uint8_t>(8000, 7));
    DocumentEngine().undo.sideBlockChanged = &Notify;
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    Rect16 rect;
    struct Step {
        const char* name;
        std::function<Status()> run;
        Status expected;
    };
    const Step steps[] = {
        {"begin change", [&] { return UndoBeginChange(r, 0, 0x01, true); }, kStatusOk},
        {"save state", [&] { return UndoStateSave(r); }, kStatusOk},
        {"push whole image", [&] { return UndoPushWholeImage(r); }, kStatusOk},
        // The listener's copy of the text objects cannot be had.
        {"undo", [&] { return UndoStepVersion(r, &rect, kUndoCommandUndo); }, kStatusNoMemory},
        {"restore state", [&] { return UndoStateRestore(r); }, kStatusOk},
    };
    for (const Step& step : steps) {
        messages_.shown.clear();
        const std::optional<Status> s = StatusWithHeapOf(4096, step.run);
        ASSERT_TRUE(s.has_value()) << step.name << " threw";
        EXPECT_EQ(*s, step.expected) << step.name;
        EXPECT_EQ(ShownCode(kStatusNoMemory), step.expected == kStatusNoMemory) << step.name;
    }
    // The chain is still whole: back to the first version.
    while (UndoCanUndo(r))
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    Release(r);
}

TEST_F(UndoTest, DepthChangeUndoesToTheDeeperImage)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 100, 80);
    ASSERT_NE(r, nullptr);
    r->palette[0][0] = 7;
    Fill(r->buffers[0], {0, 0, 100, 80}, 0x0A0B0C);
    const std::vector<std::uint8_t> rgb = Pixels(r->buffers[0]);
    ImageBuffer grey = r->buffers[0];
    grey.depth = 8;
    grey.imageType = kImageTypeGrey;
    grey.modeCode = 0xF1;
    ASSERT_EQ(UndoCreateImageByDepth(r, &grey), kStatusOk);
    EXPECT_EQ(grey.bytesPerRow, 100);
    EXPECT_EQ(TmmPrevVersion(grey.storeHandle), r->buffers[0].storeHandle);
    r->buffers[0] = grey;
    r->bitsPerPixel = 8;
    r->imageType = kImageTypeGrey;
    r->palette[0][0] = 0;
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->bitsPerPixel, 24);
    EXPECT_EQ(r->imageType, kImageTypeRgb);
    EXPECT_EQ(r->buffers[0].depth, 24);
    EXPECT_EQ(r->palette[0][0], 7);
    EXPECT_EQ(rect, (Rect16{0, 0, 100, 80}));
    EXPECT_EQ(Pixels(r->buffers[0]), rgb);
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(r->bitsPerPixel, 8);
    for (std::uint8_t v : Pixels(r->buffers[0]))
        ASSERT_EQ(v, 255);
    Release(r);
}

TEST_F(UndoTest, UserGoingOnWithoutMemoryFreesTheOlderVersions)
{
    StorageLimits l;
    l.spillReserveKB = std::numeric_limits<std::uint32_t>::max();  // no disk to grow into
    ASSERT_EQ(Start(l), kStatusOk);
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    ASSERT_EQ(UndoCanUndo(r), 1);
    const TmmHandle current = r->buffers[0].storeHandle;
    // A change of a large floating area cannot be reserved: the user goes on.
    r->buffers[0].bounds = {0, 0, 2000, 2000};
    struct Case {
        MessageAnswer answer;
        Status expected;
        int canUndo;
    };
    for (const Case c : {Case{kAnswerCancel, kImgBufNoSpace, 1}, Case{kAnswerOk, 1, 0}}) {
        messages_.queueAnswer(c.answer);
        EXPECT_EQ(UndoBeginChange(r, 0, 0x01, false), c.expected);
        EXPECT_EQ(UndoCanUndo(r), c.canUndo);
        EXPECT_EQ(r->buffers[0].storeHandle, current);  // no version pushed
    }
    r->buffers[0].bounds = {0, 0, 64, 64};
    Release(r);
}


// Versions joined into one step: one Undo goes from the last straight back
// to the version joined from, with the record saved there (its size
// included), and one Redo forward again; the versions between are gone, and
// the one behind the current version is off the discardable list.
TEST_F(UndoTest, JoinedVersionsAreOneStepBothWays)
{
    struct Case {
        const char* name;
        int between;      // versions made between the first and the last
        bool resized;     // the last change makes the picture smaller
    };
    for (const Case c : {Case{"nothing between", 0, false}, Case{"one between", 1, false},
                         Case{"two between, then a new size", 2, true}}) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 48);
        ASSERT_NE(r, nullptr);
        Fill(r->buffers[0], {0, 0, 64, 48}, 10);
        r->modified = 0;
        const TmmHandle since = r->buffers[0].storeHandle;
        const std::vector<std::uint8_t> first = Pixels(r->buffers[0]);
        for (int n = 0; n < c.between; ++n) {
            ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
            Fill(r->buffers[0], {0, 0, 64, 48}, static_cast<std::uint32_t>(20 + n));
            r->modified = 1;
        }
        if (c.resized) {
            ImageBuffer smaller = r->buffers[0];
            smaller.width = 32;
            ASSERT_EQ(UndoCreateImageByDepth(r, &smaller), kStatusOk);
            r->buffers[0] = smaller;
            r->width = 32;
        } else {
            ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        }
        Fill(r->buffers[0], {0, 0, static_cast<std::int16_t>(r->width), 48}, 99);
        const std::vector<std::uint8_t> last = Pixels(r->buffers[0]);
        const TmmHandle live = r->buffers[0].storeHandle;

        ASSERT_EQ(UndoJoinSince(r, since), kStatusOk);
        EXPECT_EQ(r->buffers[0].storeHandle, live);
        EXPECT_EQ(TmmPrevVersion(live), since);
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 2 * 8) << "only the two ends are kept";
        EXPECT_EQ(TmmMarkDiscardable(since), 0) << "the version one Undo finds is not the store's to discard";
        (void)TmmUnmarkDiscardable(since);

        Rect16 rect;
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
        EXPECT_EQ(r->buffers[0].storeHandle, since);
        EXPECT_EQ(r->width, 64);
        EXPECT_EQ(r->modified, 0);
        EXPECT_EQ(Pixels(r->buffers[0]), first);
        EXPECT_EQ(UndoCanUndo(r), 0);
        ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
        EXPECT_EQ(r->buffers[0].storeHandle, live);
        EXPECT_EQ(Pixels(r->buffers[0]), last);
        EXPECT_EQ(UndoCanRedo(r), 0);
        Release(r);
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
    }
}

// A join that cannot be made leaves the chain as it was: from a version that
// is not behind the current one, or across a version that holds a floating
// piece (which would be cut out of the piece's own chain).
TEST_F(UndoTest, AJoinThatCannotBeMadeLeavesTheChainAsItWas)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 60, 40);
    ASSERT_NE(r, nullptr);
    const TmmHandle first = r->buffers[0].storeHandle;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x07, true), 0);
    const TmmHandle second = r->buffers[0].storeHandle;
    EXPECT_EQ(UndoJoinSince(r, second), kStatusOk) << "joining the current version to itself is nothing to do";
    EXPECT_EQ(UndoJoinSince(r, 0), -1);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(UndoJoinSince(r, second), -1) << "the newer version is not behind";
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);

    // A piece floats in the second version; a third version follows.
    ImageBuffer& piece = r->buffers[1];
    piece = r->buffers[0];
    piece.width = 10;
    piece.height = 8;
    piece.storeHandle = 0;
    ASSERT_GT(ImgBufAlloc(&piece, true, r->imageId), 0);
    ASSERT_EQ(TmmAttachLayer(r->buffers[0].storeHandle, piece.storeHandle), kStatusOk);
    r->currentPlane = kPlaneFloating;
    ASSERT_EQ(UndoBeginChange(r, 0, 0x87, true), 0);
    const TmmHandle third = r->buffers[0].storeHandle;
    EXPECT_EQ(UndoJoinSince(r, first), -1);
    EXPECT_EQ(TmmPrevVersion(third), second);
    EXPECT_EQ(TmmPrevVersion(second), first);
    ImgBufFree(&piece, true, r->imageId);
    r->currentPlane = kPlaneImage;
    Release(r);
}

// A window no longer active puts its image's neighbouring versions back on
// the discardable list, the one behind and every one ahead, not the current.
TEST_F(UndoTest, RemarkingPutsTheOlderAndNewerVersionsOnTheDiscardableList)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 48);
    ASSERT_NE(r, nullptr);
    for (int step = 0; step < 3; ++step)
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    const TmmHandle current = r->buffers[0].storeHandle;
    const TmmHandle older = TmmPrevVersion(current), newer = TmmNextVersion(current);
    ASSERT_GT(older, 0);
    ASSERT_GT(newer, 0);
    (void)TmmUnmarkDiscardable(older);
    (void)TmmUnmarkDiscardable(newer);
    UndoRemarkVersions(r);
    // Marking again answers -6 exactly for what is on the list already.
    EXPECT_EQ(TmmMarkDiscardable(older), -6);
    EXPECT_EQ(TmmMarkDiscardable(newer), -6);
    EXPECT_EQ(TmmMarkDiscardable(current), 0) << "the current version stays off the list";
    (void)TmmUnmarkDiscardable(current);
    UndoRemarkVersions(nullptr);
    Release(r);
}

constexpr int kRedo = 0;  // any command but Undo steps forward

// A window put behind leaves its last step to the store to drop first; an
// Undo offered on it must still step there, though saving the state it
// leaves takes a page (the state's page is shared with the version behind),
// and under memory pressure that page is had by throwing away what is marked.
TEST_F(UndoTest, AnUndoOfAStepMarkedDiscardableStepsThereThoughItsOwnSaveTakesAPage)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 256, 192);  // one tile
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 256, 192}, 3);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 256, 192}, 4);
    // Another picture's pages take every page the limit allows.
    ImageRecord* other = MakeImage(8, kImageTypeGrey, 1024, 576);  // twelve tiles
    ASSERT_NE(other, nullptr);
    Fill(other->buffers[0], {0, 0, 1024, 576}, 9);
    UndoRemarkVersions(r);  // its window went behind
    ASSERT_EQ(UndoCanUndo(r), 1);
    messages_.shown.clear();
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(256 * 192, 3));
    EXPECT_TRUE(messages_.shown.empty());
    ASSERT_EQ(UndoStepVersion(r, &rect, kRedo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(256 * 192, 4));
    Release(other);
    Release(r);
}

// Brought to the front again, a picture keeps the steps its Undo and Redo
// offer: the store, pressed for pages, throws away others first.
TEST_F(UndoTest, APictureInFrontAgainKeepsTheStepsUndoAndRedoOfferFromTheStore)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 256, 192);
    ASSERT_NE(r, nullptr);
    for (std::uint32_t v = 1; v <= 3; ++v) {
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        Fill(r->buffers[0], {0, 0, 256, 192}, v);
    }
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);  // showing 2: 1 behind, 3 ahead
    const TmmHandle current = r->buffers[0].storeHandle;
    const TmmHandle behind = TmmPrevVersion(current), ahead = TmmNextVersion(current);
    UndoRemarkVersions(r);  // put behind
    UndoKeepNeighbours(r);  // in front again
    ImageRecord* other = MakeImage(8, kImageTypeGrey, 1024, 576);
    ASSERT_NE(other, nullptr);
    Fill(other->buffers[0], {0, 0, 1024, 576}, 9);
    EXPECT_EQ(TmmPrevVersion(current), behind);
    EXPECT_EQ(TmmNextVersion(current), ahead);
    ASSERT_EQ(UndoStepVersion(r, &rect, kRedo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], 3);
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], 2);
    EXPECT_TRUE(messages_.shown.empty());
    Release(other);
    Release(r);
}

// Every version of the picture's chain, older and newer, in handle order.
std::vector<TmmHandle> Versions(const ImageRecord* r)
{
    const TmmHandle current = r->buffers[0].storeHandle;
    std::vector<TmmHandle> out{current};
    for (TmmHandle v = TmmPrevVersion(current); v > 0; v = TmmPrevVersion(v))
        out.push_back(v);
    for (TmmHandle v = TmmNextVersion(current); v > 0; v = TmmNextVersion(v))
        out.push_back(v);
    std::sort(out.begin(), out.end());
    return out;
}

// An action of the user (a command, a dialog, a stroke) that ends with the
// picture as it was leaves Undo and Redo exactly as before: two changes, the
// second undone, then the action; Redo must still bring the second back. A
// change that stands drops the step as any change does.
TEST_F(UndoTest, AnActionThatEndsAsItBeganKeepsTheStepUndoneBefore)
{
    struct Case {
        const char* what;
        std::function<void(ImageRecord*)> act;
        bool stands;  // the action's change stays a step
    };
    const auto change = [](ImageRecord* r, std::uint32_t value, Rect16 where) {
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        Fill(r->buffers[0], where, value);
    };
    const auto back = [](ImageRecord* r, bool free) {
        Rect16 rect;
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
        if (free)
            ImgBufFreeNewerVersions(&r->buffers[0]);
    };
    const Case cases[] = {
        {"taken back and freed", [&](ImageRecord* r) { change(r, 9, {0, 0, 64, 64}); back(r, true); }, false},
        {"taken back, left to redo", [&](ImageRecord* r) { change(r, 9, {0, 0, 64, 64}); back(r, false); }, false},
        {"begun and nothing written", [&](ImageRecord* r) { ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0); },
         false},
        {"the same pixels written again", [&](ImageRecord* r) { change(r, 1, {3, 3, 20, 11}); }, false},
        {"two changes, both taken back",
         [&](ImageRecord* r) {
             change(r, 9, {0, 0, 64, 64});
             change(r, 7, {0, 0, 8, 8});
             back(r, false);
             back(r, true);
         },
         false},
        {"a change that stands", [&](ImageRecord* r) { change(r, 9, {0, 0, 8, 8}); }, true},
        {"a change that stands, in a nested action",
         [&](ImageRecord* r) {
             UndoActionScope inner;
             change(r, 9, {0, 0, 8, 8});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
        ASSERT_NE(r, nullptr);
        change(r, 1, {0, 0, 64, 64});
        change(r, 2, {0, 0, 64, 64});
        Rect16 rect;
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
        // The versions before the action (older ones may be discarded when
        // the store is short of memory, as they always may).
        const std::vector<TmmHandle> versions = Versions(r);
        // The version the action starts from.
        const TmmHandle start = r->buffers[0].storeHandle;
        {
            UndoActionScope action;
            c.act(r);
        }
        EXPECT_FALSE(UndoActionUnderWay());
        if (c.stands) {
            EXPECT_EQ(Pixels(r->buffers[0])[0], 9);
            EXPECT_EQ(UndoCanRedo(r), 0) << "the step undone before is dropped";
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
            EXPECT_EQ(r->buffers[0].storeHandle, start);
            EXPECT_EQ(Pixels(r->buffers[0])[0], 1);
        } else {
            EXPECT_EQ(r->buffers[0].storeHandle, start) << "no step was added";
            EXPECT_EQ(Pixels(r->buffers[0])[0], 1);
            const std::vector<TmmHandle> kept = Versions(r);
            EXPECT_TRUE(std::includes(versions.begin(), versions.end(), kept.begin(), kept.end()))
                << "nothing the action made is left in the chain";
            EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 8 * static_cast<int>(kept.size()))
                << "nor anywhere else";
            ASSERT_EQ(UndoCanRedo(r), 1);
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk);
            EXPECT_EQ(Pixels(r->buffers[0])[0], 2) << "Redo brings the second change back";
            EXPECT_EQ(UndoCanRedo(r), 0);
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
            EXPECT_EQ(r->buffers[0].storeHandle, start);
        }
        Release(r);
    }
}

// Undo typed while a box opened by a press is up steps back past the version
// the press's action started from, and a change follows (a Flip from the
// menus): the change drops what was there to redo, as any change does, and
// when the action ends nothing comes back to redo on top of it.
TEST_F(UndoTest, AChangeAfterUndoingPastTheActionsStartDropsRedo)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    const std::uint8_t made = Pixels(r->buffers[0])[0];
    const auto change = [r](std::uint8_t value) {
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        Fill(r->buffers[0], {0, 0, 64, 64}, value);
    };
    Rect16 rect;
    change(1);
    change(2);
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    {
        UndoActionScope action;
        change(9);
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
        ASSERT_EQ(Pixels(r->buffers[0])[0], 1);
        ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
        ASSERT_EQ(Pixels(r->buffers[0])[0], made);
        change(7);
    }
    EXPECT_EQ(Pixels(r->buffers[0])[0], 7);
    EXPECT_EQ(UndoCanRedo(r), 0) << "the change dropped the steps to redo";
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], made);
    EXPECT_EQ(UndoCanUndo(r), 0);
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], 7);
    Release(r);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0) << "nothing of the picture is left";
}

// Undo, Redo and further changes can run while an action is under way (a
// message box opened by a press lets the user reach the picture's commands):
// whatever they did, the chain is sound when the action ends. The picture
// shows what it showed, and every step back and forward can be taken and
// shows a picture that was made.
TEST_F(UndoTest, TheChainStaysSoundWhateverRunsInsideAnAction)
{
    std::uint32_t seed = 7;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Inside the action: changes, Undo, Redo, commands of their own, refused
    // changes and changes that write what is there already.
    constexpr int kInside[] = {0, 1, 2, 3, 4, 5};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
        ASSERT_NE(r, nullptr);
        const std::uint8_t made = Pixels(r->buffers[0])[0];
        std::uint8_t value = 0;
        Rect16 rect;
        const auto change = [&] {
            ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
            Fill(r->buffers[0], {0, 0, 64, 64}, ++value);
        };
        std::string trail;
        const auto step = [&](int op) {
            switch (op) {
            case 0: trail += 'c'; change(); break;
            case 1: trail += 'u'; (void)UndoStepVersion(r, &rect, kUndoCommandUndo); break;
            case 2: trail += 'r'; (void)UndoStepVersion(r, &rect, kUndoCommandUndo + 1); break;
            case 3: {
                // A command of its own, as the menus run one.
                trail += 'C';
                UndoActionScope command;
                change();
                break;
            }
            case 4: {
                // A refused change: begun, then taken back and freed.
                trail += 'x';
                UndoActionScope command;
                ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
                Fill(r->buffers[0], {0, 0, 64, 64}, 200);
                ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
                ImgBufFreeNewerVersions(&r->buffers[0]);
                break;
            }
            case 5: {
                // A change that writes what is there already.
                trail += 's';
                const std::uint8_t shown = Pixels(r->buffers[0])[0];
                ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
                Fill(r->buffers[0], {0, 0, 64, 64}, shown);
                break;
            }
            }
        };
        for (int i = 0, n = 1 + static_cast<int>(next(4)); i < n; ++i)
            step(static_cast<int>(next(3)));
        trail += '|';
        std::uint8_t shown = 0;
        {
            UndoActionScope action;
            for (int i = 0, n = 1 + static_cast<int>(next(8)); i < n; ++i)
                step(kInside[next(std::size(kInside))]);
            if (HasFatalFailure())
                return;
            shown = Pixels(r->buffers[0])[0];
        }
        SCOPED_TRACE(trail);
        ASSERT_FALSE(UndoActionUnderWay());
        ASSERT_EQ(Pixels(r->buffers[0])[0], shown) << "the end of the action changes nothing shown";
        ASSERT_GE(TmmVersionCheck(r->buffers[0].storeHandle), 0);
        int back = 0;
        while (UndoCanUndo(r) && back < 64) {
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk) << "undo " << back;
            ASSERT_GE(TmmVersionCheck(r->buffers[0].storeHandle), 0);
            const std::uint8_t stepped = Pixels(r->buffers[0])[0];
            ASSERT_TRUE(stepped == made || (stepped >= 1 && stepped <= value)) << int(stepped);
            ++back;
        }
        for (int i = 0; i < back; ++i)
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk) << "redo " << i;
        EXPECT_EQ(Pixels(r->buffers[0])[0], shown) << "Redo comes back to the picture shown";
        while (UndoCanRedo(r))
            ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo + 1), kStatusOk);
        Release(r);
    }
}

// A picture closed while an action is under way takes the steps set aside
// with it: nothing of its store stays behind.
TEST_F(UndoTest, APictureClosedDuringAnActionLeavesNothingSetAside)
{
    const int before = TmmGetInfo()[kTmmInfoPlanesInUse];
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 64, 64}, 1);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    {
        UndoActionScope action;
        ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
        Fill(r->buffers[0], {0, 0, 8, 8}, 5);
        Release(r);
    }
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], before);
}

}  // namespace

}  // namespace undo_chain_test
