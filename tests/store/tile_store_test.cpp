/*
 * Exercises a tile store that keeps a limited number of pages in memory and moves the rest to
 * spill files on disk. A typical test starts the store with a page limit and spill settings,
 * writes seeded patterns tile by tile, forces eviction, purging or a failure, then compares the
 * tiles read back, status codes, counters and file sizes. The helpers select a plane and transfer
 * one whole tile, so the order of calls decides which page leaves memory. Counters come from one
 * information block, which some tests also write to in order to change limits.
 */
#include "store/plane_access.h"
#include "store/spill_file.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <vector>

namespace tile_store_test {

namespace {

// The shape of one tile in an 8-bit grey plane, 49152 bytes. The helpers rely on it: with another
// shape a single WriteTile would touch several tiles and the page counts below would not hold.
constexpr int kTileRows = 192;
constexpr int kTileWidth = 256;
constexpr std::size_t kTileBytes = kTileRows * kTileWidth;

// A grey image of `tiles` tiles side by side.
TmmHandle MakeStrip(int tiles, std::uint8_t fill = 0)
{
    // The width must fit 16 bits, so a strip can have at most 255 tiles (65280 pixels); 256 would
    // wrap to zero.
    return TmmCreateImage(kTileRows, static_cast<std::uint16_t>(kTileWidth * tiles), fill, 0, 8, 0x01);
}

std::vector<std::uint8_t> Pattern(int seed)
{
    std::vector<std::uint8_t> bytes(kTileBytes);
    // The i >> 8 term is the row number. Without it all rows would be equal, because i * 7 repeats
    // every 256 bytes. The seed moves each byte by 31, so tiles with different small seeds differ
    // everywhere.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
    return bytes;
}

Status WriteTile(TmmHandle plane, int tile, const std::vector<std::uint8_t>& bytes)
{
    // Leaves this plane selected, so a test that works on another plane afterwards has to select
    // it again.
    TmmSelectPlane(plane);
    return TmmWriteRect(bytes.data(), 0, static_cast<std::uint16_t>(tile * kTileWidth), kTileRows, kTileWidth);
}

std::vector<std::uint8_t> ReadTile(TmmHandle plane, int tile, Status* status = nullptr)
{
    // The 0xEE filling keeps a read that delivers nothing from passing as a tile of zeros or as a
    // pattern.
    std::vector<std::uint8_t> bytes(kTileBytes, 0xEE);
    TmmSelectPlane(plane);
    Status s = TmmReadRect(bytes.data(), 0, static_cast<std::uint16_t>(tile * kTileWidth), kTileRows, kTileWidth);
    // Callers that pass no status rely on comparing the bytes instead.
    if (status)
        *status = s;
    return bytes;
}

// Asking for the block is itself counted by the store, which matters to a test that reads the call
// counter.
int Info(int word) { return TmmGetInfo()[word]; }

// ---------------------------------------------------------------- spill files

TEST_F(StoreTest, SpillFilesArePrivateReservedAndRemovedAtShutdown)
{
    Start(4, 2, 3);
    for (int n = 0; n < 2; ++n) {
        std::string path = TmmSpillPath(n);
        ASSERT_FALSE(path.empty());
        // rfind with position 0 matches at the start alone, so this asks whether the path begins
        // with the configured folder.
        EXPECT_EQ(path.rfind(n == 0 ? folder_ : folder2_, 0), 0u) << path;
        struct stat st {};
        // lstat reports on a link itself instead of its target, so a link in place of the file
        // would fail the regular-file check.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 3 * kTmmPageBytes);
        // Reserved for real: a sparse file of the same length holds no blocks.
        EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 3LL * kTmmPageBytes);
    }
    EXPECT_EQ(Info(kTmmInfoSpillSize0), 3);
    // Two files of three slots each, with no page record in use yet; the four memory pages are not
    // part of this figure.
    EXPECT_EQ(Info(kTmmInfoPageBudget), 6);
    EXPECT_EQ(TmmShutdown(), kStatusOk);
    EXPECT_TRUE(FolderEntries(folder_).empty());
    EXPECT_TRUE(FolderEntries(folder2_).empty());
}

TEST_F(StoreTest, PlantedLinkInTheSpillFolderIsNeverFollowed)
{
    std::string outside = MakeTempFolder();
    std::string victim = outside + "/precious";
    {
        int fd = open(victim.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "keep me", 7), 7);
        close(fd);
    }
    // The link takes the default spill file name, so start-up meets it and has to choose another
    // name.
    std::string link = folder_ + "/" + std::string(kSpillFileDefaultName);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

    Start(2, 1, 4);
    EXPECT_NE(TmmSpillPath(0), link);
    EXPECT_EQ(FileSize(victim), 7);
    // Asked for exactly the planted name, creation refuses rather than follow it.
    EXPECT_EQ(SpillFileCreateAt(link), -1);
    // An existing ordinary file is refused as well, and the size check below shows that it was not
    // cut to nothing.
    EXPECT_EQ(SpillFileCreateAt(victim), -1);
    EXPECT_EQ(FileSize(victim), 7);
    EXPECT_EQ(TmmShutdown(), kStatusOk);
    // Shutdown removes the store's own file and leaves the planted link, which it did not create.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{std::string(kSpillFileDefaultName)});
    EXPECT_EQ(FileSize(victim), 7);
    RemoveFolder(outside);
}

TEST_F(StoreTest, NoSpillFolderConfiguredMeansTheUserCacheFolder)
{
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // Copied because the pointer from getenv may not survive the setenv call below.
    std::string savedValue = saved ? saved : "";
    setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
    TmmStartup s = Settings(4, 1, 1);
    s.spill[0].folder.clear();
    Status status = TmmInit(s);
    // Restored before the first assertion, which would leave the function on failure and pass the
    // changed variable on to later tests.
    if (saved)
        setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(TmmSpillPath(0).rfind(folder_ + "/", 0), 0u) << TmmSpillPath(0);
    EXPECT_EQ(FolderEntries(folder_).size(), 1u);
}

TEST_F(StoreTest, SpillFileThatCannotBeCreatedFailsStartUp)
{
    TmmStartup s = Settings(4, 1, 1);
    // A configured folder that does not exist is an error; it is not created on demand.
    s.spill[0].folder = folder_ + "/missing";
    EXPECT_EQ(TmmInit(s), kTmmSpillCreateFailed);
    EXPECT_FALSE(TmmIsStarted());
}

TEST_F(StoreTest, SpillSpaceThatCannotBeReservedFailsStartUpAndLeavesNoFile)
{
    // A file-size limit stands in for a full disk: reserving beyond it fails
    // at once, where writing one byte at the end would have made a sparse file.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file-size limit raises SIGXFSZ, which by default ends the process. Ignoring
    // it turns the breach into an ordinary failed call.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Room for four pages, while the start-up below asks for ten.
    small.rlim_cur = 4 * kTmmPageBytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status status = TmmInit(Settings(4, 1, 10));
    // Limit and signal handler go back before any expectation runs, so a failure here cannot
    // restrict later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(status, kTmmSpillSizeFailed);
    EXPECT_FALSE(TmmIsStarted());
    EXPECT_TRUE(FolderEntries(folder_).empty());
}

TEST_F(StoreTest, RestartRecreatesSpillFilesAtTheirMinimum)
{
    Start(1, 1, 2);
    TmmHandle image = MakeStrip(6);
    // With one page in memory, six tiles push five out, so the file has to grow beyond its two
    // reserved slots.
    for (int t = 0; t < 6; ++t)
        ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
    std::string first = TmmSpillPath(0);
    EXPECT_GT(FileSize(first), 2 * kTmmPageBytes);
    // Starting again without a shutdown replaces the running store: the old file goes and the new
    // one has the minimum size, not the grown one.
    Start(1, 1, 2);
    EXPECT_EQ(FileSize(first), -1);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), 2 * kTmmPageBytes);
    EXPECT_EQ(FolderEntries(folder_).size(), 1u);
}

// ---------------------------------------------------------------- paging

TEST_F(StoreTest, WithoutSpillFilesAFullStoreRefusesWithMinus2)
{
    Start(2, 0);
    TmmHandle image = MakeStrip(3);
    ASSERT_EQ(WriteTile(image, 0, Pattern(0)), kStatusOk);
    ASSERT_EQ(WriteTile(image, 1, Pattern(1)), kStatusOk);
    EXPECT_EQ(WriteTile(image, 2, Pattern(2)), kTmmNoPageMemory);
    EXPECT_EQ(ReadTile(image, 0), Pattern(0));
    EXPECT_EQ(ReadTile(image, 1), Pattern(1));
    // The refused write left no trace: the tile still reads as its fill value, and reading it
    // needs no page.
    EXPECT_EQ(ReadTile(image, 2), std::vector<std::uint8_t>(kTileBytes, 0));
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, PagesBeyondTheLimitSpillAndReadBackExactly)
{
    Start(2, 1, 0);
    TmmHandle image = MakeStrip(10);
    for (int t = 0; t < 10; ++t) {
        ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
        EXPECT_LE(Info(kTmmInfoResident), 2);
    }
    for (int t = 9; t >= 0; --t)
        EXPECT_EQ(ReadTile(image, t), Pattern(t)) << t;
    // Ten tiles with at most two in memory leave at least eight that must have a slot on disk.
    EXPECT_GE(Info(kTmmInfoSpillUsed0), 8);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), static_cast<off_t>(Info(kTmmInfoSpillSize0)) * kTmmPageBytes);
    EXPECT_STORE_SOUND();
}

// A store with more pages than a 16-bit count holds: a small page limit
// spills nearly all of them, the information block counts them all, and
// every page reads back as written.
TEST_F(StoreTest, MoreThan32767PagesSpillAndAreCountedInFull)
{
    // 255 tiles of 256 pixels make 65280, the widest whole-tile row that fits 16 bits; 130 rows
    // bring the count past 32767.
    constexpr int kAcross = 255, kDown = 130;  // 33150 tiles
    constexpr int kLimit = 48;
    Start(kLimit, 1, 0);
    const TmmHandle image = TmmCreateImage(static_cast<std::uint16_t>(kTileRows * kDown),
                                           static_cast<std::uint16_t>(kTileWidth * kAcross), 0, 0, 8, 0x01);
    ASSERT_GT(image, 0);
    ASSERT_GE(TmmSelectPlane(image), 0);
    std::vector<std::uint8_t> tile(kTileBytes);
    auto stamp = [&](int t) {
        // Puts the tile number at the start of each 4096-byte stretch, 12 times a tile, which is
        // cheaper than a full pattern for 33150 tiles.
        for (std::size_t i = 0; i < tile.size(); i += 4096)
            std::memcpy(tile.data() + i, &t, sizeof t);
    };
    for (int t = 0; t < kAcross * kDown; ++t) {
        stamp(t);
        // Tiles are numbered row by row: tile 256 is in tile row 1, column 1, so it starts at
        // pixel row 192, column 256.
        ASSERT_EQ(TmmWriteRect(tile.data(), static_cast<std::uint16_t>(t / kAcross * kTileRows),
                               static_cast<std::uint16_t>(t % kAcross * kTileWidth), kTileRows, kTileWidth),
                  kStatusOk)
            << t;
    }
    EXPECT_LE(Info(kTmmInfoResident), kLimit);
    EXPECT_GE(Info(kTmmInfoRecordsInUse), kAcross * kDown);
    EXPECT_GE(Info(kTmmInfoSpillUsed0), kAcross * kDown - kLimit);
    EXPECT_GE(Info(kTmmInfoSpillSize0), Info(kTmmInfoSpillUsed0));
    EXPECT_EQ(FileSize(TmmSpillPath(0)), static_cast<off_t>(Info(kTmmInfoSpillSize0)) * kTmmPageBytes);
    std::vector<std::uint8_t> back(kTileBytes);
    // The tiles around 32767 are where a signed 16-bit page number would wrap.
    for (int t : {0, 1, 32766, 32767, 32768, kAcross * kDown - 1}) {
        stamp(t);
        ASSERT_EQ(TmmReadRect(back.data(), static_cast<std::uint16_t>(t / kAcross * kTileRows),
                              static_cast<std::uint16_t>(t % kAcross * kTileWidth), kTileRows, kTileWidth),
                  kStatusOk);
        EXPECT_EQ(back, tile) << t;
    }
    // A page limit beyond 16 bits stays as it was set.
    TmmGetInfo()[kTmmInfoPageLimit] = 40000;
    TmmResetPageLimit();
    EXPECT_EQ(Info(kTmmInfoPageLimit), 40000);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, FullSpillFailsTheEvictionWithMinus24577AndLosesNothing)
{
    TmmStartup s = Settings(2, 1, 1);
    // A reserve no disk can meet makes the free space count as zero, so the file stays at its
    // single slot.
    s.spill[0].reserveKB = std::numeric_limits<std::uint32_t>::max();  // the disk is full
    ASSERT_EQ(TmmInit(s), kStatusOk);
    EXPECT_EQ(TmmSpillFreeKB(0), 0u);
    TmmHandle image = MakeStrip(4);
    ASSERT_EQ(WriteTile(image, 0, Pattern(0)), kStatusOk);
    ASSERT_EQ(WriteTile(image, 1, Pattern(1)), kStatusOk);
    ASSERT_EQ(WriteTile(image, 2, Pattern(2)), kStatusOk);  // tile 0 takes the one slot
    // Tiles 1 and 2 fill memory and neither has been written to disk. Making room needs a second
    // slot, so the write fails and both stay readable.
    EXPECT_EQ(WriteTile(image, 3, Pattern(3)), kTmmEvictWriteFailed);
    EXPECT_STORE_SOUND();
    EXPECT_EQ(ReadTile(image, 1), Pattern(1));
    EXPECT_EQ(ReadTile(image, 2), Pattern(2));
    EXPECT_EQ(ReadTile(image, 3), std::vector<std::uint8_t>(kTileBytes, 0));
    Status status = kStatusOk;
    // Tile 0 is on disk, but loading it needs a page in memory, and freeing one meets the same
    // full spill file.
    ReadTile(image, 0, &status);  // needs a page that only eviction could give
    EXPECT_EQ(status, kTmmEvictWriteFailed);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), kTmmPageBytes);
    // With memory back, everything stored is there.
    TmmGetInfo()[kTmmInfoPageLimit] = 4;
    TmmResetPageLimit();
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(ReadTile(image, t), Pattern(t)) << t;
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, SpillGrowsTheFirstFileWhoseDiskHasRoom)
{
    struct Case {
        const char* name;
        std::uint32_t reserve0;
        off_t size0, size1;
    };
    const Case cases[] = {
        {"file 0 grows first", 0, 2, 1},
        {"file 0's disk is full: file 1 grows", std::numeric_limits<std::uint32_t>::max(), 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmmStartup s = Settings(1, 2, 1);
        s.spill[0].reserveKB = c.reserve0;
        ASSERT_EQ(TmmInit(s), kStatusOk);
        TmmHandle image = MakeStrip(4);
        // One tile stays in memory and three go out. Two slots exist, so exactly one has to be
        // added, and the reserve of file 0 decides where.
        for (int t = 0; t < 4; ++t)
            ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
        // Sizes are checked before reading back, because loading tile 0 pushes out tile 3, which
        // needs a further slot.
        EXPECT_EQ(FileSize(TmmSpillPath(0)), c.size0 * kTmmPageBytes);
        EXPECT_EQ(FileSize(TmmSpillPath(1)), c.size1 * kTmmPageBytes);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(ReadTile(image, t), Pattern(t)) << t;
        EXPECT_STORE_SOUND();
    }
}

TEST_F(StoreTest, PagesKeepTheirSlotAndFreedSlotsAreReused)
{
    Start(1, 1, 0);
    TmmHandle image = MakeStrip(2);
    ASSERT_EQ(WriteTile(image, 0, Pattern(0)), kStatusOk);
    ASSERT_EQ(WriteTile(image, 1, Pattern(1)), kStatusOk);  // tile 0 out: slot 1
    ASSERT_EQ(WriteTile(image, 0, Pattern(2)), kStatusOk);  // tile 1 out: slot 2
    ASSERT_EQ(WriteTile(image, 1, Pattern(3)), kStatusOk);  // tile 0 again: still slot 1
    EXPECT_EQ(Info(kTmmInfoSpillUsed0), 2);
    EXPECT_EQ(ReadTile(image, 0), Pattern(2));
    EXPECT_EQ(ReadTile(image, 1), Pattern(3));
    ASSERT_EQ(TmmDeleteImage(image), 0);
    EXPECT_EQ(Info(kTmmInfoFreeRecords), 2);
    TmmHandle other = MakeStrip(2);
    ASSERT_EQ(WriteTile(other, 0, Pattern(4)), kStatusOk);
    ASSERT_EQ(WriteTile(other, 1, Pattern(5)), kStatusOk);
    ASSERT_EQ(WriteTile(other, 0, Pattern(6)), kStatusOk);
    // The second image went through the same evictions as the first; two slots in use and an
    // unchanged file length show that the freed slots served again.
    EXPECT_EQ(Info(kTmmInfoSpillUsed0), 2);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), 2 * kTmmPageBytes);
    EXPECT_EQ(ReadTile(other, 1), Pattern(5));
    EXPECT_STORE_SOUND();
}

// Copying a shared tile under a limit of one page: the new page sits in one lock
// slot while its source is loaded into the other. Evicting the new page there
// would hand its memory to the source and lose the copy.
TEST_F(StoreTest, EvictionSparesThePageInTheOtherLockSlot)
{
    Start(1, 1, 0);
    TmmHandle first = MakeStrip(2);
    ASSERT_EQ(WriteTile(first, 0, Pattern(0)), kStatusOk);
    ASSERT_EQ(WriteTile(first, 1, Pattern(1)), kStatusOk);  // tile 0 now only on disk
    TmmHandle second = TmmNewVersion(first);
    ASSERT_GT(second, 0);
    std::uint8_t one = 0x5A;
    ASSERT_EQ(TmmSelectPlane(second), second);
    // Changing one byte of a shared tile needs the other bytes copied first, and the source is on
    // disk, so both pages are wanted at once.
    ASSERT_EQ(TmmWriteRect(&one, 5, 7, 1, 1), kStatusOk);
    std::vector<std::uint8_t> expected = Pattern(0);
    // Row 5, column 7 of a 256-wide tile: 5 * 256 + 7 = 1287.
    expected[5 * kTileWidth + 7] = 0x5A;
    EXPECT_EQ(ReadTile(second, 0), expected);
    EXPECT_EQ(ReadTile(first, 0), Pattern(0));
    EXPECT_EQ(ReadTile(second, 1), Pattern(1));
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, EvictionAndPurgeSpareTheDirectlyLockedTile)
{
    Start(2, 1, 0);
    TmmHandle image = MakeStrip(5);
    ASSERT_EQ(TmmSelectPlane(image), image);
    std::uint8_t* tile = TmmLockTile(0, 0, true);
    ASSERT_NE(tile, nullptr);
    std::vector<std::uint8_t> mine = Pattern(9);
    std::memcpy(tile, mine.data(), kTileBytes);
    // The locked tile keeps one of the two pages throughout, so these four writes take turns in
    // the other.
    for (int t = 1; t < 5; ++t)
        ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
    // Purges until the store refuses; the one page left must be the locked one.
    while (TmmPurgeOne() == kStatusOk) {
    }
    EXPECT_EQ(Info(kTmmInfoResident), 1);
    // The locked address still belongs to tile 0.
    tile[0] = 0x11;
    // Mirrors the write made through the address taken before the evictions. Had that memory
    // passed to another tile, the comparisons below would show it.
    mine[0] = 0x11;
    TmmUnlockTile();
    EXPECT_EQ(ReadTile(image, 0), mine);
    for (int t = 1; t < 5; ++t)
        EXPECT_EQ(ReadTile(image, t), Pattern(t)) << t;
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, LoweringThePageLimitAroundALargeBufferAndRestoringIt)
{
    Start(8, 1, 0);
    TmmHandle image = MakeStrip(6);
    for (int t = 0; t < 6; ++t)
        ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
    EXPECT_EQ(Info(kTmmInfoResident), 6);
    std::int32_t saved = TmmGetInfo()[kTmmInfoPageLimit];
    TmmGetInfo()[kTmmInfoPageLimit] = 2;
    TmmResetPageLimit();
    // Purges one page at a time until the resident count fits the lowered limit, and stops the
    // test if a purge fails.
    while (Info(kTmmInfoResident) > 2)
        ASSERT_EQ(TmmPurgeOne(), kStatusOk);
    EXPECT_EQ(ReadTile(image, 5), Pattern(5));
    EXPECT_LE(Info(kTmmInfoResident), 2);
    TmmGetInfo()[kTmmInfoPageLimit] = saved;
    TmmResetPageLimit();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(ReadTile(image, t), Pattern(t));
    // With the old limit back, reading all six tiles brings them into memory together again.
    EXPECT_EQ(Info(kTmmInfoResident), 6);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, PurgeDeletesTheOldestDiscardableImageFirst)
{
    Start(8, 1, 0);
    EXPECT_EQ(TmmPurgeOne(), kTmmLockFailed);  // nothing resident, nothing discardable
    TmmHandle a = MakeStrip(1);
    TmmHandle b = MakeStrip(1);
    ASSERT_EQ(WriteTile(a, 0, Pattern(1)), kStatusOk);
    ASSERT_EQ(TmmMarkDiscardable(a), kStatusOk);
    // Selects the image that survives, so the check below can show that purging the other one
    // leaves the selection alone.
    ASSERT_EQ(TmmSelectPlane(b), b);
    EXPECT_EQ(TmmPurgeOne(), 0);  // answers the deleted image's older version
    EXPECT_EQ(TmmCurrentPlane(), b);
    EXPECT_EQ(TmmSelectPlane(a), kTmmBadHandle);
    EXPECT_EQ(Info(kTmmInfoResident), 0);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, GrowingSpillFiles)
{
    Start(2, 2, 1);
    // The argument is the total wanted over both files. Two equals what exists and is accepted;
    // one is less and is refused.
    EXPECT_EQ(TmmGrowSpillFiles(2), kStatusOk);
    EXPECT_EQ(TmmGrowSpillFiles(1), kTmmBadSpillGrowth);
    // Three more slots are needed and the first file takes them all: 1 + 3 = 4, while the second
    // stays at 1.
    EXPECT_EQ(TmmGrowSpillFiles(5), kStatusOk);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), 4 * kTmmPageBytes);
    EXPECT_EQ(FileSize(TmmSpillPath(1)), 1 * kTmmPageBytes);
    EXPECT_EQ(Info(kTmmInfoPageBudget), 5);
    EXPECT_STORE_SOUND();

    TmmStartup full = Settings(2, 1, 1);
    full.spill[0].reserveKB = std::numeric_limits<std::uint32_t>::max();
    ASSERT_EQ(TmmInit(full), kStatusOk);
    EXPECT_EQ(TmmGrowSpillFiles(3), kTmmSpillSizeFailed);
    EXPECT_EQ(FileSize(TmmSpillPath(0)), kTmmPageBytes);

    Start(2, 0);
    EXPECT_EQ(TmmGrowSpillFiles(3), kTmmBadSpillGrowth);
    // Without spill files the budget is reported as a fixed 32767.
    EXPECT_EQ(Info(kTmmInfoPageBudget), 32767);
}

TEST_F(StoreTest, InformationBlockCountsWhatTheStoreHolds)
{
    TmmStartup settings = Settings(4, 1, 2);
    settings.arenaLimitBytes = kTmmArenaBytes;  // the free bytes stay where they are counted
    ASSERT_EQ(TmmInit(settings), kStatusOk);
    // The offset table: 2056 planes of 4 bytes; a page record: 20 bytes; a
    // descriptor: 52 bytes of header and 4 a tile.
    constexpr int kTable = 8224, kRecord = 20, kHeader = 52;
    int calls = Info(kTmmInfoCalls);
    // Reading the counter is a call too, so two readings in a row differ by one.
    EXPECT_EQ(Info(kTmmInfoCalls), calls + 1);
    EXPECT_EQ(Info(kTmmInfoPlanesInUse), 0);
    EXPECT_EQ(Info(kTmmInfoPlanesFree), 2048);
    EXPECT_EQ(Info(kTmmInfoArenaFree), 57276);  // counted in full, past 16 bits
    TmmHandle big = TmmCreateImage(20000, 20000, 0, 0, 8, 0x01);  // 79 x 105 tiles
    // Handles advance by eight, one entry for each possible plane, so the first image is 8 and the
    // next is 16.
    ASSERT_EQ(big, 8);
    // 20000 / 256 rounds up to 79 and 20000 / 192 to 105, which makes 8295 tiles and a descriptor
    // of 52 + 33180 = 33232 bytes.
    const int afterBig = kTmmArenaBytes - kTable - kRecord - (kHeader + 4 * 79 * 105);
    EXPECT_EQ(Info(kTmmInfoArenaFree), afterBig);
    TmmHandle image = TmmCreateImage(192, 512, 0, 0, 8, 0x81);  // 2 tiles + a mask plane of 2
    ASSERT_EQ(image, 16);
    EXPECT_EQ(Info(kTmmInfoPlanesInUse), 16);
    EXPECT_EQ(Info(kTmmInfoPlanesFree), 2048 - 16);
    // Image and mask planes have a descriptor each, 52 + 2 * 4 = 60 bytes, so 120 in all.
    EXPECT_EQ(Info(kTmmInfoArenaFree), afterBig - 2 * (kHeader + 8));
    ASSERT_EQ(WriteTile(image, 1, Pattern(1)), kStatusOk);
    EXPECT_EQ(Info(kTmmInfoRecordsInUse), 1);
    EXPECT_EQ(Info(kTmmInfoResident), 1);
    // Two slots less the one page record in use.
    EXPECT_EQ(Info(kTmmInfoPageBudget), 1);
    EXPECT_EQ(Info(kTmmInfoArenaFree), afterBig - 2 * (kHeader + 8) - kRecord);
    ASSERT_EQ(TmmSelectPlane(image), image);
    // Filling the whole plane with one value needs no pixels in memory: the page goes, its record
    // joins the free list and the budget returns to 2.
    EXPECT_EQ(TmmFillRect(3, 0, 0, 192, 512), kStatusOk);
    EXPECT_EQ(Info(kTmmInfoResident), 0);
    EXPECT_EQ(Info(kTmmInfoFreeRecords), 1);
    EXPECT_EQ(Info(kTmmInfoPageBudget), 2);
}

TEST_F(StoreTest, PagesOfADeletedImageAreReusedAndFreedAtShutdown)
{
    Start(100, 1, 0);
    TmmHandle first = MakeStrip(6);
    for (int t = 0; t < 6; ++t)
        ASSERT_EQ(WriteTile(first, t, Pattern(t)), kStatusOk);
    const std::size_t held = BlockBytesInUse();
    ASSERT_EQ(TmmDeleteImage(first), kStatusOk);
    EXPECT_EQ(BlockSpareCount(), 6u);

    // The next image takes the kept pages: no new memory, and its own pixels
    // (a kept page holds the old image's bytes until it is written or filled).
    TmmHandle second = MakeStrip(6, 0x40);
    ASSERT_EQ(WriteTile(second, 2, Pattern(9)), kStatusOk);
    std::vector<std::uint8_t> half = Pattern(3);
    // Covers the upper 96 rows of tile 0. The lower half must come out as the fill value 0x40, not
    // as old bytes in the reused page.
    half.resize(kTileBytes / 2);
    TmmSelectPlane(second);
    ASSERT_EQ(TmmWriteRect(half.data(), 0, 0, kTileRows / 2, kTileWidth), kStatusOk);
    // Two of the six kept pages are taken, by tiles 2 and 0; tiles that were not written take
    // none.
    EXPECT_EQ(BlockSpareCount(), 4u);
    EXPECT_LE(BlockBytesInUse(), held);
    EXPECT_EQ(ReadTile(second, 2), Pattern(9));
    std::vector<std::uint8_t> expected(kTileBytes, 0x40);
    std::copy(half.begin(), half.end(), expected.begin());
    EXPECT_EQ(ReadTile(second, 0), expected);
    EXPECT_EQ(ReadTile(second, 5), std::vector<std::uint8_t>(kTileBytes, 0x40));
    EXPECT_STORE_SOUND();

    ASSERT_EQ(TmmShutdown(), kStatusOk);
    EXPECT_EQ(BlockSpareCount(), 0u);
}

// Freed past the kept spares, a page's memory stays with its chunk for a
// while and is the first taken again: the next image gets the old image's
// memory, never its pixels.
TEST_F(StoreTest, PagesFreedPastTheSparesServeTheNextImageWithItsOwnPixels)
{
    Start(100, 1, 0);
    // Keeps no spare blocks of page size, so freed pages return to their chunk instead of the
    // spare list.
    BlockSetRecycling(kTmmPageBytes, 0);
    constexpr int kTiles = 6;
    TmmHandle first = MakeStrip(kTiles);
    std::vector<const std::uint8_t*> pages;
    for (int t = 0; t < kTiles; ++t) {
        ASSERT_EQ(WriteTile(first, t, Pattern(t)), kStatusOk);
        TmmSelectPlane(first);
        // The address is kept for comparison with later pages and is not read through after the
        // unlock. The limit of 100 pages means nothing is evicted in between.
        pages.push_back(TmmLockTile(0, static_cast<std::uint16_t>(t * kTileWidth), false));
        TmmUnlockTile();
        ASSERT_NE(pages.back(), nullptr);
    }
    ASSERT_EQ(TmmDeleteImage(first), kStatusOk);
    EXPECT_EQ(BlockSpareCount(), 0u);

    // Tile 0 written in part over the old pixels' memory, tile 2 whole, tile
    // 4 one byte; the rest never gets a page.
    TmmHandle second = MakeStrip(kTiles, 0x40);
    std::vector<std::uint8_t> half = Pattern(3);
    half.resize(kTileBytes / 2);
    TmmSelectPlane(second);
    ASSERT_EQ(TmmWriteRect(half.data(), 0, 0, kTileRows / 2, kTileWidth), kStatusOk);
    ASSERT_EQ(WriteTile(second, 2, Pattern(9)), kStatusOk);
    const std::uint8_t one = 0x99;
    TmmSelectPlane(second);
    ASSERT_EQ(TmmWriteRect(&one, 5, static_cast<std::uint16_t>(4 * kTileWidth + 7), 1, 1), kStatusOk);

    int reused = 0;
    for (int t : {0, 2, 4}) {
        TmmSelectPlane(second);
        const std::uint8_t* page = TmmLockTile(0, static_cast<std::uint16_t>(t * kTileWidth), false);
        TmmUnlockTile();
        // Counts the tiles whose page lies at an address the deleted image used; all three must.
        reused += std::find(pages.begin(), pages.end(), page) != pages.end() ? 1 : 0;
    }
    EXPECT_EQ(reused, 3);

    std::vector<std::uint8_t> expected(kTileBytes, 0x40);
    std::copy(half.begin(), half.end(), expected.begin());
    EXPECT_EQ(ReadTile(second, 0), expected);
    EXPECT_EQ(ReadTile(second, 2), Pattern(9));
    expected.assign(kTileBytes, 0x40);
    expected[5 * kTileWidth + 7] = one;
    EXPECT_EQ(ReadTile(second, 4), expected);
    for (int t : {1, 3, 5})
        EXPECT_EQ(ReadTile(second, t), std::vector<std::uint8_t>(kTileBytes, 0x40)) << t;
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, PageMemoryRefusedByTheSystemEvictsInstead)
{
    Start(100, 1, 0);
    TmmHandle image = MakeStrip(4);
    // Leaves memory for two more pages although the page limit is 100, so the refusal comes from
    // the allocator and not from the limit.
    BlockSetLimit(BlockBytesInUse() + 2 * kTmmPageBytes);
    for (int t = 0; t < 4; ++t)
        ASSERT_EQ(WriteTile(image, t, Pattern(t)), kStatusOk);
    EXPECT_EQ(Info(kTmmInfoResident), 2);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ReadTile(image, t), Pattern(t));
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, NoArenaMemoryFailsStartUpWithMinus3)
{
    BlockFailAfter(1);
    // The same status also answers an attached-area read whose page cannot be loaded, so it does
    // not by itself name the cause.
    EXPECT_EQ(TmmInit(Settings(4, 0)), kTmmBrokenLinks);
    EXPECT_FALSE(TmmIsStarted());
}

TEST_F(StoreTest, OffsetTableTooLargeForTheArenaFailsStartUpWithMinus4)
{
    // Start-up sizes the offset table from this word. At 4 bytes a plane, 32767 takes over 131000
    // bytes, far more than the arena has.
    TmmGetInfo()[kTmmInfoHighestHandle] = 32767;
    Status status = TmmInit(Settings(4, 1, 1));
    // The word keeps its value from one start to the next, so it is put back before the checks and
    // before the store starts again below.
    TmmGetInfo()[kTmmInfoHighestHandle] = kTmmMaxImageHandle;
    EXPECT_EQ(status, kTmmArenaFull);
    EXPECT_FALSE(TmmIsStarted());
    EXPECT_TRUE(FolderEntries(folder_).empty());
    Start(4, 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoArenaFree], 57276);
}

TEST_F(StoreTest, AttachedAreaReadThatCannotLoadItsPageGivesMinus3)
{
    Start(1, 1, 2);
    TmmHandle image = TmmCreateImage(192, 256, 0, 49152, 8, 0x01);
    std::vector<std::uint8_t> area(1000, 0x3C);
    ASSERT_EQ(TmmWriteAttached(area.data(), 0, 1000), kStatusOk);
    ASSERT_EQ(WriteTile(image, 0, Pattern(0)), kStatusOk);  // the attached page goes to disk
    ASSERT_EQ(ReadTile(image, 0), Pattern(0));
    ASSERT_EQ(TmmSelectPlane(image), image);
    // Loading the attached page pushes tile 0 out to disk, so from here both pages have a current
    // copy there.
    ASSERT_EQ(TmmReadAttached(area.data(), 0, 1000), kStatusOk);
    EXPECT_EQ(area, std::vector<std::uint8_t>(1000, 0x3C));
    ASSERT_EQ(ReadTile(image, 0), Pattern(0));  // both pages now clean: eviction writes nothing
    // Cuts the file after both pages are clean. Eviction then has nothing to write that could
    // lengthen it, and the load itself is what fails.
    ASSERT_EQ(truncate(TmmSpillPath(0).c_str(), 10), 0);
    ASSERT_EQ(TmmSelectPlane(image), image);
    EXPECT_EQ(TmmReadAttached(area.data(), 0, 1000), kTmmBrokenLinks);
}

TEST_F(StoreTest, ShortSpillFileReadGivesMinus24578)
{
    Start(1, 1, 2);
    TmmHandle image = MakeStrip(2);
    ASSERT_EQ(WriteTile(image, 0, Pattern(0)), kStatusOk);
    ASSERT_EQ(WriteTile(image, 1, Pattern(1)), kStatusOk);  // tile 0 out to slot 1
    EXPECT_EQ(ReadTile(image, 0), Pattern(0));              // tile 1 out to slot 2
    EXPECT_EQ(ReadTile(image, 1), Pattern(1));              // tile 0 unchanged: dropped
    // Tile 1 is in memory and unchanged, so the next read drops it without writing and then finds
    // too few bytes for tile 0.
    ASSERT_EQ(truncate(TmmSpillPath(0).c_str(), 100), 0);
    Status status = kStatusOk;
    ReadTile(image, 0, &status);
    EXPECT_EQ(status, kTmmShortRead);
    EXPECT_EQ(Info(kTmmInfoResident), 0);  // no page believed to hold tile 0
    // The usual soundness check would fail on the shortened file, so the exact complaint is
    // compared; it must be the only one.
    EXPECT_EQ(TmmCheckInvariants(), "spill file 0 shorter than its size; ");
}

}  // namespace

TEST(SpillDefaultFolderTest, MissingCacheFolderIsMadePrivately)
{
    // A fresh account may have no cache folder yet, at any depth.
    TempFolder root;
    // Three levels are missing below the temporary folder, so creating just the last one would not
    // be enough.
    const std::string cache = root.path() + "/home/u/.cache";
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string folder = SpillDefaultFolder();
    // Put back before the assertions, so a failing one cannot leave other tests with the temporary
    // cache folder.
    if (old)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(folder, cache);
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Open to the owner alone, in keeping with the 0600 mode of the spill files.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace tile_store_test
