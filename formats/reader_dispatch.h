#pragma once
// The reader dispatcher: installs the five callbacks of a format's reader,
// runs its Open, and moves the rows it delivers into a new image of the store
// band by band. Every caller reads a file through the two-step front door:
// ImgBufCreateForImage, then (only when that answered 0) ImgBufFinishImage.
//
// One read or write at a time through the dispatcher: its callback slots and
// context are module state. A format keeps the working state of each open
// file in that file's context (FormatCodecState), so that a format's
// callbacks can serve several contexts at once.
//
// The file a reader reads is the CFileStream whose address the caller puts in
// the image record's file handle (RecordSetFile); a memory stream serves the
// same way as a disk file.

#include <cstdint>
#include <new>
#include <string>

#include "document/image_record.h"
#include "formats/format_codes.h"
#include "platform/memory_block.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "core/print_options.h"

class CFileStream;
struct JpegCodec;
struct TmmRegionDesc;

constexpr int kFormatMaxComponents = 6;
constexpr std::uint16_t kFormatMaxSide = 32767;
// A resolution a reader leaves at 0 becomes this.
constexpr std::uint16_t kFormatDefaultResolution = 72;
constexpr std::int32_t kFormatTwipsPerInch = 1440;

// Byte budgets of one band: below 24 bits, at 32 bits, at 24 bits (and above).
constexpr std::uint32_t kBandBudgetNarrow = 4096;
constexpr std::uint32_t kBandBudget32 = 16384;
constexpr std::uint32_t kBandBudgetWide = 24576;
constexpr std::int16_t kBandMaxRows = 64;

// Channel-word bits.
constexpr std::int16_t kChannelMaskPlane = 0x80;

// What a failed read answers to its caller, which tells the user once: a
// file that ends early or is damaged answers kFormatDataEnds, a form of the
// format that the reader does not read answers kStatusUnsupported after
// FormatRefuseForm has named the form.

// Offsets the JPEG layer keeps while it reads JPEG data inside a TIFF file.
struct JpegTiffOffsets {
    std::uint32_t quantTables[3];
    std::uint32_t dcTables[3];
    std::uint32_t acTables[3];
    std::uint32_t streamOffset;
    std::uint32_t streamLength;
    std::uint32_t dataOffset;
    std::uint32_t dataLength;
};

// The working state a format keeps for one open file, read or written: made
// by the format's Open, freed by its Close (and by the dispatcher when it
// frees a context that still holds one).
struct FormatCodecState {
    virtual ~FormatCodecState() = default;
};

// One read or write: what the dispatchers and a format's callbacks share.
struct FormatContext {
    CFileStream* file;
    CFileStream* plates[4];  // DCS plate files, writers only
    ImageBuffer geometry;    // the whole image, filled by Open
    std::uint32_t optionFlags;
    PrintOptionRecord printOptions;  // writers of EPS and DCS only
    std::int16_t componentCount;     // 1..6
    ImageBuffer components[kFormatMaxComponents];
    std::int16_t channelWords[kFormatMaxComponents];
    std::uint32_t conversionWords[kFormatMaxComponents];
    std::int16_t component;
    std::uint8_t* rowPointer;
    std::int16_t firstRow;
    std::int16_t rowCount;  // before Begin: the planned band height
    ImageRecord* record;    // null when a probe runs Open on a context of its own
    JpegTiffOffsets jpeg;
    std::uint8_t* memoryOutput;
    std::uint32_t decoderOption;
    FormatCodecState* codec;  // the format's state of this file, or null
    // The JPEG codec of this read or write, owned by the JPEG callbacks; kept
    // apart from codec, which the TIFF writer holds while JPEG in TIFF is coded.
    JpegCodec* jpegCodec;
    // A reduced read (ImgBufCreateReduced): the longer side it wants at
    // least; 0 for a whole read. A reader that can decode its picture
    // smaller by itself may, its Open then describing the smaller picture
    // (whose longer side stays at least this); the read loop reduces the rest.
    std::uint16_t reduceSide;
};

// Frees the context's codec state, if any.
void FormatCodecFree(FormatContext* c);
// A new state of the format's own type in the context, any older one freed
// first; null when memory is short.
template <class T>
T* FormatCodecNew(FormatContext* c)
{
    FormatCodecFree(c);
    T* state = new (std::nothrow) T;
    c->codec = state;
    return state;
}
// The context's state as the format's own type (the format made it), or null.
template <class T>
T* FormatCodecOf(FormatContext* c)
{
    return c ? static_cast<T*>(c->codec) : nullptr;
}

using FormatCallback = Status (*)(FormatContext* context);

// The five reader callbacks of a format.
struct FormatCallbacks {
    FormatCallback open = nullptr;   // reads the header, fills geometry and components
    FormatCallback begin = nullptr;  // once per component, before its first band
    FormatCallback rows = nullptr;   // rowCount rows from firstRow into rowPointer
    FormatCallback end = nullptr;    // once per component, also after a failure
    FormatCallback close = nullptr;  // once per read whose Open succeeded
};

// Names the form of its format that a reader refuses (a text of the resource
// library, whose first %d takes number) for the message of the failed read,
// so the user knows what to convert the file to; answers kStatusUnsupported.
Status FormatRefuseForm(std::uint32_t textId, std::int64_t number = 0);
// The form the last read refused: its text's number (0 when it named none; a
// new read forgets it) and the number for the text.
struct FormatRefusal {
    std::uint32_t textId = 0;
    std::int64_t number = 0;
};
FormatRefusal FormatLastRefusal();
// Forgets the last refusal, so that a probe that follows answers for itself
// (a probe, unlike a read, does not forget it on its own).
void FormatForgetRefusal();
// The same as the text to show, or "" when the read named no form.
std::string FormatRefusedFormText();

// Registers the reader of a format that has one (0, 2, 3, 4, 6, 7, 11, 20,
// 26, 203); false for any other code. Reader modules call it at start-up.
bool FormatRegisterReader(std::int16_t code, const FormatCallbacks& callbacks);
// True when a reader of this program is registered for the code.
bool FormatHasReader(std::int16_t code);
// Reads only a file's header through a format's Open and Close, for format
// detection: 1 with the image's description in *out (serial 1), 0 when the
// file is not of the format.
int FormatProbeHeader(FormatCallback open, FormatCallback close, CFileStream* file, ImageBuffer* out);

// The TIFF reader's preview. The dispatcher calls the TIFF reader's own
// (TiffLoadPreviewForReader); FormatSetReaderHooks is a test seam, which the
// program never calls: a test puts a fake preview in, or none.
struct FormatReaderHooks {
    // The preview stored in a TIFF file: geometry (width, height, depth 8 or
    // 24) and a block of width x height x depth/8 bytes, rows top first.
    Status (*tiffLoadPreview)(CFileStream* file, ImageBuffer* geometry, BlockHandle* pixels) = nullptr;
};
void FormatSetReaderHooks(const FormatReaderHooks& hooks);
// The TIFF reader's own preview back, as at start.
void FormatResetReaderHooks();

// The built-in picture of format 13 when a file has no stored preview.
constexpr std::uint32_t kPreviewBuiltinBitmap = rid::bmp::kPreviewBuiltin;

// The record's reader file.
void RecordSetFile(ImageRecord* record, CFileStream* file);
CFileStream* RecordFile(const ImageRecord& record);

// Installs the reader of the record's format, creates the context and runs
// Open. 0 with the read open, or a failure with nothing held.
Status ImageReaderDispatch(ImageRecord* record);
// Reads every component into the store, runs Close and frees the context.
Status ImageReaderReadAll(ImageRecord* record);
// Front door, step one: dispatch and create the store image.
Status ImgBufCreateForImage(ImageRecord* record);
// Front door, step two: the read loop; 0 or the failure.
Status ImgBufFinishImage(ImageRecord* record);
// Front door, step one, for a picture wanted small (a thumbnail): as
// ImgBufCreateForImage, but the store image holds the picture reduced by the
// largest whole factor that leaves its longer side at least `side` pixels (a
// picture no larger than that is read whole). Each pixel of it is the mean of
// the pixels it covers (a palette picture's the middle one). The reader
// decodes it reduced where it can; the read loop reduces the rest as the rows
// arrive, so the picture is never held at its full size. Step two is
// ImgBufFinishImage, as ever.
Status ImgBufCreateReduced(ImageRecord* record, int side);
// Hands rows [top, top + rows) of the current component, held at data in
// rows of the component's bytes per row, to the image being read: for a
// reader that stores a whole component from one Rows call (answering
// 0x8888) instead of filling the loop's bands. 0 or the store's failure.
Status FormatPutRows(FormatContext* c, std::uint8_t* data, std::uint32_t top, std::uint32_t rows);

// Rows of one band for a component of this depth and bytes per row: 1, 2 or
// a power of two up to 64.
std::int16_t FormatBandRows(int depth, std::uint32_t bytesPerRow);
// The image mode after Open from its depth and the mode Open left.
std::int16_t FormatNormaliseMode(int depth, std::int16_t mode);
// True when a grey record's palette asks for its bytes to be remapped.
bool FormatGreyRemapNeeded(const ImageRecord& record);

// The region buffer of the read loop's current band (bound to the image being
// read, its data where rowPointer points), for a reader that stores a whole
// component from one Rows call and answers 0x8888; null when no read loop
// has one.
TmmRegionDesc* FormatReadRegion();

// True while a read is open (between a successful dispatch and the end of the loop).
bool FormatReadIsOpen();

// Tests: forget registrations, hooks and any open read (frees the context).
void FormatReaderResetForTests();
