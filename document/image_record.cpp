/*
 * Holds images and image windows in two fixed tables inside one process-wide state object, and
 * makes copies of images. Each record or context lives in its own memory block, locked at creation
 * and unlocked only when freed, so plain pointers to it stay valid in between. Creating either
 * kind sets up the tables on first use. Pixel storage is reached only through the installed hooks,
 * keyed by image id, so it has to be released while the record that names it still exists. Copies
 * start as a byte copy of the source record, then drop the source's handles and acquire their own.
 */
#include "document/image_record.h"
#include "document/selection_mask.h"

#include <array>
#include <cstring>

#include "platform/sinks.h"
#include "core/option_record.h"

namespace {

// Full display of a deep image shows all its colour channels; the low three
// bits all set mean full colour.
constexpr std::uint16_t kDisplayFullColourBits = 7;
constexpr std::int16_t kDefaultDisplayBits = 24;
// The engines answer this positive value when the user cancelled a long run.
constexpr Status kProgressCancelAnswer = 27;

// Slot i of a pointer table and slot i of its block table describe the same object, and a null
// pointer marks the slot free. The counts must change together with the slots, since creation
// tests the counts and window succession indexes by them.
struct Registry {
    bool initialised = false;
    std::int16_t recordCount = 0;
    std::array<ImageRecord*, kMaxImageRecords> records{};
    std::array<BlockHandle, kMaxImageRecords> recordBlocks{};
    std::int16_t contextCount = 0;
    std::array<ViewContext*, kMaxViewContexts> contexts{};
    std::array<BlockHandle, kMaxViewContexts> contextBlocks{};
    ViewContext* current = nullptr;
    ViewContext staticContext{};
    // The last id issued, not the next one: starting at 1 makes 2 the first id.
    std::uint16_t idCounter = 1;
    ImageStorageHooks storage{};
};

// Never destroyed: a static object of another file that holds an image (the
// chosen pattern) may be destroyed after this one when the program ends
// without its own shut-down, and freeing that image looks its record up here.
Registry& State()
{
    static Registry* registry = new Registry;
    return *registry;
}

void EnsureInit()
{
    if (!State().initialised)
        ImageRegistryInit();
}

// Compares addresses without reading through them, so a stale pointer can be looked up. Passing
// null finds the lowest free slot, which is why callers asking about a real record must rule out
// null first.
int FindRecordSlot(const ImageRecord* record)
{
    auto& s = State();
    for (int i = 0; i < kMaxImageRecords; ++i)
        if (s.records[i] == record)
            return i;
    return -1;
}

int FindContextSlot(const ViewContext* context)
{
    auto& s = State();
    for (int i = 0; i < kMaxViewContexts; ++i)
        if (s.contexts[i] == context)
            return i;
    return -1;
}

// Drops every lock before freeing, because records and contexts keep the lock taken at creation
// for their whole life. A zero handle is ignored, so an absent side block needs no test by the
// caller.
void FreeBlock(BlockHandle block)
{
    if (block) {
        while (BlockLockCount(block) > 0)
            BlockUnlock(block);
        BlockFree(block);
    }
}

// A locked copy of a block's bytes; 0 when memory is short.
BlockHandle DuplicateBlock(BlockHandle source, std::size_t size)
{
    BlockHandle copy = BlockAlloc(size, kBlockZeroInit);
    if (!copy)
        return 0;
    BlockLockGuard from(source);
    BlockLockGuard to(copy);
    // The smaller size bounds the copy, so a size larger than the source block does not read past
    // its end.
    if (from && to)
        std::memcpy(to.get(), from.get(), std::min(size, BlockSize(source)));
    return copy;
}

}  // namespace

// Only forgets the pointers and frees nothing, so whatever the tables still hold must be freed
// beforehand, as the shutdown does. The id counter, the storage hooks and the static context keep
// their values.
void ImageRegistryInit()
{
    auto& s = State();
    s.records.fill(nullptr);
    s.recordBlocks.fill(0);
    s.contexts.fill(nullptr);
    s.contextBlocks.fill(0);
    s.recordCount = 0;
    s.contextCount = 0;
    s.current = nullptr;
    s.initialised = true;
}

// Frees side blocks along with the records and contexts, but calls no storage hook: pixel storage
// is not released here.
void ImageRegistryShutdown()
{
    auto& s = State();
    if (!s.initialised)
        return;
    for (int i = 0; i < kMaxImageRecords; ++i) {
        if (s.records[i]) {
            FreeBlock(s.records[i]->sideBlock);
            FreeBlock(s.recordBlocks[i]);
        }
    }
    for (int i = 0; i < kMaxViewContexts; ++i)
        if (s.contexts[i])
            FreeBlock(s.contextBlocks[i]);
    ImageRegistryInit();
    // The initialisation just above set the flag; clearing it again lets the next creation set up
    // the tables anew and makes a second shutdown return at once.
    s.initialised = false;
}

void ImageRegistryResetForTests()
{
    ImageRegistryShutdown();
    // These three are reset by hand because neither the shutdown nor the initialisation touches
    // them.
    auto& s = State();
    s.idCounter = 1;
    s.storage = {};
    s.staticContext = {};
}

ImageRecord* CreateImageRecord()
{
    EnsureInit();
    auto& s = State();
    // A full context table also refuses new images, even when record slots are free.
    if (s.recordCount >= kMaxImageRecords || s.contextCount >= kMaxViewContexts)
        return nullptr;
    int slot = FindRecordSlot(nullptr);
    if (slot < 0)
        return nullptr;
    BlockHandle block = BlockAlloc(sizeof(ImageRecord), kBlockZeroInit);
    if (!block)
        return nullptr;
    // This lock is deliberately left in place: the returned pointer is valid only while the block
    // stays locked, and FreeBlock undoes it.
    auto* record = static_cast<ImageRecord*>(BlockLock(block));
    if (!record) {
        BlockFree(block);
        return nullptr;
    }
    std::memset(static_cast<void*>(record), 0, sizeof(ImageRecord));
    record->imageId = NextImageId();
    s.records[slot] = record;
    s.recordBlocks[slot] = block;
    ++s.recordCount;
    return record;
}

void FreeImageRecord(ImageRecord* record)
{
    if (!record)
        return;
    int slot = FindRecordSlot(record);
    if (slot < 0)
        return;
    auto& s = State();
    // No view may go on showing a record that is gone (a view whose window
    // closes later still has its context until then).
    for (ViewContext* context : s.contexts)
        if (context && context->image == record)
            context->image = nullptr;
    // The side block's handle is stored inside the record, so it must go before the record's own
    // block does.
    FreeBlock(record->sideBlock);
    BlockHandle block = s.recordBlocks[slot];
    s.records[slot] = nullptr;
    s.recordBlocks[slot] = 0;
    --s.recordCount;
    FreeBlock(block);
}

// Each slot is read when its turn comes, so visit may free the record it is given. A record
// created during the walk is visited only if it lands in a later slot.
void ImageRecordsForEach(const std::function<void(ImageRecord&)>& visit)
{
    auto& s = State();
    if (!s.initialised)
        return;
    for (ImageRecord* record : s.records)
        if (record)
            visit(*record);
}

bool ImageRecordIsLive(const ImageRecord* record)
{
    return record && FindRecordSlot(record) >= 0;
}

// The hook needs the buffer and the image id from the record, so storage is released first. Only
// the image buffer is handled here; the extra buffer and the selection mask are the work of
// ImageReleaseStorage.
void FreeImage(ImageRecord* record)
{
    if (!record)
        return;
    auto& s = State();
    if (s.storage.releaseBuffer && record->buffers[0].storeHandle != 0)
        s.storage.releaseBuffer(&record->buffers[0], record->imageId);
    FreeImageRecord(record);
}

int ImageRecordCount() { return State().initialised ? State().recordCount : 0; }

// The new context shows no image and does not become current; the caller does both. The owner
// pointer is only stored.
ViewContext* CreateViewContext(void* owner)
{
    EnsureInit();
    auto& s = State();
    if (s.contextCount >= kMaxViewContexts)
        return nullptr;
    int slot = FindContextSlot(nullptr);
    if (slot < 0)
        return nullptr;
    BlockHandle block = BlockAlloc(sizeof(ViewContext), kBlockZeroInit);
    if (!block)
        return nullptr;
    auto* context = static_cast<ViewContext*>(BlockLock(block));
    if (!context) {
        BlockFree(block);
        return nullptr;
    }
    context->image = nullptr;
    context->owner = owner;
    const OptionRecord* options = OptionsGet();
    context->overlayColour[0] = options->viewByte;
    context->overlayColour[1] = options->twoBytes[0];
    context->overlayColour[2] = options->twoBytes[1];
    context->overlayColour[3] = 0;
    s.contexts[slot] = context;
    s.contextBlocks[slot] = block;
    ++s.contextCount;
    return context;
}

void FreeViewContext(ViewContext* context)
{
    if (!context)
        return;
    int slot = FindContextSlot(context);
    if (slot < 0)
        return;
    auto& s = State();
    BlockHandle block = s.contextBlocks[slot];
    s.contexts[slot] = nullptr;
    s.contextBlocks[slot] = 0;
    --s.contextCount;
    FreeBlock(block);
    // With windows in slots 0, 1 and 2, closing the current one in slot 0 leaves a count of 2 and
    // makes slot 1 current; closing a current one in slot 1 finds that slot empty and leaves none.
    if (s.contextCount == 0) {
        s.current = nullptr;
    } else if (s.current == context) {
        // The successor is whatever sits in the slot numbered by the new
        // count less one; an empty slot there leaves no current context.
        s.current = s.contexts[s.contextCount - 1];
    }
}

int ViewContextCount() { return State().initialised ? State().contextCount : 0; }

ViewContext* GetCurrentViewContext() { return State().current; }

void SetCurrentViewContext(ViewContext* context) { State().current = context; }

// Null has two causes: no current context, or a current one whose image was freed or not yet set.
ImageRecord* GetCurrentImage()
{
    ViewContext* context = State().current;
    return context ? context->image : nullptr;
}

ViewContext* GetViewContextAt(int n)
{
    auto& s = State();
    if (n < 0)
        return nullptr;
    for (ViewContext* context : s.contexts) {
        // The count goes down only for open contexts. With slots 0 and 2 open, n = 1 passes slot
        // 0, skips slot 1 and returns slot 2. The order is that of the slots, not of opening, as
        // freed slots are reused.
        if (context && n-- == 0)
            return context;
    }
    return nullptr;
}

// Several contexts may show one image; the lowest slot wins. A null record finds the first context
// without an image.
ViewContext* FindViewContextByImage(const ImageRecord* record)
{
    for (ViewContext* context : State().contexts)
        if (context && context->image == record)
            return context;
    return nullptr;
}

// This context lies outside the table, so it is not counted, the searches do not find it, and
// FreeViewContext ignores it.
ViewContext* GetStaticViewContext() { return &State().staticContext; }

int ContextKindOf(const ViewContext* context)
{
    return context == GetStaticViewContext() ? kContextKindStatic : kContextKindWindow;
}

std::uint16_t NextImageId()
{
    auto& s = State();
    // After 65535 the sum wraps to 0 and is raised to 1, which is stored; the call after that
    // gives 2.
    std::uint16_t id = static_cast<std::uint16_t>(s.idCounter + 1);
    if (id <= 1)
        id = static_cast<std::uint16_t>(id + 1);
    s.idCounter = id;
    return id;
}

void ImageIdCounterSet(std::uint16_t value) { State().idCounter = value; }

void CurrentDisplayFormat(std::int16_t* bits, std::int16_t* type)
{
    auto& s = State();
    ViewContext* context = s.current;
    if (s.contextCount > 0 && context && context->image) {
        const ImageRecord* image = context->image;
        std::int16_t depth = image->bitsPerPixel;
        // An image of 24 bits or more counts as 8 bits deep unless all three low mode bits are
        // set: mode 5 gives 8, mode 15 keeps the depth. The type reported stays the image's own.
        if (depth > 23 && (context->displayMode & kDisplayFullColourBits) != kDisplayFullColourBits)
            depth = 8;
        *bits = depth;
        *type = image->imageType;
        return;
    }
    *bits = kDefaultDisplayBits;
    *type = kImageTypeRgb;
}

// Overwrites the target's image id too, so a caller that needs the target's own id must save it
// first and put it back. Copying a record onto itself is skipped because memcpy does not allow
// overlap.
void CopyImageRecord(ImageRecord* target, const ImageRecord* source)
{
    if (target && source && target != source)
        std::memcpy(static_cast<void*>(target), source, sizeof(ImageRecord));
}

void ImageStorageSetHooks(const ImageStorageHooks& hooks) { State().storage = hooks; }

void ImageReleaseStorage(ImageRecord* record)
{
    if (!record)
        return;
    auto& s = State();
    if (s.storage.releaseBuffer) {
        // The extra buffer is stored under a key of its own, not under the image id.
        if (record->extraBufferPresent && record->extraBuffer.storeHandle != 0)
            s.storage.releaseBuffer(&record->extraBuffer, static_cast<std::uint16_t>(record->extraBufferKey));
        if (record->buffers[0].storeHandle != 0)
            s.storage.releaseBuffer(&record->buffers[0], record->imageId);
    }
    record->extraBufferPresent = 0;
    // Through the selection module, so the marquee timer's reference goes with the flag.
    SelectionDeactivate(record);
    SelectionFreeMask(record);
}

ImageRecord* CloneImageRecord(const ImageRecord* record)
{
    auto& s = State();
    // The release hook is demanded up front because the failure path below depends on it.
    if (!record || !s.storage.shareBuffer || !s.storage.releaseBuffer)
        return nullptr;
    ImageRecord* copy = CreateImageRecord();
    if (!copy)
        return nullptr;
    std::uint16_t id = copy->imageId;
    CopyImageRecord(copy, record);
    copy->imageId = id;
    // Nothing below belongs to the copy yet: failures must not free the source's.
    copy->sideBlock = 0;
    copy->mask = 0;
    copy->selectionActive = 0;
    copy->buffers[0].storeHandle = 0;
    copy->buffers[1].storeHandle = 0;
    // The saved copy the whiteout paints back stays the source's: a copy
    // that took it along would free it when it goes (a file written from a
    // converted copy).
    copy->extraBufferPresent = 0;
    copy->extraBuffer = ImageBuffer{};

    // Releases just what the copy has acquired so far, which works because its handles were zeroed
    // above. Storage goes first, as the buffers are part of the record.
    auto fail = [&]() -> ImageRecord* {
        if (copy->buffers[0].storeHandle != 0)
            s.storage.releaseBuffer(&copy->buffers[0], id);
        if (copy->buffers[1].storeHandle != 0)
            s.storage.releaseBuffer(&copy->buffers[1], id);
        FreeImageRecord(copy);
        return nullptr;
    };

    if (s.storage.shareBuffer(record->buffers[0], &copy->buffers[0], id, false) < 0)
        return fail();
    // A floating piece is shared with its mask plane and then merged, so the copy ends as a single
    // flat image while the source keeps its piece.
    if (record->currentPlane > kPlaneImage) {
        if (!s.storage.mergeFloating)
            return fail();
        if (s.storage.shareBuffer(record->buffers[1], &copy->buffers[1], id, true) < 0)
            return fail();
        if (s.storage.mergeFloating(copy) < 0)
            return fail();
    }
    if (record->sideBlock) {
        // Freeing a record frees its side block, so two records must not hold the same one.
        copy->sideBlock = DuplicateBlock(record->sideBlock, record->sideBlockSize);
        if (!copy->sideBlock)
            return fail();
    }
    return copy;
}

ImageRecord* CopyImageScaled(const ImageRecord* record, const ScaledCopyTarget* target, int oneBit)
{
    if (!record || record->currentPlane > kPlaneImage)
        return nullptr;
    // A record that is already 1-bit takes the ordinary path, even with oneBit set.
    const bool bitmap = oneBit == 1 && record->bitsPerPixel > 1;
    if (bitmap && !target)
        return nullptr;
    // Only the width is compared: at equal width the clone keeps the source's resolution, whatever
    // the target asks for. A bitmap conversion goes on even at equal width.
    if (!bitmap && (!target || target->width == record->width))
        return DuplicateImage(record);
    auto& s = State();
    if (record->width == 0 || target->width == 0 || !s.storage.releaseBuffer ||
        !(bitmap ? s.storage.convertToBitmap != nullptr : s.storage.scaleInto != nullptr))
        return nullptr;

    const double ratio = static_cast<double>(target->width) / record->width;
    // Fractions are cut off. A 1000 x 600 image for width 250 has ratio 0.25 and becomes 250 x
    // 150; one of 2000 x 3 for width 500 would have height 0 and is refused.
    const auto width = static_cast<std::uint16_t>(record->buffers[0].width * ratio);
    const auto height = static_cast<std::uint16_t>(record->buffers[0].height * ratio);
    if (width == 0 || height == 0)
        return nullptr;
    ImageRecord* copy = CreateImageRecord();
    if (!copy)
        return nullptr;
    const std::uint16_t id = copy->imageId;
    CopyImageRecord(copy, record);
    copy->imageId = id;
    // The byte copy brought the source's handles along; left in place, freeing the copy would free
    // what the source still uses.
    copy->sideBlock = 0;
    copy->mask = 0;
    copy->selectionActive = 0;
    copy->extraBufferPresent = 0;

    ImageBuffer& buffer = copy->buffers[0];
    buffer.storeHandle = 0;
    buffer.width = width;
    buffer.height = height;
    if (bitmap) {
        buffer.depth = 1;
        buffer.imageType = kImageTypeBitmap;
    }
    // Rounded up to whole bytes, from the depth set just above: 250 pixels take 750 bytes at 24
    // bits and 32 bytes at 1 bit.
    buffer.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t{width} * static_cast<std::uint16_t>(buffer.depth) + 7) / 8);
    buffer.resolutionX = buffer.resolutionY = static_cast<std::uint16_t>(target->resolution);
    buffer.x = buffer.y = 0;
    buffer.bounds = {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};

    Status status;
    if (bitmap) {
        const std::int16_t code = record->bitsPerPixel == 24 ? 7 : record->bitsPerPixel == 32 ? 15 : 1;
        status = s.storage.convertToBitmap(*record, &buffer, id, code);
    } else {
        // In steps of 1/256, cut off: 0.25 gives 64, and 0.3 gives 76.
        const auto scale = static_cast<std::int32_t>(ratio * 256);
        ProgressSinkBegin();
        status = s.storage.scaleInto(*record, &buffer, id, scale, scale);
        ProgressSinkEnd();
    }
    // A cancelled run answers with a positive value, so testing for negatives alone would pass off
    // a partial image as finished. Storage may or may not have been reserved by then, hence the
    // handle test.
    if (status < 0 || status == kProgressCancelAnswer) {
        if (buffer.storeHandle != 0)
            s.storage.releaseBuffer(&buffer, id);
        FreeImageRecord(copy);
        return nullptr;
    }
    copy->resolutionX = copy->resolutionY = target->resolution;
    copy->width = width;
    copy->height = height;
    // There are 1440 twips to the inch, so 250 pixels at 100 dots per inch give 3600. Without a
    // positive resolution the source's physical size stays, and the division by zero is avoided.
    if (target->resolution > 0) {
        copy->physicalWidth = static_cast<std::int16_t>(std::int32_t{width} * 1440 / target->resolution);
        copy->physicalHeight = static_cast<std::int16_t>(std::int32_t{height} * 1440 / target->resolution);
    }
    if (bitmap) {
        copy->bitsPerPixel = 1;
        copy->imageType = kImageTypeBitmap;
    }
    if (record->sideBlock) {
        copy->sideBlock = DuplicateBlock(record->sideBlock, record->sideBlockSize);
        if (!copy->sideBlock) {
            s.storage.releaseBuffer(&buffer, id);
            FreeImageRecord(copy);
            return nullptr;
        }
    }
    return copy;
}
