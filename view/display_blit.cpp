/*
 * Turns prepared pixel rows into the screen's own format and puts them into a view's window, and
 * draws a patterned selection outline. DisplayInit must have succeeded first; a run is then
 * DisplayImageRows, DisplayImageRowsNext for each band, and DisplayImageRowsEnd. A source the
 * screen format can take directly goes through one converter; others are first staged into
 * screen-depth rows, pass by pass, and those rows then take the direct way. The converters,
 * buffers and device context of the run sit in one shared module, so two runs cannot overlap. The
 * outline has its own context and bitmap there, from DrawPatternFrame to DrawPatternEnd.
 */
#include "view/display_blit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/memory_block.h"
#include "platform/surface.h"
#include "platform/window_dc.h"
#include "view/display_device.h"

namespace {

// On true-colour screens a work row holds 128 pixels of the window surface's
// own 32-bit form, so a tile goes onto the surface as a plain copy.
constexpr int kTrueColourWorkRowBytes = 4 * kWorkWidth;
constexpr int kColourTableEntries = 16;
// Only the first 64 tiles of a blit are kept, though the count runs on past them.
constexpr int kTileLogSize = 64;
// Rows an 8-bit source on an 8-bit screen leaves free in the staging buffer:
// room for expanding a row to four bytes a pixel.
constexpr int kExpansionRows = 3;

// The state shared by the functions below. The work block, memory context and work bitmap last
// from DisplayInit to DisplayExit, the stage and second blocks for one run only.
struct ConverterModule {
    bool ready = false;
    // Copied from the display state by DisplayInit, so a change of screen depth takes effect here
    // only after another DisplayInit.
    std::int16_t depth = 0;
    std::int16_t planes = 1;
    int workRowBytes = 0;
    BlockHandle workBlock = 0;
    std::uint8_t* work = nullptr;
    Surface workBitmap;  // 8-bit, 16-bit and monochrome screens
    std::unique_ptr<Dc> memoryDc;
    // The 16-colour bitmap's colour table: blue, green, red, reserved.
    std::array<std::uint8_t, kColourTableEntries * 4> colours{};
    // Looked up afresh for each tile on 8-bit screens, so a palette change between tiles is
    // followed.
    std::array<ColorRef, 256> screenColours{};

    ConvertTables tables;
    // The level counts the quantising tables were last built for; -1 forces a build at the next
    // run.
    int quantLevels = -1;
    int quantGreyLevels = -1;
    DirectConverter direct = nullptr;
    StageConverter stage = nullptr;
    // True only while the view's device context is one obtained by DisplayBlitRows; a context the
    // view already had must not be released here.
    bool dcOwned = false;

    // The current run.
    bool staged = false;
    // Describes the staged rows to the direct converter. Its width and row count are rewritten as
    // the bands and passes go, while its stride stays that of the run's first block.
    RowBlock workBlockRows;
    BlockHandle stageBlock = 0;
    std::uint8_t* stageBuffer = nullptr;
    int stageBytes = 0;
    int rowsPerPass = 0;
    BlockHandle secondBlock = 0;
    std::size_t secondBytes = 0;

    std::array<BlitTile, kTileLogSize> tiles{};
    int tileCount = 0;

    // Pattern outline.
    std::uint8_t patternByte = kPatternByteStart;
    // The raster operation chosen by DrawPatternFrame and used by each DrawPatternBlit until
    // DrawPatternEnd.
    std::uint32_t rop = kRopCopy;
    Hwnd patternWindow = kNoWindow;
    Dc* patternDc = nullptr;
    Surface patternBitmap;
    std::unique_ptr<Dc> patternMemory;
};

ConverterModule& C()
{
    static ConverterModule module;
    return module;
}

// The view's window field is a pointer that carries the handle as its value; it is converted, not
// followed.
Hwnd WindowOf(const ViewContext* view)
{
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
}

void SetColour(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    auto& c = C().colours;
    c[4 * index] = b;
    c[4 * index + 1] = g;
    c[4 * index + 2] = r;
    c[4 * index + 3] = 0;
}

// Entry 0 is black and 1 white, 2 to 8 are the cube corners, 9 and 10 the greys. Entries 11 and 12
// stay black until DisplayBlitRows fills in the tint, and 13 to 15 are left black.
void BuildColourTable()
{
    C().colours.fill(0);
    SetColour(1, 255, 255, 255);
    // The corner's bits are red, green and blue from high to low: corner 4 gives entry 5, pure
    // red. Corner 7 makes entry 8 a second white.
    for (int corner = 1; corner < 8; ++corner)
        SetColour(corner + 1, (corner & 4) ? 255 : 0, (corner & 2) ? 255 : 0, (corner & 1) ? 255 : 0);
    SetColour(9, 128, 128, 128);
    SetColour(10, 192, 192, 192);
}

// Points the tables at the display module's maps and rebuilds what the
// layout or the rows change.
void RefreshTables(const ViewContext* view, const RowBlock& block)
{
    ConverterModule& c = C();
    const DisplayMaps& maps = DisplayGetMaps();
    // The tables take pointers into the display module's maps, not copies, so they are only good
    // while those maps stay in place.
    ConvertTables& t = c.tables;
    t.gamma = DisplayGammaTable().data();
    t.cube = maps.cube.data();
    t.greyTint = maps.greyTint.data();
    t.map226 = maps.map226.data();
    t.greyLevel = maps.greyLevel.data();
    t.levelsPerAxis = maps.levelsPerAxis;
    t.greyLevels = maps.greyLevels;
    t.overlay = view && (view->displayMode & kDisplayModeOverlay);
    // Every run takes the gamma table as it is now.
    ConvertBuildGammaWords(t);
    // The quantising tables depend only on the two level counts, so they are rebuilt only when one
    // of these differs from the last build.
    if (c.quantLevels != t.levelsPerAxis || c.quantGreyLevels != t.greyLevels) {
        ConvertBuildQuant(t);
        c.quantLevels = t.levelsPerAxis;
        c.quantGreyLevels = t.greyLevels;
    }
    if (block.depth == 8)
        ConvertSetPalette(t, block.palette);
}

// Clears the caller's handle as well, so freeing the same field again does nothing. DisplayExit
// and the start of a run rely on this.
void FreeBlock(BlockHandle& block)
{
    if (block) {
        BlockUnlock(block);
        BlockFree(block);
    }
    block = 0;
}

void LogTile(int x, int y, int width, int rows)
{
    ConverterModule& c = C();
    if (c.tileCount < kTileLogSize)
        c.tiles[c.tileCount] = BlitTile{x, y, width, rows};
    ++c.tileCount;
}

// Puts a converted tile of the work rows on the screen.
void PutTile(Dc& dc, int x, int y, int width, int rows, int sourceDepth)
{
    ConverterModule& c = C();
    const std::span<const std::byte> bits(reinterpret_cast<const std::byte*>(c.work),
                                          static_cast<std::size_t>(c.workRowBytes) * rows);
    // At these depths the work rows already form a device-independent bitmap and need no work
    // bitmap in between.
    if (c.depth == 32 || c.depth == 4) {
        // On a 16-colour screen a 1-bit source stays 1-bit in the work rows, and its bits pick
        // entries 0 and 1 of the colour table, black and white.
        const int bitCount = c.depth == 32 ? 32 : sourceDepth == 1 ? 1 : 4;
        std::span<const std::byte> colours;
        if (c.depth == 4)
            colours = std::as_bytes(std::span(c.colours));
        DibView dib;
        // The bitmap is declared as wide as the whole work row so that its stride matches: 512
        // bytes at 32 bits make 128 pixels, of which only width are drawn. The negative height
        // marks the rows as top-down.
        if (DibMake(c.workRowBytes * 8 / bitCount, -rows, bitCount, colours, bits, dib) == kStatusOk)
            dc.SetDIBitsToDevice(x, y, width, rows, 0, 0, dib);
        return;
    }
    // Device-format rows: screen palette indices, 555 words or bits.
    if (c.depth == 8)
        for (int i = 0; i < 256; ++i)
            c.screenColours[i] = DisplayGetDevice().ScreenColor(i);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = c.work + static_cast<std::ptrdiff_t>(r) * c.workRowBytes;
        std::uint32_t* d = c.workBitmap.Row(r);
        for (int i = 0; i < width; ++i) {
            if (c.depth == 8) {
                d[i] = PixelOf(c.screenColours[s[i]]);
            } else if (c.depth == 16) {
                // The word is stored low byte first, with red in bits 10 to 14, green in 5 to 9
                // and blue in 0 to 4.
                const unsigned v = s[2 * i] | (s[2 * i + 1] << 8);
                const unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                // Repeating the top three bits below the five spreads the range over the full
                // byte: 31 becomes 255 and 16 becomes 132, where a plain shift would stop at 248.
                d[i] = PixelOf(Rgb(static_cast<int>((r5 << 3) | (r5 >> 2)), static_cast<int>((g5 << 3) | (g5 >> 2)),
                                   static_cast<int>((b5 << 3) | (b5 >> 2))));
            } else {
                // The highest bit of a byte is its leftmost pixel, and a set bit is white.
                d[i] = (s[i >> 3] & (0x80 >> (i & 7))) ? 0xFFFFFFFFu : 0xFF000000u;
            }
        }
    }
    dc.BitBlt(x, y, width, rows, *c.memoryDc, 0, 0, kRopCopy);
}

// A tile's source rows for a straight conversion into the surface.
struct StraightRows {
    const ConverterModule* c;
    const std::uint8_t* data;  // the tile's first pixel
    int rowBytes;
    int pixelBytes;
};

// The callback for Dc::PutRows: it finds the row and column asked for in the source and converts
// count pixels straight into out. It writes nothing but out, so calls for different rows do not
// disturb each other.
void MakeStraightRow(void* user, int row, int column, int count, std::uint32_t* out)
{
    const auto& s = *static_cast<const StraightRows*>(user);
    const std::uint8_t* from = s.data + static_cast<std::ptrdiff_t>(row) * s.rowBytes + column * s.pixelBytes;
    s.c->direct(s.c->tables, reinterpret_cast<std::uint8_t*>(out), from, 1, count, 0, s.rowBytes);
}

// Rounds the bits up to whole bytes and these up to an even number: 5 pixels at 1 bit take 1 byte
// and become 2, 3 pixels at 8 bits become 4.
int StageRowBytes(int width, int depth) { return ((depth * width + 7) / 8 + 1) & ~1; }

}  // namespace

// Starts by tearing down what an earlier call built, so it can be called again after a display
// change. On failure ready stays false and the drawing functions do nothing.
int DisplayInit()
{
    ConverterModule& c = C();
    DisplayExit();
    const DisplayState& screen = DisplayGetState();
    c.depth = screen.displayDepth;
    c.planes = screen.planes > 0 ? screen.planes : 1;
    // The bytes for 128 pixels: 512 at 32 bits, 256 at 16 and 16 at 1 bit, the last two with a
    // single plane.
    c.workRowBytes = c.depth == 32 ? kTrueColourWorkRowBytes : kWorkWidth * c.depth * c.planes / 8;
    if (c.workRowBytes <= 0)
        return 0;
    // The block stays locked until DisplayExit, which keeps the work pointer good across runs.
    c.workBlock = BlockAlloc(static_cast<std::size_t>(c.workRowBytes) * kWorkRows);
    c.work = c.workBlock ? static_cast<std::uint8_t*>(BlockLock(c.workBlock)) : nullptr;
    if (!c.work) {
        FreeBlock(c.workBlock);
        return 0;
    }
    c.memoryDc = std::make_unique<Dc>();
    // The other depths leave PutTile as device-independent bitmaps, so only these need a bitmap to
    // copy from.
    if (c.depth == 8 || c.depth == 16 || c.depth == 1) {
        if (c.workBitmap.Create(kWorkWidth, kWorkRows, c.depth == 1) != kStatusOk || c.workBitmap.IsNull()) {
            DisplayExit();
            return 0;
        }
        c.memoryDc->SelectBitmap(&c.workBitmap);
    }
    BuildColourTable();
    c.quantLevels = c.quantGreyLevels = -1;
    c.ready = true;
    return 1;
}

// The bitmap is taken out of the memory context before either is destroyed, so the context never
// holds a surface that is gone. Works on a module that was never set up or only half set up.
void DisplayExit()
{
    ConverterModule& c = C();
    if (c.memoryDc)
        c.memoryDc->SelectBitmap(nullptr);
    c.memoryDc.reset();
    c.workBitmap = Surface();
    FreeBlock(c.workBlock);
    c.work = nullptr;
    FreeBlock(c.stageBlock);
    FreeBlock(c.secondBlock);
    c.ready = false;
}

Status DisplayBlitRows(ViewContext* view, const RowBlock& block, bool whiteFrame)
{
    ConverterModule& c = C();
    Dc* dc = static_cast<Dc*>(view->deviceContext);
    if (!dc) {
        dc = GetDC(WindowOf(view));
        view->deviceContext = dc;
        // Ownership is recorded only for a context obtained here. If the run is then refused, the
        // context stays in the view until DisplayReleaseDC.
        c.dcOwned = dc != nullptr;
        if (dc && c.depth == 8 && DisplayGetPalette())
            DisplayRealizeInDC(dc);
    }
    if (dc && whiteFrame) {
        dc->FillRect(view->frame, StockBrush(WHITE_BRUSH));
        dc->FrameRect(view->frame, StockBrush(WHITE_BRUSH));
    }
    if (c.depth == 4) {
        // The tinted grey levels: dark and light forms of the tint.
        const std::uint8_t* tint = view->overlayColour;
        // Each tint channel counts only as zero or not: a tint of 200, 0, 90 gives 128, 0, 128 for
        // entry 11 and 255, 0, 255 for entry 12.
        SetColour(11, tint[0] ? 128 : 0, tint[1] ? 128 : 0, tint[2] ? 128 : 0);
        SetColour(12, tint[0] ? 255 : 0, tint[1] ? 255 : 0, tint[2] ? 255 : 0);
    }
    // For a staged run the block passed in describes the staged rows, so the choice is made for
    // rows already at screen depth.
    c.direct = ChooseDirectConverter(block.depth, c.depth);
    return c.direct ? kStatusOk : kStatusUnsupported;
}

// Chooses between the direct and the staged way and prepares the buffers for it. The block's rows
// are not drawn here; its width, stride and row count size the buffers, so it should describe the
// widest band to come.
Status DisplayImageRows(ViewContext* view, const RowBlock& block, bool whiteFrame)
{
    ConverterModule& c = C();
    // A run left without its end gives its buffers back here.
    FreeBlock(c.stageBlock);
    c.stageBuffer = nullptr;
    FreeBlock(c.secondBlock);
    c.secondBytes = 0;
    c.staged = false;
    c.rowsPerPass = 0;
    if (!c.ready || !view)
        return kStatusNoMemory;
    RefreshTables(view, block);
    // A buffer for the output hook, as large as the source rows. Failing to get it does not stop
    // the run: the rows are drawn and the hook is left out.
    if (block.depth >= 24 && OutputOptionGet(kOutputDisplay)) {
        c.secondBytes = static_cast<std::size_t>(block.rows) * block.rowBytes;
        c.secondBlock = c.secondBytes ? BlockAlloc(c.secondBytes) : 0;
        if (!c.secondBlock)
            c.secondBytes = 0;
    }
    if (IsDirectPath(block.depth, c.depth, block.rowMode))
        return DisplayBlitRows(view, block, whiteFrame);

    bool identitiesMatch = false;
    if (block.palette) {
        // The first two palette bytes are read as a number, low byte first: 0x34, 0x12 make
        // 0x1234. It is compared with the identity of the display's palette and helps to choose
        // the stage converter.
        const int identity = block.palette[0] | (block.palette[1] << 8);
        identitiesMatch = identity == DisplayPaletteIdentity();
    }
    c.stage = ChooseStageConverter(block.depth, c.depth, block.rowMode, DisplayPaletteKind(), block.palette != nullptr,
                                   identitiesMatch);
    if (!c.stage)
        return kStatusUnsupported;
    RowBlock& work = c.workBlockRows;
    work = RowBlock{};
    work.width = block.width;
    work.rows = block.rows;
    work.depth = c.depth;
    // Staged rows keep 16-bit strides like every other row block.
    const int rowBytes = StageRowBytes(block.width, c.depth);
    // The stride must fit the block's 16-bit field and is even, so 0xFFFE is the largest. On a
    // 32-bit screen 16383 pixels (65532 bytes) pass and 16384 are refused.
    if (rowBytes > 0xFFFE)
        return kStatusUnsupported;
    work.rowBytes = static_cast<std::uint16_t>(rowBytes);
    if (Status s = DisplayBlitRows(view, work, whiteFrame); s < 0)
        return s;
    c.tables.overlay = (view->displayMode & kDisplayModeOverlay) != 0;

    // The buffer always holds at least one staged row, however wide.
    for (int size : {kStageBytesLarge, kStageBytesMiddle, kStageBytesSmall}) {
        const int bytes = std::max(size, rowBytes);
        c.stageBlock = BlockAlloc(static_cast<std::size_t>(bytes));
        c.stageBuffer = c.stageBlock ? static_cast<std::uint8_t*>(BlockLock(c.stageBlock)) : nullptr;
        if (c.stageBuffer) {
            c.stageBytes = bytes;
            break;
        }
        FreeBlock(c.stageBlock);
    }
    if (!c.stageBuffer)
        return kStatusNoMemory;
    // A 640-pixel row on an 8-bit screen takes 640 bytes, so the large buffer holds 25 rows; an
    // 8-bit source then gives up 3 of them and has 22 to a pass. On 16-colour screens each row is
    // counted twice.
    int perPass = c.stageBytes / (c.depth == 4 ? 2 * rowBytes : rowBytes);
    if (block.depth == 8 && c.depth == 8)
        perPass -= kExpansionRows;
    // A very wide row leaves nothing or less after the subtraction. The pass loop steps by this
    // number, so it must be at least 1.
    c.rowsPerPass = std::max(perPass, 1);
    work.data = c.stageBuffer;
    c.staged = true;
    return kStatusOk;
}

// Draws one band. The frame offset is added here once, and DisplayBlitBlock takes the point as it
// comes, so a direct caller of that function must add the offset itself.
void DisplayImageRowsNext(ViewContext* view, const RowBlock& block, int x, int y)
{
    ConverterModule& c = C();
    if (!view || !c.ready || !block.data)
        return;
    if (view->offsetFlag == 1) {
        x += view->frame.left;
        y += view->frame.top;
    }
    if (block.depth == 24 && OutputOptionGet(kOutputDisplay) && c.secondBlock) {
        const std::size_t need = static_cast<std::size_t>(block.rows) * block.rowBytes;
        // A band larger than the one the run began with makes the buffer grow, before it is locked
        // below. If it cannot grow, the hook is passed over for this band and the rows are still
        // drawn.
        if (need > c.secondBytes && BlockResize(c.secondBlock, need))
            c.secondBytes = need;
        if (need <= c.secondBytes) {
            BlockLockGuard second(c.secondBlock);
            // The hook writes nothing into the second buffer, so the source rows are drawn.
            RowProcAccept(kOutputDisplay, 1, block.rows, block.width, block.rowBytes, block.data,
                          static_cast<std::uint8_t*>(second.get()));
        }
    }
    if (!c.staged) {
        DisplayBlitBlock(view, block, x, y);
        return;
    }
    RowBlock& work = c.workBlockRows;
    // The run was begun for its widest rows; a narrower block (a chunk of
    // the tile path) puts only its own pixels on the screen.
    work.width = block.width;
    // Window position plus scroll position, so the stage converter's pattern is tied to the image:
    // a pixel gets the same phase whichever band, pass or scroll step draws it.
    const int phaseX = x + view->visible.left;
    const int phaseY = y + view->visible.top;
    // The stage buffer is refilled for each pass: with 22 rows to a pass, a band of 50 is drawn as
    // 22, 22 and 6. Each pass must be on the screen before the next overwrites it.
    for (int done = 0; done < block.rows; done += c.rowsPerPass) {
        const int n = std::min(c.rowsPerPass, block.rows - done);
        c.stage(c.tables, c.stageBuffer, block.data + static_cast<std::ptrdiff_t>(done) * block.rowBytes, phaseX,
                phaseY + done, n, block.width, block.rowBytes, work.rowBytes);
        work.rows = static_cast<std::uint16_t>(n);
        DisplayBlitBlock(view, work, x, y + done);
    }
}

bool DisplayRunIsStraight()
{
    const ConverterModule& c = C();
    // A set output option rules the straight way out, because the hook has to be given whole
    // source rows through DisplayImageRowsNext.
    return c.ready && !c.staged && c.direct && c.depth == 32 && !OutputOptionGet(kOutputDisplay);
}

// Draws nothing, without a word to the caller, when the run is not straight or the view has no
// context, so DisplayRunIsStraight should be asked first.
void DisplayPutStraightRows(ViewContext* view, int x, int y, int width, int height,
                            void (*make)(void*, int, int, int, std::uint32_t*), void* user)
{
    ConverterModule& c = C();
    Dc* dc = view ? static_cast<Dc*>(view->deviceContext) : nullptr;
    if (!dc || !DisplayRunIsStraight())
        return;
    if (view->offsetFlag == 1) {
        x += view->frame.left;
        y += view->frame.top;
    }
    // No tiles are logged on this way; without the reset the count would still tell of an earlier
    // blit.
    c.tileCount = 0;
    dc->PutRows(x, y, width, height, make, user);
}

void DisplayStraightRow(const std::uint8_t* source, int count, std::uint32_t* out)
{
    const ConverterModule& c = C();
    // The strides are 0 because a single row is converted and there is no next one to step to.
    c.direct(c.tables, reinterpret_cast<std::uint8_t*>(out), source, 1, count, 0, 0);
}

// Needed after a refused DisplayImageRows too, since that may already have obtained a context.
// Without a view only the buffers are freed.
void DisplayImageRowsEnd(ViewContext* view)
{
    ConverterModule& c = C();
    FreeBlock(c.secondBlock);
    c.secondBytes = 0;
    FreeBlock(c.stageBlock);
    c.stageBuffer = nullptr;
    c.staged = false;
    if (view)
        DisplayReleaseDC(view);
}

void DisplayBlitBlock(ViewContext* view, const RowBlock& block, int x, int y)
{
    ConverterModule& c = C();
    Dc* dc = static_cast<Dc*>(view->deviceContext);
    if (!dc || !c.ready || !c.direct || !block.data)
        return;
    c.tileCount = 0;
    // Whole-byte pixels on a true-colour screen are converted straight into
    // the window's surface; the rest through the work rows.
    const bool straight = c.depth == 32 && block.depth >= 8;
    if (straight) {
        // The whole block in one call: the surface makes its rows across the
        // workers when there are enough of them.
        StraightRows source{&c, block.data, block.rowBytes, block.depth / 8};
        // The description is a local, so the pointer handed over is good only during this call.
        dc->PutRows(x, y, block.width, block.rows, &MakeStraightRow, &source);
    }
    // Cuts the block into tiles that fit the work rows: 300 x 200 pixels become columns of 128,
    // 128 and 44 in rows of 128 and 72, six tiles. After a straight blit the loop only logs them.
    for (int gy = 0; gy < block.rows; gy += kWorkRows) {
        const int rows = std::min(kWorkRows, block.rows - gy);
        const std::uint8_t* rowStart = block.data + static_cast<std::ptrdiff_t>(gy) * block.rowBytes;
        for (int gx = 0; gx < block.width; gx += kWorkWidth) {
            const int width = std::min(kWorkWidth, block.width - gx);
            if (!straight) {
                // The column start is a multiple of 128, so the division leaves no remainder even
                // at 1 bit, where column 128 begins at byte 16.
                c.direct(c.tables, c.work, rowStart + gx * block.depth / 8, rows, width, c.workRowBytes,
                         block.rowBytes);
                PutTile(*dc, x + gx, y + gy, width, rows, block.depth);
            }
            LogTile(x + gx, y + gy, width, rows);
        }
    }
}

void DisplayReleaseDC(ViewContext* view)
{
    ConverterModule& c = C();
    if (c.dcOwned && view->deviceContext)
        ReleaseDC(WindowOf(view), static_cast<Dc*>(view->deviceContext));
    // A context the view brought along stays in its field, ready for its owner's next use.
    if (c.dcOwned)
        view->deviceContext = nullptr;
    c.dcOwned = false;
}

std::int16_t DisplayScreenDepth() { return DisplayGetState().displayDepth; }
std::int16_t DisplayScreenWidth() { return DisplayGetState().screenWidth; }
int DisplayIsPaletteDevice() { return DisplayGetState().paletteDevice ? 1 : 0; }

// ---- pattern outline ---------------------------------------------------------------

int DrawPatternFrame(ViewContext* view, const PatternBitmap& bitmap, int kind, bool animate)
{
    ConverterModule& c = C();
    // An outline still open is closed first, so its context is released before another is
    // obtained.
    DrawPatternEnd(view);
    if (!view || (bitmap.bitsPerPixel != 1 && bitmap.bitsPerPixel != 24))
        return 0;
    c.patternWindow = WindowOf(view);
    c.patternDc = GetDC(c.patternWindow);
    if (!c.patternDc || c.patternBitmap.Create(bitmap.width, bitmap.height, bitmap.bitsPerPixel == 1) != kStatusOk ||
        c.patternBitmap.IsNull()) {
        DrawPatternEnd(view);
        return 0;
    }
    c.patternMemory = std::make_unique<Dc>(&c.patternBitmap);
    c.rop = kind == kPatternInvert ? kRopSourceInvert : kind == kPatternThrough ? kRopPatternWhereSource : kRopCopy;
    if (animate) {
        // Rotates a byte right by n bits. For n = 0 the left shift by 8 falls wholly outside the
        // mask and the value comes back unchanged.
        auto rotate = [](std::uint8_t v, int n) {
            n &= 7;
            return static_cast<std::uint8_t>(((v >> n) | (v << (8 - n))) & 0xFF);
        };
        // The byte is kept from one call to the next, so the pattern moves on by one pixel each
        // time: from the start value 0xF0 to 0x78, then 0x3C.
        c.patternByte = rotate(c.patternByte, 1);
        std::array<std::uint8_t, 8> rows{};
        // Each brush row is turned one bit further than the row above, which makes diagonal
        // stripes: 0x78, 0x3C, 0x1E and so on.
        for (int k = 0; k < 8; ++k)
            rows[k] = rotate(c.patternByte, k);
        c.patternDc->SelectBrush(PatternBrush(rows));
    } else {
        c.patternDc->SelectBrush(NullBrush());
    }
    // The clip starts at the window's origin and has the size of the visible part, so the outline
    // cannot run beyond the area the image is shown in.
    const Region clip = Region::FromRect(
        Rect16{0, 0, static_cast<std::int16_t>(view->visible.Width()), static_cast<std::int16_t>(view->visible.Height())});
    c.patternDc->SelectClipRgn(&clip);
    return 1;
}

void DrawPatternBlit(ViewContext*, const PatternBitmap& bitmap, int x, int y)
{
    ConverterModule& c = C();
    if (!c.patternDc || !c.patternMemory || !bitmap.data)
        return;
    // The bitmap was sized by DrawPatternFrame; a larger one passed here is cut to that size, so
    // the loops stay inside its rows.
    const int width = std::min(bitmap.width, c.patternBitmap.Width());
    const int height = std::min(bitmap.height, c.patternBitmap.Height());
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* s = bitmap.data + static_cast<std::ptrdiff_t>(r) * bitmap.rowBytes;
        std::uint32_t* d = c.patternBitmap.Row(r);
        for (int i = 0; i < width; ++i) {
            if (bitmap.bitsPerPixel == 1)
                d[i] = (s[i >> 3] & (0x80 >> (i & 7))) ? 0xFFFFFFFFu : 0xFF000000u;
            else
                d[i] = PixelOf(Rgb(s[3 * i + 2], s[3 * i + 1], s[3 * i]));
        }
    }
    c.patternDc->BitBlt(x, y, width, height, *c.patternMemory, 0, 0, c.rop);
}

// Works without a view, because the window was remembered when the context was obtained. The
// memory context goes before the bitmap it draws on, and the clip is removed before the release.
// The pattern byte is left alone so the animation continues at the next outline.
void DrawPatternEnd(ViewContext*)
{
    ConverterModule& c = C();
    c.patternMemory.reset();
    c.patternBitmap = Surface();
    if (c.patternDc) {
        c.patternDc->SelectClipRgn(nullptr);
        ReleaseDC(c.patternWindow, c.patternDc);
    }
    c.patternDc = nullptr;
    c.patternWindow = kNoWindow;
    c.rop = kRopCopy;
}

// Can be more than 64; DisplayBlitTileAt answers an empty tile for those beyond the log.
int DisplayBlitTileCount() { return C().tileCount; }
BlitTile DisplayBlitTileAt(int n)
{
    return n >= 0 && n < std::min(C().tileCount, kTileLogSize) ? C().tiles[n] : BlitTile{0, 0, 0, 0};
}
int DisplayStageRowsPerPass() { return C().rowsPerPass; }

// The handles and the outline's context are plain values that no destructor frees, so they are
// released before the module is overwritten with a fresh one.
void DisplayConvertReset()
{
    DrawPatternEnd(nullptr);
    DisplayExit();
    C() = ConverterModule{};
}
