#include "view/display_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "store/memory_limits.h"
#include "store/separation.h"
#include "store/tile_store.h"
#include "view/display_device.h"
#include "view/display_rows.h"

namespace {

// Everything besides the pixels themselves that decides what a view shows.
// Kept whole (not hashed) and compared byte for byte, so that no change can
// pass unnoticed.
// A plain record: made with memset and copied with memcpy, so that its
// padding compares equal too.
struct ShownState {
    const ImageRecord* image;
    std::uint16_t imageId;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t imageType;
    std::int16_t bitsPerPixel;
    std::int16_t bufferDepth;
    std::int16_t bufferType;
    std::int16_t storeHandle;
    std::int16_t serial;
    std::int16_t paletteValue;
    std::int16_t colourCount;
    std::int16_t zoomNumerator;
    std::int16_t zoomDenominator;
    std::uint16_t displayMode;
    std::uint8_t overlay[4];
    std::int16_t paletteKind;
    std::int16_t paletteIdentity;
    std::int16_t screenDepth;
    std::uint8_t palette[kPaletteEntries][3];
    std::array<std::uint8_t, 256> gamma;
    std::array<std::uint8_t, 256> cube;
    std::array<std::uint8_t, 256> greyTint;
    std::array<std::uint8_t, 256> map226;
    // Of the separation tables, for views shown through them (0 for others,
    // whose pixels the tables do not touch).
    std::uint32_t separationSerial;
};

void StateOf(const ViewContext* view, ShownState& s)
{
    std::memset(&s, 0, sizeof s);
    const ImageRecord* image = view->image;
    const ImageBuffer& buffer = image->buffers[0];
    s.image = image;
    s.imageId = image->imageId;
    s.width = buffer.width;
    s.height = buffer.height;
    s.imageType = image->imageType;
    s.bitsPerPixel = image->bitsPerPixel;
    s.bufferDepth = buffer.depth;
    s.bufferType = buffer.imageType;
    s.storeHandle = buffer.storeHandle;
    s.serial = buffer.serial;
    s.paletteValue = image->paletteValue;
    s.colourCount = image->colourCount;
    s.zoomNumerator = view->zoomNumerator;
    s.zoomDenominator = view->zoomDenominator;
    s.displayMode = view->displayMode;
    std::memcpy(s.overlay, view->overlayColour, 3);
    s.paletteKind = DisplayPaletteKind();
    s.paletteIdentity = DisplayPaletteIdentity();
    s.screenDepth = DisplayGetState().displayDepth;
    if (image->imageType == kImageTypeIndexed)
        std::memcpy(s.palette, image->palette, sizeof s.palette);
    s.gamma = DisplayGammaTable();
    const DisplayMaps& maps = DisplayGetMaps();
    s.cube = maps.cube;
    s.greyTint = maps.greyTint;
    s.map226 = maps.map226;
    if (DisplayThroughSeparation(view))
        s.separationSerial = SeparationTablesSerial();
}

// A tile's pixels live in a movable block, locked while the tile lives, so
// that the memory settings and their failure tests see them like the
// program's other big buffers.
struct CacheTile {
    BlockHandle block = 0;
    std::uint32_t* pixels = nullptr;
    bool valid = false;
    std::uint64_t shown = 0;  // the paint that last used it

    CacheTile() = default;
    CacheTile(const CacheTile&) = delete;
    CacheTile& operator=(const CacheTile&) = delete;
    ~CacheTile()
    {
        if (block) {
            BlockUnlock(block);
            BlockFree(block);
        }
    }
};

}  // namespace

struct DisplayCache {
    const ViewContext* view = nullptr;
    bool keyed = false;
    ShownState state;
    ShownState probe;  // the state now, made at each paint
    std::map<std::pair<int, int>, CacheTile> tiles;  // by (row, column) of tiles
};

namespace {

struct CacheModule {
    std::vector<std::unique_ptr<DisplayCache>> caches;
    std::size_t bytes = 0;
    std::uint64_t paint = 0;
};

CacheModule& M()
{
    static CacheModule module;
    return module;
}

DisplayCache* Find(const ViewContext* view)
{
    for (auto& c : M().caches)
        if (c->view == view)
            return c.get();
    return nullptr;
}

void DropTiles(DisplayCache& cache)
{
    M().bytes -= cache.tiles.size() * kDisplayCacheTileBytes;
    cache.tiles.clear();
}

// Frees the least recently shown tile that the current paint does not use;
// false when there is none.
bool EvictOne()
{
    CacheModule& m = M();
    DisplayCache* owner = nullptr;
    std::map<std::pair<int, int>, CacheTile>::iterator oldest;
    for (auto& c : m.caches) {
        for (auto it = c->tiles.begin(); it != c->tiles.end(); ++it) {
            if (it->second.shown == m.paint)
                continue;
            if (!owner || it->second.shown < oldest->second.shown) {
                owner = c.get();
                oldest = it;
            }
        }
    }
    if (!owner)
        return false;
    owner->tiles.erase(oldest);
    m.bytes -= kDisplayCacheTileBytes;
    return true;
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void DisplayCacheAttach(ViewContext* view)
{
    if (!view || Find(view))
        return;
    try {
        auto cache = std::make_unique<DisplayCache>();
        cache->view = view;
        M().caches.push_back(std::move(cache));
    } catch (const std::bad_alloc&) {
        // Without a cache the view draws as before.
    }
}

void DisplayCacheDetach(ViewContext* view)
{
    auto& caches = M().caches;
    for (auto it = caches.begin(); it != caches.end(); ++it) {
        if ((*it)->view == view) {
            DropTiles(**it);
            caches.erase(it);
            return;
        }
    }
}

bool DisplayCacheAttached(const ViewContext* view) { return view && Find(view); }

void DisplayCacheInvalidateWindowRect(const ViewContext* view, const Rect16* rect)
{
    DisplayCache* cache = view ? Find(view) : nullptr;
    if (!cache || cache->tiles.empty())
        return;
    if (!rect) {
        DropTiles(*cache);
        return;
    }
    if (rect->left >= rect->right || rect->top >= rect->bottom)
        return;
    // Window to zoomed-image coordinates; a view drawn with the frame offset
    // never fills its cache, so the offset does not enter.
    const int left = rect->left + view->visible.left, right = rect->right + view->visible.left;
    const int top = rect->top + view->visible.top, bottom = rect->bottom + view->visible.top;
    const int tx0 = FloorDiv(left, kDisplayCacheTile), tx1 = FloorDiv(right - 1, kDisplayCacheTile);
    const int ty0 = FloorDiv(top, kDisplayCacheTile), ty1 = FloorDiv(bottom - 1, kDisplayCacheTile);
    for (auto it = cache->tiles.begin(); it != cache->tiles.end();) {
        const auto [ty, tx] = it->first;
        if (ty >= ty0 && ty <= ty1 && tx >= tx0 && tx <= tx1) {
            it = cache->tiles.erase(it);
            M().bytes -= kDisplayCacheTileBytes;
        } else {
            ++it;
        }
    }
}

void DisplayCacheDropAll()
{
    for (auto& c : M().caches)
        DropTiles(*c);
}

std::size_t DisplayCacheBytes() { return M().bytes; }

std::size_t DisplayCacheBudget()
{
    // The program hands the store its limit in 64-bit KB; a store started
    // directly has only its own 16-bit figure.
    std::uint64_t limitKB = TmmGetMemoryLimits().maximumKB;
    if (limitKB == 0 && TmmIsStarted())
        limitKB = TmmSettings().maximumKB;
    const std::uint64_t share = limitKB * 1024 / kDisplayCacheLimitShare;
    return static_cast<std::size_t>(std::min<std::uint64_t>(share, kDisplayCacheMaxBytes));
}

int DisplayCacheTileCount(const ViewContext* view)
{
    const DisplayCache* cache = Find(view);
    return cache ? static_cast<int>(cache->tiles.size()) : 0;
}

void DisplayCacheReset()
{
    M() = CacheModule{};
}

DisplayCache* DisplayCacheFor(const ViewContext* view, bool stroke)
{
    if (!view || !view->image || stroke)
        return nullptr;
    DisplayCache* cache = Find(view);
    if (!cache)
        return nullptr;
    const ImageRecord* image = view->image;
    // The selection shown as a tint or alone changes with every selection
    // step, which repaints only the marquee's strips.
    const bool tinted = (view->displayMode & kModeBitOverlay) &&
                        !(view->overlayColour[0] == 255 && view->overlayColour[1] == 255 && view->overlayColour[2] == 255);
    const bool selectionShown = tinted || (view->displayMode & kModeLowByte) == kModeMask;
    const bool passable = DisplayGetState().displayDepth == 32 && view->viewWord == 0 &&
                          image->currentPlane != kPlaneFloating && view->offsetFlag != 1 && !selectionShown &&
                          !OutputOptionGet(kOutputDisplay);
    if (!passable) {
        // What it held may no longer be what the view shows afterwards.
        DropTiles(*cache);
        cache->keyed = false;
        return nullptr;
    }
    StateOf(view, cache->probe);
    if (!cache->keyed || std::memcmp(&cache->probe, &cache->state, sizeof(ShownState)) != 0) {
        DropTiles(*cache);
        std::memcpy(&cache->state, &cache->probe, sizeof(ShownState));
        cache->keyed = true;
    }
    return cache;
}

bool DisplayCacheBeginPaint(DisplayCache* cache, const Rect16& zoomed)
{
    CacheModule& m = M();
    ++m.paint;
    const std::int64_t columns = FloorDiv(zoomed.right - 1, kDisplayCacheTile) - FloorDiv(zoomed.left, kDisplayCacheTile) + 1;
    const std::int64_t rows = FloorDiv(zoomed.bottom - 1, kDisplayCacheTile) - FloorDiv(zoomed.top, kDisplayCacheTile) + 1;
    if (static_cast<std::uint64_t>(columns * rows) * kDisplayCacheTileBytes > DisplayCacheBudget()) {
        DropTiles(*cache);
        return false;
    }
    return true;
}

std::uint32_t* DisplayCacheTile(DisplayCache* cache, int tx, int ty, bool* valid)
{
    CacheModule& m = M();
    const auto key = std::make_pair(ty, tx);
    if (auto it = cache->tiles.find(key); it != cache->tiles.end()) {
        it->second.shown = m.paint;
        *valid = it->second.valid;
        return it->second.pixels;
    }
    *valid = false;
    const std::size_t budget = DisplayCacheBudget();
    while (m.bytes + kDisplayCacheTileBytes > budget)
        if (!EvictOne())
            return nullptr;
    const BlockHandle block = BlockAlloc(kDisplayCacheTileBytes);
    void* pixels = block ? BlockLock(block) : nullptr;
    if (!pixels) {
        BlockFree(block);
        DisplayCacheDropAll();
        return nullptr;
    }
    try {
        CacheTile& tile = cache->tiles.try_emplace(key).first->second;
        tile.block = block;
        tile.pixels = static_cast<std::uint32_t*>(pixels);
        tile.shown = m.paint;
        m.bytes += kDisplayCacheTileBytes;
        return tile.pixels;
    } catch (const std::bad_alloc&) {
        BlockUnlock(block);
        BlockFree(block);
        DisplayCacheDropAll();
        return nullptr;
    }
}

void DisplayCacheMarkValid(DisplayCache* cache, int tx, int ty)
{
    if (auto it = cache->tiles.find(std::make_pair(ty, tx)); it != cache->tiles.end())
        it->second.valid = true;
}
