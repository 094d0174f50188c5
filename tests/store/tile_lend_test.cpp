// Lending tiles to workers: workers read and write lent tiles from several
// threads at once and nothing else; a lend holds its pages against eviction;
// a tile written whole is read from where it was and never copied; a tile
// the lend only cuts keeps the bytes around the part written.

#include "store/tile_store.h"

#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <vector>

namespace tile_lend_test {

namespace {

constexpr std::uint8_t kRgb = 0x07;
constexpr int kRows = 300, kColumns = 260;  // 3 x 3 tiles of 128 x 128 RGB pixels

class TileLendTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_EQ(TmmInit(Settings(400)), kStatusOk);
    }
    void TearDown() override
    {
        TmmLendEnd();
        WorkersSetCount(0);
        StoreTest::TearDown();
    }

    static std::vector<std::uint8_t> Pattern(int seed)
    {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kRows) * kColumns * 3);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed) * (i >> 9));
        return p;
    }
    static TmmHandle Image(const std::vector<std::uint8_t>& pixels)
    {
        const TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgb);
        EXPECT_GT(image, 0);
        EXPECT_GE(TmmSelectPlane(image), 0);
        EXPECT_EQ(TmmWriteMasked(pixels.data(), 0, 0, kRows, kColumns, kRgb), kStatusOk);
        return image;
    }
    // Every worker inverts its own rows of the lent image, reading and
    // writing through the store; with writeReplaced, one of them first
    // writes the pages the lend replaced to the spill file.
    static void InvertAcrossWorkers(TmmHandle image, bool writeReplaced = false)
    {
        std::vector<Status> statuses(kRows, kStatusOk);
        const int extra = writeReplaced ? 1 : 0;
        WorkersRun(kRows + extra, [&](int, int index) {
            if (index < extra) {
                TmmLendWriteReplaced();
                return;
            }
            const int y = index - extra;
            TmmWorkerScope worker;
            std::vector<std::uint8_t> row(static_cast<std::size_t>(kColumns) * 3);
            Status s = TmmSelectPlane(image) < 0 ? kTmmBadHandle : kStatusOk;
            if (s == kStatusOk)
                s = TmmReadMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kColumns, kRgb);
            for (std::uint8_t& b : row)
                b = static_cast<std::uint8_t>(255 - b);
            if (s == kStatusOk)
                s = TmmWriteMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kColumns, kRgb);
            statuses[static_cast<std::size_t>(y)] = s;
        });
        for (int y = 0; y < kRows; ++y)
            ASSERT_EQ(statuses[static_cast<std::size_t>(y)], kStatusOk) << "row " << y;
    }
    static std::vector<std::uint8_t> Read(TmmHandle image)
    {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kRows) * kColumns * 3);
        EXPECT_GE(TmmSelectPlane(image), 0);
        EXPECT_EQ(TmmReadMasked(p.data(), 0, 0, kRows, kColumns, kRgb), kStatusOk);
        return p;
    }
};

// Every worker inverts its own rows of a new version, reading and writing
// through the store; the old version keeps its pixels.
TEST_F(TileLendTest, WorkersReadAndWriteTheirOwnRowsOfLentTilesAtOnce)
{
    const std::vector<std::uint8_t> before = Pattern(3);
    const TmmHandle old = Image(before);
    for (int workers : {1, 3, 8}) {
        WorkersSetCount(workers);
        for (bool overwrite : {false, true}) {
            const TmmHandle version = TmmNewVersion(old);
            ASSERT_GT(version, 0);
            {
                TmmLendScope lend;
                ASSERT_EQ(TmmLendWrite(version, kTmmLendColourPlane, {0, 0, kColumns, kRows}, overwrite), kStatusOk);
                ASSERT_EQ(TmmLendRead(old, kTmmLendAllPlanes, {0, 0, kColumns, kRows}), kStatusOk);
                TmmLendMaterialize();
                ASSERT_NO_FATAL_FAILURE(InvertAcrossWorkers(version));
            }
            std::vector<std::uint8_t> inverted = before;
            for (std::uint8_t& b : inverted)
                b = static_cast<std::uint8_t>(255 - b);
            EXPECT_TRUE(Read(version) == inverted) << workers << " workers, overwrite " << overwrite;
            EXPECT_TRUE(Read(old) == before);
            EXPECT_EQ(TmmCheckInvariants(), "");
            (void)TmmDeleteImage(version);
        }
    }
}

TEST_F(TileLendTest, AWorkerReachesNoTileThatIsNotLentToItAndNoneForWritingThatIsLentForReading)
{
    const TmmHandle image = Image(Pattern(1));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kColumns) * 3);
    TmmLendScope lend;
    ASSERT_EQ(TmmLendRead(image, kTmmLendAllPlanes, {0, 0, kColumns, 100}), kStatusOk);
    TmmWorkerScope worker;
    ASSERT_GE(TmmSelectPlane(image), 0);
    EXPECT_EQ(TmmReadMasked(row.data(), 50, 0, 1, kColumns, kRgb), kStatusOk);
    EXPECT_EQ(TmmReadMasked(row.data(), 200, 0, 1, kColumns, kRgb), kTmmLockFailed);
    EXPECT_EQ(TmmWriteMasked(row.data(), 50, 0, 1, kColumns, kRgb), kTmmLockFailed);
}

// A tile written whole gets a page that is neither copied nor filled: its
// reads see the old bytes until the lend ends; the tiles the rectangle cuts
// are copied, so the bytes outside the part written stay.
TEST_F(TileLendTest, AWholeTileIsReadWhereItWasAndACutTileIsCopied)
{
    const std::vector<std::uint8_t> before = Pattern(5);
    const TmmHandle old = Image(before);
    const TmmHandle version = TmmNewVersion(old);
    ASSERT_GT(version, 0);
    const TmmLendRect rect{0, 0, 200, 256};  // tile (0,0) and (1,0) whole, (0,1) and (1,1) cut
    {
        TmmLendScope lend;
        ASSERT_EQ(TmmLendWrite(version, kTmmLendColourPlane, rect, true), kStatusOk);
        TmmLendMaterialize();
        TmmWorkerScope worker;
        ASSERT_GE(TmmSelectPlane(version), 0);
        std::vector<std::uint8_t> block(static_cast<std::size_t>(256) * 200 * 3);
        ASSERT_EQ(TmmReadMasked(block.data(), 0, 0, 256, 200, kRgb), kStatusOk);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 200 * 3; ++x)
                ASSERT_EQ(block[static_cast<std::size_t>(y) * 600 + x],
                          before[static_cast<std::size_t>(y) * kColumns * 3 + x]);
        std::fill(block.begin(), block.end(), std::uint8_t{9});
        ASSERT_EQ(TmmWriteMasked(block.data(), 0, 0, 256, 200, kRgb), kStatusOk);
    }
    const std::vector<std::uint8_t> after = Read(version);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (static_cast<std::size_t>(y) * kColumns + x) * 3 + k;
                ASSERT_EQ(after[i], y < 256 && x < 200 ? 9 : before[i]) << x << "," << y;
            }
    EXPECT_TRUE(Read(old) == before);
    EXPECT_EQ(TmmCheckInvariants(), "");
}

// With a page limit far below the image, the lent pages stay in memory while
// the store's thread loads and evicts others; after the lend they may go.
TEST_F(TileLendTest, ALendHoldsItsPagesAgainstEviction)
{
    ASSERT_EQ(TmmInit(Settings(4)), kStatusOk);
    const std::vector<std::uint8_t> before = Pattern(2);
    const TmmHandle image = Image(before);  // nine pages through a limit of four
    {
        TmmLendScope lend;
        ASSERT_EQ(TmmLendRead(image, kTmmLendAllPlanes, {0, 0, kColumns, 128}), kStatusOk);
        EXPECT_LE(TmmLendPagesNeeded(image, kTmmLendAllPlanes, 0, {0, 0, kColumns, 128}), 3);
        // Reading the rest through the store's thread needs the memory of the
        // unlent pages only.
        std::vector<std::uint8_t> rest(static_cast<std::size_t>(kRows - 128) * kColumns * 3);
        ASSERT_GE(TmmSelectPlane(image), 0);
        ASSERT_EQ(TmmReadMasked(rest.data(), 128, 0, kRows - 128, kColumns, kRgb), kStatusOk);
        TmmWorkerScope worker;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kColumns) * 3);
        ASSERT_GE(TmmSelectPlane(image), 0);
        for (int y = 0; y < 128; ++y) {
            ASSERT_EQ(TmmReadMasked(row.data(), static_cast<std::uint16_t>(y), 0, 1, kColumns, kRgb), kStatusOk);
            ASSERT_TRUE(std::equal(row.begin(), row.end(), before.begin() + static_cast<std::ptrdiff_t>(y) * kColumns * 3));
        }
    }
    EXPECT_TRUE(Read(image) == before);
    EXPECT_EQ(TmmCheckInvariants(), "");
}

// A write of whole pixels large enough to go across the workers (a reader's
// band of tile rows): every byte lands, with the mask bytes, the bytes around
// a rectangle that cuts tiles stay, and the version it shares pages with
// keeps its own.
TEST_F(TileLendTest, ALargeWriteGoesAcrossTheWorkersAndChangesOnlyItsRectangle)
{
    constexpr int kW = 900, kH = 400;
    constexpr std::uint8_t kRgbAndMask = 0x87;
    const TmmHandle old = TmmCreateImage(kH, kW, 0, 0, 8, kRgbAndMask);
    ASSERT_GT(old, 0);
    std::vector<std::uint8_t> base(static_cast<std::size_t>(kW) * kH * 4);
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
    ASSERT_GE(TmmSelectPlane(old), 0);
    ASSERT_EQ(TmmWriteMasked(base.data(), 0, 0, kH, kW, kRgbAndMask), kStatusOk);
    const int top = 3, left = 5, rows = kH - 10, columns = kW - 9;
    std::vector<std::uint8_t> patch(static_cast<std::size_t>(rows) * columns * 4);
    for (std::size_t i = 0; i < patch.size(); ++i)
        patch[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (int workers : {1, 8}) {
        WorkersSetCount(workers);
        const TmmHandle version = TmmNewVersion(old);
        ASSERT_GT(version, 0);
        ASSERT_GE(TmmSelectPlane(version), 0);
        ASSERT_EQ(TmmWriteMasked(patch.data(), top, left, rows, columns, kRgbAndMask), kStatusOk);
        EXPECT_FALSE(TmmLendIsOpen());
        std::vector<std::uint8_t> got(base.size()), kept(base.size());
        ASSERT_GE(TmmSelectPlane(version), 0);
        ASSERT_EQ(TmmReadMasked(got.data(), 0, 0, kH, kW, kRgbAndMask), kStatusOk);
        ASSERT_GE(TmmSelectPlane(old), 0);
        ASSERT_EQ(TmmReadMasked(kept.data(), 0, 0, kH, kW, kRgbAndMask), kStatusOk);
        EXPECT_TRUE(kept == base) << workers << " workers: the old version changed";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int k = 0; k < 4; ++k) {
                    const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4 + k;
                    const bool inside = y >= top && y < top + rows && x >= left && x < left + columns;
                    const std::uint8_t want =
                        inside ? patch[(static_cast<std::size_t>(y - top) * columns + (x - left)) * 4 + k] : base[i];
                    ASSERT_EQ(got[i], want) << workers << " workers at " << x << "," << y << "," << k;
                }
        EXPECT_EQ(TmmCheckInvariants(), "");
        (void)TmmDeleteImage(version);
    }
}

// A pass that gives a new version pages of its own sends the pages it
// replaced, which the older version (the image as it was, kept for undo)
// alone holds now, to the spill file, written as its lend ends or by a worker
// beside the others: one image's pages stay in memory, and the older version
// reads back byte for byte. A second such pass writes nothing: the copies on
// disk are current. Without a spill file, or when the lend ends without
// sending them (a cancel), the pages stay where they are.
TEST_F(TileLendTest, PagesALendReplacedGoToTheSpillFileForTheOlderVersion)
{
    enum class Write { kAtTheEnd, kBesideTheWorkers, kNeverTheLendEndsPlainly };
    struct Case {
        const char* name;
        int spillFiles;
        bool overwrite;
        Write write;
    };
    const Case cases[] = {
        {"whole tiles read where they were", 1, true, Write::kAtTheEnd},
        {"tiles copied first", 1, false, Write::kAtTheEnd},
        {"written beside the workers", 1, true, Write::kBesideTheWorkers},
        {"readied, then the lend ends as a cancel ends it", 1, true, Write::kNeverTheLendEndsPlainly},
        {"no spill file", 0, true, Write::kBesideTheWorkers},
    };
    const std::vector<std::uint8_t> before = Pattern(4);
    std::vector<std::uint8_t> inverted = before;
    for (std::uint8_t& b : inverted)
        b = static_cast<std::uint8_t>(255 - b);
    for (const Case& c : cases) {
        // A spill file that starts empty, so the pass must grow it.
        ASSERT_EQ(TmmInit(Settings(400, c.spillFiles, 0)), kStatusOk);
        WorkersSetCount(4);
        const TmmHandle old = Image(before);
        const std::int32_t pages = TmmGetInfo()[kTmmInfoResident];
        ASSERT_EQ(pages, 9) << c.name;
        const bool readied = c.write != Write::kAtTheEnd;
        const bool spills = c.spillFiles > 0 && c.write != Write::kNeverTheLendEndsPlainly;
        for (int pass = 0; pass < 2; ++pass) {
            const TmmHandle version = TmmNewVersion(old);
            ASSERT_GT(version, 0);
            {
                TmmLendScope lend;
                ASSERT_EQ(TmmLendWrite(version, kTmmLendColourPlane, {0, 0, kColumns, kRows}, c.overwrite), kStatusOk);
                TmmLendMaterialize();
                // The second pass has nothing to write: the copies on disk are current.
                if (readied) {
                    EXPECT_EQ(TmmLendPrepareSpill(), c.spillFiles > 0 && (pass == 0 || !spills))
                        << c.name << ", pass " << pass;
                }
                ASSERT_NO_FATAL_FAILURE(InvertAcrossWorkers(version, readied));
                if (c.write == Write::kNeverTheLendEndsPlainly)
                    TmmLendEnd();
                else
                    TmmLendEndSpillingReplaced();
                EXPECT_FALSE(TmmLendIsOpen());
            }
            const std::int32_t* info = TmmGetInfo();
            EXPECT_EQ(info[kTmmInfoResident], spills ? pages : 2 * pages) << c.name << ", pass " << pass;
            // Slots readied stay with their pages.
            EXPECT_EQ(info[kTmmInfoSpillUsed0], c.spillFiles > 0 ? pages : 0) << c.name << ", pass " << pass;
            EXPECT_EQ(TmmCheckInvariants(), "") << c.name << ", pass " << pass;
            EXPECT_TRUE(Read(version) == inverted) << c.name << ", pass " << pass;
            // As an undo does: the newer version goes and the older one is the image again.
            (void)TmmDeleteImage(version);
            EXPECT_TRUE(Read(old) == before) << c.name << ", pass " << pass;
            EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], pages) << c.name << ", pass " << pass;
            EXPECT_EQ(TmmCheckInvariants(), "") << c.name << ", pass " << pass;
        }
    }
}

}  // namespace

}  // namespace tile_lend_test
