/*
 * Keeps a worst-case page estimate for each stored reservation and tests every new image against
 * the sum before the tiled store creates it. An allocation runs from ImgBufAlloc through
 * ImgBufReserve, which may grow the spill files, to ImgBufCreateStoreImage; freeing clears the
 * reservation and then deletes versions and ring partners. All of it shares one state object
 * holding the locked table, the spill total and the serial counter. ImgBufStartup must run first,
 * since without the table ImgBufReserve refuses every request.
 */
#include "document/image_buffer_storage.h"

#include "document/floating_piece.h"
#include "document/image_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "core/ui_state.h"
#include "store/flip_engine.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

namespace {

constexpr std::uint64_t kPageKB = kTmmPageBytes / 1024;  // 48
// Bytes of descriptor arena a page of an image costs (its page record and its
// tile entry), and an image's own (a descriptor header and a spare entry).
constexpr std::uint32_t kArenaBytesPerPage = 24;
// The descriptor cost of an image is pages x 24 + 56, so 23 pages cost 608 bytes.
constexpr std::uint32_t kArenaBytesPerImage = 56;
// Pages kept free of every estimate for the store's own needs.
constexpr std::uint64_t kMarginPages = 30;
// Free image slots an allocation needs: its image and a version of it.
constexpr int kSlotsNeeded = 2;
constexpr int kSlotsNeededMaskOnly = 4;
// The upper four channel bits, planes 4 to 7. Each of these planes is tiled on its own, unlike the
// colour planes, which share tiles.
constexpr std::uint8_t kExtraPlanes = 0xF0;

// State for the whole run. A non-null table points into tableBlock, which stays locked for as long
// as the table is in use.
struct ImgBufState {
    BlockHandle tableBlock = 0;
    ImgBufReservation* table = nullptr;
    // Spill space the estimates may count on, in KB. It starts as the sum of the configured
    // minimums and is reset whenever ImgBufReserve has to look beyond it.
    std::uint64_t spillTotalKB = 0;
    std::uint64_t minimumKB = 0;
    // Stamped into a buffer whenever it gets a new store image. It wraps after 65536 stamps, and
    // the buffers hold it as a signed 16-bit value.
    std::uint16_t serial = 0;
    // This and availableKB describe the last shortage only; a later reservation that succeeds
    // leaves them as they are.
    std::uint64_t neededKB = 0;
    std::uint64_t availableKB = 0;
};

ImgBufState& S()
{
    static ImgBufState state;
    return state;
}

// Can be called with no table, so start-up, a failed start-up and shutdown all use it.
void FreeTable()
{
    ImgBufState& s = S();
    if (s.tableBlock) {
        BlockUnlock(s.tableBlock);
        BlockFree(s.tableBlock);
    }
    s.tableBlock = 0;
    s.table = nullptr;
}

// Tiles needed to cover a length, rounded up: 100 over tiles of 64 gives 2. An empty or inverted
// rectangle gives 0 tiles.
std::uint16_t CeilDiv(std::int32_t value, int by)
{
    return static_cast<std::uint16_t>(value <= 0 ? 0 : (value + by - 1) / by);
}

// Depth decides first; the image type matters only when the depth is neither 24 nor 32.
std::uint8_t ColourBitsFor(const ImageBuffer& buffer)
{
    if (buffer.depth == 24)
        return 0x07;
    if (buffer.depth == 32)
        return 0x0F;
    if (buffer.imageType == kImageTypeGreyAlpha)
        return 0x03;
    return 0x01;
}

// Key 0 marks a free entry, so it is excluded explicitly; otherwise a search for key 0 would
// return an unused slot.
ImgBufReservation* FindEntry(std::uint16_t key, std::uint16_t bufferId)
{
    ImgBufState& s = S();
    if (!s.table)
        return nullptr;
    for (int i = 0; i < kImgBufReservations; ++i)
        if (s.table[i].key != 0 && s.table[i].key == key && s.table[i].bufferId == bufferId)
            return &s.table[i];
    return nullptr;
}

// An all-zero entry has key 0 and is therefore free again. Clearing an entry that was never filed
// does nothing.
void ClearEntry(std::uint16_t key, std::uint16_t bufferId)
{
    if (ImgBufReservation* e = FindEntry(key, bufferId))
        *e = ImgBufReservation{};
}

// The key and buffer id a buffer's reservation is filed under.
void KeyAndId(std::uint16_t* key, bool maskPlaneOnly, std::uint16_t* bufferId)
{
    *bufferId = maskPlaneOnly ? kImgBufIdFloating : kImgBufIdImage;
    // Key 0 would read as a free entry, so a keyless buffer is filed under 1. A whole image then
    // gets an id of its own, which keeps it apart from the image whose real key is 1.
    if (*key == 0) {
        *key = 1;
        if (!maskPlaneOnly)
            *bufferId = kImgBufIdKeyless;
    }
}

// Deletes the image with the other members of its ring, all unmarked first
// (unmarking fails only for a broken ring, which the deletion then reports).
void DeleteWithRing(TmmHandle image)
{
    // The handles are collected before anything is deleted, because the walk needs the ring links
    // intact.
    TmmHandle members[16];
    int count = 0;
    // The low three bits of a handle select one of the image's eight planes, so they are masked
    // off to compare whole images. The walk stops at an error, back at the starting image, or
    // after 16 members.
    for (TmmHandle m = TmmRingNext(image); m > 0 && (m & ~7) != (image & ~7) && count < 16; m = TmmRingNext(m))
        members[count++] = m;
    for (int k = 0; k < count; ++k) {
        (void)TmmUnmarkDiscardable(members[k]);
        TmmDeleteImage(members[k]);
    }
    (void)TmmUnmarkDiscardable(image);
    TmmDeleteImage(image);
}

// Sum of the spill files' real sizes in pages: they also grow page by page as
// pages are written out, beyond what the reservations asked for.
std::int64_t SpillFilePages()
{
    // Used as a floor in ImgBufReserve, so a growth request is never smaller than what the files
    // already hold.
    const std::int32_t* info = TmmGetInfo();
    std::int64_t pages = 0;
    for (int n = 0; n < TmmGetMemoryLimits().spillCount && n < kTmmMaxSpillFiles; ++n)
        pages += info[kTmmInfoSpillSize0 + n];
    return pages;
}

// Makes target's storage a tile-sharing copy of source's image, outside its chain.
Status ShareBuffer(const ImageBuffer& source, ImageBuffer* target, std::uint16_t key, bool withMask)
{
    // withMask files the reservation under the floating id instead of the image id. Only the
    // handle and serial of target are set here; its size, depth and mode code are left to the
    // caller.
    if (!target || source.storeHandle <= 0)
        return -1;
    const std::uint16_t bufferId = withMask ? kImgBufIdFloating : kImgBufIdImage;
    const Rect16 rect{0, 0, static_cast<std::int16_t>(source.width), static_cast<std::int16_t>(source.height)};
    // The full size is reserved although the copy starts out sharing its pages, since the table
    // counts what a buffer could need at most.
    if (ImgBufReserve(key, rect, source.depth, source.modeCode, bufferId, kImgBufReserveAlloc, true) != 0)
        return -1;
    const TmmHandle copy = TmmShareImage(source.storeHandle);
    if (copy < 0) {
        // Without this the failed copy would go on counting against later allocations. As the
        // entry is gone before the report, the keyed message appears only if another buffer is
        // filed under the same key.
        ClearEntry(key, bufferId);
        ImgBufReportFailure(copy, key);
        return -1;
    }
    target->storeHandle = copy;
    target->serial = static_cast<std::int16_t>(S().serial++);
    return kStatusOk;
}

// Passing false for maskPlaneOnly makes the release take all versions and ring partners along.
void ReleaseBuffer(ImageBuffer* buffer, std::uint16_t key) { ImgBufFree(buffer, false, key); }

}  // namespace

Status ImgBufShare(const ImageBuffer& source, ImageBuffer* target, std::uint16_t key)
{
    return ShareBuffer(source, target, key, false);
}

// A repeated start drops the old table first. If TmmInit or the region pool fails, the table stays
// allocated until ImgBufShutdown or the next start.
Status ImgBufStartup()
{
    ImgBufState& s = S();
    FreeTable();
    s.tableBlock = BlockAlloc(sizeof(ImgBufReservation) * kImgBufReservations);
    s.table = s.tableBlock ? static_cast<ImgBufReservation*>(BlockLock(s.tableBlock)) : nullptr;
    if (!s.table) {
        FreeTable();
        return kStatusNoMemory;
    }
    // Every key must be 0 before the first search, or leftover memory would pass for live
    // reservations.
    std::fill_n(s.table, kImgBufReservations, ImgBufReservation{});
    const TmmMemoryLimits& limits = TmmGetMemoryLimits();
    s.minimumKB = limits.minimumKB;
    s.spillTotalKB = 0;
    for (int n = 0; n < limits.spillCount; ++n)
        s.spillTotalKB += limits.spillMinimumKB[n];
    s.neededKB = s.availableKB = 0;
    if (Status st = TmmInit(TmmStartupFromLimits()); st < 0)
        return st;
    // The store's start-up record holds 16-bit KB; the live limit comes from
    // the full figure.
    TmmGetInfo()[kTmmInfoPageLimit] = TmmPageLimitFor(limits.maximumKB);
    TmmResetPageLimit();
    return TmmRegionPoolInit();
}

void ImgBufShutdown()
{
    // Shutting down: a spill file that would not close is removed all the same.
    (void)TmmShutdown();
    TmmRegionPoolFree();
    FreeTable();
}

namespace {

// One message for an image the spill folders have no room for: the room it
// needs and the room there is, and each spill folder with its free space.
void ShowSpillShortfall(std::uint64_t neededKB, std::uint64_t availableKB)
{
    // Lists the folder of each configured spill file, so the user can tell which one to clear.
    std::string text = UiFormatTwoNumbers(LoadResString(rid::str::kSpillFoldersTooFull),
                                          static_cast<std::int64_t>(neededKB), static_cast<std::int64_t>(availableKB));
    for (int n = 0; n < kTmmMaxSpillFiles; ++n) {
        const std::string file = TmmSpillPath(n);
        if (file.empty())
            continue;
        const std::size_t slash = file.rfind('/');
        // Cuts the file name off: "/a/b" gives "/a", while "/b" keeps its slash and gives "/". A
        // path without a slash is shown whole.
        text += "\n\n" + (slash == std::string::npos ? file : file.substr(0, slash == 0 ? 1 : slash));
        text += "\n" + UiFormatTwoNumbers(LoadResString(rid::str::kSpillFolderFree), TmmSpillFreeKB(n), 0);
    }
    (void)UiMessageBox(text);
}

}  // namespace

// Works in three steps: estimate the pages and descriptor bytes, add them to everything in the
// table, then compare with memory plus spill space. An entry already filed under the same key and
// id is counted beside the new estimate, so repeating a reservation needs room for both until the
// old one is overwritten.
Status ImgBufReserve(std::uint16_t key, const Rect16& rect, int bitsPerSample, std::uint8_t channelMask,
                     std::uint16_t bufferId, std::uint16_t flags, bool quiet)
{
    ImgBufState& s = S();
    TmmGetInfo();
    auto fail = [](Status code) {
        ShowStatusError(code, code);
        return code;
    };
    if (!s.table)
        return fail(kImgBufTableFull);
    // Reuses the entry of this key and id, else takes the first free one. Even a pure check is
    // refused when neither exists.
    ImgBufReservation* entry = FindEntry(key, bufferId);
    if (!entry)
        for (int i = 0; i < kImgBufReservations && !entry; ++i)
            if (s.table[i].key == 0)
                entry = &s.table[i];
    if (!entry)
        return fail(kImgBufTableFull);

    const std::int32_t height = std::int32_t{rect.bottom} - rect.top;
    std::int32_t width = std::int32_t{rect.right} - rect.left;
    // A 1-bit row is stored as bytes, so 17 pixels count as 3 columns.
    if (bitsPerSample == 1)
        width = (width + 7) / 8;
    int tileRows = 0, tileWidth = 0, singleRows = 0, singleWidth = 0;
    // Colour planes share tiles whose shape depends on how many planes there are; the second call
    // gets the shape for a plane tiled alone.
    TmmTileGeometry(std::popcount(static_cast<unsigned>(channelMask & 0x0F)), &tileRows, &tileWidth);
    TmmTileGeometry(-1, &singleRows, &singleWidth);

    ImgBufReservation estimate{};
    estimate.key = key;
    estimate.bufferId = bufferId;
    estimate.colourBits = channelMask & 0x0F;
    estimate.tilesAcross = CeilDiv(width, tileWidth);
    estimate.tileRowsDown = CeilDiv(height, tileRows);
    estimate.extraBits = channelMask & kExtraPlanes;
    estimate.singleAcross = CeilDiv(width, singleWidth);
    estimate.singleDown = CeilDiv(height, singleRows);
    const std::uint32_t single = std::uint32_t{estimate.singleAcross} * estimate.singleDown;
    // With 3 x 2 colour tiles, 2 x 2 single-plane tiles and four extra planes this gives 6 + 4 x 4
    // + 1 = 23 pages.
    estimate.pages = std::uint32_t{estimate.tilesAcross} * estimate.tileRowsDown +
                     static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(estimate.extraBits))) * single + 1;
    estimate.arenaBytes = estimate.pages * kArenaBytesPerPage + kArenaBytesPerImage;

    if (channelMask & kTmmMaskBit) {
        if (flags & kImgBufReserveAlloc) {
            // Only a floating piece is made with its mask plane written at once.
            if (!(bufferId & kImgBufIdFloating)) {
                // Takes one single-plane layer back out: in the example above 23 pages become 19,
                // and 608 arena bytes become 512.
                estimate.extraBits &= static_cast<std::uint16_t>(~kTmmMaskBit);
                estimate.pages -= single;
                estimate.arenaBytes -= kArenaBytesPerPage * single;
            }
        } else if (entry->key != 0 && !(entry->extraBits & kTmmMaskBit)) {
            // An image's allocation left its mask plane out, so a later call naming the mask adds
            // it to the filed entry. The bit set here keeps it from being charged twice. The entry
            // changes even for a check, and before the space test below.
            entry->extraBits |= kTmmMaskBit;
            entry->pages += std::uint32_t{entry->singleAcross} * entry->singleDown;
            entry->arenaBytes += kArenaBytesPerPage * std::uint32_t{entry->singleAcross} * entry->singleDown;
        }
    }

    // Summed in 64 bits so that 200 large estimates cannot wrap around and look small.
    std::uint64_t arenaSum = 0, pageSum = 0, widestSingle = 0;
    for (int i = 0; i < kImgBufReservations; ++i) {
        const ImgBufReservation& e = s.table[i];
        if (e.key == 0)
            continue;
        arenaSum += e.arenaBytes;
        pageSum += e.pages;
        widestSingle = std::max<std::uint64_t>(widestSingle, e.singleAcross);
    }
    // The arena grows with the images; only its largest size can refuse.
    if (arenaSum + estimate.arenaBytes > std::uint64_t{TmmSettings().arenaLimitBytes})
        return fail(kImgBufTableFull);
    // Besides the fixed margin, one row of single-plane tiles of the widest filed image is kept
    // free.
    const std::uint64_t needPages = pageSum + kMarginPages + widestSingle + estimate.pages;

    // The usual case ends here: the need fits the memory and the spill space already counted, and
    // no file is touched.
    if ((s.minimumKB + s.spillTotalKB) / kPageKB < needPages) {
        const std::uint64_t available = s.minimumKB + TmmSpillFreeKBTotal() + s.spillTotalKB;
        if (available / kPageKB < needPages) {
            s.neededKB = needPages * kPageKB;
            s.availableKB = available;
            if (quiet) {
                // The memory is fixed when the program starts; what runs out is
                // the spill folders' space, and the user must learn which.
                ShowSpillShortfall(s.neededKB, s.availableKB);
                return kImgBufNoSpace;
            }
            // An answer of 0 means going on despite the shortage. That returns 1 and stores no
            // estimate, so callers that test for non-zero treat it as a refusal.
            return ShowStatusQuestion(kStatusQuestionNeedSpill, kStatusQuestionNeedSpill,
                                      static_cast<std::int64_t>(s.neededKB),
                                      static_cast<std::int64_t>(s.availableKB)) == 0
                       ? Status(1)
                       : kImgBufNoSpace;
        }
        const std::uint64_t minimumPages = s.minimumKB / kPageKB;
        // Only what exceeds the memory must go to disk: needing 250 pages with 9600 KB of memory
        // (200 pages) asks for 50.
        const std::int64_t wanted = needPages > minimumPages ? static_cast<std::int64_t>(needPages - minimumPages) : 0;
        // Never ask for less than the files already hold: growth page by page
        // while spilling is no reason to refuse.
        const std::int64_t real = SpillFilePages();
        const std::int64_t target = std::max(wanted, real);
        // If the files already hold 60 pages and 50 are wanted, the target is 60 and nothing is
        // grown. The growth call takes a 32-bit page count, so a larger target is refused before
        // the cast.
        if (target > real && (target > INT32_MAX || TmmGrowSpillFiles(static_cast<std::int32_t>(target)) < 0))
            return fail(kImgBufCannotGrow);
        s.spillTotalKB = static_cast<std::uint64_t>(target) * kPageKB;
    }
    // A check leaves the estimate out of the table. Storing comes last, so a refused request never
    // replaces an existing entry.
    if (flags & (kImgBufReserveAlloc | kImgBufReserveStore))
        *entry = estimate;
    return kStatusOk;
}

// Reads width, height, depth and modeCode, which must be set beforehand. On failure the buffer's
// old handle is left unchanged.
TmmHandle ImgBufCreateStoreImage(ImageBuffer* buffer)
{
    const int depth = buffer->depth;
    const std::uint8_t fill = depth == 32 ? 0 : 255;  // CMYK white is no ink
    const int bitsPerSample = std::min(depth, 8);
    const std::uint16_t columns =
        bitsPerSample == 1 ? static_cast<std::uint16_t>((buffer->width + 7) / 8) : buffer->width;
    const TmmHandle image =
        TmmCreateImage(buffer->height, columns, fill, kImgBufAttachedBytes, bitsPerSample, buffer->modeCode);
    if (image < 0)
        return image;
    // The creation fill applies to the whole image, so a 32-bit image has its extra planes at 0
    // too. They are refilled with 255, the value they get at every other depth.
    if (depth == 32) {
        for (int plane = 4; plane < 8; ++plane) {
            if (!(buffer->modeCode & (1 << plane)))
                continue;
            Status st = TmmSelectPlane(static_cast<TmmHandle>(image + plane));
            if (st >= 0)
                st = TmmFillRect8(255, 0, 0, buffer->height, columns);
            if (st < 0) {
                // A half-initialised image must not survive, because no buffer holds its handle
                // yet.
                TmmDeleteImage(image);
                return st;
            }
        }
        // The loop leaves an extra plane selected; this makes the first colour plane current
        // again.
        TmmSelectPlane(image);
    }
    buffer->storeHandle = image;
    return image;
}

// Checks image slots first, then space, and only then creates the image. The result is -1 after a
// message in each failing case.
TmmHandle ImgBufAlloc(ImageBuffer* buffer, bool maskPlaneOnly, std::uint16_t key)
{
    const std::int32_t* info = TmmGetInfo();
    // Free planes count the handles of images discarded and not yet taken
    // again; images marked discardable can be had too.
    const int freeSlots = info[kTmmInfoPlanesFree] / 8 + info[kTmmInfoDiscardable];
    if (freeSlots < (maskPlaneOnly ? kSlotsNeededMaskOnly : kSlotsNeeded)) {
        ImgBufReportFailure(-1, key);
        return -1;
    }
    // Despite its name, maskPlaneOnly keeps the colour planes and merely limits the extra ones to
    // the mask. A 24-bit buffer gets 0x87 with it and 0xF7 without.
    const auto mask = static_cast<std::uint8_t>((maskPlaneOnly ? kTmmMaskBit : kExtraPlanes) | ColourBitsFor(*buffer));
    std::uint16_t bufferId = 0;
    KeyAndId(&key, maskPlaneOnly, &bufferId);
    if (maskPlaneOnly)
        bufferId = kImgBufIdFloating;
    const Rect16 rect{0, 0, static_cast<std::int16_t>(buffer->width), static_cast<std::int16_t>(buffer->height)};
    if (ImgBufReserve(key, rect, buffer->depth, mask, bufferId, kImgBufReserveAlloc, true) != 0)
        return -1;
    // Must precede the creation, which takes its planes from modeCode.
    buffer->modeCode = mask;
    return ImgBufAllocNoReserve(buffer, true, key);
}

TmmHandle ImgBufAllocNoReserve(ImageBuffer* buffer, bool, std::uint16_t key)
{
    const TmmHandle image = ImgBufCreateStoreImage(buffer);
    if (image < 0) {
        ImgBufReportFailure(image, key);
        return -1;
    }
    // Serial and bounds change only after success. The bounds are reset to the full image, so a
    // caller wanting a smaller area sets it afterwards.
    buffer->serial = static_cast<std::int16_t>(S().serial++);
    buffer->bounds = {0, 0, static_cast<std::int16_t>(buffer->width), static_cast<std::int16_t>(buffer->height)};
    return image;
}

// No buffer records this image, so the caller owns the handle and has to delete it. The fresh key
// keeps the brief reservation from colliding with that of a real image.
TmmHandle ImgBufAllocTemp(std::uint16_t width, std::uint16_t height, int depth, bool withMask)
{
    const std::uint16_t key = NextImageId();
    const std::uint8_t colour = depth == 24 ? 0x07 : depth == 32 ? 0x0F : 0x01;
    const auto mask = static_cast<std::uint8_t>((withMask ? kTmmMaskBit : 0) | colour);
    const Rect16 rect{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    if (ImgBufReserve(key, rect, depth, mask, kImgBufIdTemporary, kImgBufReserveAlloc, true) != 0)
        return -1;
    // Depths 0 and 1 are passed on unchanged; all others use 8 bits per sample, with the colour
    // planes carrying the rest.
    const int bitsPerSample = depth == 0 || depth == 1 ? depth : 8;
    // A 1-bit plane counts its columns in bytes.
    const std::uint16_t columns = bitsPerSample == 1 ? static_cast<std::uint16_t>((width + 7) / 8) : width;
    const TmmHandle image = TmmCreateImage(height, columns, 255, 0, bitsPerSample, mask);
    // The estimate only tested the room; a failed creation must not keep it either.
    ClearEntry(key, kImgBufIdTemporary);
    return image;
}

// The reservation is cleared even when the buffer has no image. With maskPlaneOnly only the
// buffer's own image is deleted, because its ring partners belong to the base image, which lives
// on.
int ImgBufFree(ImageBuffer* buffer, bool maskPlaneOnly, std::uint16_t key)
{
    if (!TmmIsStarted())
        return 0;
    std::uint16_t bufferId = 0;
    KeyAndId(&key, maskPlaneOnly, &bufferId);
    ClearEntry(key, bufferId);
    const TmmHandle image = buffer->storeHandle;
    // A handle the store no longer accepts is skipped and just forgotten below.
    if (image > 0 && TmmVersionCheck(image) == 0) {
        if (!maskPlaneOnly) {
            // Versions go first, while the buffer's own image still exists: both walks start from
            // its handle.
            ImgBufFreeNewerVersions(buffer);
            ImgBufFreeOlderVersions(buffer);
            // Unmarking fails only for a broken ring, which the deletion then reports.
            for (TmmHandle m; (m = TmmRingNext(image)) > 0 && (m & ~7) != (image & ~7);) {
                (void)TmmUnmarkDiscardable(m);
                // The next member is asked for anew on each pass, since a deletion changes the
                // ring. Stopping at a failed deletion keeps the loop from meeting the same member
                // forever.
                if (TmmDeleteImage(m) < 0)
                    break;
            }
        }
        (void)TmmUnmarkDiscardable(image);
        TmmDeleteImage(image);
    }
    // Makes a second call harmless, as there is no handle left to delete.
    buffer->storeHandle = 0;
    return 1;
}

// Takes the nearest older version each time, relying on the deletion to bring the next one up. A
// floating piece's image in that version shares its ring and goes with it.
int ImgBufFreeOlderVersions(ImageBuffer* buffer)
{
    for (TmmHandle older; (older = TmmPrevVersion(buffer->storeHandle)) > 0;)
        DeleteWithRing(older);
    return 1;
}

int ImgBufFreeNewerVersions(ImageBuffer* buffer)
{
    for (TmmHandle newer; (newer = TmmNextVersion(buffer->storeHandle)) > 0;)
        DeleteWithRing(newer);
    return 1;
}

// The choice of message depends on what is filed at that moment, under any buffer id. When
// creation fails inside ImgBufAlloc, the new reservation is still there, so the keyed message is
// shown.
void ImgBufReportFailure(Status status, std::uint16_t key)
{
    bool keyed = false;
    if (const ImgBufReservation* table = S().table)
        for (int i = 0; i < kImgBufReservations && !keyed; ++i)
            keyed = table[i].key != 0 && table[i].key == key;
    ShowStatusError(keyed ? kImgBufFailedKeyed : kImgBufFailed, status);
}

// Colour bits win over extra bits: 0x81 gives plane 0, not 7. To reach the mask, pass 0x80 alone.
// An empty mask also gives 0.
int ImgBufChannelIndex(std::uint8_t channelMask)
{
    if (channelMask & 0x0F)
        return std::countr_zero(static_cast<unsigned>(channelMask & 0x0F));
    if (channelMask & 0xF0)
        return 4 + std::countr_zero(static_cast<unsigned>(channelMask >> 4));
    return 0;
}

// Adding a plane index works only because storeHandle is the handle of the image's plane 0.
TmmHandle ImgBufPlaneHandle(const ImageBuffer& buffer, std::uint8_t channelMask)
{
    return static_cast<TmmHandle>(buffer.storeHandle + ImgBufChannelIndex(channelMask));
}

TmmHandle ImgBufMaskHandle(const ImageBuffer& buffer)
{
    return static_cast<TmmHandle>(buffer.storeHandle + ImgBufMaskPlaneIndex());
}

// The fill must come first: the copy covers only the source's rectangle, and the pixels outside it
// keep value.
Status ImgBufCopyChannel(ImageBuffer* destination, std::uint8_t destinationMask, const ImageBuffer& source,
                         std::uint8_t sourceMask, std::uint8_t value)
{
    const TmmHandle target = ImgBufPlaneHandle(*destination, destinationMask);
    if (Status s = TmmSelectPlane(target); s < 0)
        return s;
    if (Status s = TmmFillRect(value, 0, 0, destination->height, destination->width); s < 0)
        return s;
    Rect16 moved = destination->bounds;
    // Shifts the target rectangle by the source's position: bounds of 0, 0, 100, 50 with a source
    // at 10, 20 become 10, 20, 110, 70.
    moved.Offset(source.x, source.y);
    return TmmFlipRegion(ImgBufPlaneHandle(source, sourceMask), sourceMask, target, destinationMask, source.bounds,
                         moved, Point16{moved.left, moved.top}, 0, 100, 256);
}

// Lets the image records release, share and merge buffers without calling the store themselves.
// ShareBuffer is installed directly, so the records can choose withMask, which ImgBufShare fixes
// at false.
void ImgBufInstallStorageHooks()
{
    ImageStorageHooks hooks;
    hooks.releaseBuffer = ReleaseBuffer;
    hooks.shareBuffer = ShareBuffer;
    hooks.scaleInto = ImageConvertScaleInto;
    hooks.convertToBitmap = ImageConvertToBitmap;
    hooks.mergeFloating = FloatingMergeAndDrop;
    ImageStorageSetHooks(hooks);
}

// The pointer leads into the live table: its contents change with later reservations, and it
// dangles once the table is freed.
const ImgBufReservation* ImgBufFindReservation(std::uint16_t key, std::uint16_t bufferId)
{
    return FindEntry(key, bufferId);
}

std::uint64_t ImgBufSpillTotalKB() { return S().spillTotalKB; }
std::uint64_t ImgBufShortNeededKB() { return S().neededKB; }
std::uint64_t ImgBufShortAvailableKB() { return S().availableKB; }

void ImgBufResetForTests()
{
    // The table goes first, because overwriting the state would lose the handle of its locked
    // block.
    FreeTable();
    S() = ImgBufState{};
}
