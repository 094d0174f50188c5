#pragma once
// The writer dispatcher: chooses the five writer callbacks of the record's
// format code, prepares the context and the output palette, runs Start, feeds
// every component's rows band by band from the store through the scaled copy,
// and ends with Finish. Also the memory stream, a byte sink and source over a
// movable block that a format's byte I/O uses in place of a file (the
// clipboard's packed bitmaps).
//
// One write at a time, never inside a read: the writer's slots, the context,
// the output palette and the memory stream are module state.

#include <array>
#include <cstdint>

#include "document/image_record.h"
#include "formats/reader_dispatch.h"
#include "platform/memory_block.h"
#include "platform/status.h"
#include "core/print_options.h"

// Option flags the dispatcher reads.
constexpr std::uint32_t kWriteFlagReduceMask = 0x1C00;      // 0x400, 0x800, 0x1000: reduce to a palette
constexpr std::uint32_t kWriteFlagFlattenMask = 0x20000000; // pixels carry their mask byte, flattened
constexpr std::uint32_t kWriteFlattenConversion = 0x80000;  // added to a conversion word for it
constexpr std::uint32_t kWriteFlagBinaryData = 0x01;        // EPS and DCS: binary, not hex

// Output kinds of the print option record while EPS or DCS is written.
constexpr std::int32_t kPrintKindEps = 1;
constexpr std::int32_t kPrintKindDcs = 9;

// Registers the writer of a format that has one (0, 2, 3, 4, 6, 7, 9, 11, 12,
// 25, 26); the callbacks are Start (open), Begin, Rows, End and Finish
// (close). False for any other code or a missing callback.
bool FormatRegisterWriter(std::int16_t code, const FormatCallbacks& callbacks);

// True when a writer of this program is registered for the code.
bool FormatHasWriter(std::int16_t code);

// Writes the record's image in its format code with its option flags to its
// file (RecordSetFile). mode: 0, write the image as it is (no other mode is
// defined). settings: the print option record EPS and DCS prepare; null takes
// the program's own. Codes 14..17 and 19 become 4 in the record. 0 or a
// status: -7001 for a code that names no format and while a read or another
// write is open (nothing is run), -6015 for a code whose writer is not part
// of this program, and for DCS below 24 bits (it would have no plates).
Status ImageWriterDispatch(ImageRecord* record, std::int16_t mode, PrintOptionRecord* settings);

// The same, for a DCS set: the four plate files (cyan, magenta, yellow,
// black) beside the record's file, which is the set's master.
Status ImageWriterDispatchWithPlates(ImageRecord* record, std::int16_t mode, PrintOptionRecord* settings,
                                     const std::array<CFileStream*, 4>& plates);

// True while a write is open.
bool FormatWriteIsOpen();

// Tests: forget the registrations and any open write.
void FormatWriterResetForTests();

// ---- the memory stream ----

// Makes the block (size bytes used of it) the stream, locked, position 0.
// A stream already open is closed first (its block is not freed). False when
// the block cannot be locked or is smaller than size.
bool MemSinkOpen(BlockHandle block, std::uint32_t size);
// Unlocks the block and answers its handle, which may differ from the one
// opened when the block grew; the caller owns it. 0 when none is open.
BlockHandle MemSinkClose();
// The bytes the stream holds (its size, which grows with writes and seeks).
std::uint32_t MemSinkSize();
// The first argument stands where a file stands in the file routines.
// Bytes read: fewer at the end, 0 past it or with no stream.
std::int32_t MemSinkRead(void* placeholder, void* buffer, std::uint32_t count);
// The count, or -1 when the block cannot grow (the stream keeps its block).
std::int32_t MemSinkWrite(void* placeholder, const void* data, std::uint32_t count);
// origin 0 start, 1 current, 2 end: the new position, or -1 when the block
// cannot grow or the position would be negative or pass 2 GB.
std::int32_t MemSinkSeek(void* placeholder, std::int32_t offset, int origin);
// True while a stream is open.
bool MemSinkIsOpen();

// Tests: close any stream without freeing its block.
void MemSinkResetForTests();
