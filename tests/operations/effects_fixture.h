/*
 * Gives effect tests a running store, images with known pixels and the means to work out what an
 * effect should leave behind. A test typically makes an image with MakePatterned, keeps a copy
 * through Read, runs an effect and compares a second Read with the expected Picture, using Blend
 * when a selection is active. The layers underneath are process-wide, so EffectsTest resets them
 * both before and after each test. Images made through Make belong to the fixture, which releases
 * them before the store shuts down.
 */
#pragma once
// Images in a started store for the effect tests: grey, RGB and four-channel
// records filled with a fixed pattern, a selection mask with soft and hard
// parts, and plain per-pixel helpers (the selection blend the store applies).

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "document/operation_layer.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/ports.h"
#include "operations/tile_driver.h"
#include "tests/support/fake_sinks.h"
#include "platform/strings.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"

enum class Kind { kGrey, kRgb, kInk };

// An effect's parameter block: 16-bit words, low byte first.
inline std::vector<std::byte> Words(std::initializer_list<int> words)
{
    std::vector<std::byte> b;
    // Masking makes negative words work too: -1 gives FF FF, and 300 (0x012C) gives 2C 01.
    for (int w : words) {
        b.push_back(static_cast<std::byte>(w & 0xFF));
        b.push_back(static_cast<std::byte>((w >> 8) & 0xFF));
    }
    return b;
}

// Turns a fixed-size block into a vector. A Bytes declared in an inner namespace hides this one
// there.
template <std::size_t N>
std::vector<std::byte> Bytes(const std::array<std::byte, N>& a)
{
    return std::vector<std::byte>(a.begin(), a.end());
}

inline const char* KindName(Kind k) { return k == Kind::kGrey ? "Grey" : k == Kind::kRgb ? "Rgb" : "Ink"; }
inline int ChannelsOf(Kind k) { return k == Kind::kGrey ? 1 : k == Kind::kRgb ? 3 : 4; }
inline std::uint16_t CodeOf(Kind k)
{
    return k == Kind::kGrey ? kChannelCodeOne : k == Kind::kRgb ? kChannelCodeRgb : kChannelCodeInk;
}

// The pixels of one image as the tests see them: interleaved channels.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> bytes;
    // There is no range check. In an RGB picture 40 wide, at(2, 1, 1) is byte (1 * 40 + 2) * 3 + 1
    // = 127.
    std::uint8_t& at(int x, int y, int k) { return bytes[(static_cast<std::size_t>(y) * width + x) * channels + k]; }
    std::uint8_t at(int x, int y, int k) const
    {
        return bytes[(static_cast<std::size_t>(y) * width + x) * channels + k];
    }
};

// The effect layer in the journal's replay table, as the program's wiring
// puts it there.
inline void WireEffectReplay()
{
    // SetUp does not do this, so a test that replays journal entries must call it first.
    DocumentEngine().operation.runEffect = &EffectReplay;
    DocumentEngine().operation.clearPendingFilterCode = &EffectClearPending;
}

class EffectsTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        OptionsInitDefaults();
        ProgressReset();
        TileKernelsResetForTests();
        EffectLayerResetForTests();
        FilterContextResetForTests();
        OperationResetForTests();
        TmmRegionReset();
        // A fatal failure here makes the test framework skip the test body, so tests can rely on
        // the region pool being there.
        ASSERT_EQ(TmmRegionPoolInit(), kStatusOk);
    }
    void TearDown() override
    {
        for (ImageRecord* r : made_) {
            // The selection is ended and its mask freed while the record and the store still
            // exist; the record goes last.
            SelectionDeactivate(r);
            SelectionFreeMask(r);
            Release(r);
        }
        made_.clear();
        SetStringSource({});
        EffectLayerResetForTests();
        // Drops the ports a test installed, so that its fake dialogs and counters cannot be called
        // by the next test.
        OperationsLayer() = {};
        FilterContextResetForTests();
        OperationResetForTests();
        ProgressReset();
        TmmRegionReset();
        StorageTest::TearDown();
    }

    ImageRecord* Make(Kind kind, int width, int height)
    {
        const std::int16_t depth = kind == Kind::kGrey ? 8 : kind == Kind::kRgb ? 24 : 32;
        const std::int16_t type = kind == Kind::kGrey ? kImageTypeGrey : kind == Kind::kRgb ? kImageTypeRgb : kImageTypeCmyk;
        ImageRecord* r = MakeImage(depth, type, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        // Only images that were really made are tracked. A failure returns null, which callers
        // have to check.
        if (r)
            made_.push_back(r);
        return r;
    }

    // An image filled with a pattern that differs in every pixel and channel.
    ImageRecord* MakePatterned(Kind kind, int width, int height, std::uint32_t seed = 1)
    {
        ImageRecord* r = Make(kind, width, height);
        if (!r)
            return nullptr;
        Picture p = Blank(kind, width, height);
        std::uint32_t s = seed;
        for (std::uint8_t& b : p.bytes) {
            // Unsigned arithmetic wraps, so a given seed yields the same bytes on each run. The
            // byte is taken from bits 23 to 30; with seed 1 the first state is 1103527590 and the
            // first byte 131.
            s = s * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(s >> 23);
        }
        Write(r->buffers[0], p);
        return r;
    }

    static Picture Blank(Kind kind, int width, int height)
    {
        Picture p;
        p.width = width;
        p.height = height;
        p.channels = ChannelsOf(kind);
        p.bytes.assign(static_cast<std::size_t>(width) * height * p.channels, 0);
        return p;
    }

    // A failed ASSERT only returns from this function and marks the test as failed; the caller
    // carries on.
    static void Write(const ImageBuffer& b, const Picture& p)
    {
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmWriteMasked(p.bytes.data(), 0, 0, static_cast<std::uint16_t>(p.height),
                                 static_cast<std::uint16_t>(p.width), ColourBits(b)),
                  kStatusOk);
    }

    static Picture Read(const ImageBuffer& b)
    {
        Picture p;
        p.width = b.width;
        p.height = b.height;
        // The channel count comes from the buffer's own colour bits, so it follows the buffer and
        // not the Kind it was made with.
        p.channels = std::popcount(static_cast<unsigned>(ColourBits(b)));
        p.bytes = Pixels(b);
        return p;
    }

    // A selection: unselected left part, soft ramp, fully selected right part.
    static std::vector<std::uint8_t> SoftMask(int width, int height)
    {
        std::vector<std::uint8_t> m(static_cast<std::size_t>(width) * height);
        // For a width of 100, columns 0 to 24 are 0 and columns 50 to 99 are 255. In between the
        // value wraps at 256: (25, 0) gives 175, while (30, 20) gives 270, which becomes 14.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                m[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint8_t>(x < width / 4 ? 0 : x >= width / 2 ? 255 : (x * 7 + y * 3) & 255);
        return m;
    }

    static void WriteMask(const ImageBuffer& b, const std::vector<std::uint8_t>& mask)
    {
        // The mask lives in the plane seven above the buffer's handle. It must hold width * height
        // bytes, since the write below takes its size from the buffer.
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        ASSERT_EQ(TmmWriteRect(mask.data(), 0, 0, b.height, b.width), kStatusOk);
    }

    // The record gets the mask as its active selection.
    void Select(ImageRecord* r, const std::vector<std::uint8_t>& mask)
    {
        WriteMask(r->buffers[0], mask);
        ASSERT_NE(SelectionEnsureMask(r), 0u);
        r->selectionActive = 1;
        MarqueeTimerAddRef();
    }

    // What the store makes of a changed pixel under the selection.
    static Picture Blend(const Picture& before, const Picture& after, const std::vector<std::uint8_t>* mask)
    {
        if (!mask)
            return after;
        Picture out = after;
        const std::uint16_t* w = TmmGetMaskWeights();
        for (std::size_t i = 0; i < out.bytes.size(); ++i) {
            // Dividing by the channel count turns the byte index into a pixel index, so all
            // channels of a pixel share one weight.
            const int weight = w[(*mask)[i / static_cast<std::size_t>(out.channels)]];
            // Weights are in 256ths: with 128, a change from 100 to 200 gives (12800 + 25600) >> 8
            // = 150. A weight of 0 keeps the old byte and 256 takes the new one exactly.
            out.bytes[i] = static_cast<std::uint8_t>((before.bytes[i] * (256 - weight) + after.bytes[i] * weight) >> 8);
        }
        return out;
    }

    // Every pixel that differs, as "x,y,k: got/want" for the first few.
    static std::string Diff(const Picture& got, const Picture& want)
    {
        std::string out;
        int shown = 0;
        // Only the length both pictures share is compared, so a difference in size alone gives an
        // empty text.
        for (std::size_t i = 0; i < got.bytes.size() && i < want.bytes.size(); ++i) {
            if (got.bytes[i] == want.bytes[i])
                continue;
            // The counter goes on past eight, so the closing note can give the total of differing
            // bytes.
            if (shown++ < 8) {
                const std::size_t px = i / static_cast<std::size_t>(got.channels);
                out += std::to_string(px % static_cast<std::size_t>(got.width)) + "," +
                       std::to_string(px / static_cast<std::size_t>(got.width)) + "," +
                       std::to_string(i % static_cast<std::size_t>(got.channels)) + ": " +
                       std::to_string(got.bytes[i]) + "/" + std::to_string(want.bytes[i]) + "  ";
            }
        }
        if (shown > 8)
            out += "... " + std::to_string(shown) + " bytes differ";
        return out;
    }

    // Runs an effect straight through the dispatcher on the whole buffer.
    static Status Dispatch(const ImageBuffer& b, std::uint16_t code, bool selection, std::int16_t id,
                           EffectBlock block, bool progress = false)
    {
        // The same buffer and rectangle are passed twice, so the effect reads and writes in place.
        // The 16-bit casts limit the sides to 32767.
        const Rect16 all{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
        return ApplyEffectById(b, all, b, all, code, progress, false, selection, id, block);
    }

    std::vector<ImageRecord*> made_;
};
