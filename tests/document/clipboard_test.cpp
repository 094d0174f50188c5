/*
 * Tests the way of an image from the view's copy buffer to the system clipboard as a packed
 * bitmap, and back. The fixture puts fake functions into the document engine's clipboard ports;
 * they share one global record that counts calls and keeps the bytes handed over, so a copy
 * followed by a paste runs through the same vector. Pixels live in the plane store behind the
 * buffer's handle, so an image must be released before its buffer is overwritten, and each test
 * ends by checking that no planes are left in use. Besides round trips, the tests cover lack of
 * memory, malformed bitmaps, opacity, palettes and the temporary image record.
 */
#include "document/clipboard.h"

#include "floating_fixture.h"

#include <cstring>
#include <vector>

#include "platform/dib.h"
#include "tests/support/allocation_limit.h"

namespace clipboard_test {

namespace {

// The view's copy buffer and the system clipboard, as plain fakes.
struct ClipFakes {
    // A storeHandle above 0 means that the buffer holds pixels in the store and must be freed.
    CopyBuffer copy{};
    int releases = 0;
    bool opens = true;
    int opened = 0;
    int emptied = 0;
    int closed = 0;
    bool hasDib = false;
    // Lets hasDib stay true while reading the bitmap fails.
    bool dibFails = false;
    std::vector<std::byte> dib;
    int setCalls = 0;
};
// Global because the fakes are free functions with no argument to carry their state.
ClipFakes f;

CopyBuffer* FakeCopy() { return &f.copy; }
// Counts the call even when nothing is held. Zeroing the handle keeps a second release, or
// TearDown, from freeing the same pixels again.
void FakeRelease()
{
    ++f.releases;
    if (f.copy.buffer.storeHandle > 0)
        ImgBufFree(&f.copy.buffer, false, 0);
    f.copy.buffer.storeHandle = 0;
}
bool FakeOpen()
{
    ++f.opened;
    return f.opens;
}
// Drops the bytes and the flag together, so a copy that empties the clipboard and then offers
// nothing shows up as hasDib being false.
void FakeEmpty()
{
    ++f.emptied;
    f.dib.clear();
    f.hasDib = false;
}
int FakeClose()
{
    ++f.closed;
    return 1;
}
bool FakeHasDib() { return f.hasDib; }
// Copies the bytes out and keeps its own, so the same bitmap can be pasted repeatedly.
Status FakeGetDib(std::vector<std::byte>* out)
{
    if (f.dibFails)
        return kStatusFileError;
    *out = f.dib;
    return kStatusOk;
}
bool FakeSetDib(std::vector<std::byte> packed)
{
    ++f.setCalls;
    f.dib = std::move(packed);
    f.hasDib = true;
    return true;
}
// Turns every value i into 255 - i, so a palette entry shows whether it went through the lookup.
void FakeLookup(std::uint8_t table[256])
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
}
// A grey ramp: entry 10 is grey 10, and comes out as 245 once the lookup has been applied.
void FakeDisplayPalette(std::uint8_t entries[kClipDisplayPaletteEntries][3])
{
    for (int i = 0; i < kClipDisplayPaletteEntries; ++i)
        entries[i][0] = entries[i][1] = entries[i][2] = static_cast<std::uint8_t>(i);
}

class ClipboardTest : public FloatingTest {
protected:
    void SetUp() override
    {
        FloatingTest::SetUp();
        // The record outlives a test, so its counts and flags start afresh here.
        f = ClipFakes{};
        ClipboardPorts& h = DocumentEngine().clipboard;
        h = {};
        h.copyBuffer = FakeCopy;
        h.releaseCopyBuffer = FakeRelease;
        h.open = FakeOpen;
        h.empty = FakeEmpty;
        h.close = FakeClose;
        h.hasDib = FakeHasDib;
        h.getDib = FakeGetDib;
        h.setDib = FakeSetDib;
        h.displayLookup = FakeLookup;
        h.displayPalette = FakeDisplayPalette;
    }
    void TearDown() override
    {
        // The pixels must go before the plane count below can be zero, and before the base fixture
        // is torn down.
        if (f.copy.buffer.storeHandle > 0)
            ImgBufFree(&f.copy.buffer, false, 0);
        DocumentEngine().clipboard = {};
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
        FloatingTest::TearDown();
    }

    // The copy buffer takes a patterned image of its own.
    void FillCopy(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h)
    {
        ImageBuffer& b = f.copy.buffer;
        // This forgets any handle already held without freeing it, so call FakeRelease first when
        // the buffer has an image. The allocation below needs the size and depth set beforehand. A
        // failed assertion leaves only this helper, not the test that called it.
        b = ImageBuffer{};
        b.depth = depth;
        b.imageType = type;
        b.width = w;
        b.height = h;
        b.resolutionX = b.resolutionY = 72;
        ASSERT_GT(ImgBufAlloc(&b, false, 0), 0);
        Paint(b);
    }
};

TEST_F(ClipboardTest, CopyThenPasteGivesBackEveryPixelOfEachKind)
{
    struct Case {
        const char* name;
        std::int16_t depth, type;
    } cases[] = {{"rgb", 24, kImageTypeRgb}, {"grey", 8, kImageTypeGrey}, {"indexed", 8, kImageTypeIndexed}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Bitmap rows are padded to four bytes, and a width of 13 makes that matter: 39 bytes
        // become 40 at 24 bits, and 13 become 16 at 8 bits. A wrong row length would shift the
        // pixels.
        FillCopy(k.depth, k.type, 13, 7);
        for (int i = 0; i < 256; ++i) {
            // Each channel has its own ramp, so entry 10 is (10, 245, 5) and the check of its
            // green further down would notice swapped channels.
            f.copy.palette[i][0] = static_cast<std::uint8_t>(i);
            f.copy.palette[i][1] = static_cast<std::uint8_t>(255 - i);
            f.copy.palette[i][2] = static_cast<std::uint8_t>(i / 2);
        }
        f.copy.hasPalette = k.type == kImageTypeIndexed;
        f.copy.colourCount = 256;
        // Taken before the paste, which replaces the buffer's image.
        const std::vector<std::uint8_t> pixels = Pixels(f.copy.buffer);
        EXPECT_EQ(CopyImageToClipboard(), 1);
        EXPECT_EQ(f.emptied, 1);
        ASSERT_EQ(f.setCalls, 1);
        DibView view;
        ASSERT_EQ(DibParse(f.dib, view), kStatusOk);
        EXPECT_EQ(view.width, 13);
        EXPECT_EQ(view.bitCount, k.depth);

        const int releasesBefore = f.releases;
        ASSERT_EQ(PasteImageFromClipboard(), kStatusOk);
        EXPECT_EQ(f.releases, releasesBefore + 1) << "the old content is released first";
        EXPECT_EQ(f.copy.buffer.depth, k.depth);
        EXPECT_EQ(f.copy.buffer.imageType, k.type);
        // A bitmap header stores pixels per metre, so 72 per inch travels as 2835 and has to come
        // back to exactly 72.
        EXPECT_EQ(f.copy.buffer.resolutionX, 72);
        EXPECT_EQ(Pixels(f.copy.buffer), pixels);
        EXPECT_EQ(f.copy.hasPalette, k.type == kImageTypeIndexed);
        if (k.type == kImageTypeIndexed) {
            EXPECT_EQ(f.copy.palette[10][1], 245);
        }
        // Release first: the assignment below would drop the handle and leave its planes in use.
        FakeRelease();
        f = ClipFakes{};
    }
}

TEST_F(ClipboardTest, ManyPastesDoNotRunOutOfReservations)
{
    FillCopy(24, kImageTypeRgb, 2, 2);
    ASSERT_EQ(CopyImageToClipboard(), 1);
    // Goes 20 past the number of reservations, so a paste that kept one each time would fail
    // before the loop ends.
    for (int i = 0; i < kImgBufReservations + 20; ++i)
        ASSERT_EQ(PasteImageFromClipboard(), kStatusOk) << i;
    EXPECT_EQ(f.releases, kImgBufReservations + 20);
}

// A copy too large for the memory left must not end the program: the
// clipboard is emptied and given nothing.
TEST_F(ClipboardTest, ACopyWithoutMemoryForItsBitmapLeavesTheClipboardEmpty)
{
    FillCopy(24, kImageTypeRgb, 300, 200);
    {
        // The bitmap needs 300 * 200 * 3 = 180000 bytes for its rows alone, well over this limit.
        // The limit ends with the block, so the copy after it succeeds.
        AllocationLimit limit(64 * 1024);
        EXPECT_TRUE(ImageToPackedDib().empty());
        // Still 1, because the clipboard was opened and emptied; the missing bitmap shows only in
        // setCalls and hasDib.
        EXPECT_EQ(CopyImageToClipboard(), 1);
        EXPECT_TRUE(AllocationLimitHit());
    }
    EXPECT_EQ(f.setCalls, 0);
    EXPECT_FALSE(f.hasDib);
    ASSERT_EQ(CopyImageToClipboard(), 1);
    EXPECT_EQ(f.setCalls, 1);
}

// A pasted bitmap whose rows find no memory answers the store's status and
// leaves the copy buffer and the store as they were.
TEST_F(ClipboardTest, APasteWithoutMemoryForItsRowsAnswersNoMemory)
{
    FillCopy(24, kImageTypeRgb, 3000, 2);
    ASSERT_EQ(CopyImageToClipboard(), 1);
    // The wide bitmap stays on the clipboard while the buffer gets a small grey image, whose
    // handle then shows whether the failed paste touched it.
    FakeRelease();
    FillCopy(8, kImageTypeGrey, 3, 3);
    const TmmHandle held = f.copy.buffer.storeHandle;
    const int planes = TmmGetInfo()[kTmmInfoPlanesInUse];
    Status status;
    bool refused = false;
    {
        // Room for the bitmap's own copy, not for a row of 3000 pixels.
        AllocationLimit limit(f.dib.size() + 4096);
        status = PasteImageFromClipboard();
        refused = AllocationLimitHit();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(status, kStatusNoMemory);
    EXPECT_EQ(f.copy.buffer.storeHandle, held);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], planes);
    // The same bytes paste once memory is back, so the failure left nothing behind that blocks a
    // later try.
    EXPECT_EQ(PasteImageFromClipboard(), kStatusOk);
    EXPECT_EQ(f.copy.buffer.width, 3000);
}

// A 1-bit copy goes out as a two-colour bitmap whose set bits are white,
// row for row, the bits past the width clear.
TEST_F(ClipboardTest, OneBitCopiesGoOutAsBlackAndWhiteBitmaps)
{
    ImageBuffer& b = f.copy.buffer;
    b = ImageBuffer{};
    b.depth = 1;
    b.imageType = kImageTypeBitmap;
    b.width = 13;
    b.height = 3;
    b.resolutionX = b.resolutionY = 72;
    ASSERT_GT(ImgBufAlloc(&b, false, 0), 0);
    // Thirteen pixels fill one byte and five bits of the next, leaving three spare bits; the first
    // row has them set on purpose.
    const std::uint8_t rows[3][2] = {{0xF0, 0xFF}, {0x81, 0x08}, {0x00, 0x00}};
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    // The store takes a 1-bit image's pixels a byte each, 255 for a set bit.
    for (int y = 0; y < 3; ++y) {
        std::uint8_t pixels[13];
        // The highest bit is the leftmost pixel: x = 12 in the second row reads 0x08 shifted right
        // by 3, a set bit, and gives 255.
        for (int x = 0; x < 13; ++x)
            pixels[x] = ((rows[y][x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
        ASSERT_EQ(TmmWriteRect(pixels, static_cast<std::uint16_t>(y), 0, 1, 13), kStatusOk);
    }
    ASSERT_EQ(CopyImageToClipboard(), 1);
    ASSERT_EQ(f.setCalls, 1);
    DibView view;
    ASSERT_EQ(DibParse(f.dib, view), kStatusOk);
    EXPECT_EQ(view.bitCount, 1);
    EXPECT_EQ(view.width, 13);
    EXPECT_EQ(view.height, 3);
    for (int y = 0; y < 3; ++y) {
        std::uint32_t row[13];
        DibDecodeRow(view, y, 0, 13, row);
        for (int x = 0; x < 13; ++x) {
            const bool set = (rows[y][x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(row[x] & 0xFFFFFF, set ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    }
    // The first row, stored last, had its spare bits set in the image.
    EXPECT_EQ(view.bits[2 * view.rowBytes + 1], 0xF8);
}

TEST_F(ClipboardTest, CmykCopiesGoOutAsRgb)
{
    FillCopy(32, kImageTypeCmyk, 4, 2);
    Fill(f.copy.buffer, Rect16{0, 0, 4, 2}, 0);  // no ink: white
    const std::vector<std::byte> packed = ImageToPackedDib();
    DibView view;
    ASSERT_EQ(DibParse(packed, view), kStatusOk);
    // The 32 bits of the four inks are converted, not passed on as a 32-bit bitmap.
    EXPECT_EQ(view.bitCount, 24);
    std::uint32_t row[4];
    DibDecodeRow(view, 0, 0, 4, row);
    EXPECT_EQ(row[0] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ClipboardTest, PastingWithoutABitmapLeavesTheCopyBufferAlone)
{
    FillCopy(8, kImageTypeGrey, 3, 3);
    const TmmHandle held = f.copy.buffer.storeHandle;
    // Having no bitmap to paste is not an error: the answer is ok, nothing is released, and the
    // clipboard is still closed.
    EXPECT_EQ(PasteImageFromClipboard(), kStatusOk);  // only text on the clipboard
    EXPECT_EQ(f.copy.buffer.storeHandle, held);
    EXPECT_EQ(f.releases, 0);
    EXPECT_EQ(f.closed, 1);
    f.hasDib = true;
    f.dibFails = true;
    // The fake fails with kStatusFileError, yet the paste answers kStatusNoMemory: the port's own
    // status is not passed on.
    EXPECT_EQ(PasteImageFromClipboard(), kStatusNoMemory);
    EXPECT_EQ(f.copy.buffer.storeHandle, held);
    EXPECT_EQ(ImageRecordCount(), 0) << "the scratch record is freed";
}

TEST_F(ClipboardTest, MalformedBitmapsAreRefusedWithoutTouchingTheCopyBuffer)
{
    FillCopy(24, kImageTypeRgb, 5, 4);
    const TmmHandle held = f.copy.buffer.storeHandle;
    const std::vector<std::byte> good = ImageToPackedDib();
    const int planes = TmmGetInfo()[kTmmInfoPlanesInUse];
    std::vector<std::vector<std::byte>> bad;
    bad.emplace_back(good.begin(), good.begin() + 30);   // truncated header
    bad.emplace_back(good.begin(), good.end() - 1);      // truncated rows
    bad.push_back(good);
    // Byte 8 is the low byte of the height, which goes from 4 to 255. At 16 bytes a row that asks
    // for 4080 bytes where 64 are present. Byte 16, changed below, starts the compression field.
    bad.back()[8] = std::byte{0xFF};                      // a height past the bytes
    bad.push_back(good);
    bad.back()[16] = std::byte{1};                        // compressed
    for (std::size_t i = 0; i < bad.size(); ++i) {
        f.dib = bad[i];
        f.hasDib = true;
        EXPECT_LT(PasteImageFromClipboard(), 0) << i;
        EXPECT_EQ(f.copy.buffer.storeHandle, held) << i;
        EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], planes) << i;
    }
    // The bitmap has to be checked before the old content is released, or a refused paste would
    // cost the user the copy buffer.
    EXPECT_EQ(f.releases, 0);
}

// A packed 32-bit bitmap of the fifth version's header whose alpha mask names
// the fourth byte, as the platform gives another program's transparent
// picture; pixels 0xAARRGGBB, top row first.
std::vector<std::byte> PackWithOpacity(int width, const std::vector<std::uint32_t>& argb)
{
    // The pixel count must be a multiple of the width, or the division drops the last, partial
    // row.
    const int height = static_cast<int>(argb.size()) / width;
    std::vector<std::byte> out(static_cast<std::size_t>(kDibV5HeaderSize) + argb.size() * 4);
    // Writes the value lowest byte first whatever the host's byte order, so a pixel 0xAARRGGBB
    // lies in memory as blue, green, red, alpha.
    auto put = [&out](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[at + static_cast<std::size_t>(k)] = static_cast<std::byte>((v >> (8 * k)) & 0xFF);
    };
    put(0, kDibV5HeaderSize);                          // header size
    put(4, static_cast<std::uint32_t>(width));         // width
    // A negative height marks the rows as stored top first, which lets the pixels be written in
    // the order given.
    put(8, static_cast<std::uint32_t>(-height));       // height, top-down
    put(12, 1 | (32u << 16));                          // planes, bits per pixel
    put(16, kDibBitFields);                            // compression
    put(24, 2835);                                     // 72 dots per inch
    put(28, 2835);
    put(40, kDibRedMask);
    put(44, kDibGreenMask);
    put(48, kDibBlueMask);
    put(52, kDibAlphaMask);
    for (std::size_t i = 0; i < argb.size(); ++i)
        put(static_cast<std::size_t>(kDibV5HeaderSize) + 4 * i, argb[i]);
    return out;
}

// Mask byte, red, green, blue of each pixel of the buffer.
std::vector<std::uint8_t> MaskedPixels(const ImageBuffer& b)
{
    std::vector<std::uint8_t> out(std::size_t{b.width} * b.height * 4);
    // The read below works on the selected plane. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.data(), 0, 0, b.height, b.width, kTmmMaskBit | 0x07), kStatusOk);
    return out;
}

// Another program's picture with clear pixels: their opacity becomes the
// copy buffer's mask and the colours stay as they are, so that a paste
// selects only what shows. Laid on white, it is the picture that program
// shows on white.
TEST_F(ClipboardTest, APicturesOpacityBecomesTheCopyBuffersMask)
{
    // In order: clear black, blue at opacity 128, opaque (200, 10, 30), and red at opacity 64.
    f.dib = PackWithOpacity(2, {0x00000000u, 0x800000FFu, 0xFFC80A1Eu, 0x40FF0000u});
    f.hasDib = true;
    ASSERT_EQ(PasteImageFromClipboard(), kStatusOk);
    EXPECT_TRUE(f.copy.translucent);
    ASSERT_EQ(f.copy.buffer.depth, 24);
    EXPECT_EQ(MaskedPixels(f.copy.buffer),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 128, 0, 0, 255, 255, 200, 10, 30, 64, 255, 0, 0}));

    // Each colour is mixed with white by its opacity and the mask becomes whole. Blue at 128 gets
    // 255 - 128 = 127 in red and green; red at 64 gets 191 in green and blue; the clear pixel
    // turns white.
    ASSERT_EQ(ClipFlattenOnWhite(f.copy.buffer), kStatusOk);
    EXPECT_EQ(MaskedPixels(f.copy.buffer),
              (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 127, 127, 255, 255, 200, 10, 30, 255, 255, 191, 191}));

    // Wholly opaque, or a bitmap without opacity: a whole mask.
    for (const auto& packed : {PackWithOpacity(2, {0xFF010203u, 0xFF040506u}), ImageToPackedDib()}) {
        // Both bitmaps were built before the loop began, so the second is packed from the
        // flattened image, not from the first one's paste.
        f.dib = packed;
        f.hasDib = true;
        ASSERT_EQ(PasteImageFromClipboard(), kStatusOk);
        EXPECT_FALSE(f.copy.translucent);
        const std::vector<std::uint8_t> px = MaskedPixels(f.copy.buffer);
        for (std::size_t i = 0; i < px.size(); i += 4)
            EXPECT_EQ(px[i], 255) << i;
    }
}

TEST_F(ClipboardTest, ClosedClipboardCopiesNothing)
{
    FillCopy(8, kImageTypeGrey, 3, 3);
    f.opens = false;
    // When the clipboard cannot be opened the copy answers 0 and must not empty it, so what
    // another program put there stays.
    EXPECT_EQ(CopyImageToClipboard(), 0);
    EXPECT_EQ(f.setCalls, 0);
    EXPECT_EQ(f.emptied, 0);
    // An empty copy buffer empties the clipboard and offers nothing.
    f.opens = true;
    FakeRelease();
    EXPECT_EQ(CopyImageToClipboard(), 1);
    EXPECT_EQ(f.emptied, 1);
    EXPECT_EQ(f.setCalls, 0);
}

TEST_F(ClipboardTest, PalettesFollowTheCopyBuffersDepth)
{
    FillCopy(24, kImageTypeRgb, 2, 2);
    ClipboardPalette p = ImageToClipboardPalette();
    EXPECT_EQ(p.version, 0x300);
    EXPECT_EQ(p.count, 226);
    // A 24-bit copy gets the display palette, each value sent through the lookup: entry 0 becomes
    // 255 and entry 10 becomes 245.
    EXPECT_EQ(p.entries[0][0], 255);  // display entry 0 through the lookup
    EXPECT_EQ(p.entries[10][2], 245);
    FakeRelease();

    FillCopy(8, kImageTypeGrey, 2, 2);
    p = ImageToClipboardPalette();
    EXPECT_EQ(p.count, 256);
    // A grey copy gets all 256 levels through the lookup, so level 3 becomes 252.
    EXPECT_EQ(p.entries[3][1], 252);
    FakeRelease();

    FillCopy(8, kImageTypeIndexed, 2, 2);
    f.copy.palette[7][0] = 99;
    p = ImageToClipboardPalette();
    EXPECT_EQ(p.count, 256);
    // An indexed copy offers its own palette unchanged; through the lookup, 99 would have come out
    // as 156.
    EXPECT_EQ(p.entries[7][0], 99);
    FakeRelease();

    f.copy.buffer.depth = 1;
    // A made-up handle that only makes the buffer look filled. It must be zeroed again below, or
    // TearDown would try to free it.
    f.copy.buffer.storeHandle = 8;
    EXPECT_EQ(ImageToClipboardPalette().count, 0);
    f.copy.buffer.storeHandle = 0;
}

TEST_F(ClipboardTest, TemporaryRecordCarriesThePhysicalSizeInTwips)
{
    // Only the description is filled in; no pixels are allocated, so there is nothing to release.
    CopyBuffer copy{};
    copy.buffer.depth = 24;
    copy.buffer.imageType = kImageTypeRgb;
    copy.buffer.width = 720;
    copy.buffer.height = 360;
    copy.buffer.resolutionX = 72;
    copy.buffer.resolutionY = 144;
    ImageRecord r{};
    ClipboardTemporaryRecord(&r, copy, kClipFormatDib);
    // A twip is 1/1440 inch: 720 pixels at 72 per inch are 10 inches, or 14400, and 360 at 144 are
    // 2.5 inches, or 3600. The two resolutions differ so that mixed-up axes would show.
    EXPECT_EQ(r.physicalWidth, 14400);
    EXPECT_EQ(r.physicalHeight, 3600);
    EXPECT_EQ(r.formatCode, 7);
    EXPECT_EQ(r.formatFlags, 0xA0000000u);
    EXPECT_EQ(r.currentPlane, kPlaneImage);
    EXPECT_NE(r.imageId, 0);
    // Refills the same record, so the flags of the first format must be replaced, not added to.
    ClipboardTemporaryRecord(&r, copy, kClipFormatBitmap);
    EXPECT_EQ(r.formatFlags, 0xE0003000u);
}

}  // namespace

}  // namespace clipboard_test
