#include "store/palette.h"

#include "platform/memory_block.h"
#include "core/progress.h"

#include <algorithm>
#include <cstring>

namespace {

// The fixed table of depth code 4.
constexpr std::uint8_t kSixteenColours[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// The greys that the 226-colour cube adds to its 216 colours, and that its
// ramps of pure blue, green and red repeat.
constexpr std::uint8_t kCubeGreys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
constexpr int kCubeColours = 216;

// Levels of the display cubes.
constexpr std::uint8_t kSixLevels[6] = {0, 51, 102, 153, 204, 255};
constexpr std::uint8_t kFiveLevels[5] = {0, 63, 127, 191, 255};
constexpr int kCube226Count = 226;
// A four-channel (ink) image's depth.
constexpr int kPalInkDepth = 32;

// The cells each grey of the 226-colour cube takes: its shell [lo, hi).
constexpr std::uint8_t kGreyShells[10][2] = {{1, 3},   {3, 5},   {7, 9},   {9, 11},  {13, 15},
                                             {16, 18}, {20, 22}, {22, 24}, {26, 28}, {28, 30}};

// Code 4's inverse map: boxes of cells (red, green, blue ranges) in order, later
// ones overwriting earlier ones.
struct CellBox {
    std::uint8_t r0, r1, g0, g1, b0, b1, index;
};
constexpr CellBox kSixteenBoxes[] = {
    {0, 8, 0, 8, 0, 8, 0},       {0, 8, 0, 8, 8, 24, 4},       {0, 8, 0, 8, 24, 32, 12},
    {0, 8, 8, 24, 0, 8, 2},      {0, 8, 8, 24, 8, 24, 6},      {0, 8, 8, 24, 24, 32, 14},
    {0, 8, 24, 32, 0, 8, 10},    {0, 8, 24, 32, 8, 24, 14},    {0, 8, 24, 32, 24, 32, 14},
    {8, 24, 0, 8, 0, 8, 1},      {8, 24, 0, 8, 8, 24, 5},      {8, 24, 0, 8, 24, 32, 13},
    {8, 24, 8, 24, 0, 8, 3},     {8, 24, 8, 24, 8, 24, 8},     {8, 24, 8, 24, 24, 32, 12},
    {8, 24, 24, 32, 0, 8, 11},   {8, 24, 24, 32, 8, 24, 8},    {8, 24, 24, 32, 24, 32, 14},
    {24, 32, 0, 8, 0, 8, 9},     {24, 32, 0, 8, 8, 24, 13},    {24, 32, 0, 8, 24, 32, 13},
    {24, 32, 8, 24, 0, 8, 11},   {24, 32, 8, 24, 8, 24, 9},    {24, 32, 8, 24, 24, 32, 13},
    {24, 32, 24, 32, 0, 8, 11},  {24, 32, 24, 32, 8, 24, 11},  {24, 32, 24, 32, 24, 32, 15},
    {20, 28, 20, 28, 20, 28, 7},
};

// The corners every median cut ends with, as cells (red, green, blue).
constexpr std::uint8_t kCornerCells[kPalCornerBoxes][3] = {{31, 31, 0}, {31, 0, 31}, {0, 31, 31}, {0, 0, 31},
                                                           {0, 31, 0},  {31, 0, 0},  {0, 0, 0},   {31, 31, 31}};

constexpr std::uint8_t kAxisRed = 1;
constexpr std::uint8_t kAxisGreen = 2;
constexpr std::uint8_t kAxisBlue = 4;

// The histogram pass counts a cell's pixels and sums their values side by
// side, so that one pixel touches one cache line. The 32-bit sums are folded
// into the 64-bit ones before they could overflow.
struct CellTally {
    std::uint32_t count, red, green, blue;
};
constexpr std::int64_t kTallyFoldPixels = 0xFFFFFFFFu / 255;

// Room for the exact colours of an image: at most a full palette, at most
// a quarter full so that probes stay short.
constexpr int kExactSlots = 1024;

struct MedianCutBox {
    std::uint32_t count;
    std::uint8_t redMin, redEnd, greenMin, greenEnd, blueMin, blueEnd;  // cells, the end excluded
    std::uint8_t axes;
    std::uint8_t split[3];  // red, green, blue
};

struct PalState {
    BlockHandle paletteBlock = 0;
    BlockHandle mapBlock = 0;
    PalEntry* palette = nullptr;
    std::uint8_t* map = nullptr;
    std::uint16_t count = 0;

    // Only while a median cut runs.
    BlockHandle histogramBlock = 0;
    BlockHandle sumBlock = 0;
    BlockHandle tallyBlock = 0;
    BlockHandle boxBlock = 0;
    std::uint32_t* histogram = nullptr;
    // Beside each cell's count, the sums of its pixels' red, green and blue:
    // box colours are the true means of their pixels, not of cell corners.
    std::uint64_t* sums = nullptr;
    CellTally* tally = nullptr;
    MedianCutBox* boxes = nullptr;
    // 32-bit: an image may fill all 32768 cells.
    std::int32_t distinct = 0;
    std::uint16_t boxCount = 0;
    bool fewColours = false;

    // The image's exact colours while there are no more than the palette
    // holds (kExactSlots open-addressed keys, colour + 1, 0 free), and
    // after an exact build their palette indexes.
    std::uint32_t exactKeys[kExactSlots] = {};
    std::uint8_t exactIndex[kExactSlots] = {};
    int exactCount = 0;
    bool exact = false;  // the current palette is exactly the image's colours
};

PalState state;

void* AllocLocked(std::size_t size, BlockHandle* handle)
{
    *handle = BlockAlloc(size);
    if (!*handle)
        return nullptr;
    void* p = BlockLock(*handle);
    if (!p) {
        BlockFree(*handle);
        *handle = 0;
    }
    return p;
}

void FreeBlock(BlockHandle* handle)
{
    if (*handle)
        BlockFree(*handle);  // frees with its lock
    *handle = 0;
}

void FreeWork()
{
    FreeBlock(&state.histogramBlock);
    FreeBlock(&state.sumBlock);
    FreeBlock(&state.tallyBlock);
    state.tally = nullptr;
    FreeBlock(&state.boxBlock);
    state.histogram = nullptr;
    state.sums = nullptr;
    state.boxes = nullptr;
}

void FreePalette()
{
    FreeBlock(&state.paletteBlock);
    state.palette = nullptr;
    state.count = 0;
    state.exact = false;
}

void FreeMap()
{
    FreeBlock(&state.mapBlock);
    state.map = nullptr;
}

// A new output palette, every byte 255. Any older one is freed first: the
// blocks belong to this module, and a build that forgot its PalFree would
// otherwise leak them.
bool NewPalette()
{
    FreePalette();
    state.palette = static_cast<PalEntry*>(AllocLocked(kPalPaletteBytes, &state.paletteBlock));
    if (state.palette)
        std::fill(state.palette, state.palette + kPalEntries, PalEntry{255, 255, 255, 255});
    return state.palette != nullptr;
}

bool NewMap()
{
    FreeMap();
    state.map = static_cast<std::uint8_t*>(AllocLocked(kPalInverseMapBytes, &state.mapBlock));
    if (state.map)
        std::memset(state.map, 255, kPalInverseMapBytes);
    return state.map != nullptr;
}

inline std::int32_t Distance(int r, int g, int b, int r2, int g2, int b2)
{
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

void FillMapBox(std::uint8_t* map, int r0, int r1, int g0, int g1, int b0, int b1, std::uint8_t index)
{
    for (int r = r0; r < r1; ++r)
        for (int g = g0; g < g1; ++g)
            std::memset(map + r * 1024 + g * 32 + b0, index, static_cast<std::size_t>(b1 - b0));
}

// The cells around one grey of the 226-colour cube: three slabs that together
// make a shell one cell thicker on the third axis.
void PalFillMapShell(std::uint8_t* map, std::uint8_t index, int lo, int hi)
{
    FillMapBox(map, lo, hi, lo - 1, hi + 1, lo, hi, index);
    FillMapBox(map, lo, hi, lo, hi, lo - 1, hi + 1, index);
    FillMapBox(map, lo - 1, hi + 1, lo, hi, lo, hi, index);
}

int CubeLevels(std::int16_t code)
{
    switch (code) {
    case kPalDepth256: return 5;
    case kPalDepth128: return 4;
    case kPalDepth64: return 3;
    case kPalDepth32: return 2;
    default: return 1;
    }
}

int PalBuildCube(PalEntry* palette, std::int16_t code)
{
    std::fill(palette, palette + kPalEntries, PalEntry{});
    if (code == kPalDepth16) {
        for (int i = 0; i < 16; ++i)
            palette[i] = {kSixteenColours[i][0], kSixteenColours[i][1], kSixteenColours[i][2], 0};
        return 16;
    }
    const int L = CubeLevels(code);
    int k = 0;
    for (int r = 0; r <= L; ++r)
        for (int g = 0; g <= L; ++g)
            for (int b = 0; b <= L; ++b)
                palette[k++] = {static_cast<std::uint8_t>(r * 255 / L), static_cast<std::uint8_t>(g * 255 / L),
                                static_cast<std::uint8_t>(b * 255 / L), 0};
    if (code != kPalDepth256)
        return k;
    for (int i = 0; i < 10; ++i) {
        const std::uint8_t v = kCubeGreys[i];
        palette[kCubeColours + i] = {v, v, v, 0};
        palette[kCube226Count + i] = {0, 0, v, 0};
        palette[kCube226Count + 10 + i] = {0, v, 0, 0};
        palette[kCube226Count + 20 + i] = {v, 0, 0, 0};
    }
    // The ramps are there for writers that want them, but not counted.
    return kCube226Count;
}

void PalBuildCubeInverse(std::uint8_t* map, std::int16_t code)
{
    if (code == kPalDepth16) {
        for (const CellBox& b : kSixteenBoxes)
            FillMapBox(map, b.r0, b.r1, b.g0, b.g1, b.b0, b.b1, b.index);
        return;
    }
    const int L = CubeLevels(code);
    int ends[6] = {};
    for (int k = 0; k <= L; ++k)
        ends[k] = k == L ? 32 : ((2 * k * 255 + 255) / L + 8) >> 4;
    int index = 0;
    for (int r = 0; r <= L; ++r)
        for (int g = 0; g <= L; ++g)
            for (int b = 0; b <= L; ++b)
                FillMapBox(map, r ? ends[r - 1] : 0, ends[r], g ? ends[g - 1] : 0, ends[g], b ? ends[b - 1] : 0,
                           ends[b], static_cast<std::uint8_t>(index++));
    if (code == kPalDepth256)
        for (int i = 0; i < 10; ++i)
            PalFillMapShell(map, static_cast<std::uint8_t>(kCubeColours + i), kGreyShells[i][0], kGreyShells[i][1]);
}

// ---- Histogram ----

struct HistogramPass {
    CellTally* tally;
    std::uint64_t* sums;
    std::int32_t width;
    std::int32_t height;
    std::int64_t sinceFold = 0;  // pixels tallied since the sums were folded
    // Exact colours are gathered until there are more than this many.
    int exactLimit = 0;
    bool gathering = false;
    std::uint32_t lastKey = 0;
    bool cancelled = false;
};

inline std::uint32_t ExactKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return ((static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) | blue) + 1;
}

inline int ExactSlot(std::uint32_t key) { return static_cast<int>((key * 2654435761u) >> 22); }

// Adds a colour to the exact set; false when the set already holds limit
// colours and this is another.
bool ExactInsert(std::uint32_t key, int limit)
{
    for (int i = ExactSlot(key);; i = (i + 1) & (kExactSlots - 1)) {
        if (state.exactKeys[i] == key)
            return true;
        if (state.exactKeys[i] == 0) {
            if (state.exactCount == limit)
                return false;
            state.exactKeys[i] = key;
            ++state.exactCount;
            return true;
        }
    }
}

// Gathers one row's exact colours; gives up for good at the first colour
// past the limit (a photograph does so within its first rows).
void GatherRow(HistogramPass* pass, const std::uint8_t* p, std::int32_t columns)
{
    std::uint32_t last = pass->lastKey;
    for (std::int32_t x = 0; x < columns; ++x, p += 3) {
        const std::uint32_t key = ExactKey(p[0], p[1], p[2]);
        if (key == last)
            continue;
        if (!ExactInsert(key, pass->exactLimit)) {
            pass->gathering = false;
            return;
        }
        last = key;
    }
    pass->lastKey = last;
}

// Moves the 32-bit sums into the 64-bit ones (the counts stay: 32 bits
// hold any image's).
void FoldSums(HistogramPass* pass)
{
    for (int c = 0; c < kPalCells; ++c) {
        CellTally& t = pass->tally[c];
        std::uint64_t* sum = pass->sums + static_cast<std::ptrdiff_t>(c) * 3;
        sum[0] += t.red;
        sum[1] += t.green;
        sum[2] += t.blue;
        t.red = t.green = t.blue = 0;
    }
    pass->sinceFold = 0;
}

// Counts one block. The iterator lends whole tiles (running past the image's
// right and bottom edges) or region blocks cut to the image; either way a row
// of the block is its full width, so only the part inside the image is read.
int CountBlock(std::uint8_t* data, const TmmBlockRect& block, void* user)
{
    auto* pass = static_cast<HistogramPass*>(user);
    const std::int32_t stride = (block.right - block.left) * 3;
    const std::int32_t rows = std::min(block.bottom, pass->height) - block.top;
    const std::int32_t columns = std::min(block.right, pass->width) - block.left;
    CellTally* tally = pass->tally;
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* p = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (pass->gathering)
            GatherRow(pass, p, columns);
        if (pass->sinceFold + columns > kTallyFoldPixels)
            FoldSums(pass);
        pass->sinceFold += columns;
        for (std::int32_t x = 0; x < columns; ++x, p += 3) {
            // Read first: the tally's stores might otherwise alias the bytes.
            const std::uint32_t red = p[0], green = p[1], blue = p[2];
            CellTally& t = tally[PalCell(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue))];
            ++t.count;
            t.red += red;
            t.green += green;
            t.blue += blue;
        }
    }
    const int percent = static_cast<int>(static_cast<std::int64_t>(block.top) * 100 / pass->height);
    if (ProgressUpdate(kProgressStepTest, percent) == kProgressCancelled) {
        pass->cancelled = true;
        return 1;
    }
    return 0;
}

// The histogram of the image's cells, with their sums and, while there are
// no more than exactLimit of them, the image's exact colours: the number of
// distinct cells, -12345 when cancelled, -7001 when the image cannot be read.
std::int32_t PalHistogram(const TmmBlockSource& rgb, int exactLimit)
{
    std::memset(state.histogram, 0, kPalCells * sizeof(std::uint32_t));
    std::memset(state.sums, 0, kPalCells * 3 * sizeof(std::uint64_t));
    std::memset(state.tally, 0, kPalCells * sizeof(CellTally));
    std::fill(std::begin(state.exactKeys), std::end(state.exactKeys), 0u);
    state.exactCount = 0;
    if (rgb.width <= 0 || rgb.height <= 0 || rgb.width > 32767 || rgb.height > 32767)
        return kStatusNoMemory;
    ProgressUpdate(kProgressBegin, 0);
    ProgressSetText(kPalHistogramText);
    HistogramPass pass{state.tally, state.sums, rgb.width, rgb.height};
    pass.exactLimit = exactLimit;
    pass.gathering = true;
    const Rect16 whole{0, 0, static_cast<std::int16_t>(rgb.width), static_cast<std::int16_t>(rgb.height)};
    // Inks are counted as the colours they show: those the conversion of a
    // CMYK image maps through the palette.
    const std::uint8_t view = rgb.depth == kPalInkDepth ? kTmmViewRgb : kTmmViewNative;
    const Status s = TmmForEachBlock(rgb, whole, false, view, 0x07, CountBlock, &pass);
    ProgressUpdate(kProgressEnd, 0);
    FoldSums(&pass);
    for (int c = 0; c < kPalCells; ++c)
        state.histogram[c] = state.tally[c].count;
    if (!pass.gathering)
        state.exactCount = -1;
    if (pass.cancelled)
        return kStatusCancelled;
    if (s < 0)
        return kStatusNoMemory;
    std::int32_t distinct = 0;
    for (int c = 0; c < kPalCells; ++c)
        distinct += state.histogram[c] != 0;
    return distinct;
}

// ---- Median cut ----

inline const std::uint32_t& Count(int r, int g, int b) { return state.histogram[r * 1024 + g * 32 + b]; }

// The split of one axis from its marginal: upward to the first value where
// the running sum reaches half, else downward from the end.
std::uint8_t FindSplit(const std::uint32_t* marginal, int lo, int end, std::uint32_t total)
{
    const std::uint32_t half = total >> 1;
    std::uint64_t sum = 0;
    for (int v = lo; v < end; ++v) {
        sum += marginal[v];
        if (sum >= half) {
            const int split = v + 1;
            if (lo < split && split < end && sum < total)
                return static_cast<std::uint8_t>(split);
            break;
        }
    }
    sum = 0;
    for (int v = end - 1; v >= lo; --v) {
        sum += marginal[v];
        if (sum >= half) {
            if (lo < v && v < end && sum < total)
                return static_cast<std::uint8_t>(v);
            break;
        }
    }
    return 0;
}

void MedianCutBoxes(MedianCutBox* box, int r0, int r1, int g0, int g1, int b0, int b1)
{
    box->redMin = static_cast<std::uint8_t>(r0);
    box->redEnd = static_cast<std::uint8_t>(r1);
    box->greenMin = static_cast<std::uint8_t>(g0);
    box->greenEnd = static_cast<std::uint8_t>(g1);
    box->blueMin = static_cast<std::uint8_t>(b0);
    box->blueEnd = static_cast<std::uint8_t>(b1);
    std::uint32_t mr[32] = {}, mg[32] = {}, mb[32] = {};
    std::uint32_t total = 0;
    for (int r = r0; r < r1; ++r)
        for (int g = g0; g < g1; ++g)
            for (int b = b0; b < b1; ++b) {
                const std::uint32_t n = Count(r, g, b);
                total += n;
                mr[r] += n;
                mg[g] += n;
                mb[b] += n;
            }
    box->count = total;
    box->axes = 0;
    const std::uint32_t* marginals[3] = {mr, mg, mb};
    const int lows[3] = {r0, g0, b0};
    const int ends[3] = {r1, g1, b1};
    for (int a = 0; a < 3; ++a) {
        box->split[a] = FindSplit(marginals[a], lows[a], ends[a], total);
        if (box->split[a])
            box->axes |= static_cast<std::uint8_t>(1 << a);
    }
    const int er = r1 - r0, eg = g1 - g0, eb = b1 - b0;
    if ((box->axes & kAxisRed) && er >= eg && er >= eb)
        box->axes = kAxisRed;
    else if ((box->axes & kAxisGreen) && eg >= er && eg >= eb)
        box->axes = kAxisGreen;
    else if ((box->axes & kAxisBlue) && eb >= er)
        box->axes = kAxisBlue;
}

int PalPickBox()
{
    int best = -1;
    for (int i = 0; i < state.boxCount; ++i)
        if (state.boxes[i].axes && (best < 0 || state.boxes[i].count > state.boxes[best].count))
            best = i;
    return best;
}

void PalSplitBox(int i)
{
    MedianCutBox& box = state.boxes[i];
    if (!box.axes)
        return;
    const MedianCutBox old = box;
    MedianCutBox* added = &state.boxes[state.boxCount++];
    *added = old;
    if (old.axes & kAxisRed) {
        MedianCutBoxes(&box, old.redMin, old.split[0], old.greenMin, old.greenEnd, old.blueMin, old.blueEnd);
        MedianCutBoxes(added, old.split[0], old.redEnd, old.greenMin, old.greenEnd, old.blueMin, old.blueEnd);
    } else if (old.axes & kAxisGreen) {
        MedianCutBoxes(&box, old.redMin, old.redEnd, old.greenMin, old.split[1], old.blueMin, old.blueEnd);
        MedianCutBoxes(added, old.redMin, old.redEnd, old.split[1], old.greenEnd, old.blueMin, old.blueEnd);
    } else {
        MedianCutBoxes(&box, old.redMin, old.redEnd, old.greenMin, old.greenEnd, old.blueMin, old.split[2]);
        MedianCutBoxes(added, old.redMin, old.redEnd, old.greenMin, old.greenEnd, old.split[2], old.blueEnd);
    }
}

PalEntry PalBoxColour(const MedianCutBox& box)
{
    return PalBoxMean(std::span<const std::uint32_t, kPalCells>(state.histogram, kPalCells),
                      std::span<const std::uint64_t, kPalCells * 3>(state.sums, kPalCells * 3), box.redMin,
                      box.redEnd, box.greenMin, box.greenEnd, box.blueMin, box.blueEnd);
}

int PaletteSize(std::int16_t code)
{
    switch (code) {
    case kPalDepth256: return 256;
    case kPalDepth128: return 128;
    case kPalDepth64: return 64;
    case kPalDepth32: return 32;
    case kPalDepth16: return 16;
    default: return 8;
    }
}

// The corners every median cut adds: none for a palette the corners alone
// would fill, which is then made of the picture's own colours.
int CornerBoxes(std::int16_t code) { return PaletteSize(code) > kPalCornerBoxes ? kPalCornerBoxes : 0; }

void PalMedianCut(std::int16_t code)
{
    const int corners = CornerBoxes(code);
    const int limit = PaletteSize(code) - corners;
    const int n = std::min<std::int32_t>(state.distinct, limit);
    state.fewColours = state.distinct < limit;
    state.boxCount = 0;
    if (state.fewColours) {
        for (int c = 0; c < kPalCells; ++c)
            if (state.histogram[c]) {
                const int r = c >> 10, g = (c >> 5) & 31, b = c & 31;
                MedianCutBoxes(&state.boxes[state.boxCount++], r, r + 1, g, g + 1, b, b + 1);
            }
    } else if (n > 0) {
        MedianCutBoxes(&state.boxes[state.boxCount++], 0, 32, 0, 32, 0, 32);
        while (state.boxCount < n) {
            const int i = PalPickBox();
            if (i < 0)
                break;
            PalSplitBox(i);
        }
    }
    // The corners keep pure black, white and the six full colours in every
    // palette that has room for the picture's colours besides them.
    for (int k = 0; k < corners; ++k) {
        const auto& c = kCornerCells[static_cast<std::size_t>(k)];
        MedianCutBoxes(&state.boxes[state.boxCount++], c[0], c[0] + 1, c[1], c[1] + 1, c[2], c[2] + 1);
    }
    for (int k = 0; k < state.boxCount; ++k)
        state.palette[k] = PalBoxColour(state.boxes[k]);
    state.count = state.boxCount;
}

void PalBuildBoxInverse(bool nearest)
{
    if (!nearest) {
        for (int k = 0; k < state.boxCount; ++k) {
            const MedianCutBox& b = state.boxes[k];
            FillMapBox(state.map, b.redMin, b.redEnd, b.greenMin, b.greenEnd, b.blueMin, b.blueEnd,
                       static_cast<std::uint8_t>(k));
        }
        return;
    }
    for (int c = 0; c < kPalCells; ++c) {
        const int r = (c >> 10) * 8, g = ((c >> 5) & 31) * 8, b = (c & 31) * 8;
        std::int32_t best = kPalFarthest;
        int index = 0;
        for (int k = 0; k < state.count; ++k) {
            const PalEntry& e = state.palette[k];
            const std::int32_t d = Distance(r, g, b, e.red, e.green, e.blue);
            if (d < best) {
                best = d;
                index = k;
                if (d == 0)
                    break;
            }
        }
        state.map[c] = static_cast<std::uint8_t>(index);
    }
    // A box's colour is the mean of its pixels, which may lie nearer to a
    // neighbouring cell's colour than to its own cell's corner: each box
    // keeps its own cells (the corners last, as when the boxes fill the map).
    for (int k = 0; k < state.boxCount; ++k) {
        const MedianCutBox& b = state.boxes[k];
        if (b.count)
            FillMapBox(state.map, b.redMin, b.redEnd, b.greenMin, b.greenEnd, b.blueMin, b.blueEnd,
                       static_cast<std::uint8_t>(k));
    }
}

// The palette of an image with no more colours than the palette holds: those
// colours, in cell order (and by value inside a cell). Every cell maps to the
// entry nearest to it, each colour's own cell to that colour, and the exact
// set keeps every colour's index for the row quantisers, which tell apart
// colours sharing a cell.
void PalBuildExact()
{
    std::uint32_t order[kPalEntries];
    int n = 0;
    for (const std::uint32_t key : state.exactKeys)
        if (key)
            order[n++] = key - 1;
    auto cellOf = [](std::uint32_t rgb) {
        return PalCell(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 255), static_cast<int>(rgb & 255));
    };
    std::sort(order, order + n, [&](std::uint32_t a, std::uint32_t b) {
        const int ca = cellOf(a), cb = cellOf(b);
        return ca != cb ? ca < cb : a < b;
    });
    for (int k = 0; k < n; ++k)
        state.palette[k] = {static_cast<std::uint8_t>(order[k] >> 16), static_cast<std::uint8_t>((order[k] >> 8) & 255),
                            static_cast<std::uint8_t>(order[k] & 255), 0};
    state.count = static_cast<std::uint16_t>(n);
    state.boxCount = 0;
    PalBuildBoxInverse(true);
    for (int k = n - 1; k >= 0; --k)
        state.map[cellOf(order[k])] = static_cast<std::uint8_t>(k);
    for (int k = 0; k < n; ++k) {
        const std::uint32_t key = order[k] + 1;
        int i = ExactSlot(key);
        while (state.exactKeys[i] != key)
            i = (i + 1) & (kExactSlots - 1);
        state.exactIndex[i] = static_cast<std::uint8_t>(k);
    }
    state.exact = true;
}

}  // namespace

Status PalBuildForFlags(const TmmBlockSource& rgb, std::uint32_t flags)
{
    if (flags & kPalFlagCube6)
        return PalBuild(rgb, kPalDepth256, 1);
    if (flags & kPalFlagCube5)
        return PalBuild(rgb, kPalDepth128, 1);
    return PalBuild(rgb, kPalDepth256, kPalMethodCube);
}

Status PalBuild(const TmmBlockSource& rgb, std::int16_t depthCode, int method)
{
    FreeWork();
    if (!NewMap() || !NewPalette()) {
        PalFree();
        return kStatusNoMemory;
    }
    if (method & kPalMethodCube) {
        state.count = static_cast<std::uint16_t>(PalBuildCube(state.palette, depthCode));
        PalBuildCubeInverse(state.map, depthCode);
        return kStatusOk;
    }
    state.boxes = static_cast<MedianCutBox*>(AllocLocked(sizeof(MedianCutBox) * kPalMaxBoxes, &state.boxBlock));
    state.histogram =
        static_cast<std::uint32_t*>(AllocLocked(kPalCells * sizeof(std::uint32_t), &state.histogramBlock));
    state.sums =
        static_cast<std::uint64_t*>(AllocLocked(kPalCells * 3 * sizeof(std::uint64_t), &state.sumBlock));
    state.tally = static_cast<CellTally*>(AllocLocked(kPalCells * sizeof(CellTally), &state.tallyBlock));
    Status status = kStatusNoMemory;
    if (state.boxes && state.histogram && state.sums && state.tally) {
        const int size = PaletteSize(depthCode);
        state.distinct = PalHistogram(rgb, size);
        if (state.distinct > 0 && state.exactCount > 0) {
            PalBuildExact();
            FreeWork();
            return kStatusOk;
        }
        if (state.distinct > 0) {
            PalMedianCut(depthCode);
            // With few colours the boxes do not cover the cube.
            PalBuildBoxInverse(state.fewColours);
            FreeWork();
            return kStatusOk;
        }
        if (state.distinct == kStatusCancelled)
            status = kStatusCancelled;
    }
    FreeWork();
    PalFree();
    return status;
}

Status PalSetupGrey()
{
    if (!NewPalette())
        return kStatusNoMemory;
    for (int i = 0; i < kPalEntries; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        state.palette[i] = {v, v, v, 0};
    }
    state.count = kPalEntries;
    return kStatusOk;
}

Status PalFromImagePalette(std::span<const PalTriple> palette, int count)
{
    if (!NewPalette())
        return kStatusNoMemory;
    count = std::clamp<int>(count, 0, static_cast<int>(std::min<std::size_t>(palette.size(), kPalEntries)));
    std::fill(state.palette, state.palette + kPalEntries, PalEntry{});
    for (int i = 0; i < count; ++i)
        state.palette[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
    state.count = static_cast<std::uint16_t>(count);
    return kStatusOk;
}

std::int16_t PalDepthCodeForCount(int count)
{
    if (count <= 8)
        return kPalDepth8;
    if (count <= 16)
        return kPalDepth16;
    if (count <= 32)
        return kPalDepth32;
    if (count <= 64)
        return kPalDepth64;
    if (count <= 128)
        return kPalDepth128;
    return kPalDepth256;
}

void PalFree()
{
    FreeMap();
    FreePalette();
}

void PalDone() { PalFree(); }

std::uint16_t PalGetCount() { return state.count; }
const PalEntry* PalGetCurrent() { return state.palette; }
const std::uint8_t* PalGetInverseMap() { return state.map; }

const std::uint8_t* PalBuildInverseMap(std::span<const PalTriple> palette, int count)
{
    if (state.map)
        return state.map;
    state.map = static_cast<std::uint8_t*>(AllocLocked(kPalInverseMapBytes, &state.mapBlock));
    if (!state.map)
        return nullptr;
    count = std::clamp<int>(count, 0, static_cast<int>(std::min<std::size_t>(palette.size(), kPalEntries)));
    for (int c = 0; c < kPalCells; ++c) {
        const int r = (c >> 10) * 8, g = ((c >> 5) & 31) * 8, b = (c & 31) * 8;
        std::int32_t best = kPalFarthest;
        int index = 0;
        for (int k = 0; k < count; ++k) {
            const std::int32_t d = Distance(r, g, b, palette[k][0], palette[k][1], palette[k][2]);
            if (d <= best) {
                best = d;
                index = k;
            }
        }
        state.map[c] = static_cast<std::uint8_t>(index);
    }
    return state.map;
}

Status PalExpandIndexedRow(std::uint8_t* out, const std::uint8_t* in, int n, bool hasMask)
{
    if (!state.palette)
        return kStatusUnsupported;
    const int inStep = hasMask ? 2 : 1;
    const int outStep = hasMask ? 4 : 3;
    for (int i = n - 1; i >= 0; --i) {
        const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(i) * inStep;
        std::uint8_t* d = out + static_cast<std::ptrdiff_t>(i) * outStep;
        const std::uint8_t index = s[hasMask ? 1 : 0];
        const PalEntry e = state.palette[index];
        if (hasMask)
            *d++ = s[0];
        d[0] = e.red;
        d[1] = e.green;
        d[2] = e.blue;
    }
    return kStatusOk;
}

int PalNearest3(std::span<const PalTriple> palette, int count, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue)
{
    count = std::min<int>(count, static_cast<int>(palette.size()));
    std::int32_t best = kPalFarthest;
    int index = 0;
    for (int k = 0; k < count; ++k) {
        const std::int32_t d = Distance(red, green, blue, palette[k][0], palette[k][1], palette[k][2]);
        if (d < best) {
            best = d;
            index = k;
            if (d == 0)
                break;
        }
    }
    return index;
}

int PalNearest4(std::span<const PalEntry> palette, int count, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue)
{
    count = std::min<int>(count, static_cast<int>(palette.size()));
    std::int32_t best = kPalFarthest;
    int index = 0;
    for (int k = 0; k < count; ++k) {
        const std::int32_t d = Distance(red, green, blue, palette[k].red, palette[k].green, palette[k].blue);
        if (d < best) {
            best = d;
            index = k;
        }
    }
    return index;
}

int PalIsUniformCube(std::span<const PalTriple> palette, std::int16_t depthCode)
{
    PalEntry cube[kPalEntries];
    const int count = PalBuildCube(cube, depthCode);
    if (palette.size() < static_cast<std::size_t>(count))
        return 0;
    for (int k = 0; k < count; ++k)
        if (palette[k][0] != cube[k].red || palette[k][1] != cube[k].green || palette[k][2] != cube[k].blue)
            return 0;
    return 1;
}

int PalMakeCube(std::span<PalEntry, kPalEntries> entries, std::span<std::uint8_t, kPalCells> map,
                std::int16_t depthCode)
{
    std::memset(map.data(), 255, map.size());
    const int count = PalBuildCube(entries.data(), depthCode);
    PalBuildCubeInverse(map.data(), depthCode);
    return count;
}

int BuildUniformPalette(std::span<PalEntry> display, int count, int firstIndex, bool skip)
{
    const bool six = count == 216;
    const int answer = six ? 216 : 125;
    if (skip)
        return answer;
    const int levels = six ? 6 : 5;
    int k = firstIndex;
    for (int r = 0; r < levels; ++r)
        for (int g = 0; g < levels; ++g)
            for (int b = 0; b < levels; ++b, ++k) {
                if (k < 0 || static_cast<std::size_t>(k) >= display.size())
                    continue;
                const std::uint8_t* level = six ? kSixLevels : kFiveLevels;
                display[k].red = level[r];
                display[k].green = level[g];
                display[k].blue = level[b];
            }
    return answer;
}

int PalFromImagePalette226(std::span<PalEntry, kPalEntries> display,
                           std::span<std::uint8_t, kPalGreyTintEntries> greyTint,
                           std::span<std::uint8_t, kPalEntries> index, std::span<const PalTriple, kPalEntries> palette,
                           int count, PalEntry tint)
{
    PalEntry image[kPalEntries];
    for (int i = 0; i < kPalEntries; ++i)
        image[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
    const int searched = std::clamp(count, 0, kPalEntries);

    // The cube and the greys, each shown by the image colour nearest to it.
    int k = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b, ++k) {
                const int n = PalNearest4(image, searched, static_cast<std::uint8_t>(r * 51),
                                          static_cast<std::uint8_t>(g * 51), static_cast<std::uint8_t>(b * 51));
                display[k].red = image[n].red;
                display[k].green = image[n].green;
                display[k].blue = image[n].blue;
            }
    for (std::uint8_t v : kCubeGreys) {
        const int n = PalNearest4(image, searched, v, v, v);
        display[k].red = image[n].red;
        display[k].green = image[n].green;
        display[k].blue = image[n].blue;
        ++k;
    }

    // The sixteen greys 0, 17, .., 255: cube entries where the cube has them.
    constexpr std::uint8_t kGreyEntries[16] = {0, 216, 217, 43, 218, 219, 86, 220, 221, 129, 222, 223, 172, 224, 225, 215};
    for (int i = 0; i < kCubeColours; ++i)
        greyTint[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 16; ++i)
        greyTint[kCubeColours + i] = kGreyEntries[i];
    const std::span<const PalEntry> shown(display.data(), kPalDisplayColours);
    for (int i = 0; i < 16; ++i) {
        const int s = i * 17;
        auto channel = [s](std::uint8_t c) {
            return static_cast<std::uint8_t>(c == 0 ? 0 : std::min(255, (s >> 1) + c));
        };
        greyTint[232 + i] = static_cast<std::uint8_t>(
            PalNearest4(shown, kPalDisplayColours, channel(tint.red), channel(tint.green), channel(tint.blue)));
    }

    for (int i = 0; i < kPalEntries; ++i)
        index[i] = static_cast<std::uint8_t>(
            PalNearest4(shown, kPalDisplayColours, image[i].red, image[i].green, image[i].blue));
    return count;
}

PalEntry PalBoxMean(std::span<const std::uint32_t, kPalCells> histogram,
                    std::span<const std::uint64_t, kPalCells * 3> sums, int redMin, int redEnd, int greenMin,
                    int greenEnd, int blueMin, int blueEnd)
{
    // 64-bit: one box of a large image can hold over a billion pixels.
    std::uint64_t total = 0;
    std::uint64_t sum[3] = {0, 0, 0};
    for (int r = redMin; r < redEnd; ++r)
        for (int g = greenMin; g < greenEnd; ++g)
            for (int b = blueMin; b < blueEnd; ++b) {
                const auto cell = static_cast<std::size_t>(r * 1024 + g * 32 + b);
                total += histogram[cell];
                sum[0] += sums[cell * 3];
                sum[1] += sums[cell * 3 + 1];
                sum[2] += sums[cell * 3 + 2];
            }
    const int lows[3] = {redMin, greenMin, blueMin};
    const int ends[3] = {redEnd, greenEnd, blueEnd};
    std::uint8_t v[3];
    for (int a = 0; a < 3; ++a) {
        if (total)
            v[a] = static_cast<std::uint8_t>(((total >> 1) + sum[a]) / total);
        else if (ends[a] - lows[a] == 1)
            v[a] = static_cast<std::uint8_t>(lows[a] * 8);
        else
            v[a] = static_cast<std::uint8_t>((lows[a] + ends[a]) * 4);
    }
    return {v[0], v[1], v[2], 0};
}

bool PalExactFor(const std::uint8_t* map, const PalEntry* palette)
{
    return state.exact && map && map == state.map && palette == state.palette;
}

int PalExactIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (!state.exact)
        return -1;
    const std::uint32_t key = ExactKey(red, green, blue);
    for (int i = ExactSlot(key);; i = (i + 1) & (kExactSlots - 1)) {
        if (state.exactKeys[i] == key)
            return state.exactIndex[i];
        if (state.exactKeys[i] == 0)
            return -1;
    }
}

void PalReset()
{
    FreeWork();
    PalFree();
    state = PalState{};
}
