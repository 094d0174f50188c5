#pragma once
// The tone tests: images in a started store with a view context of their own
// and a journal that records, the view's palette and repaint services faked,
// and the per-pixel references of a one-table adjustment.

#include <cstring>
#include <memory>
#include <vector>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/tone_engine.h"
#include "operations/tone_preview.h"
#include "core/ports.h"
#include "core/ui_state.h"
#include "store/tone_curves.h"
#include "tests/operations/effects_fixture.h"
#include "operations/ports.h"

// What the faked view services saw.
struct FakeToneView {
    int paletteOn = 0;
    int paletteOff = 0;
    int rebuilds = 0;
    std::vector<std::pair<std::int16_t, std::vector<std::uint8_t>>> copies;  // kind, entries
    std::vector<Rect16> invalidated;
    std::vector<Rect16> bandDraws;
    std::vector<int> bandModes;  // every mode handed to the swap
    int bandMode = 7;
    std::array<std::uint8_t, kTonePaletteBytes> displayPalette{};
};
inline FakeToneView fakeView;

class ToneTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ToneEngineResetForTests();
        fakeView = FakeToneView{};
        for (int i = 0; i < kTonePaletteBytes; ++i)
            fakeView.displayPalette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
        TonePorts& h = OperationsLayer().tone;
        h.paletteSave = [](std::span<std::uint8_t, kTonePaletteBytes> out) {
            std::memcpy(out.data(), fakeView.displayPalette.data(), out.size());
        };
        h.paletteOn = [] { ++fakeView.paletteOn; };
        h.paletteOff = [] { ++fakeView.paletteOff; };
        h.paletteCopy = [](std::span<const std::uint8_t> entries, std::int16_t kind) {
            fakeView.copies.emplace_back(kind, std::vector<std::uint8_t>(entries.begin(), entries.end()));
            return 1;
        };
        h.bandDraw = [](ViewContext*, const Rect16& r) { fakeView.bandDraws.push_back(r); };
        h.bandModeSwap = [](int mode) {
            fakeView.bandModes.push_back(mode);
            const int before = fakeView.bandMode;
            fakeView.bandMode = mode;
            return before;
        };
        h.invalidateImageRect = [](ImageRecord*, const Rect16* r) {
            fakeView.invalidated.push_back(r ? *r : Rect16{});
        };
        CoreLayer().paletteRebuild = [](ViewContext*) { ++fakeView.rebuilds; };
        blocksBefore_ = BlockCount();
    }
    void TearDown() override
    {
        ToneEngineResetForTests();
        OperationsLayer().tone = {};
        CoreLayer().paletteRebuild = {};
        for (Journal* j : journals_)
            delete j;
        journals_.clear();
        views_.clear();
        EffectsTest::TearDown();
    }

    ImageRecord* WithJournal(ImageRecord* r)
    {
        if (!r)
            return r;
        auto* j = new Journal();
        j->Init();
        j->SetImage(r);
        r->journal = j;
        journals_.push_back(j);
        return r;
    }

    // A view of the record in a channel code (its display mode's low byte).
    ViewContext* ViewOf(ImageRecord* r, std::uint16_t code)
    {
        auto v = std::make_unique<ViewContext>(ViewContext{});
        v->image = r;
        v->displayMode = code;
        v->clientWidth = 320;
        v->clientHeight = 200;
        views_.push_back(std::move(v));
        return views_.back().get();
    }

    // The pixels with the mask byte first, as the view's rows hold them.
    static std::vector<std::uint8_t> ReadWithMask(const ImageBuffer& b)
    {
        const int channels = std::popcount(static_cast<unsigned>(ColourBits(b)));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(b.width) * b.height * (channels + 1));
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, static_cast<std::uint8_t>(ColourBits(b) | 0x80)),
                  kStatusOk);
        return data;
    }

    // Every byte of a one-table adjustment: values through t, ink values in
    // the inverted space.
    static Picture MapEvery(const Picture& in, const ByteTable& t, bool ink)
    {
        Picture out = in;
        for (std::uint8_t& v : out.bytes)
            v = ink ? static_cast<std::uint8_t>(255 - t[255 - v]) : t[v];
        return out;
    }

    std::size_t blocksBefore_ = 0;
    std::vector<Journal*> journals_;
    std::vector<std::unique_ptr<ViewContext>> views_;
};
