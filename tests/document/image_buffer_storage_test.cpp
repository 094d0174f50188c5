/*
 * Exercises the image buffer layer on top of the tile store: allocating and freeing planes,
 * cloning, reserving pages, and starting the store from the user's settings. The first group works
 * on a store that is already running, or restarts it with chosen StorageLimits, and checks results
 * through the store's counters, the reservation entries and the messages shown. The second group
 * shuts that store down in its set-up, fills an in-memory profile and a pretended machine, and
 * then lets StartImageStore do the work. Memory, spill files and estimates share one unit, the 48
 * KB page, so most expected figures are page counts or page counts times 48.
 */
#include "document/image_buffer_storage.h"

#include "storage_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "document/store_startup.h"
#include "platform/worker_pool.h"
#include "platform/profile.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "tests/support/string_table.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "store/tile_store.h"

namespace image_buffer_storage_test {

namespace {

using ImgBufTest = StorageTest;

TEST_F(ImgBufTest, EveryDepthAllocatesFilledPlanesAndFreesEverything)
{
    struct Case {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        std::uint8_t mask;
        std::uint8_t colour;  // what the colour planes read
    };
    // In each mask the low bits are the colour planes (0x01 for one, 0x03 with alpha, 0x07 for
    // RGB, 0x0F for CMYK), and the upper four bits are set at every depth. Ink planes start at 0,
    // while the others start at 255.
    const Case cases[] = {
        {"bitmap", 1, kImageTypeBitmap, 0xF1, 255},
        {"grey", 8, kImageTypeGrey, 0xF1, 255},
        {"grey with alpha", 8, kImageTypeGreyAlpha, 0xF3, 255},
        {"rgb", 24, kImageTypeRgb, 0xF7, 255},
        {"cmyk starts without ink", 32, kImageTypeCmyk, 0xFF, 0},
    };
    // Taken before the loop, so that each case must bring the counter back to the same figure. A
    // plane leaked by one depth shows up under that case's trace.
    const std::int32_t planesBefore = TmmGetInfo()[kTmmInfoPlanesInUse];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeImage(c.depth, c.type, 300, 200);
        ASSERT_NE(r, nullptr);
        const ImageBuffer& b = r->buffers[0];
        EXPECT_EQ(b.modeCode, c.mask);
        EXPECT_EQ(b.bounds, (Rect16{0, 0, 300, 200}));
        for (std::uint8_t v : Pixels(b))
            ASSERT_EQ(v, c.colour);
        if (c.depth == 32) {
            // For CMYK the colour planes start at 0, so the four upper planes are read separately
            // to show that they are still filled with 255.
            for (int slot = 4; slot < 8; ++slot)
                for (std::uint8_t v : PlaneBytes(b, slot))
                    ASSERT_EQ(v, 255) << "slot " << slot;
        }
        TmmPlaneInfo info;
        ASSERT_EQ(TmmPlaneDescOf(b.storeHandle, &info), kStatusOk);
        // Columns count bytes, not pixels: at one bit per pixel, 300 pixels need 37.5 bytes,
        // rounded up to 38.
        EXPECT_EQ(info.columns, c.depth == 1 ? 38 : 300);
        EXPECT_EQ(info.attachedPages, 1);  // the undo chain's page
        // The image's reservation leaves the mask plane out: it costs nothing until written.
        const ImgBufReservation* e = ImgBufFindReservation(r->imageId, kImgBufIdImage);
        ASSERT_NE(e, nullptr);
        // 0x70 is the upper half 0xF0 without 0x80, the bit of plane 7, which is the mask plane.
        EXPECT_EQ(e->extraBits, 0x70);
        // The handle and the id are copied out first, because the record must not be read once
        // Release has run. Both are needed afterwards to show that the handle is stale and the
        // reservation gone.
        const TmmHandle handle = b.storeHandle;
        const std::uint16_t id = r->imageId;
        Release(r);
        EXPECT_LT(TmmVersionCheck(handle), 0);
        EXPECT_EQ(ImgBufFindReservation(id, kImgBufIdImage), nullptr);
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], planesBefore);
    }
    EXPECT_TRUE(messages_.shown.empty());
}

// Freeing must follow the whole version chain in both directions and the ring of attached layers.
// Releasing just the current handle would leave planes in use that no record refers to any more.
TEST_F(ImgBufTest, FreeDeletesNewerAndOlderVersionsAndRingPartners)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(UndoPushWholeImage(r), kStatusOk);
    // Two pushes give three versions. One step back then puts the current version in the middle,
    // so the free has something to find on either side.
    ASSERT_EQ(UndoPushWholeImage(r), kStatusOk);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);  // one older, one newer
    const TmmHandle partner = TmmCreateImage(8, 8, 0, 0, 8, 0x01);
    ASSERT_GT(partner, 0);
    ASSERT_EQ(TmmAttachLayer(r->buffers[0].storeHandle, partner), kStatusOk);
    // Each image takes eight planes in the count: the current version, one older, one newer and
    // the attached partner make 4 * 8 = 32.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 4 * 8);
    Release(r);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 0);
}

TEST_F(ImgBufTest, ACloneSharesTilesAndLeavesTheSourceChainAlone)
{
    // Cloning a record reaches the tile store through these hooks, so they are installed before
    // CloneImageRecord is called.
    ImgBufInstallStorageHooks();
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 300, 300);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 300, 300}, 3);
    // The change is opened after the fill with 3 and before the write of 4. The older version
    // therefore holds 3 throughout, and the newer one has 4 in its top left 10 x 10 pixels.
    ASSERT_EQ(UndoBeginChange(r, 0, 0x01, true), 0);
    Fill(r->buffers[0], {0, 0, 10, 10}, 4);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);  // a redo is waiting
    const std::int32_t recordsBefore = TmmGetInfo()[kTmmInfoRecordsInUse];
    ImageRecord* copy = CloneImageRecord(r);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoRecordsInUse], recordsBefore);  // no page copied
    EXPECT_EQ(Pixels(copy->buffers[0]), Pixels(r->buffers[0]));
    // The clone starts a chain of its own. If it were linked into the source's versions, undoing
    // or freeing one image would reach into the other.
    EXPECT_EQ(TmmPrevVersion(copy->buffers[0].storeHandle), 0);
    EXPECT_EQ(TmmNextVersion(copy->buffers[0].storeHandle), 0);
    EXPECT_EQ(UndoCanRedo(r), 1);
    ASSERT_NE(ImgBufFindReservation(copy->imageId, kImgBufIdImage), nullptr);
    // Writing the copy leaves the source as it was.
    Fill(copy->buffers[0], {0, 0, 300, 300}, 9);
    // The write of 9 has to give the copy tiles of its own, since until then both images read the
    // same ones.
    EXPECT_EQ(Pixels(r->buffers[0])[0], 3);
    // Stepping with 0 goes forward again. Reading 4 shows that neither the clone nor the write to
    // it cost the source its waiting redo.
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[0], 4);
    FreeImage(copy);
    FreeImage(r);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
}

// A reservation is an estimate in pages that may enlarge the spill files before anything is
// written. A page is 48 KB, which is one 128 x 128 tile of three channels (128 * 128 * 3 = 49152
// bytes). Memory covers 1024 / 48 = 21 pages, rounded down, and the spill files must supply the
// rest.
TEST_F(ImgBufTest, GrowsSpillFilesToWhatTheEstimateNeeds)
{
    // 1000 x 1000 RGB: 8 x 8 tiles of 128 x 128 and the attached page = 65;
    // with the margin of 30, 95 pages. (1024 + 2048) / 48 = 64 falls short, so
    // the spill files grow to 95 - 21 = 74 pages.
    StorageLimits l;
    l.spillCount = 2;
    ASSERT_EQ(Start(l), kStatusOk);
    EXPECT_EQ(ImgBufSpillTotalKB(), 2048u);
    ASSERT_EQ(ImgBufReserve(5, {0, 0, 1000, 1000}, 8, 0x07, kImgBufIdImage, kImgBufReserveAlloc, false), 0);
    const ImgBufReservation* e = ImgBufFindReservation(5, kImgBufIdImage);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pages, 65u);
    // The descriptors are counted apart from the pixels: 24 bytes for each of the 65 pages and 56
    // more for the entry, 1616 bytes in all.
    EXPECT_EQ(e->arenaBytes, 65u * 24 + 56);
    // 74 pages * 48 KB = 3552 KB. The layer's own total and the sizes the store reports for its
    // two files must agree.
    EXPECT_EQ(ImgBufSpillTotalKB(), 3552u);
    const std::int32_t* info = TmmGetInfo();
    EXPECT_EQ(info[kTmmInfoSpillSize0] + info[kTmmInfoSpillSize0 + 1], 74);

    // The same key and id again reuses the entry, counted once more in its check.
    ASSERT_EQ(ImgBufReserve(5, {0, 0, 1000, 1000}, 8, 0x07, kImgBufIdImage, kImgBufReserveAlloc, false), 0);
    // The sum now holds 65 pages and the widest single-channel row of 4 tiles.
    EXPECT_EQ(ImgBufSpillTotalKB(), (65u + 30 + 4 + 65 - 21) * 48);
    // A check only (undo) stores nothing.
    ASSERT_EQ(ImgBufReserve(6, {0, 0, 10, 10}, 8, 0x01, kImgBufIdImage, kImgBufReserveCheck, false), 0);
    EXPECT_EQ(ImgBufFindReservation(6, kImgBufIdImage), nullptr);
    EXPECT_TRUE(messages_.shown.empty());
}

// When the spill files cannot grow, the caller's quiet flag decides whether the user is asked or
// merely told. Asking can still lead to going on, with status 1 rather than 0; telling always ends
// in kImgBufNoSpace.
TEST_F(ImgBufTest, ShortageAsksTheUserOrRefuses)
{
    const StringTable texts({{rid::str::kSpillFoldersTooFull, "needs %d KB, can have %d KB"},
                             {rid::str::kSpillFolderFree, "%d KB free"}});
    // The spill disks must keep everything free: only memory and the files count.
    StorageLimits l;
    // Keeping this much free leaves no disk space to grow into, whatever the real disk holds, so
    // the shortage does not depend on the machine running the test.
    l.spillReserveKB = std::numeric_limits<std::uint32_t>::max();
    ASSERT_EQ(Start(l), kStatusOk);
    struct Case {
        const char* name;
        bool quiet;
        MessageAnswer answer;
        Status expected;
        MessageButtons buttons;
    };
    const Case cases[] = {
        {"asked, going on", false, kAnswerOk, 1, MessageButtons::kOkCancel},
        {"asked, cancelled", false, kAnswerCancel, kImgBufNoSpace, MessageButtons::kOkCancel},
        {"quiet only tells", true, kAnswerOk, kImgBufNoSpace, MessageButtons::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.shown.clear();
        // An answer is queued for the quiet case as well, yet it must not turn the refusal into a
        // yes.
        messages_.queueAnswer(c.answer);
        EXPECT_EQ(ImgBufReserve(7, {0, 0, 1000, 1000}, 8, 0x07, kImgBufIdImage, kImgBufReserveAlloc, c.quiet),
                  c.expected);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].buttons, c.buttons);
        if (c.quiet) {
            // Told as what it is, a spill folder too full, naming the folder
            // and its free space: not as memory, and once.
            EXPECT_EQ(messages_.shown[0].text, "needs 4560 KB, can have 2048 KB\n\n" + folder_ + "\n0 KB free");
        } else {
            EXPECT_TRUE(ShownCode(-7050));
        }
        // The need is the same as for the growing files: 65 pages and the margin of 30 give 95
        // pages, or 4560 KB, against 2048 KB to be had.
        EXPECT_EQ(ImgBufShortNeededKB(), 95u * 48);
        EXPECT_EQ(ImgBufShortAvailableKB(), 2048u);
        // No entry is stored in any of the three cases, even when the user chooses to go on. A
        // caller that gets 1 must not expect to find a reservation.
        EXPECT_EQ(ImgBufFindReservation(7, kImgBufIdImage), nullptr);
    }
}

TEST_F(ImgBufTest, FullTableAndArenaOverflowAreRefused)
{
    StorageLimits l;
    l.minimumKB = std::uint64_t{1} << 30;  // plenty: only the table's limits matter
    ASSERT_EQ(Start(l), kStatusOk);
    // Each key has to be different, because the same key and id would reuse an entry instead of
    // filling the table.
    for (int key = 1; key <= kImgBufReservations; ++key)
        ASSERT_EQ(ImgBufReserve(static_cast<std::uint16_t>(key), {0, 0, 8, 8}, 8, 0x01, kImgBufIdImage,
                                kImgBufReserveAlloc, true),
                  0);
    EXPECT_EQ(ImgBufReserve(999, {0, 0, 8, 8}, 8, 0x01, kImgBufIdImage, kImgBufReserveAlloc, true), kImgBufTableFull);
    EXPECT_TRUE(ShownCode(kImgBufTableFull));

    ASSERT_EQ(Start(l), kStatusOk);
    messages_.shown.clear();
    // The arena grows with the images: a camera's image and a large scan fit.
    EXPECT_EQ(ImgBufReserve(3, {0, 0, 16000, 16000}, 8, 0x01, kImgBufIdImage, kImgBufReserveAlloc, true), 0);
    // By the 128 x 128 tiles of an RGB image this needs 94 x 63 = 5922 pages, since 12000 / 128
    // and 8000 / 128 are both rounded up.
    EXPECT_EQ(ImgBufReserve(4, {0, 0, 12000, 8000}, 24, 0xF7, kImgBufIdImage, kImgBufReserveAlloc, true), 0);
    EXPECT_TRUE(messages_.shown.empty());

    // A store whose arena may not grow: 4400 pages of descriptors would pass it.
    ASSERT_EQ(Start(l), kStatusOk);
    // The settings are read back from the store just started and handed to TmmInit again, so the
    // arena limit is the one thing that differs from the run above, where the same image fitted.
    TmmStartup held = TmmSettings();
    held.arenaLimitBytes = kTmmArenaBytes;
    ASSERT_EQ(TmmInit(held), kStatusOk);
    messages_.shown.clear();
    EXPECT_EQ(ImgBufReserve(3, {0, 0, 16000, 16000}, 8, 0x01, kImgBufIdImage, kImgBufReserveAlloc, true),
              kImgBufTableFull);
    EXPECT_TRUE(ShownCode(kImgBufTableFull));
}

TEST_F(ImgBufTest, SpillFilesThatGrewWhileSpillingDoNotRefuseAReservation)
{
    // Little memory and small spill files: writing an image larger than the
    // page limit grows the files page by page, past what the reservations know.
    StorageLimits l;
    l.minimumKB = 480;       // 10 pages
    l.spillMinimumKB = 96;   // 2 pages
    l.maximumKB = 4 * 48;    // 4 resident pages
    ASSERT_EQ(Start(l), kStatusOk);
    // Made directly in the store, without ImgBufReserve, so the reservation layer has not counted
    // it. It has 6 x 6 tiles of 192 x 256 bytes, one page each: 36 pages, of which at most 4 may
    // stay in memory.
    const TmmHandle big = TmmCreateImage(192 * 6, 256 * 6, 0, 0, 8, 0x01);
    ASSERT_GT(big, 0);
    // One band is a full row of tiles, 192 rows of 1536 bytes. Writing band by band fills whole
    // tiles and pushes earlier ones out to the spill file.
    std::vector<std::uint8_t> band(192 * 256 * 6, 7);
    for (std::uint16_t y = 0; y < 192 * 6; y += 192)
        ASSERT_EQ(TmmWriteRect(band.data(), y, 0, 192, 256 * 6), kStatusOk);
    const int realPages = TmmGetInfo()[kTmmInfoSpillSize0];
    // The rest of the test means something only if the file has already outgrown the 22 pages the
    // reservation will ask for.
    ASSERT_GT(realPages, 22);
    // Needs 30 + 2 = 32 pages: 22 of spill, less than the files already hold.
    EXPECT_EQ(ImgBufReserve(9, {0, 0, 100, 100}, 8, 0x01, kImgBufIdImage, kImgBufReserveAlloc, true), 0);
    EXPECT_FALSE(ShownCode(kImgBufCannotGrow));
    // The layer takes over the file's real size. Setting the file to its own smaller figure of 22
    // pages would mean shrinking a file that holds live tiles.
    EXPECT_EQ(ImgBufSpillTotalKB(), static_cast<std::uint64_t>(realPages) * 48);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoSpillSize0], realPages);
}

TEST_F(ImgBufTest, ChannelIndexAndPlaneHandles)
{
    // The index is that of the lowest bit set: 0x06 gives 1 and 0xF8 gives 3, however many higher
    // bits are set too.
    const std::pair<std::uint8_t, int> cases[] = {{0x06, 1}, {0x80, 7}, {0x30, 4}, {0x01, 0}, {0x0F, 0}, {0xF8, 3}};
    for (auto [mask, index] : cases)
        EXPECT_EQ(ImgBufChannelIndex(mask), index) << int(mask);
    ImageBuffer b{};
    // The planes of one image have consecutive handles, so a plane's handle is the base plus its
    // index: 24 + 2 for 0x04, and 24 + 7 for the mask plane.
    b.storeHandle = 24;
    EXPECT_EQ(ImgBufPlaneHandle(b, 0x04), 26);
    EXPECT_EQ(ImgBufMaskHandle(b), 31);
}

TEST_F(ImgBufTest, TemporaryImagesKeepNoReservationAndBitmapsCountBytes)
{
    // Setting the counter makes the next ids known: the two temporary images get 41 and 42, the
    // keys looked up below.
    ImageIdCounterSet(40);
    const TmmHandle grey = ImgBufAllocTemp(300, 100, 8, true);
    ASSERT_GT(grey, 0);
    EXPECT_EQ(ImgBufFindReservation(41, kImgBufIdTemporary), nullptr);
    TmmPlaneInfo info;
    ASSERT_EQ(TmmPlaneDescOf(grey, &info), kStatusOk);
    EXPECT_EQ(info.columns, 300);
    // An image made by MakeImage has one attached page for its undo chain; a temporary one has
    // none.
    EXPECT_EQ(info.attachedPages, 0);
    const TmmHandle bitmap = ImgBufAllocTemp(300, 100, 1, false);
    ASSERT_GT(bitmap, 0);
    ASSERT_EQ(TmmPlaneDescOf(bitmap, &info), kStatusOk);
    EXPECT_EQ(info.columns, 38);  // 300 pixels in bytes, not 300 bytes
    EXPECT_EQ(ImgBufFindReservation(42, kImgBufIdTemporary), nullptr);
}

TEST_F(ImgBufTest, AllocationFailureNamesTheReservation)
{
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    ImgBufReportFailure(-5, r->imageId);
    // No image was made under this id, so no reservation is found and the text without a key is
    // used. The status -5 is the same in both calls, which leaves the reservation as the only
    // difference.
    ImgBufReportFailure(-5, 4321);
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_NE(messages_.shown[0].text.find("(-5)"), std::string::npos);
    // The texts differ by number: the keyed one is 7046, the other 7047.
    EXPECT_EQ(UiStatusErrorText(kImgBufFailedKeyed, -5), messages_.shown[0].text);
    EXPECT_EQ(UiStatusErrorText(kImgBufFailed, -5), messages_.shown[1].text);
    Release(r);
}

// The target channel is first filled with the given value, then the source is laid over it at its
// own x and y. The channels not named by the mask keep what they had.
TEST_F(ImgBufTest, CopyChannelFillsThenCopiesAtTheSourcePosition)
{
    ImageRecord* d = MakeImage(24, kImageTypeRgb, 40, 30);
    ImageRecord* s = MakeImage(8, kImageTypeGrey, 10, 5);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(s, nullptr);
    Fill(s->buffers[0], {0, 0, 10, 5}, 9);
    // The position belongs to the source buffer and is read in the target's coordinates: 10 x 5
    // pixels at (3, 4) cover columns 3 to 12 and rows 4 to 8.
    s->buffers[0].x = 3;
    s->buffers[0].y = 4;
    ASSERT_EQ(ImgBufCopyChannel(&d->buffers[0], 0x02, s->buffers[0], 0x01, 100), kStatusOk);
    const std::vector<std::uint8_t> px = Pixels(d->buffers[0]);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 3 && x < 13 && y >= 4 && y < 9;
            // Pixels come back interleaved, three bytes each, in rows of 40. Pixel (3, 4) starts
            // at (4 * 40 + 3) * 3 = 489, so the copied channel's byte is at 490 and reads 9.
            const std::size_t at = (std::size_t(y) * 40 + x) * 3;
            ASSERT_EQ(px[at + 0], 255);
            ASSERT_EQ(px[at + 1], inside ? 9 : 100) << x << "," << y;
            ASSERT_EQ(px[at + 2], 255);
        }
    Release(d);
    Release(s);
}

// ---- start-up from the settings ---------------------------------------------

class StoreStartupTest : public StorageTest {
protected:
    // Shuts the store down once the base set-up is done, so that each test starts it through
    // StartImageStore. The profile and the option defaults must be in place before that call,
    // which reads the settings.
    void SetUp() override
    {
        StorageTest::SetUp();
        ImgBufShutdown();
        previous_ = ProfileSetCurrent(&profile_);
        OptionsInitDefaults();
    }
    // The earlier profile is put back while profile_ still exists; otherwise the current profile
    // would point into a fixture that has been destroyed.
    void TearDown() override
    {
        ProfileSetCurrent(previous_);
        StorageTest::TearDown();
    }
    // Pretends a memory size and one amount of free space, which is reported for every path. A
    // test that needs folders to differ sets its own overrides instead. The figures are captured
    // by value, since the functions are called after this one has returned.
    void Machine(std::uint64_t memoryKB, std::uint64_t freeKB)
    {
        SystemInfoOverrides o;
        o.physicalMemoryKb = [memoryKB] { return memoryKB; };
        o.freeSpaceKb = [freeKB](const std::filesystem::path&) { return std::optional<std::uint64_t>(freeKB); };
        SetSystemInfoOverrides(o);
    }
    MemoryProfile profile_;
    Profile* previous_ = nullptr;
};

TEST_F(StoreStartupTest, StartsFromTheProfileWithFiguresBeyondSixteenBits)
{
    Machine(16ull * 1024 * 1024, 10ull * 1024 * 1024);
    profile_.writeString(kMemorySection, "SpillFile1", folder_);
    profile_.writeString(kMemorySection, "MinSysMemory", "2000");
    profile_.writeString(kMemorySection, "SpillFile1Min", "2048");
    profile_.writeString(kMemorySection, "SpillFile1Reserve", "1024");
    ASSERT_EQ(StartImageStore(), kStatusOk);
    const OptionRecord* o = OptionsGet();
    EXPECT_EQ(o->minSysMemory, 2000);
    // The memory figure is the physical size less 2560 KB: 16777216 - 2560 = 16774656. Three
    // quarters of that is 12580992 KB, or 262104 pages, well past the 65535 that 16 bits can hold.
    const std::uint64_t p = 16ull * 1024 * 1024 - 2560;
    EXPECT_EQ(o->maxSysMemory, static_cast<std::int32_t>(p * 75 / 100));
    EXPECT_EQ(TmmGetMemoryLimits().maximumKB, p * 75 / 100);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPageLimit], static_cast<std::int32_t>(p * 75 / 100 / 48));  // not capped at 16 bits
    EXPECT_EQ(TmmSpillPath(0).rfind(folder_ + "/", 0), 0u);
    // 2048 / 48 is 42.67, and the file is made in whole pages, so it is rounded up to 43. The
    // total on the next line stays at the 2048 KB asked for.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoSpillSize0], 43);  // 2048 KB
    EXPECT_EQ(ImgBufSpillTotalKB(), 2048u);
    // The records' storage seam is filled: a clone shares the image's tiles.
    ImageRecord* r = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 64, 64}, 77);
    ImageRecord* copy = CloneImageRecord(r);
    ASSERT_NE(copy, nullptr);
    // The clone has a handle of its own even though the tiles behind it are shared, so either
    // image can be freed without taking the other's pixels.
    EXPECT_NE(copy->buffers[0].storeHandle, r->buffers[0].storeHandle);
    EXPECT_EQ(Pixels(copy->buffers[0]), Pixels(r->buffers[0]));
    EXPECT_EQ(TmmPrevVersion(copy->buffers[0].storeHandle), 0);
    FreeImage(copy);
    FreeImage(r);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
    StopImageStore();
    EXPECT_FALSE(TmmIsStarted());
}

TEST_F(StoreStartupTest, FiguresAreClampedAsTheSettingsAllow)
{
    struct Case {
        const char* name;
        std::uint64_t physicalKB;
        const char* key;
        const char* text;
        // A pointer to member lets each row name the option it checks, so one loop serves settings
        // that land in different fields.
        std::int32_t OptionRecord::*field;
        std::int32_t expected;
    };
    // With 1 << 20 KB the memory figure is 1048576 - 2560 = 1046016, and three quarters of it is
    // 784512. Minimum memory is held between 1024 and 4096. The small machine is not a plain cap:
    // 6000 - 2560 leaves 3440, yet the maximum comes out as 2048.
    const Case cases[] = {
        {"minimum below the floor", 1 << 20, "MinSysMemory", "500", &OptionRecord::minSysMemory, 1024},
        {"minimum above 4096", 1 << 20, "MinSysMemory", "9000", &OptionRecord::minSysMemory, 4096},
        {"minimum not a number", 1 << 20, "MinSysMemory", "lots", &OptionRecord::minSysMemory, 1024},
        {"maximum 0 is three quarters", 1 << 20, "MaxSysMemory", "0", &OptionRecord::maxSysMemory,
         static_cast<std::int32_t>(((1 << 20) - 2560) * 75 / 100)},
        {"maximum on a small machine", 6000, "MaxSysMemory", "5000", &OptionRecord::maxSysMemory, 2048},
        {"maximum beyond the machine", 1 << 20, "MaxSysMemory", "99999999", &OptionRecord::maxSysMemory,
         (1 << 20) - 2560},
        {"spill minimum floor", 1 << 20, "SpillFile2Min", "100", &OptionRecord::spillFile2Min, 1024},
        {"reserve above physical", 1 << 20, "SpillFile1Reserve", "99999999", &OptionRecord::spillFile1Reserve,
         (1 << 20) - 2560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryProfile profile;
        profile.writeString(kMemorySection, c.key, c.text);
        OptionRecord o;
        LoadMemorySettings(profile, &o, PhysicalMemoryFigure(c.physicalKB));
        EXPECT_EQ(o.*c.field, c.expected);
    }
}

TEST_F(StoreStartupTest, TheWorkerThreadsSettingSetsTheWorkersAtStartUp)
{
    struct Case {
        const char* text;
        int expected;  // 0: one per core
    };
    // A missing value, a negative one and one that is no number all read as 0, meaning one worker
    // per core. A leading blank is accepted, and too large a number is cut to kWorkersMost.
    const Case cases[] = {{nullptr, 0}, {"0", 0}, {"3", 3}, {" 1", 1}, {"-2", 0}, {"many", 0}, {"100000", kWorkersMost}};
    for (const Case& c : cases) {
        MemoryProfile profile;
        if (c.text)
            profile.writeString(kMemorySection, kWorkerThreadsValue, c.text);
        EXPECT_EQ(LoadWorkerSetting(profile), c.expected) << (c.text ? c.text : "(none)");
    }
    Machine(1 << 20, 1 << 20);
    profile_.writeString(kMemorySection, kWorkerThreadsValue, "3");
    ASSERT_EQ(StartImageStore(), kStatusOk);
    EXPECT_EQ(WorkerCount(), 3);
    StopImageStore();
    // The second start must replace the 3 workers of the first: 0 asks for the core count again
    // and does not mean leaving things as they are.
    profile_.writeString(kMemorySection, kWorkerThreadsValue, "0");
    ASSERT_EQ(StartImageStore(), kStatusOk);
    EXPECT_EQ(WorkerCount(), WorkersCoreCount());
    StopImageStore();
}

TEST_F(StoreStartupTest, UnusableFoldersGiveWayToTheCacheFolder)
{
    const StringTable texts({{rid::str::kSpillFolderRefused, "Refused:"},
                             {rid::str::kSpillFolderNoFile, "No file can be made."},
                             {rid::str::kSpillFolderNoRoom, "%d KB free, %d KB needed."},
                             {rid::str::kSpillFolderInstead, "Instead:"}});
    Machine(1 << 20, 1 << 20);
    const std::string cache = folder_ + "/cache";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    profile_.writeString(kMemorySection, "SpillFile1", folder_ + "/missing");
    // This folder exists, but the cache folder that replaces the first one lies inside it, on the
    // same file system. A second folder counts only on another file system, so the second spill
    // path stays empty.
    profile_.writeString(kMemorySection, "SpillFile2", folder_);
    const Status s = StartImageStore();
    // The variable is unset before the first assertion on the result. A failing ASSERT leaves the
    // function at once, and the setting would then reach the tests that follow.
    unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(s, kStatusOk);
    // An empty option means the default place, so a fall back to the cache folder is not written
    // into the options as a path.
    EXPECT_STREQ(OptionsGet()->spillFolder1, "");
    EXPECT_STREQ(OptionsGet()->spillFolder2, "");
    EXPECT_EQ(TmmSpillPath(0).rfind(cache + "/", 0), 0u);
    EXPECT_EQ(TmmSpillPath(1), "");
    // The user learns which folder was refused, why, and where the files go.
    ASSERT_EQ(messages_.shown.size(), 1u);
    const std::string& text = messages_.shown[0].text;
    EXPECT_NE(text.find(folder_ + "/missing\n" + LoadResString(rid::str::kSpillFolderNoFile)), std::string::npos)
        << text;
    EXPECT_NE(text.find(LoadResString(rid::str::kSpillFolderInstead) + "\n" + cache), std::string::npos) << text;
    // The store is stopped before its folder is removed, because its spill file lies in there.
    StopImageStore();
    RemoveStorageFolder(cache);
}

// A second spill folder where no file can be made is refused and named; the
// first, which can take its file, is kept.
TEST_F(StoreStartupTest, AnUnusableSecondSpillFolderIsDroppedAndNamed)
{
    const StringTable texts({{rid::str::kSpillFolderRefused, "Refused:"},
                             {rid::str::kSpillFolderNoFile, "No file can be made."},
                             {rid::str::kSpillFolderInstead, "Instead:"}});
    SystemInfoOverrides o;
    o.physicalMemoryKb = [] { return std::uint64_t{1} << 20; };
    o.freeSpaceKb = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(std::uint64_t{1} << 20); };
    // Two file systems, so that the second folder counts.
    o.volumeId = [this](const std::filesystem::path& at) {
        // A prefix match, so files below the missing folder are on volume 2 along with the folder
        // itself, and everything else is on volume 1.
        return std::optional<std::uint64_t>(at.string().rfind(folder_ + "/missing", 0) == 0 ? 2 : 1);
    };
    SetSystemInfoOverrides(o);
    profile_.writeString(kMemorySection, "SpillFile1", folder_);
    profile_.writeString(kMemorySection, "SpillFile2", folder_ + "/missing");
    ASSERT_EQ(StartImageStore(), kStatusOk);
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), folder_);
    EXPECT_STREQ(OptionsGet()->spillFolder2, "");
    EXPECT_EQ(TmmSpillPath(0).rfind(folder_ + "/", 0), 0u);
    EXPECT_EQ(TmmSpillPath(1), "");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].text.find(folder_ + "/missing\nNo file can be made."), std::string::npos)
        << messages_.shown[0].text;
    // The flag is set although the first folder was kept: dropping the second alone counts as a
    // replacement.
    EXPECT_TRUE(SpillFoldersReplacedAtStart());
    StopImageStore();
}

// A spill folder without room for the reserve and the file, or where no file
// can be made, must not lock the user out: the next usable folder takes the
// files, and the message gives the folder refused, its free space and what a
// spill file there would need.
TEST_F(StoreStartupTest, ASpillFolderTooSmallOrUnusableGivesWayAndSaysWhy)
{
    const StringTable texts({{rid::str::kSpillFolderRefused, "Refused:"},
                             {rid::str::kSpillFolderNoFile, "No file can be made."},
                             {rid::str::kSpillFolderNoRoom, "%d KB free, %d KB needed."},
                             {rid::str::kSpillFolderInstead, "Instead:"}});
    const std::string small = folder_ + "/small";
    const std::string temporary = folder_ + "/tmp";
    const std::string plain = folder_ + "/plain";
    for (const std::string& f : {small, temporary})
        ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    // An ordinary file, used below as the cache folder. No directory can be made beneath a file,
    // so this candidate is refused for a reason other than lack of room.
    std::fclose(std::fopen(plain.c_str(), "wb"));
    SystemInfoOverrides o;
    o.physicalMemoryKb = [] { return std::uint64_t{1} << 20; };
    // The path is captured by copy, because the overrides keep this function beyond the statement
    // that makes it. The prefix match gives paths inside the small folder the same 2048 KB.
    o.freeSpaceKb = [small](const std::filesystem::path& at) -> std::optional<std::uint64_t> {
        if (at.string().rfind(small, 0) == 0)
            return 2048;  // less than the 4096 KB kept free and 1024 for the file
        return std::uint64_t{1} << 20;
    };
    SetSystemInfoOverrides(o);
    setenv("XDG_CACHE_HOME", plain.c_str(), 1);  // no folder can be made there
    setenv("TMPDIR", temporary.c_str(), 1);
    profile_.writeString(kMemorySection, "SpillFile1", small);
    const Status s = StartImageStore();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("TMPDIR");
    ASSERT_EQ(s, kStatusOk);
    // The candidates are tried in order: the folder from the settings, the cache folder, then the
    // temporary folder. The first two are refused, so the third takes the file.
    EXPECT_EQ(TmmSpillPath(0).rfind(temporary + "/", 0), 0u);
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), temporary) << "the memory dialog shows the folder in use";
    ASSERT_EQ(messages_.shown.size(), 1u);
    const std::string& text = messages_.shown[0].text;
    // The room needed is the 4096 KB kept free plus the 1024 KB minimum of the file, hence 5120
    // against the 2048 found.
    EXPECT_NE(text.find(small + "\n" + UiFormatTwoNumbers(LoadResString(rid::str::kSpillFolderNoRoom), 2048, 5120)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(plain + "\n" + LoadResString(rid::str::kSpillFolderNoFile)), std::string::npos) << text;
    EXPECT_NE(text.find(LoadResString(rid::str::kSpillFolderInstead) + "\n" + temporary), std::string::npos) << text;
    StopImageStore();
    std::remove(plain.c_str());
    RemoveStorageFolder(small);
    RemoveStorageFolder(temporary);
}

TEST_F(StoreStartupTest, TooLittleSpaceForTheFirstSpillFileIsReported)
{
    // The 476 KB left is below the 1024 KB floor of a spill file. Machine reports the same space
    // for every path, so falling back to another folder cannot help.
    Machine(1 << 20, 1500);  // 1500 KB free, of which 1024 kept: 476 for the file
    profile_.writeString(kMemorySection, "SpillFile1", folder_);
    profile_.writeString(kMemorySection, "SpillFile1Reserve", "1024");
    EXPECT_EQ(StartImageStore(), -1);
    EXPECT_TRUE(ShownCode(kStatusSpillTooSmall));
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].text.find("\n" + folder_), std::string::npos)
        << "the folder is named: " << messages_.shown[0].text;
    // A failed start must leave no half-started store behind.
    EXPECT_FALSE(TmmIsStarted());
}

// The user's cache folder is where spill files go when the settings name
// none; when no file can be made there, nor in the system's temporary
// folder, the start cannot go on, and the user is told why and where.
TEST_F(StoreStartupTest, ASpillFolderWhereNoFileCanBeMadeIsReportedWithItsName)
{
    Machine(1 << 20, 1 << 20);
    const std::string plain = folder_ + "/plain";
    {
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // The two rows fail at different depths: in the first the path itself is a file, in the second
    // its parent is, so the folder cannot be created.
    struct Case {
        const char* name;
        std::string cache;
    } cases[] = {
        {"the cache folder is a plain file", plain},
        {"the cache folder lies under a plain file", plain + "/cache"},
    };
    for (const Case& c : cases) {
        messages_.shown.clear();
        setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
        // With this also under the plain file no candidate is left. Otherwise the temporary folder
        // would take the files and the start would succeed.
        setenv("TMPDIR", (plain + "/tmp").c_str(), 1);  // the last resort fails too
        const Status s = StartImageStore();
        unsetenv("XDG_CACHE_HOME");
        unsetenv("TMPDIR");
        EXPECT_LT(s, 0) << c.name;
        EXPECT_FALSE(TmmIsStarted()) << c.name;
        ASSERT_EQ(messages_.shown.size(), 1u) << c.name << ": a failed start says why";
        const std::string& text = messages_.shown[0].text;
        // The code is the same as for too little space, so the folder's name in the text is what
        // tells the user where to look.
        EXPECT_NE(text.find("(" + std::to_string(kStatusSpillTooSmall) + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.cache), std::string::npos) << c.name << ": " << text;
        // Run after each case so that the second start does not build on what the failed first one
        // left.
        ImgBufShutdown();
    }
    std::remove(plain.c_str());
}

}  // namespace

}  // namespace image_buffer_storage_test
