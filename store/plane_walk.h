#pragma once
// The tile walk shared by the 8-bit and the 1-bit back ends. Not for use
// outside store/.

#include "store/tile_store_internal.h"

#include <algorithm>
#include <cstdint>

// The current plane, resolved once per operation.
struct TmmPlaneView {
    int plane = 0;
    int channel = 0;      // byte offset of the slot's channel inside a pixel
    int n = 1;            // bytes per pixel in the tile
    int bitsPerSample = 8;
    int rows = 0;
    int columns = 0;      // in pixels (bytes × 8 for a 1-bit plane)
    int tileRows = 0;
    int tileWidth = 0;    // in pixels
    int tilesAcross = 0;
    std::uint8_t bits = 0;
};

// Resolves a plane handle; -6 / -3 as for selection, -6 for a channel its
// plane does not hold.
Status TmmResolvePlane(int plane, TmmPlaneView* view);

// Tile entries of a plane, looked up through the offset table each call.
inline std::uint32_t* TmmPlaneEntries(int plane) { return TmmDescAt(TmmPlaneOffset(plane)) + kTmmDescHeaderWords; }

// Makes the tile's page private (when empty or shared), loads it into slot 0 and
// marks it changed; the page's address comes back in page. With whole, the
// caller overwrites every byte of the page, so a new page is neither filled
// nor copied first.
Status TmmPrepareWrite(int plane, int tile, std::uint8_t** page, bool whole = false);

// Checks a rectangle against the plane in 32 bits.
inline bool TmmRectInside(const TmmPlaneView& v, int top, int left, int rows, int columns)
{
    return top + rows <= v.rows && left + columns <= v.columns;
}

// Calls f(tile, rowInTile, columnInTile, rows, columns, bufferRow, bufferColumn)
// for every tile part the rectangle covers, band by band, left to right.
template <class F>
Status TmmWalkTiles(const TmmPlaneView& v, int top, int left, int rows, int columns, F&& f)
{
    for (int r = top; r < top + rows;) {
        const int tileRow = r / v.tileRows;
        const int rowIn = r - tileRow * v.tileRows;
        const int h = std::min(v.tileRows - rowIn, top + rows - r);
        for (int c = left; c < left + columns;) {
            const int tileColumn = c / v.tileWidth;
            const int columnIn = c - tileColumn * v.tileWidth;
            const int w = std::min(v.tileWidth - columnIn, left + columns - c);
            if (Status s = f(tileRow * v.tilesAcross + tileColumn, rowIn, columnIn, h, w, r - top, c - left); s < 0)
                return s;
            c += w;
        }
        r += h;
    }
    return kStatusOk;
}

// 1-bit back ends on a resolved plane (store/bit_plane.cpp); the view's columns
// and tile width are in pixels.
Status TmmBitRead(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int step);
Status TmmBitWrite(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns,
                   int step);
Status TmmBitFill(const TmmPlaneView& v, std::uint8_t value, int top, int left, int rows, int columns);

// 8-bit back ends on a resolved plane, one channel with a caller step.
Status TmmPlaneRead8(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int step);
Status TmmPlaneWrite8(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns,
                      int step);
