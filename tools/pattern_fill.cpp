/*
 * Paints a loaded image as a repeating tile into another image: over a rectangle, at a point or
 * along a line. The pattern passes chunk by chunk through one memory region, where its pixels are
 * converted to the target's type before the same region is blended into the target's store. A
 * pattern that fits in one chunk is converted once and held for the tiles that follow. The held
 * chunk and the colour map belong to one target, so EndFill must close a run of fills. The current
 * pattern and its folder are kept here too.
 */
#include "tools/pattern_fill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "document/image_record.h"
#include "formats/reader_dispatch.h"
#include "platform/sinks.h"
#include "platform/system_info.h"
#include "services/preferences.h"
#include "core/progress.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/region_convert.h"
#include "tools/ports.h"

namespace {

// Owns the pattern in use. The folder outlives it, so the next file dialog can start where the
// last pattern was found.
struct PatternState {
    std::unique_ptr<CPatternFill> current;
    std::string folder;
};
PatternState state;

// The five image types the conversion knows; anything else goes by its depth.
std::int16_t KindOf(const ImageBuffer& b)
{
    if (b.imageType >= kImageTypeBitmap && b.imageType <= kImageTypeCmyk)
        return b.imageType;
    switch (b.depth) {
    case 1: return kImageTypeBitmap;
    case 24: return kImageTypeRgb;
    case 32: return kImageTypeCmyk;
    default: return kImageTypeGrey;
    }
}

// One bit per channel: 15 asks for four, 7 for three, 1 for a single one.
std::uint8_t ChannelMaskOf(int depth) { return depth == 32 ? 15 : depth == 24 ? 7 : 1; }
int BytesOf(std::int16_t kind) { return kind == kImageTypeCmyk ? 4 : kind == kImageTypeRgb ? 3 : 1; }

// A count outside 1..256 is taken as a full table of 256.
int PaletteCount(const ImageRecord& r) { return r.colourCount > 0 && r.colourCount <= 256 ? r.colourCount : 256; }

bool SamePalette(const ImageRecord& a, const ImageRecord& b)
{
    const int n = PaletteCount(a);
    return n == PaletteCount(b) && std::memcmp(a.palette, b.palette, static_cast<std::size_t>(n) * 3) == 0;
}

Rect16 MakeRect(int left, int top, int right, int bottom)
{
    return Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                  static_cast<std::int16_t>(bottom)};
}

}  // namespace

// The region is given back first, as it may still be bound to the pattern's store.
CPatternFill::~CPatternFill()
{
    EndFill();
    if (pattern_)
        FreeImage(pattern_);
    pattern_ = nullptr;
}

// Builds the new record completely before the old pattern is freed, so a failed load leaves the
// previous pattern in place. A failure is kept in status_ and shown to the user, except for a
// cancel, which stays silent.
int CPatternFill::Load(const std::string& path, std::int16_t formatCode)
{
    status_ = kStatusOk;
    chunkReads_.clear();
    CMfcFileStream file;
    file.SetPath(CFileSpec(path.c_str()));
    Status s = kStatusFileError;
    ImageRecord* record = nullptr;
    if (file.Open(kFileModeRead)) {
        record = CreateImageRecord();
        if (!record) {
            s = kStatusNoMemory;
        } else {
            record->formatCode = formatCode;
            record->formatFlags = 0;
            RecordSetFile(record, &file);
            s = ImgBufCreateForImage(record);
            if (s == kStatusOk)
                s = ImgBufFinishImage(record);
            // The stream is a local of this function, so the record must let go of it on success
            // and failure alike.
            RecordSetFile(record, nullptr);
            const ImageBuffer& b = record->buffers[0];
            // An empty image must not pass: FillRect divides by the pattern's width and height.
            if (s == kStatusOk && (b.storeHandle <= 0 || b.width == 0 || b.height == 0))
                s = kStatusFileError;
        }
        file.Close();
    }
    if (s != kStatusOk) {
        if (record)
            FreeImage(record);
        status_ = s;
        if (s != kStatusCancelled)
            MessageShowStatus(kPatternReadMessage, s);
        return 0;
    }
    if (pattern_)
        FreeImage(pattern_);
    pattern_ = record;
    loaded_ = true;
    // A held chunk would still show the old pattern. The region itself can stay, because ReadChunk
    // binds it to the new store.
    singleChunk_ = false;
    return 1;
}

// Drops whatever depends on the current target: the region with its converted pixels, the type
// they were converted for and the colour map. Clearing target_ makes the next fill set itself up
// again, even for the same image. Calling it twice does no harm.
void CPatternFill::EndFill()
{
    // Freeing only fails for a buffer that is not ours.
    if (region_)
        (void)TmmFreeRegion(region_);
    region_ = nullptr;
    singleChunk_ = false;
    heldForType_ = -1;
    inverseBuilt_ = false;
    inverseMap_.clear();
    inverseMap_.shrink_to_fit();
    target_ = nullptr;
}

// Turns the region's RGB pixels into indexes of the target's palette, in place. The map is built
// on first use and kept until EndFill, so the target's palette must not change during a run of
// fills.
bool CPatternFill::MapToPalette(int pixels)
{
    if (!inverseBuilt_) {
        // Every 15-bit cell takes the entry nearest to its colour, the last of
        // equally near entries, like the store's own inverse map; built here
        // so that it is always the target's palette, whatever map the display
        // holds.
        inverseMap_.assign(kPatternInverseMapCells, 0);
        const int count = PaletteCount(*target_);
        for (std::size_t cell = 0; cell < kPatternInverseMapCells; ++cell) {
            // A cell stands for the lowest colour in it. Cell 32256 is 31, 16, 0 in its three
            // 5-bit parts, so it is matched as 248, 128, 0.
            const int r = static_cast<int>(cell >> 10) * 8, g = static_cast<int>((cell >> 5) & 31) * 8,
                      b = static_cast<int>(cell & 31) * 8;
            int best = 0;
            // A negative distance means that no entry has been tried yet.
            long bestDistance = -1;
            for (int i = 0; i < count; ++i) {
                const int dr = r - target_->palette[i][0], dg = g - target_->palette[i][1],
                          db = b - target_->palette[i][2];
                const long d = long{dr} * dr + long{dg} * dg + long{db} * db;
                if (bestDistance < 0 || d <= bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            inverseMap_[cell] = static_cast<std::uint8_t>(best);
        }
        inverseBuilt_ = true;
    }
    std::uint8_t* data = region_->data;
    // Going forward is right here: index i is written at or before byte 3 * i, so no unread pixel
    // is overwritten. Colour 255, 128, 0 looks up cell 31 * 1024 + 16 * 32 + 0 = 32256.
    for (int i = 0; i < pixels; ++i) {
        const std::uint8_t* p = data + static_cast<std::size_t>(i) * 3;
        data[i] = inverseMap_[static_cast<std::size_t>(p[0] >> 3) * 1024 + (p[1] >> 3) * 32 + (p[2] >> 3)];
    }
    return true;
}

// Rewrites the chunk in place from the pattern's type to the target's. Indexed patterns become RGB
// first, and indexed targets are reached through RGB and MapToPalette. Pairs without a branch,
// such as grey on grey, keep their bytes.
bool CPatternFill::ConvertChunk(const ImageBuffer& target)
{
    const ImageBuffer& source = pattern_->buffers[0];
    std::int16_t p = KindOf(source);
    const std::int16_t t = KindOf(target);
    // A four-channel pattern on any other target was read in the RGB view.
    if (p == kImageTypeCmyk && t != kImageTypeCmyk)
        p = kImageTypeRgb;
    std::uint8_t* data = region_->data;
    const int rows = region_->rows, columns = region_->columns;
    const int n = rows * columns;
    // This is the chunk's top row within the pattern, not its place in the target, so a held chunk
    // has the same content wherever it is put.
    const int row = region_->rect.top;
    if (p == kImageTypeIndexed) {
        // With equal palettes the indexes already mean the same colours, so they go over
        // unchanged.
        if (t == kImageTypeIndexed && SamePalette(*pattern_, *target_)) {
            chunkBytesPerPixel_ = 1;
            return true;
        }
        // Runs from the last pixel down because each index grows to three bytes. Going up, pixel 0
        // would overwrite the indexes of pixels 1 and 2 before they were read.
        for (int i = n - 1; i >= 0; --i) {
            const std::uint8_t index = data[i];
            std::memcpy(data + static_cast<std::size_t>(i) * 3, pattern_->palette[index], 3);
        }
        p = kImageTypeRgb;
    }
    switch (p) {
    case kImageTypeBitmap:
        if (t == kImageTypeIndexed || t == kImageTypeRgb)
            PixBlockBitmapToRgb(data, rows, columns, row, false);
        else if (t == kImageTypeCmyk)
            PixBlockBitmapToCmyk(data, rows, columns, row, false);
        if (t == kImageTypeIndexed)
            MapToPalette(n);
        break;
    case kImageTypeGrey:
        if (t == kImageTypeBitmap)
            PixBlockGrayToBitmap(data, rows, columns, row, false);
        else if (t == kImageTypeIndexed || t == kImageTypeRgb)
            PixBlockGrayToRgb(data, rows, columns, row, false);
        else if (t == kImageTypeCmyk)
            PixBlockGrayToCmyk(data, rows, columns, row, false);
        if (t == kImageTypeIndexed)
            MapToPalette(n);
        break;
    case kImageTypeRgb:
        if (t == kImageTypeBitmap)
            PixBlockRgbToBitmap(data, rows, columns, row, false);
        else if (t == kImageTypeGrey)
            PixBlockRgbToGray(data, rows, columns, row, false);
        else if (t == kImageTypeIndexed)
            MapToPalette(n);
        else if (t == kImageTypeCmyk)
            PixBlockRgbToCmyk(data, rows, columns, row, false);
        break;
    default: break;
    }
    // PutChunk needs this to find rows and columns inside the converted data.
    chunkBytesPerPixel_ = BytesOf(t);
    return true;
}

// Loads one rectangle of the pattern into the region and converts it. On a failed bind or read
// EndFill has already freed the region, so after a 0 the caller must not use it.
int CPatternFill::ReadChunk(const ImageBuffer& target, const Rect16& chunk)
{
    const ImageBuffer& source = pattern_->buffers[0];
    const bool cmykAsRgb = KindOf(source) == kImageTypeCmyk && KindOf(target) != kImageTypeCmyk;
    const std::uint8_t view = cmykAsRgb ? kTmmViewRgb : kTmmViewNative;
    if (!region_) {
        region_ = TmmAllocRegion(static_cast<TmmHandle>(source.storeHandle), kPatternChunkBytes, view);
        if (!region_) {
            status_ = kStatusNoMemory;
            return 0;
        }
    }
    region_->mode = view;
    // Needed on every read: PutChunk leaves the region bound to the target's store.
    if (Status s = TmmRebindRegion(region_, static_cast<TmmHandle>(source.storeHandle)); s < 0) {
        status_ = s;
        EndFill();
        return 0;
    }
    region_->requested = cmykAsRgb ? std::uint8_t{7} : ChannelMaskOf(source.depth);
    region_->rect = chunk;
    region_->rows = static_cast<std::uint16_t>(chunk.bottom - chunk.top);
    region_->columns = static_cast<std::uint16_t>(chunk.right - chunk.left);
    // Noted before the read, so a chunk whose read fails is listed too. The list grows until the
    // next Load.
    chunkReads_.push_back(chunk);
    if (Status s = TmmGetRegion(region_); s < 0) {
        status_ = s;
        EndFill();
        return 0;
    }
    return ConvertChunk(target) ? 1 : 0;
}

// Blends the converted chunk into the target with its top left corner at x, y. The region is lent
// to the target's store for the write, and its description is put back afterwards so that the same
// chunk can serve the next tile.
int CPatternFill::PutChunk(const ImageBuffer& target, int x, int y, const Rect16& clip)
{
    TmmRegionDesc* r = region_;
    const int rows = r->rows, columns = r->columns;
    // Clipped on every side: the tiling may start left of and above the
    // rectangle, and nothing outside it may change.
    const int left = std::max(x, int{clip.left}), top = std::max(y, int{clip.top});
    const int right = std::min(x + columns, int{clip.right}), bottom = std::min(y + rows, int{clip.bottom});
    // Nothing visible counts as success, so the tiling goes on.
    if (left >= right || top >= bottom)
        return 1;
    std::uint8_t* const data = r->data;
    const Rect16 savedRect = r->rect;
    const std::uint8_t savedMode = r->mode, savedRequested = r->requested;
    r->mode = static_cast<std::uint8_t>(kTmmViewNative | kTmmModeBlend);
    Status s = TmmRebindRegion(r, static_cast<TmmHandle>(target.storeHandle));
    r->requested = ChannelMaskOf(target.depth);
    if (s >= 0) {
        if (left == x && top == y && right == x + columns && bottom == y + rows) {
            r->rect = MakeRect(x, y, x + columns, y + rows);
            s = TmmPutRegion(r);
        } else {
            const std::size_t stride = static_cast<std::size_t>(columns) * chunkBytesPerPixel_;
            // Clipped columns leave gaps between the visible parts of the rows, so each row is put
            // alone, with data moved to its first visible pixel. For 64 RGB columns clipped by 10
            // on the left, the stride is 192 and each row starts 30 bytes in. A failure stops the
            // loop; rows already put stay.
            for (int row = top; row < bottom && s >= 0; ++row) {
                r->data = data + static_cast<std::size_t>(row - y) * stride +
                          static_cast<std::size_t>(left - x) * chunkBytesPerPixel_;
                r->rect = MakeRect(left, row, right, row + 1);
                r->rows = 1;
                r->columns = static_cast<std::uint16_t>(right - left);
                s = TmmPutRegion(r);
            }
        }
    }
    // Restored after a failure as well: data must point to the start of the block again, and rows
    // and columns must give the full chunk size for the next call.
    r->data = data;
    r->rect = savedRect;
    r->rows = static_cast<std::uint16_t>(rows);
    r->columns = static_cast<std::uint16_t>(columns);
    r->mode = savedMode;
    r->requested = savedRequested;
    if (s < 0) {
        status_ = s;
        return 0;
    }
    return 1;
}

// Puts one whole copy of the pattern at x, y, either from the held chunk or by reading and writing
// its chunks in turn. Chunks at the right and bottom edges may be smaller than the chunk side.
int CPatternFill::PutTile(const ImageBuffer& target, int x, int y, const Rect16& clip, int* done, int steps,
                          bool progress)
{
    const ImageBuffer& source = pattern_->buffers[0];
    const int w = source.width, h = source.height;
    if (singleChunk_)
        return PutChunk(target, x, y, clip);
    for (int cy = 0; cy < h; cy += kPatternChunkSide) {
        for (int cx = 0; cx < w; cx += kPatternChunkSide) {
            // Chunks wholly outside the clip need neither reading nor writing.
            const int cw = std::min(kPatternChunkSide, w - cx), ch = std::min(kPatternChunkSide, h - cy);
            if (x + cx < clip.right && y + cy < clip.bottom && x + cx + cw > clip.left && y + cy + ch > clip.top) {
                if (!ReadChunk(target, MakeRect(cx, cy, cx + cw, cy + ch)) || !PutChunk(target, x + cx, y + cy, clip))
                    return 0;
            }
            // Skipped chunks count as well, because FillRect's total includes every chunk of every
            // tile.
            if (progress)
                ProgressUpdate(2, ++*done * 100 / steps);
        }
    }
    return 1;
}

// Tiles the part of rect that lies inside the image. Aligned tiling starts at the rectangle's own
// corner; otherwise the tiles sit on a grid from the image's origin, so separate fills join
// without a seam. An empty clip is a success that draws nothing.
int CPatternFill::FillRect(ImageRecord* image, Rect16 rect, bool aligned)
{
    if (!loaded_ || !pattern_ || !image)
        return 0;
    status_ = kStatusOk;
    if (target_ != image) {
        EndFill();
        target_ = image;
    }
    const ImageBuffer& target = image->CurrentBuffer();
    const ImageBuffer& source = pattern_->buffers[0];
    const int w = source.width, h = source.height;
    const Rect16 clip = MakeRect(std::max(int{rect.left}, 0), std::max(int{rect.top}, 0),
                                 std::min(int{rect.right}, int{target.width}),
                                 std::min(int{rect.bottom}, int{target.height}));
    // A small pattern is read again only when no chunk is held or the held one was converted for
    // another target type.
    if (w <= kPatternChunkSide && h <= kPatternChunkSide && (!singleChunk_ || heldForType_ != KindOf(target))) {
        if (!ReadChunk(target, MakeRect(0, 0, w, h))) {
            EndFill();
            return 0;
        }
        singleChunk_ = true;
        heldForType_ = KindOf(target);
    }
    int result = 1;
    if (!clip.IsEmpty()) {
        // The unclipped corner is used on purpose: for a rectangle starting at -20 the pattern
        // must enter the image 20 pixels in.
        int left = rect.left, top = rect.top;
        if (!aligned) {
            // Rounds down to the grid: a clip starting at 130 with a 50 pixel wide pattern starts
            // tiling at 100.
            left = clip.left / w * w;
            top = clip.top / h * h;
        }
        // Rounded up, so partly visible tiles count: from 100 to 260 with width 50 gives 209 / 50
        // = 4, the tiles at 100, 150, 200 and 250.
        const int across = (clip.right - left + w - 1) / w, down = (clip.bottom - top + h - 1) / h;
        const int perTile = singleChunk_ ? 1
                                         : ((w + kPatternChunkSide - 1) / kPatternChunkSide) *
                                               ((h + kPatternChunkSide - 1) / kPatternChunkSide);
        const int steps = std::max(1, across * down * perTile);
        int done = 0;
        ProgressSetText(kPatternProgressText);
        ProgressUpdate(1, 0);
        for (int y = top; y < clip.bottom && result; y += h) {
            for (int x = left; x < clip.right && result; x += w) {
                // Large patterns report progress per chunk inside PutTile, held ones per tile just
                // below, so no step is counted twice.
                result = PutTile(target, x, y, clip, &done, steps, !singleChunk_);
                if (singleChunk_)
                    ProgressUpdate(2, ++done * 100 / steps);
            }
        }
        ProgressUpdate(0, 100);
    }
    EndFill();
    return result;
}

// Puts one tile with its top left corner at x, y, clipped to the image. It leaves the chunk and
// the map in place so that a row of stamps need not convert again; the caller ends the run with
// EndFill.
int CPatternFill::FillAt(ImageRecord* image, int x, int y)
{
    if (!loaded_ || !pattern_ || !image)
        return 0;
    status_ = kStatusOk;
    if (target_ != image) {
        EndFill();
        target_ = image;
    }
    const ImageBuffer& target = image->CurrentBuffer();
    const ImageBuffer& source = pattern_->buffers[0];
    if (source.width <= kPatternChunkSide && source.height <= kPatternChunkSide &&
        (!singleChunk_ || heldForType_ != KindOf(target))) {
        if (!ReadChunk(target, MakeRect(0, 0, source.width, source.height)))
            return 0;
        singleChunk_ = true;
        heldForType_ = KindOf(target);
    }
    int done = 0;
    return PutTile(target, x, y, MakeRect(0, 0, target.width, target.height), &done, 1, false);
}

// Walks the line pixel by pixel with integer error terms and stamps at every n-th point, counted
// along the longer axis. From 0, 0 to 10, 4 with a spacing of 4 there are 11 points and 3 stamps,
// at 0, 0, then 4, 2 and 8, 3; the end point gets a stamp only when the count falls on it.
int CPatternFill::TileAlongLine(ImageRecord* image, Point16 start, Point16 end, int every)
{
    if (!loaded_ || !pattern_ || !image)
        return 0;
    // A spacing of 0 means every point, never a division by zero.
    const int n = std::max(every, 1);
    const int dx = std::abs(end.x - start.x), dy = std::abs(end.y - start.y);
    const int sx = end.x >= start.x ? 1 : -1, sy = end.y >= start.y ? 1 : -1;
    const int steps = std::max(dx, dy) + 1;
    const int stamps = (steps + n - 1) / n;
    ProgressSetText(kPatternProgressText);
    ProgressUpdate(1, 0);
    int x = start.x, y = start.y, error = dx - dy, done = 0, result = 1;
    for (int i = 0; i < steps && result; ++i) {
        if (i % n == 0) {
            result = FillAt(image, x, y);
            ProgressUpdate(2, ++done * 100 / stamps);
        }
        const int e2 = 2 * error;
        if (e2 > -dy) {
            error -= dy;
            x += sx;
        }
        if (e2 < dx) {
            error += dx;
            y += sy;
        }
    }
    EndFill();
    ProgressUpdate(0, 100);
    return result;
}

// The pointer stays owned here and is valid only until the pattern is replaced or released; null
// when none is loaded.
CPatternFill* PatternFillCurrent() { return state.current.get(); }

const std::string& PatternFolderPath() { return state.folder; }

// Cancelling the dialog keeps the current pattern. Once a file is chosen the old pattern is
// released before the new one loads, so a failed load leaves none, while the remembered folder
// changes only on success.
int LoadPatternList()
{
    // The folder of the last pattern chosen, else the settings' tile folder.
    std::string start = state.folder;
    if (start.empty())
        start = AppPaths().tileFolder;
    if (start.empty()) {
        start = ProgramFolder().string();
        if (!start.empty() && start.back() != '/')
            start += '/';
        start += kPatternFolderName;
    }
    std::string path;
    std::int16_t code = 0;
    if (!ToolsLayer().pattern.openDialog(start, path, code))
        return 0;
    state.current.reset();
    auto pattern = std::make_unique<CPatternFill>();
    if (!pattern->Load(path, code))
        return 0;
    // The slash is kept: /a/b/tile gives /a/b/. A bare file name gives an empty folder, so the
    // next dialog falls back to the settings.
    const std::size_t slash = path.find_last_of('/');
    state.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    state.current = std::move(pattern);
    return 1;
}

// Keeps the folder, unlike the reset below.
void PatternFillRelease() { state.current.reset(); }

void PatternFillResetForTests()
{
    state.current.reset();
    state.folder.clear();
}
