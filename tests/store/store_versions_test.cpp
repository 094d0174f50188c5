#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace store_versions_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(TmmHandle image, int rows, int columns, int n)
{
    Bytes bytes(static_cast<std::size_t>(rows) * columns * n, 0xEE);
    EXPECT_EQ(TmmSelectPlane(image), image);
    EXPECT_EQ(TmmReadMasked(bytes.data(), 0, 0, static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns),
                            static_cast<std::uint8_t>((1 << n) - 1)),
              kStatusOk);
    return bytes;
}

void Poke(TmmHandle plane, int row, int column, std::uint8_t value)
{
    ASSERT_EQ(TmmSelectPlane(plane), plane);
    ASSERT_EQ(TmmWriteRect(&value, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column), 1, 1), kStatusOk);
}

std::uint8_t Peek(TmmHandle plane, int row, int column)
{
    std::uint8_t value = 0;
    EXPECT_EQ(TmmSelectPlane(plane), plane);
    EXPECT_EQ(TmmReadRect(&value, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column), 1, 1), kStatusOk);
    return value;
}

TEST_F(StoreTest, WritingASharedTileCopiesItForTheWriterOnly)
{
    Start(16, 0);
    TmmHandle a = TmmCreateImage(300, 300, 0, 0, 8, 0x07);
    Bytes pixels(300 * 300 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 3 + i / 900);
    ASSERT_EQ(TmmWriteMasked(pixels.data(), 0, 0, 300, 300, 0x07), kStatusOk);
    const int pages = TmmGetInfo()[kTmmInfoResident];
    EXPECT_EQ(pages, 9);
    TmmHandle b = TmmNewVersion(a);
    ASSERT_GT(b, 0);
    EXPECT_EQ(TmmCurrentPlane(), b);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], pages);  // a version costs no page
    EXPECT_EQ(TmmBlockRefCount(static_cast<std::uint32_t>(TmmTileEntry(b, 4))), 2);
    Poke(static_cast<TmmHandle>(b + 1), 150, 150, 0x01);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], pages + 1);
    EXPECT_NE(TmmTileEntry(a, 4), TmmTileEntry(b, 4));
    EXPECT_EQ(TmmBlockRefCount(static_cast<std::uint32_t>(TmmTileEntry(a, 4))), 1);
    EXPECT_EQ(TmmBlockRefCount(static_cast<std::uint32_t>(TmmTileEntry(b, 4))), 1);
    EXPECT_EQ(ReadAll(a, 300, 300, 3), pixels);
    Bytes changed = pixels;
    changed[(150 * 300 + 150) * 3 + 1] = 0x01;
    EXPECT_EQ(ReadAll(b, 300, 300, 3), changed);
    EXPECT_STORE_SOUND();
}

// 256 images sharing one page would take its 8-bit count to 0.
TEST_F(StoreTest, APageSharedByEveryImageIsCopiedRatherThanItsCountWrapped)
{
    Start(16, 0);
    TmmHandle first = TmmCreateImage(100, 100, 0, 0, 8, 0x01);
    Poke(first, 50, 50, 0x66);
    const auto page = static_cast<std::uint32_t>(TmmTileEntry(first, 0));
    TmmHandle last = first;
    for (int k = 0; k < 255; ++k) {
        last = TmmNewVersion(last);
        ASSERT_GT(last, 0) << k;
    }
    EXPECT_EQ(last, 2048);
    EXPECT_EQ(TmmBlockRefCount(page), 255);
    const auto own = static_cast<std::uint32_t>(TmmTileEntry(last, 0));
    EXPECT_NE(own, page);
    EXPECT_EQ(TmmBlockRefCount(own), 1);
    EXPECT_EQ(Peek(last, 50, 50), 0x66);
    EXPECT_EQ(TmmPrevVersion(last), 2040);
    EXPECT_STORE_SOUND();
    ASSERT_EQ(TmmDeleteImage(first), 0);
    EXPECT_EQ(TmmBlockRefCount(page), 254);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, DiffRectCoversTheTilesWrittenSinceTheVersionsParted)
{
    Start(16, 0);
    TmmHandle a = TmmCreateImage(300, 300, 0, 0, 8, 0x07);  // 128 x 128 tiles, 3 x 3
    TmmHandle b = TmmNewVersion(a);
    std::int32_t top = -1, left = -1, rows = -1, columns = -1;
    ASSERT_EQ(TmmSelectPlane(b), b);
    EXPECT_EQ(TmmDiffRect(a, &top, &left, &rows, &columns), 0);
    EXPECT_EQ(top, -1);
    Poke(b, 290, 260, 9);  // the corner tile, cut at the image's edge
    ASSERT_EQ(TmmSelectPlane(b), b);
    EXPECT_EQ(TmmDiffRect(a, &top, &left, &rows, &columns), -1);
    EXPECT_EQ((std::vector<int>{top, left, rows, columns}), (std::vector<int>{256, 256, 44, 44}));
    Poke(b, 130, 5, 9);
    ASSERT_EQ(TmmSelectPlane(b), b);
    EXPECT_EQ(TmmDiffRect(a, &top, &left, &rows, &columns), -1);
    EXPECT_EQ((std::vector<int>{top, left, rows, columns}), (std::vector<int>{128, 0, 172, 300}));
    EXPECT_EQ(TmmDiffRect(2056, &top, &left, &rows, &columns), kTmmBadHandle);
}

// A version of another size (a crop) shares nothing by index: the whole plane
// counts as changed, and no entry beyond the smaller descriptor is read.
TEST_F(StoreTest, DiffRectBetweenVersionsOfDifferentSizesIsTheWholePlane)
{
    Start(16, 0);
    TmmHandle big = TmmCreateImage(1000, 1000, 0, 0, 8, 0x01);    // 6 x 4 tiles
    TmmHandle small = TmmCreateImage(192, 256, 0, 0, 8, 0x01);    // 1 tile, all empty alike
    ASSERT_EQ(TmmSetNextVersion(small, big), big);
    ASSERT_EQ(TmmSetPrevVersion(big, small), small);
    std::int32_t top = -1, left = -1, rows = -1, columns = -1;
    ASSERT_EQ(TmmSelectPlane(big), big);
    EXPECT_EQ(TmmDiffRect(small, &top, &left, &rows, &columns), -1);
    EXPECT_EQ((std::vector<int>{top, left, rows, columns}), (std::vector<int>{0, 0, 1000, 1000}));
    ASSERT_EQ(TmmSelectPlane(small), small);
    EXPECT_EQ(TmmDiffRect(big, &top, &left, &rows, &columns), -1);
    EXPECT_EQ((std::vector<int>{top, left, rows, columns}), (std::vector<int>{0, 0, 192, 256}));
}

TEST_F(StoreTest, NewVersionDeletesNewerVersionsWithTheirRingPartners)
{
    Start(16, 0);
    TmmHandle a = TmmCreateImage(200, 200, 1, 0, 8, 0x01);
    Poke(a, 0, 0, 0x10);
    TmmHandle b = TmmNewVersion(a);
    TmmHandle piece = TmmCreateImage(50, 50, 0, 0, 8, 0x01);
    ASSERT_EQ(TmmAttachLayer(b, piece), kStatusOk);
    TmmHandle c = TmmNewVersion(b);
    ASSERT_GT(c, 0);
    ASSERT_EQ(TmmMarkDiscardable(b), kStatusOk);
    TmmHandle again = TmmNewVersion(a);
    ASSERT_GT(again, 0);
    EXPECT_EQ(TmmNextVersion(a), again);
    EXPECT_EQ(TmmPrevVersion(again), a);
    EXPECT_EQ(TmmSelectPlane(c), kTmmBadHandle);
    EXPECT_EQ(TmmSelectPlane(piece), kTmmBadHandle);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 0);
    EXPECT_EQ(Peek(again, 0, 0), 0x10);  // the copy was taken after the arena moved
    EXPECT_EQ(Peek(again, 199, 199), 1);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, DeletingTheMiddleVersionLinksItsNeighbours)
{
    Start(16, 0);
    TmmHandle a = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    TmmHandle b = TmmNewVersion(a);
    TmmHandle c = TmmNewVersion(b);
    EXPECT_EQ(TmmDeleteImage(b), a);
    EXPECT_EQ(TmmCurrentPlane(), a);
    EXPECT_EQ(TmmNextVersion(a), c);
    EXPECT_EQ(TmmPrevVersion(c), a);
    EXPECT_EQ(TmmDeleteImage(b), kTmmBadHandle);
    // One-sided links are the caller's to keep: the check reports them.
    ASSERT_EQ(TmmSetNextVersion(a, 0), 0);
    EXPECT_EQ(TmmSelectPlane(c), kTmmBrokenLinks);
    EXPECT_EQ(TmmNewVersion(c), kTmmBrokenLinks);
    EXPECT_EQ(TmmPrevVersion(c), kTmmBrokenLinks);
}

TEST_F(StoreTest, VersionsAreUnlinkedAndLinkedBothSidesAtOnce)
{
    Start(16, 0);
    const TmmHandle a = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    const TmmHandle b = TmmNewVersion(a);
    const TmmHandle c = TmmNewVersion(b);
    ASSERT_GT(c, 0);
    // Cutting a from b leaves both sound, each without the other.
    ASSERT_EQ(TmmUnlinkNewer(a), kStatusOk);
    EXPECT_EQ(TmmNextVersion(a), 0);
    EXPECT_EQ(TmmPrevVersion(b), 0);
    EXPECT_EQ(TmmVersionCheck(a), kStatusOk);
    EXPECT_EQ(TmmVersionCheck(b), kStatusOk);
    // An image without a newer version: nothing to cut.
    EXPECT_EQ(TmmUnlinkNewer(c), kStatusOk);
    // a can take c straight after it only once b has let c go.
    EXPECT_EQ(TmmLinkVersions(a, c), kTmmBadArguments);
    ASSERT_EQ(TmmUnlinkNewer(b), kStatusOk);
    ASSERT_EQ(TmmLinkVersions(a, c), kStatusOk);
    EXPECT_EQ(TmmNextVersion(a), c);
    EXPECT_EQ(TmmPrevVersion(c), a);
    EXPECT_EQ(TmmLinkVersions(a, a), kTmmBadArguments);
    EXPECT_EQ(TmmLinkVersions(b, c), kTmmBadArguments);
    EXPECT_EQ(TmmDeleteImage(b), 0);
    EXPECT_EQ(TmmUnlinkNewer(b), kTmmBadHandle);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, DeletingAnImageKeepsTheOthersPixelsWhereTheArenaMoves)
{
    Start(64, 0);
    TmmHandle images[3];
    for (int k = 0; k < 3; ++k) {
        images[k] = TmmCreateImage(static_cast<std::uint16_t>(400 + 50 * k), 500, 0, 0, 8, 0x83);
        ASSERT_EQ(TmmFillPixel(0x000200 | static_cast<std::uint32_t>(k), 0, 0, 100, 100, 0x03), kStatusOk);
        Poke(static_cast<TmmHandle>(images[k] + 7), 399, 499, static_cast<std::uint8_t>(0x70 + k));
    }
    ASSERT_EQ(TmmDeleteImage(images[1]), 0);
    for (int k : {0, 2}) {
        TmmPlaneInfo info;
        ASSERT_EQ(TmmPlaneDescOf(images[k], &info), kStatusOk);
        EXPECT_EQ(info.rows, 400 + 50 * k);
        EXPECT_EQ(Peek(images[k], 50, 50), k);
        EXPECT_EQ(Peek(static_cast<TmmHandle>(images[k] + 1), 50, 50), 2);
        EXPECT_EQ(Peek(static_cast<TmmHandle>(images[k] + 7), 399, 499), 0x70 + k);
    }
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, CreationArgumentsAndCapacity)
{
    Start(8, 0);
    EXPECT_EQ(TmmCreateImage(10, 10, 0, 0, 4, 0x01), kTmmBadArguments);
    EXPECT_EQ(TmmCreateImage(10, 10, 0, 0, 8, 0x70), kTmmBadArguments);
    // Planes 4..7 alone would be built under a handle that stays free.
    EXPECT_EQ(TmmCreateImage(10, 10, 0, 0, 8, 0x80), kTmmBadArguments);
    // The largest plane, 342 x 256 tiles, and the largest attached area: the
    // arena grows to hold their descriptors.
    TmmHandle largest = TmmCreateImage(65535, 65535, 0x31, 0, 8, 0x81);
    ASSERT_GT(largest, 0);
    TmmHandle attached = TmmCreateImage(10, 10, 0, 0xFFFFFFFFu, 8, 0x01);
    ASSERT_GT(attached, 0);
    Poke(largest, 65534, 65534, 0x77);
    EXPECT_EQ(Peek(largest, 65534, 65534), 0x77);
    EXPECT_EQ(Peek(largest, 0, 0), 0x31);
    EXPECT_EQ(Peek(static_cast<TmmHandle>(largest + 7), 65534, 65534), 0x31);
    EXPECT_STORE_SOUND();
    EXPECT_EQ(TmmDeleteImage(largest), 0);
    EXPECT_EQ(TmmDeleteImage(attached), 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(TmmCreateImage(1, 1, 0, 0, 8, 0x01), 8 * (k + 1));
    EXPECT_EQ(TmmCreateImage(1, 1, 0, 0, 8, 0x01), kTmmNoHandle);
    ASSERT_EQ(TmmMarkDiscardable(800), kStatusOk);
    EXPECT_EQ(TmmCreateImage(1, 1, 0, 0, 8, 0x01), 800);  // the discarded handle, freed and reused
    EXPECT_STORE_SOUND();
}

// New pages need records; when the arena's middle is full the arena grows in
// the middle of a write that walks many tiles, moving every descriptor. The
// write goes on into the moved descriptors, and a version made after shares
// every page.
TEST_F(StoreTest, ArenaGrowsWhileAWriteTakesNewPages)
{
    Start(200, 0);
    // 141 x 98 tiles of descriptor leave under 2000 bytes of the first arena:
    // fewer than 100 records.
    TmmHandle big = TmmCreateImage(141 * 192, 98 * 256, 0x10, 0, 8, 0x01);
    ASSERT_GT(big, 0);
    Poke(big, 27071, 25087, 0x5A);
    ASSERT_LT(TmmGetInfo()[kTmmInfoArenaFree], 100 * 20);
    constexpr int kTiles = 150;
    TmmHandle strip = TmmCreateImage(192, kTiles * 256, 0, 0, 8, 0x01);
    ASSERT_GT(strip, 0);
    Bytes pixels(static_cast<std::size_t>(192) * kTiles * 256);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    ASSERT_EQ(TmmSelectPlane(strip), strip);
    ASSERT_EQ(TmmWriteRect(pixels.data(), 0, 0, 192, kTiles * 256), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoRecordsInUse], kTiles + 1);
    EXPECT_EQ(ReadAll(strip, 192, kTiles * 256, 1), pixels);
    EXPECT_EQ(Peek(big, 27071, 25087), 0x5A);
    EXPECT_EQ(Peek(big, 0, 0), 0x10);
    TmmHandle version = TmmNewVersion(strip);
    ASSERT_GT(version, 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoRecordsInUse], kTiles + 1);
    EXPECT_EQ(ReadAll(version, 192, kTiles * 256, 1), pixels);
    EXPECT_STORE_SOUND();
}

// An arena that may not grow refuses a descriptor larger than it at once,
// whatever wraps in narrower arithmetic.
TEST_F(StoreTest, ArenaHeldToItsStartSizeRefusesWhatCannotFit)
{
    TmmStartup s = Settings(8, 0);
    s.arenaLimitBytes = kTmmArenaBytes;
    ASSERT_EQ(TmmInit(s), kStatusOk);
    EXPECT_EQ(TmmCreateImage(65535, 65535, 0, 0, 8, 0x01), kTmmArenaFull);
    EXPECT_EQ(TmmCreateImage(10, 10, 0, 0xFFFFFFFFu, 8, 0x01), kTmmArenaFull);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
    EXPECT_STORE_SOUND();
}

// Memory refused for a larger arena: the arena cannot grow, so old versions
// are discarded, and -4 comes when none is left.
TEST_F(StoreTest, ArenaThatCannotGrowIsRefusedByMemory)
{
    Start(8, 0);
    TmmHandle first = TmmCreateImage(20000, 20000, 0, 0, 8, 0x01);
    ASSERT_GT(first, 0);
    BlockSetLimit(BlockBytesInUse());
    const int free = TmmGetInfo()[kTmmInfoArenaFree];
    ASSERT_LT(free, 4 * 79 * 105);
    EXPECT_EQ(TmmCreateImage(20000, 20000, 0, 0, 8, 0x01), kTmmArenaFull);
    ASSERT_EQ(TmmMarkDiscardable(first), kStatusOk);
    EXPECT_GT(TmmCreateImage(20000, 20000, 0, 0, 8, 0x01), 0);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, FullArenaDiscardsOldVersionsAndRefusesWithMinus4)
{
    TmmStartup s = Settings(8, 0);
    s.arenaLimitBytes = kTmmArenaBytes;
    ASSERT_EQ(TmmInit(s), kStatusOk);
    // 79 x 105 tiles: 33232 bytes of descriptor; two do not fit.
    TmmHandle first = TmmCreateImage(20000, 20000, 0, 0, 8, 0x01);
    ASSERT_GT(first, 0);
    EXPECT_EQ(TmmCreateImage(20000, 20000, 0, 0, 8, 0x01), kTmmArenaFull);
    ASSERT_EQ(TmmMarkDiscardable(first), kStatusOk);
    TmmHandle second = TmmCreateImage(20000, 20000, 0, 0, 8, 0x01);
    EXPECT_GT(second, 0);
    EXPECT_EQ(TmmSelectPlane(first), second == first ? first : static_cast<TmmHandle>(kTmmBadHandle));
    EXPECT_STORE_SOUND();
}

// Versioning an image that is itself discardable, with the arena too full for the
// new version: discarding the image being copied would corrupt the copy.
TEST_F(StoreTest, AnImageBeingVersionedIsNotDiscarded)
{
    TmmStartup s = Settings(8, 0);
    s.arenaLimitBytes = kTmmArenaBytes;
    ASSERT_EQ(TmmInit(s), kStatusOk);
    TmmHandle image = TmmCreateImage(16000, 16000, 0x44, 0, 8, 0x01);  // 63 x 84 tiles
    ASSERT_GT(image, 0);
    Poke(image, 15999, 15999, 0x55);
    TmmHandle filler = TmmCreateImage(18000, 18000, 0, 0, 8, 0x01);  // 71 x 94 tiles
    ASSERT_GT(filler, 0);
    ASSERT_EQ(TmmMarkDiscardable(image), kStatusOk);
    EXPECT_EQ(TmmNewVersion(image), kTmmArenaFull);
    EXPECT_EQ(Peek(image, 15999, 15999), 0x55);
    EXPECT_EQ(Peek(image, 0, 0), 0x44);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 1);
    // With another discardable image to give up, the version is made.
    ASSERT_EQ(TmmMarkDiscardable(filler), kStatusOk);
    TmmHandle version = TmmNewVersion(image);
    ASSERT_GT(version, 0);
    EXPECT_EQ(Peek(version, 15999, 15999), 0x55);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 1);  // the filler went, the image stayed
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 16);
    EXPECT_EQ(Peek(image, 0, 0), 0x44);
    EXPECT_STORE_SOUND();
}

// Reading needs pages; at the limit the store discards old versions, but
// never the one being read.
TEST_F(StoreTest, ReadingADiscardableImageDoesNotDiscardIt)
{
    Start(2, 1, 0);
    TmmHandle old = TmmCreateImage(192, 1024, 0, 0, 8, 0x01);
    Bytes pixels(192 * 1024);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i / 5);
    ASSERT_EQ(TmmWriteRect(pixels.data(), 0, 0, 192, 1024), kStatusOk);  // 4 tiles, 2 spilled
    ASSERT_EQ(TmmMarkDiscardable(old), kStatusOk);
    Bytes got(pixels.size(), 0);
    ASSERT_EQ(TmmSelectPlane(old), old);
    ASSERT_EQ(TmmReadRect(got.data(), 0, 0, 192, 1024), kStatusOk);
    EXPECT_EQ(got, pixels);
    EXPECT_EQ(TmmSelectPlane(old), old);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, EveryEntryRefusesBeforeStartUp)
{
    ASSERT_FALSE(TmmIsStarted());
    std::uint8_t byte = 0;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(TmmCreateImage(1, 1, 0, 0, 8, 1), kTmmBadHandle);
    EXPECT_EQ(TmmDeleteImage(8), kTmmBadHandle);
    EXPECT_EQ(TmmNewVersion(8), kTmmBadHandle);
    EXPECT_EQ(TmmPrevVersion(8), kTmmBadHandle);
    EXPECT_EQ(TmmSetNextVersion(8, 16), kTmmBadHandle);
    EXPECT_EQ(TmmMarkDiscardable(8), kTmmBadHandle);
    EXPECT_EQ(TmmUnmarkDiscardable(8), kTmmBadHandle);
    EXPECT_EQ(TmmAttachLayer(8, 16), kTmmBadHandle);
    EXPECT_EQ(TmmDetachLayer(8), kTmmBadHandle);
    EXPECT_EQ(TmmRingNext(8), kTmmBadHandle);
    EXPECT_EQ(TmmDiffRect(8, &a, &b, &c, &d), kTmmBadHandle);
    EXPECT_EQ(TmmSelectPlane(8), kTmmBadHandle);
    EXPECT_EQ(TmmReadRect(&byte, 0, 0, 1, 1), kTmmBadHandle);
    EXPECT_EQ(TmmWriteMasked(&byte, 0, 0, 1, 1, 1), kTmmBadHandle);
    EXPECT_EQ(TmmFillAttached(0, 0, 1), kTmmBadHandle);
    EXPECT_EQ(TmmLockTile(0, 0, true), nullptr);
    EXPECT_EQ(TmmPurgeOne(), kTmmLockFailed);
    EXPECT_EQ(TmmGrowSpillFiles(10), kTmmBadSpillGrowth);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPageBytes], 49152);
    EXPECT_EQ(TmmShutdown(), kStatusOk);
}

TEST_F(StoreTest, RingsAndTheDiscardableList)
{
    Start(8, 0);
    TmmHandle a = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    TmmHandle b = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    TmmHandle c = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    EXPECT_EQ(TmmRingNext(a), a);
    ASSERT_EQ(TmmAttachLayer(a, b), kStatusOk);
    EXPECT_EQ(TmmAttachLayer(c, b), kTmmBadHandle);  // b is in a ring already
    EXPECT_EQ(TmmRingNext(c), c);
    ASSERT_EQ(TmmAttachLayer(a, c), kStatusOk);
    EXPECT_EQ(TmmRingNext(a), c);
    EXPECT_EQ(TmmRingNext(c), b);
    EXPECT_EQ(TmmRingNext(b), a);
    EXPECT_EQ(TmmUnmarkDiscardable(a), kStatusOk);  // not marked: nothing to do
    ASSERT_EQ(TmmMarkDiscardable(b), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 3);
    EXPECT_EQ(TmmMarkDiscardable(a), kTmmBadHandle);
    ASSERT_EQ(TmmDetachLayer(c), kStatusOk);
    EXPECT_EQ(TmmRingNext(a), b);
    EXPECT_EQ(TmmRingNext(c), c);
    ASSERT_EQ(TmmUnmarkDiscardable(a), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 1);  // c left the ring while marked
    // Discarding takes the whole ring; the handles wait until the next creation.
    ASSERT_EQ(TmmUnmarkDiscardable(c), kStatusOk);
    ASSERT_EQ(TmmMarkDiscardable(a), kStatusOk);
    Poke(c, 0, 0, 1);
    BlockSetLimit(BlockBytesInUse());  // no more page memory: the ring must go
    Poke(c, 0, 0, 2);
    BlockSetLimit(std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPendingFree], 0);
    Poke(b, 0, 0, 1);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 2);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, DiscardingUnderMemoryPressureLeavesHandlesPendingUntilTheNextCreation)
{
    Start(2, 0);
    TmmHandle old = TmmCreateImage(192, 512, 0, 0, 8, 0x01);
    Poke(old, 0, 0, 1);
    Poke(old, 0, 300, 1);
    TmmHandle partner = TmmCreateImage(10, 10, 0, 0, 8, 0x01);
    ASSERT_EQ(TmmAttachLayer(old, partner), kStatusOk);
    TmmHandle current = TmmCreateImage(192, 256, 0, 0, 8, 0x01);
    ASSERT_EQ(TmmMarkDiscardable(old), kStatusOk);
    Poke(current, 5, 5, 7);  // the limit is reached: the oldest ring is discarded
    EXPECT_EQ(TmmSelectPlane(old), kTmmBadHandle);
    EXPECT_EQ(TmmSelectPlane(partner), kTmmBadHandle);
    EXPECT_EQ(TmmUnmarkDiscardable(old), kTmmBadHandle);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPendingFree], 2);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoDiscardable], 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 1);
    EXPECT_STORE_SOUND();
    EXPECT_EQ(TmmCreateImage(1, 1, 0, 0, 8, 0x01), old);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPendingFree], 0);
    EXPECT_EQ(Peek(current, 5, 5), 7);
    EXPECT_STORE_SOUND();
}

// Three versions made as the undo chain makes them (the one two behind the
// newest marked discardable), each written: the third page over the limit
// throws the first version away, and the chain starts at the second. Every
// version deleted then, nothing of the picture stays, the version thrown
// away included.
TEST_F(StoreTest, DeletingEveryVersionLeftAfterADiscardLeavesNoPlaneBehind)
{
    Start(2, 0);
    const int planes = TmmGetInfo()[kTmmInfoPlanesInUse];
    const TmmHandle a = TmmCreateImage(192, 256, 0, 0, 8, 0x01);  // one tile
    Poke(a, 0, 0, 1);
    const TmmHandle b = TmmNewVersion(a);
    ASSERT_GT(b, 0);
    Poke(b, 0, 0, 2);
    const TmmHandle c = TmmNewVersion(b);
    ASSERT_GT(c, 0);
    ASSERT_EQ(TmmMarkDiscardable(a), kStatusOk);
    Poke(c, 0, 0, 3);  // a third page: the first version goes
    EXPECT_EQ(TmmSelectPlane(a), kTmmBadHandle);
    EXPECT_EQ(TmmPrevVersion(b), 0);
    EXPECT_EQ(Peek(b, 0, 0), 2);
    EXPECT_EQ(TmmDeleteImage(c), b);
    EXPECT_EQ(TmmDeleteImage(b), 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], planes);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPendingFree], 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    EXPECT_STORE_SOUND();
}

// Randomised operations on a few images larger than the page limit, checked
// after every step against plain copies and against the store's invariants.
TEST_F(StoreTest, RandomisedOperationsAgainstAPlainModel)
{
    Start(6, 2, 2);
    struct Image {
        int rows, columns, n;
        Bytes pixels;
        bool discardable = false;
    };
    std::map<TmmHandle, Image> model;
    std::vector<TmmHandle> chain;  // versions of one picture, oldest first
    std::mt19937 random(4242);
    auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };

    auto create = [&](int n) {
        Image img{150 + pick(300), 150 + pick(400), n, {}, false};
        const std::uint8_t fill = static_cast<std::uint8_t>(random());
        TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(img.rows), static_cast<std::uint16_t>(img.columns), fill, 0,
                                     8, static_cast<std::uint8_t>((1 << n) - 1));
        ASSERT_GT(h, 0);
        img.pixels.assign(static_cast<std::size_t>(img.rows) * img.columns * n, fill);
        model[h] = img;
    };
    create(3);
    chain.push_back(model.begin()->first);
    create(1);

    // Images the store discarded must have been marked discardable.
    auto dropDiscarded = [&](int step) {
        for (auto it = model.begin(); it != model.end();) {
            if (TmmSelectPlane(it->first) < 0) {
                EXPECT_TRUE(it->second.discardable) << "image " << it->first << " lost at step " << step;
                std::erase(chain, it->first);
                it = model.erase(it);
            } else {
                ++it;
            }
        }
    };

    for (int step = 0; step < 120; ++step) {
        dropDiscarded(step);
        if (model.empty() || chain.empty()) {
            create(3);
            chain.assign(1, model.rbegin()->first);
        }
        const int op = pick(10);
        TmmHandle h = std::next(model.begin(), pick(static_cast<int>(model.size())))->first;
        if (op < 5) {  // write a rectangle of whole pixels to the newest version or a lone image
            if (std::find(chain.begin(), chain.end(), h) != chain.end())
                h = chain.back();
            Image& img = model[h];
            const int top = pick(img.rows), left = pick(img.columns);
            const int rows = 1 + pick(img.rows - top), columns = 1 + pick(img.columns - left);
            Bytes data(static_cast<std::size_t>(rows) * columns * img.n);
            const auto seed = static_cast<std::uint8_t>(random());
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 97);
            ASSERT_EQ(TmmSelectPlane(h), h);
            ASSERT_EQ(TmmWriteMasked(data.data(), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(left),
                                     static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns),
                                     static_cast<std::uint8_t>((1 << img.n) - 1)),
                      kStatusOk)
                << "step " << step;
            for (int r = 0; r < rows; ++r)
                std::memcpy(&img.pixels[(static_cast<std::size_t>(top + r) * img.columns + left) * img.n],
                            &data[static_cast<std::size_t>(r) * columns * img.n], static_cast<std::size_t>(columns) * img.n);
        } else if (op < 7) {  // a new version of the newest; the old one becomes discardable
            TmmHandle newest = chain.back();
            TmmHandle v = TmmNewVersion(newest);
            ASSERT_GT(v, 0) << "step " << step;
            model[v] = model[newest];
            model[v].discardable = false;
            ASSERT_EQ(TmmMarkDiscardable(newest), kStatusOk);
            model[newest].discardable = true;
            chain.push_back(v);
        } else if (op == 7 && model.size() > 1) {  // delete an image
            TmmHandle older = TmmPrevVersion(h);
            ASSERT_EQ(TmmDeleteImage(h), older);
            std::erase(chain, h);
            model.erase(h);
        } else if (op == 8) {  // lower the page limit for a while, then restore it
            TmmGetInfo()[kTmmInfoPageLimit] = static_cast<std::int16_t>(1 + pick(3));
            TmmResetPageLimit();
            while (TmmGetInfo()[kTmmInfoResident] > TmmGetInfo()[kTmmInfoPageLimit]) {
                ASSERT_GE(TmmPurgeOne(), 0);
                dropDiscarded(step);
            }
        } else {
            TmmGetInfo()[kTmmInfoPageLimit] = 6;
            TmmResetPageLimit();
            if (model.size() < 4)
                create(1 + pick(4));
        }
        ASSERT_EQ(TmmCheckInvariants(), "") << "after step " << step << " op " << op;
        // Reading may discard old versions too (it needs pages).
        for (auto it = model.begin(); it != model.end();) {
            if (TmmSelectPlane(it->first) < 0) {
                EXPECT_TRUE(it->second.discardable) << "image " << it->first << " lost at step " << step;
                std::erase(chain, it->first);
                it = model.erase(it);
                continue;
            }
            ASSERT_EQ(ReadAll(it->first, it->second.rows, it->second.columns, it->second.n), it->second.pixels)
                << "image " << it->first << " step " << step;
            ++it;
        }
    }
}

}  // namespace

}  // namespace store_versions_test
