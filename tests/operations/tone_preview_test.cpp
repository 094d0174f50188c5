// The preview of an adjustment: the view's rows through the prepared tables
// give what OK then gives the image, for every table type and pixel layout,
// under a soft selection; the palette preview maps the grey ramp, the colour
// cube or the image's own palette; cancelling restores the palette, repaints
// and leaves the pixels, the journal and the undo chain alone.

#include "store/color_space.h"
#include "store/separation.h"
#include "tests/operations/tone_fixture.h"

namespace tone_preview_test {

namespace {

// Drops the mask byte of every pixel.
Picture WithoutMask(const std::vector<std::uint8_t>& data, int width, int height, int channels)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    // Each step skips one mask byte and copies the channels after it: for RGB, bytes 1 to 3, then
    // 5 to 7. The data must hold whole pixels, or the last copy would run past its end.
    for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(channels + 1))
        p.bytes.insert(p.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       data.begin() + static_cast<std::ptrdiff_t>(i) + 1 + channels);
    return p;
}

// Tables that change every value: the master bent, the channel tables
// shifted and one inverted.
void FillTables()
{
    std::uint8_t* m = ToneMasterTable();
    // The master jumps in the middle: 127 gives 83 and 128 gives 168, and from 215 upward it stays
    // at 255. Such a bend makes it visible if the tables are applied in the wrong order.
    for (int i = 0; i < 256; ++i)
        m[i] = static_cast<std::uint8_t>(i < 128 ? i / 2 + 20 : std::min(255, i + 40));
    for (int k = 0; k < 4; ++k) {
        std::uint8_t* t = ToneChannelTable(k);
        // A channel's table can be the master itself, and filling it here would wipe out the bend
        // just written.
        if (t == m)
            continue;
        // Tables 0, 2 and 3 are raised by 25, 75 and 100, and table 1 is inverted, so a mix-up
        // between channels changes the result.
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<std::uint8_t>(k == 1 ? 255 - i : std::min(255, i + 25 * (k + 1)));
    }
    // One gain lies above 256 and one below, so that swapping them would show.
    ToneSetChromaGains(330, 150);
}

// One layout with one table type. Only the pairs listed at the instantiation are run.
struct PairCase {
    Kind kind;
    std::int16_t type;
};

// Layout and type number together keep the names of the pairs distinct.
std::string PairName(const testing::TestParamInfo<PairCase>& info)
{
    return std::string(KindName(info.param.kind)) + "Type" + std::to_string(info.param.type);
}

// Gives each pair the full tone fixture, with its journal and view helpers.
class TonePreviewPairTest : public ToneTest, public testing::WithParamInterface<PairCase> {};

TEST_P(TonePreviewPairTest, ThePreviewShowsWhatOkApplies)
{
    const PairCase c = GetParam();
    const int w = 70, h = 36;
    // The journal is needed because this test finishes with OK, which changes the image for good.
    ImageRecord* r = WithJournal(MakePatterned(c.kind, w, h, 11));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(w, h);
    Select(r, mask);
    ViewContext* v = ViewOf(r, CodeOf(c.kind));
    ASSERT_EQ(PrepareToneTables(v, c.type, false, false), kStatusOk);
    FillTables();

    // A copy of the pixels stands in for the view's rows, so the preview can be computed without
    // touching the store.
    std::vector<std::uint8_t> rows = ReadWithMask(r->buffers[0]);
    const int p = ChannelsOf(c.kind) + 1;
    // The rows are packed: for RGB a pixel takes 4 bytes and a row 70 * 4 = 280. The 1 is the
    // offset of the first colour byte behind the mask.
    ApplyToneTables(rows.data(), h, w, static_cast<std::uint16_t>(w * p), static_cast<std::uint16_t>(p), 1, r->imageType,
                    static_cast<std::uint8_t>(CodeOf(c.kind)), true);
    const Picture shown = WithoutMask(rows, w, h, ChannelsOf(c.kind));
    const Picture before = Read(r->buffers[0]);
    // Without this check, a preview and an OK that both did nothing would pass the comparison
    // below.
    EXPECT_FALSE(shown.bytes == before.bytes) << "the preview changes the rows";

    ASSERT_EQ(FinishToneTables(v, true), kStatusOk);
    const Picture applied = Read(r->buffers[0]);
    // Byte equality, with no tolerance: the preview and the final write must round alike, also
    // where the mask is partial.
    EXPECT_TRUE(applied.bytes == shown.bytes) << Diff(shown, applied);
    EXPECT_EQ(applied.at(0, 0, 0), before.at(0, 0, 0)) << "unselected pixels stay";
    EXPECT_EQ(v->viewWord, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TonePreviewPairTest,
                         testing::Values(PairCase{Kind::kGrey, kToneTypeOne}, PairCase{Kind::kRgb, kToneTypeOne},
                                         PairCase{Kind::kRgb, kToneTypeThree}, PairCase{Kind::kRgb, kToneTypeGreyMap},
                                         PairCase{Kind::kRgb, kToneTypeChroma}, PairCase{Kind::kRgb, kToneTypeHsb},
                                         PairCase{Kind::kInk, kToneTypeOne}, PairCase{Kind::kInk, kToneTypeFour},
                                         PairCase{Kind::kInk, kToneTypeChroma}, PairCase{Kind::kInk, kToneTypeHsb}),
                         PairName);

// Fixture for the tests that call the preview routines directly or watch the faked palette and
// repaint services.
class TonePreviewTest : public ToneTest {
protected:
    // Prepares a view of a small RGB image with a negative master.
    ViewContext* PrepareNegative(std::int16_t type, Kind kind = Kind::kRgb)
    {
        // The helper returns a value, so it can only use EXPECT; a failed preparation is reported,
        // but the test runs on. The image has no journal, so callers release or cancel rather than
        // press OK.
        ImageRecord* r = Make(kind, 4, 4);
        EXPECT_NE(r, nullptr);
        ViewContext* v = ViewOf(r, CodeOf(kind));
        EXPECT_EQ(PrepareToneTables(v, type, false, false), kStatusOk);
        std::uint8_t* m = ToneMasterTable();
        for (int i = 0; i < 256; ++i)
            m[i] = static_cast<std::uint8_t>(255 - i);
        return v;
    }
};

TEST_F(TonePreviewTest, TheMaskByteWeighsEveryChangedChannel)
{
    PrepareNegative(kToneTypeOne);
    const std::uint16_t* weights = TmmGetMaskWeights();
    struct Case {
        std::uint8_t mask;
        bool useMask;
    };
    // Covers mask 0, full and partial, then mask 0 with the mask ignored, which must act like full
    // weight.
    for (const Case c : {Case{0, true}, Case{255, true}, Case{100, true}, Case{0, false}}) {
        // Two rows of three pixels, the rows 16 bytes apart.
        std::vector<std::uint8_t> data(32, 0xEE);
        // Three pixels fill 12 of the 16 bytes in a row; the last four keep 0xEE and show whether
        // the routine runs past the width.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                std::uint8_t* px = &data[static_cast<std::size_t>(y * 16 + x * 4)];
                px[0] = c.mask;
                px[1] = static_cast<std::uint8_t>(10 + x);
                px[2] = static_cast<std::uint8_t>(100 + y);
                px[3] = 200;
            }
        ApplyToneTables(data.data(), 2, 3, 16, 4, 1, kImageTypeRgb, kChannelCodeRgb, c.useMask);
        // Weights run up to 256, not 255, so full weight replaces the value exactly.
        const int w = c.useMask ? weights[c.mask] : 256;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const std::uint8_t* px = &data[static_cast<std::size_t>(y * 16 + x * 4)];
                EXPECT_EQ(px[0], c.mask);
                const int in[3] = {10 + x, 100 + y, 200};
                // The blend is a truncating division by 256. An input of 200 maps to 55, so weight
                // 256 gives 55, weight 0 gives 200, and a weight of 128 would give 32640 / 256 =
                // 127.
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(px[k + 1], (w * (255 - in[k]) + (256 - w) * in[k]) / 256) << int(c.mask) << " " << k;
            }
            EXPECT_EQ(data[static_cast<std::size_t>(y * 16 + 12)], 0xEE) << "bytes past the row are left";
        }
    }
}

TEST_F(TonePreviewTest, GreyMappingOfAMaskedRgbPixelUsesItsOwnColour)
{
    PrepareNegative(kToneTypeGreyMap);
    const std::uint16_t* weights = TmmGetMaskWeights();
    std::uint8_t px[2][4] = {{128, 200, 50, 10}, {255, 0, 255, 90}};
    ApplyToneTables(&px[0][0], 1, 2, 8, 4, 1, kImageTypeRgb, kChannelCodeRgb, true);
    const int in[2][3] = {{200, 50, 10}, {0, 255, 90}};
    for (int i = 0; i < 2; ++i) {
        // The factors add up to 256. The first pixel gives 23190 / 256 = 90 and, through the
        // negative master, 165; the second gives 159 and then 96. Each grey is then blended with
        // that pixel's own three channels, so the original colour must still be at hand when the
        // grey is written.
        const int g = 255 - (77 * in[i][0] + 150 * in[i][1] + 29 * in[i][2]) / 256;
        const int w = weights[i == 0 ? 128 : 255];
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(px[i][k + 1], (w * g + (256 - w) * in[i][k]) / 256) << i << "," << k;
    }
}

TEST_F(TonePreviewTest, GreyMappingOfAnUnmaskedInkBlockLeavesBlackInkAlone)
{
    PrepareNegative(kToneTypeGreyMap, Kind::kInk);
    std::uint8_t px[3][4] = {{0, 0, 0, 0}, {200, 30, 90, 10}, {255, 255, 255, 255}};
    std::uint8_t want[3][4];
    // The expected values are worked out first, because the call below overwrites px.
    for (int i = 0; i < 3; ++i) {
        std::uint8_t rgb[3];
        SeparatePixel(rgb, px[i]);
        const int g = (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) / 256;
        want[i][0] = want[i][1] = want[i][2] = 0;
        // The grey level passes the negative master and is then turned into ink, so the two
        // inversions cancel: grey 90 becomes level 165 and black ink 255 - 165 = 90. The other
        // three inks end at 0.
        want[i][3] = static_cast<std::uint8_t>(255 - (255 - g));
    }
    // Here the colour bytes start at offset 0 and there is no mask byte, so every pixel is
    // replaced outright.
    ApplyToneTables(&px[0][0], 1, 3, 12, 4, 0, kImageTypeCmyk, 0x0F, false);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(px[i][k], want[i][k]) << i << "," << k;
}

TEST_F(TonePreviewTest, BlocksThatAreNotTouched)
{
    // An indexed image's one-channel rows are adjusted through its palette.
    PrepareNegative(kToneTypeOne, Kind::kGrey);
    std::uint8_t px[4] = {255, 7, 255, 9};
    // Two pixels of mask and value. The image type alone decides: as indexed the values 7 and 9
    // stay, as grey 7 becomes 248.
    ApplyToneTables(px, 1, 2, 4, 2, 1, kImageTypeIndexed, kChannelCodeOne, true);
    EXPECT_EQ(px[1], 7);
    EXPECT_EQ(px[3], 9);
    // The same rows of a grey image change; the mask plane alone is mapped unweighted.
    ApplyToneTables(px, 1, 2, 4, 2, 1, kImageTypeGrey, kChannelCodeOne, true);
    EXPECT_EQ(px[1], 248);
    std::uint8_t plane[2] = {0, 100};
    // The offset is 0, so the mask bytes are the data themselves. Although the mask flag is set, 0
    // still becomes 255; weighing the bytes by their own value would have left it at 0.
    ApplyToneTables(plane, 1, 2, 2, 1, 0, kImageTypeGrey, kChannelCodeMask, true);
    EXPECT_EQ(plane[0], 255);
    EXPECT_EQ(plane[1], 155);
    // Nothing is prepared: nothing changes.
    ReleaseToneTables();
    // With the tables released, the call must return with the pixel as it was, even at full mask.
    std::uint8_t rgb[4] = {255, 1, 2, 3};
    ApplyToneTables(rgb, 1, 1, 4, 4, 1, kImageTypeRgb, kChannelCodeRgb, true);
    EXPECT_EQ(rgb[1], 1);
}

TEST_F(TonePreviewTest, AMaskedBlockWhoseCopyCannotBeHadIsLeftUnchanged)
{
    for (std::int16_t type : {kToneTypeChroma, kToneTypeHsb}) {
        PrepareNegative(type);
        // Saturation and hue types need a real change to be tested; a flat channel table 1 makes
        // sure the HSB run alters these pixels.
        if (type == kToneTypeHsb)
            std::fill(ToneChannelTable(1), ToneChannelTable(1) + 256, std::uint8_t{0});
        std::vector<std::uint8_t> data = {255, 10, 20, 30, 128, 200, 100, 0};
        const std::vector<std::uint8_t> before = data;
        // The block store is made to fail for the first call only. The same call is then repeated
        // with the failure lifted, which proves that the tables do change this data and that the
        // first result was a clean skip, not a neutral adjustment.
        BlockFailAfter(1);
        ApplyToneTables(data.data(), 1, 2, 8, 4, 1, kImageTypeRgb, kChannelCodeRgb, true);
        BlockFailAfter(0);
        EXPECT_EQ(data, before) << type;
        ApplyToneTables(data.data(), 1, 2, 8, 4, 1, kImageTypeRgb, kChannelCodeRgb, true);
        EXPECT_NE(data, before) << type;
        // Each round prepares anew, so the tables of this type are let go before the next.
        ReleaseToneTables();
    }
}

TEST_F(TonePreviewTest, TheViewsRowHookWeighsByTheLeadingMaskByte)
{
    PrepareNegative(kToneTypeThree);
    std::uint8_t* t1 = ToneChannelTable(0);
    for (int i = 0; i < 256; ++i)
        t1[i] = static_cast<std::uint8_t>(i / 2);
    // Masks 255, 0 and 128, then four bytes beyond the width of three pixels.
    std::vector<std::uint8_t> a = {255, 40, 50, 60, 0, 1, 2, 3, 128, 90, 91, 92, 7, 7, 7, 7};
    std::vector<std::uint8_t> b = a;
    // The hook takes neither an offset nor a mask flag; it must equal the general call with offset
    // 1 and the mask in use.
    ApplyToneTablesRows(a.data(), 1, 3, 16, 4, kImageTypeRgb, kChannelCodeRgb);
    ApplyToneTables(b.data(), 1, 3, 16, 4, 1, kImageTypeRgb, kChannelCodeRgb, true);
    EXPECT_EQ(a, b);
    // 40 is halved to 20 and then inverted to 235. The opposite order would give 215 / 2 = 107.
    EXPECT_EQ(a[1], 255 - 20) << "table 1, then the master";
    EXPECT_EQ(a[2], 255 - 50);
    EXPECT_EQ(a[5], 1) << "mask 0 is untouched";
}

// ---- the palette preview -------------------------------------------------------------

TEST_F(TonePreviewTest, OneChannelPalettePreviewMapsTheGreyRamp)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, true), kStatusOk);
    EXPECT_EQ(v->viewWord, 0u) << "no redraw preview while the palette is live";
    EXPECT_EQ(fakeView.paletteOn, 1);
    ASSERT_EQ(fakeView.copies.size(), 1u) << "shown once at preparation";
    std::vector<std::uint8_t> ramp(64);
    // The ramp has 64 steps of 4, and its last entry is 255 rather than 252 so that it reaches
    // full white.
    for (int i = 0; i < 63; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(4 * i);
    ramp[63] = 255;
    EXPECT_EQ(fakeView.copies[0].first, kTonePaletteShowRamp);
    EXPECT_EQ(fakeView.copies[0].second, ramp);

    BuildGammaTable(200);
    ASSERT_EQ(fakeView.copies.size(), 2u) << "every build shows at once";
    std::vector<std::uint8_t> mapped = ramp;
    // The expected ramp is looked up in the master that the build has just filled, so this checks
    // the palette path and not the gamma formula.
    for (std::uint8_t& e : mapped)
        e = ToneMasterTable()[e];
    EXPECT_EQ(fakeView.copies[1].second, mapped);
    EXPECT_NE(mapped, ramp);

    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
    // Cancelling sends the palette once more, without the tables, before the palette preview is
    // switched off.
    EXPECT_EQ(fakeView.copies.back().second, ramp) << "cancel shows the unmapped ramp";
    EXPECT_EQ(fakeView.paletteOff, 1);
    EXPECT_TRUE(fakeView.invalidated.empty()) << "nothing was redrawn, so nothing is repainted";
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

TEST_F(TonePreviewTest, ColourPalettePreviewMapsTheCubeThroughChannelThenMaster)
{
    ImageRecord* r = Make(Kind::kRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeThree, false, true), kStatusOk);
    std::uint8_t* m = ToneMasterTable();
    std::uint8_t* t2 = ToneChannelTable(1);
    for (int i = 0; i < 256; ++i) {
        m[i] = static_cast<std::uint8_t>(255 - i);
        t2[i] = static_cast<std::uint8_t>(i / 3);
    }
    // The tables were written directly, not through a build function, so the new palette has to be
    // requested explicitly.
    TonePreviewUpdate();
    ASSERT_FALSE(fakeView.copies.empty());
    // These names refer into the recorded list, so they are used only before the next copy is
    // recorded; after the finish the last entry is fetched again.
    const auto& [kind, entries] = fakeView.copies.back();
    EXPECT_EQ(kind, kTonePaletteShowCube);
    ASSERT_EQ(entries.size(), 1024u);
    for (int rr = 0; rr < 6; ++rr)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // Six levels per channel, 51 apart, with red slowest and blue fastest, four bytes
                // per entry. Green level 5 goes 255 to 85 in its own table and then to 170 in the
                // master; red and blue see only the master.
                const std::uint8_t* e = &entries[static_cast<std::size_t>(4 * (36 * rr + 6 * g + b))];
                EXPECT_EQ(e[0], 255 - 51 * rr);
                EXPECT_EQ(e[1], 255 - 51 * g / 3);
                EXPECT_EQ(e[2], 255 - 51 * b);
            }
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
    // Entry 215 is the white corner, whose red is 255 unmapped and would be 0 through the negative
    // master.
    EXPECT_EQ(fakeView.copies.back().second[4 * 215], 255) << "the unmapped cube is back";
}

TEST_F(TonePreviewTest, InkPalettePreviewMapsInTheInvertedSpace)
{
    ImageRecord* r = Make(Kind::kInk, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeInk);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, true), kStatusOk);
    std::uint8_t* m = ToneMasterTable();
    for (int i = 0; i < 256; ++i)
        m[i] = static_cast<std::uint8_t>(std::min(255, i + 60));
    TonePreviewUpdate();
    std::array<std::uint8_t, 1024> want{};
    // The index is split back into cube levels: 100 gives 2, 4 and 4, so the colour is 102, 204,
    // 204.
    for (int i = 0; i < 216; ++i) {
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(51 * (i / 36)), static_cast<std::uint8_t>(51 * (i / 6 % 6)),
                                     static_cast<std::uint8_t>(51 * (i % 6))};
        std::uint8_t ink[4];
        SeparateRow(1, 3, rgb, 4, ink, false);
        // Raising the master thins the ink: 100 is looked up as 155, becomes 215 and returns as
        // 40.
        for (std::uint8_t& k : ink)
            k = static_cast<std::uint8_t>(255 - m[255 - k]);
        SeparatePixel(&want[static_cast<std::size_t>(4 * i)], ink);
    }
    const auto& entries = fakeView.copies.back().second;
    // Only the three colour bytes of the 216 cube entries are compared; the rest of the 1024 bytes
    // is left open.
    for (int i = 0; i < 216; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(entries[static_cast<std::size_t>(4 * i + k)], want[static_cast<std::size_t>(4 * i + k)]) << i;
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(TonePreviewTest, IndexedPalettePreviewMapsTheSavedPaletteAndKeepsItOnOk)
{
    ImageRecord* r = WithJournal(Make(Kind::kGrey, 8, 8));
    ASSERT_NE(r, nullptr);
    // A grey image is turned into an indexed one by its type alone, which is enough for the
    // preparation to choose the image's own palette.
    r->imageType = kImageTypeIndexed;
    r->colourCount = 2;
    ViewContext* v = ViewOf(r, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, true), kStatusOk);
    ASSERT_FALSE(fakeView.copies.empty());
    EXPECT_EQ(fakeView.copies.back().first, kTonePaletteShowImage);
    EXPECT_TRUE(std::equal(fakeView.copies.back().second.begin(), fakeView.copies.back().second.end(),
                           fakeView.displayPalette.begin()))
        << "the saved display palette, unmapped at first";
    BuildThresholdTable(128);
    const auto& mapped = fakeView.copies.back().second;
    // The comparison uses the saved palette as input: entries below 128 become 0 and all others
    // 255. The fourth byte of each entry is not checked.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(mapped[static_cast<std::size_t>(4 * i + k)],
                      fakeView.displayPalette[static_cast<std::size_t>(4 * i + k)] < 128 ? 0 : 255);
    // The count is taken before OK, so that a restoring copy, as cancelling would make, is
    // noticed.
    const std::size_t shown = fakeView.copies.size();
    ASSERT_EQ(FinishToneTables(v, true), kStatusOk);
    EXPECT_EQ(fakeView.copies.size(), shown) << "the mapped palette stays up until the image's is rewritten";
    EXPECT_EQ(fakeView.rebuilds, 1);
    EXPECT_EQ(fakeView.paletteOff, 1);
    // An indexed image still records one journal entry on OK.
    ASSERT_EQ(r->journal->Count(), 1);
    EXPECT_EQ(r->journal->Last()->parameter, 1);
}

TEST_F(TonePreviewTest, SwitchingBetweenThePalettePreviewAndTheRedrawPreview)
{
    ImageRecord* r = Make(Kind::kRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, true), kStatusOk);
    const std::size_t shown = fakeView.copies.size();
    // Asking for the mode that is already on must send nothing, so callers may repeat the request.
    TonePaletteSetLive(true);
    EXPECT_EQ(fakeView.copies.size(), shown) << "no change, nothing done";

    // Leaving the palette preview does two things: the unmapped palette is sent and viewWord
    // becomes 1, so the view draws through the tables instead.
    TonePaletteSetLive(false);
    EXPECT_EQ(v->viewWord, 1u);
    EXPECT_EQ(fakeView.copies.size(), shown + 1) << "the unmapped palette is restored";
    EXPECT_FALSE(ToneCurrentTables().paletteLive);
    EXPECT_TRUE(fakeView.bandDraws.empty());
    const std::size_t before = fakeView.copies.size();
    BuildGammaTable(150);
    EXPECT_EQ(fakeView.copies.size(), before) << "builds leave the palette while it is not live";

    // Going back, the view must be drawn again without the tables, here over its whole 320 by 200
    // client area, since from now on the palette carries the change.
    TonePaletteSetLive(true);
    EXPECT_EQ(v->viewWord, 0u);
    ASSERT_EQ(fakeView.bandDraws.size(), 1u);
    EXPECT_EQ(fakeView.bandDraws[0], (Rect16{0, 0, 320, 200}));
    // The fake starts in mode 7 and hands back the mode it replaces, so the second entry shows
    // that the old mode was restored.
    EXPECT_EQ(fakeView.bandModes, (std::vector<int>{0, 7})) << "band mode 0 for the call, then the old one";
    EXPECT_EQ(ProgressDepth(), 0);
    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
}

TEST_F(TonePreviewTest, CancellingARedrawnPreviewRepaintsAndLeavesTheImage)
{
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 40, 30));
    ASSERT_NE(r, nullptr);
    // An offset from the origin shows that the repaint rectangle follows the buffer's position: 5
    // + 40 = 45 and 7 + 30 = 37.
    r->buffers[0].x = 5;
    r->buffers[0].y = 7;
    const Picture before = Read(r->buffers[0]);
    ViewContext* v = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(v, kToneTypeOne, false, false), kStatusOk);
    EXPECT_EQ(v->viewWord, 1u) << "the view draws through the tables";
    BuildContrastBrightnessTable(20, 30);
    EXPECT_TRUE(fakeView.copies.empty()) << "no palette preview";
    // Building the table does not repaint in this mode; the redraw is requested separately and
    // invalidates the image's rectangle once.
    TonePreviewRedraw(v);
    ASSERT_EQ(fakeView.invalidated.size(), 1u);
    EXPECT_EQ(fakeView.invalidated[0], (Rect16{5, 7, 45, 37}));

    // What the view would show now differs from the image.
    std::vector<std::uint8_t> rows = ReadWithMask(r->buffers[0]);
    // 160 is the row length, 40 pixels of four bytes. Only the copied rows are changed, never the
    // stored image.
    ApplyToneTablesRows(rows.data(), 30, 40, 160, 4, kImageTypeRgb, kChannelCodeRgb);
    EXPECT_FALSE(WithoutMask(rows, 40, 30, 3).bytes == before.bytes);

    ASSERT_EQ(FinishToneTables(v, false), kStatusOk);
    EXPECT_EQ(v->viewWord, 0u);
    ASSERT_EQ(fakeView.invalidated.size(), 2u) << "repainted once more, unchanged";
    EXPECT_EQ(fakeView.invalidated[1], (Rect16{5, 7, 45, 37}));
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
    // Cancelling must leave no trace: no journal entry, nothing to undo, the modified mark still
    // clear and the preparation ended.
    EXPECT_EQ(r->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(r), 0);
    EXPECT_EQ(r->modified, 0);
    EXPECT_FALSE(ToneCurrentTables().prepared);
}

}  // namespace

}  // namespace tone_preview_test
