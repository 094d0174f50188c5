// The prepared tone tables run straight over the current plane: every strip
// driver against a look-up applied here, on grey, RGB and four-channel images,
// with and without a soft selection; the floating piece alone when it is the
// current plane; the refusals and the plane without storage.

#include <string>

#include "document/floating_piece.h"
#include "operations/tone_plane.h"
#include "tests/support/fake_sinks.h"
#include "tests/operations/tone_fixture.h"

namespace tone_plane_test {

namespace {

// One parameter set: the pixel layout, whether a soft selection is made, and the operation code
// that picks the way the tables are run over the plane.
struct PlaneCase {
    Kind kind;
    bool soft;
    std::int16_t operation;
};

// Test names must be unique within the suite, so all three fields go into them; an operation other
// than kOpToneTablesOnPlane is named Rows.
std::string PlaneName(const testing::TestParamInfo<PlaneCase>& info)
{
    return std::string(KindName(info.param.kind)) + (info.param.soft ? "Soft" : "Whole") +
           (info.param.operation == kOpToneTablesOnPlane ? "Strips" : "Rows");
}

// The reference: brightness 12 and contrast 30 as the formula gives them,
// independent of the engine's own builder.
ByteTable BrightnessContrastReference(int brightness, int contrast)
{
    ByteTable t{};
    // Contrast 0 gives d = 128 and a slope of 32/32, the identity. Contrast 30 gives d = 608 and a
    // factor of 152: with brightness 12, level 127 becomes 48 + 127 = 175, level 100 becomes -129
    // + 175 = 46, because the shift rounds -128.25 down, and level 200 is clamped to 255.
    const int d = contrast <= 0 ? 4 * contrast + 128 : (contrast + 8) * 16;
    for (int v = 0; v < 256; ++v)
        t[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(std::clamp((((d >> 2) * (v - 127)) >> 5) + 4 * brightness + 127, 0, 255));
    return t;
}

// Combines the tone fixture with the parameter, so each case starts from a reset engine and fresh
// fakes.
class TonePlaneTest : public ToneTest, public testing::WithParamInterface<PlaneCase> {};

TEST_P(TonePlaneTest, WritesTheTablesThroughTheSelection)
{
    const PlaneCase c = GetParam();
    const int w = 90, h = 70;  // more than one tile each way
    ImageRecord* r = MakePatterned(c.kind, w, h, 5);
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> mask = SoftMask(w, h);
    if (c.soft)
        Select(r, mask);
    // Read before the run, since the operation writes into this same buffer.
    const Picture before = Read(r->buffers[0]);

    ViewContext* view = ViewOf(r, CodeOf(c.kind));
    ASSERT_EQ(PrepareToneTables(view, kToneTypeOne, false, false), kStatusOk);
    ToneBrightnessContrast(ToneMasterTable(), 12, 30);
    const ByteTable t = BrightnessContrastReference(12, 30);

    ASSERT_EQ(EffectRunOnPlane(r, CodeOf(c.kind), c.operation), kStatusOk);
    // The expected picture is mapped in full first and then blended with the original by the mask.
    // A null mask leaves the mapped picture as it is, and ink goes through the table inverted.
    const Picture want = Blend(before, MapEvery(before, t, c.kind == Kind::kInk), c.soft ? &mask : nullptr);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    // Nothing of the engine's preparation is used up.
    EXPECT_TRUE(ToneCurrentTables().prepared);
    EXPECT_EQ(FinishToneTables(view, false), kStatusOk);
}

std::vector<PlaneCase> AllPlaneCases()
{
    std::vector<PlaneCase> out;
    // Three layouts, with and without selection, under two operations make twelve cases. Both
    // operations are held to the same reference, so they must agree byte for byte.
    for (Kind k : {Kind::kGrey, Kind::kRgb, Kind::kInk})
        for (bool soft : {false, true})
            for (std::int16_t op : {kOpToneTablesOnPlane, std::int16_t{5107}})
                out.push_back({k, soft, op});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Planes, TonePlaneTest, testing::ValuesIn(AllPlaneCases()), PlaneName);

using TonePlaneOther = ToneTest;

TEST_F(TonePlaneOther, ChannelTablesOfAnRgbPlaneGoThroughTheMasterToo)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 40, 30, 9);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ViewContext* view = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(view, kToneTypeThree, false, false), kStatusOk);
    // Red is inverted, blue raised by 40 and the master lowered by 10. Green's own table stays as
    // prepared, so green shows the master alone.
    ToneInvert(ToneChannelTable(0), 0, 255);
    ToneAdd(ToneChannelTable(2), 0, 255, 40);
    ToneAdd(ToneMasterTable(), 0, 255, -10);

    ASSERT_EQ(EffectRunOnPlane(r, kChannelCodeRgb, kOpToneTablesOnPlane), kStatusOk);
    Picture want = before;
    // Bytes are interleaved, so i % 3 is the channel. The clamp between the two tables matters:
    // blue 240 goes to 255 and then 245, whereas one combined step of +30 would give 255.
    for (std::size_t i = 0; i < want.bytes.size(); ++i) {
        int v = want.bytes[i];
        if (i % 3 == 0)
            v = 255 - v;
        else if (i % 3 == 2)
            v = std::min(v + 40, 255);
        want.bytes[i] = static_cast<std::uint8_t>(std::max(v - 10, 0));
    }
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_EQ(FinishToneTables(view, false), kStatusOk);
}

TEST_F(TonePlaneOther, TheFloatingPieceAloneChangesWhenItIsTheCurrentPlane)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 40, 30, 3);
    ASSERT_NE(r, nullptr);
    std::vector<std::uint8_t> mask(40 * 30, 0);
    for (int y = 5; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            mask[static_cast<std::size_t>(y) * 40 + x] = 255;
    Select(r, mask);
    // The bounds match the mask rectangle set above, with right and bottom exclusive: x 10 to 29
    // and y 5 to 19. That makes the lifted piece 30 - 10 = 20 pixels wide.
    r->buffers[0].bounds = Rect16{10, 5, 30, 20};
    ASSERT_EQ(ImageMakeFloating(r, kChannelCodeRgb, kFloatLiftCopy, 0), kStatusOk);
    ASSERT_EQ(r->currentPlane, kPlaneFloating);
    // Both planes are read after the lift, so only what the tone operation does can make a
    // difference below.
    const Picture base = Read(r->buffers[0]);
    const Picture piece = Read(r->buffers[1]);
    ASSERT_EQ(piece.width, 20);

    ViewContext* view = ViewOf(r, kChannelCodeRgb);
    ASSERT_EQ(PrepareToneTables(view, kToneTypeOne, false, false), kStatusOk);
    ToneInvert(ToneMasterTable(), 0, 255);
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);

    ASSERT_EQ(EffectRunOnPlane(r, kChannelCodeRgb, kOpToneTablesOnPlane), kStatusOk);
    const Picture got = Read(r->buffers[1]);
    // No blend here: every pixel of the piece is expected to take the table at full strength.
    const Picture want = MapEvery(piece, t, false);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == base.bytes);
    EXPECT_EQ(FinishToneTables(view, false), kStatusOk);
    // The piece's buffer is freed by hand, and the current plane is set back so that the record no
    // longer points at it.
    ImgBufFree(&r->buffers[1], true, r->imageId);
    r->currentPlane = kPlaneImage;
}

TEST_F(TonePlaneOther, RefusalsAndAPlaneWithoutStorage)
{
    ImageRecord* grey = MakePatterned(Kind::kGrey, 20, 20);
    ImageRecord* ink = MakePatterned(Kind::kInk, 20, 20);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(ink, nullptr);
    const Picture greyBefore = Read(grey->buffers[0]);

    // No preparation: nothing to apply, refused quietly.
    EXPECT_EQ(EffectRunOnPlane(grey, kChannelCodeOne, kOpToneTablesOnPlane), kKernelRefused);
    EXPECT_TRUE(Read(grey->buffers[0]).bytes == greyBefore.bytes);

    ViewContext* view = ViewOf(grey, kChannelCodeOne);
    ASSERT_EQ(PrepareToneTables(view, kToneTypeOne, false, false), kStatusOk);
    // An inverted master changes the pixels visibly, so a driver that wrote something despite
    // refusing would be caught by the comparison further down.
    ToneInvert(ToneMasterTable(), 0, 255);
    // Each strip driver keeps to its own kind of plane.
    FilterContext c;
    const Rect16 all{0, 0, 20, 20};
    ASSERT_EQ(DispatchContextInit(&c, grey->buffers[0], all, grey->buffers[0], all, kChannelCodeOne, false, false, false),
              kStatusOk);
    // The 32-bit driver is given a one-channel plane, and below the plain driver gets a
    // four-channel one. Each context is cleared before the next is set up.
    EXPECT_EQ(StripApplyTables32(&c), kKernelRefused);
    DispatchContextClear();
    ASSERT_EQ(DispatchContextInit(&c, ink->buffers[0], all, ink->buffers[0], all, kChannelCodeInk, false, false, false),
              kStatusOk);
    EXPECT_EQ(StripApplyTables(&c), kKernelRefused);
    DispatchContextClear();
    EXPECT_TRUE(Read(grey->buffers[0]).bytes == greyBefore.bytes);

    // A floating plane that has no storage cannot have a context.
    FakeMessageSink boxes;
    // Only the plane selector changes; no floating buffer was ever made for this record. The
    // failure must return the memory status and show exactly one message.
    grey->currentPlane = kPlaneFloating;
    EXPECT_EQ(EffectRunOnPlane(grey, kChannelCodeOne, kOpToneTablesOnPlane), kStatusNoMemory);
    // Set back before finishing, so that the preparation ends on the plane it began with.
    grey->currentPlane = kPlaneImage;
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, UiStatusErrorText(kStatusNoMemory, kStatusNoFilterContext));
    EXPECT_EQ(FinishToneTables(view, false), kStatusOk);
}

}  // namespace

}  // namespace tone_plane_test
