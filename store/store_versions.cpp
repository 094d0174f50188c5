/*
 * Keeps the descriptors of images in the arena and links them three ways: older and newer versions
 * form a chain, layers form a ring, and one link word threads an image on either the discard list
 * or the pending list. A new version copies the tile entries of its predecessor and normally just
 * counts one more reference on each page, so both share their tiles. Discarding releases the pages
 * at once but leaves the descriptors pending, because taking them out shifts other descriptors;
 * TmmFreePendingDescriptors does that at a moment when no descriptor address is held.
 */
#include "store/store_versions.h"

#include "store/plane_access.h"
#include "store/tile_store_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// A ring walk longer than the number of images means a corrupt ring.
constexpr int kMaxRingLength = kTmmMaxImageHandle / 8;
// Page references are counted in 8 bits.
constexpr int kMaxReferences = 255;

// Tile size in samples. Rows × width × channels comes to 49152 for each count from one to four:
// 192 × 256 × 1, 192 × 128 × 2, 128 × 128 × 3 and 96 × 128 × 4.
struct Geometry {
    int tileRows;
    int tileWidth;
};

// One tile is always one page, whatever the channel count.
constexpr Geometry kPlane0Geometry[5] = {{192, 256}, {192, 256}, {192, 128}, {128, 128}, {96, 128}};
// Planes 4 to 7 hold one channel each in a descriptor of their own, hence the one-channel tile.
constexpr Geometry kSinglePlaneGeometry = {192, 256};

// The address holds only until descriptors are shifted: FreeDescriptors slides others along by the
// freed size. Fetch it again after a call that can create, delete or free images.
std::uint32_t* Desc(int image) { return TmmImageDesc(image); }

// The step bound ends the walk on a list that loops back on itself; an image not met by then
// counts as absent.
bool OnList(TmmHandle head, int image)
{
    for (int n = head, steps = 0; n && steps <= kMaxRingLength; n = static_cast<int>(Desc(n)[kDescListLink]), ++steps)
        if (n == image)
            return true;
    return false;
}

// Validates an image handle of a ring or list walk: in range and not freed.
bool IsLiveImage(int image)
{
    return tmmState.started && image >= 8 && image <= kTmmMaxImageHandle && (image & 7) == 0 && TmmPlaneOffset(image) &&
           !TmmIsPendingFree(image);
}

// Collects the members of the image's ring, the image first; false when broken.
bool RingMembers(int image, int* members, int* count)
{
    *count = 0;
    // The walk must come back to its start. A zero link, a freed member or a loop that misses the
    // image ends it with false, at the latest after kMaxRingLength members, which is the size
    // callers give their arrays.
    int n = image;
    do {
        if (*count >= kMaxRingLength || !IsLiveImage(n))
            return false;
        members[(*count)++] = n;
        n = static_cast<int>(Desc(n)[kDescRing]);
    } while (n != image);
    return true;
}

// Clears the link word of the removed entry so that another list can use it. An image that is not
// on the list changes nothing.
void RemoveFromList(TmmHandle* head, int image)
{
    int previous = 0;
    for (int n = *head; n; previous = n, n = static_cast<int>(Desc(n)[kDescListLink])) {
        if (n != image)
            continue;
        std::uint32_t next = Desc(n)[kDescListLink];
        if (previous)
            Desc(previous)[kDescListLink] = next;
        else
            *head = static_cast<TmmHandle>(next);
        Desc(n)[kDescListLink] = 0;
        return;
    }
}

// Joins the older and newer neighbours to each other, then gives back the page references of the
// image. The descriptors stay where they are with their entries unchanged, so a second call would
// release the same pages twice.
void ReleaseTiles(int image)
{
    std::uint32_t* desc = Desc(image);
    const std::uint32_t older = desc[kDescOlder];
    const std::uint32_t newer = desc[kDescNewer];
    if (older && TmmPlaneOffset(static_cast<int>(older)))
        Desc(static_cast<int>(older))[kDescNewer] = newer;
    if (newer && TmmPlaneOffset(static_cast<int>(newer)))
        Desc(static_cast<int>(newer))[kDescOlder] = older;
    // Releasing pages frees no descriptor, so the addresses hold for the walk.
    for (int plane : {image, image + 4, image + 5, image + 6, image + 7}) {
        // Planes 1 to 3 use the descriptor of plane 0 and are left out of the walk; visiting them
        // would release its pages again.
        const std::uint32_t offset = TmmPlaneOffset(plane);
        if (!offset)
            continue;
        const std::uint32_t* d = TmmDescAt(offset);
        for (int e = TmmDescEntryCount(d) - 1; e >= 0; --e)
            TmmReleaseBlock(d[kTmmDescHeaderWords + e]);
    }
}

// Cuts the image's descriptors out of the arena and closes the gap by moving everything below it
// up. With descTop at 1000 and the image at 1500 to 1800, bytes 1000 to 1500 move to 1300, an
// offset of 1200 becomes 1500 and descTop becomes 1300. This relies on the image's descriptors
// lying side by side, as TmmCreateImage lays them out.
void FreeDescriptors(int image)
{
    std::uint32_t lowest = tmmState.arenaBytes;
    std::uint32_t highestEnd = 0;
    for (int plane = image; plane < image + 8; ++plane) {
        const std::uint32_t offset = TmmPlaneOffset(plane);
        if (!offset)
            continue;
        lowest = std::min<std::uint32_t>(lowest, offset);
        highestEnd = std::max<std::uint32_t>(highestEnd, offset + TmmDescAt(offset)[kDescSize]);
    }
    // A zero offset at plane 0 is what marks the handle as free for TmmCreateImage.
    for (int plane = image; plane < image + 8; ++plane)
        TmmSetPlaneOffset(plane, 0);
    if (highestEnd == 0)
        return;
    std::uint32_t size = highestEnd - lowest;
    std::memmove(tmmState.base + tmmState.descTop + size, tmmState.base + tmmState.descTop, lowest - tmmState.descTop);
    // Descriptors above the gap kept their place, so only offsets below it are corrected.
    for (int plane = 0; plane <= kTmmMaxPlane; ++plane) {
        const std::uint32_t offset = TmmPlaneOffset(plane);
        if (offset && offset < lowest)
            TmmSetPlaneOffset(plane, offset + size);
    }
    tmmState.descTop += size;
    // The vacated bytes are the lowest ones, between the old descTop and the new one.
    std::memset(tmmState.base + tmmState.descTop - size, 0, size);
}

// Builds one descriptor at offset; entries all empty with the fill byte.
void BuildDescriptor(std::uint32_t offset, std::uint32_t size, std::uint8_t bits, int bitsPerSample,
                     std::uint16_t rows, std::uint16_t columns, const Geometry& g, std::uint32_t attached,
                     std::uint32_t ring, std::uint8_t fill)
{
    // A new descriptor starts outside every version chain and list, and the ring value passed in
    // is its own handle, which makes a ring of one. Each entry carries the empty flag with the
    // fill byte in its low bits.
    std::uint32_t* d = TmmDescAt(offset);
    d[kDescSize] = size;
    d[kDescBits] = static_cast<std::uint32_t>(bits | (bitsPerSample << 8));
    d[kDescRows] = rows;
    d[kDescColumns] = columns;
    d[kDescTilesAcross] = static_cast<std::uint32_t>((columns + g.tileWidth - 1) / g.tileWidth);
    d[kDescTileRows] = static_cast<std::uint32_t>(g.tileRows);
    d[kDescTileWidth] = static_cast<std::uint32_t>(g.tileWidth);
    d[kDescAttached] = attached;
    d[kDescColourSpace] = 0;
    d[kDescOlder] = 0;
    d[kDescNewer] = 0;
    d[kDescRing] = ring;
    d[kDescListLink] = 0;
    std::fill_n(d + kTmmDescHeaderWords, (size - kTmmDescHeaderBytes) / kTmmEntryBytes, kTmmEmptyTile | fill);
}

// Both divisions round up, so a partly filled tile counts: 400 rows by 300 columns in tiles of 128
// × 128 take 4 × 3 = 12 entries. Zero rows or columns take none.
std::uint32_t Entries(std::uint32_t rows, std::uint32_t columns, const Geometry& g)
{
    return ((rows + g.tileRows - 1) / g.tileRows) * ((columns + g.tileWidth - 1) / g.tileWidth);
}

}  // namespace

bool TmmIsPendingFree(int image) { return OnList(tmmState.pendingHead, image); }

bool TmmIsDiscardable(int image) { return OnList(tmmState.discardHead, image); }

// Takes the descriptors of discarded images out of the arena, which also frees their handles.
// Descriptor addresses fetched before the call are stale after it.
void TmmFreePendingDescriptors()
{
    while (tmmState.pendingHead) {
        int image = tmmState.pendingHead;
        // The next link is read first, since FreeDescriptors overwrites the descriptor that holds
        // it.
        tmmState.pendingHead = static_cast<TmmHandle>(Desc(image)[kDescListLink]);
        FreeDescriptors(image);
    }
}

// Accepts the handle of any plane and checks the image it belongs to. A neighbour in the version
// chain must be live and point back, so after success a caller may follow either link by one step.
// Links further along the chain and the ring are not examined.
Status TmmVersionCheck(int handle)
{
    if (!tmmState.started || handle <= 0 || handle > kTmmMaxPlane)
        return kTmmBadHandle;
    // Image handles are multiples of 8 and the low three bits pick the plane: 29 is plane 5 of
    // image 24. Handles 1 to 7 round down to 0, which is no image.
    int image = handle & ~7;
    if (image == 0 || !TmmPlaneOffset(image) || TmmIsPendingFree(image))
        return kTmmBadHandle;
    const std::uint32_t* desc = Desc(image);
    const int older = static_cast<int>(desc[kDescOlder]);
    const int newer = static_cast<int>(desc[kDescNewer]);
    if (older && (!IsLiveImage(older) || Desc(older)[kDescNewer] != static_cast<std::uint32_t>(image)))
        return kTmmBrokenLinks;
    if (newer && (!IsLiveImage(newer) || Desc(newer)[kDescOlder] != static_cast<std::uint32_t>(image)))
        return kTmmBrokenLinks;
    return kStatusOk;
}

// Finds a free handle and arena room, discarding old versions when either runs out, then builds
// descriptors without pages. Answers the handle or a negative status; on success the new image
// becomes the current plane.
TmmHandle TmmCreateImage(std::uint16_t rows, std::uint16_t columns, std::uint8_t fill, std::uint32_t attachedBytes,
                         int bitsPerSample, std::uint8_t channelMask)
{
    if (!tmmState.started)
        return kTmmBadHandle;
    // An image is found through its plane 0: without a colour channel its other
    // planes would be built under a handle that stays free, lost for good.
    if ((bitsPerSample != 8 && bitsPerSample != 1) || (channelMask & 0x0F) == 0)
        return kTmmBadArguments;
    // Only the number of colour bits matters: a mask of 0x05 gives two channels, reached as planes
    // 0 and 1.
    const int n = __builtin_popcount(channelMask & 0x0F);
    const Geometry& g0 = kPlane0Geometry[n];
    // Sizes in 64 bits: a narrower sum wraps for large planes and would pass the check.
    const std::uint32_t attachedPages =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(attachedBytes) + kTmmPageBytes - 1) / kTmmPageBytes);
    const std::uint64_t size0 =
        kTmmDescHeaderBytes + std::uint64_t{kTmmEntryBytes} * (Entries(rows, columns, g0) + std::uint64_t{attachedPages});
    const std::uint64_t sizeSingle =
        kTmmDescHeaderBytes + std::uint64_t{kTmmEntryBytes} * Entries(rows, columns, kSinglePlaneGeometry);
    const std::uint64_t need = size0 + sizeSingle * __builtin_popcount(channelMask & 0xF0);
    // A request larger than the largest arena can never be met: say so at once
    // rather than throw away every old version first.
    const std::uint64_t arenaLimit =
        std::clamp<std::uint32_t>(tmmState.settings.arenaLimitBytes, kTmmArenaBytes, kTmmArenaMaxBytes);
    if (need > arenaLimit - tmmState.tableBytes - kTmmRecordBytes)
        return kTmmArenaFull;

    int image = 0;
    // Each discard takes at least one image off the discard list, so the loop ends, either with a
    // handle and room or with an error once nothing is left to give up.
    for (;;) {
        TmmFreePendingDescriptors();
        image = 0;
        for (int h = 8; h <= kTmmMaxImageHandle; h += 8) {
            if (!TmmPlaneOffset(h)) {
                image = h;
                break;
            }
        }
        if (!image) {
            if (!TmmDiscardOldest())
                return kTmmNoHandle;
            // The discarded image holds its handle until the pending pass at the top of the loop,
            // so the search has to start again.
            continue;
        }
        // Growing the arena costs a few bytes a page; old versions are worth
        // more, so they are discarded only when the arena cannot grow.
        if (!TmmArenaMakeRoom(need)) {
            if (!TmmDiscardOldest())
                return kTmmArenaFull;
            continue;
        }
        break;
    }
    for (int plane = image; plane < image + 8; ++plane)
        TmmSetPlaneOffset(plane, 0);
    // The arena fills downwards. The single planes go directly below plane 0's descriptor, which
    // gives the one unbroken range that FreeDescriptors removes.
    tmmState.descTop -= static_cast<std::uint32_t>(size0);
    const std::uint32_t top = tmmState.descTop;
    BuildDescriptor(top, static_cast<std::uint32_t>(size0), channelMask & 0x0F, bitsPerSample, rows, columns, g0,
                    attachedPages, static_cast<std::uint32_t>(image), fill);
    for (int k = 0; k < n; ++k)
        TmmSetPlaneOffset(image + k, top);
    for (int bit = 4; bit < 8; ++bit) {
        if (!(channelMask & (1 << bit)))
            continue;
        tmmState.descTop -= static_cast<std::uint32_t>(sizeSingle);
        const std::uint32_t offset = tmmState.descTop;
        BuildDescriptor(offset, static_cast<std::uint32_t>(sizeSingle), static_cast<std::uint8_t>(1 << bit),
                        bitsPerSample, rows, columns, kSinglePlaneGeometry, 0, static_cast<std::uint32_t>(image + bit),
                        fill);
        TmmSetPlaneOffset(image + bit, offset);
    }
    tmmThread.currentPlane = static_cast<TmmHandle>(image);
    return static_cast<TmmHandle>(image);
}

// Answers the next older version, 0 when there is none, and makes it current. Unmarking takes the
// whole ring off the discard list, yet only this image is detached and freed: the other members
// live on and are no longer discardable.
TmmHandle TmmDeleteImage(TmmHandle handle)
{
    int image = handle & ~7;
    // Off the discard list first, so that a failed deletion below cannot leave
    // a freed image on it; a broken ring is caught by the version check.
    if (IsLiveImage(image))
        (void)TmmUnmarkDiscardable(static_cast<TmmHandle>(image));
    if (Status s = TmmVersionCheck(handle); s < 0)
        return s;
    if (Status s = TmmDetachLayer(static_cast<TmmHandle>(image)); s < 0)
        return s;
    // Read now, because the descriptor is gone after FreeDescriptors.
    auto older = static_cast<TmmHandle>(Desc(image)[kDescOlder]);
    tmmThread.currentPlane = older;
    ReleaseTiles(image);
    FreeDescriptors(image);
    // Versions discarded meanwhile keep their descriptors until the arena
    // may move; it moves here anyway, so they go too: a picture whose every
    // version was deleted leaves no plane behind, one thrown away included.
    TmmFreePendingDescriptors();
    TmmUnlockSlots();
    return older;
}

// Deletes whatever is newer than the image, creates an image of the same shape and lets it share
// the tiles. When creation fails the newer versions are already gone.
TmmHandle TmmNewVersion(TmmHandle handle)
{
    if (Status s = TmmVersionCheck(handle); s < 0)
        return s;
    const int image = handle & ~7;
    // Deleting a version links its newer neighbour to this image, so reading the link again works
    // through the chain until it is empty. members[0] is the version itself; the inner loop starts
    // at 1 and leaves it for last.
    for (int newer; (newer = static_cast<int>(Desc(image)[kDescNewer])) != 0;) {
        if (TmmUnmarkDiscardable(static_cast<TmmHandle>(newer)) < 0)
            return kTmmBrokenLinks;
        int members[kMaxRingLength];
        int count = 0;
        if (!RingMembers(newer, members, &count))
            return kTmmBrokenLinks;
        for (int k = 1; k < count; ++k) {
            if (TmmUnmarkDiscardable(static_cast<TmmHandle>(members[k])) < 0)
                return kTmmBrokenLinks;
            if (TmmDeleteImage(static_cast<TmmHandle>(members[k])) < 0)
                return kTmmBrokenLinks;
        }
        if (TmmDeleteImage(static_cast<TmmHandle>(newer)) < 0)
            return kTmmBrokenLinks;
    }
    std::uint8_t bits = Desc(image)[kDescBits] & 0x0F;
    for (int bit = 4; bit < 8; ++bit)
        if (TmmPlaneOffset(image + bit))
            bits = static_cast<std::uint8_t>(bits | (1 << bit));
    if (bits == 0)
        return kTmmBrokenLinks;
    const std::uint32_t* d = Desc(image);
    const auto rows = static_cast<std::uint16_t>(d[kDescRows]);
    const auto columns = static_cast<std::uint16_t>(d[kDescColumns]);
    const int bitsPerSample = static_cast<int>((d[kDescBits] >> 8) & 0xFF);
    // Whole pages give the same page count back, so both plane 0 descriptors have equal sizes and
    // the entry copy below fits.
    std::uint32_t attachedBytes = static_cast<std::uint32_t>(d[kDescAttached]) * kTmmPageBytes;
    TmmHandle created;
    {
        // Creation may discard old versions; the image being copied is not one of them.
        TmmPinGuard pin(image);
        created = TmmCreateImage(rows, columns, 0, attachedBytes, bitsPerSample, bits);
    }
    if (created < 0)
        return created;
    for (int plane : {0, 4, 5, 6, 7}) {
        const std::uint32_t from = TmmPlaneOffset(image + plane);
        const std::uint32_t to = TmmPlaneOffset(created + plane);
        if (!from || !to)
            continue;
        const std::uint32_t* src = TmmDescAt(from);
        std::uint32_t* dst = TmmDescAt(to);
        std::memcpy(dst + kTmmDescHeaderWords, src + kTmmDescHeaderWords, src[kDescSize] - kTmmDescHeaderBytes);
        const int entries = TmmDescEntryCount(src);
        // A copied entry owns no reference until its turn in this loop. Empty and zero entries
        // name no page and are passed over.
        for (int e = 0; e < entries; ++e) {
            // The descriptor is looked up on each turn, so that no address is held across the
            // TmmPrivateTile call below.
            const TmmEntry entry = TmmDescAt(TmmPlaneOffset(created + plane))[kTmmDescHeaderWords + e];
            if ((entry & kTmmEmptyTile) || !entry)
                continue;
            if (TmmRecord(entry)[kRecRefs] < kMaxReferences) {
                ++TmmRecord(entry)[kRecRefs];
                continue;
            }
            // The 8-bit count is full (every image shares this page): the new
            // version gets its own copy instead of a count that wraps to 0.
            TmmPinGuard pin(image);
            std::int32_t copy = TmmPrivateTile(entry);
            std::uint32_t* own = TmmDescAt(TmmPlaneOffset(created + plane)) + kTmmDescHeaderWords;
            if (copy < 0) {
                // Entries from here on hold no reference of their own yet (the
                // planes after this one are still empty).
                std::fill(own + e, own + entries, kTmmEmptyTile);
                TmmUnlockSlots();
                TmmDeleteImage(created);
                tmmThread.currentPlane = static_cast<TmmHandle>(image);
                return static_cast<Status>(copy);
            }
            ++TmmRecord(entry)[kRecRefs];  // the copy took the new version's reference away
            own[e] = static_cast<std::uint32_t>(copy);
        }
    }
    TmmUnlockSlots();
    // The links are set last. Until here the copy has no neighbours, so deleting it half-built
    // leaves the chain of the source alone. The copy starts in a ring of its own; the layers in
    // the source's ring are not carried over.
    std::uint32_t* nd = Desc(created);
    nd[kDescOlder] = static_cast<std::uint32_t>(image);
    nd[kDescNewer] = 0;
    nd[kDescRing] = static_cast<std::uint32_t>(created);
    nd[kDescListLink] = 0;
    Desc(image)[kDescNewer] = static_cast<std::uint32_t>(created);
    tmmThread.currentPlane = created;
    return created;
}

// Makes a copy that shares the tiles but belongs to no version chain, and keeps the newer versions
// that TmmNewVersion alone would delete. The handle or negative status of TmmNewVersion is passed
// on.
TmmHandle TmmShareImage(TmmHandle handle)
{
    if (Status s = TmmVersionCheck(handle); s < 0)
        return s;
    const int image = handle & ~7;
    // The newer part of the chain is set aside for the copy, so that making a
    // version does not drop it; both ends are cut so that a discard meanwhile
    // relinks nothing into this image.
    const int newer = static_cast<int>(Desc(image)[kDescNewer]);
    Desc(image)[kDescNewer] = 0;
    if (newer)
        Desc(newer)[kDescOlder] = 0;
    TmmHandle created = TmmNewVersion(static_cast<TmmHandle>(image));
    // TmmNewVersion has linked the copy as the image's newer version; both ends are cut again.
    if (created > 0) {
        Desc(created)[kDescOlder] = 0;
        Desc(image)[kDescNewer] = 0;
    }
    // This runs after a failed copy too. The version set aside may have been discarded meanwhile,
    // and its handle even given to the copy, so it is linked back only while it is live, is not
    // the copy and still has an open older end.
    if (newer && newer != (created & ~7) && IsLiveImage(newer) && Desc(newer)[kDescOlder] == 0) {
        Desc(image)[kDescNewer] = static_cast<std::uint32_t>(newer);
        Desc(newer)[kDescOlder] = static_cast<std::uint32_t>(image);
    }
    if (created > 0)
        tmmThread.currentPlane = created;
    return created;
}

void TmmTileGeometry(int channelCount, int* tileRows, int* tileWidth)
{
    // Counts outside 0 to 4 get the single-plane tile, and so does 0 through its table entry.
    const Geometry& g = channelCount < 0 || channelCount > 4 ? kSinglePlaneGeometry : kPlane0Geometry[channelCount];
    *tileRows = g.tileRows;
    *tileWidth = g.tileWidth;
}

// Answers 0 for the oldest version, so only a negative result is an error.
TmmHandle TmmPrevVersion(TmmHandle image)
{
    if (Status s = TmmVersionCheck(image); s < 0)
        return s;
    return static_cast<TmmHandle>(Desc(image & ~7)[kDescOlder]);
}

TmmHandle TmmNextVersion(TmmHandle image)
{
    if (Status s = TmmVersionCheck(image); s < 0)
        return s;
    return static_cast<TmmHandle>(Desc(image & ~7)[kDescNewer]);
}

// Cuts the chain in two. Both ends are cleared, since a link left on one side would make
// TmmVersionCheck refuse that image.
Status TmmUnlinkNewer(TmmHandle handle)
{
    if (Status s = TmmVersionCheck(handle); s < 0)
        return s;
    const int image = handle & ~7;
    const int newer = static_cast<int>(Desc(image)[kDescNewer]);
    Desc(image)[kDescNewer] = 0;
    if (newer)
        Desc(newer)[kDescOlder] = 0;
    return kStatusOk;
}

// Joins two chains end to start: older must have no newer version and newer no older one.
// Otherwise nothing is written.
Status TmmLinkVersions(TmmHandle olderHandle, TmmHandle newerHandle)
{
    if (Status s = TmmVersionCheck(olderHandle); s < 0)
        return s;
    if (Status s = TmmVersionCheck(newerHandle); s < 0)
        return s;
    const int older = olderHandle & ~7;
    const int newer = newerHandle & ~7;
    if (older == newer || Desc(older)[kDescNewer] != 0 || Desc(newer)[kDescOlder] != 0)
        return kTmmBadArguments;
    Desc(older)[kDescNewer] = static_cast<std::uint32_t>(newer);
    Desc(newer)[kDescOlder] = static_cast<std::uint32_t>(older);
    return kStatusOk;
}

// Writes one end of a link only; the caller has to set the other end as well. While a nonzero
// value does not point back, TmmVersionCheck answers kTmmBrokenLinks for this image, and so does a
// further call here.
TmmHandle TmmSetPrevVersion(TmmHandle image, TmmHandle value)
{
    if (Status s = TmmVersionCheck(image); s < 0)
        return s;
    // Going through 16 bits keeps a negative value from being sign-extended: -1 is stored as
    // 65535.
    Desc(image & ~7)[kDescOlder] = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value));
    return value;
}

TmmHandle TmmSetNextVersion(TmmHandle image, TmmHandle value)
{
    if (Status s = TmmVersionCheck(image); s < 0)
        return s;
    Desc(image & ~7)[kDescNewer] = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value));
    return value;
}

// Appends the image's whole ring to the end of the discard list, so that layers are given up
// together and the ring marked first is considered first.
Status TmmMarkDiscardable(TmmHandle handle)
{
    int image = handle & ~7;
    if (!IsLiveImage(image))
        return kTmmBadHandle;
    int members[kMaxRingLength];
    int count = 0;
    if (!RingMembers(image, members, &count))
        return kTmmBrokenLinks;
    // A member entered twice would turn the list into a loop, so one marked member refuses the
    // whole ring before anything is written.
    for (int k = 0; k < count; ++k)
        if (TmmIsDiscardable(members[k]))
            return kTmmBadHandle;
    int tail = tmmState.discardHead;
    while (tail && Desc(tail)[kDescListLink])
        tail = static_cast<int>(Desc(tail)[kDescListLink]);
    for (int k = 0; k < count; ++k) {
        Desc(members[k])[kDescListLink] = 0;
        if (tail)
            Desc(tail)[kDescListLink] = static_cast<std::uint32_t>(members[k]);
        else
            tmmState.discardHead = static_cast<TmmHandle>(members[k]);
        tail = members[k];
    }
    return kStatusOk;
}

// Takes every member of the image's ring off the discard list. Members that were not on it are no
// error, so callers need not ask first.
Status TmmUnmarkDiscardable(TmmHandle handle)
{
    int image = handle & ~7;
    if (!tmmState.started || image < 8 || image > kTmmMaxImageHandle || !TmmPlaneOffset(image) ||
        TmmIsPendingFree(image))
        return kTmmBadHandle;
    int members[kMaxRingLength];
    int count = 0;
    if (!RingMembers(image, members, &count))
        return kTmmBrokenLinks;
    for (int k = 0; k < count; ++k)
        RemoveFromList(&tmmState.discardHead, members[k]);
    return kStatusOk;
}

// Inserts single, which must be alone in its ring, right after member: with 8 → 16 → 8, attaching
// 24 to 8 gives 8 → 24 → 16 → 8. The newcomer takes over the old successor before that link is
// replaced.
Status TmmAttachLayer(TmmHandle member, TmmHandle single)
{
    int a = member & ~7, b = single & ~7;
    if (!IsLiveImage(a) || !IsLiveImage(b) || a == b || Desc(b)[kDescRing] != static_cast<std::uint32_t>(b))
        return kTmmBadHandle;
    Desc(b)[kDescRing] = Desc(a)[kDescRing];
    Desc(a)[kDescRing] = static_cast<std::uint32_t>(b);
    return kStatusOk;
}

Status TmmDetachLayer(TmmHandle handle)
{
    int image = handle & ~7;
    if (!IsLiveImage(image))
        return kTmmBadHandle;
    // The ring is linked one way, so the predecessor is found by walking all the way round. An
    // image alone in its ring is its own predecessor, and the writes below then leave it as it
    // was.
    int previous = image;
    for (int steps = 0;; ++steps) {
        const int next = static_cast<int>(Desc(previous)[kDescRing]);
        if (next == 0 || steps > kMaxRingLength || !IsLiveImage(next))
            return kTmmBrokenLinks;
        if (next == image)
            break;
        previous = next;
    }
    Desc(previous)[kDescRing] = Desc(image)[kDescRing];
    Desc(image)[kDescRing] = static_cast<std::uint32_t>(image);
    return kStatusOk;
}

// An image alone in its ring answers itself, so a caller walking the ring stops when it meets its
// start again, not at 0.
TmmHandle TmmRingNext(TmmHandle handle)
{
    int image = handle & ~7;
    if (!IsLiveImage(image))
        return kTmmBadHandle;
    return static_cast<TmmHandle>(Desc(image)[kDescRing]);
}

// Gives up one ring: its pages go at once, while its descriptors and handles wait on the pending
// list. Answers 1, or 0 when no ring on the list may go.
int TmmDiscardOldest()
{
    // The oldest entry whose ring holds no image an operation is working on.
    int head = tmmState.discardHead;
    int members[kMaxRingLength];
    int count = 0;
    for (; head; head = static_cast<int>(Desc(head)[kDescListLink])) {
        // A broken ring is passed over and stays on the list. After a break, members and count
        // describe the ring that was chosen.
        if (!RingMembers(head, members, &count))
            continue;
        bool pinned = tmmThread.pinnedImage && std::find(members, members + count, tmmThread.pinnedImage) != members + count;
        // Workers may be about to read or write the pages of a lent image.
        for (int k = 0; k < count && !pinned; ++k)
            pinned = std::find(tmmLend.images.begin(), tmmLend.images.end(), members[k]) != tmmLend.images.end();
        if (!pinned)
            break;
    }
    // The ring has to leave the discard list before the loop below uses the same link word for the
    // pending list.
    if (!head || TmmUnmarkDiscardable(static_cast<TmmHandle>(head)) < 0)
        return 0;
    for (int k = 0; k < count; ++k) {
        ReleaseTiles(members[k]);
        Desc(members[k])[kDescListLink] = static_cast<std::uint32_t>(tmmState.pendingHead);
        tmmState.pendingHead = static_cast<TmmHandle>(members[k]);
    }
    return 1;
}

// Bounds the tiles in which the current plane and other differ. Answers -1 with the rectangle
// filled in, or kStatusOk when no tile differs, in which case the four outputs are not written.
Status TmmDiffRect(TmmHandle other, std::int32_t* top, std::int32_t* left, std::int32_t* rows,
                   std::int32_t* columns)
{
    if (Status s = TmmVersionCheck(other); s < 0)
        return s;
    // The current plane can be 0, for one after the last version was deleted; that ends in
    // kTmmBadHandle.
    const std::uint32_t currentOffset =
        TmmVersionCheck(tmmThread.currentPlane) == 0 ? TmmPlaneOffset(tmmThread.currentPlane) : 0;
    if (!currentOffset || !TmmPlaneOffset(other))
        return kTmmBadHandle;
    const std::uint32_t* cur = TmmDescAt(currentOffset);
    const std::uint32_t* oth = TmmDescAt(TmmPlaneOffset(other));
    // Entries are compared by index only between planes of one geometry:
    // versions of another size (a crop, a resize) differ everywhere.
    bool sameGeometry = cur[kDescBits] == oth[kDescBits] && cur[kDescRows] == oth[kDescRows] &&
                        cur[kDescColumns] == oth[kDescColumns];
    if (sameGeometry) {
        const int across = static_cast<int>(oth[kDescTilesAcross]);
        const int tiles = TmmDescTileCount(oth);
        int minRow = 1 << 30, maxRow = -1, minCol = 1 << 30, maxCol = -1;
        // Entries are compared, not samples: equal entries name the same page or the same empty
        // fill, while a tile with a page of its own counts as different even if its samples match.
        for (int t = 0; t < tiles; ++t) {
            if (oth[kTmmDescHeaderWords + t] == cur[kTmmDescHeaderWords + t])
                continue;
            minRow = std::min(minRow, t / across);
            maxRow = std::max(maxRow, t / across);
            minCol = std::min(minCol, t % across);
            maxCol = std::max(maxCol, t % across);
        }
        if (maxRow < 0)
            return kStatusOk;
        // With tiles of 128 × 128, three across, on 400 rows by 300 columns, differences in tiles
        // 5 and 7 span tile rows 1 to 2 and tile columns 1 to 2. That gives top 128, left 128, 256
        // rows, and 172 columns, since 256 is cut at the right edge.
        const int tileRows = static_cast<int>(oth[kDescTileRows]), tileWidth = static_cast<int>(oth[kDescTileWidth]);
        *top = minRow * tileRows;
        *left = minCol * tileWidth;
        *rows = std::min((maxRow - minRow + 1) * tileRows, static_cast<int>(oth[kDescRows]) - *top);
        *columns = std::min((maxCol - minCol + 1) * tileWidth, static_cast<int>(oth[kDescColumns]) - *left);
        return -1;
    }
    *top = 0;
    *left = 0;
    *rows = static_cast<std::int32_t>(cur[kDescRows]);
    *columns = static_cast<std::int32_t>(cur[kDescColumns]);
    return -1;
}
