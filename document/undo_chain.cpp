#include "document/undo_chain.h"

#include <cstring>

#include <utility>
#include <vector>

#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/ports.h"
#include "platform/memory_block.h"
#include "platform/no_memory.h"
#include "core/ui_state.h"
#include "store/plane_access.h"
#include "store/store_versions.h"

namespace {

constexpr std::uint8_t kMaskDepth24 = 0xF7;
constexpr std::uint8_t kMaskDepth32 = 0xFF;
constexpr std::uint8_t kMaskOther = 0xF1;
constexpr std::uint16_t kRecordBytes = sizeof(ImageRecord);
static_assert(sizeof(ImageRecord) < kUndoStateBytes);

// A picture changed in the action under way: where it started, the steps
// undone before that were set aside, the first version the action made, and
// what tells its journal entries and its changed flag from those before.
struct ActionPicture {
    ImageRecord* record = nullptr;
    std::uint16_t imageId = 0;
    TmmHandle base = 0;
    TmmHandle first = 0;
    UndoRedoSteps redo;
    const JournalEntry* lastEntry = nullptr;
    std::int32_t modified = 0;
};

struct UndoState {
    TmmHandle protectedVersion = 0;
    int actionDepth = 0;
    std::vector<ActionPicture> pictures;
};

UndoState& S()
{
    static UndoState state;
    return state;
}

bool IsProtected(TmmHandle image)
{
    return S().protectedVersion > 0 && (S().protectedVersion & ~7) == (image & ~7);
}

// Unmarks a version and marks it again at the tail of the discardable list,
// unless it is the protected one.
void Remark(TmmHandle image)
{
    if (image <= 0)
        return;
    // Marks only order what the store may discard first; a broken ring is
    // reported where it is walked.
    (void)TmmUnmarkDiscardable(image);
    if (!IsProtected(image))
        (void)TmmMarkDiscardable(image);
}

void DeleteWithRing(TmmHandle image)
{
    // Unmarking fails only for a broken ring, which the deletion then reports.
    for (TmmHandle m; (m = TmmRingNext(image)) > 0 && (m & ~7) != (image & ~7);) {
        (void)TmmUnmarkDiscardable(m);
        if (TmmDeleteImage(m) < 0)
            break;
    }
    (void)TmmUnmarkDiscardable(image);
    TmmDeleteImage(image);
}

// The oldest version behind current that may go to make room: never the
// version someone keeps to return to.
TmmHandle OldestDeletable(TmmHandle current)
{
    TmmHandle found = 0;
    for (TmmHandle v = TmmPrevVersion(current); v > 0; v = TmmPrevVersion(v))
        if (!IsProtected(v))
            found = v;
    return found;
}

// A new version of image; old versions are deleted, oldest first, until it can
// be made. 0 when nothing is left to delete (message shown).
TmmHandle NewVersionMakingRoom(TmmHandle image)
{
    for (;;) {
        const TmmHandle created = TmmNewVersion(image);
        if (created > 0)
            return created;
        const TmmHandle victim = OldestDeletable(image);
        if (victim <= 0) {
            ShowStatusError(kStatusNoMemory, kStatusNoMemory);
            return 0;
        }
        DeleteWithRing(victim);
    }
}

// Reads the state saved in version into out, with a side block of its own.
// -1 (out's side block then none) when the record or the block cannot be had.
Status ReadState(TmmHandle version, ImageRecord* out)
{
    if (TmmSelectPlane(version) < 0)
        return -1;
    if (TmmReadAttached(reinterpret_cast<std::uint8_t*>(out), 0, kRecordBytes) < 0)
        return -1;
    if (out->sideBlock == 0)
        return kStatusOk;
    out->sideBlock = 0;
    out->textObjectWord = 0;
    const std::uint16_t size = out->sideBlockSize;
    BlockHandle block = size ? BlockAlloc(size) : 0;
    if (!block)
        return -1;
    bool read = false;
    {
        BlockLockGuard lock(block);
        read = lock && TmmSelectPlane(version) >= 0 &&
               TmmReadAttached(lock.as<std::uint8_t>(), kRecordBytes, size) >= 0;
        if (read)
            out->textObjectWord = reinterpret_cast<std::uintptr_t>(lock.get());
    }
    if (!read) {
        BlockFree(block);
        return -1;
    }
    out->sideBlock = block;
    return kStatusOk;
}

// The side block saved in version into bytes, left empty when there is none;
// false only when there was no memory for it.
bool ReadSavedSideBlock(TmmHandle version, std::uint16_t size, std::vector<std::uint8_t>* bytes)
{
    bytes->clear();
    if (size == 0 || TmmSelectPlane(version) < 0)
        return true;
    if (!TryAssign(*bytes, size))
        return false;
    if (TmmReadAttached(bytes->data(), kRecordBytes, size) < 0)
        bytes->clear();
    return true;
}

Rect16 WholeImage(const ImageBuffer& buffer)
{
    return {0, 0, static_cast<std::int16_t>(buffer.width), static_cast<std::int16_t>(buffer.height)};
}

Rect16 FloatingBounds(const ImageBuffer& floating)
{
    Rect16 r = floating.bounds;
    r.Offset(floating.x, floating.y);
    return r;
}

// The index of the record's entry among the pictures of the action under way,
// made now (its undone steps set aside) when this is its first change; -1
// outside an action or when the record has one already.
int NoteActionPicture(ImageRecord* record)
{
    UndoState& s = S();
    if (s.actionDepth <= 0)
        return -1;
    for (const ActionPicture& p : s.pictures)
        if (p.record == record && p.imageId == record->imageId)
            return -1;
    ActionPicture p;
    p.record = record;
    p.imageId = record->imageId;
    p.base = record->buffers[0].storeHandle;
    p.redo = UndoSetRedoAside(record);
    p.lastEntry = record->journal ? record->journal->Current() : nullptr;
    p.modified = record->modified;
    s.pictures.push_back(p);
    return static_cast<int>(s.pictures.size() - 1);
}

// The push that noted the picture failed: nothing changed, the steps come back.
void ForgetActionPicture(int index)
{
    UndoState& s = S();
    if (index < 0 || static_cast<std::size_t>(index) >= s.pictures.size())
        return;
    const ActionPicture p = s.pictures[static_cast<std::size_t>(index)];
    s.pictures.erase(s.pictures.begin() + index);
    UndoGiveRedoBack(p.record, p.redo);
}

Status Reserve(ImageRecord* record, const Rect16& rect, std::uint8_t mask, std::uint16_t bufferId, bool quiet)
{
    const Status r =
        ImgBufReserve(record->imageId, rect, record->bitsPerPixel, mask, bufferId, kImgBufReserveCheck, quiet);
    if (r == 1) {
        ImgBufFreeOlderVersions(&record->buffers[0]);
        return 1;
    }
    if (r < 0)
        return r;
    return UndoPushVersion(record, &record->buffers[0]);
}

}  // namespace

Status UndoBeginChange(ImageRecord* record, int, std::uint8_t channelMask, bool quiet)
{
    const std::uint16_t bufferId = record->currentPlane == kPlaneFloating ? kImgBufIdFloating : kImgBufIdImage;
    return Reserve(record, record->CurrentBuffer().bounds, channelMask, bufferId, quiet);
}

Status UndoBeginChangeSingle(ImageRecord* record, int, std::uint8_t channelMask, bool quiet)
{
    const Rect16 rect{0, 0, static_cast<std::int16_t>(record->width), static_cast<std::int16_t>(record->height)};
    return Reserve(record, rect, channelMask, kImgBufIdImage, quiet);
}

Status UndoCreateImageByDepth(ImageRecord* record, ImageBuffer* buffer)
{
    const std::uint8_t mask = buffer->depth == 24 ? kMaskDepth24 : buffer->depth == 32 ? kMaskDepth32 : kMaskOther;
    const Status r = ImgBufReserve(record->imageId, WholeImage(*buffer), buffer->depth, mask, kImgBufIdImage,
                                   kImgBufReserveStore, true);
    if (r != 0)
        return r;
    const Status s = UndoPushVersion(record, buffer);
    if (s == kStatusOk)
        buffer->bytesPerRow = static_cast<std::uint32_t>((std::uint32_t(buffer->depth) * buffer->width + 7) / 8);
    return s;
}

Status UndoPushWholeImage(ImageRecord* record) { return UndoPushVersion(record, &record->buffers[0]); }

Status UndoPushVersion(ImageRecord* record, ImageBuffer* buffer)
{
    // A version pushed without its state would restore stale state on undo.
    if (UndoStateSave(record) < 0)
        return -1;
    const TmmHandle current = record->buffers[0].storeHandle;
    // The current version is never a candidate for discarding; not being on
    // the list is the state wanted.
    (void)TmmUnmarkDiscardable(current);
    Remark(TmmPrevVersion(current));

    // The first change of the picture in an action keeps the steps undone
    // before it aside until the action ends.
    const int noted = NoteActionPicture(record);
    const auto failed = [&] {
        ForgetActionPicture(noted);
        return -1;
    };
    const ImageBuffer& image = record->buffers[0];
    TmmHandle created = 0;
    if (buffer->width == image.width && buffer->height == image.height && buffer->depth == image.depth) {
        created = NewVersionMakingRoom(current);
        if (created <= 0)
            return failed();
    } else {
        ImageBuffer chain = image;
        ImgBufFreeNewerVersions(&chain);
        created = ImgBufAllocNoReserve(buffer, false, record->imageId);
        if (created <= 0) {
            ShowStatusError(kStatusNoMemory, kStatusNoMemory);
            return failed();
        }
        if (buffer->modeCode & kTmmMaskBit) {
            // A new mask left unfilled would select whatever the tiles held.
            // The store addresses every plane in pixels, a 1-bit one too.
            if (TmmSelectPlane(static_cast<TmmHandle>(created + 7)) >= 0 &&
                TmmFillRect(255, 0, 0, buffer->height, buffer->width) < 0) {
                TmmDeleteImage(created);
                ShowStatusError(kStatusNoMemory, kStatusNoMemory);
                return failed();
            }
        }
        TmmSetPrevVersion(created, current);
        TmmSetNextVersion(current, created);
    }
    buffer->storeHandle = created;
    if (noted >= 0)
        S().pictures[static_cast<std::size_t>(noted)].first = created;

    if (record->currentPlane == kPlaneFloating && record->buffers[1].storeHandle > 0) {
        const TmmHandle floating = NewVersionMakingRoom(record->buffers[1].storeHandle);
        if (floating <= 0)
            return -1;
        record->buffers[1].storeHandle = floating;
        // The piece stays, is marked and is discarded together with its image;
        // one left out of the image's ring would outlive it, so the push fails.
        if (const Status s = TmmAttachLayer(created, floating); s < 0)
            return s;
    }
    TmmSelectPlane(created);
    return kStatusOk;
}

namespace {
void EndActionPictureBeforeLeaving(ImageRecord* record);
}  // namespace

Status UndoStepVersion(ImageRecord* record, Rect16* rect, int command)
{
    const bool undo = command == kUndoCommandUndo;
    if (undo && TmmPrevVersion(record->buffers[0].storeHandle) > 0)
        EndActionPictureBeforeLeaving(record);
    const TmmHandle left = record->buffers[0].storeHandle;
    const TmmHandle target = undo ? TmmPrevVersion(left) : TmmNextVersion(left);
    if (target <= 0)
        return -1;
    // Saving the state below may take a page, and under memory pressure the
    // store then throws away what is marked discardable: the version the step
    // goes to must not be among it (a window put behind marks its last step).
    (void)TmmUnmarkDiscardable(target);
    // Saved so that the step can be reversed; without it it cannot be.
    if (UndoStateSave(record) < 0)
        return -1;

    // The changed area, from the first plane of the buffer's channels that differs.
    const ImageBuffer& buffer = record->buffers[0];
    Rect16 changed = WholeImage(buffer);
    bool tileDiffered = false;
    for (int slot = 0; slot < 8 && !tileDiffered; ++slot) {
        if (!(buffer.modeCode & (1 << slot)) || TmmSelectPlane(static_cast<TmmHandle>(target + slot)) < 0)
            continue;
        std::int32_t top = 0, leftColumn = 0, rows = 0, columns = 0;
        if (TmmDiffRect(static_cast<TmmHandle>(left + slot), &top, &leftColumn, &rows, &columns) != -1)
            continue;
        tileDiffered = true;
        std::int32_t x0 = leftColumn, x1 = leftColumn + columns;
        if (buffer.depth == 1) {
            x0 *= 8;
            x1 *= 8;
        }
        changed = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x1),
                   static_cast<std::int16_t>(top + rows)};
    }

    const std::int16_t plane = record->currentPlane;
    const Rect16 floatingBefore = FloatingBounds(record->buffers[1]);
    const std::uint16_t leftSideSize = record->sideBlock ? record->sideBlockSize : 0;
    // Read before anything changes: without memory for it the step is refused
    // whole rather than reported to the listener without its old text objects.
    // A swap without any tile changing tells the side block's owner (the text
    // objects), which narrows the changed area to the objects that changed.
    const Port<void(const void*, const void*, Rect16*)>& sideBlockChanged = DocumentEngine().undo.sideBlockChanged;
    std::vector<std::uint8_t> old;
    if (!tileDiffered && sideBlockChanged && !ReadSavedSideBlock(left, leftSideSize, &old)) {
        TmmSelectPlane(left);
        ShowStatusError(kStatusNoMemory, kStatusNoMemory);
        return kStatusNoMemory;
    }

    // Restore into a copy first: a failure must leave the record as it was,
    // with its text objects, and be reported, not passed off as a step.
    ImageRecord restored;
    if (ReadState(target, &restored) < 0) {
        TmmSelectPlane(left);
        ShowStatusError(kStatusNoMemory, kStatusNoMemory);
        return -1;
    }
    // The version becomes the current one, which is never a candidate for
    // discarding: not being on the list is the state wanted.
    (void)TmmUnmarkDiscardable(target);
    restored.mask = record->mask;
    restored.journal = record->journal;
    restored.buffers[0].storeHandle = target;
    if (record->sideBlock)
        BlockFree(record->sideBlock);
    *record = restored;

    if (record->currentPlane != plane)
        changed = WholeImage(record->buffers[0]);
    else if (plane == kPlaneFloating)
        changed.SetUnion(FloatingBounds(record->buffers[1]), floatingBefore);

    if (!tileDiffered && record->currentPlane == plane && plane != kPlaneFloating && sideBlockChanged) {
        BlockLockGuard lock(record->sideBlock);
        sideBlockChanged(old.empty() ? nullptr : old.data(), record->sideBlock ? lock.get() : nullptr, &changed);
    }

    // Keep the two neighbours of the new current version; the one beyond the
    // version left goes on the discardable list.
    Remark(undo ? TmmNextVersion(left) : TmmPrevVersion(left));
    TmmSelectPlane(target);
    if (rect)
        *rect = changed;
    return kStatusOk;
}

Status UndoJoinSince(ImageRecord* record, TmmHandle since)
{
    if (!record || since <= 0)
        return -1;
    const TmmHandle live = record->buffers[0].storeHandle;
    TmmHandle v = live > 0 ? TmmPrevVersion(live) : 0;
    if (live == since || v == since)
        return kStatusOk;
    // Every version in between is checked before any is touched: a piece
    // in one would be cut out of its own chain of versions.
    for (; v > 0 && v != since; v = TmmPrevVersion(v))
        if (const TmmHandle member = TmmRingNext(v); member <= 0 || (member & ~7) != (v & ~7))
            return -1;
    if (v != since)
        return -1;
    for (v = TmmPrevVersion(live); v > 0 && v != since;) {
        const TmmHandle older = TmmPrevVersion(v);
        // Cut out on both sides before it goes: a version whose neighbours
        // still name it fails the store's check of the chain.
        (void)TmmUnlinkNewer(v);
        (void)TmmUnlinkNewer(older);
        DeleteWithRing(v);
        v = older;
    }
    const Status linked = TmmLinkVersions(since, live);
    // The version one step behind the current one is never the store's to
    // discard: Undo must find it.
    (void)TmmUnmarkDiscardable(since);
    TmmSelectPlane(live);
    return linked < 0 ? linked : kStatusOk;
}

void UndoRemarkVersions(const ImageRecord* record)
{
    if (!record || record->buffers[0].storeHandle <= 0)
        return;
    const TmmHandle current = record->buffers[0].storeHandle;
    Remark(TmmPrevVersion(current));
    for (TmmHandle v = TmmNextVersion(current); v > 0; v = TmmNextVersion(v))
        Remark(v);
}

void UndoKeepNeighbours(const ImageRecord* record)
{
    if (!record || record->buffers[0].storeHandle <= 0)
        return;
    const TmmHandle current = record->buffers[0].storeHandle;
    for (const TmmHandle v : {TmmPrevVersion(current), TmmNextVersion(current)})
        if (v > 0)
            (void)TmmUnmarkDiscardable(v);
}

int UndoCanUndo(const ImageRecord* record) { return TmmPrevVersion(record->buffers[0].storeHandle) > 0 ? 1 : 0; }

int UndoCanRedo(const ImageRecord* record) { return TmmNextVersion(record->buffers[0].storeHandle) > 0 ? 1 : 0; }

void UndoSetProtectedVersion(TmmHandle handle) { S().protectedVersion = handle; }
TmmHandle UndoGetProtectedVersion() { return S().protectedVersion; }

Status UndoStateSave(ImageRecord* record)
{
    // A floating piece is saved with the options it shows with: a step
    // back gives it back as it showed, whatever the paste controls say by
    // then.
    FloatingKeepOptions(record);
    const TmmHandle version = record->buffers[0].storeHandle;
    if (TmmSelectPlane(version) < 0)
        return -1;
    if (TmmFillAttached(0, 0, kUndoStateBytes) < 0)
        return -1;
    if (TmmWriteAttached(reinterpret_cast<const std::uint8_t*>(record), 0, kRecordBytes) < 0)
        return -1;
    if (record->sideBlock) {
        BlockLockGuard lock(record->sideBlock);
        if (!lock || TmmSelectPlane(version) < 0 ||
            TmmWriteAttached(lock.as<std::uint8_t>(), kRecordBytes, record->sideBlockSize) < 0)
            return -1;
    }
    return kStatusOk;
}

Status UndoStateRestore(ImageRecord* record)
{
    ImageRecord restored;
    if (ReadState(record->buffers[0].storeHandle, &restored) < 0)
        return -1;
    if (record->sideBlock)
        BlockFree(record->sideBlock);
    *record = restored;
    return kStatusOk;
}

Status UndoPreviousTakesFile(const ImageRecord* record)
{
    const TmmHandle previous = record ? TmmPrevVersion(record->buffers[0].storeHandle) : 0;
    if (previous <= 0)
        return -1;
    // Only the record's own fields change: its side block stays as saved.
    ImageRecord saved;
    Status status = -1;
    if (TmmSelectPlane(previous) >= 0 &&
        TmmReadAttached(reinterpret_cast<std::uint8_t*>(&saved), 0, kRecordBytes) >= 0) {
        std::memcpy(saved.path, record->path, sizeof saved.path);
        saved.formatCode = record->formatCode;
        saved.formatFlags = record->formatFlags;
        saved.documentNumber = record->documentNumber;
        saved.modified = 1;
        if (TmmWriteAttached(reinterpret_cast<const std::uint8_t*>(&saved), 0, kRecordBytes) >= 0)
            status = kStatusOk;
    }
    TmmSelectPlane(record->buffers[0].storeHandle);
    return status;
}

bool UndoForEachKeptSideBlock(const ImageRecord* record,
                              const std::function<void(std::span<const std::uint8_t>)>& visit)
{
    const TmmHandle current = record ? record->buffers[0].storeHandle : 0;
    if (current <= 0)
        return true;
    const TmmHandle selected = TmmCurrentPlane();
    std::vector<std::uint8_t> bytes;
    bool known = true;
    const auto read = [&](TmmHandle version) {
        ImageRecord saved;
        if (TmmSelectPlane(version) < 0 ||
            TmmReadAttached(reinterpret_cast<std::uint8_t*>(&saved), 0, kRecordBytes) < 0) {
            known = false;
            return;
        }
        if (saved.sideBlock == 0)
            return;
        if (!ReadSavedSideBlock(version, saved.sideBlockSize, &bytes) || bytes.empty())
            known = false;
        else
            visit(bytes);
    };
    for (TmmHandle v = TmmPrevVersion(current); v > 0; v = TmmPrevVersion(v))
        read(v);
    for (TmmHandle v = TmmNextVersion(current); v > 0; v = TmmNextVersion(v))
        read(v);
    (void)TmmSelectPlane(selected);
    return known;
}

void UndoResetForTests() { S() = UndoState{}; }

UndoRedoSteps UndoSetRedoAside(const ImageRecord* record)
{
    UndoRedoSteps aside;
    if (!record)
        return aside;
    const TmmHandle current = record->buffers[0].storeHandle;
    const TmmHandle newer = TmmNextVersion(current);
    if (newer <= 0 || TmmUnlinkNewer(current) != kStatusOk)
        return aside;
    aside.image = newer;
    for (TmmHandle v = newer; v > 0; v = TmmNextVersion(v))
        (void)TmmUnmarkDiscardable(v);
    // A new version of the piece would drop its newer one, and with it the
    // image's version that holds it.
    if (const TmmHandle piece = record->buffers[1].storeHandle; piece > 0)
        if (const TmmHandle next = TmmNextVersion(piece); next > 0 && TmmUnlinkNewer(piece) == kStatusOk)
            aside.piece = next;
    return aside;
}

void UndoGiveRedoBack(ImageRecord* record, UndoRedoSteps redo)
{
    if (!record || redo.image <= 0)
        return;
    const TmmHandle live = record->buffers[0].storeHandle;
    if (TmmLinkVersions(live, redo.image) != kStatusOk) {
        // Not to be had back: the steps go rather than linger unreachable
        // (a piece's versions go with the image's that hold them).
        ImageBuffer chain{};
        chain.storeHandle = redo.image;
        (void)ImgBufFreeNewerVersions(&chain);
        (void)TmmUnmarkDiscardable(redo.image);
        DeleteWithRing(redo.image);
        return;
    }
    // The piece's redo version stays reachable from the image's version that
    // holds it; linked back, a later change drops it as before.
    if (const TmmHandle piece = record->buffers[1].storeHandle; piece > 0 && redo.piece > 0)
        (void)TmmLinkVersions(piece, redo.piece);
    // As after an Undo: the step Redo takes next stays, the ones beyond it
    // may be discarded first.
    for (TmmHandle v = TmmNextVersion(redo.image); v > 0; v = TmmNextVersion(v)) {
        (void)TmmUnmarkDiscardable(v);
        (void)TmmMarkDiscardable(v);
    }
    TmmSelectPlane(live);
}

void UndoDropRedo(ImageRecord* record, UndoRedoSteps redo)
{
    if (!record || redo.image <= 0)
        return;
    // Linked after the current version, they go as every undone step goes
    // when a change is made.
    if (TmmLinkVersions(record->buffers[0].storeHandle, redo.image) == kStatusOk) {
        (void)ImgBufFreeNewerVersions(&record->buffers[0]);
        TmmSelectPlane(record->buffers[0].storeHandle);
        return;
    }
    UndoGiveRedoBack(record, redo);
}

// ---- actions ------------------------------------------------------------------------------

namespace {

// Steps set aside from a record that is gone: nothing can take them back.
void DeleteAside(UndoRedoSteps redo)
{
    if (redo.image <= 0 || TmmVersionCheck(redo.image) < 0)
        return;
    ImageBuffer chain{};
    chain.storeHandle = redo.image;
    (void)ImgBufFreeNewerVersions(&chain);
    DeleteWithRing(redo.image);
}

bool IsAncestor(TmmHandle older, TmmHandle version)
{
    // A chain longer than the store's handles is a broken one.
    int steps = 0;
    for (TmmHandle v = TmmPrevVersion(version); v > 0 && steps < kTmmMaxImageHandle / 8; v = TmmPrevVersion(v), ++steps)
        if (v == older)
            return true;
    return false;
}

// Whether every plane of two versions of one size holds the same pixels:
// tiles still shared are equal; the others are read and compared.
bool PixelsEqual(TmmHandle a, TmmHandle b, const ImageBuffer& geometry)
{
    const bool bits = geometry.depth == 1;
    std::vector<std::uint8_t> rowA, rowB;
    for (int slot = 0; slot < 8; ++slot) {
        const auto pa = static_cast<TmmHandle>(a + slot), pb = static_cast<TmmHandle>(b + slot);
        const bool hasA = TmmSelectPlane(pa) >= 0;
        const bool hasB = TmmSelectPlane(pb) >= 0;
        if (hasA != hasB)
            return false;
        if (!hasA)
            continue;
        std::int32_t top = 0, left = 0, rows = 0, columns = 0;
        const Status diff = TmmDiffRect(pa, &top, &left, &rows, &columns);
        if (diff == kStatusOk)
            continue;
        // Packed bits are not compared pixel by pixel: any tile written counts.
        if (diff != -1 || bits || rows <= 0 || columns <= 0)
            return false;
        rowA.resize(static_cast<std::size_t>(columns));
        rowB.resize(static_cast<std::size_t>(columns));
        for (std::int32_t y = top; y < top + rows; ++y) {
            if (TmmSelectPlane(pa) < 0 ||
                TmmReadRect(rowA.data(), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                            static_cast<std::uint16_t>(columns)) < 0 ||
                TmmSelectPlane(pb) < 0 ||
                TmmReadRect(rowB.data(), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                            static_cast<std::uint16_t>(columns)) < 0 ||
                rowA != rowB)
                return false;
        }
    }
    return true;
}

// The fields of a record that name where its state lives rather than what
// it is; cleared in both records before they are compared.
void ClearPlaces(ImageRecord* r)
{
    r->modified = 0;
    r->neverModified = 0;
    r->mask = 0;
    r->journal = nullptr;
    r->owner = nullptr;
    r->sideBlock = 0;
    r->textObjectWord = 0;
    r->fileHandle = 0;
    r->previewFileHandle = 0;
    for (ImageBuffer& b : r->buffers)
        b.storeHandle = 0;
    r->extraBuffer.storeHandle = 0;
}

// Whether the record shows what the state saved in base shows: the same
// record (places aside), text objects, pixels and floating piece.
bool SameAsSaved(ImageRecord* record, TmmHandle base)
{
    ImageRecord saved;
    if (TmmSelectPlane(base) < 0 || TmmReadAttached(reinterpret_cast<std::uint8_t*>(&saved), 0, kRecordBytes) < 0)
        return false;
    if ((saved.sideBlock != 0) != (record->sideBlock != 0))
        return false;
    const TmmHandle savedPiece = saved.buffers[1].storeHandle;
    ImageRecord now = *record;
    ClearPlaces(&now);
    ClearPlaces(&saved);
    if (std::memcmp(&now, &saved, kRecordBytes) != 0)
        return false;
    if (record->sideBlock) {
        std::vector<std::uint8_t> old;
        if (!ReadSavedSideBlock(base, record->sideBlockSize, &old) || old.size() != record->sideBlockSize)
            return false;
        BlockLockGuard lock(record->sideBlock);
        if (!lock || std::memcmp(lock.get(), old.data(), old.size()) != 0)
            return false;
    }
    if (!PixelsEqual(record->buffers[0].storeHandle, base, record->buffers[0]))
        return false;
    const TmmHandle piece = record->currentPlane == kPlaneFloating ? record->buffers[1].storeHandle : 0;
    if (piece > 0 && piece != savedPiece &&
        (savedPiece <= 0 || !PixelsEqual(piece, savedPiece, record->buffers[1])))
        return false;
    return true;
}

// Ends one picture's part in the action.
void EndActionPicture(const ActionPicture& p)
{
    ImageRecord* record = p.record;
    if (!ImageRecordIsLive(record) || record->imageId != p.imageId) {
        DeleteAside(p.redo);
        return;
    }
    const TmmHandle selected = TmmCurrentPlane();
    TmmHandle current = record->buffers[0].storeHandle;
    // A change that left nothing selected ends the selection, in the step
    // it made.
    if (current != p.base)
        (void)SelectionEndIfEmpty(record);
    // A step that changed nothing a user sees is taken back as a cancelled
    // one is.
    if (current != p.base && IsAncestor(p.base, current) && SameAsSaved(record, p.base)) {
        Rect16 unused{};
        while (record->buffers[0].storeHandle != p.base &&
               UndoStepVersion(record, &unused, kUndoCommandUndo) == kStatusOk) {
        }
        current = record->buffers[0].storeHandle;
    }
    if (current != p.base) {
        UndoDropRedo(record, p.redo);
        (void)TmmSelectPlane(selected);
        return;
    }
    // Back where it started: what the action made goes (a version taken
    // back but left to redo too), and what was undone before comes back.
    // Steps someone else gave back after it are not the action's.
    const TmmHandle newer = TmmNextVersion(current);
    if (newer > 0 && (p.redo.image > 0 || newer == p.first))
        (void)ImgBufFreeNewerVersions(&record->buffers[0]);
    UndoGiveRedoBack(record, p.redo);
    if (Journal* journal = record->journal; journal && journal->Current() != p.lastEntry) {
        JournalEntry* from = nullptr;
        for (JournalEntry* e = journal->First(); e && !from; e = e->next)
            if (e == p.lastEntry)
                from = e->next;
        if (!p.lastEntry)
            from = journal->First();
        if (from)
            journal->DeleteRange(from);
    }
    record->modified = p.modified;
    (void)TmmSelectPlane(record->buffers[0].storeHandle);
}

// A step back from the version an action started from (an Undo typed while
// a box the action opened is up) goes where the action cannot follow: the
// steps set aside there could not be linked back after an older version, and
// a change made from that older one would drop the version they were made
// from. The picture's part in the action ends first, as if the action had
// ended before the step; a later change in the action starts a part of its
// own from where it is made.
void EndActionPictureBeforeLeaving(ImageRecord* record)
{
    UndoState& s = S();
    if (s.actionDepth <= 0)
        return;
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        const ActionPicture p = s.pictures[i];
        if (p.record != record || p.imageId != record->imageId || record->buffers[0].storeHandle != p.base)
            continue;
        s.pictures.erase(s.pictures.begin() + static_cast<std::ptrdiff_t>(i));
        EndActionPicture(p);
        return;
    }
}

}  // namespace

void UndoActionBegin() { ++S().actionDepth; }

bool UndoActionUnderWay() { return S().actionDepth > 0; }

void UndoActionEnd()
{
    UndoState& s = S();
    if (s.actionDepth <= 0 || --s.actionDepth > 0)
        return;
    std::vector<ActionPicture> pictures;
    pictures.swap(s.pictures);
    for (const ActionPicture& p : pictures)
        EndActionPicture(p);
}

void UndoActionGiveBackNow(ImageRecord* record)
{
    UndoState& s = S();
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        ActionPicture& p = s.pictures[i];
        if (p.record != record || p.imageId != record->imageId || record->buffers[0].storeHandle != p.base)
            continue;
        const TmmHandle newer = TmmNextVersion(p.base);
        if (newer > 0 && (p.redo.image > 0 || newer == p.first))
            (void)ImgBufFreeNewerVersions(&record->buffers[0]);
        UndoGiveRedoBack(record, std::exchange(p.redo, {}));
        p.first = 0;
        return;
    }
}
