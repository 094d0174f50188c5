#pragma once
// Images with a selection, patterned pixels and plain readers, for the
// floating piece and the edit commands.

#include "storage_fixture.h"

#include <bit>
#include <vector>

#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "core/progress.h"

class FloatingTest : public StorageTest {
protected:
    // Room for every version these tests step through: with the fixture's
    // eight pages the store would discard old versions, as it may.
    void SetUp() override
    {
        StorageTest::SetUp();
        StorageLimits roomy;
        roomy.maximumKB = 256 * 48;
        roomy.spillMinimumKB = 16 * 1024;
        ASSERT_EQ(Start(roomy), kStatusOk);
    }

    void TearDown() override
    {
        FloatingResetForTests();
        DocumentEngine().floating = {};
        EditResetForTests();
        SelectionResetForTests();
        ProgressReset();
        StorageTest::TearDown();
    }

    static int Channels(const ImageBuffer& b) { return std::popcount(static_cast<unsigned>(ColourBits(b))); }

    // Every channel k of pixel (x, y) gets a value no neighbour shares.
    static std::uint8_t PatternValue(int x, int y, int k) { return static_cast<std::uint8_t>(x * 7 + y * 13 + k * 50); }

    static void Paint(const ImageBuffer& b, int seed = 0)
    {
        const int n = Channels(b);
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * n);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                for (int k = 0; k < n; ++k)
                    data[(std::size_t{b.width} * y + x) * n + k] = PatternValue(x + seed, y, k);
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmWriteMasked(data.data(), 0, 0, b.height, b.width, ColourBits(b)), kStatusOk);
    }

    // The mask plane: value inside rect, 0 outside; the selection's bounds are rect.
    static void Select(ImageRecord* r, const Rect16& rect, std::uint8_t value = 255)
    {
        ImageBuffer& b = r->buffers[0];
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        ASSERT_EQ(TmmFillRect(0, 0, 0, b.height, b.width), kStatusOk);
        ASSERT_EQ(TmmFillRect(value, static_cast<std::uint16_t>(rect.top), static_cast<std::uint16_t>(rect.left),
                              static_cast<std::uint16_t>(rect.bottom - rect.top),
                              static_cast<std::uint16_t>(rect.right - rect.left)),
                  kStatusOk);
        b.bounds = rect;
    }

    // Mask byte first, then the colour channels, of every pixel.
    static std::vector<std::uint8_t> Masked(const ImageBuffer& b)
    {
        const int n = Channels(b) + 1;
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * n);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, ColourBits(b) | 0x80), kStatusOk);
        return data;
    }

    // The image with a piece as a user would see it merged with opacity 100:
    // each piece pixel blended over the image by its mask byte.
    static std::vector<std::uint8_t> ReferenceMerge(const ImageBuffer& base, const ImageBuffer& piece,
                                                    std::vector<std::uint8_t> image,
                                                    const std::vector<std::uint8_t>& pieceMasked, int channelIndex = -1)
    {
        const int bn = Channels(base) + 1;
        const int pn = Channels(piece) + 1;
        for (int y = 0; y < piece.height; ++y) {
            for (int x = 0; x < piece.width; ++x) {
                const int ix = x + piece.x, iy = y + piece.y;
                if (ix < 0 || iy < 0 || ix >= base.width || iy >= base.height)
                    continue;
                const std::uint8_t* p = &pieceMasked[(std::size_t{piece.width} * y + x) * pn];
                std::uint8_t* d = &image[(std::size_t{base.width} * iy + ix) * bn];
                const int m = p[0];
                const int g = m == 255 ? 100 : m == 0 ? 0 : (100 * m) >> 8;
                for (int k = 0; k < pn - 1; ++k) {
                    std::uint8_t& out = d[1 + (channelIndex >= 0 ? channelIndex : k)];
                    out = static_cast<std::uint8_t>((out * (100 - g) + p[1 + k] * g + 50) / 100);
                }
            }
        }
        return image;
    }

    ImageRecord* MakePatterned(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h)
    {
        ImageRecord* r = MakeImage(depth, type, w, h);
        if (r)
            Paint(r->buffers[0]);
        return r;
    }

    void ReleaseAll(ImageRecord* r, bool last = true)
    {
        if (r->buffers[1].storeHandle > 0 && r->currentPlane == kPlaneFloating)
            ImgBufFree(&r->buffers[1], true, r->imageId);
        SelectionFreeMask(r);
        Release(r);
        if (last) {
            EXPECT_EQ(TmmGetInfo()[kTmmInfoPlanesInUse], 0);
        }
    }
};
