// The gallery's distortion, blend, moire and texture kinds: each cell against
// its engine run directly on the same thumbnail or rectangle, the strength
// controls and their re-centring, the moire clean-up's journal record
// replaying to the same pixels, and texture files that are missing,
// malformed or of a kind a texture cannot be.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "formats/bmp_format.h"
#include "formats/pcx_format.h"
#include "paint/brush_setup.h"
#include "formats/reader_dispatch.h"
#include "operations/distortions.h"
#include "operations/effect_preview.h"
#include "operations/filter_kernels.h"
#include "operations/gallery_effects.h"
#include "operations/gallery_textures.h"
#include "operations/moire.h"
#include "operations/neighbourhood.h"
#include "operations/row_effects.h"
#include "paint/paper_texture.h"
#include "services/preferences.h"
#include "store/store_versions.h"
#include "tests/operations/gallery_fixture.h"
#include "tests/support/temp_folder.h"

namespace gallery_kinds_test {

namespace {

// Every effect in these tests is built over this one area, so the cases differ only in kind, image
// and rectangle.
constexpr Rect16 kArea = kGalleryArea;


// The effect calls DrawCell when a cell's pixels stand in its work buffer. BufferBytes copies them
// out at that moment, so a later cell drawn through the same buffer cannot alter one already kept.
class CellHost : public EffectPreviewHost {
public:
    void DrawCell(int index) override { cells[index] = BufferBytes(effect->Work()); }
    void DrawCellFrame(int) override {}
    void TransformPreview(int, int, int) override {}
    // Not owned, and null until MakeKind links it after the factory returns. DrawCell dereferences
    // it, so no cell may be drawn before then.
    CEffectPreview* effect = nullptr;
    // Keyed by cell index: drawing a cell again replaces its bytes, and the map's size is the
    // number of different cells drawn.
    std::map<int, std::vector<std::uint8_t>> cells;
};

// An 8-bit BMP of width x height whose pixel (x, y) is index(x, y), with the
// palette entry i grey level palette(i); rows bottom first, padded to 4.
void WriteGreyBmp(const std::string& path, int width, int height, int (*index)(int, int), int (*palette)(int))
{
    // Rounds the row up to a multiple of 4 bytes: widths 9, 11 and 12 all give 12.
    const int stride = (width + 3) & ~3;
    // File header, info header and 256 palette entries of 4 bytes put the first pixel at byte
    // 1078.
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    const std::uint32_t size = offset + static_cast<std::uint32_t>(stride * height);
    std::vector<std::uint8_t> out;
    // BMP numbers are stored low byte first. The casts drop the higher bits, so one lambda serves
    // both halves of a 32-bit value.
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(size);  // file size
    u32(0);     // reserved
    u32(offset);
    u32(40);  // header size
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);    // planes
    u16(8);    // bits per pixel
    u32(0);    // no compression
    u32(static_cast<std::uint32_t>(stride * height));
    u32(2835);  // 72 dpi
    u32(2835);
    u32(256);  // colours used
    u32(0);
    // All 256 entries are written even when the picture uses few of them, because the pixel offset
    // above counts on a full table. With three equal levels the blue, green, red order makes no
    // difference.
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(palette(i));
        out.insert(out.end(), {g, g, g, 0});
    }
    // A positive height in the header means that the last row comes first in the file, so index(x,
    // y) still counts y from the top.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            out.push_back(static_cast<std::uint8_t>(index(x, y)));
        // Fills the row up to the stride: three zero bytes for width 9, none for width 12.
        for (int p = width; p < stride; ++p)
            out.push_back(0);
    }
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the function returns, and the caller can read it at once.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// An 8-bit PCX with a grey palette whose pixel (x, y) is value(x, y); width even.
void WriteGreyPcx(const std::string& path, int width, int height, int (*value)(int, int))
{
    // The header is a fixed 128 bytes, and the fields not set below stay zero.
    std::vector<std::uint8_t> out(128, 0);
    auto put16 = [&](std::size_t at, int v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    out[0] = 10;  // maker
    out[1] = 5;   // version
    out[2] = 1;   // run-length coded
    out[3] = 8;   // bits per pixel
    put16(4, 0);
    put16(6, 0);
    // The window's corners are inclusive, so a picture 16 wide ends at 15.
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, 72);
    put16(14, 72);
    out[65] = 1;  // planes
    // The line length is the width itself and the loop below writes no padding. PCX lines take an
    // even number of bytes, which is why the width has to be even.
    put16(66, width);  // bytes per line
    put16(68, 1);      // palette kind
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>(value(x, y));
            // A byte with its two top bits set is read as a run count, so a level of 192 or more
            // needs a run of one before it: 200 becomes C1 C8. Lower levels stand for themselves,
            // and equal neighbours are not merged.
            if (v >= 0xC0)
                out.push_back(0xC1);
            out.push_back(v);
        }
    // The byte 12 announces the 256-colour palette, which a reader looks for in the last 769 bytes
    // of the file, so nothing may follow the palette.
    out.push_back(12);
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// Blocks of four levels 60 apart with a small ramp across them. The result lies between 0 and 186,
// as at (6, 2): (2 + 1) % 4 * 60 + 6 = 186. It fits a byte, and so does its mirror 255 - 186 = 69.
int Checks(int x, int y) { return ((x / 3 + y / 2) % 4) * 60 + x % 7; }
int Straight(int i) { return i; }
int Mirrored(int i) { return 255 - i; }

// Adds to the gallery fixture what these kinds need: the filter kernels, the BMP and PCX readers,
// and a temporary folder. It also holds the helpers that work out an expected cell without going
// through the gallery.
class GalleryKindsTest : public GalleryTest {
protected:
    void SetUp() override
    {
        // The base goes first, and each reset comes before the registrations that follow it, so
        // that it cannot undo them.
        GalleryTest::SetUp();
        FilterKernelsRegister();
        FormatReaderResetForTests();
        BmpRegister();
        PcxRegister();
        GalleryTextureResetForTests();
        // The paths are global and some tests overwrite them, so a copy is kept here for TearDown
        // to put back.
        paths_ = AppPaths();
    }
    void TearDown() override
    {
        // Textures go before the region count is checked and before the base tears down what the
        // images are stored in.
        for (ImageRecord* t : textures_)
            FreeImage(t);
        textures_.clear();
        GalleryTextureResetForTests();
        // Drops the hook that the moire test installs, so that it does not carry over into another
        // test.
        DocumentEngine().operation = {};
        FreePaperTexture();
        BrushSetupResetForTests();
        AppPaths() = paths_;
        FormatReaderResetForTests();
        // Checked before the base tear-down, so that a region left in use is reported here against
        // the test that left it.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        GalleryTest::TearDown();
    }

    // Reads the file independently of the gallery, for use in expected results. The fixture owns
    // the record and frees it in TearDown, so the caller must not. A failed read comes back as
    // null and is not kept.
    ImageRecord* Texture(const std::string& path)
    {
        ImageRecord* t = ReadTextureFile(path);
        if (t)
            textures_.push_back(t);
        return t;
    }
    std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }

    // A kind's object drawing into a host that keeps what each cell shows.
    struct Made {
        // Held on the heap because the effect is given the host's raw address, which must not
        // change when a Made is returned or moved. Declared before the effect, it is destroyed
        // after it when a Made goes out of scope.
        std::unique_ptr<CellHost> host = std::make_unique<CellHost>();
        std::unique_ptr<CEffectPreview> e;
        CEffectPreview* operator->() const { return e.get(); }
        explicit operator bool() const { return e != nullptr; }
    };
    // The host has to exist before the effect and needs the effect's address in turn, so the link
    // back is made last. If the factory returns null, the Made tests false.
    static Made MakeKind(int kind, ImageRecord* r, const Rect16& rect)
    {
        Made m;
        m.e = MakeGalleryEffect(kind, m.host.get(), r, kArea, rect);
        m.host->effect = m.e.get();
        return m;
    }
    static std::map<int, std::vector<std::uint8_t>> Render(Made& m)
    {
        // Cells from an earlier rendering are cleared, so a cell that is not drawn this time is
        // missing from the result instead of passing with old pixels.
        m.host->cells.clear();
        EXPECT_TRUE(m.e->RenderPreviews());
        return m.host->cells;
    }

    // The effect run by the effect layer itself on the rectangle's 64-pixel
    // thumbnail, the block made for the new version it writes.
    template <class MakeBlock>
    std::vector<std::uint8_t> OnThumbnail(ImageRecord* r, const Rect16& rect, std::int16_t id, MakeBlock block)
    {
        ImageBuffer thumb{};
        EXPECT_TRUE(ScaleBufferInto(r->buffers[0], rect, 64, 64, &thumb));
        // The target shares the thumbnail's description but gets a version of its own, so the
        // effect reads unchanged pixels while it writes.
        ImageBuffer target = thumb;
        target.storeHandle = TmmNewVersion(thumb.storeHandle);
        // Built after the target has its new handle, because a distortion's block holds the
        // address of this very variable. Both must stay in place until the effect has run.
        const std::vector<std::byte> b = block(target);
        EXPECT_EQ(ApplyEffectById(target, target.bounds, thumb, thumb.bounds, kChannelCodeRgb, false, false, false,
                                  id, b),
                  kStatusOk);
        std::vector<std::uint8_t> out = BufferBytes(target);
        (void)TmmDeleteImage(target.storeHandle);
        (void)TmmDeleteImage(thumb.storeHandle);
        return out;
    }

    // The effect run by the effect layer itself on the rectangle of the
    // picture, in a version of its own that is stepped back, and then shrunk
    // to the rectangle's thumbnail (its longer side 64 pixels).
    template <class MakeBlock>
    std::vector<std::uint8_t> OnPicture(ImageRecord* r, const Rect16& rect, std::int16_t id, MakeBlock block)
    {
        // A copy of the buffer's description taken before the change begins. It keeps naming the
        // old version, which serves as the source while the image's own buffer receives the
        // result.
        const ImageBuffer before = r->buffers[0];
        EXPECT_EQ(UndoBeginChange(r, 0, kChannelCodeRgb, true), kStatusOk);
        const std::vector<std::byte> b = block(r->buffers[0]);
        EXPECT_EQ(ApplyEffectById(r->buffers[0], rect, before, rect, kChannelCodeRgb, false, false, false, id, b),
                  kStatusOk);
        // Every rectangle passed here at present is 64 by 64, so the scale is 1. For other shapes
        // the casts cut the shorter side down to a whole pixel.
        const double scale = 64.0 / std::max(rect.right - rect.left, rect.bottom - rect.top);
        ImageBuffer shrunk{};
        EXPECT_TRUE(ScaleBufferInto(r->buffers[0], rect, static_cast<int>((rect.right - rect.left) * scale),
                                    static_cast<int>((rect.bottom - rect.top) * scale), &shrunk));
        std::vector<std::uint8_t> out = BufferBytes(shrunk);
        (void)TmmDeleteImage(shrunk.storeHandle);
        Rect16 changed;
        // The picture goes back to its old version and the undone one is then released, so several
        // calls in one test all start from the same pixels and leave nothing to redo.
        EXPECT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        (void)ImgBufFreeNewerVersions(&r->buffers[0]);
        return out;
    }

    // The block is the raw bytes of the parameters, including a pointer to the target. The target
    // has to outlive every use of the block, and the block must not be kept after the target goes.
    static std::vector<std::byte> Distort(const ImageBuffer& target, int strength)
    {
        DistortParams p;
        p.source = &target;
        p.strength = static_cast<std::int16_t>(strength);
        std::vector<std::byte> out(sizeof p);
        std::memcpy(out.data(), &p, sizeof p);
        return out;
    }

    // The texture effect's block over the texture with a table of this depth.
    struct TextureBlock {
        // The block points at this table, so the TextureBlock must live until the effect has run.
        // The callers keep it in a local variable and let the lambda refer to it.
        TextureDescriptor d;
        TextureParams p;
        std::vector<std::byte> BufferBytes()
        {
            // Linked here and not in DepthTable, because a TextureBlock is returned by value and a
            // pointer set earlier could name the table of another object.
            p.texture = &d;
            std::vector<std::byte> out(sizeof p);
            std::memcpy(out.data(), &p, sizeof p);
            return out;
        }
    };
    static TextureBlock DepthTable(const ImageRecord* texture, int depth, bool invert)
    {
        TextureBlock b;
        b.d.texture = texture;
        // Level 127 is neutral, and depth is a percentage of the distance from it. At depth 91,
        // level 255 gives 91 * 128 / 100 = 116 and level 0 gives -115, as the division cuts
        // towards zero. Inverted, the two change places. Depth 0 makes the whole table zero.
        for (int v = 0; v < 256; ++v)
            b.d.offsets[v] = static_cast<std::int16_t>(depth * ((invert ? 255 - v : v) - 127) / 100);
        return b;
    }

    TempFolder folder_;
    AppGlobalPaths paths_;
    std::vector<ImageRecord*> textures_;
};

// ---- distortions and the blend -------------------------------------------------------

TEST_F(GalleryKindsTest, DistortionAndBlendCellsAreTheirEnginesOnTheThumbnail)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 96, 80);
    ASSERT_NE(r, nullptr);
    // The rectangle is 64 by 64, the size of the thumbnail, and starts away from the corner, so
    // pixels taken from the wrong origin would show.
    const Rect16 rect{10, 8, 74, 72};
    struct Case {
        const char* name;
        int kind;
        int cell;
        std::int16_t effect;
        int strength;  // or the blend's direction
    };
    // The pinch and bulge cells lie 10 apart around 60 in cell 4: cell 0 is 60 - 4 * 10 = 20 and
    // cell 8 is 100. The wobble's strength is the cell's index plus one, and the blend's direction
    // is the index itself.
    const Case cases[] = {
        {"pinch, weakest", 34, 0, kEffectRadialAmount, 20},
        {"pinch, strongest", 34, 8, kEffectRadialAmount, 100},
        {"bulge, middle", 38, 4, kEffectRadialStrength, 60},
        {"bulge, fourth", 38, 3, kEffectRadialStrength, 50},
        {"wobble, first", 35, 0, kEffectWobble, 1},
        {"wobble, last", 35, 8, kEffectWobble, 9},
        {"blend, first direction", 40, 0, kEffectDirectionalBlend, 0},
        {"blend, last direction", 40, 7, kEffectDirectionalBlend, 7},
    };
    for (const Case& c : cases) {
        Made e = MakeKind(c.kind, r, rect);
        ASSERT_TRUE(e) << c.name;
        EXPECT_TRUE(e->AppliesToThumbnail()) << c.name;
        const auto cells = Render(e);
        const std::vector<std::uint8_t> expected =
            OnThumbnail(r, rect, c.effect, [&](const ImageBuffer& target) {
                if (c.effect == kEffectDirectionalBlend) {
                    // The block is copied into a plain vector because both returns of the lambda
                    // must have the same type. It holds no address of the target, unlike a
                    // distortion's.
                    const auto b = DirectionalBlendBlock(1, c.strength);
                    return std::vector<std::byte>(b.begin(), b.end());
                }
                return Distort(target, c.strength);
            });
        // Stops with the case's name if the cell was not drawn, where at() below would throw.
        ASSERT_TRUE(cells.count(c.cell)) << c.name;
        EXPECT_EQ(cells.at(c.cell), expected) << c.name;
    }
    // The blend's eight directions lie round the empty middle.
    Made blend = MakeKind(40, r, rect);
    EXPECT_EQ(blend->CellCount(), 8);
    EXPECT_TRUE(blend->RingLayout());
}

TEST_F(GalleryKindsTest, CentredStepsRecentreOnTheSelectedCell)
{
    struct Case {
        const char* name;
        int level, step, selected;
        bool up;
        int newLevel, newStep;
    };
    // The new centre is the selected cell's value: in the first case 60 + (2 - 4) * 10 = 40, with
    // the step going from 10 to 5. If four steps either side would leave 1 to 100, the centre
    // becomes four steps, 20 or 40. In the last two cases the step cannot change, so the level
    // stays too, although cell 0 is selected.
    const Case cases[] = {
        {"down from the start on the third cell", 60, 10, 2, false, 40, 5},
        {"up to 5 from 10 selected: 10 - 20 is below 1", 10, 2, 4, true, 20, 5},
        {"up to 10 from 90 selected: 90 + 40 is above 100", 90, 5, 4, true, 40, 10},
        {"the file texture down from its last cell", 51, 10, 8, false, 20, 5},
        {"no step above 10", 60, 10, 0, true, 60, 10},
        {"no step below 1", 50, 1, 0, false, 50, 1},
    };
    for (const Case& c : cases) {
        GalleryCentredSteps s{c.level, c.step};
        s.Move(c.selected, c.up);
        EXPECT_EQ(s.level, c.newLevel) << c.name;
        EXPECT_EQ(s.step, c.newStep) << c.name;
    }
}

TEST_F(GalleryKindsTest, StrengthControlsOfTheDistortionsAndTheBlend)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 64, 64);
    ASSERT_NE(r, nullptr);
    // The pinch starts at step 10: Increase off, Decrease on. Decreasing on
    // the third cell re-centres on 40 by 5, so the first cell is strength 20
    // and the last 60.
    Made pinch = MakeKind(34, r, Whole(r));
    EXPECT_FALSE(pinch->CanIncrease());
    EXPECT_TRUE(pinch->CanDecrease());
    pinch->SetSelected(2);
    pinch->Decrease();
    // The value that was selected is now the centre, so the selection moves to the middle cell to
    // stay on it.
    EXPECT_EQ(pinch->Selected(), 4);
    EXPECT_TRUE(pinch->CanIncrease());
    auto cells = Render(pinch);
    EXPECT_EQ(cells.at(0), OnThumbnail(r, Whole(r), kEffectRadialAmount,
                                       [](const ImageBuffer& t) { return Distort(t, 20); }));
    EXPECT_EQ(cells.at(8), OnThumbnail(r, Whole(r), kEffectRadialAmount,
                                       [](const ImageBuffer& t) { return Distort(t, 60); }));

    // The wobble starts in its first mode with Increase off; Decrease moves
    // every cell one stronger.
    Made wobble = MakeKind(35, r, Whole(r));
    EXPECT_FALSE(wobble->CanIncrease());
    EXPECT_TRUE(wobble->CanDecrease());
    wobble->Decrease();
    EXPECT_TRUE(wobble->CanIncrease());
    // One press takes the wobble to its other mode, and there is no third.
    EXPECT_FALSE(wobble->CanDecrease());
    cells = Render(wobble);
    EXPECT_EQ(cells.at(0),
              OnThumbnail(r, Whole(r), kEffectWobble, [](const ImageBuffer& t) { return Distort(t, 2); }));

    // The blend starts at its lowest level with Increase off; Decrease
    // raises the level.
    Made blend = MakeKind(40, r, Whole(r));
    EXPECT_FALSE(blend->CanIncrease());
    EXPECT_TRUE(blend->CanDecrease());
    blend->Decrease();
    EXPECT_TRUE(blend->CanIncrease());
    cells = Render(blend);
    // The block's first argument is the level, raised from 1 to 2 by the one press, and the second
    // is the direction, which equals the cell's index.
    EXPECT_EQ(cells.at(2), OnThumbnail(r, Whole(r), kEffectDirectionalBlend, [](const ImageBuffer&) {
                  const auto b = DirectionalBlendBlock(2, 2);
                  return std::vector<std::byte>(b.begin(), b.end());
              }));
    // Nine presses are more than enough to reach the highest level. Only the button's state is
    // checked afterwards, so the test does not fix how many levels there are.
    for (int i = 0; i < 9; ++i)
        blend->Decrease();
    EXPECT_FALSE(blend->CanDecrease());
}

// ---- moire --------------------------------------------------------------------------

TEST_F(GalleryKindsTest, MoireCellsAreTheCleanUpOfTheRectangleAndAnApplyReplays)
{
    WireEffectReplay();
    // The hook receives the rectangle by value and lends RemoveMoire the address of its own copy,
    // which is valid only during the call.
    DocumentEngine().operation.removeMoire = [](ImageRecord* image, std::int16_t value, Rect16 rect) {
        return RemoveMoire(image, value, &rect);
    };
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 70, 50));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    // 48 by 40, so that a cell is not square: the longer side becomes 64 and the shorter 40 * 64 /
    // 48 = 53, cut to a whole pixel.
    const Rect16 rect{4, 2, 52, 42};
    Made e = MakeKind(18, r, rect);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->AppliesToThumbnail());
    const auto cells = Render(e);
    ASSERT_EQ(cells.size(), 3u);
    // These cells are worked out on the picture itself and not on a thumbnail, so the rendering
    // has to put the pixels back and leave no version that could be redone.
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    EXPECT_EQ(UndoCanRedo(r), 0);
    const std::int16_t strengths[] = {3, 5, 9};
    std::set<std::vector<std::uint8_t>> distinct;
    for (int i = 0; i < 3; ++i) {
        const ImageBuffer before = r->buffers[0];
        // Each strength gets a version of its own and is stepped back at the end of the pass, so
        // the clean-ups do not build on one another.
        ASSERT_EQ(UndoBeginChange(r, 0, kChannelCodeRgb, true), kStatusOk);
        ASSERT_EQ(MoireSetup(before, r->buffers[0], rect, strengths[i]), kStatusOk);
        ImageBuffer shrunk{};
        ASSERT_TRUE(ScaleBufferInto(r->buffers[0], rect, 64, 53, &shrunk));
        EXPECT_EQ(cells.at(i), BufferBytes(shrunk)) << i;
        distinct.insert(cells.at(i));
        (void)TmmDeleteImage(shrunk.storeHandle);
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    }
    // If the strengths gave equal results on this picture, the comparison above could not tell a
    // cell drawn with the wrong one.
    EXPECT_EQ(distinct.size(), 3u);

    // Applying the strongest cell cleans the whole picture and records the
    // clean-up, which replays to the same pixels.
    e->SetSelected(2);
    ASSERT_EQ(e->ApplySelected(), kStatusOk);
    const std::vector<std::uint8_t> applied = Pixels(r->buffers[0]);
    // Without a visible change the comparison after the replay would prove nothing.
    EXPECT_NE(applied, original);
    ASSERT_EQ(r->journal->Count(), 1);
    const JournalEntry* entry = r->journal->Last();
    const std::vector<std::byte> payload(entry->Payload(), entry->Payload() + entry->length);
    Rect16 changed;
    // The replay has to start from the pixels that the apply started from. The next check confirms
    // that before the recorded entry is run.
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(Pixels(r->buffers[0]), original);
    ASSERT_EQ(ReplayOperation(r, entry->parameter, entry->category, entry->subOperation, payload), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), applied);
}

// ---- texture files ---------------------------------------------------------------------

TEST_F(GalleryKindsTest, TheTextureFormatIsTheExtensionsAlone)
{
    struct Case {
        const char* path;
        std::int16_t code;
    };
    // Only the name counts, and none of these files is created. Letter case is ignored, a dot in a
    // folder's name is not an extension, and neither is a final dot. Since 0 is the code for tif,
    // a caller must compare with kTextureNoFormat and not test for zero.
    const Case cases[] = {
        {"/t/a.tif", 0},       {"/t/a.TIF", 0},        {"b.pcx", 2},       {"b.Pcc", 2},
        {"c.bmp", 7},          {"c.BMPX", 7},          {"d.jpg", 11},      {"d.jpeg", kTextureNoFormat},
        {"e.gif", 6},          {"f.ct", 10},           {"g.pcd", 20},      {"h.eps", 3},
        {"i.xyz", kTextureNoFormat}, {"noextension", kTextureNoFormat}, {"/dir.d/file", kTextureNoFormat},
        {"ends.", kTextureNoFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureFormatCode(c.path), c.code) << c.path;
}

TEST_F(GalleryKindsTest, TextureFilesThatCannotServeGiveNoTexture)
{
    WriteGreyBmp(Path("good.bmp"), 12, 10, &Checks, &Straight);
    std::ifstream in(Path("good.bmp"), std::ios::binary);
    // The extra brackets round the first iterator keep the line from being parsed as a function
    // declaration.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Returns the path, so that each damaged file is written while the table below is being filled
    // in.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    };
    struct Case {
        const char* name;
        std::string path;
    };
    // The whole file is 1078 + 12 * 10 = 1198 bytes. Losing 40 leaves 80 bytes of pixels, six rows
    // and part of a seventh. The first 20 bytes hold the file header and only the start of the
    // info header.
    const Case cases[] = {
        {"a file that is not there", Path("missing.bmp")},
        {"no file name", ""},
        {"garbage named as a picture", write("garbage.bmp", std::string(300, '\x5a'))},
        {"cut off in its pixels", write("short.bmp", good.substr(0, good.size() - 40))},
        {"cut off in its header", write("header.bmp", good.substr(0, 20))},
        {"an empty file", write("empty.bmp", "")},
        {"a good picture with an unknown extension", write("good.xyz", good)},
        {"a folder", folder_.path() + "/"},
    };
    // Counted after the files are written and before the first read. Each refusal has to give back
    // any record it took and close the reader, or the next read would start from a leftover state.
    const int records = ImageRecordCount();
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTextureFile(c.path), nullptr) << c.name;
        EXPECT_EQ(ImageRecordCount(), records) << c.name;
        EXPECT_FALSE(FormatReadIsOpen()) << c.name;
    }
    // The control: the undamaged file reads, so the refusals above come from the damage and not
    // from the writer.
    EXPECT_NE(Texture(Path("good.bmp")), nullptr) << "the same file whole reads";
}

TEST_F(GalleryKindsTest, AnIndexedTextureTakesTheGreyLevelsOfItsColours)
{
    WriteGreyBmp(Path("straight.bmp"), 9, 7, &Checks, &Straight);
    // The same indexes under the opposite palette. A reader that kept the indexes would give two
    // equal textures.
    WriteGreyBmp(Path("mirrored.bmp"), 9, 7, &Checks, &Mirrored);
    const ImageRecord* straight = Texture(Path("straight.bmp"));
    const ImageRecord* mirrored = Texture(Path("mirrored.bmp"));
    ASSERT_TRUE(straight && mirrored);
    const std::vector<std::uint8_t> a = Pixels(straight->buffers[0]);
    const std::vector<std::uint8_t> b = Pixels(mirrored->buffers[0]);
    // 9 * 7 pixels of one byte each: the file's row padding must not reach the texture.
    ASSERT_EQ(a.size(), 63u);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 9 + x;
            EXPECT_EQ(a[i], Checks(x, y)) << x << "," << y;
            EXPECT_EQ(b[i], 255 - Checks(x, y)) << x << "," << y;
        }
}

// ---- the texture kinds ------------------------------------------------------------------

TEST_F(GalleryKindsTest, FileTextureCellsAreTheTextureEffectAtTheirDepths)
{
    WriteGreyBmp(Path("tex.bmp"), 11, 6, &Checks, &Straight);
    GallerySetTextureFile(Path("tex.bmp"));
    // A second reading of the same file, apart from the one the gallery makes, so the expected
    // cells do not borrow the gallery's texture.
    const ImageRecord* texture = Texture(Path("tex.bmp"));
    ASSERT_NE(texture, nullptr);
    ImageRecord* r = MakePatterned(Kind::kRgb, 80, 64);
    ASSERT_NE(r, nullptr);
    const Rect16 rect{8, 0, 72, 64};
    Made e = MakeKind(27, r, rect);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->CanIncrease());
    EXPECT_TRUE(e->CanDecrease());
    struct Case {
        int cell, depth;
        bool invert;
    };
    auto cells = Render(e);
    // The depths start centred on 51 by 10, so cell 0 is 51 - 40 = 11 and cell 8 is 51 + 40 = 91.
    for (const Case& c : {Case{0, 11, false}, Case{4, 51, false}, Case{8, 91, false}}) {
        TextureBlock b = DepthTable(texture, c.depth, c.invert);
        EXPECT_EQ(cells.at(c.cell), OnPicture(r, rect, kEffectTexture, [&](const ImageBuffer&) { return b.BufferBytes(); }))
            << c.cell;
    }
    // Inverted, the table is mirrored: the texture's dark levels lighten.
    e->ToggleOption();
    cells = Render(e);
    TextureBlock inverted = DepthTable(texture, 91, true);
    EXPECT_EQ(cells.at(8), OnPicture(r, rect, kEffectTexture, [&](const ImageBuffer&) { return inverted.BufferBytes(); }));
    // Decreasing on the last cell re-centres the depths on 20 by 5.
    e->ToggleOption();
    e->SetSelected(8);
    // The last cell holds 91, and 91 + 4 * 5 is above 100, so the centre falls to 20. The cells
    // then run from 0, whose table changes nothing, to 40.
    e->Decrease();
    cells = Render(e);
    TextureBlock shallow = DepthTable(texture, 0, false);
    TextureBlock deep = DepthTable(texture, 40, false);
    EXPECT_EQ(cells.at(0), OnPicture(r, rect, kEffectTexture, [&](const ImageBuffer&) { return shallow.BufferBytes(); }));
    EXPECT_EQ(cells.at(8), OnPicture(r, rect, kEffectTexture, [&](const ImageBuffer&) { return deep.BufferBytes(); }));
}

TEST_F(GalleryKindsTest, AFileTextureThatCannotBeReadLeavesTheOneHeldBefore)
{
    WriteGreyBmp(Path("tex.bmp"), 8, 8, &Checks, &Straight);
    ImageRecord* r = WithJournal(MakePatterned(Kind::kRgb, 64, 64));
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> original = Pixels(r->buffers[0]);
    ImageBuffer thumb{};
    ASSERT_TRUE(ScaleBufferInto(r->buffers[0], Whole(r), 64, 64, &thumb));
    // What a cell shows when no texture is applied, kept for both halves of the test.
    const std::vector<std::uint8_t> plain = BufferBytes(thumb);
    (void)TmmDeleteImage(thumb.storeHandle);

    // Never a texture: every cell is the plain thumbnail, and an apply
    // changes no pixel and records nothing.
    GallerySetTextureFile(Path("missing.bmp"));
    Made e = MakeKind(27, r, Whole(r));
    auto cells = Render(e);
    for (const auto& [i, bytes] : cells)
        EXPECT_EQ(bytes, plain) << i;
    ASSERT_EQ(e->ApplySelected(), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), original);
    EXPECT_EQ(r->journal->Count(), 0);

    // A good texture, then its file spoilt: the texture held stays in use.
    GallerySetTextureFile(Path("tex.bmp"));
    e = MakeKind(27, r, Whole(r));
    const auto good = Render(e);
    // Shows that the good texture changes the cell, without which the last comparison could pass
    // on untouched thumbnails.
    EXPECT_NE(good.at(0), plain);
    // The extension and the first two letters still fit a BMP, but what follows is no header.
    std::ofstream(Path("tex.bmp"), std::ios::binary | std::ios::trunc) << "BM not a picture";
    e->Refresh();
    EXPECT_EQ(Render(e), good);
}

TEST_F(GalleryKindsTest, MosaicTexturesFallBackOnTheTexturesFolder)
{
    // File1 is set and there; File2's setting names no file, so the second
    // cell takes the shipped name in the textures folder; File3 is nowhere.
    WriteGreyBmp(Path("one.bmp"), 10, 10, &Checks, &Straight);
    WriteGreyBmp(Path("mosaic2.bmp"), 6, 9, &Checks, &Mirrored);
    AppPaths().mosaicFiles = {Path("one.bmp"), Path("gone.bmp"), Path("gone3.bmp")};
    AppPaths().textureFolder = folder_.path() + "/";
    // Stands in for the program's string table: it gives the shipped names of the second and third
    // textures, and an empty string for other ids. No mosaic3.bmp is written, so the third cell
    // finds neither its set file nor the shipped one.
    SetStringSource([](std::uint32_t id) -> std::string {
        return id == rid::str::kMosaicFile2 ? "mosaic2.bmp" : id == rid::str::kMosaicFile3 ? "mosaic3.bmp" : "";
    });
    ImageRecord* r = MakePatterned(Kind::kRgb, 64, 64);
    ASSERT_NE(r, nullptr);
    Made e = MakeKind(39, r, Whole(r));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->CellCount(), 3);
    EXPECT_FALSE(e->CanIncrease());
    EXPECT_FALSE(e->CanDecrease());
    const auto cells = Render(e);
    const std::string files[] = {Path("one.bmp"), Path("mosaic2.bmp")};
    for (int i = 0; i < 2; ++i) {
        const ImageRecord* texture = Texture(files[i]);
        ASSERT_NE(texture, nullptr);
        TextureBlock b = DepthTable(texture, 0, false);
        // Depth 0 fills in the texture alone, and this replaces the table. The formula is 45
        // percent of the distance from 127, as 5715 is 45 * 127. The ends are -5715 / 100 = -57
        // and 5760 / 100 = 57, both cut towards zero.
        for (int v = 0; v < 256; ++v)
            b.d.offsets[v] = static_cast<std::int16_t>((45 * v - 5715) / 100);
        EXPECT_EQ(b.d.offsets[0], -57);
        EXPECT_EQ(b.d.offsets[255], 57);
        EXPECT_EQ(cells.at(i), OnPicture(r, Whole(r), kEffectTexture, [&](const ImageBuffer&) { return b.BufferBytes(); }))
            << i;
    }
    ImageBuffer thumb{};
    ASSERT_TRUE(ScaleBufferInto(r->buffers[0], Whole(r), 64, 64, &thumb));
    EXPECT_EQ(cells.at(2), BufferBytes(thumb)) << "no third texture: the picture unchanged";
    (void)TmmDeleteImage(thumb.storeHandle);
}

TEST_F(GalleryKindsTest, PaperCellsAreThePaperEmbossedFromEightLights)
{
    ImageRecord* r = MakePatterned(Kind::kRgb, 64, 64);
    ASSERT_NE(r, nullptr);
    // The paper grain: stripes that an emboss turns into ridges lit from
    // each side differently.
    AppPaths().programFolder = folder_.path() + "/";
    // The folder holds no paper file yet, and the load is still expected to return 1. The paper it
    // leaves is the one-level paper of the first half.
    ASSERT_EQ(LoadPaperTexture(), 1);
    int w = 0, h = 0;
    const std::uint8_t* grain = nullptr;
    ASSERT_TRUE(PaperTextureGet(&w, &h, &grain));
    Made flat = MakeKind(33, r, Whole(r));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->CellCount(), 8);
    EXPECT_TRUE(flat->RingLayout());

    // A paper of one level embosses to one level everywhere: every light
    // gives the same cell.
    const auto flatCells = Render(flat);
    ASSERT_EQ(flatCells.size(), 8u);
    for (const auto& [i, bytes] : flatCells)
        EXPECT_EQ(bytes, flatCells.at(0)) << i;

    // A striped paper, read from a file of the paper's own: each light gives
    // its own cell, and the depth buttons stop at 10 and 100.
    WriteGreyPcx(Path("paper.pcx"), 16, 12, [](int x, int y) { return (x * 37 + y * 91 + x * y * 13) % 256; });
    ASSERT_EQ(PaperTextureRead(Path("paper.pcx"), 100, 0, 0), 1);
    // Fetched again because the size and the pointer taken earlier belong to the paper that was
    // just replaced.
    ASSERT_TRUE(PaperTextureGet(&w, &h, &grain));
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 12);
    Made e = MakeKind(33, r, Whole(r));
    const auto cells = Render(e);
    std::set<std::vector<std::uint8_t>> distinct;
    for (const auto& [i, bytes] : cells)
        distinct.insert(bytes);
    EXPECT_EQ(distinct.size(), 8u);

    // Cell 4, lit from 0 degrees, against the engines run by hand: the paper
    // wrapped 10 pixels round into its margins, embossed, cut back to its
    // size and laid over the thumbnail at depth 50.
    ImageRecord* grown = Make(Kind::kGrey, w + 20, h + 20);
    ASSERT_NE(grown, nullptr);
    Picture wrapped = Blank(Kind::kGrey, w + 20, h + 20);
    // The paper sits at (10, 10) and repeats into the margins: x = 0 takes column (0 + 16 - 10) %
    // 16 = 6, and x = 10 takes column 0. Adding the size before taking off 10 keeps the remainder
    // from going negative, which needs a paper of at least 10 pixels each way.
    for (int y = 0; y < h + 20; ++y)
        for (int x = 0; x < w + 20; ++x)
            wrapped.at(x, y, 0) = grain[static_cast<std::size_t>((y + h - 10) % h) * w + (x + w - 10) % w];
    Write(grown->buffers[0], wrapped);
    ImageBuffer lit = grown->buffers[0];
    // The emboss reads its neighbours from the grown paper, so it writes to a version of its own.
    lit.storeHandle = TmmNewVersion(lit.storeHandle);
    // Ends at 35 and 31 on a picture of 36 by 32, one short of the full size that Whole would
    // give. The part cut out below covers 10 to 25 and 10 to 21, well inside it.
    const Rect16 all{0, 0, static_cast<std::int16_t>(w + 19), static_cast<std::int16_t>(h + 19)};
    ASSERT_EQ(ApplyEffectById(lit, all, grown->buffers[0], all, kChannelCodeOne, false, false, false, kEffectEmboss,
                              GalleryEmbossBlock(0)),
              kStatusOk);
    ImageRecord* cut = Make(Kind::kGrey, w, h);
    ASSERT_NE(cut, nullptr);
    Picture inner = Blank(Kind::kGrey, w, h);
    // The plane has to be selected before it is read. The read takes rows before columns and
    // starts 10 in from both edges, which drops the margins. Its mask names the grey picture's one
    // channel.
    ASSERT_GE(TmmSelectPlane(lit.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(inner.bytes.data(), 10, 10, static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w), 1),
              kStatusOk);
    (void)TmmDeleteImage(lit.storeHandle);
    Write(cut->buffers[0], inner);
    TextureBlock b = DepthTable(cut, 50, false);
    EXPECT_EQ(cells.at(4), OnPicture(r, Whole(r), kEffectTextureSecond, [&](const ImageBuffer&) { return b.BufferBytes(); }));
    int n = 0;
    // The bound of 20 makes a button that stays on fail the count instead of looping for ever.
    // From 50 in tens, five presses reach 100, and nine more then lead down to 10.
    while (e->CanIncrease() && n < 20) {
        e->Increase();
        ++n;
    }
    EXPECT_EQ(n, 5);
    n = 0;
    while (e->CanDecrease() && n < 20) {
        e->Decrease();
        ++n;
    }
    EXPECT_EQ(n, 9);
}

TEST_F(GalleryKindsTest, EveryKindWithAClassIsMadeOnceItsEnginesAreRegistered)
{
    // Kinds 0 to 43: the four listed have no class, and the other 40 must be available after the
    // registrations in SetUp.
    for (int kind = 0; kind < 44; ++kind) {
        const bool classless = kind == 15 || kind == 16 || kind == 22 || kind == 23;
        EXPECT_EQ(GalleryKindBuilt(kind), !classless) << kind;
    }
}

}  // namespace

}  // namespace gallery_kinds_test
