#pragma once
// The effect tests' images with what the gallery's effects need besides:
// the neighbourhood kernels registered, and journals of their own for the
// images that record.

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/neighbourhood.h"
#include "store/plane_access.h"
#include "tests/operations/effects_fixture.h"

// The area the gallery lays its cells out in.
constexpr Rect16 kGalleryArea{0, 0, 240, 240};

// The buffer's pixels, channels interleaved.
inline std::vector<std::uint8_t> BufferBytes(const ImageBuffer& b)
{
    const std::uint8_t set = b.modeCode & 0x0F;
    std::vector<std::uint8_t> out(std::size_t{b.width} * b.height * static_cast<std::size_t>(std::popcount(set)));
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.data(), 0, 0, b.height, b.width, set), kStatusOk);
    return out;
}

class GalleryTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        NeighbourRegister();
    }
    void TearDown() override
    {
        UndoSetProtectedVersion(0);
        for (ImageRecord* r : made_)
            r->journal = nullptr;
        journals_.clear();
        NeighbourResetForTests();
        EffectsTest::TearDown();
    }

    // The image, given a journal that records.
    ImageRecord* WithJournal(ImageRecord* r)
    {
        auto j = std::make_unique<Journal>();
        j->Init();
        j->SetImage(r);
        r->journal = j.get();
        journals_.push_back(std::move(j));
        return r;
    }
    static Rect16 Whole(const ImageRecord* r)
    {
        return Rect16{0, 0, static_cast<std::int16_t>(r->width), static_cast<std::int16_t>(r->height)};
    }

    std::vector<std::unique_ptr<Journal>> journals_;
};
