#pragma once
// The journal of an image: the operations applied to it with their
// parameters, in a doubly linked list, marked undone and redone alongside the
// store's versions, written to and read from project files, and replayed onto
// the same picture at another size. Positions are kept in journal units
// (kJournalUnits per width or height) so that a replay scales them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

class CFileStream;
struct ImageRecord;

constexpr std::int32_t kJournalUnits = 24576;
constexpr std::size_t kJournalEntryHeaderBytes = 16;
constexpr std::uint16_t kJournalUndoneBit = 0x8000;
// The progress text shown while a journal replays.
constexpr std::uint32_t kJournalReplayTextId = rid::str::kProgressProcessing;

enum JournalCategory : std::uint16_t {
    kJournalAdjust = 1,
    kJournalFilter = 2,
    kJournalTransform = 3,
    kJournalSelection = 4,
    kJournalFloatImage = 5,
    kJournalBrush = 6,
    kJournalCleanup = 7,
    kJournalFill = 8,
    kJournalClipboard = 9,
    kJournalRightAngle = 10,
    kJournalModeConvert = 11,  // image type and mode conversions
};

// Journal statuses.
constexpr Status kJournalStatusNoMemory = -1;
constexpr Status kJournalStatusReadFailed = -2;
constexpr Status kJournalStatusWriteFailed = -3;

// Replay answers.
constexpr int kJournalReplayOk = 0;
constexpr int kJournalReplayStopped = 1;

struct JournalEntry {
    JournalEntry* previous;
    JournalEntry* next;
    std::int16_t parameter;
    std::uint16_t category;  // bit 15: undone
    std::uint16_t subOperation;
    std::uint16_t length;  // payload bytes
    BlockHandle block;     // the block holding this entry and its payload
    // Undone and redone together with the entry before it: both belong to one
    // version of the image. Kept in memory only; a file keeps the undone bits.
    bool joined = false;

    std::byte* Payload() { return reinterpret_cast<std::byte*>(this + 1); }
    const std::byte* Payload() const { return reinterpret_cast<const std::byte*>(this + 1); }
    bool IsUndone() const { return (category & kJournalUndoneBit) != 0; }
};

// Why a replay stopped, for the caller that reports it.
struct JournalReplayFailure {
    int entryIndex = -1;          // 0-based; -1 when nothing failed
    Status status = kStatusOk;    // the entry's status, or kStatusCancelled
    std::uint16_t category = 0;   // of the failed entry
    std::uint16_t subOperation = 0;
    bool neverReplays = false;    // the entry is of a kind that cannot replay
};

class Journal {
public:
    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Recording on, no entries, no image; the mark is kept.
    void Init();
    // Builds the journal from a stream positioned at count entries.
    Status ReadEntries(CFileStream& file, std::int16_t count);
    // Replaces the entries by copies of other's, in order.
    Status CopyFrom(const Journal& other);
    void DeleteAll();

    void SetImage(ImageRecord* record);
    ImageRecord* GetImage() const { return image_; }

    Status GetStatus() const { return status_; }
    std::int16_t Count() const { return count_; }
    bool IsRecording() const { return recording_ != 0; }
    void StopRecording() { recording_ = 0; }
    void Rewind() { current_ = first_; }

    // Appends an entry while recording (and counts it); 0 while not recording.
    Status Record(std::int16_t parameter, std::uint16_t category, std::uint16_t subOperation,
                  std::span<const std::byte> payload);
    // Links a new entry after the current one; the count is not changed.
    Status Append(std::int16_t parameter, std::uint16_t category, std::uint16_t subOperation,
                  std::span<const std::byte> payload);

    // Mark the last entry that is not undone as undone (with the entries
    // joined to it), or the first undone one after it as done again.
    void Undo();
    void Redo();
    // The current entry joins the one before it: one Undo or Redo takes both.
    void JoinCurrent();
    void SetMark() { mark_ = current_; }
    void DeleteAfterMark();
    // Deletes from the entry to the end of the list.
    void DeleteRange(JournalEntry* from);

    // Every entry as its 16-byte header and its payload; -3 on a short write.
    Status WriteEntries(CFileStream& file) const;

    // Replays every entry; kJournalReplayOk, or kJournalReplayStopped when an
    // entry failed or the user cancelled (LastReplayFailure tells which).
    int Replay();
    Status ReplayEntry();
    const JournalReplayFailure& LastReplayFailure() const { return failure_; }

    JournalEntry* First() const { return first_; }
    JournalEntry* Last() const { return last_; }
    JournalEntry* Current() const { return current_; }
    JournalEntry* Mark() const { return mark_; }

    // "Journal::" + category name + sub-operation name.
    static std::string EntryName(std::uint16_t category, std::uint16_t subOperation);

    // Width and height of the journal's image, 0 without one.
    std::int32_t ImageWidth() const;
    std::int32_t ImageHeight() const;

private:
    // Links an entry after the current one (first when there is none) and makes it current.
    void Link(JournalEntry* entry);

    Status status_ = kStatusOk;
    std::int16_t count_ = 0;
    JournalEntry* first_ = nullptr;
    JournalEntry* last_ = nullptr;
    JournalEntry* current_ = nullptr;
    JournalEntry* mark_ = nullptr;
    ImageRecord* image_ = nullptr;
    std::int32_t recording_ = 1;
    JournalReplayFailure failure_{};
};

// ---- units and scaling -------------------------------------------------------
// A zero size (a journal without image) converts to 0 rather than divide by it.
std::int32_t JournalToUnits(std::int32_t value, std::int32_t size);
std::int32_t JournalFromUnits(std::int32_t value, std::int32_t size);
void JournalPointToUnits(const Journal& journal, Point16* point);
void JournalPointFromUnits(const Journal& journal, Point16* point);
void JournalRectToUnits(const Journal& journal, Rect16* rect);
void JournalRectFromUnits(const Journal& journal, Rect16* rect);
struct JournalPoint32 {
    std::int32_t x;
    std::int32_t y;
};
struct JournalRect32 {
    std::int32_t left, top, right, bottom;
};
void JournalPoint32ToUnits(const Journal& journal, JournalPoint32* point);
void JournalPoint32FromUnits(const Journal& journal, JournalPoint32* point);
void JournalRect32ToUnits(const Journal& journal, JournalRect32* rect);
void JournalRect32FromUnits(const Journal& journal, JournalRect32* rect);
// A stored size scaled to the journal's image.
std::int32_t JournalScaleBrush(const Journal& journal, std::int32_t value, std::int32_t factor);
// The same for an image of the given size.
std::int32_t JournalScaleBrushForSize(std::int32_t width, std::int32_t height, std::int32_t value,
                                      std::int32_t factor);

// Hooks the view and the file writers call; they do nothing.
void JournalHookBand();
void JournalHookCommand();
void JournalHookMouse();
void JournalHookViewCommand();
int JournalHookFormat();
