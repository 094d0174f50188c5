/*
 * Keeps an image's operations as a doubly linked list of entries and edits, stores and replays
 * that list. New entries go in after current_, and Undo and Redo flip a bit in an entry's category
 * instead of removing it, starting their search from current_. Reading and writing move the list
 * through a byte stream whose entry count the caller keeps. Replay walks the list with current_
 * and passes each entry to ReplayOperation with recording switched off. The free functions at the
 * end convert positions between pixels and journal units and scale brush sizes, using the size of
 * the attached image.
 */
#include "document/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "document/image_record.h"
#include "document/operation_layer.h"
#include "platform/sinks.h"
#include "store/file_stream.h"
#include "platform/no_memory.h"

namespace {

// Brush sizes are entered for an image whose smaller side gave this scale.
constexpr std::int32_t kBrushScaleSmall = 128;
constexpr std::int32_t kBrushScaleLarge = 1024;
constexpr std::int32_t kBrushSmallSide = 256;
// The scale is continuous at both limits: a side of 256 halves to 128, and 2049 halves to 1024,
// the fixed values used outside the range.
constexpr std::int32_t kBrushLargeSide = 2050;
// Half the divisor, so the integer division rounds to nearest for values that are not negative.
constexpr std::int64_t kBrushRound = 51200;
constexpr std::int64_t kBrushDivisor = 102400;
constexpr Status kEngineCancelAnswer = 27;

struct CategoryNames {
    const char* name;
    std::span<const char* const> subOperations;  // index 0 is sub-operation 1
};

constexpr std::array<const char*, 13> kFilterNames = {
    "::MTF", "::Sobel", "::Emboss", "::Mosaic", "::AddNoise", "::Quake",
    "::ZigZag", "::Antique", "::GaussainBlur", "::Unsharp", "::SolidFill", "::Variation",
    "::Sharpen"};
constexpr std::array<const char*, 4> kTransformNames = {"::FlipHorz", "::FlipVert",
                                                        "::Rotate/Resize/Tilt", "::Crop"};
constexpr std::array<const char*, 11> kSelectionNames = {
    "::All", "::None", "::Invert", "::Cancel", "::Rectangle", "::Ellipse",
    "::Polygon", "::Lasso", "::Wand", "::Shrink", "::Feather"};
constexpr std::array<const char*, 8> kFloatNames = {"::Cut", "::Copy", "::Place", "::Move",
                                                    "::Delete", "::Place/Cancel",
                                                    "::Place/Select", "::Controls"};
// Sub-operations 9 and 15 have no name of their own.
constexpr std::array<const char*, 15> kBrushNames = {
    "::Eraser", "::Air",    "::Lighten", "::Stamp",        "::EyeDropper",
    "::Pencil", "::Paint",  "::Darken",  nullptr,          "::Smudge",
    "::Clone",  "::MagicEraser", "::Filter", "::Highlight", nullptr};
constexpr std::array<const char*, 3> kCleanupNames = {"::RedEye", "::Dust", "::Moire"};
constexpr std::array<const char*, 2> kFillNames = {"::Bucket", "::Fountain"};
constexpr std::array<const char*, 2> kClipboardNames = {"::Copy", "::Paste"};
constexpr std::array<const char*, 5> kRightAngleNames = {"::MirrorHorz", "::MirrorVert",
                                                         "::Rotate090", "::Rotate180",
                                                         "::Rotate270"};

// Indexed by category number minus one, so the order must follow JournalCategory. Categories 3 and
// 10 share the name "Transform" and differ in their sub-operation tables.
const std::array<CategoryNames, 10> kCategories = {{
    {"Adjust", {}},
    {"Filter", kFilterNames},
    {"Transform", kTransformNames},
    {"Selection", kSelectionNames},
    {"FloatImage", kFloatNames},
    {"Brush", kBrushNames},
    {"Cleanup", kCleanupNames},
    {"Fill", kFillNames},
    {"Clipboard", kClipboardNames},
    {"Transform", kRightAngleNames},
}};

// Built from single bytes, so the result depends neither on the host's byte order nor on the
// alignment of p.
std::uint16_t ReadLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void WriteLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An unlinked entry with room for length payload bytes, filled from payload
// when one is given.
JournalEntry* NewEntry(std::int16_t parameter, std::uint16_t category, std::uint16_t subOperation,
                       std::size_t length, std::span<const std::byte> payload)
{
    // The length is kept in 16 bits in memory and in the file; 65536 would be stored as 0.
    if (length > 0xFFFF)
        return nullptr;
    // Header and payload share one block, because Payload() is the address just past the entry.
    BlockHandle block = BlockAlloc(sizeof(JournalEntry) + length);
    if (!block)
        return nullptr;
    // The block stays locked for the entry's whole life, since the list holds raw pointers into
    // it. FreeEntry unlocks it.
    void* memory = BlockLock(block);
    if (!memory) {
        BlockFree(block);
        return nullptr;
    }
    // Both links start null and Link relies on that to recognise the ends of the list.
    auto* entry = new (memory) JournalEntry{nullptr, nullptr, parameter, category, subOperation,
                                            static_cast<std::uint16_t>(length), block};
    // The payload may be empty while length is not: ReadEntries reserves the room this way and
    // reads the bytes straight into it. A payload that is given must not be longer than length.
    if (!payload.empty())
        std::memcpy(entry->Payload(), payload.data(), payload.size());
    return entry;
}

void FreeEntry(JournalEntry* entry)
{
    // The handle lives inside the block it names, so it is copied out before the entry is
    // destroyed.
    BlockHandle block = entry->block;
    entry->~JournalEntry();
    BlockUnlock(block);
    BlockFree(block);
}

}  // namespace

Journal::Journal() { Init(); }

Journal::~Journal() { DeleteAll(); }

// Forgets the entries without freeing them, so a journal that holds any needs DeleteAll first, as
// in ReadEntries.
void Journal::Init()
{
    recording_ = 1;
    count_ = 0;
    first_ = last_ = current_ = nullptr;
    image_ = nullptr;
}

// The image, the recording flag and the last status survive this call.
void Journal::DeleteAll()
{
    JournalEntry* entry = first_;
    while (entry) {
        JournalEntry* next = entry->next;
        FreeEntry(entry);
        entry = next;
    }
    first_ = last_ = current_ = mark_ = nullptr;
    count_ = 0;
}

// Links both ways: the record also learns its journal. With null, the width and height read as 0
// and unit conversions give 0.
void Journal::SetImage(ImageRecord* record)
{
    image_ = record;
    if (record)
        record->journal = this;
}

std::int32_t Journal::ImageWidth() const { return image_ ? image_->width : 0; }
std::int32_t Journal::ImageHeight() const { return image_ ? image_->height : 0; }

Status Journal::Append(std::int16_t parameter, std::uint16_t category, std::uint16_t subOperation,
                       std::span<const std::byte> payload)
{
    // The entry is complete before it is linked, so running out of memory leaves the list as it
    // was.
    JournalEntry* entry = NewEntry(parameter, category, subOperation, payload.size(), payload);
    if (!entry)
        return kJournalStatusNoMemory;
    Link(entry);
    return kStatusOk;
}

// Entries behind the current one are kept, not cut off: with A, B, C and A current, linking D
// gives A, D, B, C and makes D current. Without a current entry the new one goes to the front.
void Journal::Link(JournalEntry* entry)
{
    if (current_) {
        entry->previous = current_;
        entry->next = current_->next;
        if (current_->next)
            current_->next->previous = entry;
        current_->next = entry;
    } else {
        entry->next = first_;
        if (first_)
            first_->previous = entry;
    }
    // These two tests cover the ends of the list; in an empty list both hold and the entry becomes
    // first and last.
    if (!entry->previous)
        first_ = entry;
    if (!entry->next)
        last_ = entry;
    current_ = entry;
}

Status Journal::Record(std::int16_t parameter, std::uint16_t category, std::uint16_t subOperation,
                       std::span<const std::byte> payload)
{
    // Reported as success, so operations run by ReplayEntry can call this without adding entries
    // to the list being replayed.
    if (!recording_)
        return kStatusOk;
    Status status = Append(parameter, category, subOperation, payload);
    if (status == kStatusOk)
        ++count_;
    return status;
}

void Journal::Undo()
{
    if (!recording_)
        return;
    // current_ itself does not move on an undo, so entries already undone have to be skipped on
    // the way back.
    JournalEntry* entry = current_;
    while (entry && entry->IsUndone())
        entry = entry->previous;
    // The joined test comes after the marking, so the entry that starts a group is marked too.
    // With A, B and C joined to B, one Undo marks C and B, and the next marks A.
    for (; entry; entry = entry->previous) {
        entry->category = static_cast<std::uint16_t>(entry->category | kJournalUndoneBit);
        if (!entry->joined)
            break;
    }
}

void Journal::JoinCurrent()
{
    // The first entry has nothing to join, so its flag stays false and a group cannot reach past
    // the start of the list.
    if (current_ && current_->previous)
        current_->joined = true;
}

void Journal::Redo()
{
    if (!recording_)
        return;
    // The same walk as in Undo; the entry to redo is the one right after the last entry still in
    // effect.
    JournalEntry* entry = current_;
    while (entry && entry->IsUndone())
        entry = entry->previous;
    // No entry in effect means everything up to current_ is undone, so redoing starts at the head
    // of the list.
    JournalEntry* redone = entry ? entry->next : (first_ && first_->IsUndone() ? first_ : nullptr);
    if (!redone)
        return;
    redone->category = static_cast<std::uint16_t>(redone->category & ~kJournalUndoneBit);
    // Clears the bit on the rest of the group, stopping at the first entry that is not joined.
    // This mirrors Undo: A, then B and C together.
    for (redone = redone->next; redone && redone->joined; redone = redone->next)
        redone->category = static_cast<std::uint16_t>(redone->category & ~kJournalUndoneBit);
}

void Journal::DeleteAfterMark()
{
    // No mark counts as a mark before the first entry, so the whole list goes. With the mark on
    // the last entry nothing is deleted.
    if (!mark_) {
        DeleteRange(first_);
        return;
    }
    if (mark_->next)
        DeleteRange(mark_->next);
}

void Journal::DeleteRange(JournalEntry* from)
{
    if (!from)
        return;
    // The list is cut before anything is freed, so first_ and last_ do not point into the deleted
    // part.
    JournalEntry* before = from->previous;
    if (before)
        before->next = nullptr;
    else
        first_ = nullptr;
    last_ = before;
    bool currentGone = false;
    for (JournalEntry* entry = from; entry;) {
        JournalEntry* next = entry->next;
        if (entry == current_)
            currentGone = true;
        // A mark inside the range is dropped, after which DeleteAfterMark would clear the whole
        // list until SetMark is called again.
        if (entry == mark_)
            mark_ = nullptr;
        FreeEntry(entry);
        // Append does not count its entries, so the list can be longer than count_; the test keeps
        // the count from going negative.
        if (count_ > 0)
            --count_;
        entry = next;
    }
    // last_ already names the entry before the range, or null if everything went, so the next
    // entry is linked at the new end.
    if (currentGone)
        current_ = last_;
}

Status Journal::ReadEntries(CFileStream& file, std::int16_t count)
{
    // Freeing must precede Init, which just nulls the pointers. Init also detaches the image and
    // turns recording on, so SetImage has to follow a read.
    DeleteAll();
    Init();
    mark_ = nullptr;
    status_ = kJournalStatusNoMemory;
    if (count < 0) {
        status_ = kJournalStatusReadFailed;
        return status_;
    }
    count_ = count;
    std::int16_t read = 0;
    while (read < count) {
        std::uint8_t header[kJournalEntryHeaderBytes];
        if (file.Read(header, sizeof header) != sizeof header) {
            status_ = kJournalStatusReadFailed;
            break;
        }
        // Bytes 0 to 7 hold the link fields and are skipped. The category is taken with its undone
        // bit, while joined starts false for entries from a file.
        auto parameter = static_cast<std::int16_t>(ReadLe16(header + 8));
        std::uint16_t category = ReadLe16(header + 10);
        std::uint16_t subOperation = ReadLe16(header + 12);
        std::uint16_t length = ReadLe16(header + 14);
        JournalEntry* entry = NewEntry(parameter, category, subOperation, length, {});
        if (!entry) {
            status_ = kJournalStatusNoMemory;
            break;
        }
        // Linked only once every byte of its payload has arrived.
        if (length != 0 && file.Read(entry->Payload(), length) != length) {
            FreeEntry(entry);
            status_ = kJournalStatusReadFailed;
            break;
        }
        Link(entry);
        ++read;
    }
    // After a failure the entries read so far stay in the list; the caller decides whether to keep
    // them.
    if (read == count)
        status_ = kStatusOk;
    else
        count_ = read;  // keep the count true to the list even when the caller keeps it
    return status_;
}

Status Journal::CopyFrom(const Journal& other)
{
    // This also clears current_, so the copies are appended from the front in the original order.
    // The other journal must be a different object, since this one's entries are freed first.
    DeleteAll();
    for (const JournalEntry* entry = other.first_; entry; entry = entry->next) {
        Status s = Append(entry->parameter, entry->category, entry->subOperation,
                          {entry->Payload(), entry->length});
        if (s != kStatusOk) {
            status_ = kJournalStatusNoMemory;
            return s;
        }
        // Append has just made the copy current, so this sets the flag on the copy. The undone bit
        // travels inside category.
        current_->joined = entry->joined;
        ++count_;
    }
    // Takes over the source's own count, which can differ from the number of entries if some were
    // added with Append.
    count_ = other.count_;
    return kStatusOk;
}

// Undone entries are written too, with their bit set. The number of entries is not written here,
// yet ReadEntries needs it.
Status Journal::WriteEntries(CFileStream& file) const
{
    for (const JournalEntry* entry = first_; entry; entry = entry->next) {
        std::uint8_t header[kJournalEntryHeaderBytes] = {};
        // The link fields mean nothing in a file and every reader ignores
        // them; zeros keep the file independent of where entries lay in memory.
        WriteLe32(header + 0, 0);
        WriteLe32(header + 4, 0);
        WriteLe16(header + 8, static_cast<std::uint16_t>(entry->parameter));
        WriteLe16(header + 10, entry->category);
        WriteLe16(header + 12, entry->subOperation);
        WriteLe16(header + 14, entry->length);
        if (file.Write(header, sizeof header) != sizeof header)
            return kJournalStatusWriteFailed;
        if (entry->length != 0 && file.Write(entry->Payload(), entry->length) != entry->length)
            return kJournalStatusWriteFailed;
    }
    return kStatusOk;
}

Status Journal::ReplayEntry()
{
    if (!image_ || !current_)
        return kStatusOk;
    // The earlier value is restored instead of 1, so a journal stopped with StopRecording stays
    // stopped after a replay.
    std::int32_t saved = recording_;
    recording_ = 0;
    std::span<const std::byte> payload;
    if (current_->length != 0)
        payload = {current_->Payload(), current_->length};
    const Status status = CatchNoMemory(ReplayOperation, image_, current_->parameter, current_->category,
                                        current_->subOperation, payload);
    recording_ = saved;
    return status;
}

int Journal::Replay()
{
    failure_ = {};
    if (!first_)
        return kJournalReplayOk;
    int total = 0;
    for (JournalEntry* e = first_; e; e = e->next)
        ++total;
    current_ = first_;
    ProgressSinkBegin();
    StatusShowId(kJournalReplayTextId);
    int answer = kJournalReplayOk;
    int index = 0;
    for (JournalEntry* entry = first_; entry; entry = entry->next, ++index) {
        // ReplayEntry takes no argument and works on current_, so this must be set before the
        // call.
        current_ = entry;
        // Shows the share finished before this entry: four entries report 0, 25, 50 and 75.
        ProgressSinkStep(index * 100 / total);
        Status status = ReplayEntry();
        // Asked after the entry has run, so a cancel can stop the replay at an entry that
        // succeeded. A real error keeps its own status even if the user also cancelled.
        bool cancelled = ProgressSinkCancelRequested();
        if (status != kStatusOk || cancelled) {
            failure_.entryIndex = index;
            // The pixel engines answer a cancel in the progress box as 27.
            failure_.status = (status == kStatusOk || status == kEngineCancelAnswer) ? kStatusCancelled
                                                                                     : status;
            failure_.category = entry->category;
            failure_.subOperation = entry->subOperation;
            failure_.neverReplays = failure_.status != kStatusCancelled &&
                                    !ReplayEntryCanReplay(entry->category, entry->subOperation);
            answer = kJournalReplayStopped;
            break;
        }
    }
    // Done after a stop as well, so that later recording appends at the end and not in the middle.
    current_ = last_;
    StatusClear();
    ProgressSinkEnd();
    return answer;
}

std::string Journal::EntryName(std::uint16_t category, std::uint16_t subOperation)
{
    std::string name = "Journal::";
    // Undone entries get the same name: category 0x8002 with sub-operation 2 gives
    // "Journal::Filter::Sobel". A category without a row, such as 11, gives just "Journal::".
    std::uint16_t c = static_cast<std::uint16_t>(category & ~kJournalUndoneBit);
    if (c < 1 || c > kCategories.size())
        return name;
    const CategoryNames& names = kCategories[c - 1];
    name += names.name;
    // Sub-operations count from 1. One that is out of range or has a null name leaves the category
    // alone, as in "Journal::Brush" for 9.
    if (subOperation >= 1 && subOperation <= names.subOperations.size() &&
        names.subOperations[subOperation - 1])
        name += names.subOperations[subOperation - 1];
    return name;
}

// ---- units ---------------------------------------------------------------------

std::int32_t JournalToUnits(std::int32_t value, std::int32_t size)
{
    if (size == 0)
        return 0;
    // Widened first, because a value above 87381 times 24576 no longer fits in 32 bits.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(value) * kJournalUnits / size);
}

// The inverse of the truncation above: the magnitude rounds up. Truncating
// both ways would move a position by a pixel wherever the size does not
// divide the units (row 8 of 30 is stored as 6553 and came back as row 7),
// so a replay at the recorded size would not give back the picture.
std::int32_t JournalFromUnits(std::int32_t value, std::int32_t size)
{
    const std::int64_t p = static_cast<std::int64_t>(value) * size;
    // Works on the magnitude so negative positions round away from zero as well. For 6553 at size
    // 30, 196590 + 24575 divided by 24576 gives 8 again. The round trip is exact for sizes up to
    // 24576. A size of 0 gives 0 without a test, as the divisor is constant.
    const std::int64_t magnitude = ((p < 0 ? -p : p) + kJournalUnits - 1) / kJournalUnits;
    return static_cast<std::int32_t>(p < 0 ? -magnitude : magnitude);
}

namespace {
// Keeps 16 bits. The far edge of the image is 24576 units, so positions up to about a third beyond
// it still fit.
std::int16_t To16(std::int32_t v) { return static_cast<std::int16_t>(v); }
}  // namespace

// Converts in place, x by the width and y by the height, so calling it twice on one point scales
// it twice.
void JournalPointToUnits(const Journal& journal, Point16* point)
{
    point->x = To16(JournalToUnits(point->x, journal.ImageWidth()));
    point->y = To16(JournalToUnits(point->y, journal.ImageHeight()));
}

void JournalPointFromUnits(const Journal& journal, Point16* point)
{
    point->x = To16(JournalFromUnits(point->x, journal.ImageWidth()));
    point->y = To16(JournalFromUnits(point->y, journal.ImageHeight()));
}

void JournalRectToUnits(const Journal& journal, Rect16* rect)
{
    std::int32_t w = journal.ImageWidth(), h = journal.ImageHeight();
    rect->left = To16(JournalToUnits(rect->left, w));
    rect->right = To16(JournalToUnits(rect->right, w));
    rect->top = To16(JournalToUnits(rect->top, h));
    rect->bottom = To16(JournalToUnits(rect->bottom, h));
}

void JournalRectFromUnits(const Journal& journal, Rect16* rect)
{
    std::int32_t w = journal.ImageWidth(), h = journal.ImageHeight();
    rect->left = To16(JournalFromUnits(rect->left, w));
    rect->right = To16(JournalFromUnits(rect->right, w));
    rect->top = To16(JournalFromUnits(rect->top, h));
    rect->bottom = To16(JournalFromUnits(rect->bottom, h));
}

// The 32-bit forms store the result without narrowing, for coordinates that may not fit a Point16
// or Rect16.
void JournalPoint32ToUnits(const Journal& journal, JournalPoint32* point)
{
    point->x = JournalToUnits(point->x, journal.ImageWidth());
    point->y = JournalToUnits(point->y, journal.ImageHeight());
}

void JournalPoint32FromUnits(const Journal& journal, JournalPoint32* point)
{
    point->x = JournalFromUnits(point->x, journal.ImageWidth());
    point->y = JournalFromUnits(point->y, journal.ImageHeight());
}

void JournalRect32ToUnits(const Journal& journal, JournalRect32* rect)
{
    std::int32_t w = journal.ImageWidth(), h = journal.ImageHeight();
    rect->left = JournalToUnits(rect->left, w);
    rect->right = JournalToUnits(rect->right, w);
    rect->top = JournalToUnits(rect->top, h);
    rect->bottom = JournalToUnits(rect->bottom, h);
}

void JournalRect32FromUnits(const Journal& journal, JournalRect32* rect)
{
    std::int32_t w = journal.ImageWidth(), h = journal.ImageHeight();
    rect->left = JournalFromUnits(rect->left, w);
    rect->right = JournalFromUnits(rect->right, w);
    rect->top = JournalFromUnits(rect->top, h);
    rect->bottom = JournalFromUnits(rect->bottom, h);
}

std::int32_t JournalScaleBrush(const Journal& journal, std::int32_t value, std::int32_t factor)
{
    return JournalScaleBrushForSize(journal.ImageWidth(), journal.ImageHeight(), value, factor);
}

// Computes factor * s * value / 102400, with s taken from the smaller side. For 1000 by 800, s is
// 400; value 50 with factor 100 gives 2000000 / 102400 = 19.5, rounded to 20. Without an image
// both sides are 0 and s is 128.
std::int32_t JournalScaleBrushForSize(std::int32_t width, std::int32_t height, std::int32_t value,
                                      std::int32_t factor)
{
    std::int32_t m = std::min(width, height);
    std::int32_t s = m < kBrushSmallSide ? kBrushScaleSmall
                     : m < kBrushLargeSide ? m / 2
                                           : kBrushScaleLarge;
    std::int64_t scaled = (static_cast<std::int64_t>(factor) * s * value + kBrushRound) / kBrushDivisor;
    return static_cast<std::int32_t>(scaled);
}

void JournalHookBand() {}
void JournalHookCommand() {}
void JournalHookMouse() {}
void JournalHookViewCommand() {}
int JournalHookFormat() { return 0; }
