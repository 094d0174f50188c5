#pragma once
// What a view last showed, kept in the window surface's own 32-bit form: the
// image's pixels after the zoom, the display gamma and the palette or grey
// mapping, in square tiles of the zoomed image. A repaint whose tiles are all
// kept is a copy into the window; a missing tile is drawn into the cache by
// band drawing first, so what the cache holds is exactly what an uncached
// paint would show.
//
// Only views that attach a cache use one (the image windows do; previews,
// full screen and other borrowed contexts draw as before). A cache is only
// used on true-colour screens, and not while a painting tool strokes, an
// adjustment previews its tone tables, a piece floats, the selection is
// shown as a tint or alone, or a display output filter watches the rows:
// those paint as before.
//
// Everything that changes what a view shows either changes the state the
// cache is keyed on (image, its size, depth, type and palette, the store
// handle and serial of its pixels, the zoom, the display mode and tint, the
// gamma table, the screen's lookup maps and, for CMYK images and the print
// preview, the separation tables in use: the whole cache is then dropped
// at the next paint) or passes through the invalidation of the view's window
// or of an image rectangle, which drops the tiles under it.
//
// Memory: all caches share one budget, a quarter of the store's page limit
// and at most kDisplayCacheMaxBytes; the least recently shown tiles go first.
// A view whose window needs more tiles than the budget holds draws without
// its cache (which is dropped), and a tile that cannot be allocated drops
// every cache.

#include <cstddef>
#include <cstdint>

#include "platform/geometry.h"

struct ViewContext;

constexpr int kDisplayCacheTile = 256;
constexpr std::size_t kDisplayCacheTileBytes = std::size_t{4} * kDisplayCacheTile * kDisplayCacheTile;
constexpr std::size_t kDisplayCacheMaxBytes = std::size_t{64} << 20;
// The share of the store's page limit the caches may hold, as a divisor.
constexpr int kDisplayCacheLimitShare = 4;

// Gives the view a cache (an image window does when it is made) and takes it
// away with everything it holds (when the window goes).
void DisplayCacheAttach(ViewContext* view);
void DisplayCacheDetach(ViewContext* view);
bool DisplayCacheAttached(const ViewContext* view);

// Forgets what the rectangle of the view's window shows (window coordinates,
// null for the whole view): its pixels are about to change.
void DisplayCacheInvalidateWindowRect(const ViewContext* view, const Rect16* rect);
// Forgets every cache's tiles (memory is short, or the screen changed).
void DisplayCacheDropAll();

// Bytes held by all caches, and the budget they share now.
std::size_t DisplayCacheBytes();
std::size_t DisplayCacheBudget();
// Tests: tiles the view's cache holds; back to the state before the first attach.
int DisplayCacheTileCount(const ViewContext* view);
void DisplayCacheReset();

// ---- for band drawing ------------------------------------------------------------

struct DisplayCache;

// The view's cache when it may serve this paint (attached, true-colour screen,
// none of the cases above); its tiles are dropped first when the state it is
// keyed on changed. Null otherwise.
DisplayCache* DisplayCacheFor(const ViewContext* view, bool stroke);

// Begins a paint of the zoomed-image rectangle: false (and the cache dropped)
// when its tiles cannot all be held in the budget.
bool DisplayCacheBeginPaint(DisplayCache* cache, const Rect16& zoomed);

// The pixels of the tile with column tx, row ty (in tiles), kDisplayCacheTile
// rows of kDisplayCacheTile surface pixels; made when missing, with *valid
// false until DisplayCacheMarkValid. Null when no memory for it was had
// (every cache is then dropped).
std::uint32_t* DisplayCacheTile(DisplayCache* cache, int tx, int ty, bool* valid);
void DisplayCacheMarkValid(DisplayCache* cache, int tx, int ty);
