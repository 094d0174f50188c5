#include "operations/image_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "document/floating_piece.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "store/rotate_scale.h"
#include "tests/operations/effects_fixture.h"
#include "tests/support/oracle.h"

namespace image_transform_test {

namespace {

constexpr std::int16_t kMirrorLeftRight = 23;
constexpr std::int16_t kMirrorUpsideDown = 24;
constexpr std::int16_t kTurnClockwise = 25;
constexpr std::int16_t kTurnHalf = 26;
constexpr std::int16_t kTurnCounterClockwise = 27;

// Where source pixel (x, y) of a w x h picture lands under each right-angle
// effect: an index permutation, computed here without the engine.
std::pair<int, int> Landing(std::int16_t id, int x, int y, int w, int h)
{
    switch (id) {
    case kMirrorLeftRight:
        return {w - 1 - x, y};
    case kMirrorUpsideDown:
        return {x, h - 1 - y};
    case kTurnClockwise:
        return {h - 1 - y, x};
    case kTurnHalf:
        return {w - 1 - x, h - 1 - y};
    default:  // counter-clockwise
        return {y, w - 1 - x};
    }
}

bool Exchanges(std::int16_t id) { return id == kTurnClockwise || id == kTurnCounterClockwise; }

Picture Permuted(const Picture& in, std::int16_t id)
{
    Picture out = in;
    if (Exchanges(id))
        std::swap(out.width, out.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const auto [nx, ny] = Landing(id, x, y, in.width, in.height);
            for (int k = 0; k < in.channels; ++k)
                out.at(nx, ny, k) = in.at(x, y, k);
        }
    return out;
}

std::int16_t IdForAngle(std::int16_t angle)
{
    return angle == 900 ? kTurnClockwise : angle == -900 ? kTurnCounterClockwise : kTurnHalf;
}

class ImageTransformTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        TmmRotateReset();
    }
    void TearDown() override
    {
        TmmRotateReset();
        EffectsTest::TearDown();
    }

    // A picture whose every pixel and channel differ smoothly: a resample of
    // it can be judged against a plane ramp.
    ImageRecord* MakeRamp(Kind kind, int width, int height)
    {
        ImageRecord* r = Make(kind, width, height);
        if (!r)
            return nullptr;
        Picture p = Blank(kind, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < p.channels; ++k)
                    p.at(x, y, k) = static_cast<std::uint8_t>(20 + x * 2 + y + k * 5);
        Write(r->buffers[0], p);
        return r;
    }

    static void ExpectSize(const ImageRecord* r, int width, int height)
    {
        EXPECT_EQ(r->width, width);
        EXPECT_EQ(r->height, height);
        EXPECT_EQ(r->buffers[0].width, width);
        EXPECT_EQ(r->buffers[0].height, height);
        EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, static_cast<std::int16_t>(width),
                                               static_cast<std::int16_t>(height)}));
    }
};

TEST(RightAngleMapRectTest, MapsEachPixelOfTheRectangleWhereTheTransformPutsIt)
{
    // The 3 x 5 example: (0, 0, 1, 2) turned clockwise lands at (3, 0, 5, 1).
    EXPECT_EQ(RightAngleMapRect(Rect16{0, 0, 1, 2}, 5, 3, kTurnClockwise), (Rect16{3, 0, 5, 1}));
    const int w = 7, h = 4;
    const Rect16 old{1, 0, 4, 3};
    for (std::int16_t id = kMirrorLeftRight; id <= kTurnCounterClockwise; ++id) {
        int left = 1000, top = 1000, right = -1, bottom = -1;
        for (int y = old.top; y < old.bottom; ++y)
            for (int x = old.left; x < old.right; ++x) {
                const auto [nx, ny] = Landing(id, x, y, w, h);
                left = std::min(left, nx);
                top = std::min(top, ny);
                right = std::max(right, nx + 1);
                bottom = std::max(bottom, ny + 1);
            }
        const int W = Exchanges(id) ? h : w, H = Exchanges(id) ? w : h;
        EXPECT_EQ(RightAngleMapRect(old, W, H, id),
                  (Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)}))
            << "id " << id;
    }
}

TEST(TransformGeometryTest, ScalesAreWholeDivisionsOfTheSizes)
{
    struct Case {
        int oldSize, newSize, scale;
    };
    // Reductions past 1/256 take the smallest scale (the sizes make the
    // mapping); an empty size has none.
    for (const Case& c : {Case{200, 300, 384}, Case{100, 150, 384}, Case{200, 301, 385}, Case{200, 100, 128},
                          Case{3, 1, 85}, Case{100, 100, 256}, Case{6000, 10, 1}, Case{0, 10, 0}, Case{10, 0, 0}})
        EXPECT_EQ(TransformScale(c.newSize, c.oldSize), c.scale) << c.oldSize << " -> " << c.newSize;
    EXPECT_EQ(TransformCentreEighths(0, 5), 16);
    EXPECT_EQ(TransformCentreEighths(0, 4), 12);
}

TEST_F(ImageTransformTest, RightAngleTurnsAndMirrorsMoveEveryPixelExactly)
{
    for (const Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk})
        for (std::int16_t id = kMirrorLeftRight; id <= kTurnCounterClockwise; ++id) {
            SCOPED_TRACE(std::string(KindName(kind)) + " id " + std::to_string(id));
            ImageRecord* r = MakePatterned(kind, 67, 45, 3u + static_cast<std::uint32_t>(id));
            ASSERT_NE(r, nullptr);
            const Picture before = Read(r->buffers[0]);
            ASSERT_EQ(RightAngleTransform(r, CodeOf(kind), false, id), kStatusOk);
            const Picture want = Permuted(before, id);
            ExpectSize(r, want.width, want.height);
            const Picture got = Read(r->buffers[0]);
            EXPECT_EQ(got.bytes, want.bytes) << Diff(got, want);
            // One version: undo brings the picture and its size back.
            Rect16 changed{};
            ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
            EXPECT_EQ(r->width, before.width);
            EXPECT_EQ(Read(r->buffers[0]).bytes, before.bytes);
        }
}

TEST_F(ImageTransformTest, TurnsOfThreeByFiveKeepTheSelectionBoundsInStep)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 3, 5);
    ASSERT_NE(r, nullptr);
    r->buffers[0].bounds = {0, 0, 1, 2};
    ASSERT_EQ(RightAngleTransform(r, kChannelCodeRgb, false, kTurnClockwise), kStatusOk);
    EXPECT_EQ(r->width, 5);
    EXPECT_EQ(r->height, 3);
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{3, 0, 5, 1}));
}

TEST_F(ImageTransformTest, RotateByRightAnglesIsExactAndUndoesAndRedoes)
{
    for (const std::int16_t angle : {std::int16_t{900}, std::int16_t{-900}, std::int16_t{1800}}) {
        SCOPED_TRACE(angle);
        ImageRecord* r = MakePatterned(Kind::kRgb, 50, 31, 7);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        bool sized = false;
        ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, angle, &sized), kStatusOk);
        EXPECT_EQ(sized, angle != 1800);
        const Picture want = Permuted(before, IdForAngle(angle));
        ExpectSize(r, want.width, want.height);
        const Picture turned = Read(r->buffers[0]);
        EXPECT_EQ(turned.bytes, want.bytes) << Diff(turned, want);
        EXPECT_EQ(r->modified, 1);

        Rect16 changed{};
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        ExpectSize(r, 50, 31);
        EXPECT_EQ(Read(r->buffers[0]).bytes, before.bytes);
        ASSERT_EQ(UndoStepVersion(r, &changed, 5041), kStatusOk);
        ExpectSize(r, want.width, want.height);
        EXPECT_EQ(Read(r->buffers[0]).bytes, want.bytes);
    }
}

// Rows of more than 65535 bytes and a side near the store's limit go through
// the same exact path.
TEST_F(ImageTransformTest, AWideImageTurnsIntoATallOneExactly)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 30000, 10, 5);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, 900, nullptr), kStatusOk);
    ExpectSize(r, 10, 30000);
    const Picture want = Permuted(before, kTurnClockwise);
    const Picture got = Read(r->buffers[0]);
    EXPECT_TRUE(got.bytes == want.bytes) << Diff(got, want);
    ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, -900, nullptr), kStatusOk);
    ExpectSize(r, 30000, 10);
    EXPECT_TRUE(Read(r->buffers[0]).bytes == before.bytes);
}

TEST_F(ImageTransformTest, ResampleByTwoFollowsThePlaneOfARamp)
{
    // The four-tap filter reproduces a linear ramp: upsampling by 2 gives
    // the ramp at half steps (within rounding).
    ImageRecord* r = MakeRamp(Kind::kRgb, 40, 30);
    ASSERT_NE(r, nullptr);
    const TransformGeometry g = TransformResampleGeometry(*r, 80, 60);
    EXPECT_EQ(g.scaleX, 512);
    EXPECT_EQ(g.scaleY, 512);
    ASSERT_EQ(TransformImage(r, kChannelCodeRgb, g, 0), kStatusOk);
    ExpectSize(r, 80, 60);
    const Picture p = Read(r->buffers[0]);
    int worst = 0;
    for (int y = 4; y < 56; ++y)
        for (int x = 4; x < 76; ++x)
            for (int k = 0; k < 3; ++k) {
                // Output pixel x samples source position (x + 0.5) / 2 - 0.5.
                const double sx = (x + 0.5) / 2 - 0.5, sy = (y + 0.5) / 2 - 0.5;
                const double want = 20 + sx * 2 + sy + k * 5;
                worst = std::max(worst, static_cast<int>(std::abs(p.at(x, y, k) - want) + 0.5));
            }
    EXPECT_LE(worst, 2);

    // Halving: the ramp again, at double steps.
    ImageRecord* s = MakeRamp(Kind::kGrey, 64, 48);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(TransformImage(s, kChannelCodeOne, TransformResampleGeometry(*s, 32, 24), 0), kStatusOk);
    ExpectSize(s, 32, 24);
    const Picture q = Read(s->buffers[0]);
    worst = 0;
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 30; ++x) {
            const double sx = x * 2 + 0.5, sy = y * 2 + 0.5;
            worst = std::max(worst, static_cast<int>(std::abs(q.at(x, y, 0) - (20 + sx * 2 + sy)) + 0.5));
        }
    EXPECT_LE(worst, 2);
}

// A resample's scale in 1/256 cannot say "1200 into 800" (170/256 falls
// short): the picture still fills the new size, its own pixels to every edge,
// never the fill colour behind it, down and up, at odd sizes, in every kind.
TEST_F(ImageTransformTest, AResampleKeepsEveryEdgePixelOfAFlatPicture)
{
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    const std::uint8_t flat[] = {30, 120, 210, 60};
    const std::uint32_t white = 0x00FFFFFF;
    for (const Case& c : {Case{1200, 900, 800, 600}, Case{1200, 900, 900, 675}, Case{1200, 900, 1080, 810},
                          Case{300, 225, 600, 450}, Case{301, 199, 77, 203}, Case{97, 61, 1, 1}, Case{5, 3, 333, 200},
                          Case{4000, 30, 10, 30}})
        for (const Kind kind : {Kind::kGrey, Kind::kRgb, Kind::kInk}) {
            SCOPED_TRACE(std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " -> " +
                         std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight) + " " + KindName(kind));
            ImageRecord* r = Make(kind, c.fromWidth, c.fromHeight);
            ASSERT_NE(r, nullptr);
            Picture p = Blank(kind, c.fromWidth, c.fromHeight);
            for (std::size_t i = 0; i < p.bytes.size(); ++i)
                p.bytes[i] = flat[i % p.channels];
            Write(r->buffers[0], p);
            const TransformGeometry g = TransformResampleGeometry(*r, c.toWidth, c.toHeight);
            EXPECT_TRUE(TransformFillsDestination(g));
            ASSERT_EQ(TransformImage(r, CodeOf(kind), g, white), kStatusOk);
            ExpectSize(r, c.toWidth, c.toHeight);
            const Picture after = Read(r->buffers[0]);
            for (int y = 0; y < after.height; ++y)
                for (int x = 0; x < after.width; ++x)
                    for (int k = 0; k < after.channels; ++k)
                        ASSERT_EQ(after.at(x, y, k), flat[k]) << "column " << x << ", row " << y << ", channel " << k;
            // Camera-sized pictures one after the other: each goes when judged.
            made_.erase(std::remove(made_.begin(), made_.end(), r), made_.end());
            Release(r);
        }
}

TEST_F(ImageTransformTest, AnIndexedImageIsResampledByNearestNeighbour)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 21, 17, 9);
    ASSERT_NE(r, nullptr);
    r->imageType = kImageTypeIndexed;
    r->buffers[0].imageType = kImageTypeIndexed;
    const Picture before = Read(r->buffers[0]);
    ASSERT_EQ(TransformImage(r, kChannelCodeOne, TransformResampleGeometry(*r, 42, 34), 0), kStatusOk);
    const Picture after = Read(r->buffers[0]);
    // Every output index is the index of a source pixel near it: no blends.
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            std::set<int> near;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = std::clamp(x / 2 + dx, 0, 20), sy = std::clamp(y / 2 + dy, 0, 16);
                    near.insert(before.at(sx, sy, 0));
                }
            ASSERT_TRUE(near.count(after.at(x, y, 0))) << x << "," << y;
        }
}

TEST_F(ImageTransformTest, CanvasAnchorsPlaceThePictureAndFillTheRestWithTheBackground)
{
    for (const bool centred : {false, true}) {
        SCOPED_TRACE(centred ? "centred" : "top-left");
        ImageRecord* r = MakePatterned(Kind::kRgb, 100, 100, 11);
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        const std::uint32_t background = 0x00302010;
        ASSERT_EQ(TransformImage(r, kChannelCodeRgb, TransformCanvasGeometry(*r, 200, 200, centred), background),
                  kStatusOk);
        ExpectSize(r, 200, 200);
        const Picture after = Read(r->buffers[0]);
        const int at = centred ? 50 : 0;
        Picture want = Blank(Kind::kRgb, 200, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                for (int k = 0; k < 3; ++k) {
                    const bool inside = x >= at && x < at + 100 && y >= at && y < at + 100;
                    want.at(x, y, k) = inside ? before.at(x - at, y - at, k)
                                              : static_cast<std::uint8_t>(background >> (8 * k));
                }
        EXPECT_EQ(after.bytes, want.bytes) << Diff(after, want);
    }
}

TEST_F(ImageTransformTest, AFreeRotationEnlargesTheCanvasToTheTurnedBounds)
{
    ImageRecord* r = Make(Kind::kRgb, 80, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 80, 40}, 0x00C08040);
    TransformGeometry g;
    ASSERT_EQ(TransformRotateGeometry(*r, 450, RotateFit::kEnlargeCanvas, &g), kStatusOk);
    // (80 + 40) / sqrt(2) = 84.9 on each side, give or take the sampling border.
    EXPECT_NEAR(g.destinationRect.right, 85, 3);
    EXPECT_NEAR(g.destinationRect.bottom, 85, 3);
    const std::uint32_t background = 0x00FFFFFF;
    ASSERT_EQ(TransformImage(r, kChannelCodeRgb, g, background), kStatusOk);
    ExpectSize(r, g.destinationRect.right, g.destinationRect.bottom);
    const Picture p = Read(r->buffers[0]);
    const int cx = p.width / 2, cy = p.height / 2;
    // The middle keeps the picture's colour, the corners get the background.
    EXPECT_EQ(p.at(cx, cy, 0), 0x40);
    EXPECT_EQ(p.at(cx, cy, 1), 0x80);
    EXPECT_EQ(p.at(cx, cy, 2), 0xC0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{p.width - 1, 0}, std::pair{0, p.height - 1},
                               std::pair{p.width - 1, p.height - 1}})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.at(x, y, k), 255) << x << "," << y;

    // Shrinking to fit keeps the size and scales the turned picture into it.
    ImageRecord* s = Make(Kind::kRgb, 80, 40);
    ASSERT_NE(s, nullptr);
    TransformGeometry fit;
    ASSERT_EQ(TransformRotateGeometry(*s, 450, RotateFit::kShrinkToFit, &fit), kStatusOk);
    EXPECT_EQ(fit.destinationRect.right, 80);
    EXPECT_EQ(fit.destinationRect.bottom, 40);
    EXPECT_LT(fit.scaleX, 256);
    EXPECT_EQ(fit.scaleX, fit.scaleY);
}

TEST_F(ImageTransformTest, ARotationByNothingIsTheIdentity)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 30, 20);
    ASSERT_NE(r, nullptr);
    TransformGeometry g;
    for (const RotateFit fit : {RotateFit::kKeepCanvas, RotateFit::kEnlargeCanvas}) {
        ASSERT_EQ(TransformRotateGeometry(*r, 0, fit, &g), kStatusOk);
        EXPECT_TRUE(TransformIsIdentity(*r, g));
    }
    EXPECT_TRUE(TransformIsIdentity(*r, TransformResampleGeometry(*r, 30, 20)));
    EXPECT_FALSE(TransformIsIdentity(*r, TransformResampleGeometry(*r, 31, 20)));
    EXPECT_FALSE(TransformIsIdentity(*r, TransformCanvasGeometry(*r, 30, 21, true)));
}

TEST_F(ImageTransformTest, ABadGeometryChangesNothing)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 30, 20);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    for (const TransformGeometry& g :
         {TransformResampleGeometry(*r, 0, 20), TransformResampleGeometry(*r, 40000, 20),
          TransformWholeImage(*r, 30, 20, 0, 256, 0), TransformWholeImage(*r, 30, 20, 256, 40000, 0)}) {
        EXPECT_EQ(TransformImage(r, kChannelCodeOne, g, 0), kTransformBadGeometry);
        EXPECT_EQ(UndoCanUndo(r), 0);
        ExpectSize(r, 30, 20);
    }
    EXPECT_EQ(Read(r->buffers[0]).bytes, before.bytes);
}

TEST_F(ImageTransformTest, CropKeepsTheSelectedRectangleAndItsSize)
{
    ImageRecord* r = MakePatterned(Kind::kInk, 90, 70, 13);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    r->buffers[0].bounds = {10, 20, 41, 65};
    ASSERT_EQ(CropImage(r, kChannelCodeInk), kStatusOk);
    ExpectSize(r, 31, 45);
    EXPECT_EQ(r->physicalWidth, r->resolutionX ? 31 * 1440 / r->resolutionX : 0);
    const Picture got = Read(r->buffers[0]);
    Picture want = Blank(Kind::kInk, 31, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 31; ++x)
            for (int k = 0; k < 4; ++k)
                want.at(x, y, k) = before.at(x + 10, y + 20, k);
    EXPECT_EQ(got.bytes, want.bytes) << Diff(got, want);
    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->width, 90);
    EXPECT_EQ(Read(r->buffers[0]).bytes, before.bytes);
}

// A transform recorded on an image replays at another size of the same
// picture: recorded on 64 x 40, replayed on the 32 x 20 copy, the replay
// makes what the same transform does to the small copy directly.
TEST_F(ImageTransformTest, ARecordedTransformReplaysAtTheImagesSize)
{
    struct Case {
        const char* name;
        std::int16_t angle;
        int width, height;  // resample to; 0: rotate with an enlarged canvas
    };
    for (const Case& c :
         {Case{"resample", 0, 96, 50}, Case{"quarter turn", 900, 0, 0}, Case{"free angle", 300, 0, 0}}) {
        SCOPED_TRACE(c.name);
        ImageRecord* big = MakeRamp(Kind::kRgb, 64, 40);
        ImageRecord* small = MakeRamp(Kind::kRgb, 32, 20);
        ImageRecord* direct = MakeRamp(Kind::kRgb, 32, 20);
        ASSERT_TRUE(big && small && direct);
        Journal journal;
        journal.SetImage(big);
        big->journal = &journal;
        auto geometry = [&](ImageRecord* r, int scale) {
            TransformGeometry g;
            if (c.width)
                return TransformResampleGeometry(*r, c.width / scale, c.height / scale);
            EXPECT_EQ(TransformRotateGeometry(*r, c.angle, RotateFit::kEnlargeCanvas, &g), kStatusOk);
            return g;
        };
        bool sized = false;
        ASSERT_EQ(RotateImageRegion(big, kChannelCodeRgb, geometry(big, 1), &sized), kStatusOk);
        big->journal = nullptr;
        ASSERT_EQ(journal.Count(), 1);
        const JournalEntry* e = journal.First();
        ASSERT_EQ(e->category, kJournalTransform);
        ASSERT_EQ(e->subOperation, kTransformJournalSubOperation);
        ASSERT_EQ(e->length, kTransformPayloadBytes);
        EXPECT_EQ(e->parameter, kChannelCodeRgb);

        ASSERT_EQ(ReplayTransform(small, e->parameter, std::span(e->Payload(), e->length)), kStatusOk);
        ASSERT_EQ(TransformImage(direct, kChannelCodeRgb, geometry(direct, 2),
                                 SelectionPlaneColor(direct, kChannelCodeRgb, kPlaneColorBackground)),
                  kStatusOk);
        EXPECT_NEAR(small->width, direct->width, 1);
        EXPECT_NEAR(small->height, direct->height, 1);
        EXPECT_NEAR(small->width * 2, big->width, 2);
        // The record keeps the centre as 8 x centre - 4 eighths, whose fixed
        // half pixel does not scale: at another size the picture may sit up
        // to half a pixel away, which the ramp turns into a step of at most 3.
        if (small->width == direct->width && small->height == direct->height && c.angle % 900 == 0) {
            const Picture a = Read(small->buffers[0]), b = Read(direct->buffers[0]);
            // The border rows and columns copy their neighbours, so they
            // carry the shift twice: only the inside is compared.
            int worst = 0;
            for (int y = 2; y < a.height - 2; ++y)
                for (int x = 2; x < a.width - 2; ++x)
                    for (int k = 0; k < a.channels; ++k)
                        worst = std::max(worst, std::abs(a.at(x, y, k) - b.at(x, y, k)));
            EXPECT_LE(worst, 3) << Diff(a, b);
            // A turn fills its canvas and is placed by it: exact at any size.
            if (c.angle == 900) {
                EXPECT_EQ(a.bytes, b.bytes) << Diff(a, b);
            }
        }
    }
}

TEST_F(ImageTransformTest, AReplayAtTheRecordedSizeGivesTheSamePicture)
{
    ImageRecord* a = MakePatterned(Kind::kRgb, 37, 23, 4);
    ImageRecord* b = MakePatterned(Kind::kRgb, 37, 23, 4);
    ASSERT_TRUE(a && b);
    Journal journal;
    journal.SetImage(a);
    a->journal = &journal;
    ASSERT_EQ(RotateImageRegion(a, kChannelCodeRgb, TransformResampleGeometry(*a, 50, 31), nullptr), kStatusOk);
    ASSERT_EQ(RotateImageRightAngle(a, kChannelCodeRgb, -900, nullptr), kStatusOk);
    a->journal = nullptr;
    ASSERT_EQ(journal.Count(), 2);
    for (const JournalEntry* e = journal.First(); e; e = e->next)
        ASSERT_EQ(ReplayTransform(b, e->parameter, std::span(e->Payload(), e->length)), kStatusOk);
    ExpectSize(b, 31, 50);
    const Picture pa = Read(a->buffers[0]), pb = Read(b->buffers[0]);
    EXPECT_EQ(pa.bytes, pb.bytes) << Diff(pa, pb);
}

TEST_F(ImageTransformTest, ADamagedRecordIsRefusedWithoutAVersion)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 30, 20);
    ASSERT_NE(r, nullptr);
    std::array<std::byte, kTransformPayloadBytes> payload{};
    TransformPayloadWrite(TransformResampleGeometry(*r, 60, 40), 0, 30, 20, payload);
    EXPECT_EQ(ReplayTransform(r, kChannelCodeOne, std::span(payload).first(45)), kReplayStatusDamaged);
    // A destination far beyond the store's sides.
    std::array<std::byte, kTransformPayloadBytes> huge = payload;
    huge[23] = std::byte{0x40};
    EXPECT_EQ(ReplayTransform(r, kChannelCodeOne, huge), kReplayStatusDamaged);
    std::array<std::byte, kTransformPayloadBytes> noScale = payload;
    noScale[36] = noScale[37] = std::byte{0};
    EXPECT_EQ(ReplayTransform(r, kChannelCodeOne, noScale), kReplayStatusDamaged);
    EXPECT_EQ(UndoCanUndo(r), 0);
    ExpectSize(r, 30, 20);
}

// An independent tool turns the same picture the same way.
TEST_F(ImageTransformTest, QuarterTurnsMatchImageMagick)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string in = folder_ + "/in.ppm", out = folder_ + "/out.ppm";
    for (const std::int16_t angle : {std::int16_t{900}, std::int16_t{-900}, std::int16_t{1800}}) {
        SCOPED_TRACE(angle);
        ImageRecord* r = MakePatterned(Kind::kRgb, 45, 26, 21);
        ASSERT_NE(r, nullptr);
        const Picture p = Read(r->buffers[0]);
        {
            std::ofstream f(in, std::ios::binary);
            f << "P6\n" << p.width << " " << p.height << "\n255\n";
            f.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
        }
        const std::string command = "convert-im6.q16 '" + in + "' -rotate " + std::to_string(angle / 10) +
                                    " -depth 8 ppm:'" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        f >> magic >> w >> h >> maxval;
        f.get();
        std::vector<std::uint8_t> oracle(static_cast<std::size_t>(w) * h * 3);
        f.read(reinterpret_cast<char*>(oracle.data()), static_cast<std::streamsize>(oracle.size()));
        ASSERT_TRUE(f.good());

        ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, angle, nullptr), kStatusOk);
        EXPECT_EQ(r->width, w);
        EXPECT_EQ(r->height, h);
        EXPECT_EQ(Read(r->buffers[0]).bytes, oracle);
    }
}

}  // namespace

namespace {

// Black-and-white planes hold eight pixels a byte; they read and write as
// bytes of 0 and 255, and the turns and mirrors move the pixels, not the bytes.
TEST_F(ImageTransformTest, BlackAndWhiteImagesTurnAndMirrorExactly)
{
    for (std::int16_t id = kMirrorLeftRight; id <= kTurnCounterClockwise; ++id) {
        ImageRecord* r = MakeImage(1, kImageTypeBitmap, 24, 10);
        ASSERT_NE(r, nullptr);
        made_.push_back(r);
        Picture p = Blank(Kind::kGrey, 24, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 24; ++x)
                p.at(x, y, 0) = ((x * 7 + y * 3) % 5) < 2 ? 255 : 0;
        ASSERT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
        ASSERT_EQ(TmmWriteRect(p.bytes.data(), 0, 0, 10, 24), kStatusOk);
        ASSERT_EQ(RightAngleTransform(r, kChannelCodeOne, false, id), kStatusOk);
        const Picture want = Permuted(p, id);
        ASSERT_EQ(r->width, want.width);
        Picture got = want;
        ASSERT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
        ASSERT_EQ(TmmReadRect(got.bytes.data(), 0, 0, static_cast<std::uint16_t>(got.height),
                              static_cast<std::uint16_t>(got.width)),
                  kStatusOk);
        EXPECT_EQ(got.bytes, want.bytes) << "id " << id << " " << Diff(got, want);
    }
}

// The piece of a picture inside a rectangle.
Picture Cut(const Picture& in, const Rect16& r)
{
    Picture out = in;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    out.bytes.assign(static_cast<std::size_t>(out.width) * out.height * in.channels, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int k = 0; k < in.channels; ++k)
                out.at(x, y, k) = in.at(x + r.left, y + r.top, k);
    return out;
}

std::vector<std::uint8_t> ReadMaskOf(const ImageBuffer& b)
{
    std::vector<std::uint8_t> m(static_cast<std::size_t>(b.width) * b.height);
    EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
    EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
    return m;
}

// Puts the piece down with the paste controls at the opacity, then gives the
// controls their defaults back.
Status MergeAtOpacity(ImageRecord* r, int opacity)
{
    // The paste controls set on the piece, as their dialog sets them.
    FloatingOptions o = FloatingOptionsOf(r);
    o.opacity = static_cast<std::uint16_t>(opacity);
    FloatingSetOptionsOf(r, o);
    const Status merged = ImageMergeFloating(r);
    FloatingSetDefaults(FloatingOptions{});
    return merged;
}

// A selection of the rectangle (5, 4)-(15, 12) on a patterned 30 x 20 picture.
class SelectionTransformTest : public ImageTransformTest {
protected:
    static constexpr Rect16 kSelected{5, 4, 15, 12};
    ImageRecord* MakeSelected()
    {
        ImageRecord* r = MakePatterned(Kind::kRgb, 30, 20, 8);
        if (!r)
            return nullptr;
        std::vector<std::uint8_t> mask(30 * 20, 0);
        for (int y = kSelected.top; y < kSelected.bottom; ++y)
            for (int x = kSelected.left; x < kSelected.right; ++x)
                mask[static_cast<std::size_t>(y) * 30 + x] = 255;
        Select(r, mask);
        r->buffers[0].bounds = kSelected;
        return r;
    }
};

// A new canvas changes the whole picture though a part is selected, and its
// record says so: replayed on the same picture with the same selection it
// gives the same canvas, where a turn's record (which the selection takes)
// keeps the 46 bytes of the format.
TEST_F(SelectionTransformTest, ANewCanvasWithASelectionReplaysAsTheWholePicturesCanvas)
{
    ImageRecord* a = MakeSelected();
    ImageRecord* b = MakeSelected();
    ASSERT_TRUE(a && b);
    Journal journal;
    journal.SetImage(a);
    a->journal = &journal;
    bool sized = false;
    ASSERT_EQ(RotateImageRegion(a, kChannelCodeRgb, TransformCanvasGeometry(*a, 40, 26, true), &sized), kStatusOk);
    EXPECT_TRUE(sized);
    a->journal = nullptr;
    ASSERT_EQ(journal.Count(), 1);
    const JournalEntry* e = journal.Last();
    EXPECT_EQ(e->length, kTransformWholePayloadBytes);
    ASSERT_EQ(ReplayTransform(b, e->parameter, std::span(e->Payload(), e->length)), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(b));
    ExpectSize(b, 40, 26);
    const Picture pa = Read(a->buffers[0]), pb = Read(b->buffers[0]);
    EXPECT_EQ(pa.bytes, pb.bytes) << Diff(pa, pb);

    ImageRecord* c = MakeSelected();
    ASSERT_NE(c, nullptr);
    journal.DeleteAll();
    journal.SetImage(c);
    c->journal = &journal;
    ASSERT_EQ(RotateImageRightAngle(c, kChannelCodeRgb, 900, nullptr), kStatusOk);
    c->journal = nullptr;
    ASSERT_EQ(journal.Count(), 1);
    EXPECT_EQ(journal.Last()->length, kTransformPayloadBytes);
    EXPECT_TRUE(ImageHasFloating(c));
    ImageDropFloating(c);
}

// A quarter turn with a selection turns only the selected part: it lifts,
// leaves the fill colour behind and floats turned about its own centre; the
// picture keeps its size, and one undo step gives everything back.
TEST_F(SelectionTransformTest, AQuarterTurnLiftsTheSelectionAndFloatsItTurnedAboutItsCentre)
{
    ImageRecord* r = MakeSelected();
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    const std::uint32_t grey = 0x00808080;
    const TransformGeometry g = TransformWholeImage(*r, 8, 10, kTransformScaleOne, kTransformScaleOne, 900);
    EXPECT_EQ(g.sourceRect, kSelected);
    ASSERT_EQ(TransformImage(r, kChannelCodeRgb, g, grey), kStatusOk);
    ExpectSize(r, 30, 20);
    ASSERT_TRUE(ImageHasFloating(r));
    const ImageBuffer& piece = r->buffers[1];
    EXPECT_EQ(piece.width, 8);
    EXPECT_EQ(piece.height, 10);
    // The centre (10, 8) stays where it was.
    EXPECT_EQ(piece.x, 6);
    EXPECT_EQ(piece.y, 3);
    const Picture want = Permuted(Cut(before, kSelected), kTurnClockwise);
    const Picture got = Read(piece);
    EXPECT_EQ(got.bytes, want.bytes) << Diff(got, want);
    EXPECT_EQ(ReadMaskOf(piece), std::vector<std::uint8_t>(8 * 10, 255));

    const Picture base = Read(r->buffers[0]);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            for (int k = 0; k < 3; ++k) {
                const bool inside = x >= kSelected.left && x < kSelected.right && y >= kSelected.top &&
                                    y < kSelected.bottom;
                wrong += base.at(x, y, k) != (inside ? 0x80 : before.at(x, y, k));
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(r->modified, 1);

    // Put down with the paste controls at half opacity, the turned part is in
    // the picture whole: those controls are for pastes, not for the picture.
    ASSERT_EQ(MergeAtOpacity(r, 49), kStatusOk);
    const Picture put = Read(r->buffers[0]);
    wrong = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 3; ++k)
                wrong += put.at(x + 6, y + 3, k) != want.at(x, y, k);
    EXPECT_EQ(wrong, 0) << "the turned part covers what it lies on";

    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_EQ(Read(r->buffers[0]).bytes, before.bytes);
    EXPECT_EQ(r->buffers[0].bounds, kSelected);
}

// A crop that meets a floating piece (a caller that did not put it down
// first) takes the picture as shown: the piece goes into the cropped picture
// where it lies, never away with the hole it was lifted from showing; one
// undo step gives back the piece floating over the picture.
TEST_F(SelectionTransformTest, ACropMeetingAFloatingPieceKeepsItWhereItLies)
{
    ImageRecord* r = MakeSelected();
    ASSERT_NE(r, nullptr);
    const std::uint32_t grey = 0x00808080;
    ASSERT_EQ(ImageMakeFloating(r, kChannelCodeRgb, kFloatLiftCut, grey), kStatusOk);
    ImageBuffer& piece = r->buffers[1];
    piece.x = static_cast<std::int16_t>(piece.x + 3);
    piece.y = static_cast<std::int16_t>(piece.y + 2);
    const Picture under = Read(r->buffers[0]);
    const Picture lifted = Read(piece);
    // What the window shows: the piece over the picture with its hole.
    Picture shown = under;
    for (int y = 0; y < lifted.height; ++y)
        for (int x = 0; x < lifted.width; ++x)
            for (int k = 0; k < 3; ++k)
                shown.at(x + piece.x, y + piece.y, k) = lifted.at(x, y, k);
    const Rect16 area{4, 3, 22, 16};
    r->buffers[0].bounds = area;
    ASSERT_EQ(CropImage(r, kChannelCodeRgb), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    ExpectSize(r, 18, 13);
    const Picture got = Read(r->buffers[0]), want = Cut(shown, area);
    EXPECT_EQ(got.bytes, want.bytes) << Diff(got, want);

    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->width, 30);
    EXPECT_EQ(r->height, 20);
    ASSERT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(r->buffers[1].x, kSelected.left + 3);
    EXPECT_EQ(r->buffers[1].y, kSelected.top + 2);
    EXPECT_EQ(Read(r->buffers[0]).bytes, under.bytes);
    EXPECT_EQ(Read(r->buffers[1]).bytes, lifted.bytes);
    ImageDropFloating(r);
}

// A floating piece turns and scales on its own; the picture under it, its
// size and its canvas stay. The effect layer's turn and a new canvas still
// wait for the piece to be placed.
TEST_F(SelectionTransformTest, AFloatingPieceTurnsAndScalesOnItsOwn)
{
    ImageRecord* r = MakeSelected();
    ASSERT_NE(r, nullptr);
    ASSERT_GE(ImageMakeFloating(r, kChannelCodeRgb, 258, 0), 0);
    ASSERT_TRUE(ImageHasFloating(r));
    const Picture base = Read(r->buffers[0]);
    const Picture piece = Read(r->buffers[1]);
    ASSERT_EQ(piece.width, 10);

    bool sized = true;
    ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, -900, &sized), kStatusOk);
    EXPECT_FALSE(sized);
    EXPECT_EQ(r->width, 30);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(UndoCanUndo(r), 1);
    ASSERT_TRUE(ImageHasFloating(r));
    const Picture want = Permuted(piece, kTurnCounterClockwise);
    const Picture got = Read(r->buffers[1]);
    EXPECT_EQ(got.bytes, want.bytes) << Diff(got, want);
    EXPECT_EQ(r->buffers[1].x, 6);
    EXPECT_EQ(r->buffers[1].y, 3);
    EXPECT_EQ(Read(r->buffers[0]).bytes, base.bytes);
    Rect16 turnedBack{};
    ASSERT_EQ(UndoStepVersion(r, &turnedBack, kUndoCommandUndo), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(Read(r->buffers[1]).bytes, piece.bytes);
    ASSERT_EQ(UndoStepVersion(r, &turnedBack, 5041), kStatusOk);
    EXPECT_EQ(Read(r->buffers[1]).bytes, want.bytes);

    // Twice the size, about the same centre (10, 8).
    ASSERT_EQ(TransformImage(r, kChannelCodeRgb, TransformResampleGeometry(*r, 16, 20), 0), kStatusOk);
    EXPECT_EQ(r->buffers[1].width, 16);
    EXPECT_EQ(r->buffers[1].height, 20);
    EXPECT_EQ(r->buffers[1].x, 2);
    EXPECT_EQ(r->buffers[1].y, -2);
    EXPECT_EQ(Read(r->buffers[0]).bytes, base.bytes);

    const int undoable = UndoCanUndo(r);
    EXPECT_EQ(RightAngleTransform(r, kChannelCodeRgb, false, kTurnClockwise), kStatusOk);
    EXPECT_EQ(RotateImageRegion(r, kChannelCodeRgb, TransformCanvasGeometry(*r, 60, 40, true), &sized), kStatusOk);
    EXPECT_EQ(r->width, 30);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(r->buffers[1].width, 16);
    EXPECT_EQ(UndoCanUndo(r), undoable);

    // Undo gives back the turned piece the resample started from.
    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(Read(r->buffers[1]).bytes, want.bytes);
    EXPECT_EQ(Read(r->buffers[0]).bytes, base.bytes);
    ImageDropFloating(r);
}

// A resampled selection floats as a piece of the new size that the picture
// fills to its edges: every pixel the picture's, every one selected.
TEST_F(SelectionTransformTest, AResampledSelectionFillsItsPieceToTheEdges)
{
    // A selection 1020 x 30 into 680 x 20: both scales 170/256, which would
    // have made the picture 677 pixels wide in a piece of 680.
    const int w = 1040, h = 40;
    const Rect16 selected{10, 5, 1030, 35};
    ImageRecord* r = Make(Kind::kRgb, w, h);
    ASSERT_NE(r, nullptr);
    Picture flat = Blank(Kind::kRgb, w, h);
    for (std::size_t i = 0; i < flat.bytes.size(); ++i)
        flat.bytes[i] = static_cast<std::uint8_t>(50 + 60 * (i % 3));
    Write(r->buffers[0], flat);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    for (int y = selected.top; y < selected.bottom; ++y)
        for (int x = selected.left; x < selected.right; ++x)
            mask[static_cast<std::size_t>(y) * w + x] = 255;
    Select(r, mask);
    r->buffers[0].bounds = selected;
    const TransformGeometry g = TransformResampleGeometry(*r, 680, 20);
    EXPECT_EQ(g.scaleX, 170);
    EXPECT_EQ(g.scaleY, 170);
    ASSERT_EQ(TransformImage(r, kChannelCodeRgb, g, 0x00FFFFFF), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r));
    const ImageBuffer& piece = r->buffers[1];
    ASSERT_EQ(piece.width, 680);
    ASSERT_EQ(piece.height, 20);
    const Picture got = Read(piece);
    for (std::size_t i = 0; i < got.bytes.size(); ++i)
        ASSERT_EQ(got.bytes[i], 50 + 60 * (i % 3)) << "column " << i / 3 % 680 << ", row " << i / 3 / 680;
    EXPECT_EQ(ReadMaskOf(piece), std::vector<std::uint8_t>(680 * 20, 255));
    ImageDropFloating(r);
}

// A piece lifted by hand and then turned is still a paste: put down, it
// blends at the paste controls' opacity, (image x 50 + piece x 50 + 50) / 100.
TEST_F(SelectionTransformTest, ATurnedLiftedPieceKeepsThePasteControls)
{
    ImageRecord* r = MakeSelected();
    ASSERT_NE(r, nullptr);
    ASSERT_GE(ImageMakeFloating(r, kChannelCodeRgb, 258, 0), 0);
    const Picture base = Read(r->buffers[0]);
    ASSERT_EQ(RotateImageRightAngle(r, kChannelCodeRgb, 900, nullptr), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r));
    const ImageBuffer piece = r->buffers[1];
    const Picture turned = Read(piece);
    ASSERT_EQ(MergeAtOpacity(r, 50), kStatusOk);
    const Picture put = Read(r->buffers[0]);
    int wrong = 0;
    for (int y = 0; y < piece.height; ++y)
        for (int x = 0; x < piece.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int under = base.at(x + piece.x, y + piece.y, k);
                wrong += put.at(x + piece.x, y + piece.y, k) != (under * 50 + turned.at(x, y, k) * 50 + 50) / 100;
            }
    EXPECT_EQ(wrong, 0);
    ImageDropFloating(r);
}

}  // namespace

}  // namespace image_transform_test
