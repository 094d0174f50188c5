/*
 * Exercises the region buffer pool, region gets and puts, the owning loan and the block iterator
 * against a plain in-memory copy of an image. A typical test fills an image and its Model with the
 * same random bytes, borrows a buffer through TmmRegionLoan, sets the channels and rectangle,
 * moves pixels, and compares the bytes or whole planes with the model. A put has to be mirrored in
 * the model before the image is compared again. The pool, the selected plane, the compositing
 * setting and the allocation failure switch are shared state, so tests select a plane before plane
 * access and put the switches back when done. The fixture checks after each test that no buffer is
 * still lent.
 */
#include "store/region_buffers.h"

#include "tests/support/fake_sinks.h"
#include "store/color_space.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstring>
#include <tuple>
#include <random>
#include <vector>

namespace region_buffers_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A flat copy of every plane of an image: the reference the region buffers
// are checked against.
struct Model {
    // The dimensions count pixels even for a 1-bit image, because the model keeps one unpacked
    // byte (0x00 or 0xFF) per pixel. MakeImage may round columns up, so use this value and not the
    // width that was asked for.
    int rows = 0;
    int columns = 0;
    // Channel mask of the planes that exist. Slots outside it keep an empty vector, so at() must
    // not be called for them.
    std::uint8_t bits = 0;
    Bytes plane[8];  // plane[k] = channel k (k < 4) or plane k, rows x columns bytes

    // Takes the row before the column, while R() takes left before top. The index is widened
    // before the multiplication. Nothing is bounds-checked, so the caller keeps k within the
    // image's mask and r and c within its size.
    std::uint8_t& at(int k, int r, int c) { return plane[k][static_cast<std::size_t>(r) * columns + c]; }
};

// Plane slot of each bit of a channel mask, in the order region pixels hold them.
std::vector<int> SlotsOf(std::uint8_t mask)
{
    // The mask plane, bit 7, goes first and the others follow in rising order. 0x87 gives 7, 0, 1,
    // 2, so an RGB pixel with its mask is stored as mask, red, green, blue.
    std::vector<int> slots;
    if (mask & 0x80)
        slots.push_back(7);
    for (int k = 0; k < 7; ++k)
        if (mask & (1 << k))
            slots.push_back(k);
    return slots;
}

// Narrows int arguments so that tests can write plain numbers. Right and bottom are exclusive:
// R(1, 2, 6, 3) is five pixels wide and one row high.
Rect16 R(int left, int top, int right, int bottom)
{
    return Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                  static_cast<std::int16_t>(bottom)};
}

// The region pool outlives a single test, so this fixture resets it on both sides of each test and
// supplies the model helpers.
class RegionTest : public StoreTest {
protected:
    // The store has to be started before the pool is reset, hence the base class first. A fresh
    // pool lets tests reason about exactly how much room is left in it.
    void SetUp() override
    {
        StoreTest::SetUp();
        Start(600, 0);
        TmmRegionReset();
    }
    // The leak check must come before the reset, since a reset also forgets buffers that are still
    // lent and would bring the count to 0 by itself.
    void TearDown() override
    {
        EXPECT_EQ(TmmRegionsInUse(), 0) << "a region buffer was not returned";
        TmmRegionReset();
        StoreTest::TearDown();
    }

    // An image whose planes hold random bytes (0x00/0xFF at 1 bit), written
    // through the plane access calls.
    TmmHandle MakeImage(int rows, int columns, std::uint8_t bits, Model* m, int depth = 8)
    {
        // At 1 bit the store counts a row in bytes. 100 pixels become (100 + 7) / 8 = 13 bytes,
        // and the model then covers all 13 * 8 = 104 pixels, so the padding bits are checked as
        // well.
        const int storeColumns = depth == 1 ? (columns + 7) / 8 : columns;
        TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(storeColumns), 0, 0,
                                     depth, bits);
        // EXPECT is used here because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a handle.
        EXPECT_GT(h, 0);
        m->rows = rows;
        m->columns = depth == 1 ? storeColumns * 8 : columns;
        m->bits = bits;
        // Adding a slot number to the image handle names that plane, so h + 7 is the mask. Each
        // plane is selected before the write because the plane access calls work on the selected
        // one.
        for (int k : SlotsOf(bits)) {
            Bytes& p = m->plane[k];
            p.resize(static_cast<std::size_t>(m->rows) * m->columns);
            for (auto& b : p)
                b = static_cast<std::uint8_t>(rng_());
            // Thresholding at 128 leaves bytes that survive packing to one bit and unpacking
            // again, so the model can be compared byte for byte.
            if (depth == 1)
                for (auto& b : p)
                    b = b >= 128 ? 0xFF : 0x00;
            EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + k)), h + k);
            EXPECT_EQ(TmmWriteRect8(p.data(), 0, 0, static_cast<std::uint16_t>(m->rows),
                                    static_cast<std::uint16_t>(m->columns), 1),
                      kStatusOk);
        }
        return h;
    }

    // Region pixels of the model's rectangle in the requested channels.
    static Bytes Expected(Model& m, std::uint8_t request, int top, int left, int rows, int columns)
    {
        // Builds the bytes a get should deliver: row by row, pixel by pixel, with the channels of
        // a pixel next to each other. The request must be a subset of the model's planes. Top
        // comes before left here, unlike in R().
        Bytes out;
        for (int r = top; r < top + rows; ++r)
            for (int c = left; c < left + columns; ++c)
                for (int k : SlotsOf(request))
                    out.push_back(m.at(k, r, c));
        return out;
    }

    // Every plane of the image equals the model's.
    static void ExpectImageIs(TmmHandle h, Model& m, const char* what)
    {
        // Comparing whole planes, not just the rectangle, also catches a write that strays outside
        // it or into a plane that was not requested. The last plane stays selected afterwards.
        for (int k : SlotsOf(m.bits)) {
            Bytes got(m.plane[k].size());
            // A failing ASSERT leaves this helper only; the calling test carries on with its next
            // statement.
            ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + k)), h + k);
            ASSERT_EQ(TmmReadRect8(got.data(), 0, 0, static_cast<std::uint16_t>(m.rows),
                                   static_cast<std::uint16_t>(m.columns), 1),
                      kStatusOk);
            EXPECT_EQ(got, m.plane[k]) << what << ", plane " << k;
        }
    }

    // Draws from the same generator as MakeImage, so adding a call in the middle of a test changes
    // the bytes of everything generated after it.
    Bytes Random(std::size_t n)
    {
        Bytes b(n);
        for (auto& v : b)
            v = static_cast<std::uint8_t>(rng_());
        return b;
    }

    // The fixed seed makes failures repeatable. gtest builds a new fixture object for each test,
    // so the bytes do not depend on which tests ran before.
    std::mt19937 rng_{1234};
};

// ---------------------------------------------------------------- the pool

TEST_F(RegionTest, AtMostFiveAreLentAndAFreedBufferIsLentAgain)
{
    Model m;
    TmmHandle h = MakeImage(10, 10, 0x07, &m);
    // Five buffers that leave 4 bytes of the pool.
    std::vector<TmmRegionDesc*> lent;
    // Sizes are chosen so that both limits are nearly reached: five buffers of 11468 bytes are
    // 57340 bytes, and only 4 bytes of the pool remain.
    for (int i = 0; i < 5; ++i) {
        lent.push_back(TmmAllocRegion(h, 11468, kTmmViewRgb));
        ASSERT_NE(lent.back(), nullptr) << i;
        EXPECT_EQ(lent.back()->status, kStatusOk);
    }
    EXPECT_EQ(TmmRegionsInUse(), 5);
    // One byte would still fit into the 4 that are left, so this refusal comes from the limit on
    // the number of buffers and not from lack of room.
    EXPECT_EQ(TmmAllocRegion(h, 1, kTmmViewRgb), nullptr) << "a sixth";
    EXPECT_EQ(TmmRegionsInUse(), 5);
    std::uint8_t* freed = lent[2]->data;
    ASSERT_EQ(TmmFreeRegion(lent[2]), kStatusOk);
    TmmRegionDesc* again = TmmAllocRegion(h, 11468, kTmmViewRgb);
    ASSERT_NE(again, nullptr);
    // The freed gap is the one place in the pool where 11468 bytes fit, so getting the same
    // address back shows that the gap was reused and the buffer was not given memory elsewhere.
    EXPECT_EQ(again->data, freed);
    lent[2] = again;
    // Buffers never overlap.
    for (std::size_t i = 0; i < lent.size(); ++i)
        for (std::size_t j = i + 1; j < lent.size(); ++j)
            EXPECT_TRUE(lent[i]->data + lent[i]->size <= lent[j]->data ||
                        lent[j]->data + lent[j]->size <= lent[i]->data);
    for (TmmRegionDesc* r : lent)
        EXPECT_EQ(TmmFreeRegion(r), kStatusOk);
}

TEST_F(RegionTest, FreedNeighboursJoinIntoOneBlockInAnyOrder)
{
    // Three adjacent buffers fill the pool; freeing two or three of them in
    // each order must leave blocks that a buffer of their joint size fits.
    struct Case {
        const char* name;
        std::vector<int> frees;
        // Index into the three buffers before freeing. In the third case the first buffer stays
        // lent, so the joined block starts at buffer 1 and is 100 bytes short of the pool.
        int joinedFirst;   // the buffer where the joined block starts
        int joinedBytes;
    };
    // The three sizes add up to the whole pool, so no free tail remains that could satisfy the
    // joint request by accident.
    const int sizes[3] = {100, 200, static_cast<int>(kTmmRegionCarveBytes) - 300};
    const std::vector<Case> cases = {
        {"middle then first", {1, 0}, 0, 300},
        {"first then middle", {0, 1}, 0, 300},
        {"middle then last", {1, 2}, 1, static_cast<int>(kTmmRegionCarveBytes) - 100},
        {"first, last, then middle", {0, 2, 1}, 0, static_cast<int>(kTmmRegionCarveBytes)},
    };
    for (const Case& c : cases) {
        TmmRegionReset();
        TmmRegionDesc* r[3];
        // No image is involved: handle 0 goes with the unbound mode, which lends memory without
        // binding it.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(r[i] = TmmAllocRegion(0, static_cast<std::uint32_t>(sizes[i]), kTmmViewUnbound), nullptr);
        // Remembered before the frees, because a descriptor's contents are not to be relied on
        // once its buffer is returned.
        std::uint8_t* start = r[c.joinedFirst]->data;
        for (int i : c.frees)
            ASSERT_EQ(TmmFreeRegion(r[i]), kStatusOk) << c.name;
        TmmRegionDesc* joined = TmmAllocRegion(0, static_cast<std::uint32_t>(c.joinedBytes), kTmmViewUnbound);
        ASSERT_NE(joined, nullptr) << c.name;
        // The address is the decisive check. Had the blocks stayed apart, the request could still
        // succeed with memory of its own, and the test for null alone would not notice.
        EXPECT_EQ(joined->data, start) << c.name;
        // Drops the joined buffer and, in the two-free cases, the third one that is still lent;
        // otherwise the leak check at the end of the test would fail.
        TmmRegionReset();
    }
}

TEST_F(RegionTest, AllocationRefusals)
{
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x01, &m);
    EXPECT_EQ(TmmAllocRegion(h, 0, 0), nullptr) << "0 bytes would read as not lent";
    // Arms a failure of the next block allocation; 0 turns it off. A request one byte over the
    // pool size needs its own memory, so the failure hits exactly that.
    BlockFailAfter(1);
    EXPECT_EQ(TmmAllocRegion(h, kTmmRegionCarveBytes + 1, 0), nullptr) << "no memory of its own";
    BlockFailAfter(0);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // The pool has not been made yet at this point, so its creation is what fails. The switch is
    // armed again for the next call, where the first loan tries to create the pool by itself.
    BlockFailAfter(1);
    EXPECT_EQ(TmmRegionPoolInit(), -1);
    BlockFailAfter(1);
    EXPECT_EQ(TmmAllocRegion(h, 16, 0), nullptr) << "no memory for the pool";
    BlockFailAfter(0);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // After the failures a loan of the full pool size must succeed, which shows that a failed
    // creation does not block a later one.
    TmmRegionLoan whole(h, kTmmRegionCarveBytes, 0);
    EXPECT_TRUE(whole);
}

// Two lines of an image 12000 pixels wide each fit the pool but not both at
// once: the second is lent memory of its own rather than refused (a blur of
// such an image failed with the memory message).
TEST_F(RegionTest, ABufferThePoolHasNoRoomLeftForGetsMemoryOfItsOwn)
{
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x07, &m);
    // 48080 bytes: one fits the pool, two need 96160 and do not. The static_assert keeps the test
    // meaningful if the pool size changes, since otherwise both lines might fit or neither.
    constexpr std::uint32_t kLine = 4 * 12020;
    static_assert(kLine <= kTmmRegionCarveBytes && 2 * kLine > kTmmRegionCarveBytes);
    // The pool itself is made at the first loan and stays.
    std::size_t withPool = 0;
    {
        TmmRegionLoan first(h, kLine, kTmmViewRgb);
        ASSERT_TRUE(first);
        // Measured after the first loan so that the pool itself is included. The later differences
        // are then due to the second buffer alone.
        withPool = BlockBytesInUse();
        TmmRegionLoan second(h, kLine, kTmmViewRgb);
        ASSERT_TRUE(second);
        EXPECT_EQ(first->ownMemory, 0u) << "the pool lends the first";
        EXPECT_NE(second->ownMemory, 0u);
        EXPECT_TRUE(first->data + kLine <= second->data || second->data + kLine <= first->data);
        std::memset(second->data, 0x5A, kLine);
        // The growth is exactly the requested size, so a buffer with its own memory costs no extra
        // bytes in this count.
        EXPECT_EQ(BlockBytesInUse(), withPool + kLine);
        // Without memory for it, a third is refused and nothing is held.
        BlockFailAfter(1);
        EXPECT_EQ(TmmAllocRegion(h, kLine, kTmmViewRgb), nullptr);
        BlockFailAfter(0);
        EXPECT_EQ(TmmRegionsInUse(), 2);
    }
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // The second buffer's memory went back when its loan ended, while the pool's block stays
    // allocated for later loans.
    EXPECT_EQ(BlockBytesInUse(), withPool);
}

TEST_F(RegionTest, FreeingABufferNotLentShowsTheMemoryMessage)
{
    FakeMessageSink messages;
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x01, &m);
    TmmRegionDesc* r = TmmAllocRegion(h, 16, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TmmFreeRegion(r), kStatusOk);
    // A proper return shows nothing, so the three messages counted below come from the three bad
    // ones.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(TmmFreeRegion(r), kTmmBadHandle);
    EXPECT_EQ(TmmFreeRegion(nullptr), kTmmBadHandle);
    TmmRegionDesc stranger;
    // A non-zero size makes the descriptor look lent. It must still be refused, because it is not
    // one that the pool handed out.
    stranger.size = 16;
    EXPECT_EQ(TmmFreeRegion(&stranger), kTmmBadHandle);
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_NE(messages.shown[0].text.find("(-7001)"), std::string::npos) << messages.shown[0].text;
    // A freed buffer can be neither read nor written any more.
    EXPECT_EQ(TmmGetRegion(r), kTmmBadHandle);
    EXPECT_EQ(TmmPutRegion(r), kTmmBadHandle);
}

TEST_F(RegionTest, BindingSetsTheAvailableChannelsOrLeavesItsFailure)
{
    Model rgb, grey;
    TmmHandle a = MakeImage(8, 8, 0xB7, &rgb);  // RGB, planes 4 and 5, mask
    TmmHandle b = MakeImage(8, 8, 0x01, &grey);
    {
        // Binding through the handle of the mask plane, a + 7, must give the same result as
        // binding through the image handle.
        TmmRegionLoan r(static_cast<TmmHandle>(a + 7), 64, kTmmViewRgb);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->image, a) << "plane bits are dropped";
        EXPECT_EQ(r->status, kStatusOk);
        EXPECT_EQ(r->available, 0xB7);
        EXPECT_EQ(r->callerBytes[1], 255);
        EXPECT_EQ(r->callerFlag, 0);
        EXPECT_EQ(r->xScale, kTmmScaleOne);
        EXPECT_EQ(r->yScale, kTmmScaleOne);
        EXPECT_EQ(TmmRebindRegion(r.get(), b), kStatusOk);
        EXPECT_EQ(r->available, 0x01);
        // A failed rebind keeps the buffer lent and records the error in the descriptor, and the
        // loan's status() passes it on. Testing the loan for null is therefore not enough to know
        // that it is bound.
        EXPECT_EQ(TmmRebindRegion(r.get(), 2040), kTmmBadHandle);
        EXPECT_EQ(r->status, kTmmBadHandle);
        EXPECT_EQ(r.status(), kTmmBadHandle);
    }
    {
        TmmRegionLoan r(2040, 64, kTmmViewRgb);
        ASSERT_TRUE(r) << "a failed binding still lends the buffer";
        EXPECT_EQ(r->status, kTmmBadHandle);
        r->requested = 0x01;
        r->rect = R(0, 0, 1, 1);
        // The error differs from the binding's kTmmBadHandle: the requested channel is checked
        // against the available ones, which are 0 after a failed binding, before the image
        // matters.
        EXPECT_EQ(TmmGetRegion(r.get()), kTmmUnsupportedRegion) << "nothing is available";
    }
    {
        TmmRegionLoan r(a, 64, kTmmViewUnbound);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, kTmmRegionUnbound);
        EXPECT_EQ(r->available, 0);
        // An unbound buffer is not a failure for the loan, although its descriptor says
        // kTmmRegionUnbound. Callers that ask for an unbound buffer can use the same status()
        // check as the others.
        EXPECT_EQ(r.status(), kStatusOk);
    }
}

// ---------------------------------------------------------------- round trips

struct RoundTrip {
    const char* name;
    std::uint8_t imageBits;
    std::uint8_t request;
    // Given unchanged to TmmRegionLoan. The values used in this suite deliver the stored bytes
    // without conversion, so the model can be compared directly.
    std::uint8_t mode;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of a dump of the struct's bytes.
void PrintTo(const RoundTrip& t, std::ostream* os) { *os << t.name; }

// The interface class is mixed in because TestWithParam derives from testing::Test itself and
// would give this class a second Test base beside the one from RegionTest.
class RegionRoundTrip : public RegionTest, public ::testing::WithParamInterface<RoundTrip> {};

// Gets match the model, puts change exactly the rectangle's bytes of the
// requested planes, on rectangles that cross tile edges in both directions.
TEST_P(RegionRoundTrip, MatchesAPlainModelAcrossTileEdges)
{
    const RoundTrip& t = GetParam();
    Model m;
    TmmHandle h = MakeImage(230, 330, t.imageBits, &m);
    const int p = std::popcount(static_cast<unsigned>(t.request));
    // The first rectangle crosses column 256 and rows 128 and 192, which are edges of both tile
    // sizes seen in the block tests, 128 x 128 and 256 x 192. The others are the first pixel, the
    // last pixel and the bottom right corner of the 330 x 230 image.
    const Rect16 rects[] = {R(200, 100, 300, 200), R(0, 0, 1, 1), R(329, 229, 330, 230), R(250, 180, 330, 230)};
    for (const Rect16& rect : rects) {
        // Room for the largest rectangle, 100 x 100, with the most channels in the suite: five for
        // CMYK and mask.
        TmmRegionLoan r(h, 100 * 100 * 5, t.mode);
        ASSERT_TRUE(r);
        r->requested = t.request;
        r->rect = rect;
        ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
        EXPECT_EQ(r->status, kStatusOk);
        const int rows = rect.bottom - rect.top, columns = rect.right - rect.left;
        EXPECT_EQ(r->rows, rows);
        EXPECT_EQ(r->columns, columns);
        const std::size_t bytes = static_cast<std::size_t>(rows) * columns * p;
        EXPECT_EQ(Bytes(r->data, r->data + bytes), Expected(m, t.request, rect.top, rect.left, rows, columns))
            << t.name;

        const Bytes fresh = Random(bytes);
        std::copy(fresh.begin(), fresh.end(), r->data);
        // The put relies on the rows and columns that the get above left in the descriptor.
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
        // One running index is enough because these loops visit pixels and channels in the order
        // the buffer holds them, the same order as in Expected().
        std::size_t i = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int k : SlotsOf(t.request))
                    m.at(k, y, x) = fresh[i++];
        // The model carries the changes of earlier rectangles along, so each pass also confirms
        // that previous puts are intact.
        ExpectImageIs(h, m, t.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChannelMasks, RegionRoundTrip,
    ::testing::Values(RoundTrip{"grey", 0x81, 0x01, 0}, RoundTrip{"grey and mask", 0x81, 0x81, 1},
                      RoundTrip{"RGB", 0x87, 0x07, 1}, RoundTrip{"RGB and mask", 0x87, 0x87, 1},
                      RoundTrip{"CMYK natively", 0x8F, 0x0F, 4}, RoundTrip{"CMYK and mask", 0x8F, 0x8F, 0},
                      RoundTrip{"green alone", 0x87, 0x02, 1}, RoundTrip{"mask alone", 0x87, 0x80, 1},
                      RoundTrip{"plane 5 alone", 0xB7, 0x20, 0}, RoundTrip{"mask and blue", 0x87, 0x84, 1},
                      RoundTrip{"mask and plane 4", 0x97, 0x90, 0}),
    [](const ::testing::TestParamInfo<RoundTrip>& i) {
        std::string n = i.param.name;
        // gtest accepts only letters, digits and underscores in parameter names, so "grey and
        // mask" becomes grey_and_mask. Names must stay different after this replacement, too.
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST_F(RegionTest, WholeImagesOfOnePixelAndOfATilePlusOne)
{
    struct Size {
        int rows, columns;
        std::uint8_t bits, request;
    };
    // Apart from the single pixel, sizes lie one past a multiple of 128, 192 or 256, or of 32 for
    // 97 rows, so that the last row or column stands alone in its tile or block.
    const Size sizes[] = {{1, 1, 0x87, 0x87}, {129, 129, 0x87, 0x87}, {97, 129, 0x8F, 0x8F}, {193, 257, 0x81, 0x81}};
    for (const Size& s : sizes) {
        Model m;
        TmmHandle h = MakeImage(s.rows, s.columns, s.bits, &m);
        const int p = std::popcount(static_cast<unsigned>(s.request));
        // Rows per band, limited by the pixel maximum and by the 40000-byte buffer. For 129 x 129
        // with four channels: 10000 / 129 = 77 rows, so the image is read in bands of 77 and 52.
        // The outer max keeps the loop advancing should a row ever exceed the limit.
        const int bandRows = std::max(1, std::min(kTmmRegionMaxPixels, 40000 / p) / s.columns);
        TmmRegionLoan r(h, 40000, 0);
        ASSERT_TRUE(r);
        r->requested = s.request;
        Bytes all;
        // One loan serves all bands; just the rectangle changes between gets. Appending the bands
        // in order gives the same layout as one get of the whole image would.
        for (int top = 0; top < s.rows; top += bandRows) {
            const int bottom = std::min(s.rows, top + bandRows);
            r->rect = R(0, top, s.columns, bottom);
            ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
            all.insert(all.end(), r->data, r->data + static_cast<std::size_t>(bottom - top) * s.columns * p);
        }
        EXPECT_EQ(all, Expected(m, s.request, 0, 0, s.rows, s.columns)) << s.rows << "x" << s.columns;
        TmmDeleteImage(h);
    }
}

TEST_F(RegionTest, OneBitImagesReadAndWriteUnpackedPixelsFromAnyColumn)
{
    Model m;
    TmmHandle h = MakeImage(30, 100, 0x81, &m, 1);
    TmmRegionLoan r(h, 4096, 0);
    ASSERT_TRUE(r);
    for (std::uint8_t request : {0x01, 0x81, 0x80}) {
        r->requested = request;
        // Columns 3 to 76 begin and end inside a byte, so the transfer has to shift bits, and a
        // put has to keep the neighbouring bits of the first and last byte.
        r->rect = R(3, 2, 77, 29);
        ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
        const std::size_t bytes = static_cast<std::size_t>(74) * 27 * std::popcount(request);
        EXPECT_EQ(Bytes(r->data, r->data + bytes), Expected(m, request, 2, 3, 27, 74)) << int(request);
        // Bytes other than 0x00 and 0xFF on purpose, to show how a put reduces them to one bit.
        for (std::size_t i = 0; i < bytes; ++i)
            r->data[i] = static_cast<std::uint8_t>(i * 37 % 256);
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
        std::size_t i = 0;
        for (int y = 2; y < 29; ++y)
            for (int x = 3; x < 77; ++x)
                for (int k : SlotsOf(request)) {
                    // The put thresholds at 128. For i = 3 the byte is 111 and reads back as 0x00;
                    // for i = 4 it is 148 and reads back as 0xFF.
                    m.at(k, y, x) = (i * 37 % 256) >= 128 ? 0xFF : 0x00;
                    ++i;
                }
        ExpectImageIs(h, m, "1-bit");
    }
}

TEST_F(RegionTest, FarCornersOfTheLargestImage)
{
    Model m;
    // 32767 is the largest value the signed 16-bit rectangle edges hold, so the exclusive right
    // edge below is at its limit and an intermediate sum in 16 bits would overflow.
    TmmHandle h = MakeImage(2, 32767, 0x07, &m);
    TmmRegionLoan r(h, 3000, 1);
    ASSERT_TRUE(r);
    r->requested = 0x07;
    r->rect = R(32700, 1, 32767, 2);
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    EXPECT_EQ(Bytes(r->data, r->data + 67 * 3), Expected(m, 0x07, 1, 32700, 1, 67));
    r->rect = R(32700, 1, 32767, 2);
    // Repeats the read with one channel in place of three, so that the single-channel transfer
    // meets the same limit.
    r->requested = 0x02;
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    EXPECT_EQ(Bytes(r->data, r->data + 67), Expected(m, 0x02, 1, 32700, 1, 67));
}

// ---------------------------------------------------------------- scaling

TEST_F(RegionTest, ScaleSizesTheBlockReadFromTheTopLeft)
{
    Model m;
    TmmHandle h = MakeImage(200, 200, 0x87, &m);
    struct Case {
        // The last two members are the block expected in the descriptor: extent times scale
        // divided by 256, rounded up. 10 * 128 / 256 = 5 columns and 7 * 512 / 256 = 14 rows.
        int xScale, yScale, width, height, columns, rows;
    };
    const Case cases[] = {
        {128, 512, 10, 7, 5, 14},   // halved across, doubled down
        {100, 100, 3, 3, 2, 2},     // 300 / 256 rounds up
        {256, 255, 40, 1, 40, 1},   // any scale other than 256 counts
        {1, 1, 100, 100, 1, 1},
        {0, 256, 100, 100, 0, 100}, // an empty block moves nothing
    };
    for (const Case& c : cases) {
        TmmRegionLoan r(h, 20000, 1);
        ASSERT_TRUE(r);
        r->requested = 0x87;
        r->xScale = static_cast<std::uint16_t>(c.xScale);
        r->yScale = static_cast<std::uint16_t>(c.yScale);
        r->rect = R(50, 60, 50 + c.width, 60 + c.height);
        ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk) << c.xScale << "/" << c.yScale;
        EXPECT_EQ(r->columns, c.columns);
        EXPECT_EQ(r->rows, c.rows);
        // A scale changes how many pixels are read, not their values: nothing is resampled. In the
        // first case rows 60 to 73 are read although the rectangle ends at row 67.
        EXPECT_EQ(Bytes(r->data, r->data + c.rows * c.columns * 4), Expected(m, 0x87, 60, 50, c.rows, c.columns));
    }
    // One channel with a scale takes the pair path, which wants the mask too.
    TmmRegionLoan r(h, 20000, 1);
    r->requested = 0x02;
    // 4 * 512 / 256 = 8 columns, with the vertical scale still at one, which gives the 4 x 8 block
    // of pairs checked below.
    r->xScale = 512;
    r->rect = R(0, 0, 4, 4);
    EXPECT_EQ(TmmGetRegion(r.get()), kTmmUnsupportedRegion);
    r->requested = 0x82;
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    EXPECT_EQ(Bytes(r->data, r->data + 4 * 8 * 2), Expected(m, 0x82, 0, 0, 4, 8));
    // A banded transfer of no columns moves nothing (and divides by nothing).
    r->xScale = 0;
    // A marker byte: if the empty transfer touched the buffer, the 99 would be gone.
    r->data[0] = 99;
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    EXPECT_EQ(r->columns, 0);
    EXPECT_EQ(r->data[0], 99);
    // The put takes its size from the descriptor, where the get has just left 0 columns.
    EXPECT_EQ(TmmPutRegion(r.get()), kStatusOk);
}

// ---------------------------------------------------------------- sizes and errors

TEST_F(RegionTest, BlocksTooLargeAreRefusedWithoutWrapping)
{
    Model m;
    TmmHandle h = MakeImage(400, 400, 0x87, &m);
    struct Case {
        const char* name;
        Rect16 rect;
        std::uint8_t request;
        std::uint16_t xScale;
        Status expected;
    };
    // Two limits apply, 20480 pixels and the buffer's 20480 bytes. 100 x 100 x 3 = 30000 breaks
    // just the second. 257 * 259 = 66563 would pass as 66563 - 65536 = 1027 in 16 bits. The scale
    // 65535 turns 100 columns into 25600.
    const Case cases[] = {
        {"160 x 128 of one channel", R(0, 0, 160, 128), 0x01, 256, kStatusOk},
        {"161 x 128 is over 20480 pixels", R(0, 0, 161, 128), 0x01, 256, kTmmRegionTooLarge},
        {"100 x 100 of three channels overflows the buffer", R(0, 0, 100, 100), 0x07, 256, kTmmRegionTooLarge},
        {"257 x 259 wraps to 1027 in 16 bits", R(0, 0, 259, 257), 0x01, 256, kTmmRegionTooLarge},
        {"a huge scale", R(0, 0, 100, 1), 0x01, 65535, kTmmRegionTooLarge},
        {"right left of left", R(50, 0, 10, 5), 0x01, 256, kTmmRegionTooLarge},
    };
    for (const Case& c : cases) {
        TmmRegionLoan r(h, 20480, 1);
        ASSERT_TRUE(r);
        r->requested = c.request;
        r->rect = c.rect;
        r->xScale = c.xScale;
        EXPECT_EQ(TmmGetRegion(r.get()), c.expected) << c.name;
        EXPECT_EQ(r->status, c.expected) << c.name;
        // Filled in by hand because a put moves the block given by rows and columns, and a refused
        // get cannot be relied on to set them.
        r->rows = static_cast<std::uint16_t>(c.rect.bottom - c.rect.top);
        r->columns = static_cast<std::uint16_t>(c.rect.right - c.rect.left);
        // A put is compared where it sees the same block as the get. The scaled case would hand it
        // an unscaled 100 x 1 block, and the reversed rectangle a width of -40, which becomes
        // 65496 in 16 bits.
        if (c.rect.right > c.rect.left && c.xScale == 256) {
            EXPECT_EQ(TmmPutRegion(r.get()), c.expected) << c.name << " (put)";
        }
    }
}

TEST_F(RegionTest, UnsupportedRequestsAndFailedReads)
{
    Model rgb, cmyk, wide;
    TmmHandle a = MakeImage(100, 100, 0x97, &rgb);
    TmmHandle c = MakeImage(20, 20, 0x8F, &cmyk);
    TmmHandle w = MakeImage(2, 5000, 0x8F, &wide);
    struct Case {
        const char* name;
        TmmHandle image;
        std::uint8_t mode, request;
        Rect16 rect;
        // Chooses the call under test, get or put, since several requests are allowed in one
        // direction and refused in the other.
        bool get;
        Status expected;
        bool stored;  // the status lands in the descriptor too
    };
    // The wide cases fit the 20480-byte buffer: 4096 * 4 = 16384, 4097 * 3 = 12291 and 4097 * 2 =
    // 8194 bytes. Their outcome therefore depends on how rows are split and not on the buffer
    // size.
    const Case cases[] = {
        {"views take no plane 4", a, kTmmViewHsb, 0x10, R(0, 0, 2, 2), true, kTmmUnsupportedRegion, false},
        {"luma takes no plane 4 either", a, kTmmViewLumaChroma | kTmmModeBlend, 0x97, R(0, 0, 2, 2), false,
         kTmmUnsupportedRegion, false},
        {"plane 6 is missing", a, 0, 0x40, R(0, 0, 2, 2), true, kTmmUnsupportedRegion, false},
        {"get refused by the mode", a, kTmmModeNoGet | 1, 0x07, R(0, 0, 2, 2), true, kTmmUnsupportedRegion, false},
        {"put ignores the get refusal", a, kTmmModeNoGet | 1, 0x07, R(0, 0, 2, 2), false, kStatusOk, true},
        {"RGB is not written into CMYK", c, kTmmViewRgb, 0x87, R(0, 0, 2, 2), false, kTmmUnsupportedRegion, false},
        {"one CMYK channel may be written", c, kTmmViewRgb, 0x01, R(0, 0, 2, 2), false, kStatusOk, true},
        {"the RGB view wants red, green and blue", c, kTmmViewRgb, 0x83, R(0, 0, 2, 2), true,
         kTmmUnsupportedRegion, true},
        {"a CMYK band of 4096 columns", w, kTmmViewRgb, 0x87, R(0, 0, 4096, 1), true, kStatusOk, true},
        {"a row wider than a band goes in pieces", w, kTmmViewRgb, 0x07, R(0, 0, 4097, 1), true, kStatusOk, true},
        {"pairs of a row wider than a band", w, 0, 0x81, R(0, 0, 4097, 1), true, kStatusOk, true},
        {"two channels without the mask", a, 1, 0x03, R(0, 0, 2, 2), true, kTmmUnsupportedRegion, true},
        {"the mask and two channels", a, 1, 0x83, R(0, 0, 2, 2), true, kTmmUnsupportedRegion, true},
        {"two channels are not written", a, 1, 0x06, R(0, 0, 2, 2), false, kTmmUnsupportedRegion, true},
        {"RGB with plane 4 is no channel set", a, 1, 0x17, R(0, 0, 2, 2), true, kTmmBadHandle, true},
        {"outside the image", a, 1, 0x87, R(99, 99, 101, 100), true, kTmmOutOfRange, true},
        {"left of the image", a, 1, 0x87, R(-2, 0, 2, 2), false, kTmmOutOfRange, true},
    };
    for (const Case& t : cases) {
        TmmRegionLoan r(t.image, 20480, t.mode);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, kStatusOk);
        r->requested = t.request;
        r->rect = t.rect;
        r->rows = static_cast<std::uint16_t>(t.rect.bottom - t.rect.top);
        r->columns = static_cast<std::uint16_t>(t.rect.right - t.rect.left);
        // A marker no expected result uses. If it is still there after the call, the request was
        // refused before the descriptor's status was written.
        r->status = 12;
        EXPECT_EQ(t.get ? TmmGetRegion(r.get()) : TmmPutRegion(r.get()), t.expected) << t.name;
        // Refusals by mode or by missing channels leave the old status in place, so a caller has
        // to look at the return value. Reading the descriptor alone could show the result of an
        // earlier call.
        EXPECT_EQ(r->status, t.stored ? t.expected : Status(12)) << t.name;
    }
    // A deleted image.
    TmmRegionLoan r(c, 64, 0);
    r->requested = 0x0F;
    r->rect = R(0, 0, 2, 2);
    // The loan was bound while the image existed. Its stored binding does not keep the image
    // alive, so both directions must notice the deletion.
    TmmDeleteImage(c);
    EXPECT_EQ(TmmGetRegion(r.get()), kTmmBadHandle);
    EXPECT_EQ(TmmPutRegion(r.get()), kTmmBadHandle);
}

// Lines of the widest images: buffers larger than the pool have memory of
// their own, and the banded transfers take a row wider than a band in pieces.
TEST_F(RegionTest, RowsWiderThanTheBandAndThePool)
{
    constexpr int kColumns = 9000;
    Model cmyk, rgb;
    TmmHandle c = MakeImage(2, kColumns, 0x8F, &cmyk);
    TmmHandle a = MakeImage(2, kColumns, 0x87, &rgb);
    // CMYK read as RGB with the mask: 2 x 9000 pixels of 4 bytes.
    TmmRegionLoan view(c, 2 * kColumns * 4, kTmmViewRgb);
    ASSERT_TRUE(view);
    EXPECT_NE(view->ownMemory, 0u);
    view->requested = 0x87;
    view->rect = R(0, 0, kColumns, 2);
    ASSERT_EQ(TmmGetRegion(view.get()), kStatusOk);
    // Read in the native order at five bytes a pixel: mask, then the four inks. This is the input
    // for the reference conversion.
    Bytes whole(2 * kColumns * 5);
    ASSERT_EQ(TmmSelectPlane(c), c);
    ASSERT_EQ(TmmReadMasked(whole.data(), 0, 0, 2, kColumns, 0x8F), kStatusOk);
    Bytes expected(2 * kColumns * 4);
    // Converts all 18000 pixels in one run, from five-byte to four-byte pixels with the mask kept
    // in front. The get does the same in bands, so a difference points to the splitting or its
    // offsets and not to the colour formula.
    TmmRunCmykToRgb(2 * kColumns, 5, whole.data(), 4, expected.data(), true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view->data)) << "CMYK as RGB";

    // A blended put of one row through a mask of every weight.
    TmmRegionLoan put(a, kColumns * 3, kTmmViewNative | kTmmModeBlend);
    ASSERT_TRUE(put);
    put->requested = 0x07;
    put->rect = R(0, 1, kColumns, 2);
    // No get came before this put, so the block size has to be set by the caller.
    put->rows = 1;
    put->columns = kColumns;
    for (int i = 0; i < kColumns * 3; ++i)
        put->data[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(TmmPutRegion(put.get()), kStatusOk);
    const std::uint16_t* w = TmmGetMaskWeights();
    for (int col = 0; col < kColumns; ++col) {
        // The request leaves out the mask bit, so the weight comes from the image's own mask,
        // which the put does not change.
        const int weight = w[rgb.at(7, 1, col)];
        for (int k = 0; k < 3; ++k) {
            std::uint8_t& old = rgb.at(k, 1, col);
            // Updates the model in place with the same integer blend as the store. Weights run
            // from 0 to 256, so the shift by 8 is the division, and weight 256 gives the new value
            // exactly.
            old = static_cast<std::uint8_t>((old * (256 - weight) + put->data[col * 3 + k] * weight) >> 8);
        }
    }
    ExpectImageIs(a, rgb, "blended wide row");
}

// With every pixel selected, a blended put writes the buffer as it is: the
// same pixels as a blend through 255 gives, for soft and hard compositing.
TEST_F(RegionTest, BlendedPutThroughAWholeSelectionWritesTheBuffer)
{
    for (int soft : {1, 0}) {
        TmmSetMaskCompositing(soft);
        TmmHandle image = TmmCreateImage(300, 300, 0x20, 0, 8, 0x87);
        ASSERT_GT(image, 0);
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(image + 7)), image + 7);
        ASSERT_EQ(TmmFillRect(0xFF, 0, 0, 300, 300), kStatusOk);
        // Confirms the precondition of the test: the mask plane is 0xFF throughout, so the blend
        // has nothing to mix.
        EXPECT_EQ(TmmPlaneIsUniform(static_cast<TmmHandle>(image + 7), 0, 0, 300, 300, 0xFF), 1);
        TmmRegionLoan put(image, 200 * 3 * 20, kTmmViewNative | kTmmModeBlend);
        ASSERT_TRUE(put);
        put->requested = 0x07;
        put->rect = R(50, 40, 250, 60);
        put->rows = 20;
        put->columns = 200;
        for (int i = 0; i < 200 * 3 * 20; ++i)
            put->data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ASSERT_EQ(TmmPutRegion(put.get()), kStatusOk);
        Bytes got(200 * 3 * 20);
        ASSERT_EQ(TmmSelectPlane(image), image);
        // Plane access takes top, left, rows, columns, so 40, 50, 20, 200 is the same area as
        // R(50, 40, 250, 60).
        ASSERT_EQ(TmmReadMasked(got.data(), 40, 50, 20, 200, 0x07), kStatusOk);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), put->data)) << soft;
        // One pixel left unselected keeps its colour there.
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(image + 7)), image + 7);
        // Clears the mask at row 45, column 60, which is row 5, column 10 of the block. The
        // uniformity check must now fail for the whole plane but hold for an area without that
        // pixel.
        ASSERT_EQ(TmmFillRect(0, 45, 60, 1, 1), kStatusOk);
        EXPECT_EQ(TmmPlaneIsUniform(static_cast<TmmHandle>(image + 7), 0, 0, 300, 300, 0xFF), 0);
        EXPECT_EQ(TmmPlaneIsUniform(static_cast<TmmHandle>(image + 7), 200, 0, 100, 300, 0xFF), 1);
        for (int i = 0; i < 200 * 3 * 20; ++i)
            put->data[i] = 0x99;
        ASSERT_EQ(TmmPutRegion(put.get()), kStatusOk);
        ASSERT_EQ(TmmSelectPlane(image), image);
        ASSERT_EQ(TmmReadMasked(got.data(), 40, 50, 20, 200, 0x07), kStatusOk);
        // The unselected pixel is compared with itself here, so the loop passes over it; the check
        // after the loop deals with it.
        for (int r = 0; r < 20; ++r)
            for (int col = 0; col < 200; ++col)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(got[(r * 200 + col) * 3 + k], r == 5 && col == 10 ? got[(r * 200 + col) * 3 + k] : 0x99);
        // The pixel still holds the first put's byte. Its index is (5 * 200 + 10) * 3 = 3030, and
        // 3030 * 7 + 1 = 21211 is 219 modulo 256, different from 0x99.
        EXPECT_NE(got[(5 * 200 + 10) * 3], 0x99);
        TmmDeleteImage(image);
    }
    // The compositing mode is global to the store, so soft blending is switched back on for
    // whatever follows.
    TmmSetMaskCompositing(1);
}

TEST_F(RegionTest, CmykReadsAsRgbWithTheMaskFirst)
{
    TmmHandle h = TmmCreateImage(10, 10, 0, 0, 8, 0x8F);  // no ink anywhere
    ASSERT_GT(h, 0);
    ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 7)), h + 7);
    ASSERT_EQ(TmmFillRect(0x5A, 0, 0, 10, 10), kStatusOk);
    TmmRegionLoan r(h, 400, kTmmViewRgb);
    r->requested = 0x87;
    r->rect = R(2, 2, 5, 4);
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    // Three columns by two rows are six pixels. No ink turns into white, and the mask byte passes
    // through the conversion unchanged in front.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Bytes(r->data + 4 * i, r->data + 4 * i + 4), (Bytes{0x5A, 255, 255, 255})) << i;
    // The view is one-way for whole colours: RGB pixels can be read from a CMYK image but are
    // refused when written back.
    EXPECT_EQ(TmmPutRegion(r.get()), kTmmUnsupportedRegion);
    r->requested = 0x07;
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    EXPECT_EQ(Bytes(r->data, r->data + 6), (Bytes{255, 255, 255, 255, 255, 255}));
}

TEST_F(RegionTest, CmykViewsGoThroughRgb)
{
    TmmHandle h = TmmCreateImage(10, 10, 0, 0, 8, 0x8F);  // no ink: white
    ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 7)), h + 7);
    ASSERT_EQ(TmmFillRect(0x5A, 0, 0, 10, 10), kStatusOk);
    // 100 bytes hold 20 pixels of five native bytes. The HSB result needs four bytes a pixel, so
    // it takes up the first 80.
    TmmRegionLoan r(h, 100, kTmmViewHsb);
    r->requested = 0x8F;
    r->rect = R(0, 0, 5, 4);
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    // White in HSB is hue 0, saturation 0, brightness 255, with the mask in front.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Bytes(r->data + 4 * i, r->data + 4 * i + 4), (Bytes{0x5A, 0, 0, 255})) << i;
    r->data[0] = 0x11;  // the first pixel's mask changes; white stays white
    ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
    Bytes back(5);
    ASSERT_EQ(TmmSelectPlane(h), h);
    ASSERT_EQ(TmmReadMasked(back.data(), 0, 0, 1, 1, 0x8F), kStatusOk);
    // Unlike the plain RGB view, this view can be put back into CMYK. White returns as four zero
    // inks, and only the mask byte differs from before.
    EXPECT_EQ(back, (Bytes{0x11, 0, 0, 0, 0}));
}

TEST_F(RegionTest, CmykAsRgbInSeveralBands)
{
    Model m;
    TmmHandle h = MakeImage(30, 200, 0x8F, &m);
    TmmRegionLoan r(h, 6000 * 4, kTmmViewRgb);
    r->requested = 0x87;
    // A band holds at most 4096 pixels, so 4096 / 200 gives 20 whole rows and the 30 rows are read
    // as 20 and 10.
    r->rect = R(0, 0, 200, 30);  // 20 rows a band
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    Bytes expected = Expected(m, 0x8F, 0, 0, 30, 200);
    // Converting in place works front to back: output pixel n starts at byte 4n and its input at
    // 5n, so writing does not overtake reading. The resize then cuts off the unused tail.
    TmmRunCmykToRgb(6000, 5, expected.data(), 4, expected.data(), true);
    expected.resize(6000 * 4);
    EXPECT_EQ(Bytes(r->data, r->data + 6000 * 4), expected);
}

// ---------------------------------------------------------------- colour-space views

TEST_F(RegionTest, ViewsDeliverHsbAndLumaAndPutsLeaveTheBufferAlone)
{
    // Pixels (mask, red, green, blue) and their hand-computed views.
    const Bytes pixels = {9, 255, 0, 0, 8, 0, 255, 0, 7, 255, 0, 128, 6, 128, 128, 128, 5, 0, 0, 0};
    // Greys have hue and saturation 0, so (128, 128, 128) becomes (0, 0, 128). The mask bytes 9 to
    // 5 differ per pixel, which would show up a shift or a swap between pixels.
    const Bytes hsb = {9, 0, 255, 255, 8, 84, 255, 255, 7, 231, 255, 255, 6, 0, 0, 128, 5, 0, 0, 0};
    // Y = (2 (9798 r + 19235 g + 3736 b) + 32767) >> 16 and the chroma likewise, + 128.
    const Bytes luma = {9, 76, 255, 180, 8, 150, 69, 0, 7, 91, 221, 218, 6, 128, 128, 128, 5, 0, 128, 128};
    Model m;
    TmmHandle h = MakeImage(4, 8, 0x87, &m);
    // This second loan has no colour view. It writes the raw pixels and reads them back, so the
    // view's own conversion is not used to judge itself.
    TmmRegionLoan plain(h, 64, 0);
    plain->requested = 0x87;
    plain->rect = R(1, 2, 6, 3);
    plain->rows = 1;  // put moves the block it is given
    plain->columns = 5;
    std::copy(pixels.begin(), pixels.end(), plain->data);
    ASSERT_EQ(TmmPutRegion(plain.get()), kStatusOk);

    // HSB gives these pixels back exactly, luma and chroma within one unit.
    for (auto [view, expected, tolerance] :
         {std::tuple{kTmmViewHsb, hsb, 0}, std::tuple{kTmmViewLumaChroma, luma, 1}}) {
        // Written again for each view, because the luma put of a pass may move bytes by one unit
        // and would otherwise alter the next pass's input.
        std::copy(pixels.begin(), pixels.end(), plain->data);
        ASSERT_EQ(TmmPutRegion(plain.get()), kStatusOk);
        TmmRegionLoan r(h, 64, view);
        r->requested = 0x87;
        r->rect = R(1, 2, 6, 3);
        ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
        // For red the luma is (2 * 9798 * 255 + 32767) >> 16 = 5029747 >> 16 = 76, the second byte
        // of the expected luma pixels.
        ASSERT_EQ(Bytes(r->data, r->data + 20), expected) << int(view);
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
        // The conversion back to RGB happens in a copy, so the caller may go on editing the view
        // values and put them again.
        EXPECT_EQ(Bytes(r->data, r->data + 20), expected) << "the put keeps the caller's bytes";
        ASSERT_EQ(TmmGetRegion(plain.get()), kStatusOk);
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR(plain->data[i], pixels[i], tolerance) << int(view) << " byte " << i;
    }
}

TEST_F(RegionTest, GreyViewsGrowInPlaceAndShrinkBack)
{
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x81, &m);
    for (auto view : {kTmmViewHsb, kTmmViewLumaChroma}) {
        // Computed inside the loop because the previous pass changed a pixel of the model.
        const Bytes grey = Expected(m, 0x81, 1, 1, 1, 3);  // (mask, v) pairs
        // Exactly three pixels of mask plus three view bytes. The image supplies two bytes a
        // pixel, which are spread out within the same buffer, so the size has to be planned for
        // the view and not for the stored channels.
        TmmRegionLoan r(h, 12, view);
        r->requested = 0x81;
        r->rect = R(1, 1, 4, 2);
        ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk) << "three pixels of 2 + 2 bytes fit 12";
        Bytes expected;
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t mask = grey[2 * i], v = grey[2 * i + 1];
            // A grey value lands in the brightness byte of HSB but in the luma byte of the other
            // view. The two chroma bytes are 0 here, not the neutral 128 that an RGB image gives.
            if (view == kTmmViewHsb)
                expected.insert(expected.end(), {mask, 0, 0, v});
            else
                expected.insert(expected.end(), {mask, v, 0, 0});
        }
        EXPECT_EQ(Bytes(r->data, r->data + 12), expected);
        // Change the brightness or luma of the middle pixel and write it back.
        r->data[view == kTmmViewHsb ? 7 : 5] = 33;
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
        // Only the grey value returns to the image: block pixel 1 of a rectangle starting at
        // column 1 is column 2 of row 1.
        m.at(0, 1, 2) = 33;
        ExpectImageIs(h, m, "grey view");
        // The same block does not fit 11 bytes.
        TmmRegionLoan small(h, 11, view);
        small->requested = 0x81;
        small->rect = R(1, 1, 4, 2);
        EXPECT_EQ(TmmGetRegion(small.get()), kTmmRegionTooLarge);
    }
}

TEST_F(RegionTest, ViewPutWithoutMemoryForItsCopy)
{
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x87, &m);
    TmmRegionLoan r(h, 64, kTmmViewHsb);
    r->requested = 0x87;
    r->rect = R(0, 0, 2, 2);
    ASSERT_EQ(TmmGetRegion(r.get()), kStatusOk);
    // Armed after the get, so the allocation that fails is the one for the put's working copy.
    BlockFailAfter(1);
    EXPECT_EQ(TmmPutRegion(r.get()), kStatusNoMemory);
    EXPECT_EQ(r->status, kStatusNoMemory);
    BlockFailAfter(0);
    // The copy is obtained before any plane is written, so a put that runs out of memory leaves
    // the image as it was.
    ExpectImageIs(h, m, "nothing written");
}

// ---------------------------------------------------------------- blending

struct BlendCase {
    const char* name;
    std::uint8_t request;
    bool soft;
    std::uint8_t imageMask;   // the image's mask byte before
    Bytes image;              // the image's channel bytes before (one pixel)
    Bytes buffer;             // the buffer's pixel
    Bytes expectedImage;      // (mask, channels) of the image after
    Bytes expectedBuffer;     // the buffer after
};

TEST_F(RegionTest, BlendingPutsWeighByTheDecidingMask)
{
    // w(m) = m + 1 for m > 0; channel = (old (256 - w) + new w) >> 8.
    const std::vector<BlendCase> cases = {
        {"own mask 0 keeps the image", 0x87, true, 77, {10, 20, 30}, {0, 250, 240, 230}, {0, 10, 20, 30},
         {0, 250, 240, 230}},
        {"own mask 255 takes the buffer", 0x87, true, 77, {10, 20, 30}, {255, 250, 240, 230},
         {255, 250, 240, 230}, {255, 250, 240, 230}},
        {"own mask 1 weighs 2", 0x87, true, 77, {10, 20, 30}, {1, 250, 240, 230}, {1, 11, 21, 31},
         {1, 250, 240, 230}},
        {"own mask 128 weighs 129", 0x87, true, 0, {10, 20, 30}, {128, 250, 240, 230}, {128, 130, 130, 130},
         {128, 250, 240, 230}},
        {"own mask 254 weighs 255", 0x87, true, 0, {10, 20, 30}, {254, 250, 240, 230}, {254, 249, 239, 229},
         {254, 250, 240, 230}},
        {"the image's mask decides without the mask bit", 0x07, true, 128, {10, 20, 30}, {250, 240, 230},
         {128, 130, 130, 130}, {250, 240, 230}},
        {"hard below 128 keeps the image", 0x87, false, 0, {10, 20, 30}, {127, 250, 240, 230}, {127, 10, 20, 30},
         {127, 250, 240, 230}},
        {"hard at 128 takes the buffer", 0x07, false, 128, {10, 20, 30}, {250, 240, 230}, {128, 250, 240, 230},
         {250, 240, 230}},
        {"the mask alone adds to the old one", 0x80, true, 0x0F, {10, 20, 30}, {0xF0}, {0xFF, 10, 20, 30},
         {0xFF}},
        {"one channel by the image's mask", 0x02, true, 128, {10, 20, 30}, {250}, {128, 10, 135, 30}, {250}},
        {"one channel ignores hard blending", 0x02, false, 127, {10, 20, 30}, {250}, {127, 10, 135, 30}, {250}},
        {"a pair by its own mask", 0x84, true, 3, {10, 20, 30}, {128, 250}, {128, 10, 20, 140}, {128, 140}},
    };
    // Worked through for mask 128, weight 129: (10 * 127 + 250 * 129) >> 8 = 33520 >> 8 = 130. A
    // mask in the request decides with the buffer's byte; without it the image's own mask decides.
    // The mask alone is added instead: 0x0F + 0xF0 = 0xFF.
    for (const BlendCase& c : cases) {
        TmmSetMaskCompositing(c.soft ? 1 : 0);
        TmmHandle h = TmmCreateImage(3, 3, 0, 0, 8, 0x87);
        ASSERT_GT(h, 0);
        ASSERT_EQ(TmmSelectPlane(h), h);
        const Bytes before = {c.imageMask, c.image[0], c.image[1], c.image[2]};
        // Top 1, left 2 is the same pixel as R(2, 1, 3, 2) below. The bytes go in mask first, like
        // region pixels.
        ASSERT_EQ(TmmWriteMasked(before.data(), 1, 2, 1, 1, 0x87), kStatusOk);
        TmmRegionLoan r(h, 16, kTmmViewRgb | kTmmModeBlend);
        r->requested = c.request;
        r->rect = R(2, 1, 3, 2);
        r->rows = r->columns = 1;
        std::copy(c.buffer.begin(), c.buffer.end(), r->data);
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk) << c.name;
        Bytes after(4);
        ASSERT_EQ(TmmSelectPlane(h), h);
        ASSERT_EQ(TmmReadMasked(after.data(), 1, 2, 1, 1, 0x87), kStatusOk);
        EXPECT_EQ(after, c.expectedImage) << c.name;
        // Some puts blend inside the caller's buffer: after a lone mask or a pair it holds the
        // blended result, 250 becoming 140 in the pair case. The full RGB and the one-channel
        // cases leave it untouched, so a caller should not count on either for all requests.
        EXPECT_EQ(Bytes(r->data, r->data + c.buffer.size()), c.expectedBuffer) << c.name;
        // The name is used again in the next pass, but the buffer is returned here explicitly,
        // before its image is deleted.
        r.reset();
        TmmDeleteImage(h);
    }
    TmmSetMaskCompositing(1);
}

TEST_F(RegionTest, BlendingCoversEveryBandOfATallBlock)
{
    // 100 columns make bands of 40 rows; 50 rows take two of them.
    for (std::uint8_t request : {0x80, 0x87, 0x81}) {
        TmmHandle h = TmmCreateImage(60, 120, 0, 0, 8, 0x87);
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 7)), h + 7);
        ASSERT_EQ(TmmFillRect(0x0F, 0, 0, 60, 120), kStatusOk);
        const int p = std::popcount(request);
        // At most 100 * 50 * 4 = 20000 bytes, for the mask with three channels.
        TmmRegionLoan r(h, 100 * 50 * p, kTmmModeBlend | 1);
        r->requested = request;
        r->rect = R(10, 5, 110, 55);
        r->rows = 50;
        r->columns = 100;
        for (int i = 0; i < 5000; ++i) {
            // Each request in the loop contains bit 7, so the first byte of a pixel is its mask.
            // The remaining p - 1 bytes are colour; for 0x80 there are none.
            r->data[i * p] = 0xF0;
            for (int k = 1; k < p; ++k)
                r->data[i * p + k] = 200;
        }
        ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk) << int(request);
        Bytes mask(60 * 120);
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 7)), h + 7);
        ASSERT_EQ(TmmReadRect(mask.data(), 0, 0, 60, 120), kStatusOk);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                const bool inside = y >= 5 && y < 55 && x >= 10 && x < 110;
                // A lone mask is added to the old one, 0x0F + 0xF0 = 0xFF, while a mask that comes
                // with colour replaces it by 0xF0.
                const std::uint8_t want = !inside ? 0x0F : request == 0x80 ? 0xFF : 0xF0;
                ASSERT_EQ(mask[y * 120 + x], want) << int(request) << " at " << x << "," << y;
            }
        if (request != 0x80) {
            // Channel 0 blended by weight 0xF1 from 0 towards 200.
            Bytes red(60 * 120);
            ASSERT_EQ(TmmSelectPlane(h), h);
            ASSERT_EQ(TmmReadRect(red.data(), 0, 0, 60, 120), kStatusOk);
            // Row 54, column 109 is the last pixel of the block and lies in the second band, which
            // begins at row 5 + 40 = 45. Its value is 200 * 241 >> 8 = 188; the row below is
            // outside and stays 0.
            EXPECT_EQ(red[54 * 120 + 109], (200 * 0xF1) >> 8);
            EXPECT_EQ(red[55 * 120 + 109], 0);
        }
        r.reset();
        TmmDeleteImage(h);
    }
}

TEST_F(RegionTest, BlendBitWithoutAMaskPlaneWritesPlainly)
{
    Model m;
    TmmHandle h = MakeImage(5, 5, 0x07, &m);
    // The blend bit is set, but the image has planes 0 to 2 and no mask. With nothing to weigh by,
    // the put must store the buffer's bytes unchanged.
    TmmRegionLoan r(h, 64, kTmmModeBlend | 1);
    r->requested = 0x07;
    r->rect = R(1, 1, 3, 2);
    r->rows = 1;
    r->columns = 2;
    const Bytes fresh = {1, 2, 3, 4, 5, 6};
    std::copy(fresh.begin(), fresh.end(), r->data);
    ASSERT_EQ(TmmPutRegion(r.get()), kStatusOk);
    for (int k = 0; k < 3; ++k) {
        // The buffer holds whole pixels one after the other, so the second pixel's channels start
        // at byte 3.
        m.at(k, 1, 1) = fresh[k];
        m.at(k, 1, 2) = fresh[3 + k];
    }
    ExpectImageIs(h, m, "plain");
}

TEST_F(RegionTest, MaskWeightTable)
{
    const std::uint16_t* w = TmmGetMaskWeights();
    // Zero stays zero and the other masks map to mask + 1, so the two ends are exact: weight 0
    // keeps the old byte and 256 gives (new * 256) >> 8 = new. 256 is also the reason for 16-bit
    // entries.
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[128], 129);
    EXPECT_EQ(w[255], 256);
}

// ---------------------------------------------------------------- the loan

Status BorrowAndFail(TmmHandle h, int failAt)
{
    // Leaves at three depths: with one buffer lent, with two lent, and after success. There is no
    // explicit free, so the destructors alone must bring the count back to 0.
    TmmRegionLoan r(h, 1000, 1);
    if (!r)
        return kStatusNoMemory;
    if (failAt == 0)
        return -1;
    TmmRegionLoan second(h, 1000, 1);
    if (failAt == 1)
        return -2;
    return kStatusOk;
}

TEST_F(RegionTest, TheLoanReturnsTheBufferOnEveryPath)
{
    Model m;
    TmmHandle h = MakeImage(4, 4, 0x07, &m);
    for (int failAt : {0, 1, 2}) {
        // Checks that the function really left by the intended path: -1 for 0, -2 for 1 and 0 for
        // 2.
        EXPECT_EQ(BorrowAndFail(h, failAt), failAt == 2 ? 0 : -1 - failAt) << failAt;
        EXPECT_EQ(TmmRegionsInUse(), 0) << failAt;
    }
    TmmRegionLoan a(h, 100, 1);
    TmmRegionLoan b(std::move(a));
    // A move leaves the source empty and the count at 1, so the buffer has one owner and is
    // returned once.
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_EQ(TmmRegionsInUse(), 1);
    TmmRegionLoan c;
    // A loan without a buffer reports lack of memory, so callers can return status() directly when
    // borrowing failed.
    EXPECT_EQ(c.status(), kStatusNoMemory);
    c = std::move(b);
    EXPECT_EQ(TmmRegionsInUse(), 1);
    // release() gives up ownership without returning the buffer, hence the count stays at 1 until
    // another loan adopts the raw descriptor and ends.
    TmmRegionDesc* raw = c.release();
    EXPECT_EQ(TmmRegionsInUse(), 1);
    { TmmRegionLoan adopt(raw); }
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

// ---------------------------------------------------------------- block iterator

struct Visit {
    std::vector<TmmBlockRect> blocks;
    // Number of blocks after which the callback asks the walk to stop; 0 lets it run to the end.
    int stopAfter = 0;
    // XORed into each byte of the block when not 0, in which case bytesPerPixel must be set too:
    // with 0 the byte count is 0 and nothing changes.
    std::uint8_t xorWith = 0;
    int bytesPerPixel = 0;
};

// Callback for TmmForEachBlock. It notes the block, optionally changes its bytes in place, and
// returns non-zero to end the walk.
int Record(std::uint8_t* data, const TmmBlockRect& block, void* user)
{
    auto* v = static_cast<Visit*>(user);
    v->blocks.push_back(block);
    if (v->xorWith) {
        // Treats the block as tightly packed over its full reported size. That holds for tiles
        // reaching past the image edge as well, since those are lent whole.
        const std::size_t n = static_cast<std::size_t>(block.right - block.left) * (block.bottom - block.top) *
                              v->bytesPerPixel;
        for (std::size_t i = 0; i < n; ++i)
            data[i] ^= v->xorWith;
    }
    return v->stopAfter && static_cast<int>(v->blocks.size()) >= v->stopAfter;
}

TEST_F(RegionTest, DirectBlocksAreWholeTilesLentInPlace)
{
    Model m;
    TmmHandle h = MakeImage(300, 300, 0x07, &m);
    Visit v;
    // The image description gives columns before rows, the reverse of MakeImage. A 10 x 10
    // rectangle still yields its full 128 x 128 tile, so a callback has to clip for itself if it
    // must stay inside the rectangle.
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(10, 10, 20, 20), false, 1, 0x07, Record, &v), 0);
    ASSERT_EQ(v.blocks.size(), 1u);
    EXPECT_EQ(v.blocks[0], (TmmBlockRect{0, 0, 128, 128}));

    v = Visit{};
    // Columns -5 to 399 shrink to the image's 0 to 299, which touch three tiles across; rows 120
    // to 139 straddle row 128 and touch two. The tiles come left to right, then downwards.
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(-5, 120, 400, 140), false, 1, 0x07, Record, &v), 0);
    const std::vector<TmmBlockRect> row = {{0, 0, 128, 128}, {128, 0, 256, 128}, {256, 0, 384, 128},
                                           {0, 128, 128, 256}, {128, 128, 256, 256}, {256, 128, 384, 256}};
    EXPECT_EQ(v.blocks, row) << "clipped to the image, tiles not clipped";

    // In place, with write back: every byte of the tile changes.
    v = Visit{};
    v.xorWith = 0xFF;
    v.bytesPerPixel = 3;
    // The rectangle is a single pixel, yet the callback inverts the whole tile and all of it is
    // kept. The model is therefore changed over 128 x 128 pixels.
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 1, 1), true, 0, 0x07, Record, &v), 0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                m.at(k, y, x) ^= 0xFF;
    ExpectImageIs(h, m, "tile written in place");

    v = Visit{};
    v.stopAfter = 2;
    // The callback's non-zero value becomes the result of the walk, here after 2 of the 3 x 3
    // tiles.
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 300, 300), false, 1, 0x07, Record, &v), 1);
    EXPECT_EQ(v.blocks.size(), 2u);
}

TEST_F(RegionTest, RegionBlocksVisitEveryPixelOnce)
{
    Model m;
    TmmHandle h = MakeImage(300, 300, 0x87, &m);
    Visit v;
    v.xorWith = 0x5A;
    v.bytesPerPixel = 4;
    // The mask bit takes region mode: 4 x 32 x 128 bytes a block.
    ASSERT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(100, 20, 290, 100), true, 1, 0x87, Record, &v), 0);
    // Blocks follow a fixed grid of 128 columns by 32 rows. The first starts at the rectangle's
    // corner and ends at the next grid lines, 128 and 32.
    EXPECT_EQ(v.blocks.front(), (TmmBlockRect{100, 20, 128, 32}));
    EXPECT_EQ(v.blocks.back(), (TmmBlockRect{256, 96, 300, 128})) << "cut at the image, not the rectangle";
    std::vector<int> count(300 * 300, 0);
    // Counts visits per pixel from the reported blocks, so an overlap shows as 2 and a gap as 0.
    for (const TmmBlockRect& b : v.blocks)
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                ++count[y * 300 + x];
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool inRect = x >= 100 && x < 290 && y >= 20 && y < 100;
            if (inRect) {
                ASSERT_EQ(count[y * 300 + x], 1) << x << "," << y;
            }
            // Blocks may reach beyond the rectangle, here to column 299 and row 127. The model
            // therefore changes wherever a block went, and with each of the four channels, the
            // mask included.
            if (count[y * 300 + x])
                for (int k : {7, 0, 1, 2})
                    m.at(k, y, x) ^= 0x5A;
        }
    ExpectImageIs(h, m, "region blocks written back");
    EXPECT_EQ(TmmRegionsInUse(), 0);

    // Stopping, and a read that fails, both return the buffer.
    v = Visit{};
    v.stopAfter = 1;
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 300, 300), false, 1, 0x80, Record, &v), 1);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    v = Visit{};
    // Plane 6 does not exist, so the first read fails. The error is returned before the callback
    // has run, as the empty block list confirms.
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 300, 300), false, 1, 0x40, Record, &v),
              kTmmUnsupportedRegion);
    EXPECT_TRUE(v.blocks.empty());
    EXPECT_EQ(TmmRegionsInUse(), 0);
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 300, 300), false, 1, 0x00, Record, &v),
              kTmmUnsupportedRegion)
        << "an empty channel mask";
    EXPECT_EQ(TmmForEachBlock({2040, 300, 300, 24}, R(0, 0, 3, 3), false, 1, 0x87, Record, &v), kTmmBadHandle);
    // All five lent: no buffer for the walk.
    std::vector<TmmRegionLoan> all;
    // The loans live in a vector, which moves them as it grows; each keeps its buffer through
    // that. They are returned when the test ends, before the leak check.
    for (int i = 0; i < 5; ++i)
        all.emplace_back(h, 16, 1);
    EXPECT_EQ(TmmForEachBlock({h, 300, 300, 24}, R(0, 0, 3, 3), false, 1, 0x87, Record, &v), kTmmLockFailed);
}

TEST_F(RegionTest, OneBitBlocksKeepThePartlyCoveredFirstByte)
{
    Model m;
    TmmHandle h = MakeImage(4, 2100, 0x81, &m, 1);  // 263 bytes: two tiles across
    struct Case {
        Rect16 rect;
        std::vector<TmmBlockRect> blocks;
    };
    const Case cases[] = {
        // Pixels 2045..2049 lie in bytes 255 and 256: both tiles.
        {R(2045, 0, 2050, 2), {{0, 0, 256, 192}, {256, 0, 512, 192}}},
        {R(2040, 0, 2048, 2), {{0, 0, 256, 192}}},
        {R(2047, 0, 2049, 2), {{0, 0, 256, 192}, {256, 0, 512, 192}}},
    };
    for (const Case& c : cases) {
        Visit v;
        // In direct mode the blocks of a 1-bit image are counted in bytes across, not pixels. A
        // tile of 256 bytes covers pixels 0 to 2047, so a rectangle ending at 2048 stays in one
        // tile and pixel 2048 needs the second.
        EXPECT_EQ(TmmForEachBlock({h, 2100, 4, 1}, c.rect, false, 0, 0x01, Record, &v), 0);
        EXPECT_EQ(v.blocks, c.blocks) << c.rect.left << ".." << c.rect.right;
    }
    // Region mode stays in pixels: its buffer holds unpacked (mask, pixel) pairs.
    struct Seen {
        std::vector<TmmBlockRect> blocks;
        std::vector<Bytes> data;
    } seen;
    // The bytes are copied because the data pointer belongs to the walk's own buffer, which is
    // given back when the walk is over. The factor 2 is the mask and pixel byte of each pair.
    auto keep = [](std::uint8_t* data, const TmmBlockRect& b, void* user) -> int {
        auto* s = static_cast<Seen*>(user);
        s->blocks.push_back(b);
        s->data.push_back(Bytes(data, data + (b.right - b.left) * (b.bottom - b.top) * 2));
        return 0;
    };
    ASSERT_EQ(TmmForEachBlock({h, 2100, 4, 1}, R(3, 0, 13, 1), false, 0, 0x81, keep, &seen), 0);
    ASSERT_EQ(seen.blocks.size(), 1u);
    // The block begins at pixel 3, the rectangle's left, and runs on to the grid line at 256. Its
    // bottom is the image's fourth row, although the rectangle is one row high.
    EXPECT_EQ(seen.blocks[0], (TmmBlockRect{3, 0, 256, 4}));
    // 256 - 3 = 253 pixels in each of the four rows, unpacked to one byte per channel.
    EXPECT_EQ(seen.data[0], Expected(m, 0x81, 0, 3, 4, 253));
}

TEST_F(RegionTest, TilesAtTheEdgeOfTheLargestImage)
{
    TmmHandle h = TmmCreateImage(1, 32767, 7, 0, 8, 0x01);
    ASSERT_GT(h, 0);
    Visit v;
    EXPECT_EQ(TmmForEachBlock({h, 32767, 1, 8}, R(32700, 0, 32767, 1), false, 0, 0x01, Record, &v), 0);
    ASSERT_EQ(v.blocks.size(), 1u);
    // 32700 / 256 = 127, so the tile starts at 127 * 256 = 32512 and ends at 32768. That edge is
    // one more than a signed 16-bit value holds, so block rectangles need a wider range than
    // Rect16.
    EXPECT_EQ(v.blocks[0], (TmmBlockRect{32512, 0, 32768, 192}));
    v = Visit{};
    // With mode 2 the same channel goes through a region buffer instead of the tile: the block
    // starts at the rectangle's left and is cut at the image's size, 32767 by 1.
    EXPECT_EQ(TmmForEachBlock({h, 32767, 1, 8}, R(32700, 0, 32767, 1), false, 2, 0x01, Record, &v), 0);
    ASSERT_EQ(v.blocks.size(), 1u);
    EXPECT_EQ(v.blocks[0], (TmmBlockRect{32700, 0, 32767, 1}));
}

}  // namespace

}  // namespace region_buffers_test
