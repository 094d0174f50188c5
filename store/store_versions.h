#pragma once
// Images of the tiled store and the links between them. Versions: a doubly
// linked chain of images of one picture, each sharing every page it has in
// common with its predecessor (undo and redo step through them). Rings: small
// circular lists of images that belong to one document state (an image and its
// floating piece), marked, discarded and deleted together. The discardable list
// is where the store finds old versions to throw away under memory pressure;
// discarded images wait on the pending-free list until the next creation.

#include "store/tile_store.h"

#include <cstdint>

// Creates an image: rows and columns (columns in bytes at 1 bit per sample),
// every tile empty with the fill byte, attachedBytes rounded up to whole pages
// of attached area, bitsPerSample 8 or 1, channel mask naming at least one
// colour channel (bits 0..3) plus any of the planes 4..7 (0x80 the mask plane).
// Returns the handle (> 0), which becomes the current plane, or -12 bad
// arguments, -5 no free handle, -4 no room in the arena.
TmmHandle TmmCreateImage(std::uint16_t rows, std::uint16_t columns, std::uint8_t fill, std::uint32_t attachedBytes,
                         int bitsPerSample, std::uint8_t channelMask);

// Deletes an image with all its planes; returns its older version (0 none),
// which becomes the current plane, or -6 / -3.
TmmHandle TmmDeleteImage(TmmHandle image);

// Deletes every newer version of the image (with their ring partners), then
// makes the next version, sharing all pages. Returns it (current plane) or a status.
TmmHandle TmmNewVersion(TmmHandle image);

// A copy of the image that shares every page with it and belongs to no version
// chain or ring; the image's own versions stay as they are. The copy's handle
// (current plane) or a status.
TmmHandle TmmShareImage(TmmHandle image);

// Tile size of a colour plane of channelCount (0..4) channels, and of a
// single-channel plane (channelCount -1): rows and width of one tile.
void TmmTileGeometry(int channelCount, int* tileRows, int* tileWidth);

// The older or newer version, 0 when none, or -6 / -3.
TmmHandle TmmPrevVersion(TmmHandle image);
TmmHandle TmmNextVersion(TmmHandle image);

// Set one link of the image only; return the value or -6 / -3.
TmmHandle TmmSetPrevVersion(TmmHandle image, TmmHandle value);
TmmHandle TmmSetNextVersion(TmmHandle image, TmmHandle value);

// Cuts the link between the image and its newer version, both sides at once
// (the one-sided setters above cannot: the first half breaks the check of
// the second). Nothing to cut is no fault. 0, or -6 / -3 for the image.
Status TmmUnlinkNewer(TmmHandle image);
// Makes newer the newer version of older, both sides at once; each must be
// without a link that way. 0, -6 / -3 for either, -12 when one is linked.
Status TmmLinkVersions(TmmHandle older, TmmHandle newer);

// Appends the image's whole ring to the discardable list; -6 when a member is
// already on it, -3 on a broken ring.
Status TmmMarkDiscardable(TmmHandle image);
// Takes the image's ring off the discardable list; -6 when the image is pending
// free, -3 when a member is or the ring is broken.
Status TmmUnmarkDiscardable(TmmHandle image);

// The single image joins the ring of the member, right after it; -6 when the
// single image is in a ring already.
Status TmmAttachLayer(TmmHandle member, TmmHandle single);
// Takes the image out of its ring; -3 when its ring link is broken.
Status TmmDetachLayer(TmmHandle image);
// The next member of the image's ring (the image itself when alone), or -6.
TmmHandle TmmRingNext(TmmHandle image);

// Compares the current plane with another tile by tile: -1 and the changed
// rectangle (in whole tiles, cut at the plane's edge) when they differ, 0 when
// every tile is the same (outputs untouched), or -6 / -3 for the other plane.
// Planes of different geometry count as wholly changed.
Status TmmDiffRect(TmmHandle other, std::int32_t* top, std::int32_t* left, std::int32_t* rows,
                   std::int32_t* columns);

// Validates a handle of any plane slot: 0, or -6 (out of range, missing,
// pending free) or -3 (version links disagree).
Status TmmVersionCheck(int handle);
